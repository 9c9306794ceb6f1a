// The classic reading: the escape sequence scanner of the classic ANSI
// console. It finds every ESC "[" sequence and collects its text up to the
// first letter outside double quotes, in the order of the file. Each one is
// counted and then handed to its consumer at once, or held for the caller to
// place among the other readings' findings (ClassicTarget says which). A
// consumer that takes a sequence's report lines as the scan finds them (the
// text report) has them written by the classifier into its sink in the
// scan's loop, a short one's kept in the table it owns (cache.h) and
// replayed when the same text comes again: handing each sequence back to the
// caller instead takes 1.7x to 2x the time on files dense with sequences.
// The scan knows no consumer: only the sink, the table and the calls given.
#ifndef SEQWARD2_SCAN_H
#define SEQWARD2_SCAN_H

#include <cstddef>
#include <cstdint>

#include "cache.h"
#include "capacities.h"
#include "classify.h"
#include "findings.h"
#include "run.h"
#include "sink.h"

/// The last key reassignment the classic scan handed over, kept when asked: with /A a console reassignment that
/// ends on the same byte and reads the same is the same finding.
struct LastReassignment {
    bool found;
    uint64_t endOffset;
    uint64_t length;
    uint16_t keptLength;
    char text[kSequenceCapacity];
};

/// A consumer of classic sequences other than the text report: called for each, once it is counted.
struct ClassicCall {
    void (*onSequence)(void* context, const ClassicSequence& sequence);
    void* context;
};

/// Where each classic sequence's report lines are written as the scan finds them (the text report's fast path): the
/// classifier writes them with work into sink, and the scan keeps a short sequence's lines in kept (nullptr: none
/// kept) and replays them when its text comes again. Where a sequence comes among other readings' findings,
/// interrupt is called first while lineOpen says the consumer has a streamed line open, which the lines stop.
struct ClassicWrite {
    ReportSink* sink;   // nullptr: the consumer takes the sequences through ClassicTarget::call instead
    ClassicWork* work;
    KeptReports* kept;
    void (*interrupt)(void* context);
    bool (*lineOpen)(void* context);
    void* context;
};

/// Where the classic scan hands its sequences.
struct ClassicTarget {
    enum Mode : uint8_t {
        kReport,  // counted and written into the text report at once (handed to call instead when it is set)
        kHold,    // held, one at a time, for the caller to place among the other readings' findings
    };
    Mode mode;
    bool harmfulOnly;        // only key reassignments are wanted: the others are counted in bulk, not handed over
    bool amongOthers;        // with /A: the writer has a streamed line that a sequence stops; always with call
    bool keepLast;           // with /A: the last reassignment is kept
    RunCounters* counters;   // the tally
    ClassicWrite write;      // a consumer that writes the lines itself, when call is not set
    bool held;               // kHold: a sequence is held (the caller takes it before the scan goes on)
    ClassicSequence heldSequence;
    LastReassignment last;   // keepLast
    ClassicCall call;        // a consumer that takes each sequence whole, when onSequence is set
};

/// Counts a sequence and hands it to the target's consumer (keeping it as the last reassignment when it is one and the target asks).
void placeClassicSequence(ClassicTarget& target, const ClassicSequence& sequence);

/// The scanner's state: where it stands in the input and the sequence in hand.
struct Scanner {
    enum State : unsigned char { kLooking, kAfterEsc, kCollecting };
    State state;
    bool insideQuotes;
    uint16_t collected;  // bytes of the sequence in hand kept in text
    uint64_t beyond;     // bytes of it past those kept
    uint64_t position;   // input offset of the next byte scanPiece is given
    bool wide;           // /R's block count takes the 32-byte vector unit (the processor has it)
    char text[kSequenceCapacity];
};

/// Readies the scanner for a new input.
void scannerStart(Scanner& scanner);

/// Scans the next length bytes of the input, handing over each sequence that ends in them; in kHold mode it stops
/// right after the final byte of the sequence it holds. Gives the bytes scanned.
size_t scanPiece(Scanner& scanner, const unsigned char* data, size_t length, ClassicTarget& target);

/// Passes over length bytes without an ESC while no sequence is in hand (state kLooking).
inline void scanSkip(Scanner& scanner, size_t length) { scanner.position += length; }

/// Where the sequence in hand began (its ESC, also while only the ESC is read), or kNoOffset for none.
inline uint64_t scanOpenFrom(const Scanner& scanner) {
    if (scanner.state == Scanner::kAfterEsc) return scanner.position - 1;
    if (scanner.state == Scanner::kCollecting) return scanner.position - scanner.collected - scanner.beyond - 2;
    return kNoOffset;
}

/// Ends the input: a sequence still open is handed over with the bytes it has.
void scanFinish(Scanner& scanner, ClassicTarget& target);

/// The input stopped by a read error: a sequence it cut short is counted, not handed over (what was read of it is not all of it).
void scanAbort(Scanner& scanner, ClassicTarget& target);

#endif
