// The /A report: what today's terminals would do with the file. A second
// reading in the same pass follows the parser of VT-style terminals, and a
// third the console that restarts a sequence at every ESC; what they find
// that terminals act on is reported on lines marked "+" at the place where it
// ends, among the classic report's lines, which stay as they are.
#ifndef SEQWARD2_TERMINALS_H
#define SEQWARD2_TERMINALS_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"
#include "keys.h"
#include "run.h"
#include "scan.h"
#include "sink.h"
#include "vt.h"

/// What the string in hand is, as far as its first bytes tell.
enum class StringReport : uint8_t {
    kPending,         // an OSC whose number is not read yet
    kSelection,       // OSC 52 whose selection, or the first byte after it, is not read yet
    kShown,           // reported at its end with its first bytes
    kClipboardWrite,  // OSC 52 with data: its decoded text is shown whole, as it comes
    kUserKeys,        // DECUDK: each key and what it types, as they come
};

/// A text the file set that a later request would have the terminal type back.
struct KeptTitle {
    bool set;
    bool cut;
    uint16_t length;
    char text[kTitleCapacity];
};

/// The string in hand.
struct StringInHand {
    StringReport report;
    VtStringKind kind;
    VtForm form;
    int32_t number;         // an OSC's number, -1 for none
    VtHead head;            // an OSC's number, then OSC 52's selection
    char selection[16];     // OSC 52: the selection, as the file gives it
    uint8_t selectionLength;
    char first[kShownStringBytes];  // the first bytes of the text after the number
    uint8_t firstLength;
    uint64_t textLength;    // bytes of the text after the number
    bool harmful;
    const char* heading;    // the heading line, without its mark
    const char* label;      // what the text shown is
    bool udkKeyOpen;        // DECUDK: a key's line is being written
    VtBase64 base64;
    VtUdkDecoder udk;
    SafeStream safe;
    bool fontOrFile;        // OSC 50 or 1337: harmful or not by the first bytes of the text
    bool setsTitle;         // OSC 0 and 2: the window title
    bool setsIcon;          // OSC 0 and 1: the icon label
    KeptTitle newTitle;     // OSC 0, 1, 2: the text, kept once the string ends as terminals take it
};

/// Everything the extra readings own for a run.
struct Terminals {
    Options options;
    VtReader vt;
    ConsoleReader console;
    VtFinals quietFinals;  // the CSIs the classic scan leaves to the readings when it reads alone
    StringInHand string;
    bool lineOpen;        // a streamed "+" line is being written
    bool lineCut;         // the classic report wrote between: the next write continues it on a new line
    KeptTitle windowTitle;
    KeptTitle iconLabel;
    KeyWork keys;
    char lineWork[kSequenceReportMax];  // a console reassignment's lines, to compare with the classic reading's
    char classicWork[kSequenceReportMax];
    // The block in hand and how far the classic scan has read it.
    Scanner* scanner;
    Classifier* classifier;
    RunCounters* counters;
    ReportSink* sink;
    const unsigned char* block;
    size_t blockLength;
    uint64_t blockOffset;
    size_t classicDone;
};

/// Readies the extra readings for a run whose classic scan reports into output (the same run's parts).
void terminalsStart(Terminals& terminals, const Options& options, Scanner& scanner, ScanOutput output);

/// The PieceReader that feeds a block to the extra readings and to the classic scan, each report line in its place.
PieceReader terminalsReader(Terminals& terminals);

/// Writes the run header's note on the lines marked "+".
void printTerminalsNote(ReportSink& sink);

/// Writes the summary lines of the extra reading: what it found, and how much of it is harmful.
void printTerminalsSummary(ReportSink& sink, const RunCounters& counters);

#endif
