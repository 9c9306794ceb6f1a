#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan.h"
#include "test_support.h"

using namespace testing_support;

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
        {"a quote opened past the room kept is told too", ESC + "[" + std::string(1500, ';') + "\"A\"2J", kUnknown, 1},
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
            EXPECT_EQ(result.counters.bytesChecked, static_cast<int64_t>(c.input.size()));
            EXPECT_EQ(result.end, InputEnd::kWhole);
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
                                 std::string(1018, 'a') + ";\"\n      (shown cut: the sequence is 3006 bytes long,"
                                 " and only its first 1022 bytes and its final byte are shown)\n" + kEd);
    EXPECT_EQ(result.counters.harmfulSequences, 1u);
    EXPECT_EQ(result.counters.totalSequences, 2u);
    EXPECT_EQ(result.counters.bytesChecked, static_cast<int64_t>(input.size()));
}

TEST(ScanFile, TextOfExactlyTheBufferIsKeptWhole) {
    // A cursor position whose values stand at the very end of the most the
    // scanner keeps: every byte of it reaches the classifier. One byte more,
    // and the byte before the final one is no longer kept.
    const std::string blanks(kKeptText - 5, ' ');
    const std::string text = blanks + "5;10H";
    ASSERT_EQ(text.size(), kKeptText);
    EXPECT_EQ(reportFor(text), "CUP - Cursor Position\n      Move to line 5, column 10\n");
    EXPECT_EQ(reportFor(" " + text), "CUP - Cursor Position\n      Move to line 5, column 1\n");
}

TEST(ScanFile, TwoScansInOneProcessShareNothing) {
    // A scan that stops in the middle of a sequence leaves nothing behind for
    // the next: neither the text in hand nor a count.
    const ScanResult first = scanBytes(ESC + "[0;68;\"dir");
    EXPECT_EQ(first.counters.totalSequences, 1u);
    const ScanResult second = scanBytes("plain text\";13p");
    EXPECT_EQ(second.report, "");
    EXPECT_EQ(second.counters.totalSequences, 0u);
    EXPECT_EQ(second.counters.harmfulSequences, 0u);
}

// The scanner takes short sequences within a block in one step and long or
// quoted ones byte by byte; reads of one byte always go byte by byte. Both
// ways must give the same report and counters for any input.
TEST(ScanFile, BlockAndByteReadsAgree) {
    const std::string alphabet = std::string("\x1b[[;;;0123456789\"=?pmHJAhlsu@`{zZaA ") +
                                 std::string("\xc1\xda\xe1\xfa\x80\xff\x00\x9b", 8);
    TestRandom random{12345};
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const size_t length = 20 + random.next() % 400;
        while (input.size() < length) {
            input += random.next() % 4 == 0 ? std::string("\x1b[") : std::string(1, alphabet[random.next() % alphabet.size()]);
        }
        const ScanResult whole = scanBytes(input);
        const ScanResult bytewise = scanBytes(input, false, 1);
        ASSERT_EQ(whole.report, bytewise.report) << "round " << round;
        ASSERT_EQ(whole.counters.totalSequences, bytewise.counters.totalSequences);
        ASSERT_EQ(whole.counters.harmfulSequences, bytewise.counters.harmfulSequences);
        ASSERT_EQ(whole.counters.bytesChecked, bytewise.counters.bytesChecked);
    }
}

namespace {

// /R's reading of data with the 16-byte unit, whatever the processor has.
ScanResult countNarrow(const std::string& data) {
    MemorySource source;
    source.data = reinterpret_cast<const unsigned char*>(data.data());
    source.size = data.size();
    source.chunk = kNever;
    Options options{};
    options.redefinitionsOnly = true;
    Run& run = testRun();
    ScanResult result = {};
    ByteSource bytes = memory_source::bytesOf(source);
    result.report = captureReport([&](ReportSink&) {
        runStart(run, options, true);
        run.readings.classic.wide = false;
        result.end = scanRun(run, bytes, static_cast<int64_t>(data.size()));
        result.counters = run.counters;
    });
    return result;
}

}  // namespace

// With /R most sequences are only counted, 64 bytes at a time from bit
// masks (with either vector unit); reads of one byte count them one by one,
// and the full report's reading never counts in blocks. All must agree,
// whatever stands at a block's edges: a sequence at every offset, ESC ESC
// "[", an ESC and the byte after it split by the edge, quotes, a final p,
// texts longer than a block.
TEST(ScanFile, RedefinitionsOnlyCountsAsTheFullReading) {
    const auto check = [](const std::string& input, const std::string& label) {
        const ScanResult counted = scanBytes(input, true);
        const ScanResult bytewise = scanBytes(input, true, 1);
        const ScanResult narrow = countNarrow(input);
        const ScanResult full = scanBytes(input);
        ASSERT_EQ(counted.report, bytewise.report) << label;
        ASSERT_EQ(counted.report, narrow.report) << label;
        for (const ScanResult* other : {&bytewise, &narrow, &full}) {
            ASSERT_EQ(counted.counters.totalSequences, other->counters.totalSequences) << label;
            ASSERT_EQ(counted.counters.harmfulSequences, other->counters.harmfulSequences) << label;
            ASSERT_EQ(counted.counters.bytesChecked, other->counters.bytesChecked) << label;
        }
    };
    const std::string pieces[] = {
        ESC + "[2J", ESC + "[1;31m", ESC + "[m", ESC + "[" + std::string(59, '1') + "m",
        ESC + "[" + std::string(70, ';') + "H", ESC + "[65;66p", ESC + "[0;68;\"dir\";13p", ESC + "[\"a\"1A",
        ESC + ESC + "[2J", ESC + "x[2J", ESC + "[1" + ESC + "[2J", ESC + "[", ESC, "\x9b" "2J", "p\"[",
    };
    for (const std::string& piece : pieces) {
        for (size_t pad = 0; pad < 70; ++pad) {
            check(std::string(pad, '.') + piece + "ab" + piece + std::string(80, '.'),
                  "pad " + std::to_string(pad) + ", " + std::to_string(piece.size()) + " bytes");
        }
    }
    TestRandom random{99};
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const size_t length = 64 + random.next() % 600;
        while (input.size() < length) {
            const uint32_t pick = random.next() % 20;
            input += pick < 15 ? pieces[pick] : std::string(1 + random.next() % 40, "ab\"[;1 "[pick - 15]);
        }
        check(input, "round " + std::to_string(round));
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
    // A sequence may start anywhere near the end of a read block and end in
    // the next one.
    constexpr size_t kBlock = kReadBlock;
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
