#include "classify.h"

#include <array>
#include <cstring>
#include <string_view>

#include "params.h"
#include "sink.h"

namespace {

enum RowForm : unsigned char {
    kCursorRow,      // mnemonic line; a detail line for exactly `count` values
    kCheckedRow,     // mnemonic line only when the values have the form asked
    kPlainRow,       // mnemonic line whatever the parameters
    kSetModeRow,     // mnemonic line, then the first value described
    kResetModeRow,
    kRenditionsRow,  // mnemonic line and one line per value; none for no value
    kUnknownRow,     // a sequence the table does not know, or whose values do not fit its row
    kReassignmentRow,
};

constexpr int16_t kAnyValue = -32768;

// "MNE - Name" and a line end: the mnemonic padded to three places.
constexpr Line headingLine(std::string_view mnemonic, std::string_view name) {
    Line line{};
    size_t n = 0;
    const auto put = [&line, &n](char c) {
        if (n < kLineRoom - 1) line.text[n++] = c;
    };
    for (const char c : mnemonic) put(c);
    for (size_t i = mnemonic.size(); i < 3; ++i) put(' ');
    for (const char c : std::string_view(" - ")) put(c);
    for (const char c : name) put(c);
    put('\n');
    line.length = static_cast<unsigned char>(n);
    return line;
}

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
    const char* mnemonic;
    const char* name;
    Detail detail;
    int16_t count;  // cursor and checked rows
    int16_t value;  // checked rows: the first value asked, or kAnyValue
    unsigned char finalByte;
    RowForm form;
    Line line;      // the heading line, made from the mnemonic and the name
};

constexpr SequenceRow kRowTexts[] = {
    {"CUU", "Cursor Up", detail("      Move up ", "", " lines\n"), 1, 0, 'A', kCursorRow, {}},
    {"CUD", "Cursor Down", detail("      Move down ", "", " lines\n"), 1, 0, 'B', kCursorRow, {}},
    {"CUF", "Cursor Forward", detail("      Move forward ", "", " columns\n"), 1, 0, 'C', kCursorRow, {}},
    {"CUB", "Cursor Backward", detail("      Move backward ", "", " columns\n"), 1, 0, 'D', kCursorRow, {}},
    {"CUP", "Cursor Position", detail("      Move to line ", ", column ", "\n"), 2, 0, 'H', kCursorRow, {}},
    {"ED", "Erase in Display (clear the screen)", {}, 1, 2, 'J', kCheckedRow, {}},
    {"EL", "Erase from cursor to EOL", {}, 0, 0, 'K', kPlainRow, {}},
    {"CPR", "Cursor Position Report", {}, 2, kAnyValue, 'R', kCheckedRow, {}},
    {"HVP", "Move Cursor to Vert/Horiz position", detail("      Move to row ", ", column ", "\n"), 2, 0, 'f',
     kCursorRow, {}},
    {"SM", "Set Mode", {}, 0, 0, 'h', kSetModeRow, {}},
    {"RM", "Reset Mode", {}, 0, 0, 'l', kResetModeRow, {}},
    {"SGR", "Set Graphics Rendition", {}, 0, 0, 'm', kRenditionsRow, {}},
    {"DSR", "Device Status Report", {}, 1, 6, 'n', kCheckedRow, {}},
    {"SCP", "Save Cursor Position", {}, 0, 0, 's', kPlainRow, {}},
    {"RCP", "Restore Cursor Position", {}, 0, 0, 'u', kPlainRow, {}},
    {"!!!", "Keyboard Key Reassignment", {}, 0, 0, 'p', kReassignmentRow, {}},
};
constexpr int kRowCount = static_cast<int>(sizeof kRowTexts / sizeof kRowTexts[0]);

constexpr SequenceRow kUnknown = {"***", "Unknown escape sequence detected!", {}, 0, 0, 0, kUnknownRow,
                                  headingLine("***", "Unknown escape sequence detected!")};

// The rows as the classifier uses them: the heading line made from the
// mnemonic and the name, and a cursor row's detail line beginning with it,
// so that the two are written with one copy.
constexpr std::array<SequenceRow, kRowCount> makeRows() {
    std::array<SequenceRow, kRowCount> rows{};
    for (int i = 0; i < kRowCount; ++i) {
        SequenceRow row = kRowTexts[i];
        row.line = headingLine(row.mnemonic, row.name);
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
static_assert(kRows[4].line.length + 19 < kLineRoom && kRows[8].line.length + 18 < kLineRoom,
              "a cursor row's mnemonic line and the start of its detail line fit one line's room");

// Row number + 1 by final byte, 0 for a byte without a row.
constexpr std::array<unsigned char, 256> makeRowIndex() {
    std::array<unsigned char, 256> index{};
    for (int i = 0; i < kRowCount; ++i) index[kRowTexts[i].finalByte] = static_cast<unsigned char>(i + 1);
    return index;
}
constexpr std::array<unsigned char, 256> kRowIndex = makeRowIndex();

inline char* put(char* out, const Line& line) { return putLine(out, line); }

// The split of a text, once: count is -1 until it is made.
struct Split {
    int count;
    bool cut;
};

inline int valuesOf(ClassicWork& work, const ClassicSequence& s, Split& split) {
    if (split.count < 0) split.count = splitParameters(s.bytes, s.keptLength, work.values, &split.cut);
    return split.count;
}

// The row a sequence is shown by: its final byte's, unless its values do
// not have the form that row asks (then the unknown row). The values are
// split where the row needs them.
const SequenceRow& chooseRow(ClassicWork& work, const ClassicSequence& s, Split& split) {
    const unsigned char finalByte = s.keptLength == 0 ? 0 : static_cast<unsigned char>(s.bytes[s.keptLength - 1]);
    const int rowNumber = kRowIndex[finalByte];
    if (rowNumber == 0) return kUnknown;
    const SequenceRow& row = kRows[static_cast<size_t>(rowNumber - 1)];
    if (row.form == kCheckedRow) {
        const int count = valuesOf(work, s, split);
        const bool fits = count == row.count && (row.value == kAnyValue || classicValue(work.values[0]) == row.value);
        return fits ? row : kUnknown;
    }
    if (row.form == kRenditionsRow && valuesOf(work, s, split) == 0) return kUnknown;
    return row;
}

}  // namespace

void describeClassic(ClassicWork& work, const ClassicSequence& sequence, ClassicDescription& description) {
    Split split{-1, false};
    const SequenceRow& row = chooseRow(work, sequence, split);
    description.mnemonic = row.mnemonic;
    description.name = row.name;
    description.severity = row.form == kReassignmentRow ? Severity::kHarmful : Severity::kSequence;
    description.reassignment = nullptr;
    if (row.form == kReassignmentRow) {
        parseReassignment(work.keys.reassignment, sequence.bytes, sequence.keptLength, sequence.length);
        description.reassignment = &work.keys.reassignment;
        // What the key types is its items; the text has no values.
        split = Split{0, false};
    }
    description.valueCount = valuesOf(work, sequence, split);
    description.valuesCut = split.cut;
}

char* classicLines(ClassicWork& work, const ClassicSequence& sequence, char* out) {
    Split split{-1, false};
    const SequenceRow& row = chooseRow(work, sequence, split);
    const int64_t* const values = work.values;
    switch (row.form) {
        case kPlainRow:
        case kCheckedRow:
        case kUnknownRow:
            return put(out, row.line);
        case kReassignmentRow:
            out = put(out, row.line);
            return decodeReassignment(work.keys, sequence.bytes, sequence.keptLength, sequence.length, out);
        case kCursorRow: {
            const int count = valuesOf(work, sequence, split);
            if (count != row.count) return put(out, row.line);
            out = put(out, row.detail.headed);
            out = putDecimal(out, classicValue(values[0]));
            if (count == 2) {
                out = put(out, row.detail.between);
                out = putDecimal(out, classicValue(values[1]));
            }
            return put(out, row.detail.after);
        }
        case kSetModeRow:
        case kResetModeRow:
            out = put(out, row.line);
            // Without any value there is nothing to describe.
            if (valuesOf(work, sequence, split) == 0) return out;
            return put(out, row.form == kSetModeRow ? setModeLine(classicValue(values[0]))
                                                    : resetModeLine(classicValue(values[0])));
        case kRenditionsRow: {
            out = put(out, row.line);
            const int count = valuesOf(work, sequence, split);
            for (int i = 0; i < count; ++i) out = put(out, renditionLine(classicValue(values[i])));
            return out;
        }
    }
    return out;
}
