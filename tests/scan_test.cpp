#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan.h"
#include "test_support.h"

using namespace testing_support;

namespace {

const std::string ESC = "\x1b";
const char kUnknown[] = "*** - Unknown escape sequence detected!\n";
const char kEd[] = "ED  - Erase in Display (clear the screen)\n";


}  // namespace

// ---------------------------------------------------------------------------
// The scanner: what is a sequence, what ends one, and what is counted. Every
// case is also scanned with the input arriving in tiny reads, so that block
// boundaries change nothing.

TEST(ScanFile, SequencesAndCounters) {
    struct Case {
        const char* name;
        std::string input;
        std::string report;
        uint64_t sequences;
    };
    const Case cases[] = {
        {"no ESC", "0123456789", "", 0},
        {"clear screen", ESC + "[2J", kEd, 1},
        {"letters between quotes do not end it", ESC + "[0;68;\"dir\";13p",
         "!!! - Keyboard Key Reassignment\n      <F10> redefinition to \"dir<CR>\"\n", 1},
        {"byte after ESC is consumed", ESC + "x[A", "", 0},
        {"ESC consumes a second ESC", ESC + ESC + "[2J", "", 0},
        {"ESC last", "abc" + ESC, "", 0},
        {"introducer last: empty sequence", "abc" + ESC + "[", kUnknown, 1},
        {"end of file ends a sequence", ESC + "[12", kUnknown, 1},
        {"0x40 is no final byte", ESC + "[2@J", kEd, 1},
        {"a high byte is no final byte", ESC + "[2\xC4J", kEd, 1},
        {"0x9B begins nothing", "\x9b" "2J", "", 0},
        {"ESC [ inside a sequence is plain", ESC + "[1" + ESC + "[2J", kUnknown, 1},
        {"back to back, in order", ESC + "[s" + ESC + "[u",
         "SCP - Save Cursor Position\nRCP - Restore Cursor Position\n", 2},
        {"unclosed quote runs to the end", ESC + "[\"AB" + ESC + "[2J", kUnknown, 1},
        {"a quote closed again", ESC + "[\"A\"B", "CUD - Cursor Down\n      Move down 0 lines\n", 1},
        {"control bytes and NUL are collected", ESC + "[\r\n" + std::string(1, '\0') + "2J",
         kUnknown, 1},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {kNever, size_t{1}, size_t{2}, size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
            const ScanResult result = scanBytes(c.input, false, chunk);
            EXPECT_EQ(result.report, c.report);
            EXPECT_EQ(result.counters.totalSequences, c.sequences);
            EXPECT_EQ(result.counters.sequenceSeen, c.sequences != 0);
            EXPECT_EQ(result.counters.bytesChecked, static_cast<int64_t>(c.input.size()));
            EXPECT_TRUE(result.readToEnd);
        }
    }
}

TEST(ScanFile, RedefinitionsOnlyChangesNoCounter) {
    const std::string input = ESC + "[2J" + ESC + "[x" + ESC + "[3A" + ESC + "[65;66p" + ESC + "[1m";
    const ScanResult full = scanBytes(input);
    const ScanResult only = scanBytes(input, true);
    EXPECT_EQ(only.report, "!!! - Keyboard Key Reassignment\n      'A' redefinition to 'B'\n");
    EXPECT_EQ(only.counters.totalSequences, 5u);
    EXPECT_EQ(only.counters.totalSequences, full.counters.totalSequences);
    EXPECT_EQ(only.counters.harmfulSequences, full.counters.harmfulSequences);
    EXPECT_EQ(only.counters.bytesChecked, full.counters.bytesChecked);
    EXPECT_EQ(only.counters.keyReassignmentSeen, full.counters.keyReassignmentSeen);
}

TEST(ScanFile, CountsPastSixteenBits) {
    std::string input;
    for (int i = 0; i < 70000; ++i) input += ESC + "[s";
    input += ESC + "[0;59;\"x\"p";
    const ScanResult result = scanBytes(input, true);
    EXPECT_EQ(result.counters.totalSequences, 70001u);
    EXPECT_EQ(result.counters.harmfulSequences, 1u);
    EXPECT_EQ(result.counters.bytesChecked, static_cast<int64_t>(input.size()));
}

TEST(ScanFile, OverlongSequenceKeepsItsFinalByte) {
    // A reassignment padded far past the buffer is still classified by its p.
    const std::string padding(3000, 'a');
    const std::string input = ESC + "[65;\"" + padding + "\"p" + ESC + "[2J";
    const ScanResult result = scanBytes(input);
    // Kept: the first 1022 bytes (65;" and 1018 letters) and the final p; the
    // cut text ends inside its quote, so the closing separator is shown.
    EXPECT_EQ(result.report, "!!! - Keyboard Key Reassignment\n      'A' redefinition to \"" +
                                 std::string(1018, 'a') + ";\"\n" + kEd);
    EXPECT_EQ(result.counters.harmfulSequences, 1u);
    EXPECT_EQ(result.counters.totalSequences, 2u);
    EXPECT_EQ(result.counters.bytesChecked, static_cast<int64_t>(input.size()));
}

TEST(ScanFile, TextOfExactlyTheBufferIsKeptWhole) {
    // 1022 bytes of parameters and the final m: 1023 bytes, the most kept.
    std::string text;
    while (text.size() < 1020) text += "1;";
    text += "55m";  // 1022 bytes and the m
    ASSERT_EQ(text.size(), 1023u);
    const std::string report = reportFor(text);
    // 511 values: the list keeps 50 of them; all are Bold but the last.
    std::string expected = "SGR - Set Graphics Rendition\n";
    for (int i = 0; i < 50; ++i) expected += "      Bold On (high intensity)\n";
    EXPECT_EQ(report, expected);
}

TEST(ScanFile, ShorterFileCountsMissingBytesAsFF) {
    MemorySource source;
    source.data = "ab" + ESC + "[";  // measured as 10 bytes, but only 4 arrive
    const ScanResult result = scanSource(source, false, 10);
    EXPECT_TRUE(result.readToEnd);
    EXPECT_EQ(result.counters.bytesChecked, 10);
    EXPECT_EQ(result.counters.totalSequences, 1u);
    EXPECT_EQ(result.report, kUnknown);  // six 0xFF bytes, none of them final

    MemorySource afterEsc;
    afterEsc.data = "ab" + ESC;  // the byte after the ESC is a missing one
    const ScanResult second = scanSource(afterEsc, false, 6);
    EXPECT_EQ(second.counters.bytesChecked, 6);
    EXPECT_FALSE(second.counters.sequenceSeen);
}

TEST(ScanFile, ReadsNoFurtherThanTheMeasuredLength) {
    MemorySource source;
    source.data = "abc" + ESC + "[2J";  // grew after it was measured at 3 bytes
    const ScanResult result = scanSource(source, false, 3);
    EXPECT_EQ(result.counters.bytesChecked, 3);
    EXPECT_FALSE(result.counters.sequenceSeen);
    EXPECT_EQ(source.position, 3u);
}

TEST(ScanFile, ReadErrorStopsTheScan) {
    MemorySource source;
    source.data = ESC + "[65;66p" + std::string(100, 'x') + ESC + "[2J";
    source.chunk = 16;
    source.failAt = 40;
    const ScanResult result = scanSource(source);
    EXPECT_FALSE(result.readToEnd);
    EXPECT_EQ(result.counters.bytesChecked, 40);
    EXPECT_TRUE(result.counters.keyReassignmentSeen);
    EXPECT_EQ(result.counters.totalSequences, 1u);
    EXPECT_EQ(result.report, "!!! - Keyboard Key Reassignment\n      'A' redefinition to 'B'\n");
}

TEST(ScanFile, SequenceCutByAReadErrorIsCountedButNotClassified) {
    const std::string reassignment = "!!! - Keyboard Key Reassignment\n      'A' redefinition to 'B'\n";
    struct Case {
        const char* name;
        std::string input;
        size_t failAt;  // bytes read before the error
        std::string report;
        uint64_t sequences;
        bool reassignmentSeen;
    };
    const Case cases[] = {
        // What was read ends in "p": classified, it would be a reassignment
        // to a text the file does not hold.
        {"inside a quoted reassignment", "ab" + ESC + "[0;68;\"xp\";13p", 12, "", 1, false},
        {"right after the introducer", "ab" + ESC + "[2J", 4, "", 1, false},
        {"after a reassignment", ESC + "[65;66p" + ESC + "[2J", 11, reassignment, 2, true},
        {"after the ESC: no introducer", "ab" + ESC + "[2J", 3, "", 0, false},
        {"after a whole sequence", ESC + "[2J" + ESC + "[1", 4, kEd, 1, false},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {kNever, size_t{1}, size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
            MemorySource source;
            source.data = c.input;
            source.chunk = chunk;
            source.failAt = c.failAt;
            const ScanResult result = scanSource(source);
            EXPECT_FALSE(result.readToEnd);
            EXPECT_EQ(result.report, c.report);
            EXPECT_EQ(result.counters.totalSequences, c.sequences);
            EXPECT_EQ(result.counters.keyReassignmentSeen, c.reassignmentSeen);
            EXPECT_EQ(result.counters.bytesChecked, static_cast<int64_t>(c.failAt));
        }
    }
}

TEST(ScanFile, StreamIsReadToItsEnd) {
    MemorySource source;
    source.data = "x" + ESC + "[6n" + std::string(300000, 'y') + ESC + "[s";
    source.chunk = 4096;
    ByteSource input = {readMemory, &source};
    EXPECT_EQ(scanPeek(&input), 4096);
    RunCounters counters = {};
    bool readToEnd = false;
    const std::string report =
        captureReport([&] { readToEnd = scanFile(&input, kStreamLength, &counters); });
    EXPECT_TRUE(readToEnd);
    EXPECT_EQ(report, "DSR - Device Status Report\nSCP - Save Cursor Position\n");
    EXPECT_EQ(counters.bytesChecked, static_cast<int64_t>(source.data.size()));
    EXPECT_EQ(counters.totalSequences, 2u);
}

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
    EXPECT_EQ(result.report, "!!! - Keyboard Key Reassignment\n");
    EXPECT_EQ(result.counters.harmfulSequences, 1u);
    EXPECT_TRUE(result.counters.keyReassignmentSeen);
}

// ---------------------------------------------------------------------------
// Parameter splitting.

TEST(SplitParameters, Cases) {
    struct Case {
        std::string text;
        std::vector<int16_t> values;
    };
    const Case cases[] = {
        {"5;10H", {5, 10}},
        {"H", {}},
        {";5H", {0, 5}},
        {";H", {0}},
        {";;H", {0, 0}},
        {"5;H", {5}},
        {"=7h", {7}},
        {"?7l", {7}},
        {"=1;7h", {1, 7}},
        {"1;=7h", {1, 7}},
        {"==7h", {0}},
        {"=h", {0}},
        {" 12 ; 4 H", {12, 4}},
        {"-3A", {-3}},
        {"70000A", {4464}},
        {"1;2;3m", {1, 2, 3}},
        {"\"a;b\"m", {0, 0}},
        {std::string("5\0A", 3), {}},
        {std::string("\0" "5A", 3), {}},
        {"5", {}},
    };
    for (const Case& c : cases) {
        int16_t values[kMaxParameters + 1];
        for (int16_t& value : values) value = 999;
        std::string text = c.text;
        const int16_t count = splitParameters(text.c_str(), values);
        EXPECT_EQ(std::vector<int16_t>(values, values + count), c.values) << c.text;
        EXPECT_EQ(values[count], 999) << c.text;  // nothing behind the values written
        EXPECT_EQ(text, c.text);                   // the caller's text is unchanged
    }
}

TEST(SplitParameters, KeepsFiftyValuesAndWritesNoFurther) {
    std::string text;
    for (int i = 1; i <= 60; ++i) text += std::to_string(i) + ";";
    text += "m";
    int16_t values[kMaxParameters + 1];
    values[kMaxParameters] = 999;
    EXPECT_EQ(splitParameters(text.c_str(), values), kMaxParameters);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[49], 50);
    EXPECT_EQ(values[kMaxParameters], 999);
}

TEST(SplitParameters, SixtyRenditionsPrintFiftyLines) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "1;";
    text += "1m";
    std::string expected = "SGR - Set Graphics Rendition\n";
    for (int i = 0; i < 50; ++i) expected += "      Bold On (high intensity)\n";
    EXPECT_EQ(reportFor(text), expected);
}

// ---------------------------------------------------------------------------
// Mode and rendition descriptions.

TEST(Describe, ModeTablesAtTheirEdges) {
    struct Case {
        int16_t value;
        const char* setLine;
        const char* resetLine;
    };
    const Case cases[] = {
        {0, "      40x25 black and white\n", "      40x25 black and white\n"},
        {1, "      40x25 color\n", "      40x25 color\n"},
        {2, "      80x25 black and white\n", "      80x25 black and white\n"},
        {4, "      320x200 color\n", "      320x200 color\n"},
        {5, "      320x200 black and white\n", "      320x200 black and white\n"},
        {6, "      640x200 black and white\n", "      640x200 black and white\n"},
        {7, "      wrap at end of line (continue on new line)\n",
         "      no wrap at end of line (discard chars at eol)\n"},
        {8, "      *** Unknown SM parameter\n", "      *** Unknown RM parameter\n"},
        {-1, "      *** Unknown SM parameter\n", "      *** Unknown RM parameter\n"},
    };
    for (const Case& c : cases) {
        const int16_t values[] = {c.value, 3};  // only the first value is described
        EXPECT_EQ(captureReport([&] { describeSetMode(values); }), c.setLine) << c.value;
        EXPECT_EQ(captureReport([&] { describeResetMode(values); }), c.resetLine) << c.value;
    }
}

TEST(Describe, RenditionTable) {
    const int16_t values[] = {1, 5, 44, 2, 38, 48, 0, 1, -1, 30, 37, 40, 47, 3, 6, 9, 29, 39, 8, 4, 7};
    const std::string expected =
        "      Bold On (high intensity)\n"
        "      Blink On\n"
        "      Blue background\n"
        "      *** Unknown SGR parameter\n"
        "      *** Unknown SGR parameter\n"
        "      *** Unknown SGR parameter\n"
        "      All attributes off (normal white on black)\n"
        "      Bold On (high intensity)\n"
        "      *** Unknown SGR parameter\n"
        "      Black foreground\n"
        "      White foreground\n"
        "      Black background\n"
        "      White background\n"
        "      *** Unknown SGR parameter\n"
        "      *** Unknown SGR parameter\n"
        "      *** Unknown SGR parameter\n"
        "      *** Unknown SGR parameter\n"
        "      *** Unknown SGR parameter\n"
        "      Cancelled On (invisible)\n"
        "      Underscore On (IBM Monochrome Display only)\n"
        "      Reverse video On\n";
    const int16_t count = static_cast<int16_t>(sizeof values / sizeof values[0]);
    EXPECT_EQ(captureReport([&] { describeRenditions(values, count); }), expected);
    EXPECT_EQ(captureReport([&] { describeRenditions(values, 0); }), "");
    EXPECT_EQ(captureReport([&] { describeRenditions(values, -1); }), "");
}

TEST(Describe, ColourOrder) {
    const char* const colours[] = {"Black", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "White"};
    for (int16_t i = 0; i < 8; ++i) {
        const int16_t values[] = {static_cast<int16_t>(30 + i), static_cast<int16_t>(40 + i)};
        EXPECT_EQ(captureReport([&] { describeRenditions(values, 2); }),
                  std::string("      ") + colours[i] + " foreground\n      " + colours[i] + " background\n");
    }
}

TEST(Describe, SilentWithRedefinitionsOnly) {
    const int16_t values[] = {7, 1};
    redefinitionsOnly = true;
    const std::string report = captureReport([&] {
        describeSetMode(values);
        describeResetMode(values);
        describeRenditions(values, 2);
    });
    redefinitionsOnly = false;
    EXPECT_EQ(report, "");
}

// Reports of short sequences are kept and replayed when the same text comes
// again: the replay must be exactly the report itself, for every row, for
// texts too long to keep, and when many texts compete for the same places.
TEST(ClassifySequence, RepeatedSequencesReportTheSame) {
    const char* const texts[] = {"2J", "1J", "6n", "12;40R", "5;10H", ";5H", "3A", "-3A", "K", "s",
                                 "u", "m", "0m", "1;31m", "=7h", "?7l", "h", "x",
                                 "1;4;5;7;8;30;31;32;33;34;35;36;37m", "0;0;0;0;0;0;0;0m"};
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

// The scanner takes short sequences within a block in one step and long or
// quoted ones byte by byte; reads of one byte always go byte by byte. Both
// ways must give the same report and counters for any input.
TEST(ScanFile, BlockAndByteReadsAgree) {
    const std::string alphabet = std::string("\x1b[[;;;0123456789\"=?pmHJAhlsu@`{zZaA ") +
                                 std::string("\xc1\xda\xe1\xfa\x80\xff\x00\x9b", 8);
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const size_t length = 20 + next() % 400;
        while (input.size() < length) {
            input += next() % 4 == 0 ? std::string("\x1b[") : std::string(1, alphabet[next() % alphabet.size()]);
        }
        const ScanResult whole = scanBytes(input);
        const ScanResult bytewise = scanBytes(input, false, 1);
        ASSERT_EQ(whole.report, bytewise.report) << "round " << round;
        ASSERT_EQ(whole.counters.totalSequences, bytewise.counters.totalSequences);
        ASSERT_EQ(whole.counters.harmfulSequences, bytewise.counters.harmfulSequences);
        ASSERT_EQ(whole.counters.bytesChecked, bytewise.counters.bytesChecked);
    }
}

TEST(ScanFile, ShortSequenceFinalBytesAtEveryPlace) {
    // A final byte at each of the first 16 places, behind bytes that look
    // like letters to a careless test (0x40, 0x60, 0x7B, high bytes whose low
    // seven bits are letters), with the rest of the block behind it.
    const std::string lookalikes = std::string("@`{[\xc1\xe1\xda\xfa\x80\xff", 10);
    for (size_t place = 0; place < 16; ++place) {
        std::string text;
        for (size_t i = 0; i < place; ++i) text += lookalikes[i % lookalikes.size()];
        const std::string input = ESC + "[" + text + "2J" + std::string(32, 'q');
        const ScanResult result = scanBytes(input);
        // Behind a lookalike the value reads 0, not 2.
        EXPECT_EQ(result.report, place == 0 ? kEd : kUnknown) << place;
        const std::string quoted = ESC + "[\"" + text + "Z\"" + std::to_string(place) + "A" + std::string(32, 'q');
        EXPECT_EQ(scanBytes(quoted).report, "CUU - Cursor Up\n      Move up 0 lines\n") << place;
    }
}

TEST(ScanFile, SequencesAcrossTheReadBlock) {
    // The scanner reads 128 KiB at a time; a sequence may start anywhere
    // near the end of a block and end in the next one.
    constexpr size_t kBlock = 131072;
    const std::string sequences = ESC + "[0;68;\"dir\";13p" + ESC + "[1;31m" + ESC + "[5;10H" + ESC + "[2J";
    const std::string expected =
        "!!! - Keyboard Key Reassignment\n      <F10> redefinition to \"dir<CR>\"\n"
        "SGR - Set Graphics Rendition\n      Bold On (high intensity)\n      Red foreground\n"
        "CUP - Cursor Position\n      Move to line 5, column 10\n" + std::string(kEd);
    for (size_t before = kBlock - 40; before <= kBlock + 2; ++before) {
        const std::string input = std::string(before, 'x') + sequences;
        const ScanResult result = scanBytes(input);
        ASSERT_EQ(result.report, expected) << before;
        ASSERT_EQ(result.counters.totalSequences, 4u);
        ASSERT_EQ(result.counters.bytesChecked, static_cast<int64_t>(input.size()));
    }
}
