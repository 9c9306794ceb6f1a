#include "classify.h"

#include <array>
#include <cstring>
#include <string_view>

#include "params.h"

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

// A cursor row's detail line: before, the first value, between, the second
// value (for two), after; headed is the mnemonic line and before in one, as
// they stand when the detail line follows.
struct Detail {
    Line headed;
    Line between;
    Line after;
};

// headed is built from the row's line when the table is made.
constexpr Detail detail(std::string_view before, std::string_view between, std::string_view after) {
    return Detail{makeLine(before), makeLine(between), makeLine(after)};
}

struct SequenceRow {
    Line line;
    Detail detail;
    int16_t count;  // cursor and checked rows
    int16_t value;  // checked rows: the first value asked, or kAnyValue
    unsigned char finalByte;
    RowForm form;
};

constexpr SequenceRow kRowTexts[] = {
    {makeLine("CUU - Cursor Up\n"), detail("      Move up ", "", " lines\n"), 1, 0, 'A', kCursorRow},
    {makeLine("CUD - Cursor Down\n"), detail("      Move down ", "", " lines\n"), 1, 0, 'B', kCursorRow},
    {makeLine("CUF - Cursor Forward\n"), detail("      Move forward ", "", " columns\n"), 1, 0, 'C', kCursorRow},
    {makeLine("CUB - Cursor Backward\n"), detail("      Move backward ", "", " columns\n"), 1, 0, 'D', kCursorRow},
    {makeLine("CUP - Cursor Position\n"), detail("      Move to line ", ", column ", "\n"), 2, 0, 'H', kCursorRow},
    {makeLine("ED  - Erase in Display (clear the screen)\n"), {}, 1, 2, 'J', kCheckedRow},
    {makeLine("EL  - Erase from cursor to EOL\n"), {}, 0, 0, 'K', kPlainRow},
    {makeLine("CPR - Cursor Position Report\n"), {}, 2, kAnyValue, 'R', kCheckedRow},
    {makeLine("HVP - Move Cursor to Vert/Horiz position\n"), detail("      Move to row ", ", column ", "\n"), 2, 0,
     'f', kCursorRow},
    {makeLine("SM  - Set Mode\n"), {}, 0, 0, 'h', kSetModeRow},
    {makeLine("RM  - Reset Mode\n"), {}, 0, 0, 'l', kResetModeRow},
    {makeLine("SGR - Set Graphics Rendition\n"), {}, 0, 0, 'm', kRenditionsRow},
    {makeLine("DSR - Device Status Report\n"), {}, 1, 6, 'n', kCheckedRow},
    {makeLine("SCP - Save Cursor Position\n"), {}, 0, 0, 's', kPlainRow},
    {makeLine("RCP - Restore Cursor Position\n"), {}, 0, 0, 'u', kPlainRow},
};
constexpr int kRowCount = static_cast<int>(sizeof kRowTexts / sizeof kRowTexts[0]);

// The rows as the classifier uses them: a cursor row's detail line begins
// with its mnemonic line, so that the two are written with one copy.
constexpr std::array<SequenceRow, kRowCount> makeRows() {
    std::array<SequenceRow, kRowCount> rows{};
    for (int i = 0; i < kRowCount; ++i) {
        SequenceRow row = kRowTexts[i];
        if (row.form == kCursorRow) {
            Line headed = row.line;
            for (size_t k = 0; k < row.detail.headed.length; ++k) {
                headed.text[headed.length + k] = row.detail.headed.text[k];
            }
            headed.length = static_cast<unsigned char>(headed.length + row.detail.headed.length);
            row.detail.headed = headed;
        }
        rows[static_cast<size_t>(i)] = row;
    }
    return rows;
}
constexpr std::array<SequenceRow, kRowCount> kRows = makeRows();
static_assert(kRowTexts[4].line.length + 19 < kLineRoom && kRowTexts[8].line.length + 18 < kLineRoom,
              "a cursor row's mnemonic line and the start of its detail line fit one line's room");

// Row number + 1 by final byte, 0 for a byte without a row.
constexpr std::array<unsigned char, 256> makeRowIndex() {
    std::array<unsigned char, 256> index{};
    for (int i = 0; i < kRowCount; ++i) index[kRowTexts[i].finalByte] = static_cast<unsigned char>(i + 1);
    return index;
}
constexpr std::array<unsigned char, 256> kRowIndex = makeRowIndex();

constexpr Line kUnknownLine = makeLine("*** - Unknown escape sequence detected!\n");
constexpr Line kReassignmentHeading = makeLine("!!! - Keyboard Key Reassignment\n");

inline char* put(char* out, const Line& line) { return putLine(out, line); }

}  // namespace

void classifierStart(Classifier& classifier, const Options& options, bool keepReports) {
    classifier.options = options;
    classifier.keepReports = keepReports;
    classifier.lookups = 0;
    classifier.replays = 0;
    classifier.resting = 0;
    classifier.lastReassignment.found = false;
    cacheClear(classifier.cache);
}

char* reportRow(Classifier& classifier, const char* bytes, uint16_t keptLength, char* out) {
    const unsigned char finalByte = keptLength == 0 ? 0 : static_cast<unsigned char>(bytes[keptLength - 1]);
    const int rowNumber = kRowIndex[finalByte];
    if (rowNumber == 0) return put(out, kUnknownLine);
    const SequenceRow& row = kRows[static_cast<size_t>(rowNumber - 1)];
    int16_t* const values = classifier.values;
    switch (row.form) {
        case kPlainRow:
            return put(out, row.line);
        case kCursorRow: {
            const int count = splitParameters(bytes, keptLength, values);
            if (count != row.count) return put(out, row.line);
            out = put(out, row.detail.headed);
            out = putDecimal(out, values[0]);
            if (count == 2) {
                out = put(out, row.detail.between);
                out = putDecimal(out, values[1]);
            }
            return put(out, row.detail.after);
        }
        case kCheckedRow: {
            const int count = splitParameters(bytes, keptLength, values);
            const bool fits = count == row.count && (row.value == kAnyValue || values[0] == row.value);
            return put(out, fits ? row.line : kUnknownLine);
        }
        case kSetModeRow:
        case kResetModeRow:
            out = put(out, row.line);
            // Without any value there is nothing to describe.
            if (splitParameters(bytes, keptLength, values) == 0) return out;
            return put(out, row.form == kSetModeRow ? setModeLine(values[0]) : resetModeLine(values[0]));
        case kRenditionsRow: {
            const int count = splitParameters(bytes, keptLength, values);
            if (count == 0) return put(out, kUnknownLine);
            out = put(out, row.line);
            for (int i = 0; i < count; ++i) out = put(out, renditionLine(values[i]));
            return out;
        }
    }
    return out;
}

void keepClassicReassignment(Classifier& classifier, const Sequence& sequence) {
    ClassicReassignment& kept = classifier.lastReassignment;
    kept.found = true;
    kept.endOffset = sequence.endOffset;
    kept.length = sequence.length;
    kept.keptLength = sequence.keptLength;
    std::memcpy(kept.text, sequence.bytes, sequence.keptLength);
}

void reportAndKeep(Classifier& classifier, const Sequence& sequence, bool reassignment, const CacheProbe* probe,
                   const CacheKey* key, ReportSink& sink) {
    char* const start = sinkReserve(sink, kSequenceReportMax);
    char* end;
    if (reassignment) {
        end = put(start, kReassignmentHeading);
        end = decodeReassignment(classifier.keys, sequence.bytes, sequence.keptLength, sequence.length, end);
    } else {
        end = reportRow(classifier, sequence.bytes, sequence.keptLength, start);
    }
    sinkCommit(sink, end);
    if (probe != nullptr) cacheStore(*probe, *key, start, static_cast<size_t>(end - start));
}

