// The safe copy (/S): what it keeps and how it writes it, what it drops and
// how far, and its properties on many inputs: the copy of the copy is the
// copy, /A finds nothing in a copy that a terminal acts on, an input of kept
// sequences in canonical form and text is copied unchanged, nothing but kept
// bytes stands in a copy, and the copy is the same in pieces of any size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copy.h"
#include "support/copy_check.h"
#include "support/show_bytes.h"
#include "test_support.h"

using namespace testing_support;
using copy_check::firstUnsafe;
using copy_check::keptOnly;
using copy_check::safeCopyOf;

namespace {

struct CopyCase {
    const char* name;
    std::string input;
    std::string copy;
};

const std::string kFffd = "\xEF\xBF\xBD";

const std::vector<CopyCase> kCases = {
    // Kept, written again from their values.
    {"text and the controls that move", "ab c\t\n\r\bd\"e", "ab c\t\n\r\bd\"e"},
    {"UTF-8 from U+00A0 up", "\xC2\xA0\xC3\xA9\xE2\x96\x88\xF0\x9F\x98\x80", "\xC2\xA0\xC3\xA9\xE2\x96\x88\xF0\x9F\x98\x80"},
    {"SGR numbers without their zeros", ESC + "[01;031mX" + ESC + "[m", ESC + "[1;31mX" + ESC + "[m"},
    {"SGR 256 and 24-bit colours", ESC + "[38;5;208;48;2;1;2;3m", ESC + "[38;5;208;48;2;1;2;3m"},
    {"SGR colon forms", ESC + "[38:2::10:20:30m" + ESC + "[4:3m", ESC + "[38:2::10:20:30m" + ESC + "[4:3m"},
    {"moves", ESC + "[A" + ESC + "[2B" + ESC + "[003C" + ESC + "[4D", ESC + "[A" + ESC + "[2B" + ESC + "[3C" + ESC + "[4D"},
    {"positions", ESC + "[5;10H" + ESC + "[;2f" + ESC + "[H", ESC + "[5;10H" + ESC + "[;2f" + ESC + "[H"},
    {"erasing", ESC + "[2J" + ESC + "[K" + ESC + "[1K", ESC + "[2J" + ESC + "[K" + ESC + "[1K"},
    // Controls that a terminal runs inside a kept sequence come before it.
    {"a line end inside a kept sequence", "a" + ESC + "[3\n1mb", "a\n" + ESC + "[31mb"},
    {"every moving control inside one, in order", ESC + "[1\r;\t3\bm" + ESC + "[2\n\nA", "\r\t\b" + ESC + "[1;3m\n\n" + ESC + "[2A"},
    {"sixteen inside one", ESC + "[" + std::string(16, '\n') + "1m", std::string(16, '\n') + ESC + "[1m"},
    {"save and restore", ESC + "[s" + ESC + "[u", ESC + "[s" + ESC + "[u"},
    {"the classic wrap mode", ESC + "[=7h" + ESC + "[?7l", ESC + "[=7h" + ESC + "[?7l"},
    {"a number past the limit, saturated", ESC + "[99999999999m", ESC + "[2147483647m"},
    // Dropped whole.
    {"other C0 controls and DEL", "a\x01\x07\x0B\x0C\x7F" "b", "ab"},
    {"a mode not kept", "a" + ESC + "[?25l" + ESC + "[4h" + "b", "ab"},
    {"CSI s with margins", ESC + "[1;5s" + "x", "x"},
    // With a private marker, m is no rendition: CSI > 4 ; 2 m changes the
    // keys the terminal sends.
    {"m with a private marker", "a" + ESC + "[>4;2m" + ESC + "[?1m" + "b", "ab"},
    {"ED 3, which erases the scrollback", "a" + ESC + "[3J" + ESC + "[03J" + ESC + "[3;1J" + ESC + "[1;3Jb", "ab"},
    {"seventeen controls inside one", "a" + ESC + "[" + std::string(17, '\n') + "1mb", "ab"},
    // A sequence that the classic readings read past a line end, where the
    // VT500 one has ended, is dropped up to that line end; the readings
    // start afresh there, so that the lines after it keep their colours.
    {"the five bytes that once hid the rest", "a" + ESC + "[0;\"", "a"},
    {"the line after them, as a terminal shows it", "a" + ESC + "[0;\"\ntests\n", "a\nests\n"},
    {"a quote open across lines", "a" + ESC + "[0;\"xyz\nline2\nline3\n", "a\nline2\nline3\n"},
    {"a reassignment whose quoted text spans lines", "ok" + ESC + "[0;\"rm\n\";13p!", "ok\n\";13p!"},
    {"colours after the cut are kept", ESC + "[0;\"x\r\n" + ESC + "[31mred" + ESC + "[m\n", "\r\n" + ESC + "[31mred" + ESC + "[m\n"},
    // A screen-style title goes whole, as the report of today's terminals reads it.
    {"a title ESC k, ST ended", "a" + ESC + "kEVIL" + ESC + "\\b", "ab"},
    {"a title ESC k cut short by another sequence", "a" + ESC + "kEVIL" + ESC + "[1mb", "a" + ESC + "[1mb"},
    {"a title ESC k ended by CAN", "a" + ESC + "kEVIL\x18" "b", "ab"},
    {"a title ESC k open at the end", "a" + ESC + "kEVIL\nmore", "a"},
    {"ESC k with an intermediate is no title", "a" + ESC + " kb", "ab"},
    // Text that shows other than its bytes say, written as the report's rendering names it.
    {"bidi overrides and isolates", "a\xE2\x80\xAE" "b\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9" "c",
     "a<U+202E>b<U+202A><U+2066><U+2069>c"},
    {"line and paragraph separators", "x\xE2\x80\xA8y\xE2\x80\xA9z", "x<U+2028>y<U+2029>z"},
    {"the marks right-to-left text needs stay", "\xE2\x80\x8E\xE2\x80\x8F\xD7\x90", "\xE2\x80\x8E\xE2\x80\x8F\xD7\x90"},
    {"the restarting reading cut too", ESC + "]0;" + ESC + "[0;\"x\x07y\nz", "\nz"},
    {"moves with a colon", ESC + "[1:2H" + ESC + "[2:3A" + "x", "x"},
    {"a title report", "a" + ESC + "[21tb", "ab"},
    {"a device report", "a" + ESC + "[6n" + ESC + "[c" + "b", "ab"},
    {"a clipboard write, BEL ended", "a" + ESC + "]52;c;ZWNobyBoaQ==\x07" + "b", "ab"},
    {"a title, ST ended", "a" + ESC + "]0;evil" + ESC + "\\b", "ab"},
    {"DCS, APC, PM, SOS", ESC + "P1$qm" + ESC + "\\a" + ESC + "_x" + ESC + "\\b" + ESC + "^x" + ESC + "\\c" + ESC + "Xx" + ESC + "\\d",
     "abcd"},
    {"a classic reassignment with its quoted text", "a" + ESC + "[0;\"ir\";13pb", "ab"},
    {"a quote carries the classic sequence on", ESC + "[31\"m\"X rest", " rest"},
    {"CAN ends the VT500 sequence, the classic one takes on to its letter", ESC + "[31\x18" "Xy", "y"},
    {"an ESC that begins nothing kept", "a" + ESC + "(Bb" + ESC + "7c" + ESC + "c" + "d", "abcd"},
    {"an ESC at the end", "a" + ESC, "a"},
    {"a sequence open at the end", "a" + ESC + "[12;", "a"},
    {"the 8-bit CSI and its UTF-8 form", "a\x9B" "31mb\xC2\x9B" "32mc", "abc"},
    {"8-bit controls and their UTF-8 forms", "a\x85" "b\xC2\x85" "c\x9C" "d", "abcd"},
    {"an 8-bit OSC to its ST", "a\x9D" "0;t\x9C" "b", "ab"},
    {"the restarting console's sequence inside the VT500 one", ESC + "]0;" + ESC + "[0;\"x\"p" + "b", "b"},
    // Bytes of no well-formed character.
    {"a lone byte from 0xA0 up", "caf\xE9!", "caf" + kFffd + "!"},
    {"a character cut short", "\xE2\xA0" "A", kFffd + kFffd + "A"},
    {"an overlong form", "\xC0\xAF" "A", kFffd + kFffd + "A"},
    {"a character cut short at the end", "A\xF0\xA0\xA0", "A" + kFffd + kFffd + kFffd},
    // A byte 0x80-0x9F of a character cut short is an 8-bit control to the
    // VT500 reading, and dropped as one.
    {"an 8-bit control in a character cut short", "\xE2\x96" "A\xE2\x85" "B", kFffd + "A" + kFffd + "B"},
};

std::string shown(const std::string& bytes) { return show_bytes::showBytes(bytes); }

}  // namespace

TEST(SafeCopy, KeepsAndDropsAsTheTableSays) {
    for (const CopyCase& c : kCases) {
        EXPECT_EQ(shown(safeCopyOf(c.input)), shown(c.copy)) << c.name;
    }
}

TEST(SafeCopy, SameCopyInPiecesOfAnySize) {
    for (const CopyCase& c : kCases) {
        for (size_t chunk = 1; chunk <= 5; ++chunk) {
            EXPECT_EQ(shown(safeCopyOf(c.input, chunk)), shown(c.copy)) << c.name << ", pieces of " << chunk;
        }
        EXPECT_EQ(shown(safeCopyOf(c.input, 7, 0x5EEDu)), shown(c.copy)) << c.name << ", varying pieces";
    }
}

// A short CSI read where every reading is at rest is written again from what
// was written for the same text before: kept ones in their canonical form,
// dropped ones not at all, however often and in whatever order they come,
// with the plain text's and the copy's forms apart. Long ones are read anew.
TEST(SafeCopy, ShortSequencesThatComeBackAreWrittenAsTheFirstTime) {
    struct Form {
        std::string sequence;
        std::string copy;  // in the safe copy; the plain text drops every one
    };
    const std::vector<Form> forms = {
        {ESC + "[01;031m", ESC + "[1;31m"},
        {ESC + "[m", ESC + "[m"},
        {ESC + "[2J", ESC + "[2J"},
        {ESC + "[3J", ""},  // erases the scrollback: dropped
        {ESC + "[6n", ""},  // a report the terminal types back
        {ESC + "[0010;0020H", ESC + "[10;20H"},
        {ESC + "[38;5;208;48;5;17m", ESC + "[38;5;208;48;5;17m"},  // 20 bytes: longer than what is kept
        {ESC + "[1;2;3;4;5;6;7;8;9m", ESC + "[1;2;3;4;5;6;7;8;9m"},
    };
    std::string input;
    std::string copy;
    std::string plain;
    uint32_t draw = 7u;
    for (int round = 0; round < 400; ++round) {
        draw = draw * 1103515245u + 12345u;
        const Form& form = forms[(draw >> 16) % forms.size()];
        input += "x" + form.sequence;
        copy += "x" + form.copy;
        plain += "x";
    }
    CopyCounts whole{};
    EXPECT_EQ(shown(safeCopyOf(input, 0, 0, &whole)), shown(copy));
    EXPECT_EQ(shown(safeCopyOf(input, 0, 0, nullptr, true)), shown(plain));
    // In one-byte pieces no reading is at rest with a whole CSI before it: what the readings read is the same.
    CopyCounts pieces{};
    EXPECT_EQ(shown(safeCopyOf(input, 1, 0, &pieces)), shown(copy));
    EXPECT_EQ(whole.kept, pieces.kept);
    EXPECT_EQ(whole.removed, pieces.removed);
    EXPECT_EQ(whole.kept + whole.removed, 400u);
}

// Quiet text (printable ASCII, TAB, LF, CR, BS) is found with the vector
// units where every reading is at rest: each other byte, at every place of a
// stretch of text, is found as the byte-by-byte reading finds it, with
// either unit, in the copy and in the plain text.
TEST(SafeCopy, QuietTextEndsWhereTheBytesSay) {
    const struct {
        size_t length;
        size_t step;
    } texts[] = {{72, 3}, {600, 37}};  // short runs, and long ones that the widest loop reads
    for (const auto& text : texts) {
    for (int b = 0; b < 256; ++b) {
        for (size_t at = 0; at + 2 < text.length; at += text.step) {
            std::string input(text.length, 'q');
            input[at] = static_cast<char>(b);
            input[at + 1] = '\n';
            for (bool plain : {false, true}) {
                const std::string bytewise = safeCopyOf(input, 1, 0, nullptr, plain);
                EXPECT_EQ(shown(safeCopyOf(input, 0, 0, nullptr, plain)), shown(bytewise)) << b << " at " << at;
                EXPECT_EQ(shown(safeCopyOf(input, 0, 0, nullptr, plain, true)), shown(bytewise)) << b << " at " << at;
            }
        }
    }
    }
}

TEST(SafeCopy, CountsKeptAndRemoved) {
    CopyCounts counts{};
    const std::string input =
        ESC + "[1m" + ESC + "]0;t\x07" + ESC + "[2J" + ESC + "[6n" + ESC + "[0;\"ir\";13p" + "\xE9\n";
    EXPECT_EQ(shown(safeCopyOf(input, 0, 0, &counts)), shown(ESC + "[1m" + ESC + "[2J" + kFffd + "\n"));
    EXPECT_EQ(counts.kept, 2u);
    EXPECT_EQ(counts.removed, 3u);  // the title, the report, the reassignment
    EXPECT_EQ(counts.replaced, 1u);
    EXPECT_EQ(counts.bytes, input.size());
}

// What a character cut short is replaced with, counted: each byte the copy
// had taken for it when another byte broke it off (E2 A0, then "x" or ESC),
// one where the VT500 reading takes what follows (E2 96: 0x96 may be a C1
// control), wherever the copy reads it, in one piece or byte by byte.
TEST(SafeCopy, CountsTheReplacementsOfACharacterCutShort) {
    const struct {
        std::string input;
        std::string copy;
        uint64_t replaced;
    } cases[] = {
        {"a\xE2\x96" + ESC + "[1mb", "a" + kFffd + ESC + "[1mb", 1},
        {"\xE2\xA0x", kFffd + kFffd + "x", 2},
        {"\xE2\xA0" + ESC + "[m", kFffd + kFffd + ESC + "[m", 2},
        {"\xDB\xB2\xB0" + ESC + "[m\xDB", "\xDB\xB2" + kFffd + ESC + "[m" + kFffd, 2},
        {"\xC3\xA9\xE2\x96", "\xC3\xA9" + kFffd, 1},
    };
    for (const auto& c : cases) {
        for (size_t chunk : {size_t{0}, size_t{1}}) {
            CopyCounts counts{};
            EXPECT_EQ(shown(safeCopyOf(c.input, chunk, 0, &counts)), shown(c.copy)) << shown(c.input);
            EXPECT_EQ(counts.replaced, c.replaced) << shown(c.input) << ", pieces of " << chunk;
        }
    }
}

TEST(SafeCopy, CountsCharactersThatShowOtherwiseAsReplaced) {
    CopyCounts counts{};
    EXPECT_EQ(safeCopyOf("a\xE2\x80\xAE" "b\xE9\xE2\x81\xA7", 0, 0, &counts), "a<U+202E>b" + kFffd + "<U+2067>");
    EXPECT_EQ(counts.replaced, 3u);
    // One removed stretch for a title and its end.
    EXPECT_EQ(safeCopyOf("a" + ESC + "kt" + ESC + "\\b", 0, 0, &counts), "ab");
    EXPECT_EQ(counts.removed, 1u);
}

TEST(SafeCopy, CountsSequencesCutAtALineEnd) {
    CopyCounts counts{};
    const std::string input = "a" + ESC + "[0;\"x\nb" + ESC + "[1;\"y\n\nc" + ESC + "[3J" + ESC + "[0;\"q\";13p\n";
    EXPECT_EQ(shown(safeCopyOf(input, 0, 0, &counts)), shown("a\nb\n\nc\n"));
    EXPECT_EQ(counts.cut, 2u);      // the two open quotes, each once
    EXPECT_EQ(counts.removed, 4u);  // those, ED 3 and the reassignment, which ends on its line
    EXPECT_EQ(counts.kept, 0u);
    // A sequence that the VT500 reading reads across the line end too is no cut.
    EXPECT_EQ(shown(safeCopyOf("a" + ESC + "[3\n1mb", 0, 0, &counts)), shown("a\n" + ESC + "[31mb"));
    EXPECT_EQ(counts.cut, 0u);
    EXPECT_EQ(counts.kept, 1u);
}

TEST(SafeCopy, CanonicalFormOfEachKeptKind) {
    // The copy writes ESC "[", the marker, the numbers and separators and the
    // final byte, nothing else: a file made of those is its own copy.
    const std::string kept = ESC + "[1;38;5;1;48:2::1:2:3mA" + ESC + "[3A" + ESC + "[B" + ESC + "[;5H" + ESC + "[7;f" +
                             ESC + "[J" + ESC + "[2K" + ESC + "[s" + ESC + "[u" + ESC + "[=7l" + ESC + "[?7h\r\n";
    EXPECT_EQ(shown(safeCopyOf(kept)), shown(kept));
    EXPECT_EQ(firstUnsafe(kept), std::string::npos);
}

TEST(SafeCopy, LongInputInFixedMemory) {
    // Far more sequences than a piece holds, and a string far longer than any
    // buffer: the copy is the same whole or in pieces.
    std::string input;
    for (int i = 0; i < 3000; ++i) input += ESC + "[" + std::to_string(i % 108) + "mx" + ESC + "[21t";
    input += ESC + "]52;c;" + std::string(20000, 'A') + "\x07" + "end";
    std::string expected;
    for (int i = 0; i < 3000; ++i) expected += ESC + "[" + std::to_string(i % 108) + "mx";
    expected += "end";
    EXPECT_EQ(safeCopyOf(input), expected);
    EXPECT_EQ(safeCopyOf(input, 4099, 0xC0FFEEu), expected);
}

namespace {

// Inputs that mix text with every kind of introducer and the bytes that end,
// cut or carry sequences on.
std::string hostileInput(TestRandom& random, size_t length) {
    static const char* const kPieces[] = {
        "\x1b", "[", "]", "P", "_", "^", "X", "\\", "\x07", "\x18", "\x1a", ";", ":", "\"", "?", "=", "0", "1", "7",
        "38", "5", "2", "m", "H", "J", "K", "p", "s", "u", "h", "l", "t", "n", "A", "x", " ", "\n", "\r", "\x9b",
        "\x9c", "\x9d", "\x90", "\x85", "\xc2", "\xc2\x9b", "\xc2\x9c", "\xe2\x96\x88", "\xe2", "\xe9", "\x7f", "\x01",
        "52;c;", "\x1b[", "\x1b]", "\x1bP", "\x1b[0;\"", "\x1b[21t", "\x1b[6n", "\x1b[1;31m", "(B", "$q",
        "k", "\x1bk", "\b", "\t", "\xe2\x80\xae", "\xe2\x81\xa9", "\xe2\x80\x8f", "\x1b[3J",
    };
    std::string out;
    while (out.size() < length) out += kPieces[random.next() % (sizeof kPieces / sizeof kPieces[0])];
    return out;
}

bool acts(const ScanResult& result) {
    return result.counters.harmfulSequences != 0 || result.counters.terminalHarmful != 0 ||
           result.counters.terminalSequences != 0;
}

}  // namespace

TEST(SafeCopy, PropertiesOnHostileInputs) {
    Options all{};
    all.allTerminals = true;
    for (uint32_t round = 1; round <= 2000; ++round) {
        TestRandom random{round};
        const std::string input = hostileInput(random, 1 + random.next() % 200);
        const std::string copy = safeCopyOf(input);
        const std::string at = " (round " + std::to_string(round) + ": " + shown(input) + ")";
        ASSERT_EQ(shown(safeCopyOf(copy)), shown(copy)) << "the copy of the copy" << at;
        ASSERT_EQ(firstUnsafe(copy), std::string::npos) << "only kept bytes: " << shown(copy) << at;
        ASSERT_EQ(shown(safeCopyOf(input, 1 + round % 9, round)), shown(copy)) << "pieces of any size" << at;
        if (!copy.empty()) {
            const ScanResult result = scanWith(copy, all);
            ASSERT_FALSE(acts(result)) << "/A on the copy: " << result.report << at;
        }
    }
}

TEST(SafeCopy, KeptOnlyInputsCopiedUnchanged) {
    for (uint32_t round = 1; round <= 300; ++round) {
        TestRandom random{round};
        std::string randomBytes;
        const size_t length = 1 + random.next() % 120;
        for (size_t i = 0; i < length; ++i) randomBytes += static_cast<char>(random.next() & 0xFF);
        const std::string kept = keptOnly(reinterpret_cast<const unsigned char*>(randomBytes.data()), randomBytes.size());
        ASSERT_EQ(shown(safeCopyOf(kept)), shown(kept)) << "round " << round;
        ASSERT_EQ(firstUnsafe(kept), std::string::npos) << "round " << round;
    }
}

TEST(SafeCopy, UnsafeBytesAreFoundByTheCheck) {
    // The property's own check tells every unsafe form apart from the kept ones.
    for (const std::string& bad : {std::string("\x1b[?25l"), std::string("\x1b]0;t\x07"), std::string("\x9b" "1m"),
                                  std::string("\xc2\x85"), std::string("\x7f"), std::string("\x01"),
                                  std::string("\x1b[1:2H"), std::string("\xe9"), std::string("\x1b[6n"),
                                  std::string("\x1b[3J"), std::string("\xe2\x80\xae"), std::string("\xe2\x81\xa9")}) {
        EXPECT_NE(firstUnsafe("ok" + bad), std::string::npos) << shown(bad);
        EXPECT_NE(firstUnsafe("ok" + bad, true), std::string::npos) << shown(bad);
    }
    // The plain text has no sequence and no BS at all.
    for (const std::string& bad : {std::string("\x1b[1m"), std::string("\x1b[H"), std::string("\b")}) {
        EXPECT_EQ(firstUnsafe("ok" + bad), std::string::npos) << shown(bad);
        EXPECT_NE(firstUnsafe("ok" + bad, true), std::string::npos) << shown(bad);
    }
}

// ---------------------------------------------------------------------------
// The plain text (/T): what the copy drops and the kept sequences too, and BS.

namespace {

std::string plainTextOf(const std::string& input, size_t chunk = 0, uint32_t pattern = 0, CopyCounts* counts = nullptr) {
    return safeCopyOf(input, chunk, pattern, counts, true);
}

const std::vector<CopyCase> kPlainCases = {
    {"text, TAB, LF, CR and UTF-8", "ab c\t\n\r\xC3\xA9\xE2\x96\x88", "ab c\t\n\r\xC3\xA9\xE2\x96\x88"},
    {"BS goes", "ab\bc", "abc"},
    {"colours go", ESC + "[1;31mred" + ESC + "[m " + ESC + "[38:2::1:2:3mdeep" + ESC + "[0m", "red deep"},
    {"moves and erasing go", ESC + "[2J" + ESC + "[H" + ESC + "[3;7Hx" + ESC + "[2A" + ESC + "[s" + ESC + "[K" + ESC + "[u" +
     ESC + "[?7l" + "y", "xy"},
    {"a plain CSI read where every reading is at rest", "a" + ESC + "[31mb", "ab"},
    {"what the copy drops", "a" + ESC + "]52;c;aGk=\x07" + ESC + "[21t" + ESC + "[0;\"ir\";13p\x9b" "1m" + "\x07" + "b", "ab"},
    {"the moves inside a sequence, BS not", "a" + ESC + "[3\n1\bmb", "a\nb"},
    {"a title ESC k", "a" + ESC + "kEVIL" + ESC + "\\b", "ab"},
    {"an open quote hides no later line", "a" + ESC + "[0;\"x\r\n" + ESC + "[31mred\n", "a\r\nred\n"},
    {"bytes of no character", "caf\xE9\xE2\xA0" "A", "caf" + kFffd + kFffd + kFffd + "A"},
    {"bidi controls", "a\xE2\x80\xAE" "b", "a<U+202E>b"},
};

}  // namespace

TEST(PlainText, KeepsTheTextAlone) {
    for (const CopyCase& c : kPlainCases) {
        EXPECT_EQ(shown(plainTextOf(c.input)), shown(c.copy)) << c.name;
        for (size_t chunk = 1; chunk <= 4; ++chunk) {
            EXPECT_EQ(shown(plainTextOf(c.input, chunk)), shown(c.copy)) << c.name << ", pieces of " << chunk;
        }
        EXPECT_EQ(shown(plainTextOf(c.input, 7, 0x5EEDu)), shown(c.copy)) << c.name << ", varying pieces";
    }
}

TEST(PlainText, CountsAsTheCopyDoesWithNothingKept) {
    CopyCounts counts{};
    const std::string input = ESC + "[1m" + ESC + "]0;t\x07" + ESC + "[2J" + ESC + "[6n" + "\xE9\n";
    EXPECT_EQ(shown(plainTextOf(input, 0, 0, &counts)), shown(kFffd + "\n"));
    EXPECT_EQ(counts.kept, 0u);
    EXPECT_EQ(counts.removed, 4u);  // the two the copy keeps, the title, the report
    EXPECT_EQ(counts.replaced, 1u);
    EXPECT_EQ(counts.bytes, input.size());
}

TEST(PlainText, PropertiesOnHostileInputs) {
    Options all{};
    all.allTerminals = true;
    for (uint32_t round = 1; round <= 1000; ++round) {
        TestRandom random{round};
        const std::string input = hostileInput(random, 1 + random.next() % 200);
        const std::string text = plainTextOf(input);
        const std::string at = " (round " + std::to_string(round) + ": " + shown(input) + ")";
        ASSERT_EQ(firstUnsafe(text, true), std::string::npos) << "only text: " << shown(text) << at;
        ASSERT_EQ(shown(plainTextOf(text)), shown(text)) << "the text of the text" << at;
        ASSERT_EQ(shown(plainTextOf(safeCopyOf(input))), shown(text)) << "the text of the copy" << at;
        ASSERT_EQ(shown(plainTextOf(input, 1 + round % 9, round)), shown(text)) << "pieces of any size" << at;
        if (!text.empty()) {
            const ScanResult result = scanWith(text, all);
            ASSERT_FALSE(acts(result)) << "/A on the text: " << result.report << at;
            ASSERT_EQ(result.counters.totalSequences, 0u) << at;
        }
    }
}
