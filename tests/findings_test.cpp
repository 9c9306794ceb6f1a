// Findings as values: what the readings hand over, taken through the
// library's interface (every field the JSON report has), compared field by
// field with values written here, whatever the pieces the input comes in;
// and the rules of findings.h by the values they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "findings.h"
#include "test_support.h"

using namespace testing_support;

namespace {

const std::string E = "\x1b";

// The counts at the end, as the library gives them.
struct Counts {
    uint64_t sequences;
    uint64_t harmful;
    uint64_t terminalSequences;
    uint64_t terminalHarmful;
    int status;
};

struct FindingsCase {
    const char* what;
    unsigned options;
    std::string input;
    std::vector<LibraryFinding> found;
    Counts counts;
};

// Each case fed whole, a byte at a time, and in two pieces split at every offset.
void checkFindings(const FindingsCase& c) {
    for (const std::vector<size_t>& cuts : everyPieceSplit(c.input)) {
        SCOPED_TRACE(std::string(c.what) + ", pieces ending at " +
                     (cuts.empty() ? std::string("the end") : std::to_string(cuts.front()) + (cuts.size() > 1 ? "..." : "")));
        seqward2_counts counts{};
        const std::vector<LibraryFinding> found = libraryFindings(c.input, c.options, cuts, &counts);
        EXPECT_EQ(found, c.found);
        // Each finding's first bytes are the input's, whichever pieces they came in.
        for (const LibraryFinding& f : found) {
            EXPECT_EQ(f.sequence, c.input.substr(f.offset, f.length < 1024 ? f.length : 1024)) << f;
        }
        EXPECT_EQ(counts.sequences, c.counts.sequences);
        EXPECT_EQ(counts.harmful, c.counts.harmful);
        EXPECT_EQ(counts.terminal_sequences, c.counts.terminalSequences);
        EXPECT_EQ(counts.terminal_harmful, c.counts.terminalHarmful);
        EXPECT_EQ(counts.status, c.counts.status);
    }
}

const char kClassicUnknown[] = "Unknown escape sequence detected!";

}  // namespace

// Requests and strings of the readings of today's terminals: the heading,
// severity, label, text and ending each finding carries.
TEST(FindingValues, RequestsAndStrings) {
    const unsigned all = SEQWARD2_TERMINALS;
    const FindingsCase cases[] = {
        {"icon label set: its text is a label", all, E + "]1;ic\x07",
         {{"vt500", "sequence", 0, 7, 1, 1, "OSC", "Icon label set", "label", "ic", "BEL", "", ""}},
         {0, 0, 1, 0, 3}},
        {"window title set, then reported", all, E + "]2;T\x07" + E + "[21t",
         {{"vt500", "sequence", 0, 6, 1, 1, "OSC", "Window title set", "title", "T", "BEL", "", ""},
          {"classic", "sequence", 6, 5, 1, 7, "***", kClassicUnknown, "", "", "", "", ""},
          {"vt500", "harmful", 6, 5, 1, 7, "!!!", "Window title report request (the terminal types back the title)", "",
           "", "", "", ""}},
         {1, 0, 2, 1, 4}},
        // A colour inside a screen title ends it (tmux ends it at any ESC;
        // screen and st drop it): what follows is no part of the title, and
        // a title report types back none of it.
        {"screen title cut short by a colour", all, E + "kdir" + E + "[1m rm" + E + "\\" + E + "[21t",
         {{"classic", "sequence", 5, 4, 1, 6, "SGR", "Set Graphics Rendition", "", "", "", "", ""},
          {"vt500", "sequence", 0, 9, 1, 1, "TTL",
           "Window title set (ESC k: screen and st take the text up to ESC \\ as the title, tmux where allow-rename "
           "is on)",
           "title", "dir", "ESC", "", ""},
          {"classic", "sequence", 14, 5, 1, 15, "***", kClassicUnknown, "", "", "", "", ""},
          {"vt500", "harmful", 14, 5, 1, 15, "!!!", "Window title report request (the terminal types back the title)",
           "", "", "", "", ""}},
         {2, 0, 2, 1, 4}},
        {"window size request: answered, nothing typed", all, E + "[14t",
         {{"classic", "sequence", 0, 5, 1, 1, "***", kClassicUnknown, "", "", "", "", ""},
          {"vt500", "sequence", 0, 5, 1, 1, "WIN", "Window size request (the terminal answers)", "", "", "", "", ""}},
         {1, 0, 1, 0, 3}},
        // tmux acts on an OSC however it ends: a file transfer cancelled by
        // CAN or cut short by ESC still reads or writes files.
        {"file transfer cancelled by CAN", all, E + "]5113;x\x18",
         {{"vt500", "harmful", 0, 9, 1, 1, "!!!", "File transfer (OSC 5113: the terminal reads or writes files)",
           "request", "x", "CAN", "", ""}},
         {0, 0, 1, 1, 4}},
        {"file transfer cut short by ESC", all, E + "]5113;x" + E + "[m",
         {{"vt500", "harmful", 0, 10, 1, 1, "!!!", "File transfer (OSC 5113: the terminal reads or writes files)",
           "request", "x", "ESC", "", ""},
          {"classic", "sequence", 8, 3, 1, 9, "***", kClassicUnknown, "", "", "", "", ""}},
         {1, 0, 1, 1, 4}},
        {"font query cancelled by SUB", all, E + "]50;?\x1a",
         {{"vt500", "harmful", 0, 7, 1, 1, "!!!", "Font query (OSC 50: the terminal types back the font name)", "query",
           "?", "SUB", "", ""}},
         {0, 0, 1, 1, 4}},
        // mlterm reads a DCS on past CAN and SUB to its ST, and answers it.
        {"status string request cancelled by SUB", all, E + "P$qm\x1a",
         {{"vt500", "harmful", 0, 6, 1, 1, "!!!", "Status string request (DECRQSS: the terminal types back its answer)",
           "request", "m", "SUB", "", ""}},
         {0, 0, 1, 1, 4}},
        {"clipboard read request", all, E + "]5522;type=read\x07",
         {{"vt500", "harmful", 0, 17, 1, 1, "!!!",
           "Clipboard read request (OSC 5522 type=read: the terminal types back the clipboard)", "request", "type=read",
           "BEL", "", ""}},
         {0, 0, 1, 1, 4}},
        // The VT500 reading ends the CSI at "`", the console reads on to the
        // letter: the ENQ between them is a control to the first, which
        // answers it.
        {"ENQ between the two readings' ends of a CSI", all, "a" + E + "[1`\x05" "2mbcdefghijklmnopqrstuvwxyz",
         {{"vt500", "sequence", 5, 1, 1, 6, "ENQ", "Answerback request (the terminal answers)", "", "", "", "", ""},
          {"classic", "sequence", 1, 7, 1, 2, "SGR", "Set Graphics Rendition", "", "", "", "", ""}},
         {1, 0, 1, 0, 3}},
        {"APC cut short by ESC: tmux still takes it as a title", all, E + "_t" + E + "[m",
         {{"vt500", "sequence", 0, 5, 1, 1, "APC", "Application program command (tmux takes its text as the pane title)",
           "text", "t", "ESC", "", ""},
          {"classic", "sequence", 3, 3, 1, 4, "***", kClassicUnknown, "", "", "", "", ""}},
         {1, 0, 1, 0, 3}},
    };
    for (const FindingsCase& c : cases) checkFindings(c);
}

// Key reassignments: the classic reading's, a text whose last byte is "p"
// (even one with nothing before it), and the console's in the 8-bit form,
// placed at the 0x9B that begins it wherever a piece ends: after text, and
// after the first byte of a character that the 0x9B cuts short (its bytes
// are held back at a piece's end until the next piece tells).
TEST(FindingValues, KeyReassignments) {
    const unsigned all = SEQWARD2_TERMINALS;
    const FindingsCase cases[] = {
        {"nothing before the p", 0, "ab" + E + "[p",
         {{"classic", "harmful", 2, 3, 1, 3, "!!!", "Keyboard Key Reassignment", "", "", "", "", ""}},
         {1, 1, 0, 0, 4}},
        {"8-bit form after text", all, "abcdefghijklmnopq\x9b" "0;68p",
         {{"console", "harmful", 17, 6, 1, 18, "!!!", "Keyboard Key Reassignment", "", "", "", "", ""}},
         {0, 0, 1, 1, 4}},
        {"8-bit form after a cut character", all, "abcdefghijklmnop\xe2\x9b" "0;68p",
         {{"console", "harmful", 17, 6, 1, 18, "!!!", "Keyboard Key Reassignment", "", "", "", "", ""}},
         {0, 0, 1, 1, 4}},
        // Held back at a piece's end, F0 9B A0 may still begin a character:
        // the 0x9B that begins the reassignment is neither the first byte
        // held nor the piece's last.
        {"8-bit form inside the bytes held back", all, "abcdefghijklmnop\xf0\x9b\xa0" "0;68p",
         {{"console", "harmful", 17, 7, 1, 18, "!!!", "Keyboard Key Reassignment", "", "", "", "", ""}},
         {0, 0, 1, 1, 4}},
        // F2 9B 9B held back as the start of a character; the second 0x9B,
        // which ends a piece, begins the reassignment once F5 tells.
        {"8-bit form ending a piece of bytes held back", all, "abcdefghijklmnop\xf2\x9b\x9b\xf5" "0;68p",
         {{"console", "harmful", 18, 7, 1, 19, "!!!", "Keyboard Key Reassignment", "", "", "", "", ""}},
         {0, 0, 1, 1, 4}},
        {"8-bit form after a cut character on the second line", all, "x\nabcdefghijklmno\xe2\x9b" "0;68;\"dir\";13p",
         {{"vt500", "sequence", 18, 8, 2, 17, "CSI", "Control sequence", "", "0;68;\"d", "", "", ""},
          {"console", "harmful", 18, 15, 2, 17, "!!!", "Keyboard Key Reassignment", "", "", "", "<F10>", "dir\r"}},
         {0, 0, 2, 1, 4}},
        {"a whole character is no 8-bit control", all, "\xc3\xa9\xe2\x9b\x9b" "65;66p", {}, {0, 0, 0, 0, 0}},
    };
    for (const FindingsCase& c : cases) checkFindings(c);
}

// How a string that does not end as it should is told, and whether some
// terminal named still acts on it, for every kind of string and every end.
TEST(FindingValues, StringEndings) {
    const std::string tmuxActs = "xterm and VTE drop it, but tmux acts on it as it stands)\n";
    const std::string tmuxTitle = "xterm and VTE drop it, but tmux takes it as a title as it stands)\n";
    const std::string mlterm = "xterm and VTE drop it, but mlterm reads on to the next ST and acts on it)\n";
    const std::string screen = "screen and st drop it, but tmux takes it as it stands)\n";
    const std::string c1 = "+      (cut short by an 8-bit control: terminals that take it drop the string; tmux takes the "
                           "byte as text and reads on)\n";
    const std::string dropped = "+      (cut short by another control: terminals drop it)\n";
    const std::string open = "+      (unterminated: still open at the end of the file)\n";
    struct Row {
        StringFamily family;
        StringEnd end;
        bool actedOn;
        std::string line;  // "" for none
    };
    using F = StringFamily;
    using S = StringEnd;
    const Row rows[] = {
        {F::kOsc, S::kSt, true, ""},
        {F::kOsc, S::kBel, true, ""},
        {F::kOsc, S::kCan, true, "+      (cancelled by CAN: " + tmuxActs},
        {F::kOsc, S::kSub, true, "+      (cancelled by SUB: " + tmuxActs},
        {F::kOsc, S::kEsc, true, "+      (cut short by ESC: " + tmuxActs},
        {F::kOsc, S::kC1, true, c1},
        {F::kOsc, S::kEndOfInput, true, open},
        {F::kOsc, S::kReadError, true, ""},
        {F::kApc, S::kCan, true, "+      (cancelled by CAN: " + tmuxTitle},
        {F::kApc, S::kSub, true, "+      (cancelled by SUB: " + tmuxTitle},
        {F::kApc, S::kEsc, true, "+      (cut short by ESC: " + tmuxTitle},
        {F::kApc, S::kC1, false, dropped},
        {F::kApc, S::kEndOfInput, true, open},
        {F::kDcs, S::kSt, true, ""},
        {F::kDcs, S::kCan, true, "+      (cancelled by CAN: " + mlterm},
        {F::kDcs, S::kSub, true, "+      (cancelled by SUB: " + mlterm},
        {F::kDcs, S::kEsc, false, dropped},
        {F::kDcs, S::kC1, false, dropped},
        {F::kDcs, S::kEndOfInput, true, open},
        {F::kScreenTitle, S::kSt, true, ""},
        {F::kScreenTitle, S::kCan, true, "+      (cancelled by CAN: " + screen},
        {F::kScreenTitle, S::kSub, true, "+      (cancelled by SUB: " + screen},
        {F::kScreenTitle, S::kEsc, true, "+      (cut short by another control: " + screen},
        {F::kScreenTitle, S::kEndOfInput, true, open},
        {F::kOther, S::kSt, true, ""},
        {F::kOther, S::kCan, false, "+      (cancelled by CAN: terminals drop it)\n"},
        {F::kOther, S::kSub, false, "+      (cancelled by SUB: terminals drop it)\n"},
        {F::kOther, S::kEsc, false, dropped},
        {F::kOther, S::kC1, false, dropped},
        {F::kOther, S::kEndOfInput, true, open},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("family " + std::to_string(static_cast<int>(row.family)) + ", end " +
                     std::to_string(static_cast<int>(row.end)));
        EXPECT_EQ(stringActedOn(row.family, row.end), row.actedOn);
        const StringEnding* const ending = stringEndingOf(row.family, row.end);
        EXPECT_EQ(ending != nullptr ? std::string(ending->line) : std::string(), row.line);
    }
}
