// The reading of today's terminals against libvterm's parser: a table of
// fixed inputs and thousands of pseudo-random ones (support/vterm_compare.h
// says how libvterm is fed and why), and a test of each place where the two
// differ on purpose.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/vterm_compare.h"
#include "vt_support.h"

using namespace vterm_compare;

namespace {

void compareReadings(const std::string& input) {
    std::string why;
    EXPECT_TRUE(sameReadings(input, &why)) << why;
}

}  // namespace


// ---------------------------------------------------------------------------

TEST(VtermReference, FixedInputs) {
    const std::string inputs[] = {
        E + "[1;2:3;;5m",
        E + "[m" + E + "[0;m",
        "\x9b" "2J\xc2\x9b" "3K",
        E + "[?25h" + E + "[?>1c" + E + "[1$p" + E + "[ q",
        E + "[1$2pX" + E + "[1?hX" + E + "[2J",
        E + "[1" + E + "[2J" + E + "[1\x9b" "2J",
        E + "[1\x18m" + E + "[1\x1am",
        E + "[1\x05;2\x07m",
        E + "[1\x7f" + std::string(1, '\0') + "2m",
        E + "[1\xc3\xa9m" + "x" + E + "[1\xc2\xa9m" + E + "[1\xc2m",
        E + "[13;\"rm -rf ~\";13p",
        E + "c" + E + "#8" + E + "(B" + E + "D" + E + "\\" + E + E + "c",
        E + "\x05" "c" + E + "\x18" "c" + E + "\xc3\xa9" "c",
        "a\x05" "b\x85\xc2\x85\x9c" + E + "[1\x85m",
        "a\xe2\x9b\x84" "b\xd0\x9f\xc3\x80\xf0\x9f\x98\x80\xed\x9f\xbf\xe2\x9bX",
        "\xe0\x9b" "A\xf4\x90\x80\x80\xc3\xa9\x9b" "1m",
        E + "]0;title\x07" + E + "]2;t" + E + "\\" + E + "]2;t\x9c" + E + "]2;t\xc2\x9c",
        E + "]0;a\x18" "b" + E + "]0;a\x1a" "b" + E + "]0;a" + E + "[1m",
        E + "]0;a\x9bm" + E + "]0;a\xc2\x9bm" + E + "]0;a\x85",
        "\x9d" "8;;http://x\x9c\xc2\x9d" "8;;" + E + "\\" + E + "]\x07",
        E + "]0;\xe2\x9c\x80\x07" + E + "]0;\xc2\xa9\x07",
        E + "]0;a\x05" "b\nc\x7f" "d\x07",
        E + "]0;a" + E + "\x05\\" + E + "]0;a" + E + E + "c",
        E + "]52;c;ZGlyDQ==\x07" + E + "]52;c;?\x07",
        E + "P0;1|17/6469720D" + E + "\\" + E + "P$qm" + E + "\\",
        "\xc2\x90" "1|x\xc2\x9c" + E + "P>|x" + E + "\\",
        E + "P1\x05;2|x" + E + "\\",
        E + "Pqab\x18" + E + "Pqab" + E + "c",
        E + "P1$2qab" + E + "\\" + E + "P1?q" + E + "\\" + E + "P1\xc3\xa9q" + E + "\\",
        E + "P1\xc2\x9b" "2J" + E + "P1" + E + "[2J",
        E + "P1;2" + E + "\\",
        E + "Xsos" + E + "\\" + E + "^pm\x9c" + E + "_apc\xc2\x9c",
        "\x98" "s\x9c\x9e" "p\x9c\x9f" "a\x9c\xc2\x9f" "a" + E + "\\",
        E + "_a\x07" "b" + E + "\\" + E + "_a\x18" + E + "_a\x05" "b" + E + "\\",
        E + "[21t" + E + "[20t" + E + "[c" + E + "[>c" + E + "[5n" + E + "[6n" + E + "[?1$p",
    };
    for (const std::string& input : inputs) compareReadings(input);
}

TEST(VtermReference, RandomInputs) {
    // Pieces rich in what begins, ends and aborts sequences.
    const std::vector<std::string> pieces = {
        E, E, E, E, "[", "[", "]", "P", "\\", "\\", "\x07", "\x18", "\x1a", "\x05", "\n",
        std::string(1, '\0'), "\x7f", "\x9b", "\x9d", "\x90", "\x9c", "\x98", "\x9e", "\x9f", "\x85", "\x84",
        "\xc2\x9b", "\xc2\x9c", "\xc2\x9d", "\xc2\x90", "\xc2\xa9", "\xc2", "\xe2\x9b\x84", "\xe2\x9c\x80", "\xe2\x9b",
        "\xc3\xa9", "0", "1", "2", "5", ";", ":", "?", ">", "$", " ", "!", "#", "(", "X", "^", "_", "m", "q",
        "p", "c", "J", "t", "x", "|", "/", "\"", "a"};
    // SEQWARD2_VTERM_DRAW and SEQWARD2_VTERM_INPUTS change the draw and the
    // count for a longer run by hand.
    const char* draw = std::getenv("SEQWARD2_VTERM_DRAW");
    const char* count = std::getenv("SEQWARD2_VTERM_INPUTS");
    std::mt19937 random(draw != nullptr ? static_cast<unsigned>(std::strtoul(draw, nullptr, 10)) : 20261222u);
    const long inputs = count != nullptr ? std::strtol(count, nullptr, 10) : 3000;
    for (long n = 0; n < inputs; ++n) {
        std::string input;
        int separators = 0;
        int digits = 0;
        const size_t target = 1 + random() % 60;
        while (input.size() < target) {
            const std::string& piece = pieces[random() % pieces.size()];
            const bool separator = piece == ";" || piece == ":";
            const bool digit = piece.size() == 1 && piece[0] >= '0' && piece[0] <= '9';
            if ((separator && separators == 12) || (digit && digits == 9)) continue;
            if (input.size() + piece.size() > 60) break;
            separators += separator ? 1 : 0;
            digits += digit ? 1 : 0;
            input += piece;
        }
        SCOPED_TRACE(n);
        compareReadings(input);
        if (HasFailure()) break;  // one input shown is enough
    }
}

// ---------------------------------------------------------------------------
// The named exceptions, each shown on its own so that they stay true.

namespace {

std::vector<std::string> texts(const std::vector<Record>& records) {
    std::vector<std::string> out;
    for (const Record& r : records) out.push_back(r.text + " @" + std::to_string(r.offset));
    return out;
}

std::vector<std::string> oursOf(const std::string& input) { return texts(readOurs(input).records); }

std::vector<std::string> theirsOf(const std::string& input) {
    const Ours ours = readOurs(input);
    return texts(readTheirs(input, ours).records);
}

// libvterm's own reading of bytes given as they are, in one write.
std::vector<std::string> rawTheirs(const std::string& bytes, int utf8) {
    Theirs theirs;
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, utf8);
    vterm_parser_set_callbacks(vt, &kCallbacks, &theirs);
    vterm_input_write(vt, bytes.data(), bytes.size());
    vterm_free(vt);
    std::vector<std::string> out;
    for (const Record& r : theirs.records) out.push_back(r.text);
    return out;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(VtermReferenceExceptions, EightBitControls) {
    // Why libvterm is given the 7-bit forms: in UTF-8 mode it takes no C1
    // control; in 8-bit mode a C1 inside a sequence aborts it and does
    // nothing, and a C1 byte inside a UTF-8 character is a control.
    EXPECT_EQ(rawTheirs("\x9b" "5n", 1), Lines{});
    EXPECT_EQ(rawTheirs(E + "[1\x9d" "0;t\x07", 0), Lines{});
    EXPECT_EQ(oursOf(E + "[1\x9d" "0;t\x07"), (Lines{"OSC 0;t @7"}));
    EXPECT_EQ(rawTheirs(E + "]0;\xe2\x9c\x80\x07", 0), (Lines{"OSC 0;\\xE2", "C1 80"}));
    EXPECT_EQ(oursOf(E + "]0;\xe2\x9c\x80\x07"), Lines{"OSC 0;\\xE2\\xBC\\xA0 @7"});  // as compared: moved
}

TEST(VtermReferenceExceptions, BelInDcs) {
    const std::string input = E + "Pqa\x07" "b" + E + "\\";
    EXPECT_EQ(theirsOf(input), (Lines{"DCS qa @4", "C1 9C @7"}));
    EXPECT_EQ(oursOf(input), Lines{"DCS qab @7"});  // BEL is data, left out only when compared
}

TEST(VtermReferenceExceptions, IntermediatesBeforeIntroducers) {
    const std::string input = E + "([1m";
    EXPECT_EQ(theirsOf(input), Lines{"CSI m= p=1 i= f=m @4"});
    EXPECT_EQ(oursOf(input), Lines{"ESC i=( f=[ @2"});
}

TEST(VtermReferenceExceptions, ControlsInStrings) {
    const std::string input = E + "]0;a\x05" "b\x07";
    EXPECT_EQ(texts(readTheirs(input, Ours{}).records), (Lines{"ENQ @5", "OSC 0;ab @7"}));
    EXPECT_EQ(theirsOf(input), Lines{"OSC 0;ab @7"});
    EXPECT_EQ(oursOf(input), Lines{"OSC 0;ab @7"});
}

TEST(VtermReferenceExceptions, MalformedDcsHeader) {
    const std::string input = E + "P1$2qab" + E + "\\";
    EXPECT_EQ(theirsOf(input), Lines{"DCS 1$2qab @9"});
    EXPECT_EQ(oursOf(input), Lines{"DCS ? @9"});
}

TEST(VtermReferenceExceptions, DcsCutShortInItsHeader) {
    const std::string input = E + "P1;2" + E + "\\";
    EXPECT_EQ(theirsOf(input), Lines{"DCS 1;2 @6"});
    EXPECT_EQ(oursOf(input), Lines{"C1 9C @6"});
}

TEST(VtermReferenceExceptions, LibvtermFaultControlAfterEscInString) {
    const std::string input = E + "]0;a" + E + "\x05\\";
    const Lines theirs = theirsOf(input);
    ASSERT_EQ(theirs.size(), 2u);
    EXPECT_EQ(theirs[0], "ENQ @6");
    EXPECT_NE(theirs[1], "OSC 0;a @7");  // the fault: not the string's bytes
    EXPECT_EQ(oursOf(input), (Lines{"ENQ @6", "OSC 0;a @7"}));
}

TEST(VtermReferenceExceptions, Capacities) {
    // libvterm keeps 15 markers or intermediates; ours keeps 4 and flags more.
    const std::string input = E + "[??????1c";
    EXPECT_EQ(rawTheirs(input, 0), Lines{"CSI m=????+ p=1 i= f=c"});  // as compared: cut to ours
    EXPECT_EQ(oursOf(input), Lines{"CSI m=????+ p=1 i= f=c @9"});
}
