// The readings of one input, side by side, in one pass: the classic scan
// always; with /A also the VT500 reading and the console that restarts at
// every ESC, whose events become findings. No reading looks into another's
// state, nor this module into theirs (each tells where what it holds open
// began): this module reads the input, gives each reading the same bytes, and
// hands what they find to the consumer in the order of the findings' last
// bytes (where two end on the same byte, the classic reading's first, then
// the VT500 reading's, then the console's), the tally counting each.
#ifndef SEQWARD2_READINGS_H
#define SEQWARD2_READINGS_H

#include <cstddef>
#include <cstdint>

#include "cache.h"
#include "capacities.h"
#include "classify.h"
#include "console.h"
#include "findings.h"
#include "keys.h"
#include "position.h"
#include "quiet.h"
#include "run.h"
#include "scan.h"
#include "sink.h"
#include "tally.h"
#include "terminals.h"
#include "vt.h"

/// Where the scanner takes its bytes from: read() gives the count placed in buffer (at most size), 0 at the end, -1 on an error.
struct ByteSource {
    long (*read)(void* context, unsigned char* buffer, size_t size);
    void* context;
};

/// The length to read an input that is not a regular file with: it is read to its end.
constexpr int64_t kStreamLength = -1;


/// A consumer of findings (the text report, the JSON report, the page, the library): its calls for every finding
/// (onFinding nullptr: it takes none, the tally alone counts them) and for each block of the input, before the readings read it and after (with the offset where each reading's sequence
/// still open began, by Reading, kNoOpenSequence for none). The classic reading's sequences come to onFinding as
/// complete findings (described, with their lines), unless classic has its write set: then they are written as the
/// scan finds them (the text report's fast path). A consumer that keeps what it wrote for a short classic sequence's
/// text is asked first with onKeptClassic (when set): true when it wrote the sequence from what it kept, so that the
/// merge describes nothing.
struct FindingCalls {
    void (*onFinding)(void* context, const Finding& finding);
    void (*onBlock)(void* context, const InputBlock& block);
    void (*onBlockDone)(void* context, const OpenSequences& open);
    void* context;
    ClassicWrite classic;
    bool (*onKeptClassic)(void* context, const ClassicSequence& sequence);
};

/// Everything the readings of one input own.
struct Readings {
    alignas(4096) unsigned char readBuffer[kReadBlock];
    bool peeked;        // a stream's first block waits in the read buffer
    long peekedResult;  // its size, or -1 for a read error
    Options options;
    FindingCalls consumer;
    RunCounters* counters;
    Scanner classic;
    ClassicTarget target;
    // With /A: the readings of today's terminals, and what tells their
    // reassignments from the classic one's.
    VtReader vt;
    ConsoleReader console;
    VtQuiet quiet;  // what tells where both pass over the bytes quietly
    Terminals terminals;
    const unsigned char* block;  // the block in hand (nullptr between blocks)
    size_t blockLength;
    uint64_t blockOffset;        // its first byte's input offset
    size_t classicAt;            // how far the classic scan has read it
    KeyWork keys;
    char classicLines[kSequenceReportMax];
    char consoleLines[kSequenceReportMax];
    // For a consumer that takes classic findings whole: what describes a classic
    // sequence, and what writes its lines (two, so that the description's
    // values and reassignment stay while the lines are written).
    ClassicWork classicWork;
    ClassicWork lineWork;
    char classicFindingLines[kSequenceReportMax];
    ReportCache descriptions;  // the descriptions of short sequences, kept for their texts
    Finding classicFinding;    // the classic finding being handed over
};

/// Readies the readings for a new input with these options, their findings going to consumer and counted in counters.
void readingsStart(Readings& readings, const Options& options, FindingCalls consumer, RunCounters& counters);

/// Reads a stream's first block ahead, so that an empty stream can be told apart; gives its size, 0, or -1 on an error.
long readingsPeek(Readings& readings, ByteSource& source);

/// Reads the next length bytes of the input (any number, 0 included), every reading over them, and counts them.
void readingsFeed(Readings& readings, const unsigned char* data, size_t length);

/// The input has ended: what the readings still hold ends with it.
void readingsFinish(Readings& readings);

/// Reads the whole input, up to length bytes (to its end for kStreamLength), every reading over every block; a regular file found shorter counts its missing bytes as 0xFF.
InputEnd readAll(Readings& readings, ByteSource& source, int64_t length);

#endif
