#include "scan.h"

#include <array>
#include <cstring>

#include "keys.h"
#include "text.h"

bool redefinitionsOnly = false;

namespace {

// ---------------------------------------------------------------------------
// Byte classes: only ASCII letters end a sequence, and only outside double
// quotes. No locale is consulted.

enum ByteClass : unsigned char { kPlainByte, kLetterByte, kQuoteByte };

constexpr std::array<unsigned char, 256> makeByteClasses() {
    std::array<unsigned char, 256> classes{};
    for (int b = 'A'; b <= 'Z'; ++b) classes[static_cast<size_t>(b)] = kLetterByte;
    for (int b = 'a'; b <= 'z'; ++b) classes[static_cast<size_t>(b)] = kLetterByte;
    classes['"'] = kQuoteByte;
    return classes;
}
constexpr std::array<unsigned char, 256> kByteClass = makeByteClasses();

constexpr unsigned char kEsc = 0x1B;

// The input is read in large blocks into a buffer of the scanner's own.
// Static and page-aligned: reads into a block that starts just past a page
// boundary (where a large malloc'd block starts) run several times slower.
constexpr size_t kReadBlock = 1u << 17;
alignas(4096) unsigned char readBuffer[kReadBlock];

// A stream's first block, read ahead by scanPeek: its size, or -1 for a read
// error, waiting for scanFile.
bool peeked = false;
long peekedResult = 0;

char sequenceText[kSequenceCapacity];

// A short text: at most this many bytes. Its final byte is found without a
// loop, and its report is kept by the classifier under a key of these bytes,
// read whole (so wherever a short text lies, this many bytes are readable).
constexpr uint16_t kShortText = 16;

// The offset of the final byte of a sequence whose text starts at p, when it
// is among the kShortText bytes from p and no double quote comes before it;
// -1 otherwise (the byte-by-byte collection then decides). The bytes are
// taken 8 at a time, each test made on all 8 bytes at once.
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline int findShortFinal(const unsigned char* p) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    for (int half = 0; half < kShortText; half += 8) {
        uint64_t word;
        std::memcpy(&word, p + half, sizeof word);
        // Letters: below 0x80, and 'a'..'z' once bit 0x20 is set. Each byte's
        // high bit tells; no byte's sum carries into the next.
        const uint64_t lower = (word | 0x2020202020202020ull) & kLow7;
        const uint64_t atLeastA = lower + 0x1F1F1F1F1F1F1F1Full;   // >= 'a'
        const uint64_t aboveZ = lower + 0x0505050505050505ull;     // >= '{'
        const uint64_t letters = atLeastA & ~aboveZ & ~word & kHigh;
        const uint64_t notQuote = word ^ 0x2222222222222222ull;
        const uint64_t quotes = ~(((notQuote & kLow7) + kLow7) | notQuote) & kHigh;
        const uint64_t stops = letters | quotes;
        if (stops != 0) {
            const int bit = __builtin_ctzll(stops);
            return (quotes >> bit) & 1 ? -1 : half + bit / 8;
        }
    }
    return -1;
}
#else
inline int findShortFinal(const unsigned char*) { return -1; }
#endif

// classifySequence for a text whose bytes are at keyBytes (with at least
// kShortText readable bytes there): either text itself, or the read buffer,
// from which the bytes are copied into text only when they are needed.
void classifyKeyed(char* text, uint16_t collectedLength, RunCounters* counters,
                   const unsigned char* keyBytes);

}  // namespace

long scanPeek(ByteSource* source) {
    peekedResult = source->read(source->context, readBuffer, kReadBlock);
    peeked = true;
    return peekedResult;
}

bool scanFile(ByteSource* source, int64_t length, RunCounters* counters) {
    counters->bytesChecked = 0;
    counters->sequenceSeen = false;
    counters->keyReassignmentSeen = false;
    const bool stream = length == kStreamLength;

    enum { kLooking, kAfterEsc, kCollecting } state = kLooking;
    uint16_t collected = 0;
    bool insideQuotes = false;
    bool readFine = true;

    for (;;) {
        size_t wanted = kReadBlock;
        if (!stream) {
            int64_t remaining = length - counters->bytesChecked;
            if (remaining <= 0) break;
            if (remaining < static_cast<int64_t>(wanted)) wanted = static_cast<size_t>(remaining);
        }
        long got;
        if (peeked) {
            got = peekedResult > static_cast<long>(wanted) ? static_cast<long>(wanted) : peekedResult;
            peeked = false;
        } else {
            got = source->read(source->context, readBuffer, wanted);
        }
        if (got < 0) {
            readFine = false;
            break;
        }
        if (got == 0) {
            if (stream) break;
            // The file became shorter than it was measured: every missing
            // byte counts as 0xFF, which is neither ESC nor a letter.
            std::memset(readBuffer, 0xFF, wanted);
            got = static_cast<long>(wanted);
        }

        // Where the sequence in hand began, while that is in this block.
        const unsigned char* sequenceStart = nullptr;
        const unsigned char* p = readBuffer;
        const unsigned char* const end = readBuffer + got;
        while (p < end) {
            if (state == kLooking) {
                // In a file dense with sequences the next one often starts
                // right here: the byte is looked at before a memchr call.
                if (*p != kEsc) {
                    const void* esc = std::memchr(p, kEsc, static_cast<size_t>(end - p));
                    if (esc == nullptr) break;
                    p = static_cast<const unsigned char*>(esc);
                }
                ++p;
                state = kAfterEsc;
                if (p == end) break;
            }
            // Each state falls through into the next, so that a sequence
            // within the block is taken in one go.
            if (state == kAfterEsc) {
                // The byte after an ESC is consumed whatever it is.
                if (*p++ != '[') {
                    state = kLooking;
                    continue;
                }
                ++counters->totalSequences;
                counters->sequenceSeen = true;
                collected = 0;
                insideQuotes = false;
                state = kCollecting;
                sequenceStart = p;
                // Most sequences are short: their final byte is found among
                // the next kShortText bytes without a loop over them.
                if (end - p >= kShortText) {
                    const int last = findShortFinal(p);
                    if (last >= 0) {
                        collected = static_cast<uint16_t>(last + 1);
                        classifyKeyed(sequenceText, collected, counters, p);
                        p += collected;
                        state = kLooking;
                        continue;
                    }
                }
            }
            {
                // While the text has room, bytes are stored without a
                // capacity test each; only a letter or a quote is looked at
                // further.
                const size_t room = kSequenceCapacity - 1 - collected;
                const unsigned char* const stop =
                    static_cast<size_t>(end - p) < room ? end : p + room;
                char* out = sequenceText + collected;
                bool complete = false;
                while (p < stop) {
                    const unsigned char b = *p++;
                    *out++ = static_cast<char>(b);
                    const unsigned char byteClass = kByteClass[b];
                    if (byteClass == kPlainByte) continue;
                    if (byteClass == kQuoteByte) {
                        insideQuotes = !insideQuotes;
                    } else if (!insideQuotes) {
                        complete = true;
                        break;
                    }
                }
                collected = static_cast<uint16_t>(out - sequenceText);
                // Once the text is full, each further byte takes the last place.
                while (!complete && p < end) {
                    const unsigned char b = *p++;
                    const unsigned char byteClass = kByteClass[b];
                    if (byteClass == kQuoteByte) insideQuotes = !insideQuotes;
                    // A sequence longer than the buffer keeps its first bytes
                    // and, in the last place, the latest byte, so the final
                    // byte is always the one the classifier sees.
                    sequenceText[kSequenceCapacity - 2] = static_cast<char>(b);
                    complete = byteClass == kLetterByte && !insideQuotes;
                }
                if (complete) {
                    sequenceText[collected] = '\0';
                    // The classifier reads a short text from the read buffer
                    // when it can: loading the bytes just stored one by one
                    // would stall until those stores are done. A long text is
                    // not the bytes as they stand (its last place was reused).
                    const bool inBlock = collected <= kShortText && sequenceStart != nullptr &&
                                         sequenceStart + kShortText <= readBuffer + kReadBlock;
                    classifyKeyed(sequenceText, collected, counters,
                                  inBlock ? sequenceStart : reinterpret_cast<unsigned char*>(sequenceText));
                    state = kLooking;
                }
            }
        }
        counters->bytesChecked += got;
    }

    // The end of the input ends a sequence that has no final byte yet. One
    // cut by a read error stays counted but is not classified: its text
    // is only what was read before the error, not what the file holds.
    if (state == kCollecting && readFine) {
        sequenceText[collected] = '\0';
        classifySequence(sequenceText, collected, counters);
    }
    return readFine;
}

// ---------------------------------------------------------------------------
// The classifier.

namespace {

enum RowForm : unsigned char {
    kCursorRow,      // mnemonic line; a detail line for exactly `count` values
    kCheckedRow,     // mnemonic line only when the values have the form asked
    kPlainRow,       // mnemonic line whatever the parameters
    kSetModeRow,     // mnemonic line, then the first value described
    kResetModeRow,
    kRenditionsRow,  // mnemonic line and one line per value; none for no value
};

constexpr int16_t kAnyValue = -32768;

struct SequenceRow {
    const char* line;
    const char* detail;  // cursor rows: the detail line, with `count` values
    int16_t count;       // cursor and checked rows
    int16_t value;       // checked rows: the first value asked, or kAnyValue
    unsigned char finalByte;
    RowForm form;
};

constexpr SequenceRow kRows[] = {
    {"CUU - Cursor Up\n", "      Move up %d lines\n", 1, 0, 'A', kCursorRow},
    {"CUD - Cursor Down\n", "      Move down %d lines\n", 1, 0, 'B', kCursorRow},
    {"CUF - Cursor Forward\n", "      Move forward %d columns\n", 1, 0, 'C', kCursorRow},
    {"CUB - Cursor Backward\n", "      Move backward %d columns\n", 1, 0, 'D', kCursorRow},
    {"CUP - Cursor Position\n", "      Move to line %d, column %d\n", 2, 0, 'H', kCursorRow},
    {"ED  - Erase in Display (clear the screen)\n", nullptr, 1, 2, 'J', kCheckedRow},
    {"EL  - Erase from cursor to EOL\n", nullptr, 0, 0, 'K', kPlainRow},
    {"CPR - Cursor Position Report\n", nullptr, 2, kAnyValue, 'R', kCheckedRow},
    {"HVP - Move Cursor to Vert/Horiz position\n", "      Move to row %d, column %d\n", 2, 0, 'f', kCursorRow},
    {"SM  - Set Mode\n", nullptr, 0, 0, 'h', kSetModeRow},
    {"RM  - Reset Mode\n", nullptr, 0, 0, 'l', kResetModeRow},
    {"SGR - Set Graphics Rendition\n", nullptr, 0, 0, 'm', kRenditionsRow},
    {"DSR - Device Status Report\n", nullptr, 1, 6, 'n', kCheckedRow},
    {"SCP - Save Cursor Position\n", nullptr, 0, 0, 's', kPlainRow},
    {"RCP - Restore Cursor Position\n", nullptr, 0, 0, 'u', kPlainRow},
};
constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

// Row number + 1 by final byte, 0 for a byte without a row.
constexpr std::array<unsigned char, 256> makeRowIndex() {
    std::array<unsigned char, 256> index{};
    for (int i = 0; i < kRowCount; ++i) index[kRows[i].finalByte] = static_cast<unsigned char>(i + 1);
    return index;
}
constexpr std::array<unsigned char, 256> kRowIndex = makeRowIndex();

const char kUnknownLine[] = "*** - Unknown escape sequence detected!\n";

// The classifier's parameter value list.
int16_t parameterValues[kMaxParameters];

// The report lines of one sequence other than a key reassignment: they
// depend on its text alone.
void reportSequence(const char* text, unsigned char finalByte) {
    const int rowNumber = kRowIndex[finalByte];
    if (rowNumber == 0) {
        reportPrint("%s", kUnknownLine);
        return;
    }
    const SequenceRow& row = kRows[rowNumber - 1];
    int16_t* values = parameterValues;
    switch (row.form) {
        case kPlainRow:
            reportPrint("%s", row.line);
            break;
        case kCursorRow: {
            reportPrint("%s", row.line);
            const int16_t count = splitParameters(text, values);
            if (count == row.count) {
                if (count == 1) {
                    reportPrint(row.detail, values[0]);
                } else {
                    reportPrint(row.detail, values[0], values[1]);
                }
            }
            break;
        }
        case kCheckedRow: {
            const int16_t count = splitParameters(text, values);
            const bool fits = count == row.count && (row.value == kAnyValue || values[0] == row.value);
            reportPrint("%s", fits ? row.line : kUnknownLine);
            break;
        }
        case kSetModeRow:
        case kResetModeRow: {
            reportPrint("%s", row.line);
            // Without any value there is nothing to describe.
            if (splitParameters(text, values) > 0) {
                if (row.form == kSetModeRow) {
                    describeSetMode(values);
                } else {
                    describeResetMode(values);
                }
            }
            break;
        }
        case kRenditionsRow: {
            const int16_t count = splitParameters(text, values);
            if (count == 0) {
                reportPrint("%s", kUnknownLine);
            } else {
                reportPrint("%s", row.line);
                describeRenditions(values, count);
            }
            break;
        }
    }
}

// Files repeat a few sequences many times over (the colours of a log, a
// screen's cursor moves), so the report of each short sequence is kept, by
// its text, in a small table of recent ones and replayed when the same text
// comes again. A sequence's report depends on nothing but its text (with /R
// only key reassignments are reported, and theirs is the same either way).
constexpr size_t kCacheSlots = 512;

// The report comes first, so that the whole entry is the block that
// reportReplay copies.
struct CachedReport {
    char report[kReplayBlock - 20];
    uint16_t storedLength;  // the text's collected length + 1; 0 for a free slot
    uint16_t reportLength;
    uint64_t key[2];        // the text's bytes, zero-filled
};
static_assert(sizeof(CachedReport) == kReplayBlock, "an entry is one replay block");
static_assert(sizeof(CachedReport::key) == kShortText, "a key holds a whole short text");
CachedReport reportCache[kCacheSlots];

// kKeyMasks[n] keeps the first n bytes of a key.
constexpr std::array<std::array<unsigned char, kShortText>, kShortText + 1> makeKeyMasks() {
    std::array<std::array<unsigned char, kShortText>, kShortText + 1> masks{};
    for (size_t n = 0; n <= kShortText; ++n) {
        for (size_t i = 0; i < n; ++i) masks[n][i] = 0xFF;
    }
    return masks;
}
constexpr std::array<std::array<unsigned char, kShortText>, kShortText + 1> kKeyMasks = makeKeyMasks();

void classifyKeyed(char* text, uint16_t collectedLength, RunCounters* counters,
                   const unsigned char* keyBytes) {
    const unsigned char finalByte =
        collectedLength == 0 ? 0 : keyBytes[collectedLength - 1];
    // A replayed report needs only keyBytes; the text is put in place for
    // the rest.
    const auto placeText = [&] {
        if (keyBytes == reinterpret_cast<const unsigned char*>(text)) return;
        std::memcpy(text, keyBytes, collectedLength);
        text[collectedLength] = '\0';
    };

    // A key reassignment counts whatever the report shows; with /R nothing
    // else is reported.
    const bool reassignment = finalByte == 'p';
    if (reassignment) {
        counters->keyReassignmentSeen = true;
        ++counters->harmfulSequences;
    } else if (redefinitionsOnly) {
        return;
    }

    CachedReport* slot = nullptr;
    uint64_t key[2] = {0, 0};
    if (collectedLength <= kShortText) {
        // Sixteen bytes are read whole and those past the text are masked
        // off: a copy of a variable length would be slower.
        uint64_t mask[2];
        std::memcpy(key, keyBytes, sizeof key);
        std::memcpy(mask, kKeyMasks[collectedLength].data(), sizeof mask);
        key[0] &= mask[0];
        key[1] &= mask[1];
        const uint64_t hash = (key[0] ^ (key[1] << 1) ^ collectedLength) * 0x9E3779B97F4A7C15ull;
        // Two places per text, the one used last first, so that two
        // frequent texts with the same place do not keep pushing each other
        // out.
        CachedReport* const pair = &reportCache[(hash >> 40) % (kCacheSlots / 2) * 2];
        for (int way = 0; way < 2; ++way) {
            const CachedReport& entry = pair[way];
            if (entry.storedLength == collectedLength + 1 && entry.key[0] == key[0] && entry.key[1] == key[1]) {
                reportReplay(entry.report, entry.reportLength);
                return;
            }
        }
        slot = pair;
    }

    placeText();
    const ReportMark mark = reportMark();
    if (reassignment) {
        reportPrint("%s", "!!! - Keyboard Key Reassignment\n");
        decodeReassignment(text);
    } else {
        reportSequence(text, finalByte);
    }
    if (slot == nullptr) return;
    size_t length = 0;
    const char* printed = reportSince(mark, &length);
    if (printed == nullptr || length > sizeof slot->report) return;
    slot[1] = slot[0];
    slot->key[0] = key[0];
    slot->key[1] = key[1];
    slot->storedLength = static_cast<uint16_t>(collectedLength + 1);
    slot->reportLength = static_cast<uint16_t>(length);
    std::memcpy(slot->report, printed, length);
}

}  // namespace

void classifySequence(char* text, uint16_t collectedLength, RunCounters* counters) {
    classifyKeyed(text, collectedLength, counters, reinterpret_cast<const unsigned char*>(text));
}

// ---------------------------------------------------------------------------
// Parameter splitting.

namespace {

// Holds the last piece of any text the scanner keeps, so nothing is cut.
char splitCopy[kSequenceCapacity];

int16_t pieceValue(const char* piece) {
    if (piece[0] == '=' || piece[0] == '?') ++piece;
    return parseDecimal(piece);
}

}  // namespace

int16_t splitParameters(const char* text, int16_t* values) {
    size_t length = std::strlen(text);
    if (length == 0) return 0;
    if (length > kSequenceCapacity - 1) length = kSequenceCapacity - 1;
    const char* const last = text + length - 1;  // the final byte, which goes

    // Each ";" ends a piece, which always gives a value (0 when empty); only
    // an empty last piece gives none. Pieces beyond the list are dropped, so
    // once the list is full nothing more is looked at.
    // The text is taken apart where it stands, without a working copy:
    // parseDecimal stops at a ";" by itself, and the separators are found by
    // a plain byte loop (pieces are a few bytes long; a search call per
    // piece cost more than the piece).
    int16_t count = 0;
    const char* piece = text;
    for (;;) {
        const char* separator = piece;
        while (separator < last && *separator != ';') ++separator;
        if (separator == last) break;
        values[count++] = pieceValue(piece);
        if (count == kMaxParameters) return count;
        piece = separator + 1;
    }
    if (piece == last) return count;

    // The last piece ends at the final byte. A letter stops parseDecimal; a
    // byte it could read on (a digit, blank, tab or sign, as when the file
    // ends inside a sequence) is cut off in a copy first.
    const char final = *last;
    if ((final >= '0' && final <= '9') || final == ' ' || final == '\t' || final == '+' ||
        final == '-') {
        const size_t pieceLength = static_cast<size_t>(last - piece);
        std::memcpy(splitCopy, piece, pieceLength);
        splitCopy[pieceLength] = '\0';
        piece = splitCopy;
    }
    values[count++] = pieceValue(piece);
    return count;
}

// ---------------------------------------------------------------------------
// Mode and rendition descriptions.

namespace {

const char* const kModeLines[] = {
    "      40x25 black and white\n",
    "      40x25 color\n",
    "      80x25 black and white\n",
    "      80x25 color\n",
    "      320x200 color\n",
    "      320x200 black and white\n",
    "      640x200 black and white\n",
};
constexpr int16_t kModeLineCount = static_cast<int16_t>(sizeof kModeLines / sizeof kModeLines[0]);

void describeMode(const int16_t* values, const char* wrapLine, const char* unknownLine) {
    if (redefinitionsOnly) return;
    const int16_t value = values[0];
    if (value >= 0 && value < kModeLineCount) {
        reportPrint("%s", kModeLines[value]);
    } else if (value == kModeLineCount) {
        reportPrint("%s", wrapLine);
    } else {
        reportPrint("%s", unknownLine);
    }
}

struct RenditionRow {
    int16_t value;
    const char* line;
};

constexpr RenditionRow kRenditionRows[] = {
    {0, "      All attributes off (normal white on black)\n"},
    {1, "      Bold On (high intensity)\n"},
    {4, "      Underscore On (IBM Monochrome Display only)\n"},
    {5, "      Blink On\n"},
    {7, "      Reverse video On\n"},
    {8, "      Cancelled On (invisible)\n"},
    {30, "      Black foreground\n"},
    {31, "      Red foreground\n"},
    {32, "      Green foreground\n"},
    {33, "      Yellow foreground\n"},
    {34, "      Blue foreground\n"},
    {35, "      Magenta foreground\n"},
    {36, "      Cyan foreground\n"},
    {37, "      White foreground\n"},
    {40, "      Black background\n"},
    {41, "      Red background\n"},
    {42, "      Green background\n"},
    {43, "      Yellow background\n"},
    {44, "      Blue background\n"},
    {45, "      Magenta background\n"},
    {46, "      Cyan background\n"},
    {47, "      White background\n"},
};

// Rendition lines by value 0..47, nullptr where the value has no row.
constexpr int16_t kRenditionLimit = 48;
constexpr std::array<const char*, kRenditionLimit> makeRenditionIndex() {
    std::array<const char*, kRenditionLimit> index{};
    for (const RenditionRow& row : kRenditionRows) index[static_cast<size_t>(row.value)] = row.line;
    return index;
}
constexpr std::array<const char*, kRenditionLimit> kRenditionIndex = makeRenditionIndex();

}  // namespace

void describeSetMode(const int16_t* values) {
    describeMode(values, "      wrap at end of line (continue on new line)\n",
                 "      *** Unknown SM parameter\n");
}

void describeResetMode(const int16_t* values) {
    describeMode(values, "      no wrap at end of line (discard chars at eol)\n",
                 "      *** Unknown RM parameter\n");
}

void describeRenditions(const int16_t* values, int16_t count) {
    if (redefinitionsOnly) return;
    for (int16_t i = 0; i < count; ++i) {
        const int16_t value = values[i];
        const char* line = value >= 0 && value < kRenditionLimit
                               ? kRenditionIndex[static_cast<size_t>(value)] : nullptr;
        reportPrint("%s", line != nullptr ? line : "      *** Unknown SGR parameter\n");
    }
}
