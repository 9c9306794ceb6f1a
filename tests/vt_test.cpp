// The VT500-series reader, the restarting console reader and the string
// decoders. Every reader case is fed whole, byte by byte and in chunks cut
// at random places, and must report the same lines each way.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console.h"
#include "decoders.h"
#include "quiet.h"
#include "speed.h"
#include "vt.h"
#include "vt_support.h"

using namespace vt_support;
using vt_pull::finishVt;
using vt_pull::pullVt;

namespace {

// Held as a std::string so that E + "[1m" joins strings rather than adding to a pointer. It also
// keeps the escape apart from the text: written in one literal, "\x1bc" would be read as a single
// hex escape.
const std::string E = "\x1b";  // ESC

// One input for a VtReader with the report it must give. Positions in the lines are zero-based
// byte offsets, written @first-last with both ends included.
struct VtCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
};

// Runs each case fed whole, byte by byte and in random chunks.
void checkVtCases(const std::vector<VtCase>& cases) {
    // The expected lines are the same for every cut, so a reader that lost its state or its offset
    // at a chunk border would differ in the byte-by-byte run, where each border is tried.
    for (const VtCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + showBytes(c.input));
        EXPECT_EQ(readVt(c.input, Cut::kWhole), c.lines) << "whole";
        EXPECT_EQ(readVt(c.input, Cut::kBytes), c.lines) << "byte by byte";
        // The draw seeds the generator that picks chunks of 1 to 7 bytes, so a failing draw gives
        // the same cuts when run again.
        for (unsigned draw = 1; draw <= 4; ++draw) {
            EXPECT_EQ(readVt(c.input, Cut::kRandom, draw), c.lines) << "random chunks, draw " << draw;
        }
    }
}

// As VtCase, but the lines are those of ConsoleRecorder: the text after the introducer in quotes,
// then the flags, then the offsets.
struct ConsoleCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
};

// Does for readConsole what checkVtCases does for readVt. readConsole keeps one static reader and
// calls consoleInit on it each time, so no run sees what an earlier one left behind.
void checkConsoleCases(const std::vector<ConsoleCase>& cases) {
    for (const ConsoleCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + showBytes(c.input));
        EXPECT_EQ(readConsole(c.input, Cut::kWhole), c.lines) << "whole";
        EXPECT_EQ(readConsole(c.input, Cut::kBytes), c.lines) << "byte by byte";
        for (unsigned draw = 1; draw <= 4; ++draw) {
            // Uses the same seeds as the VtReader cases, so an input of the same length is cut at
            // the same places for both readers.
            EXPECT_EQ(readConsole(c.input, Cut::kRandom, draw), c.lines) << "random chunks, draw " << draw;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// VtReader: control sequences.

TEST(VtReader, ControlSequences) {
    // In the lines "_" is a parameter left empty and "+" means that more came than was kept. The
    // separators come from subParamMask, where bit i-1 is set if a colon stands before parameter
    // i: in 1;2:3;;5 just bit 1 is set, for the 3. Inputs such as "\x9b" "2J" are split because a
    // hex escape takes in all hex digits that follow, and would swallow the 2.
    checkVtCases({
        {"7-bit, values, sub-parameter, empty", E + "[1;2:3;;5m", {"CSI p=1;2:3;_;5 f=m @0-10"}},
        {"no parameter is one default", E + "[m", {"CSI p=_ f=m @0-2"}},
        {"explicit zero is no default", E + "[0;m", {"CSI p=0;_ f=m @0-4"}},
        {"8-bit introducer", "\x9b" "2J", {"CSI(8) p=2 f=J @0-2"}},
        {"UTF-8 form of the introducer", "\xc2\x9b" "3K", {"CSI(u8) p=3 f=K @0-3"}},
        {"private marker", E + "[?25h", {"CSI m=? p=25 f=h @0-5"}},
        {"two private markers", E + "[?>1c", {"CSI m=?> p=1 f=c @0-5"}},
        {"markers beyond those kept", E + "[?????1c", {"CSI m=????+ p=1 f=c @0-8"}},
        {"intermediate", E + "[1$p", {"CSI p=1 i=$ f=p @0-4"}},
        {"intermediate without parameter", E + "[ q", {"CSI p=_ i=  f=q @0-3"}},
        {"intermediates beyond those kept", E + "[1!!!!!p", {"CSI p=1 i=!!!!+ f=p @0-8"}},
        {"a parameter after an intermediate voids it", E + "[1$2pX", {}},
        {"a marker after a parameter voids it", E + "[1?hX", {}},
        {"the voided sequence eats its final byte only", E + "[1?h" + E + "[2J", {"CSI p=2 f=J @5-8"}},
        {"a long number stays at the limit", E + "[99999999999m", {"CSI p=2147483647 f=m @0-13"}},
        {"ESC restarts inside a sequence", E + "[1" + E + "[2J", {"CSI p=2 f=J @3-6"}},
        {"8-bit CSI restarts inside a sequence", E + "[1\x9b" "2J", {"CSI(8) p=2 f=J @3-5"}},
        {"CAN aborts", E + "[1\x18m", {}},
        {"SUB aborts", E + "[1\x1am", {}},
        {"C0 controls act inside, ENQ reported", E + "[1\x05;2\x07m",
         {"CTL 05 @3-3", "CSI p=1;2 f=m @0-7"}},
        {"DEL and NUL are ignored inside", E + "[1\x7f" + std::string(1, '\0') + "2m", {"CSI p=12 f=m @0-6"}},
        {"a non-ASCII character voids it", E + "[1\xc3\xa9m" + "x", {}},
        {"C2 A9 voids it too", E + "[1\xc2\xa9m", {}},
        {"a lone C2 voids it", E + "[1\xc2m", {}},
        {"quoted key text is no part of the VT500 syntax", E + "[13;\"rm\";13p", {"CSI p=13;_ i=\" f=r @0-6"}},
    });
}

TEST(VtReader, ParametersBeyondCapacity) {
    std::string input = E + "[";
    std::string expected = "CSI p=";
    for (int i = 1; i <= 40; ++i) {
        input += std::to_string(i) + ";";
        if (i <= static_cast<int>(kVtParamCapacity)) expected += (i > 1 ? ";" : "") + std::to_string(i);
    }
    input += "m";
    expected += "+ f=m @0-" + std::to_string(input.size() - 1);
    checkVtCases({{"40 parameters", input, {expected}}});

    // The parameter bytes are kept as they stand, up to their capacity.
    struct Capture {
        VtSequence sequence;
        int csiCount = 0;
        void take(const VtEvent& event) {
            if (event.kind != VtEventKind::kCsi) return;
            sequence = *event.sequence;
            ++csiCount;
        }
    };
    for (size_t digits : {size_t{5}, kVtParamByteCapacity, kVtParamByteCapacity + 1, size_t{1000}}) {
        SCOPED_TRACE(digits);
        const std::string text = E + "[" + std::string(digits, '7') + ";1m";
        Capture capture;
        VtReader reader;
        vtInit(&reader);
        EXPECT_EQ(pullVt(reader, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         [&capture](const VtEvent& event) { capture.take(event); }),
                  0u);
        ASSERT_EQ(capture.csiCount, 1);
        const std::string kept(capture.sequence.paramBytes, capture.sequence.paramByteCount);
        const std::string all = std::string(digits, '7') + ";1";
        EXPECT_EQ(kept, all.substr(0, kVtParamByteCapacity));
        EXPECT_EQ(capture.sequence.paramByteOverflow, all.size() > kVtParamByteCapacity);
        EXPECT_EQ(capture.sequence.paramCount, 2);
        EXPECT_EQ(capture.sequence.params[1], 1);
    }
}

// ESC lines carry no "p=" part. A control met inside a sequence is reported at once, so its line
// comes before that of the sequence around it: ESC 05 c gives the control at 1-1, then the
// sequence at 0-2. After ESC ESC the start moves to the second one, hence 1-2.
TEST(VtReader, EscapeSequencesAndControls) {
    checkVtCases({
        {"full reset", E + "c", {"ESC f=c @0-1"}},
        {"screen alignment test", E + "#8", {"ESC i=# f=8 @0-2"}},
        {"character set", E + "(B", {"ESC i=( f=B @0-2"}},
        {"7-bit form of a C1 control", E + "D", {"ESC f=D @0-1"}},
        {"ST outside a string", E + "\\", {"ESC f=\\x5C @0-1"}},
        {"ESC restarts after ESC", E + E + "c", {"ESC f=c @1-2"}},
        {"C0 controls act after ESC", E + "\x05" "c", {"CTL 05 @1-1", "ESC f=c @0-2"}},
        {"CAN aborts after ESC", E + "\x18" "c", {}},
        {"intermediates beyond those kept", E + "!!!!!!0", {"ESC i=!!!!+ f=0 @0-7"}},
        {"[ after an intermediate is a final byte", E + "([", {"ESC i=( f=[ @0-2"}},
        {"non-ASCII after ESC is ignored", E + "\xc3\xa9" "c", {"ESC f=c @0-3"}},
        {"ENQ", "a\x05" "b", {"CTL 05 @1-1"}},
        {"8-bit C1 control", "a\x85", {"CTL(8) 85 @1-1"}},
        {"UTF-8 form of a C1 control", "a\xc2\x85", {"CTL(u8) 85 @1-2"}},
        {"8-bit ST outside a string", "\x9c", {"CTL(8) 9C @0-0"}},
        {"a C1 control aborts a sequence", E + "[1\x85m", {"CTL(8) 85 @3-3"}},
    });
}

TEST(VtReader, Utf8CharactersAreNoControls) {
    checkVtCases({
        {"snowman E2 9B 84 holds 0x9B", "a\xe2\x9b\x84" "b", {}},
        {"Cyrillic Pe D0 9F", "\xd0\x9f\xd0\x9f", {}},
        {"A grave C3 80", "\xc3\x80", {}},
        {"emoji F0 9F 98 80", "\xf0\x9f\x98\x80", {}},
        {"ED 9F BF is the last before the surrogates", "\xed\x9f\xbf", {}},
        // Cut short, a character is no character: its 0x80-0x9F bytes are
        // the controls they are, however the input is cut into chunks.
        {"a character cut short: its 0x9B is a CSI", "\xe2\x9bX", {"CSI(8) p=_ f=X @1-2"}},
        {"cut short by a lead byte", "\xe2\x9b\xe2\x82\xac" "1m", {}},
        {"cut short, 0x9D is an OSC", "a\xe2\x9d" "52;c;ZGly\x07", {"OSC(8) start@2 \"52;c;ZGly\" BEL @2-12"}},
        {"four bytes cut after the third: the 0x80 aborts the CSI", "\xf0\x9b\x80" "21t", {"CTL(8) 80 @2-2"}},
        {"four bytes cut after the second", "\xf0\x9b" "21t", {"CSI(8) p=21 f=t @1-4"}},
        {"cut by the end of the input", "ab\xe2\x9b", {}},
        {"cut by the end of the input inside a string: an ST", E + "]0;\xe2\x9c", {"OSC start@1 \"0;\\xE2\" ST(8) @0-5"}},
        {"a C1 byte that is the third continuation of four", "\xf0\xa0\x9b" "5n", {"CSI(8) p=5 f=n @2-4"}},
        {"completed, the same bytes are text", "\xf0\xa0\x9b\x80" "5n", {}},
        {"a string's text cut short", E + "]0;\xe2\x9c" "x\x07", {"OSC start@1 \"0;\\xE2\" ST(8) @0-5"}},
        {"E0 needs A0-BF next: 0x9B is a CSI", "\xe0\x9b" "A", {"CSI(8) p=_ f=A @1-2"}},
        {"F4 needs 80-8F next: 0x90 is a DCS", "\xf4\x90\x80\x80", {"CTL(8) 80 @2-2", "CTL(8) 80 @3-3"}},
        {"after a complete character 0x9B is a CSI", "\xc3\xa9\x9b" "1m", {"CSI(8) p=1 f=m @2-4"}},
        {"a fourth continuation is a control", "\xf0\x9f\x98\x80\x9b" "m", {"CSI(8) p=_ f=m @4-5"}},
        {"a stray continuation byte is no lead", "\xa9\x9b" "m", {"CSI(8) p=_ f=m @1-2"}},
        {"C0 and C1 leads are invalid", "\xc0\x9b" "m\xc1\x9b" "m", {"CSI(8) p=_ f=m @1-2", "CSI(8) p=_ f=m @4-5"}},
    });
}

// ---------------------------------------------------------------------------
// VtReader: strings and their terminators.

TEST(VtReader, OscStrings) {
    checkVtCases({
        {"ended by BEL", E + "]0;title\x07", {"OSC start@1 \"0;title\" BEL @0-9"}},
        {"ended by ESC \\", E + "]2;t" + E + "\\", {"OSC start@1 \"2;t\" ST @0-6"}},
        {"ended by 0x9C", E + "]2;t\x9c", {"OSC start@1 \"2;t\" ST(8) @0-5"}},
        {"ended by C2 9C", E + "]2;t\xc2\x9c", {"OSC start@1 \"2;t\" ST(u8) @0-6"}},
        {"aborted by CAN", E + "]0;a\x18" "b", {"OSC start@1 \"0;a\" CAN @0-5"}},
        {"aborted by SUB", E + "]0;a\x1a" "b", {"OSC start@1 \"0;a\" SUB @0-5"}},
        {"aborted by ESC and another byte", E + "]0;a" + E + "[1m",
         {"OSC start@1 \"0;a\" ESC @0-6", "CSI p=1 f=m @5-8"}},
        {"aborted by an 8-bit CSI", E + "]0;a\x9bm", {"OSC start@1 \"0;a\" C1(8) @0-5", "CSI(8) p=_ f=m @5-6"}},
        {"aborted by a UTF-8 CSI", E + "]0;a\xc2\x9bm", {"OSC start@1 \"0;a\" C1(u8) @0-6", "CSI(u8) p=_ f=m @5-7"}},
        {"aborted by another C1 control", E + "]0;a\x85", {"OSC start@1 \"0;a\" C1(8) @0-5", "CTL(8) 85 @5-5"}},
        {"unterminated at the end of the input", E + "]0;open", {"OSC start@1 \"0;open\" EOF @0-7"}},
        {"8-bit introducer", "\x9d" "8;;x\x9c", {"OSC(8) start@0 \"8;;x\" ST(8) @0-5"}},
        {"UTF-8 introducer", "\xc2\x9d" "8;;x" + E + "\\", {"OSC(u8) start@1 \"8;;x\" ST @0-7"}},
        {"empty", E + "]\x07", {"OSC start@1 \"\" BEL @0-2"}},
        {"UTF-8 text holding 0x9C stays data", E + "]0;\xe2\x9c\x80\x07", {"OSC start@1 \"0;\\xE2\\x9C\\x80\" BEL @0-7"}},
        {"C2 A9 is data", E + "]0;\xc2\xa9\x07", {"OSC start@1 \"0;\\xC2\\xA9\" BEL @0-6"}},
        {"C2 last is data at the end", E + "]0;\xc2", {"OSC start@1 \"0;\\xC2\" EOF @0-4"}},
        {"C0 controls and DEL inside are ignored", E + "]0;a\x05" "b\nc\x7f" "d\x07", {"OSC start@1 \"0;abcd\" BEL @0-11"}},
        {"a control between ESC and \\ acts", E + "]0;a" + E + "\x05\\", {"CTL 05 @6-6", "OSC start@1 \"0;a\" ST @0-7"}},
        {"ESC then an 8-bit ST: the ESC aborts, the ST stands alone", E + "]0;a" + E + "\x9c",
         {"OSC start@1 \"0;a\" ESC @0-6", "CTL(8) 9C @6-6"}},
        {"ESC ESC aborts and restarts", E + "]0;a" + E + E + "c", {"OSC start@1 \"0;a\" ESC @0-6", "ESC f=c @6-7"}},
        {"ESC [ inside an OSC is no text", E + "]0;" + E + "[" + "x\x07", {"OSC start@1 \"0;\" ESC @0-5", "CSI p=_ f=x @4-6"}},
    });
}

TEST(VtReader, DcsStrings) {
    checkVtCases({
        {"user-defined keys", E + "P0;1|17/6469720D" + E + "\\", {"DCS p=0;1 f=| start@5 \"17/6469720D\" ST @0-18"}},
        {"request status string", E + "P$qm" + E + "\\", {"DCS p=_ i=$ f=q start@3 \"m\" ST @0-6"}},
        {"8-bit, BEL is data", "\x90q\x07\x9c", {"DCS(8) p=_ f=q start@1 \"\\x07\" ST(8) @0-3"}},
        {"UTF-8 introducer and ST", "\xc2\x90" "1|x\xc2\x9c", {"DCS(u8) p=1 f=| start@3 \"x\" ST(u8) @0-6"}},
        {"C0 controls are data, ENQ does not act", E + "Pq\x05\r\n" + E + "\\", {"DCS p=_ f=q start@2 \"\\x05\\x0D\\x0A\" ST @0-7"}},
        {"DEL is ignored", E + "Pqa\x7f" "b" + E + "\\", {"DCS p=_ f=q start@2 \"ab\" ST @0-7"}},
        {"the header ignores C0 controls", E + "P1\x05;2|x" + E + "\\", {"DCS p=1;2 f=| start@6 \"x\" ST @0-9"}},
        {"private marker", E + "P>|x" + E + "\\", {"DCS m=> p=_ f=| start@3 \"x\" ST @0-6"}},
        {"aborted by CAN", E + "Pqab\x18", {"DCS p=_ f=q start@2 \"ab\" CAN @0-5"}},
        {"aborted by ESC and another byte", E + "Pqab" + E + "c", {"DCS p=_ f=q start@2 \"ab\" ESC @0-6", "ESC f=c @5-6"}},
        {"unterminated", E + "Pqab", {"DCS p=_ f=q start@2 \"ab\" EOF @0-4"}},
        {"a parameter after an intermediate: malformed", E + "P1$2qab" + E + "\\",
         {"DCS p=1 i=$ f=\\x00 malformed start@4 \"\" ST @0-9"}},
        {"a marker after a parameter: malformed", E + "P1?q" + E + "\\", {"DCS p=1 f=\\x00 malformed start@3 \"\" ST @0-6"}},
        {"non-ASCII in the header: malformed", E + "P1\xc3\xa9q" + E + "\\", {"DCS p=1 f=\\x00 malformed start@3 \"\" ST @0-7"}},
        {"C2 then a non-C1 byte in the header: malformed", E + "P1\xc2\xa9q" + E + "\\",
         {"DCS p=1 f=\\x00 malformed start@3 \"\" ST @0-7"}},
        {"C2 9B in the header is a CSI", E + "P1\xc2\x9b" "2J", {"CSI(u8) p=2 f=J @3-6"}},
        {"ESC restarts in the header", E + "P1" + E + "[2J", {"CSI p=2 f=J @3-6"}},
    });
}

TEST(VtReader, SosPmApcStrings) {
    checkVtCases({
        {"SOS", E + "Xsos" + E + "\\", {"SOS start@1 \"sos\" ST @0-6"}},
        {"PM", E + "^pm\x9c", {"PM start@1 \"pm\" ST(8) @0-4"}},
        {"APC", E + "_apc\xc2\x9c", {"APC start@1 \"apc\" ST(u8) @0-6"}},
        {"8-bit SOS", "\x98" "s\x9c", {"SOS(8) start@0 \"s\" ST(8) @0-2"}},
        {"8-bit PM", "\x9e" "p\x9c", {"PM(8) start@0 \"p\" ST(8) @0-2"}},
        {"8-bit APC", "\x9f" "a\x9c", {"APC(8) start@0 \"a\" ST(8) @0-2"}},
        {"UTF-8 APC", "\xc2\x9f" "a" + E + "\\", {"APC(u8) start@1 \"a\" ST @0-4"}},
        {"BEL does not end an APC", E + "_a\x07" "b" + E + "\\", {"APC start@1 \"ab\" ST @0-6"}},
        {"CAN aborts", E + "_a\x18", {"APC start@1 \"a\" CAN @0-3"}},
        {"unterminated", E + "_a", {"APC start@1 \"a\" EOF @0-2"}},
    });
}

// ESC begins anew, and CAN aborts, in every state.
TEST(VtReader, EscAndCanInEveryState) {
    struct Prefix {
        const char* state;
        std::string bytes;
        const char* ended;  // the line the prefix's string ends with, "" when none
    };
    const Prefix prefixes[] = {
        {"ground", "", ""},
        {"escape", E, ""},
        {"escape intermediate", E + "(", ""},
        {"CSI entry", E + "[", ""},
        {"CSI parameter", E + "[1", ""},
        {"CSI intermediate", E + "[1$", ""},
        {"CSI ignore", E + "[1?", ""},
        {"DCS entry", E + "P", ""},
        {"DCS parameter", E + "P1", ""},
        {"DCS intermediate", E + "P1$", ""},
        {"DCS passthrough", E + "P1$q", "DCS p=1 i=$ f=q start@4 \"\""},
        {"DCS ignore", E + "P1?", "DCS p=1 f=\\x00 malformed start@3 \"\""},
        {"OSC string", E + "]0;x", "OSC start@1 \"0;x\""},
        {"SOS string", E + "Xs", "SOS start@1 \"s\""},
        {"PM string", E + "^s", "PM start@1 \"s\""},
        {"APC string", E + "_s", "APC start@1 \"s\""},
    };
    for (const Prefix& prefix : prefixes) {
        SCOPED_TRACE(prefix.state);
        const size_t n = prefix.bytes.size();
        const std::string at = std::to_string(n);
        const bool inString = prefix.ended[0] != '\0';
        // ESC [ 5 n after the prefix: the sequence is read whatever came before.
        std::vector<std::string> esc;
        if (inString) esc.push_back(std::string(prefix.ended) + " ESC @0-" + std::to_string(n + 1));
        esc.push_back("CSI p=5 f=n @" + at + "-" + std::to_string(n + 3));
        // The same with the 8-bit CSI.
        std::vector<std::string> c1;
        if (inString) c1.push_back(std::string(prefix.ended) + " C1(8) @0-" + at);
        c1.push_back("CSI(8) p=5 f=n @" + at + "-" + std::to_string(n + 2));
        // ESC, DEL DEL, then "[5n": DEL is ignored, and the sequence still begins at the ESC.
        std::vector<std::string> escDel;
        if (inString) escDel.push_back(std::string(prefix.ended) + " ESC @0-" + std::to_string(n + 3));
        escDel.push_back("CSI p=5 f=n @" + at + "-" + std::to_string(n + 5));
        // CAN then "[5n": nothing but the string's end.
        std::vector<std::string> can;
        if (inString) can.push_back(std::string(prefix.ended) + " CAN @0-" + at);
        checkVtCases({
            {"ESC", prefix.bytes + E + "[5n", esc},
            {"ESC DEL", prefix.bytes + E + "\x7f\x7f[5n", escDel},
            {"8-bit CSI", prefix.bytes + "\x9b" "5n", c1},
            {"CAN", prefix.bytes + "\x18[5n", can},
        });
    }
}

// A final-byte set changes what is reported and nothing else: the plain
// sequences passed over whole in bulk are read as the state machine reads
// them. Random inputs, mostly sequences back to back (long enough for the
// bulk tests), fed whole and in random chunks.
TEST(VtReader, FinalSetsChangeOnlyWhatIsReported) {
    // Besides whole sequences the list has unfinished ones (ESC [1 and a lone ESC) and single
    // characters that may complete, void or abort whatever stands before them, so that joined
    // pieces also form sequences not written here.
    const std::vector<std::string> pieces = {
        E + "[1;2m", E + "[0m", E + "[?25h", E + "[21t", E + "[5n", E + "[c", E + "[>c", E + "[?1$p",
        E + "[0;68;\"dir\";13p", E + "[1;1H", E + "[1?h", E + "[" + std::string(20, '1') + "m", E + "[1", E,
        "\x9b" "6n", "\xc2\x9b" "2J", E + "]0;t\x07", E + "P$qm" + E + "\\", E + "_a" + E + "\\", "text ",
        "\xe2\x9b\x84", "\x18", "\x05", "\"", "x", "t", "p"};
    // The two readers get different sets: four final bytes for the VtReader, p alone for the
    // ConsoleReader.
    const VtFinals vtFinals = vtFinalsOf("tcnp");
    const VtFinals consoleFinals = vtFinalsOf("p");
    // The fixed seed gives the same 300 inputs on each run, so a failure can be repeated.
    std::mt19937 random(15);
    for (int n = 0; n < 300; ++n) {
        std::string input;
        // A target of 1 to 400 bytes; the last piece may run past it, as it is added whole.
        const size_t target = 1 + random() % 400;
        while (input.size() < target) input += pieces[random() % pieces.size()];
        SCOPED_TRACE(showBytes(input));

        std::vector<unsigned char> lineFinals;
        // The run without a set is the reference: the expected result is made from it by leaving
        // lines out, so order and offsets must stay as they are.
        const std::vector<std::string> all = readVt(input, Cut::kWhole, 1, nullptr, &lineFinals);
        std::vector<std::string> expected;
        for (size_t i = 0; i < all.size(); ++i) {
            // A CSI in its 8-bit form is reported whatever its final byte.
            const bool eightBit = all[i].compare(0, 4, "CSI(") == 0;
            // 0 marks a line that is no CSI, and those are reported whatever the set. The prefix
            // "CSI(" fits both "(8)" and "(u8)". In the set the upper bits of the byte pick the
            // word and the lower six the bit: t is 0x74, or 116, so word 1, bit 52.
            if (lineFinals[i] == 0 || eightBit || (vtFinals.bits[lineFinals[i] >> 6] >> (lineFinals[i] & 63) & 1) != 0) {
                expected.push_back(all[i]);
            }
        }
        EXPECT_EQ(readVt(input, Cut::kWhole, 1, &vtFinals), expected);
        // The bulk path may stop at other places when the input is cut, so the filtered result is
        // checked with chunk borders too; n serves as the seed and varies the cuts.
        EXPECT_EQ(readVt(input, Cut::kRandom, static_cast<unsigned>(n), &vtFinals), expected);

        // lineFinals is used again: readConsole replaces its contents, and the VtReader's values
        // are no longer needed at this point.
        const std::vector<std::string> sequences = readConsole(input, Cut::kWhole, 1, nullptr, &lineFinals);
        std::vector<std::string> delivered;
        // For these lines lineFinals holds the last byte of the kept text. In an open sequence
        // that is no final byte, so the set cannot be applied to it.
        for (size_t i = 0; i < sequences.size(); ++i) {
            // An open sequence at the end of the input is delivered whatever its last byte.
            if (lineFinals[i] == 'p' || sequences[i].find(" open @") != std::string::npos) {
                delivered.push_back(sequences[i]);
            }
        }
        EXPECT_EQ(readConsole(input, Cut::kWhole, 1, &consoleFinals), delivered);
        EXPECT_EQ(readConsole(input, Cut::kRandom, static_cast<unsigned>(n), &consoleFinals), delivered);
        // Stops at the first input that fails, as its trace is enough to work from and the others
        // would bury it.
        if (HasFailure()) break;
    }
}

// A CSI with neither private marker nor intermediate is reported only with
// a final of both sets (ESC [ u restores the cursor, ESC [ ? u asks the
// keyboard mode); the 8-bit forms whatever their final.
TEST(VtReader, PlainFinalsNarrowThePlainSequences) {
    const VtFinals finals = vtFinalsOf("un");
    const VtFinals plainFinals = vtFinalsOf("n");
    const std::string input = E + "[u" + E + "[?u" + E + "[1$u" + E + "[6n" + E + "[s" + "\x9b" "u";
    const std::vector<std::string> expected = {"CSI m=? p=_ f=u @3-6", "CSI p=1 i=$ f=u @7-11", "CSI p=6 f=n @12-15",
                                               "CSI(8) p=_ f=u @19-20"};
    EXPECT_EQ(readVt(input, Cut::kWhole, 1, &finals, nullptr, &plainFinals), expected);
    EXPECT_EQ(readVt(input, Cut::kBytes, 1, &finals, nullptr, &plainFinals), expected);
    const std::vector<std::string> all = {"CSI p=_ f=u @0-2", "CSI m=? p=_ f=u @3-6", "CSI p=1 i=$ f=u @7-11",
                                          "CSI p=6 f=n @12-15", "CSI(8) p=_ f=u @19-20"};
    EXPECT_EQ(readVt(input, Cut::kWhole, 1, &finals), all);
}

TEST(VtReader, LongStringInFixedMemory) {
    // A string much longer than any buffer of the reader comes out whole, in
    // chunks that point into the input.
    const std::string body(1u << 20, 'x');
    const std::string input = E + "]52;c;" + body + "\x07";
    const std::vector<std::string> expected = {"OSC start@1 \"52;c;" + body + "\" BEL @0-" + std::to_string(input.size() - 1)};
    EXPECT_EQ(readVt(input, Cut::kWhole), expected);
    EXPECT_EQ(readVt(input, Cut::kRandom, 9), expected);
    // The reader holds the events of one step and the header of the DCS in hand besides the parser state.
    static_assert(sizeof(VtReader) < 1024, "the reader's state is small and fixed");
}

TEST(VtReader, GroundTextWhileAsked) {
    // Once the caller asks for it (here at ESC k), the text of the ground
    // state comes whole and in order, however the input is cut, up to where
    // it stops asking (here at the next ESC).
    struct TextRecorder {
        VtReader* reader;
        std::string text;
        std::vector<std::string> events;
        void take(const VtEvent& event) {
            if (event.kind == VtEventKind::kText) {
                text.append(reinterpret_cast<const char*>(event.data), event.length);
                return;
            }
            reader->groundText = event.kind == VtEventKind::kEsc && event.sequence->finalByte == 'k';
            events.push_back(text);
        }
    };
    const std::string input = "a" + E + "kti\xe2\x82\xac\r\x18tle\x85x" + E + "\\b" + E + "[5nc";
    for (Cut cut : {Cut::kWhole, Cut::kBytes, Cut::kRandom}) {
        SCOPED_TRACE(static_cast<int>(cut));
        VtReader reader;
        vtInit(&reader);
        TextRecorder recorder{&reader, {}, {}};
        const auto take = [&recorder](const VtEvent& event) { recorder.take(event); };
        size_t done = 0;
        for (size_t size : chunkSizes(input.size(), cut, 3)) {
            EXPECT_EQ(pullVt(reader, reinterpret_cast<const unsigned char*>(input.data()) + done, size, take), 0u);
            done += size;
        }
        finishVt(reader, take);
        EXPECT_EQ(recorder.text, "ti\xe2\x82\xac\r\x18tle");
        EXPECT_FALSE(vtIdle(reader) && reader.groundText);
    }
}

TEST(VtReader, EveryByteAccountedFor) {
    // With everyByte set, each byte of the input lies in the span of some
    // event (text, a void span, a sequence, a control, a string from its
    // start to its end), and the text is the same however the input is cut.
    struct Coverage {
        std::vector<bool> covered;
        std::string text;
        uint64_t stringStart = 0;
        bool faults = false;
        void mark(uint64_t first, uint64_t last) {
            for (uint64_t i = first; i <= last && i < covered.size(); ++i) covered[i] = true;
        }
        void take(const VtEvent& e) {
            switch (e.kind) {
                case VtEventKind::kText:
                    text.append(reinterpret_cast<const char*>(e.data), e.length);
                    mark(e.offset + 1 - e.length, e.offset);
                    break;
                case VtEventKind::kStringStart: stringStart = e.startOffset; break;
                case VtEventKind::kStringData: break;
                case VtEventKind::kStringEnd:
                    if (e.offset > stringStart) mark(stringStart, e.offset - 1);
                    mark(stringStart, stringStart);
                    mark(e.offset, e.offset);  // the byte that ended it, where it is one
                    break;
                case VtEventKind::kCsi:
                case VtEventKind::kEsc:
                case VtEventKind::kControl:
                case VtEventKind::kVoid: mark(e.startOffset, e.offset); break;
                case VtEventKind::kFormat: faults = true; break;  // its bytes come as text here
            }
        }
    };
    static const char* const kPieces[] = {"\x1b", "[", "]", "P", "_", "\\", "\x07", "\x18", "\x1a", ";", "\"", "?",
                                          "1", "m", "p", "q", "x", " ", "\n", "\x9b", "\x9c", "\x90", "\x85", "\xc2",
                                          "\xe2\x96\x88", "\xe2", "\xe9", "\x7f", "\x05", "(", "$",
                                          "\xe2\x80\xae", "\xe2\x80"};
    std::mt19937 random(24);
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const size_t pieces = 1 + random() % 40;
        for (size_t i = 0; i < pieces; ++i) input += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
        std::string wholeText;
        for (Cut cut : {Cut::kWhole, Cut::kBytes, Cut::kRandom}) {
            VtReader reader;
            vtInit(&reader);
            reader.groundText = true;
            reader.everyByte = true;
            Coverage coverage;
            coverage.covered.assign(input.size(), false);
            const auto take = [&coverage](const VtEvent& event) { coverage.take(event); };
            size_t done = 0;
            for (size_t size : chunkSizes(input.size(), cut, static_cast<unsigned>(round))) {
                ASSERT_EQ(pullVt(reader, reinterpret_cast<const unsigned char*>(input.data()) + done, size, take), 0u);
                done += size;
            }
            finishVt(reader, take);
            ASSERT_FALSE(coverage.faults) << "a format character told apart from the text: " << showBytes(input);
            for (size_t i = 0; i < input.size(); ++i) {
                ASSERT_TRUE(coverage.covered[i]) << "byte " << i << " of " << showBytes(input) << ", cut "
                                                 << static_cast<int>(cut);
            }
            if (cut == Cut::kWhole) wholeText = coverage.text;
            ASSERT_EQ(showBytes(coverage.text), showBytes(wholeText)) << showBytes(input);
        }
    }
}

TEST(VtReader, FinishStartsAfresh) {
    // vtFinishNext ends the string in hand, and the reader then reads a new
    // input from offset 0.
    std::vector<std::string> lines;
    VtRecorder recorder;
    recorder.input = E + "]0;a";
    VtReader reader;
    vtInit(&reader);
    const auto take = [&recorder](const VtEvent& event) { recorder.take(event); };
    pullVt(reader, reinterpret_cast<const unsigned char*>(recorder.input.data()), recorder.input.size(), take);
    EXPECT_EQ(finishVt(reader, take), 1u);
    EXPECT_EQ(vtFinishNext(&reader), nullptr);
    recorder.input = E + "c";
    pullVt(reader, reinterpret_cast<const unsigned char*>(recorder.input.data()), recorder.input.size(), take);
    EXPECT_EQ(finishVt(reader, take), 0u);
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"OSC start@1 \"0;a\" EOF @0-4", "ESC f=c @0-1"}));
    EXPECT_TRUE(recorder.faults.empty());
}

// ---------------------------------------------------------------------------
// The events asked for one at a time.

namespace {

const char* kindName(VtEventKind kind) {
    switch (kind) {
        case VtEventKind::kCsi: return "CSI";
        case VtEventKind::kEsc: return "ESC";
        case VtEventKind::kControl: return "CTL";
        case VtEventKind::kStringStart: return "START";
        case VtEventKind::kStringData: return "DATA";
        case VtEventKind::kStringEnd: return "END";
        case VtEventKind::kText: return "TEXT";
        case VtEventKind::kFormat: return "FMT";
        case VtEventKind::kVoid: return "VOID";
    }
    return "?";
}

// One event as a line: its kind, what it holds, and where it lies (a run
// of text or string data: where its last byte is).
std::string eventLine(const VtEvent& e) {
    const bool run = e.kind == VtEventKind::kStringData || e.kind == VtEventKind::kText;
    std::string line = std::string(kindName(e.kind)) + (run ? "" : formName(e.form));
    switch (e.kind) {
        case VtEventKind::kCsi:
        case VtEventKind::kEsc: line += showSequence(*e.sequence, e.kind == VtEventKind::kCsi); break;
        case VtEventKind::kControl: {
            char hex[8];
            std::snprintf(hex, sizeof hex, " %02X", e.control);
            line += hex;
            break;
        }
        case VtEventKind::kStringStart:
        case VtEventKind::kStringEnd:
            line += std::string(" ") + stringName(e.stringKind);
            if (e.kind == VtEventKind::kStringEnd) line += std::string(" ") + endName(e.end);
            if (e.stringKind == VtStringKind::kDcs) line += showSequence(*e.sequence, true);
            break;
        case VtEventKind::kStringData:
        case VtEventKind::kText:
            line += " \"" + showBytes(std::string(reinterpret_cast<const char*>(e.data), e.length)) + "\"";
            break;
        case VtEventKind::kFormat: line += " " + std::to_string(e.codePoint); break;
        case VtEventKind::kVoid: break;
    }
    return line + " @" + (run ? "" : std::to_string(e.startOffset) + "-") + std::to_string(e.offset);
}

// Each call on a reader fed the chunks in turn, a line each: the event it
// handed over and the bytes it took ("+n"), or "none +n"; then the events
// of the end of the input ("end").
// An input in chunks, whether every byte is told, and the calls expected (pullCalls' lines).
struct PullCase {
    const char* name;
    std::vector<std::string> chunks;
    bool everyByte;
    std::vector<std::string> calls;
};

std::vector<std::string> pullCalls(const std::vector<std::string>& chunks, bool everyByte, bool wholeText = false) {
    VtReader reader;
    vtInit(&reader);
    reader.groundText = everyByte;
    reader.everyByte = everyByte;
    reader.wholeText = wholeText;
    std::vector<std::string> calls;
    for (const std::string& chunk : chunks) {
        const auto* data = reinterpret_cast<const unsigned char*>(chunk.data());
        size_t length = chunk.size();
        for (;;) {
            size_t taken = 99;
            const VtEvent* event = vtNext(&reader, data, length, &taken);
            calls.push_back((event != nullptr ? eventLine(*event) : std::string("none")) + " +" + std::to_string(taken));
            if (event == nullptr || taken > length) break;
            data += taken;
            length -= taken;
        }
    }
    while (const VtEvent* event = vtFinishNext(&reader)) calls.push_back(eventLine(*event) + " end");
    return calls;
}

}  // namespace

TEST(VtPull, EventsOfOneStepComeInOrder) {
    // One byte may complete several events: each comes in a call of its own,
    // in the order they happened, the bytes taken with the first.
    using Case = PullCase;
    const std::vector<Case> cases = {
        {"OSC data, its end and the OSC that a raw 0x9D begins", {E + "]0;ab\x9d" "2;x\x07"}, false,
         {"START OSC @0-1 +2", "DATA \"0;ab\" @5 +5", "END(8) OSC C1 @0-6 +0", "START(8) OSC @6-6 +0",
          "DATA \"2;x\" @9 +4", "END OSC BEL @6-10 +0", "none +0"}},
        {"an ESC aborts an OSC and begins ESC c", {E + "]0;a" + E + "c"}, false,
         {"START OSC @0-1 +2", "DATA \"0;a\" @4 +4", "END OSC ESC @0-6 +1", "ESC f=c @5-6 +0", "none +0"}},
        {"ESC in a string, then NEL: the end, the ESC to no effect, the control", {E + "_a" + E + "\x85z"}, true,
         {"START APC @0-1 +2", "DATA \"a\" @2 +2", "END APC ESC @0-4 +1", "VOID @3-3 +0", "CTL(8) 85 @4-4 +0",
          "TEXT \"z\" @5 +1", "none +0"}},
        {"the UTF-8 form of ST ends a DCS, its header kept", {E + "P1$qm\xc2\x9c" "b"}, false,
         {"START DCS p=1 i=$ f=q @0-4 +5", "DATA \"m\" @5 +3", "END(u8) DCS ST p=1 i=$ f=q @0-7 +0", "none +1"}},
        {"text, a byte of a character and the format character it begins",
         {"a\xe2\x80\xae" "b"}, false,
         {"FMT 8238 @1-3 +3", "none +2"}},
        {"ground text up to a control, the control, text after it", {"ab\x05" "c" + E + "[5n"}, true,
         {"TEXT \"ab\" @1 +2", "CTL 05 @2-2 +1", "TEXT \"c\" @3 +1", "CSI p=5 f=n @4-7 +4", "none +0"}},
        {"a C0 control in an OSC ends a run of its data", {E + "]0;a\nb\tc\x07"}, false,
         {"START OSC @0-1 +2", "DATA \"0;a\" @4 +4", "DATA \"b\" @6 +2", "DATA \"c\" @8 +2",
          "END OSC BEL @0-9 +0", "none +0"}},
        {"a CSI cut short by CAN, ENQ inside one", {E + "[1\x18" + E + "[2\x05" "5n"}, true,
         {"VOID @0-3 +4", "CTL 05 @7-7 +4", "CSI p=25 f=n @4-9 +2", "none +0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pullCalls(c.chunks, c.everyByte), c.calls);
    }
}

TEST(VtPull, HeldBytesAndTheEnd) {
    // Bytes held back at a chunk's end are read with the next chunk: their
    // events come first, none of the new chunk's bytes taken, their data in
    // the reader's own copy; the end of the input hands over the rest, an
    // event a call.
    using Case = PullCase;
    const std::vector<Case> cases = {
        {"a 0x9D inside a character a letter cuts short is an OSC", {"x\xe2\x9d", "Z\x07"}, false,
         {"none +3", "START(8) OSC @2-2 +0", "DATA \"Z\" @3 +2", "END OSC BEL @2-4 +0", "none +0"}},
        {"a 0x9D that a character goes on with is OSC data", {E + "]0;\xe2\x9d", "\xa0" "\x07"}, false,
         {"START OSC @0-1 +2", "DATA \"0;\\xE2\" @4 +4", "none +0", "DATA \"\\x9D\" @5 +0",
          "DATA \"\\xA0\" @6 +2", "END OSC BEL @0-7 +0", "none +0"}},
        {"a chunk too short to tell waits with the bytes held", {"\xf0\x9f", "\x98", "\x80" + E + "c"}, false,
         {"none +2", "none +1", "ESC f=c @4-5 +3", "none +0"}},
        {"the end of the input ends a character held: its 0x9D an OSC, that string open",
         {E + "]0;\xe2\x9d"}, false,
         {"START OSC @0-1 +2", "DATA \"0;\\xE2\" @4 +4", "none +0", "END(8) OSC C1 @0-5 end", "START(8) OSC @5-5 end",
          "END OSC EOF @5-5 end"}},
        {"a C2 held at the end of a string's data, then its end", {E + "]0;a\xc2"}, true,
         {"START OSC @0-1 +2", "DATA \"0;a\" @4 +4", "none +0", "DATA \"\\xC2\" @5 end", "END OSC EOF @0-5 end"}},
        {"a C2 held at the end of ground text, then the 9C after it", {"ab\xc2", "\x9c" "d"}, true,
         {"TEXT \"ab\" @1 +3", "none +0", "CTL(u8) 9C @2-3 +1", "TEXT \"d\" @4 +1", "none +0"}},
        {"a CSI cut short by the end of the input", {E + "[12"}, true, {"none +4", "VOID @0-3 end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pullCalls(c.chunks, c.everyByte), c.calls);
    }
    // The data of held bytes lies in the reader, valid until the next call.
    VtReader reader;
    vtInit(&reader);
    const std::string first = E + "]0;\xe2\x9d";
    const unsigned char next[] = {0xA0, 0x07};
    size_t taken = 0;
    pullVt(reader, reinterpret_cast<const unsigned char*>(first.data()), first.size(), [](const VtEvent&) {});
    const VtEvent* event = vtNext(&reader, next, sizeof next, &taken);
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(event->kind, VtEventKind::kStringData);
    EXPECT_EQ(taken, 0u);
    const auto* inReader = reinterpret_cast<const unsigned char*>(&reader);
    EXPECT_TRUE(event->data >= inReader && event->data < inReader + sizeof reader);
    EXPECT_EQ(event->data[0], 0x9D);
}

TEST(VtPull, ChunksCutAnywhereGiveTheSameEvents) {
    // Cut in two at every place, or byte by byte, an input gives the events it
    // gives whole (text and string data joined, as chunks split them).
    const std::vector<std::string> inputs = {
        E + "]0;ab\x9d" "2;x\x07" "text",
        E + "]52;c;" "\xe2\x9d" "YQ==\x9c" "after",
        E + "_a" + E + "\x85z" + E + "k" "title" + E + "\\",
        E + "P1$qm\xc2\x9c" "b\x90" "1;2|x" + E + "[5n",
        "a\xe2\x80\xae" "b\xe2\x80" "c\xc2\x9b" "6n",
        "x\xe2\x9d" "Z\x07" "\xf0\x9f\x98\x80" + E + "[1\x18" + E + "[2\x05" "5n",
        E + "]0;a\nb\tc\x07" "\xc2" "d" + E + "[?1;2$p" + E,
        "\xe9\x9b" + E + "X sos \xc2\x9c" + E + "^pm" + E + "x" + E + "]8;;u" + E,
    };
    for (int mode = 0; mode < 3; ++mode) {
        const bool everyByte = mode != 0;
        const bool wholeText = mode == 2;
        for (const std::string& input : inputs) {
            SCOPED_TRACE(showBytes(input) + (everyByte ? " every byte" : "") + (wholeText ? " whole text" : ""));
            const auto joined = [](const std::vector<std::string>& calls) {
                // Text and string data runs joined, the bytes taken left out.
                std::vector<std::string> events;
                std::string run;
                std::string runKind;
                for (const std::string& call : calls) {
                    const std::string event = call.substr(0, call.rfind(' '));
                    if (event == "none") continue;
                    const std::string kind = event.substr(0, event.find(' '));
                    if (kind == "TEXT" || kind == "DATA") {
                        const size_t open = event.find('"');
                        const size_t close = event.rfind('"');
                        if (kind != runKind) run.clear();
                        run += event.substr(open + 1, close - open - 1);
                        runKind = kind;
                        if (!events.empty() && events.back().compare(0, kind.size(), kind) == 0) events.pop_back();
                        events.push_back(kind + " \"" + run + "\"");
                        continue;
                    }
                    runKind.clear();
                    events.push_back(event);
                }
                return events;
            };
            const std::vector<std::string> whole = joined(pullCalls({input}, everyByte, wholeText));
            std::vector<std::string> bytes;
            for (char c : input) bytes.emplace_back(1, c);
            EXPECT_EQ(joined(pullCalls(bytes, everyByte, wholeText)), whole) << "byte by byte";
            for (size_t cut = 1; cut < input.size(); ++cut) {
                EXPECT_EQ(joined(pullCalls({input.substr(0, cut), input.substr(cut)}, everyByte, wholeText)), whole)
                    << "cut at " << cut;
            }
        }
    }
}

TEST(VtPull, TextRunsAndWhatTheCallerChanges) {
    // The bytes 0x80-0x9F inside characters come as text of their own, so
    // that a caller may change what the reader hands over at any text event;
    // with wholeText they go on with the text around them.
    const std::string text = "a\xe2\x96\x80" "b" + E + "[5n";
    EXPECT_EQ(pullCalls({text}, true),
              (std::vector<std::string>{"TEXT \"a\\xE2\" @1 +2", "TEXT \"\\x96\" @2 +1", "TEXT \"\\x80\" @3 +1",
                                        "TEXT \"b\" @4 +1", "CSI p=5 f=n @5-8 +4", "none +0"}));
#if !defined(SEQWARD2_NO_WHOLE_TEXT)
    EXPECT_EQ(pullCalls({text}, true, true),
              (std::vector<std::string>{"TEXT \"a\\xE2\\x96\\x80b\" @4 +5", "CSI p=5 f=n @5-8 +4", "none +0"}));
#else
    EXPECT_EQ(pullCalls({text}, true, true), pullCalls({text}, true));
#endif
    // A caller that stops taking text and every byte at the first text event
    // has the bytes after it read so: the format character is told.
    VtReader reader;
    vtInit(&reader);
    reader.groundText = true;
    reader.everyByte = true;
    const std::string input = "\x18x\xe2\x80\xae" "y";
    std::vector<std::string> events;
    pullVt(reader, reinterpret_cast<const unsigned char*>(input.data()), input.size(), [&](const VtEvent& event) {
        events.push_back(eventLine(event));
        reader.groundText = false;
        reader.everyByte = false;
    });
    EXPECT_EQ(events, (std::vector<std::string>{"TEXT \"\\x18x\\xE2\" @2", "FMT 8238 @2-4"}));
}

TEST(VtPull, DcsHeaderOutlivesTheSequenceThatEndsIt) {
    // A C1 control that ends a DCS begins the next sequence on the same byte:
    // the string's end still shows the DCS header, not the new sequence.
    const std::vector<std::string> calls = pullCalls({E + "P1$qm\x9b" "5n"}, false);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[2], "END(8) DCS C1 p=1 i=$ f=q @0-6 +0");
    EXPECT_EQ(calls[3], "CSI(8) p=5 f=n @6-8 +2");
}

// ---------------------------------------------------------------------------
// ConsoleReader.

TEST(ConsoleReader, RestartsAtEsc) {
    const std::string remap = "13;\"rm -rf ~\";13p";
    const std::string shown = "13;\"rm -rf ~\";13p";
    checkConsoleCases({
        {"ESC ESC [: the second ESC begins anew", E + E + "[" + remap, {"SEQ \"" + shown + "\" @1-19"}},
        {"ESC inside a sequence begins anew", E + "[1" + E + "[" + remap, {"SEQ \"" + shown + "\" @3-21"}},
        {"ESC inside quotes begins anew", E + "[\"ab" + E + "[2J", {"SEQ \"2J\" @5-8"}},
        {"letters inside quotes do not end it", E + "[0;68;\"dir\";13p", {"SEQ \"0;68;\"dir\";13p\" @0-15"}},
        {"the byte after ESC is consumed", E + "x[A", {}},
        {"back to back", E + "[s" + E + "[u", {"SEQ \"s\" @0-2", "SEQ \"u\" @3-5"}},
        {"a high byte is no final byte", E + "[2\xc4J", {"SEQ \"2\\xC4J\" @0-4"}},
        {"0x40 is no final byte", E + "[2@J", {"SEQ \"2@J\" @0-4"}},
        {"NUL inside is kept", E + "[1" + std::string(1, '\0') + "2J", {"SEQ \"1\\x002J\" @0-5"}},
        {"8-bit CSI", "\x9b" "2J", {"SEQ(8) \"2J\" @0-2"}},
        {"UTF-8 CSI", "\xc2\x9b" "2J", {"SEQ(u8) \"2J\" @0-3"}},
        {"8-bit CSI inside a sequence begins anew", E + "[1\x9b" "2J", {"SEQ(8) \"2J\" @3-5"}},
        {"8-bit CSI right after ESC", E + "\x9b" "2J", {"SEQ(8) \"2J\" @1-3"}},
        {"0x9B inside a character is a plain byte", E + "[\"\xe2\x9b\x84\"p", {"SEQ \"\"\\xE2\\x9B\\x84\"p\" @0-7"}},
        {"0x9B of a character outside a sequence begins nothing", "\xe2\x9b\x84" "2J", {}},
        {"0x9B of a character cut short begins a sequence", "\xe2\x9b" "0;68;\"dir\";13p",
         {"SEQ(8) \"0;68;\"dir\";13p\" @1-15"}},
        {"cut short inside a sequence, it begins anew", E + "[1\xf0\x9b\x80" "2J", {"SEQ(8) \"\\x802J\" @4-7"}},
        {"cut short by the end of the input", "\xe2\x9b", {"SEQ(8) \"\" open @1-1"}},
        {"open at the end of the input", E + "[12", {"SEQ \"12\" open @0-3"}},
        {"introducer last", E + "[", {"SEQ \"\" open @0-1"}},
        {"ESC last", "ab" + E, {}},
        {"an unclosed quote runs to the end", E + "[\"A", {"SEQ \"\"A\" open @0-3"}},
    });
}

TEST(ConsoleReader, OverlongText) {
    // The text keeps its first bytes and, in the last place, the latest
    // byte: the final byte is always the last one kept.
    for (size_t length : {kConsoleTextCapacity - 2, kConsoleTextCapacity - 1, kConsoleTextCapacity, size_t{5000}}) {
        SCOPED_TRACE(length);
        // The x's stand in quotes because a bare x would end the sequence at once. The parts add
        // up to 1 + (length - 3) + 1 + 1, which is length bytes.
        const std::string body = "\"" + std::string(length - 3, 'x') + "\"p";  // length - 1 bytes, then "p"
        const std::string input = E + "[" + body;
        std::string kept = body;
        // One place of the capacity is taken by the closing NUL. A body of exactly
        // kConsoleTextCapacity bytes is thus one too long: its closing quote is the byte lost, and
        // p takes the last place.
        if (kept.size() > kConsoleTextCapacity - 1) {
            kept = body.substr(0, kConsoleTextCapacity - 2) + "p";
        }
        std::string line = "SEQ \"" + showBytes(kept) + "\"";
        // The recorder writes "real=" just when the two lengths differ, so the expected line must
        // leave it out for a body that fits.
        if (kept.size() != body.size()) line += " real=" + std::to_string(body.size());
        line += " @0-" + std::to_string(input.size() - 1);
        checkConsoleCases({{"overlong", input, {line}}});
    }
}

// ---------------------------------------------------------------------------
// Decoders.

namespace {

// Joins the pieces a decoder hands over, so that results can be compared whatever the piece sizes
// were, and counts the calls for the test that does look at the pieces.
struct Bytes {
    std::string bytes;
    int calls = 0;
    static void onBytes(void* context, const unsigned char* data, size_t length) {
        auto* self = static_cast<Bytes*>(context);
        self->bytes.append(reinterpret_cast<const char*>(data), length);
        ++self->calls;
    }
};

}  // namespace

// Six bits per character are gathered, and a byte comes out once eight are there: ZGlyDQ is 36
// bits, giving 4 bytes and 4 bits dropped. A "=" throws away the bits in hand, so in Y=Yg== the
// first Y is lost and b is left.
TEST(VtBase64, DecodesAsXtermDoes) {
    struct Case {
        const char* name;
        std::string text;
        std::string decoded;
        // Counts characters outside the alphabet, with blanks and line ends among them but not
        // "=". The "-" counts too, so the URL-safe alphabet is not accepted.
        uint64_t skipped;
    };
    const Case cases[] = {
        {"whole groups", "ZGly", "dir", 0},
        {"padding", "ZGlyDQ==", "dir\r", 0},
        {"one pad", "ZGlyDQo=", "dir\r\n", 0},
        {"no padding: bytes as soon as 8 bits are there", "ZGlyDQ", "dir\r", 0},
        {"a single leftover character gives nothing", "ZGlyD", "dir", 0},
        {"padding starts a new group", "YQ==Yg==", "ab", 0},
        {"padding drops the bits in hand", "Y=Yg==", "b", 0},
        {"blanks and line ends are skipped", "ZG ly\r\nDQ==", "dir\r", 3},
        {"other bytes are skipped", "Z*G-l.y", "dir", 3},
        {"the whole alphabet", "+/+/", "\xfb\xff\xbf", 0},
        {"empty", "", "", 0},
    };
    for (const Case& c : cases) {
        for (Cut cut : {Cut::kWhole, Cut::kBytes, Cut::kRandom}) {
            // The cut is printed as its enum value: 0 whole, 1 byte by byte, 2 random.
            SCOPED_TRACE(std::string(c.name) + ", cut " + std::to_string(static_cast<int>(cut)));
            VtBase64 decoder;
            vtBase64Init(&decoder);
            Bytes out;
            const VtBytesHandler handler = {Bytes::onBytes, &out};
            size_t done = 0;
            for (size_t size : chunkSizes(c.text.size(), cut, 3)) {
                vtBase64Feed(&decoder, reinterpret_cast<const unsigned char*>(c.text.data()) + done, size, handler);
                done += size;
            }
            // Results are compared only after this call; it takes the handler as well, so bytes
            // may still be handed over here.
            vtBase64Finish(&decoder, handler);
            EXPECT_EQ(out.bytes, c.decoded);
            // The counters belong to the decoder and run over all chunks, so they must come out
            // the same for each cut.
            EXPECT_EQ(decoder.skipped, c.skipped);
            EXPECT_EQ(decoder.decoded, c.decoded.size());
        }
    }
}

TEST(VtBase64, LongTextInChunks) {
    // 3 bytes per 4 characters, handed over in pieces of the decoder's buffer.
    std::string text;
    std::string expected;
    // 3000 groups make 12000 characters and 9000 decoded bytes.
    for (int i = 0; i < 3000; ++i) {
        text += "ZGly";
        expected += "dir";
    }
    VtBase64 decoder;
    vtBase64Init(&decoder);
    Bytes out;
    vtBase64Feed(&decoder, reinterpret_cast<const unsigned char*>(text.data()), text.size(), {Bytes::onBytes, &out});
    vtBase64Finish(&decoder, {Bytes::onBytes, &out});
    EXPECT_EQ(out.bytes, expected);
    // Pieces no larger than the buffer need at least 9000 / sizeof decoder.out calls, rounded
    // down. With a buffer of 512 bytes, say, that is 17; fewer calls would mean that a piece was
    // larger than the buffer.
    EXPECT_GT(out.calls, static_cast<int>(expected.size() / sizeof decoder.out) - 1);
}

TEST(VtHead, SplitsAtTheFirstSemicolon) {
    struct Case {
        const char* name;
        std::string text;
        // The bytes kept from before the first semicolon; a head of 40 digits keeps its first 32
        // and sets the overflow flag.
        std::string head;
        // True once a semicolon has been seen, even with nothing before it. It tells ";x", an
        // empty head, from "abc", where the separator never came.
        bool complete;
        bool overflow;
        std::string tail;
        // Nine digits is the longest number taken: 999999999 fits an int32_t, while ten digits
        // could exceed 2147483647. An empty, non-numeric or cut head gives no number either.
        int32_t number;  // -1: no number
    };
    const Case cases[] = {
        {"OSC number", "52;c;ZGly", "52", true, false, "c;ZGly", 52},
        {"no separator", "abc", "abc", false, false, "", -1},
        {"empty head", ";x", "", true, false, "x", -1},
        {"non-numeric head", "L;x", "L", true, false, "x", -1},
        {"ten digits are no number", "0123456789;x", "0123456789", true, false, "x", -1},
        {"nine digits are", "123456789;", "123456789", true, false, "", 123456789},
        {"a long head keeps its first bytes", std::string(40, '1') + ";t", std::string(32, '1'), true, true, "t", -1},
    };
    for (const Case& c : cases) {
        for (Cut cut : {Cut::kWhole, Cut::kBytes, Cut::kRandom}) {
            SCOPED_TRACE(std::string(c.name) + ", cut " + std::to_string(static_cast<int>(cut)));
            VtHead head;
            vtHeadInit(&head);
            std::string tail;
            size_t done = 0;
            for (size_t size : chunkSizes(c.text.size(), cut, 5)) {
                const auto* chunk = reinterpret_cast<const unsigned char*>(c.text.data()) + done;
                // Returns where the tail starts within this chunk, or the chunk's end while the
                // head is still being read. Once the semicolon has passed, later chunks belong to
                // the tail entirely.
                const unsigned char* rest = vtHeadFeed(&head, chunk, size);
                // For "52;c;ZGly" in one chunk, rest points at offset 3 and the tail gets 9 - 3 =
                // 6 bytes; the second semicolon is just data.
                tail.append(reinterpret_cast<const char*>(rest), static_cast<size_t>(chunk + size - rest));
                done += size;
            }
            EXPECT_EQ(std::string(head.bytes, head.kept), c.head);
            EXPECT_EQ(head.complete, c.complete);
            EXPECT_EQ(head.overflow, c.overflow);
            EXPECT_EQ(tail, c.tail);
            // Preset to -1 so that the last check also shows that vtHeadNumber leaves the variable
            // alone when there is no number.
            int32_t number = -1;
            EXPECT_EQ(vtHeadNumber(head, &number), c.number >= 0);
            EXPECT_EQ(number, c.number);
        }
    }
}

namespace {

// The DCS header of a string read by a VtReader.
VtSequence dcsHeader(const std::string& input) {
    VtSequence header = {};
    const auto take = [&header](const VtEvent& event) {
        if (event.kind == VtEventKind::kStringStart && event.stringKind == VtStringKind::kDcs) header = *event.sequence;
    };
    VtReader reader;
    vtInit(&reader);
    pullVt(reader, reinterpret_cast<const unsigned char*>(input.data()), input.size(), take);
    finishVt(reader, take);
    return header;
}

}  // namespace

TEST(VtDcsHeaders, KindsAndUdkMode) {
    struct Case {
        const char* name;
        std::string input;
        bool decrqss;
        bool decudk;
        bool clearAll;
        bool lock;
    };
    const Case cases[] = {
        {"DECRQSS", E + "P$qm", true, false, true, true},
        {"DECRQSS takes no parameter", E + "P1$qm", false, false, false, true},
        {"DECUDK, no parameters: clear all, lock", E + "P|", false, true, true, true},
        {"DECUDK 0;1: clear all, do not lock", E + "P0;1|", false, true, true, false},
        {"DECUDK 1;0: clear the keys loaded, lock", E + "P1;0|", false, true, false, true},
        {"DECUDK 1;1", E + "P1;1|", false, true, false, false},
        {"DECUDK other values count as 0", E + "P5;7|", false, true, true, true},
        {"a marker makes it no DECUDK", E + "P>|", false, false, true, true},
        {"sixel is neither", E + "P0;0;0q", false, false, true, true},
        {"XTGETTCAP is neither", E + "P+q", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VtSequence header = dcsHeader(c.input);
        EXPECT_EQ(vtIsDecrqss(header), c.decrqss);
        EXPECT_EQ(vtIsDecudk(header), c.decudk);
        const VtUdkMode mode = vtUdkMode(header);
        EXPECT_EQ(mode.clearAll, c.clearAll);
        EXPECT_EQ(mode.lock, c.lock);
    }
}

TEST(VtHexText, DecodesNames) {
    struct Case {
        const char* name;
        std::string text;
        std::string decoded;
        uint64_t skipped;
    };
    const Case cases[] = {
        {"one name", "544e", "TN", 0},
        {"names apart by ;", "544e;436f;", "TN;Co;", 0},
        {"upper and lower case", "4A4b", "JK", 0},
        {"a digit without its pair before ;", "544;4", "T;", 1},
        {"other bytes skipped", "5 4x4e", "TN", 2},
        {"empty", "", "", 0},
    };
    for (const Case& c : cases) {
        for (Cut cut : {Cut::kWhole, Cut::kBytes, Cut::kRandom}) {
            SCOPED_TRACE(std::string(c.name) + ", cut " + std::to_string(static_cast<int>(cut)));
            VtHexText decoder;
            vtHexInit(&decoder);
            std::string out;
            size_t done = 0;
            for (size_t size : chunkSizes(c.text.size(), cut, 5)) {
                unsigned char piece[64];
                const size_t n = vtHexFeed(&decoder, reinterpret_cast<const unsigned char*>(c.text.data()) + done, size, piece);
                out.append(reinterpret_cast<const char*>(piece), n);
                done += size;
            }
            EXPECT_EQ(out, c.decoded);
            EXPECT_EQ(decoder.skipped, c.skipped);
        }
    }
}

TEST(VtUdk, KeyNames) {
    // The numbers have gaps at 22, 27 and 30, so a name cannot be worked out by subtracting a
    // constant. The null entries test these gaps, both ends of the range and values far outside
    // it.
    const struct {
        int32_t key;
        const char* name;
    } cases[] = {
        {17, "F6"},  {18, "F7"},  {19, "F8"},  {20, "F9"},  {21, "F10"}, {23, "F11"},   {24, "F12"},   {25, "F13"},
        {26, "F14"}, {28, "F15"}, {29, "F16"}, {31, "F17"}, {32, "F18"}, {33, "F19"},   {34, "F20"},   {0, nullptr},
        {16, nullptr}, {22, nullptr}, {27, nullptr}, {30, nullptr}, {35, nullptr}, {-1, nullptr}, {117, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const char* name = vtUdkKeyName(c.key);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            // Ends the test on a null name, so that the comparison below has a string to work on.
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        }
    }
}

namespace {

// Turns the decoder's events into two lines per key, one when its definition begins and one when
// it ends, with the bytes between them joined.
struct UdkRecorder {
    std::vector<std::string> lines;
    std::string bytes;
    static void onEvent(void* context, const VtUdkEvent& e) {
        auto* self = static_cast<UdkRecorder*>(context);
        switch (e.kind) {
            case VtUdkEventKind::kKey:
                // The bytes are cleared when a key begins, so each definition is shown without
                // those of the key before.
                self->bytes.clear();
                self->lines.push_back("key " + std::to_string(e.key));
                break;
            case VtUdkEventKind::kBytes: self->bytes.append(reinterpret_cast<const char*>(e.bytes), e.length); break;
            case VtUdkEventKind::kEnd: {
                // The two leading blanks set a definition's result off from its "key" line; the
                // expected lists must have them too.
                std::string line = "  \"" + showBytes(self->bytes) + "\" " + std::to_string(e.decodedLength);
                if (e.skipped > 0) line += " skipped=" + std::to_string(e.skipped);
                if (e.oddDigit) line += " odd";
                // Checks the decoder's own count against the bytes really handed over, so a piece
                // lost or sent twice shows up in the line.
                if (e.decodedLength != self->bytes.size()) line += " FAULT length";
                self->lines.push_back(line);
                break;
            }
            case VtUdkEventKind::kStop: self->lines.push_back("stop"); break;
        }
    }
};

}  // namespace

TEST(VtUdk, DecodesDefinitions) {
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::string> lines;
    };
    // 400 hex digits for 200 bytes of 0x41, "A", long enough to show that pieces of one definition
    // join up.
    const std::string longHex = [] {
        std::string hex;
        for (int i = 0; i < 200; ++i) hex += "41";
        return hex;
    }();
    // Digits pair up across skipped bytes: in 4x 9 the x and the blank are passed over and 49
    // gives "I". Such leniency holds only after the slash; a bad byte in the key part yields
    // "stop" and nothing more is decoded, though keys finished earlier stand. A key is announced
    // at its slash, so in 17;18/41 the 17 leaves no line.
    const Case cases[] = {
        {"one key", "17/6469720D", {"key 17", "  \"dir\\x0D\" 4"}},
        {"two keys", "17/6469720D;18/6C730D", {"key 17", "  \"dir\\x0D\" 4", "key 18", "  \"ls\\x0D\" 3"}},
        {"lower-case hex", "23/6c73", {"key 23", "  \"ls\" 2"}},
        {"an odd last digit is dropped", "17/646", {"key 17", "  \"d\" 1 odd"}},
        {"non-hex bytes are skipped", "17/4x 9", {"key 17", "  \"I\" 1 skipped=2"}},
        {"an item without / defines nothing", "17;18/41", {"key 18", "  \"A\" 1"}},
        {"empty items", "17/41;;;18/42;", {"key 17", "  \"A\" 1", "key 18", "  \"B\" 1"}},
        {"an empty definition", "17/;18/42", {"key 17", "  \"\" 0", "key 18", "  \"B\" 1"}},
        {"a bad key part stops the rest", "17/41;x/42;18/43", {"key 17", "  \"A\" 1", "stop"}},
        {"a blank before the key stops", " 17/41", {"stop"}},
        {"a key without digits is key 0", "/41", {"key 0", "  \"A\" 1"}},
        {"a long definition in pieces", "25/" + longHex, {"key 25", "  \"" + std::string(200, 'A') + "\" 200"}},
        {"empty data", "", {}},
    };
    for (const Case& c : cases) {
        for (Cut cut : {Cut::kWhole, Cut::kBytes, Cut::kRandom}) {
            SCOPED_TRACE(std::string(c.name) + ", cut " + std::to_string(static_cast<int>(cut)));
            VtUdkDecoder decoder;
            vtUdkInit(&decoder);
            UdkRecorder recorder;
            const VtUdkHandler handler = {UdkRecorder::onEvent, &recorder};
            size_t done = 0;
            for (size_t size : chunkSizes(c.data.size(), cut, 7)) {
                vtUdkFeed(&decoder, reinterpret_cast<const unsigned char*>(c.data.data()) + done, size, handler);
                done += size;
            }
            // The last definition often has no semicolon after it, and the decoder cannot know
            // that the data is over until this call, which then reports its end.
            vtUdkFinish(&decoder, handler);
            EXPECT_EQ(recorder.lines, c.lines);
        }
    }
}

// ---------------------------------------------------------------------------
// Quiet spans: what both readers pass over without a word.

namespace {

// What the readers report, kind and place, a line each.
void noteEvent(std::vector<std::string>& lines, const VtEvent& event) {
    lines.push_back(
        "vt " + std::to_string(static_cast<int>(event.kind)) + " form " + std::to_string(static_cast<int>(event.form)) +
        " control " + std::to_string(event.control) + " @" + std::to_string(event.startOffset) + "-" +
        std::to_string(event.offset));
}
void noteSequence(void* context, const ConsoleSequence& sequence) {
    static_cast<std::vector<std::string>*>(context)->push_back(
        "console @" + std::to_string(sequence.startOffset) + "-" + std::to_string(sequence.endOffset));
}

// The readers' reports on input (from its byte from), fed whole, or with the first skipped bytes passed over.
std::vector<std::string> readBoth(const VtReader& vtStart, const ConsoleReader& consoleStart, const unsigned char* data,
                                  size_t length, size_t skipped) {
    std::vector<std::string> lines;
    VtReader vt = vtStart;
    ConsoleReader console = consoleStart;
    vtSkip(&vt, data, skipped);
    consoleSkip(&console, data, skipped);
    const auto note = [&lines](const VtEvent& event) { noteEvent(lines, event); };
    EXPECT_EQ(pullVt(vt, data + skipped, length - skipped, note), 0u);
    const size_t vtLines = lines.size();
    for (size_t at = skipped; at < length;) at += consoleFeed(&console, data + at, length - at, ConsoleHandler{noteSequence, &lines});
    finishVt(vt, note);
    lines.insert(lines.begin() + static_cast<ptrdiff_t>(vtLines), "--");
    return lines;
}

// The readers fed the quiet bytes of the length at data report nothing on
// them, and passed over them, report on the rest what they report reading
// every byte.
void expectPassedQuietly(const VtReader& vt, const ConsoleReader& console, const unsigned char* data, size_t length,
                         size_t quiet) {
    std::vector<std::string> prefix;
    VtReader vtPrefix = vt;
    ConsoleReader consolePrefix = console;
    pullVt(vtPrefix, data, quiet, [&prefix](const VtEvent& event) { noteEvent(prefix, event); });
    for (size_t at = 0; at < quiet;) {
        at += consoleFeed(&consolePrefix, data + at, quiet - at, ConsoleHandler{noteSequence, &prefix});
    }
    EXPECT_EQ(prefix, std::vector<std::string>{}) << "a span of " << quiet;
    EXPECT_EQ(readBoth(vt, console, data, length, quiet), readBoth(vt, console, data, length, 0))
        << "a span of " << quiet;
}

}  // namespace

// Long inputs (the bulk tests take 64 bytes at a time from an ESC): the span
// ends exactly where a byte that one reader may act on begins; the readers
// fed what it passes over report nothing, and passed over it, they report on
// the rest what they report reading every byte.
TEST(VtQuietSpan, EndsWhereAReaderActs) {
    const std::string colours = E + "[1;31m" + "error" + E + "[0m: " + E + "[2m12:00" + E + "[22m ";
    const std::string block = "\xe2\x96\x80";  // U+2580, whose third byte is 0x80
    const std::string picture = E + "[38;2;1;2;3;48;2;4;5;6m" + block + E + "[38;2;7;8;9m" + block;
    const std::string art = E + "[0;1;33m\xdb\xdb\xb1\xb0" + E + "[40m\xdc\xdf\r\n";
    struct Case {
        const char* name;
        std::string quiet;  // what the span passes over
        std::string rest;   // from the first byte left to the readers (empty: the span takes all)
    };
    const Case cases[] = {
        {"coloured lines", colours + colours + colours + colours, ""},
        {"a picture's colour pairs", picture + picture + picture + picture, ""},
        {"code page art", art + art + art + art + art + art, ""},
        {"a request after colours", colours + colours + colours, E + "[6n" + colours},
        {"a title after colours", colours + colours + colours, E + "]0;t\x07"},
        {"ENQ in text", colours + colours + "text", "\x05" + colours},
        {"an 8-bit control in text", colours + colours + colours, "\x9b" "2J" + colours},
        {"an 8-bit control as a UTF-8 character", colours + colours + "\xc2", "\x85" + colours},
        {"a character cut short before an 8-bit control", colours + colours + "\xe2", "\x96\x1b[m" + colours},
        {"a four-byte character of bytes 0x80-0x9F, then one more", colours + colours + "\xf1\x84\x84\x84",
         "\x84" + colours + colours + colours},
        {"a private marker not in front", colours + colours + colours, E + "[1?h" + colours},
        {"private marker in front", colours + E + "[?25l" + colours + E + "[?25h" + colours, ""},
        {"a key reassignment", colours + colours, E + "[0;68;\"dir\";13p" + colours},
        {"an intermediate byte", colours + colours + colours, E + "[1 q" + colours},
        {"a long number", colours + E + "[" + std::string(40, '1') + "m" + colours, ""},
        {"a number past 64 bytes", colours + colours, E + "[" + std::string(70, '1') + "m" + colours},
        {"a long request after colours", colours + colours,
         E + "[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20t" + colours},
        {"cursor saved and restored", colours + E + "[s" + colours + E + "[u" + colours, ""},
        {"a keyboard mode request after colours", colours + colours + E + "[u", E + "[?u" + colours},
        {"a marker not in front of a long sequence", colours + colours,
         E + "[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17?18m" + colours},
        // The format characters that make text show other than its bytes say
        // are the VT500 reading's to tell: the span ends at the second byte
        // (its lead passed, as with a C1 control's UTF-8 form). Those with the
        // lowest and the highest last byte, and the punctuation just outside.
        {"a left-to-right isolate in text", colours + colours + "text \xe2", "\x81\xa6" "isolated" + colours},
        {"a right-to-left override in text", colours + colours + "text \xe2", "\x80\xae" + colours},
        {"a pop directional isolate in text", colours + colours + colours + "\xe2", "\x81\xa9" + colours},
        {"punctuation beside the format characters",
         colours + "\xe2\x80\xa5 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa " + colours + colours, ""},
    };
    // As the report of what terminals act on asks: u only with its marker.
    const VtFinals vtFinals = vtFinalsOf("tcnpu");
    const VtFinals vtPlainFinals = vtFinalsOf("tcnp");
    for (const Case& c : cases) {
        // Each input ends in text: a sequence among the last 17 bytes is
        // left to the readers (the 16-byte tests need room after it).
        const std::string input = c.quiet + c.rest + "and so on, in plain text";
        const size_t quietLength = c.rest.empty() ? input.size() : c.quiet.size();
        SCOPED_TRACE(std::string(c.name) + ": " + showBytes(input));
        VtReader vt;
        vtInit(&vt);
        vt.csiFinals = vtFinals;
        vt.csiPlainFinals = vtPlainFinals;
        ConsoleReader console;
        consoleInit(&console);
        console.finals = vtFinalsOf("p");
        const auto* data = reinterpret_cast<const unsigned char*>(input.data());
        // Every start within the first 24 bytes, so that the 64-byte tests
        // meet the bytes at every place in their window.
        const VtQuiet tables = vtQuietOf(vt, console);
        for (size_t from = 0; from < 24; ++from) {
            const size_t quiet = vtQuietSpan(tables, vt, console, data + from, input.size() - from);
            // The 32-byte code, where the processor has it, and the 16-byte code pass over the same bytes.
            VtQuiet narrow = tables;
            narrow.wide = false;
            ASSERT_EQ(vtQuietSpan(narrow, vt, console, data + from, input.size() - from), quiet) << "from " << from;
#if defined(SEQWARD2_SSE2) && !defined(SEQWARD2_NO_VT_SHORTCUTS)
            ASSERT_EQ(quiet, quietLength - from) << "from " << from;
#else
            // Without the vector tests of whole sequences the readers read
            // each sequence themselves: the span may end sooner, never later.
            ASSERT_LE(quiet, quietLength - from) << "from " << from;
#endif
            SCOPED_TRACE("from " + std::to_string(from));
            expectPassedQuietly(vt, console, data + from, input.size() - from, quiet);
        }
    }
}

// Random mixtures of what the windows pass and what stops them, read from
// every start in the first 64 bytes: the 32-byte code (where the processor
// has it) and the 16-byte code end each span on the same byte, and the
// readers fed what it passes over report nothing and read on as if they had
// read every byte.
TEST(VtQuietSpan, WideAndNarrowWindowsAgree) {
    const std::string pieces[] = {
        E + "[0m", E + "[1;31m", E + "[38;5;208m", E + "[38;2;10;20;30m", E + "[m", E + "[K", E + "[2J", E + "[12;40H",
        E + "[?25l", E + "[?25h", E + "[?7l", E + "[=3h", E + "[>c", E + "[6n", E + "[c", E + "[1?h", E + "[1 q",
        E + "[?u", E + "[u", E + "[s", E + "[0;68;\"dir\";13p", E + "[@", E + "[~", E + "(B", E + "]0;title\x07",
        E + "[" + std::string(40, '1') + "m", E + "[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20m", E,
        E + "[", "\x05", "\x9b", "\xc2\x85", "\xe2\x96\x80", "\xe2\x96\x9f", "\xc3\xa9", "\xdb\xb1", "\xe2\x96",
        "text ", "\r\n", "[", "?", "0;1", std::string(70, 'x'),
    };
    const size_t count = sizeof pieces / sizeof pieces[0];
    const std::string common[] = {E + "[0m", E + "[1;31m", E + "[38;5;208m", E + "[38;2;10;20;30m", E + "[m", E + "[K"};
    const std::string text[] = {"text ", "\r\n", "\xc3\xa9", "\xe2\x96\x80", "a line of text, longer than most\n"};
    std::mt19937 random(2027);
    VtReader vt;
    vtInit(&vt);
    vt.csiFinals = vtFinalsOf("tcnpu");
    vt.csiPlainFinals = vtFinalsOf("tcnp");
    ConsoleReader console;
    consoleInit(&console);
    console.finals = vtFinalsOf("p");
    const VtQuiet tables = vtQuietOf(vt, console);
    VtQuiet narrow = tables;
    narrow.wide = false;
    for (int round = 0; round < 400; ++round) {
        std::string input;
        // Mostly colours and text, so that spans run over many windows.
        const size_t length = 30 + random() % 60;
        for (size_t i = 0; i < length; ++i) {
            input += random() % 3 != 0 ? common[random() % 6] + text[random() % 5] : pieces[random() % count];
        }
        input += std::string(20, ' ');
        SCOPED_TRACE(showBytes(input));
        const auto* data = reinterpret_cast<const unsigned char*>(input.data());
        for (size_t from = 0; from < 64 && from < input.size(); ++from) {
            const size_t quiet = vtQuietSpan(tables, vt, console, data + from, input.size() - from);
            ASSERT_EQ(vtQuietSpan(narrow, vt, console, data + from, input.size() - from), quiet) << "from " << from;
            SCOPED_TRACE("from " + std::to_string(from));
            if (from % 8 == 0) expectPassedQuietly(vt, console, data + from, input.size() - from, quiet);
        }
    }
}

// A short CSI that one reader hands over, where a span ends at it, is told
// with its length; both readers, read it whole (vtPlainCsiWhole,
// consoleShortWhole), report it and read on exactly as when they read every
// byte. Those the 16-byte tests cannot take whole (a quote, an intermediate,
// a marker not in front) are left to the readers: no length is told.
TEST(VtQuietSpan, ShortCsiReadWholeAsByteByByte) {
    struct Case {
        const char* csi;  // after ESC
        bool whole;       // the span tells its length
        size_t vtEvents;  // what the VT500 reader reports of it
        size_t consoleSequences;
    };
    const Case cases[] = {
        {"[6n", true, 1, 0},
        {"[5n", true, 1, 0},
        {"[c", true, 1, 0},
        {"[0c", true, 1, 0},
        {"[>c", true, 1, 0},
        {"[?u", true, 1, 0},
        {"[?5n", true, 1, 0},
        {"[21t", true, 1, 0},
        {"[1:2:3c", true, 1, 0},
        {"[:;c", true, 1, 0},
        {"[99999999999999999999n", true, 1, 0},
        {"[?????c", true, 1, 0},
        {"[=5;6c", true, 1, 0},
        {"[65;66p", true, 1, 1},
        {"[0;59;0;80p", true, 1, 1},
        {"[?65;66p", true, 1, 1},
        {"[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24c", true, 1, 0},
        {"[0;68;\"dir\";13p", false, 0, 1},
        {"[1 q", false, 0, 0},
        {"[1?c", false, 0, 0},
    };
    const std::string colours = E + "[0m" + E + "[1;31m" + E + "[38;5;208m" + E + "[38;2;10;20;30m";
    VtReader vtStart;
    vtInit(&vtStart);
    vtStart.csiFinals = vtFinalsOf("tcnpu");
    vtStart.csiPlainFinals = vtFinalsOf("tcnp");
    static ConsoleReader consoleStart;
    consoleInit(&consoleStart);
    consoleStart.finals = vtFinalsOf("p");
    const VtQuiet tables = vtQuietOf(vtStart, consoleStart);
    for (const Case& c : cases) {
        for (const std::string& before : {colours + colours + "text \xc3\xa9 ", std::string("a"), std::string()}) {
            const std::string csi = E + c.csi;
            const std::string input = before + csi + "more text" + colours + std::string(20, ' ');
            SCOPED_TRACE(showBytes(input));
            const auto* data = reinterpret_cast<const unsigned char*>(input.data());
            size_t shortCsi = 99;
            const size_t span = vtQuietSpan(tables, vtStart, consoleStart, data, input.size(), &shortCsi);
#if defined(SEQWARD2_SSE2) && !defined(SEQWARD2_NO_VT_SHORTCUTS)
            ASSERT_EQ(span, before.size());
            ASSERT_EQ(shortCsi, c.whole ? csi.size() : 0);
#else
            ASSERT_EQ(shortCsi, 0u);
            ASSERT_LE(span, before.size());
#endif
            // Every byte read, and the CSI read whole where the span told it.
            VtRecorder vtEvery;
            vtEvery.input = input;
            static ConsoleReader consoleEvery;
            consoleEvery = consoleStart;
            ConsoleRecorder consoleEveryLines;
            VtReader vt = vtStart;
            pullVt(vt, data, input.size(), [&vtEvery](const VtEvent& event) { vtEvery.take(event); });
            for (size_t at = 0; at < input.size();) {
                at += consoleFeed(&consoleEvery, data + at, input.size() - at,
                                  ConsoleHandler{ConsoleRecorder::callback, &consoleEveryLines});
            }
            if (shortCsi == 0) continue;
            VtRecorder vtWhole;
            vtWhole.input = input;
            static ConsoleReader consoleWhole;
            consoleWhole = consoleStart;
            ConsoleRecorder consoleWholeLines;
            VtReader vtShort = vtStart;
            vtSkip(&vtShort, data, span);
            consoleSkip(&consoleWhole, data, span);
            ASSERT_TRUE(vtIdle(vtShort) && consoleIdle(consoleWhole));
            if (const VtEvent* event = vtPlainCsiWhole(&vtShort, data + span, shortCsi)) vtWhole.take(*event);
            EXPECT_EQ(vtWhole.lines.size(), c.vtEvents);
            const ConsoleNext next = consoleShortWhole(&consoleWhole, data + span, shortCsi);
            EXPECT_EQ(next.taken, shortCsi);
            EXPECT_EQ(next.found ? 1u : 0u, c.consoleSequences);
            if (next.found) ConsoleRecorder::callback(&consoleWholeLines, next.sequence);
            // Both stand where the byte loops stand after the CSI.
            VtRecorder vtUpTo;
            vtUpTo.input = input;
            VtReader vtLoop = vtStart;
            pullVt(vtLoop, data, span + shortCsi, [&vtUpTo](const VtEvent& event) { vtUpTo.take(event); });
            EXPECT_EQ(vtShort.position, vtLoop.position);
            EXPECT_EQ(vtShort.before[0], vtLoop.before[0]);
            EXPECT_EQ(vtShort.before[1], vtLoop.before[1]);
            EXPECT_EQ(vtShort.utf8.need, vtLoop.utf8.need);
            EXPECT_EQ(vtShort.state, vtLoop.state);
            EXPECT_EQ(consoleWhole.position, span + shortCsi);
            EXPECT_TRUE(vtIdle(vtShort) && consoleIdle(consoleWhole));
            const size_t rest = span + shortCsi;
            pullVt(vtShort, data + rest, input.size() - rest, [&vtWhole](const VtEvent& event) { vtWhole.take(event); });
            for (size_t at = rest; at < input.size();) {
                at += consoleFeed(&consoleWhole, data + at, input.size() - at,
                                  ConsoleHandler{ConsoleRecorder::callback, &consoleWholeLines});
            }
            EXPECT_EQ(vtWhole.lines, vtEvery.lines);
            EXPECT_EQ(consoleWholeLines.lines, consoleEveryLines.lines);
            EXPECT_EQ(vtShort.position, vt.position);
            EXPECT_EQ(vtShort.before[0], vt.before[0]);
            EXPECT_EQ(vtShort.before[1], vt.before[1]);
            EXPECT_EQ(vtShort.state, vt.state);
            EXPECT_EQ(consoleWhole.position, consoleEvery.position);
        }
    }
}
