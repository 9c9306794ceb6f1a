// What today's terminals would do with the file, as findings: the events of
// the VT500 reading and the sequences of the console that restarts at every
// ESC are turned into Finding values (requests the terminal answers,
// strings with their text, clipboard and file writes and user-defined keys
// decoded as they stream, text a title or a clipboard copy takes, key
// reassignments), written into its own list of what it gives, in the order
// the readings deliver them, for the merge to take after each call. It calls
// nothing of the merge's: where a streamed text must be split at the end of
// another reading's finding, it stops and is told where that ends. It writes
// no report; the only bytes it reads itself are those of a string's rest that
// UTF-8 terminals read on past a raw 8-bit byte.
#ifndef SEQWARD2_TERMINALS_H
#define SEQWARD2_TERMINALS_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"
#include "console.h"
#include "decoders.h"
#include "findings.h"
#include "keys.h"
#include "vt.h"

/// No finding of another reading is known to end ahead.
constexpr uint64_t kNothingAhead = ~uint64_t{0};

/// One thing the readings of today's terminals give, in order: a finding, or a point before which what the other
/// readings found goes first (a whole finding and the beginning of a streamed one are placed by the merge, after
/// everything that ends on or before their last byte; the parts of a streamed one by the bytes they come from, through
/// the points).
struct TerminalsItem {
    bool place;       // a point: what the other readings found that ends before offset goes now
    uint64_t offset;
    Finding finding;  // !place: the finding, its texts kept in the list's own room
};

/// How many items one call can give at most: a call gives a few findings, and a streamed text is taken in steps of
/// kStreamStep bytes, each of which decodes to at most one part and one key's two (kKey, kKeyEnd) per byte.
constexpr size_t kStreamStep = 256;
constexpr size_t kTerminalsItems = 2 * kStreamStep + 64;
/// Room for the texts of the findings of one call (a step's decoded bytes, a few titles and first bytes).
constexpr size_t kTerminalsTextRoom = 32768;

/// What one call gave, for the merge to take (then terminalsTaken).
struct TerminalsOut {
    size_t count;
    size_t textUsed;
    TerminalsItem items[kTerminalsItems];
    char text[kTerminalsTextRoom];
};

struct StreamTaker;

/// A streamed text being taken: the bytes still to take, and whether the check before its first byte was made.
struct StreamStep {
    bool active;
    bool begun;
    const StreamTaker* taker;
    const unsigned char* bytes;
    size_t length;
    uint64_t endOffset;  // input offset of its last byte
};

/// What the string in hand is, as far as its first bytes tell.
enum class StringReport : uint8_t {
    kPending,         // an OSC whose number is not read yet
    kSelection,       // OSC 52 whose selection, or the first byte after it, is not read yet
    kShown,           // reported at its end with its first bytes
    kClipboardWrite,  // OSC 52 with data: its decoded text is handed over whole, as it comes
    kUserKeys,        // DECUDK: each key and what it types, as they come
};

/// The string in hand (its fields by size, the widest first).
struct StringInHand {
    uint64_t startOffset;       // where its introducer began
    uint64_t textLength;        // bytes of the text after the number
    uint64_t parametersLength;  // a clipboard or file text: bytes before its separator
    const char* mnemonic;       // its heading
    const char* name;
    const char* label;          // what the text shown is
    VtBase64 base64;
    VtUdkDecoder udk;
    VtHexText hex;
    VtHead head;                // an OSC's number, then OSC 52's selection
    int32_t number;             // an OSC's number, -1 for none
    StringReport report;
    VtStringKind kind;
    VtForm form;
    char selection[32];         // OSC 52: the selection's first bytes, as the file gives it
    uint8_t selectionLength;
    char first[kShownStringBytes];  // the first bytes of the text after the number
    uint8_t firstLength;
    int8_t textKind = -1;       // OSC 50, 1337, 5522: the row of the text kinds its first bytes tell (-1 for none yet)
    bool harmful;
    bool channels;              // OSC 50, 1337 or 5522: what it is follows from the first bytes of its text
    bool awaitSeparator;        // a clipboard or file text: the parameters before its separator are still coming
    bool atSign;                // DCS @: a terminal's remote control when its text begins "kitty-cmd"
    bool hexNames;              // XTGETTCAP: the text is kept decoded from hex
    bool setsTitle;             // OSC 0 and 2: the window title
    bool setsIcon;              // OSC 0 and 1: the icon label
    KeptTitle newTitle;         // OSC 0, 1, 2: the text, kept once the string ends as terminals take it
};

/// What the text of the ground state is taken as, while the VT500 reading hands it over.
enum class Capture : uint8_t {
    kNone,
    kScreenTitle,  // after ESC k: the window title, up to ESC \ .
    kCopy,         // after OSC 1337 CopyToClipboard: the clipboard's text, up to OSC 1337 EndCopy
};

/// The text the ground state is taken as.
struct TextCapture {
    uint64_t startOffset;  // where what began it began
    uint64_t length;       // kScreenTitle: the title's bytes
    const char* mnemonic;  // kCopy: the heading of the request that began it
    const char* name;
    Capture kind;
    VtForm form;           // how the introducer of what began it was written
    KeptTitle title;       // kScreenTitle: the title's first bytes
};

/// The rest of an OSC that a raw 8-bit byte ended or cut short, read on as UTF-8 terminals read it.
struct ReadOn {
    uint64_t startOffset;  // the raw byte's input offset
    uint64_t endOffset;    // where the rest ended, once it did
    uint64_t length;       // how many bytes (decoded, for a clipboard text) the rest adds
    const char* mnemonic;  // the string's heading and what its text is
    const char* name;
    const char* label;
    VtBase64 base64;       // a clipboard text: decoded on from where the string stood
    VtUtf8Rest rest;
    VtForm form;
    bool active;           // the rest is being read, or waits to be handed over
    bool ended;            // the rest has ended, at endOffset
    bool decode;           // a clipboard text: the rest is base64
    bool harmful;
    uint8_t firstLength;
    char first[kShownStringBytes];  // the first bytes the rest adds
};

/// Everything the readings of today's terminals keep for a run, between their events.
struct Terminals {
    TerminalsOut out;  // what the last call gave
    StreamStep stream; // the streamed text in hand, when a call stopped to be told where the other readings' next finding ends
    VtReader* vt;  // the VT500 reading whose events come here: asked for its ground text while a title or copy takes it
    StringInHand string;
    TextCapture capture;
    ReadOn readOn;
    // The block in hand (nullptr between blocks) and the last bytes before it,
    // which a reader may hold into it: a string's rest is read from them.
    const unsigned char* block;
    size_t blockLength;
    uint64_t blockOffset;
    unsigned char tail[kVtHeldCapacity];
    uint8_t tailLength;
    KeptTitle windowTitle;
    KeptTitle iconLabel;
    char sequenceText[kVtMarkerCapacity + kVtParamByteCapacity + kVtIntermediateCapacity + 1];
    KeyWork keys;  // a console reassignment taken apart
};

/// Readies the readings' findings for a new input, from the events of vt.
void terminalsStart(Terminals& terminals, VtReader& vt);

/// Takes one event of the VT500 reading, its findings into terminals.out; true when it stopped in a streamed text to be
/// told where the other readings' next finding ends (terminalsGoOn, once out is taken).
bool terminalsEvent(Terminals& terminals, const VtEvent& event);

/// Goes on with the event it stopped in, the other readings' next finding ending at otherEnd (kNothingAhead: none
/// known); true when it stopped again.
bool terminalsGoOn(Terminals& terminals, uint64_t otherEnd);

/// The merge took what terminals.out holds: the list is empty again.
inline void terminalsTaken(Terminals& terminals) {
    terminals.out.count = 0;
    terminals.out.textUsed = 0;
}

/// Takes one sequence of the console that restarts at every ESC.
void terminalsConsole(Terminals& terminals, const ConsoleSequence& sequence);

/// A block of the input begins, at offset: a string's rest that UTF-8 terminals read on reads on in it.
void terminalsBlock(Terminals& terminals, const unsigned char* data, size_t length, uint64_t offset);

/// The block in hand is read: a string's rest that ended in it is handed over, before what ends after it.
void terminalsBlockEnd(Terminals& terminals);

/// The input ended, length bytes long, after the readers finished: a title, a copy or a string's rest still open ends.
void terminalsFinish(Terminals& terminals, uint64_t length);

/// The input ended by a read error: a string or copy still streaming ends there, with what was decoded of it.
void terminalsReadError(Terminals& terminals, uint64_t offset);

/// Where what the findings still to come began with, though the VT500 parser may be back in its ground state: the
/// rest of a string UTF-8 terminals read on (its raw byte), and a title or copied text being taken; kNoOffset for none.
uint64_t terminalsReadOnFrom(const Terminals& terminals);
uint64_t terminalsCaptureFrom(const Terminals& terminals);

/// The final bytes of the CSIs whose findings the VT500 reading hands over (made from the table of requests).
VtFinals terminalsCsiFinals();

/// The final bytes of the CSI requests that have neither private marker nor intermediate (ESC [ u restores the cursor, ESC [ ? u asks).
VtFinals terminalsCsiPlainFinals();

/// One row of a table of what the VT500 reading names, as the tests and the manual page go over them.
struct TerminalsRow {
    unsigned char finalByte;     ///< a CSI request's final byte (0 for an OSC)
    unsigned char marker;        ///< its private marker, 0 for none
    unsigned char intermediate;  ///< its intermediate byte, 0 for none
    int32_t number;              ///< the first parameter a CSI request asks (-1: none given; -2: any), an OSC's number
    bool harmful;
    const char* mnemonic;
    const char* name;
};

/// The row of the table of CSI requests at index (0 up), or one with a null name past the last.
TerminalsRow terminalsCsiRequestRow(size_t index);

/// The row of the table of OSC numbers named by their number alone at index (0 up), or one with a null name past the last.
TerminalsRow terminalsOscRow(size_t index);

/// Whether an OSC of this number sets or queries colours (the palette, the dynamic colours and their resets).
bool terminalsColourNumber(int32_t number);

#endif
