// What today's terminals would do with the file, as findings: the events of
// the VT500 reading and the sequences of the console that restarts at every
// ESC are turned into Finding values (requests the terminal answers,
// strings with their text, clipboard writes and user-defined keys decoded as
// they stream, key reassignments), handed to a FindingHandler in the order
// the readings deliver them. It reads nothing itself and writes no report.
#ifndef SEQWARD2_TERMINALS_H
#define SEQWARD2_TERMINALS_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"
#include "findings.h"
#include "keys.h"
#include "vt.h"

/// No finding of another reading is known to end ahead.
constexpr uint64_t kNothingAhead = ~uint64_t{0};

/// Where the findings go, one call each, in order; and how they are placed among the other readings' findings (a
/// whole finding and the beginning of a streamed one are placed by the handler, after everything that ends on or
/// before their last byte; the parts of a streamed one by the bytes they come from, through the two calls).
struct FindingHandler {
    void (*onFinding)(void* context, const Finding& finding);
    /// What the other readings found that ends before offset goes out now.
    void (*placeBefore)(void* context, uint64_t offset);
    /// Where the next finding of the other readings ends (kNothingAhead when none is known yet).
    uint64_t (*nextEnd)(void* context);
    void* context;
};

/// A text the file set that a later request would have the terminal type back.
struct KeptTitle {
    bool set;
    bool cut;
    uint16_t length;
    char text[kTitleCapacity];
};

/// What the string in hand is, as far as its first bytes tell.
enum class StringReport : uint8_t {
    kPending,         // an OSC whose number is not read yet
    kSelection,       // OSC 52 whose selection, or the first byte after it, is not read yet
    kShown,           // reported at its end with its first bytes
    kClipboardWrite,  // OSC 52 with data: its decoded text is handed over whole, as it comes
    kUserKeys,        // DECUDK: each key and what it types, as they come
};

/// The string in hand.
struct StringInHand {
    StringReport report;
    VtStringKind kind;
    VtForm form;
    int32_t number;         // an OSC's number, -1 for none
    uint64_t startOffset;   // where its introducer began
    VtHead head;            // an OSC's number, then OSC 52's selection
    char selection[16];     // OSC 52: the selection, as the file gives it
    uint8_t selectionLength;
    char first[kShownStringBytes];  // the first bytes of the text after the number
    uint8_t firstLength;
    uint64_t textLength;    // bytes of the text after the number
    bool harmful;
    const char* mnemonic;   // its heading
    const char* name;
    const char* label;      // what the text shown is
    VtBase64 base64;
    VtUdkDecoder udk;
    bool fontOrFile;        // OSC 50 or 1337: harmful or not by the first bytes of the text
    bool setsTitle;         // OSC 0 and 2: the window title
    bool setsIcon;          // OSC 0 and 1: the icon label
    KeptTitle newTitle;     // OSC 0, 1, 2: the text, kept once the string ends as terminals take it
};

/// Everything the readings of today's terminals keep for a run, between their events.
struct Terminals {
    FindingHandler handler;
    StringInHand string;
    KeptTitle windowTitle;
    KeptTitle iconLabel;
    char sequenceText[kVtMarkerCapacity + kVtParamByteCapacity + kVtIntermediateCapacity + 1];
    KeyWork keys;  // a console reassignment taken apart
};

/// Readies the readings' findings for a new input, handed to handler.
void terminalsStart(Terminals& terminals, FindingHandler handler);

/// Takes one event of the VT500 reading.
void terminalsEvent(Terminals& terminals, const VtEvent& event);

/// Takes one sequence of the console that restarts at every ESC.
void terminalsConsole(Terminals& terminals, const ConsoleSequence& sequence);

/// The input ended by a read error: a string still streaming ends there, with what was decoded of it.
void terminalsReadError(Terminals& terminals, uint64_t offset);

/// The final bytes of the CSIs whose findings the VT500 reading hands over (made from the table of requests).
VtFinals terminalsCsiFinals();

#endif
