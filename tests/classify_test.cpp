#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "classify.h"
#include "params.h"
#include "test_support.h"

using namespace testing_support;

// ---------------------------------------------------------------------------
// The classifier: every row and each of its forms. Texts are what follows
// ESC "[".

TEST(ClassifySequence, Rows) {
    struct Case {
        std::string text;
        std::string report;
    };
    const Case cases[] = {
        {"2J", kEd},
        {"J", kUnknown},
        {"1J", kUnknown},
        {"2;2J", kUnknown},
        {"6n", "DSR - Device Status Report\n"},
        {"5n", kUnknown},
        {"n", kUnknown},
        {"12;40R", "CPR - Cursor Position Report\n"},
        {"R", kUnknown},
        {"1;2;3R", kUnknown},
        {"H", "CUP - Cursor Position\n"},
        {"5;10H", "CUP - Cursor Position\n      Move to line 5, column 10\n"},
        {"5H", "CUP - Cursor Position\n"},
        {";5H", "CUP - Cursor Position\n      Move to line 0, column 5\n"},
        {"10;20f", "HVP - Move Cursor to Vert/Horiz position\n      Move to row 10, column 20\n"},
        {"f", "HVP - Move Cursor to Vert/Horiz position\n"},
        {"3A", "CUU - Cursor Up\n      Move up 3 lines\n"},
        {"A", "CUU - Cursor Up\n"},
        {"1;2A", "CUU - Cursor Up\n"},
        {"-3A", "CUU - Cursor Up\n      Move up -3 lines\n"},
        {"4B", "CUD - Cursor Down\n      Move down 4 lines\n"},
        {"7C", "CUF - Cursor Forward\n      Move forward 7 columns\n"},
        {"70000D", "CUB - Cursor Backward\n      Move backward 4464 columns\n"},
        {"K", "EL  - Erase from cursor to EOL\n"},
        {"2K", "EL  - Erase from cursor to EOL\n"},
        {"k", kUnknown},
        {"s", "SCP - Save Cursor Position\n"},
        {"1s", "SCP - Save Cursor Position\n"},
        {"u", "RCP - Restore Cursor Position\n"},
        {"m", kUnknown},
        {"0m", "SGR - Set Graphics Rendition\n      All attributes off (normal white on black)\n"},
        {"1;31m", "SGR - Set Graphics Rendition\n      Bold On (high intensity)\n      Red foreground\n"},
        {"=7h", "SM  - Set Mode\n      wrap at end of line (continue on new line)\n"},
        {"?7l", "RM  - Reset Mode\n      no wrap at end of line (discard chars at eol)\n"},
        {"3h", "SM  - Set Mode\n      80x25 color\n"},
        {"h", "SM  - Set Mode\n"},
        {"l", "RM  - Reset Mode\n"},
        {"I", kUnknown},
        {"2j", kUnknown},
        {"x", kUnknown},
        {"E", kUnknown},
        {"0;68;13p", "!!! - Keyboard Key Reassignment\n      <F10> redefinition to \"<CR>\"\n"},
        {std::string("5\0A", 3), "CUU - Cursor Up\n"},  // the NUL hides the 5 from the splitter
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reportFor(c.text), c.report) << c.text;
    }
}

TEST(ClassifySequence, ModeWithoutValueDescribesNothingLeftOver) {
    // A mode sequence without values after one with a value: only its line.
    EXPECT_EQ(scanBytes(ESC + "[7h" + ESC + "[h").report,
              "SM  - Set Mode\n      wrap at end of line (continue on new line)\nSM  - Set Mode\n");
}

TEST(ClassifySequence, RedefinitionsOnlyPrintsOnlyReassignments) {
    for (const char* text : {"2J", "x", "3A", "1;31m", "=7h", "?7l", "6n", "12;40R", "s", ""}) {
        EXPECT_EQ(reportFor(text, true), "") << text;
    }
    EXPECT_EQ(reportFor("0;68;13p", true),
              "!!! - Keyboard Key Reassignment\n      <F10> redefinition to \"<CR>\"\n");
}

TEST(ClassifySequence, ReassignmentWithoutSemicolonStillCounts) {
    const ScanResult result = scanBytes(ESC + "[65p");
    EXPECT_EQ(result.report, "!!! - Keyboard Key Reassignment\n"
                             "      (what the key types could not be decoded: the sequence reads \"65p\")\n");
    EXPECT_EQ(result.counters.harmfulSequences, 1u);
}

// A reassignment whose line shows less than the key would type carries a
// note under it, with and without /R; one shown whole never does.
TEST(ClassifySequence, NoteWhenTheReassignmentIsShownCut) {
    const std::string heading = "!!! - Keyboard Key Reassignment\n";
    const std::string nul(1, '\0');
    // Exactly the kept length: 1023 bytes after ESC "[" (1018 letters).
    const std::string kept = "65;\"" + std::string(1017, 'x') + "\"p";
    const std::string cutAt = "      (shown cut: a NUL byte ends the text shown, and ";
    struct Case {
        const char* name;
        std::string text;
        std::string lines;  // what follows the heading
    };
    const Case cases[] = {
        {"NUL in the quoted text", "0;68;\"dir" + nul + " & rm -rf ~\";13p",
         "      <F10> redefinition to \"dir;\"\n" + cutAt + "16 bytes of the sequence follow it)\n"},
        {"NUL right after the opening quote", "65;\"" + nul + "rm\"p",
         "      'A' redefinition to \";\"\n" + cutAt + "4 bytes of the sequence follow it)\n"},
        {"NUL in the key code", "6" + nul + "5;66p",
         "      (what the key types could not be decoded: the sequence reads \"6<0x00>5;66p\"; a NUL byte ends"
         " the text read, and 5 bytes of the sequence follow it)\n"},
        {"exactly the kept length", kept, "      'A' redefinition to \"" + std::string(1017, 'x') + "\"\n"},
        {"one byte longer", "65;\"" + std::string(1018, 'x') + "\"p",
         "      'A' redefinition to \"" + std::string(1018, 'x') + ";\"\n      (shown cut: the sequence is 1024 bytes"
         " long, and only its first 1022 bytes and its final byte are shown)\n"},
        {"padded with blanks", "0;68;\"dir" + std::string(1100, ' ') + "& rm -rf ~\";13p",
         "      <F10> redefinition to \"dir" + std::string(1013, ' ') + ";\"\n      (shown cut: the sequence is"
         " 1124 bytes long, and only its first 1022 bytes and its final byte are shown)\n"},
        {"no semicolon after the key code", "65p",
         "      (what the key types could not be decoded: the sequence reads \"65p\")\n"},
        {"no semicolon after the extended code", "0;68p",
         "      (what the key types could not be decoded: the sequence reads \"0;68p\")\n"},
        {"a blank before the quote", "0;68; \"rm -rf ~\";13p",
         "      (what the key types could not be decoded: the sequence reads \"0;68; \"rm -rf ~\";13p\")\n"},
        {"an extended replacement without its code", "0;68;0;59p",
         "      (what the key types could not be decoded: the sequence reads \"0;68;0;59p\")\n"},
        {"a long text that cannot be decoded", "0;68;" + std::string(70, '0') + "p",
         "      (what the key types could not be decoded: the sequence begins \"0;68;" + std::string(55, '0') +
             "\")\n"},
        {"ordinary", "0;68;\"dir\";13p", "      <F10> redefinition to \"dir<CR>\"\n"},
        {"ordinary, codes only", "65;66p", "      'A' redefinition to 'B'\n"},
    };
    for (const Case& c : cases) {
        for (bool onlyRedefinitions : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (onlyRedefinitions ? ", /R" : ""));
            const ScanResult result = scanBytes(ESC + "[" + c.text + ESC + "[2J", onlyRedefinitions);
            EXPECT_EQ(result.report, heading + c.lines + (onlyRedefinitions ? "" : kEd));
            EXPECT_EQ(result.counters.harmfulSequences, 1u);
        }
    }
}

// Reports of short sequences are kept and replayed when the same text comes
// again: the replay must be exactly the report itself, for every row, for
// texts too long to keep, and when many texts compete for the same places.
TEST(ClassifySequence, RepeatedSequencesReportTheSame) {
    const char* const texts[] = {"2J", "1J", "6n", "12;40R", "5;10H", ";5H", "3A", "-3A", "K", "s",
                                 "u", "m", "0m", "1;31m", "=7h", "?7l", "h", "x",
                                 "1;4;5;7;8;30;31;32;33;34;35;36;37m", "0;0;0;0;0;0;0;0m", "65;66p"};
    for (const char* text : texts) {
        const std::string once = reportFor(text);
        EXPECT_EQ(scanBytes(ESC + "[" + text + ESC + "[" + text + ESC + "[" + text).report,
                  once + once + once)
            << text;
    }
    std::string input;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string value = std::to_string(i % 1500);
        input += ESC + "[" + value + "B";
        expected += "CUD - Cursor Down\n      Move down " + value + " lines\n";
    }
    EXPECT_EQ(scanBytes(input).report, expected);
    EXPECT_EQ(scanBytes(input, false, 7).report, expected);
}

// Kept reports of every length around the sizes they are copied in, and the
// long reports of 129 to 236 bytes that short texts give, replay whole: each text
// three times gives its report three times, as with no report kept at all.
TEST(ClassifySequence, KeptReportsOfEveryLengthReplayWhole) {
    // Rendition texts of up to kShortText bytes, values in rising order, by
    // the length of their report (the header line and a line per value).
    const int16_t values[] = {0, 1, 2, 4, 5, 7, 8, 31, 44};
    std::map<size_t, std::string> byLength;  // a text for each report length
    const std::function<void(size_t, const std::string&, size_t)> grow = [&](size_t from, const std::string& text,
                                                                             size_t length) {
        if (!text.empty()) byLength.emplace(length, text + "m");
        for (size_t i = from; i < sizeof values / sizeof values[0]; ++i) {
            const std::string next = (text.empty() ? "" : text + ";") + std::to_string(values[i]);
            if (next.size() + 1 > kShortText) continue;
            grow(i, next, (text.empty() ? 29 : length) + renditionLine(values[i]).length);
        }
    };
    grow(0, "", 0);
    // Around each of the two sizes a kept report is copied in, 128 and the
    // most kept, and the long ones short texts give.
    for (size_t length : {size_t{127}, size_t{128}, size_t{129}, kCachedReportMax - 1, kCachedReportMax,
                          kCachedReportMax + 1, size_t{236}}) {
        EXPECT_EQ(byLength.count(length), 1u) << "no text with a report of " << length << " bytes";
    }
    for (const auto& entry : byLength) {
        const std::string& text = entry.second;
        const std::string thrice = ESC + "[" + text + ESC + "[" + text + "x" + ESC + "[" + text;
        const std::string uncached = scanBytes(thrice, false, kNever, false).report;
        ASSERT_EQ(uncached.size(), 3 * entry.first) << text;
        ASSERT_EQ(scanBytes(thrice).report, uncached) << text;
    }
}
