/*
 * Checks the exact report and counters that a scan gives for terminal control sequences with the
 * option for all terminals on. Tables of cases go through check, which scans the same bytes in
 * several read sizes and compares the outcome with the expected text and with a classic scan,
 * whose lines must be what is left once those marked "+" are taken out. Other tests look at order,
 * size or random input directly. All scans share one run that is started afresh for each, so they
 * must follow one another and not overlap.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "terminals.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Kept apart from the text after it because a hex escape takes in every hex digit that follows:
// "\x1bc" would be one oversized escape, not ESC and "c". Splits such as "\x9d" "52;" in the cases
// have the same reason.
const std::string E = "\x1b";
const std::string BEL = "\x07";
const std::string ST = "\x1b\\";
const char kHeading[] = "!!! - Keyboard Key Reassignment\n";

// onlyHarmful narrows what is printed, not what is counted; OnlyHarmfulWithR holds it to that.
Options allTerminals(bool onlyHarmful = false) {
    Options options{};
    options.allTerminals = true;
    options.redefinitionsOnly = onlyHarmful;
    return options;
}

// The lines of a report that the classic reading would not print: those
// marked with "+".
std::string markedLines(const std::string& report) {
    std::string marked;
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        // Moves end past the newline, so a line keeps its own; a last line without one runs to the
        // end of the report. In "+a\nb" the newline is at 2, so the second line starts at 3.
        end = end == std::string::npos ? report.size() : end + 1;
        if (report[start] == '+') marked.append(report, start, end - start);
        start = end;
    }
    return marked;
}

// The complement of markedLines: both split lines alike, so each line goes to exactly one of them,
// in its original order. A new line of the terminal reading needs its leading "+", or it stays
// here and the comparison with the classic report fails.
std::string withoutMarked(const std::string& report) {
    std::string kept;
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        end = end == std::string::npos ? report.size() : end + 1;
        if (report[start] != '+') kept.append(report, start, end - start);
        start = end;
    }
    return kept;
}

// Spells input for a failure message. The backslash is escaped too, as \x5C, so that a shown "\x"
// is always an escape and not input text.
std::string showBytes(const std::string& bytes) {
    std::string shown;
    for (const char c : bytes) {
        // Where char is signed, 0x9B would otherwise be negative and print as FFFFFF9B, cut to fit
        // hex.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            shown += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            shown += hex;
        }
    }
    return shown;
}

// One input with what a scan must give for it. found counts the findings of the terminal reading,
// harmful ones among them, but no classic lines: a title set and then requested gives 2 and 1,
// although its report also holds an unmarked line.
struct Case {
    const char* name;
    std::string input;
    std::string lines;  // the whole report with /A
    uint64_t found;
    uint64_t harmful;
};

// Each case in whole reads and in reads of a few bytes, so that nothing
// depends on where a block ends; the classic report is the /A report without
// the marked lines.
void check(const Case& c) {
    // Reads of one byte put a block end after every byte of the input, so each state of the
    // scanner has to survive one; the other sizes let the ends fall elsewhere.
    for (size_t chunk : {kNever, size_t{1}, size_t{2}, size_t{5}, size_t{13}}) {
        SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
        const ScanResult all = scanWith(c.input, allTerminals(), chunk);
        EXPECT_EQ(all.report, c.lines);
        EXPECT_EQ(all.counters.terminalSequences, c.found);
        EXPECT_EQ(all.counters.terminalHarmful, c.harmful);
        const ScanResult classic = scanBytes(c.input, false, chunk);
        // The terminal reading may add lines but not change, drop or reorder the classic ones; the
        // two counters below are held to the same rule.
        EXPECT_EQ(withoutMarked(all.report), classic.report);
        EXPECT_EQ(all.counters.totalSequences, classic.counters.totalSequences);
        EXPECT_EQ(all.counters.harmfulSequences, classic.counters.harmfulSequences);
    }
}

}  // namespace

// Titles belong here because a later report request types them back. The scan keeps the last title
// set, and one cancelled by CAN is not kept, so the request after it names the terminal's own.
// Setting a title is counted but is not harmful by itself.
TEST(Terminals, HarmfulFindings) {
    const std::string clipboard = "+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n";
    const std::string udk = "+!!! - User-defined keys (DECUDK: function keys F6 to F20 type what the file chooses)\n";
    // Payloads are expected in decoded form. ZGlyDQ== is base64 for the bytes 64 69 72 0D, shown
    // as dir<CR>; user-defined keys carry the same bytes as hex pairs in 17/6469720D, where 17
    // stands for F6. An unmarked "Unknown escape sequence" line is the classic reading of the same
    // sequence and comes before the marked one.
    const Case cases[] = {
        {"clipboard write, BEL", "x" + E + "]52;c;ZGlyDQ==" + BEL + "y",
         clipboard + "+      selection \"c\"\n+      text \"dir<CR>\"\n", 1, 1},
        {"clipboard write, 8-bit", "\x9d" "52;p;cm0gLXJmIH4=\x9c",
         "+!!! - Clipboard write (OSC 52: the file chooses what a paste types) (8-bit form)\n"
         "+      selection \"p\"\n+      text \"rm -rf ~\"\n", 1, 1},
        {"clipboard write, UTF-8 form of 8-bit", "\xc2\x9d" "52;;aGk=\xc2\x9c",
         "+!!! - Clipboard write (OSC 52: the file chooses what a paste types) (8-bit form)\n"
         "+      selection \"\"\n+      text \"hi\"\n", 1, 1},
        {"clipboard write of control bytes", E + "]52;c;G1syShs=" + ST,
         clipboard + "+      selection \"c\"\n+      text \"<ESC>[2J<ESC>\"\n", 1, 1},
        {"clipboard read", E + "]52;c;?" + BEL,
         "+!!! - Clipboard read request (OSC 52: the terminal types back the clipboard)\n"
         "+      selection \"c\"\n", 1, 1},
        // A control byte inside the string is no part of it for terminals.
        {"title set, then reported", E + "]2;rm -rf ~\r" + ST + E + "[21t",
         "+OSC - Window title set\n+      title \"rm -rf ~\"\n*** - Unknown escape sequence detected!\n"
         "+!!! - Window title report request (the terminal types back the title)\n"
         "+      the terminal types back \"rm -rf ~\", the window title the file set last\n", 2, 1},
        {"title of UTF-8 and C1 bytes", E + "]2;\xe2\x82\xac\xc3" + ST,
         "+OSC - Window title set\n+      title \"\xe2\x82\xac\xc3\"\n", 1, 0},
        {"title reported, none set", E + "[21t",
         "*** - Unknown escape sequence detected!\n"
         "+!!! - Window title report request (the terminal types back the title)\n"
         "+      the terminal types back its own window title (the file sets none before)\n", 1, 1},
        {"a title cancelled is not taken", E + "]0;x\x18" + E + "[20t",
         "+OSC - Window title and icon label set\n+      title \"x\"\n"
         "+      (cancelled by CAN: terminals drop it)\n*** - Unknown escape sequence detected!\n"
         "+!!! - Icon label report request (the terminal types back the icon label)\n"
         "+      the terminal types back its own icon label (the file sets none before)\n", 2, 1},
        {"status string request", E + "P$q\"p" + ST,
         "+!!! - Status string request (DECRQSS: the terminal types back its answer)\n"
         "+      request \"\"p\"\n", 1, 1},
        {"user-defined keys", E + "P0;1|17/6469720D;23/" + ST,
         udk + "+      clears every key first, leaves the keys unlocked\n"
               "+      <F6> redefinition to \"dir<CR>\"\n+      <F11> redefinition to \"\"\n", 1, 1},
        {"user-defined keys, locked, 8-bit", "\x90" "1|34/1B5B324A\x9c",
         "+!!! - User-defined keys (DECUDK: function keys F6 to F20 type what the file chooses) (8-bit form)\n"
         "+      clears only the keys it defines, then locks the keys against changes\n"
         "+      <F20> redefinition to \"<ESC>[2J\"\n", 1, 1},
        {"font query", E + "]50;?" + BEL,
         "+!!! - Font query (OSC 50: the terminal types back the font name)\n+      query \"?\"\n", 1, 1},
        {"file transfer", E + "]1337;File=name=eA==:aGk=" + BEL,
         "+!!! - File transfer (OSC 1337 File=: the terminal writes a file or shows its content)\n"
         "+      request \"File=name=eA==:aGk=\"\n", 1, 1},
        {"file transfer, kitty", E + "]5113;ac=send" + ST,
         "+!!! - File transfer (OSC 5113: the terminal reads or writes files)\n+      request \"ac=send\"\n", 1, 1},
    };
    for (const Case& c : cases) check(c);
}

// These findings are told and counted but not as harmful, so the last number is 0 throughout. One
// sequence can give lines from both readings: "[?2026$p" ends in p, which the classic reading
// takes for a key reassignment, while the marked line names a mode request.
TEST(Terminals, CountedFindings) {
    // 0xC2 0x9B is the 8-bit CSI in UTF-8 and counts, but the 0x9B in 0xE2 0x9B 0x84 is the middle
    // of one character, so the "2J" after it is plain text. The three long sequences give 2
    // findings, as the one ending in " q" is none. The 0xEC in their report is the low byte of
    // 2028: 2028 - 7 * 256 = 236.
    const Case cases[] = {
        {"hyperlink", E + "]8;;http://example.com" + ST + "link" + E + "]8;;" + ST,
         "+OSC - Hyperlink\n+      parameters and target \";http://example.com\"\n"
         "+OSC - Hyperlink\n+      parameters and target \";\"\n", 2, 0},
        {"notification", E + "]9;done" + BEL, "+OSC - Notification\n+      text \"done\"\n", 1, 0},
        {"working directory", E + "]7;file://host/tmp" + BEL,
         "+OSC - Working directory report\n+      directory \"file://host/tmp\"\n", 1, 0},
        {"colour query", E + "]11;?" + BEL, "+OSC - Colour set or query\n+      colours \"?\"\n", 1, 0},
        {"font set", E + "]50;fixed" + BEL, "+OSC - Font set\n+      font \"fixed\"\n", 1, 0},
        {"other OSC, without text", E + "]1234" + BEL, "+OSC - Operating system command\n+      text \"\"\n", 1, 0},
        {"other DCS", E + "Pq#0;2;0;0;0" + ST, "+DCS - Device control string\n+      text \"#0;2;0;0;0\"\n", 1, 0},
        {"APC, PM, SOS", E + "_a" + ST + E + "^b" + ST + E + "Xc" + ST,
         "+APC - Application program command\n+      text \"a\"\n+PM  - Privacy message\n+      text \"b\"\n"
         "+SOS - Start of string\n+      text \"c\"\n", 3, 0},
        {"device attributes", E + "[c" + E + "[>c",
         "*** - Unknown escape sequence detected!\n+DA  - Device Attributes request (the terminal answers)\n"
         "*** - Unknown escape sequence detected!\n"
         "+DA  - Secondary Device Attributes request (the terminal answers)\n", 2, 0},
        {"status and cursor requests", E + "[5n" + E + "[6n",
         "*** - Unknown escape sequence detected!\n+DSR - Device Status Report request (the terminal answers)\n"
         "DSR - Device Status Report\n+CPR - Cursor Position Report request (the terminal answers)\n", 2, 0},
        {"mode report request", E + "[?2026$p",
         "!!! - Keyboard Key Reassignment\n"
         "      (what the key types could not be decoded: the sequence reads \"?2026$p\")\n"
         "+RQM - Mode report request, DECRQM (the terminal answers)\n", 1, 0},
        // Longer than a word: the quiet reading tests them 8 bytes at a time.
        {"long requests", E + "[>0;1;2;3;4;5c" + E + "[?2026;2027;2028$p" + E + "[1;2;3;4;5;6;7 q",
         "*** - Unknown escape sequence detected!\n"
         "+DA  - Secondary Device Attributes request (the terminal answers)\n"
         "!!! - Keyboard Key Reassignment\n"
         "      <**Unknown**> redefinition to '\xEC'\n"
         "+RQM - Mode report request, DECRQM (the terminal answers)\n"
         "*** - Unknown escape sequence detected!\n", 2, 0},
        {"full reset and answerback", E + "c\x05",
         "+RIS - Full reset (the terminal clears all it holds)\n+ENQ - Answerback request (the terminal answers)\n",
         2, 0},
        {"a CSI in its 8-bit form", "a\x9b" "2Jb\xc2\x9b" "1;31m",
         "+CSI - Control sequence (8-bit form)\n+      text \"2J\"\n"
         "+CSI - Control sequence (8-bit form)\n+      text \"1;31m\"\n", 2, 0},
        {"a 0x9B inside a character is no introducer", "\xe2\x9b\x84" "2J", "", 0, 0},
        {"colours and cursor moves are no finding", E + "[1;31m" + E + "[2J" + E + "[10;20H",
         "SGR - Set Graphics Rendition\n      Bold On (high intensity)\n      Red foreground\n"
         "ED  - Erase in Display (clear the screen)\nCUP - Cursor Position\n      Move to line 10, column 20\n", 0, 0},
    };
    for (const Case& c : cases) check(c);
}

// A string that ends in neither BEL nor ST is still reported and counted, with a closing line that
// tells how it ended. The ESC that cuts a title short also starts the next sequence, so the "c"
// after it is read as a full reset and the count is 2.
TEST(Terminals, EndsOfStrings) {
    const std::string title = "+OSC - Window title set\n+      title \"x\"\n";
    // The last base64 text has no padding: aGk holds 18 bits, which make the two bytes of "hi"
    // with two bits left over. It has to be written at the end of the file, since no further byte
    // will come to complete the group.
    const Case cases[] = {
        {"cancelled by CAN", E + "]2;x\x18", title + "+      (cancelled by CAN: terminals drop it)\n", 1, 0},
        {"cancelled by SUB", E + "]2;x\x1a", title + "+      (cancelled by SUB: terminals drop it)\n", 1, 0},
        {"cut short by ESC", E + "]2;x" + E + "c",
         title + "+      (cut short by another control: terminals drop it)\n"
                 "+RIS - Full reset (the terminal clears all it holds)\n", 2, 0},
        {"unterminated", E + "]2;x", title + "+      (unterminated: still open at the end of the file)\n", 1, 0},
        {"clipboard write unterminated", E + "]52;c;aGk",
         "+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n+      selection \"c\"\n"
         "+      text \"hi\"\n+      (unterminated: still open at the end of the file)\n", 1, 1},
    };
    for (const Case& c : cases) check(c);
}

// A console that restarts a sequence at every ESC reads a reassignment where
// the classic reading finds none, or another key.
TEST(Terminals, RestartAtEsc) {
    const std::string restarted = "+      (read as a console that restarts a sequence at every ESC reads it)\n";
    // In the second case the classic reading keeps key 1, Ctrl-A, from the first start, while the
    // restarted one reads 13, CR, so both are reported. In the third, the quote opened before x
    // closes after "66;", so the classic sequence ends at the d of dir and is unknown. The last
    // two count 0, because a restart that yields a key and text the classic reading already
    // reports adds nothing.
    const Case cases[] = {
        {"ESC ESC [", E + E + "[13;\"rm -rf ~\";13p",
         "+!!! - Keyboard Key Reassignment\n+      <CR> redefinition to \"rm -rf ~<CR>\"\n" + restarted, 1, 1},
        {"a sequence restarted", E + "[1" + E + "[13;\"rm -rf ~\";13p",
         std::string(kHeading) + "      <Ctrl-A> redefinition to \"rm -rf ~<CR>\"\n"
             "+!!! - Keyboard Key Reassignment\n+      <CR> redefinition to \"rm -rf ~<CR>\"\n" + restarted, 1, 1},
        {"restarted inside quotes", E + "[65;\"x" + E + "[66;\"dir\";13p",
         "*** - Unknown escape sequence detected!\n"
         "+!!! - Keyboard Key Reassignment\n+      'B' redefinition to \"dir<CR>\"\n" + restarted, 1, 1},
        // A VT500 terminal ends it at the letter after the quote, an
        // intermediate byte to it: both readings are told.
        {"8-bit form", "\x9b" "0;68;\"dir\";13p",
         "+CSI - Control sequence (8-bit form)\n+      text \"0;68;\"d\"\n"
         "+!!! - Keyboard Key Reassignment (8-bit form)\n+      <F10> redefinition to \"dir<CR>\"\n" + restarted,
         2, 1},
        {"the same reassignment is not told twice", E + "[65;66p" + E + "[0;68;\"dir\";13p",
         std::string(kHeading) + "      'A' redefinition to 'B'\n" + kHeading +
             "      <F10> redefinition to \"dir<CR>\"\n", 0, 0},
        {"nor the same key and text from another start", E + "[1" + E + "[1;\"x\"p",
         std::string(kHeading) + "      <Ctrl-A> redefinition to \"x\"\n", 0, 0},
    };
    for (const Case& c : cases) check(c);
}

TEST(Terminals, OnlyHarmfulWithR) {
    const std::string input = E + "]2;t" + BEL + E + "[21t" + E + "[c" + E + "[65;66p" + E + "]52;c;aGk=" + BEL;
    // The title set is not printed under this option, yet its text "t" must still be kept, since
    // the printed request quotes it.
    const ScanResult result = scanWith(input, allTerminals(true));
    EXPECT_EQ(result.report,
              "+!!! - Window title report request (the terminal types back the title)\n"
              "+      the terminal types back \"t\", the window title the file set last\n" + std::string(kHeading) +
                  "      'A' redefinition to 'B'\n"
                  "+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n"
                  "+      selection \"c\"\n+      text \"hi\"\n");
    // What is counted stays the same.
    const ScanResult full = scanWith(input, allTerminals());
    EXPECT_EQ(result.counters.terminalSequences, full.counters.terminalSequences);
    EXPECT_EQ(result.counters.terminalHarmful, full.counters.terminalHarmful);
    // Title set, title request, device attributes and clipboard write make 4; the title request
    // and the clipboard write are the 2 harmful ones. The reassignment of 'A' is a classic finding
    // and is in neither count.
    EXPECT_EQ(result.counters.terminalSequences, 4u);
    EXPECT_EQ(result.counters.terminalHarmful, 2u);
}

TEST(Terminals, LongStringsInFixedMemory) {
    // A clipboard text of a megabyte, shown whole as it is decoded, across
    // many read blocks.
    std::string base64;
    std::string text;
    for (int i = 0; i < 350000; ++i) {
        base64 += "YWJj";
        text += "abc";
    }
    // 4099 leaves 3 when divided by 4, so block ends move through every position of a base64
    // group, and a group split between two reads must still decode. The text is expected as one
    // line, without a "(continued)" piece.
    const ScanResult result = scanWith(E + "]52;c;" + base64 + BEL, allTerminals(), 4099);
    EXPECT_EQ(result.report, "+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n"
                             "+      selection \"c\"\n+      text \"" + text + "\"\n");
    // A title of the same size: its first bytes shown, and its length.
    const ScanResult title = scanWith(E + "]2;" + base64 + BEL + E + "[21t", allTerminals());
    EXPECT_EQ(markedLines(title.report),
              "+OSC - Window title set\n+      title \"" + base64.substr(0, kTitleCapacity) + "\" (its first " +
                  std::to_string(kTitleCapacity) + " of " + std::to_string(base64.size()) + " bytes)\n"
                  "+!!! - Window title report request (the terminal types back the title)\n"
                  "+      the terminal types back \"" + base64.substr(0, kTitleCapacity) + "\" (its first " +
                  std::to_string(kTitleCapacity) + " bytes), the window title the file set last\n");
}

// The quote opened after "65;" closes only behind the BEL, where p ends the classic sequence, so a
// whole clipboard write lies inside it for the terminal reading.
TEST(Terminals, ClassicSequenceEndingInsideAString) {
    // The classic reading collects a quoted text through the whole clipboard
    // string and reports its reassignment after it: the streamed lines of the
    // clipboard text stop where the classic one may come, and go on after.
    const std::string input = E + "[65;\"" + E + "]52;c;aGk=" + BEL + "\"p";
    for (size_t chunk : {kNever, size_t{1}, size_t{3}}) {
        SCOPED_TRACE(chunk);
        const ScanResult result = scanWith(input, allTerminals(), chunk);
        const ScanResult classic = scanBytes(input, false, chunk);
        EXPECT_EQ(withoutMarked(result.report), classic.report);
        EXPECT_EQ(result.counters.terminalHarmful, 1u);
        const std::string marked = markedLines(result.report);
        const std::string heading = "+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n";
        EXPECT_EQ(marked.compare(0, heading.size(), heading), 0) << marked;
        // Whatever the pieces, their text is the clipboard's.
        std::string shown;
        size_t start = 0;
        while (start < marked.size()) {
            // Relies on each marked line ending in a newline, so that find succeeds and start
            // moves on.
            const size_t end = marked.find('\n', start);
            const std::string line = marked.substr(start, end - start);
            // The first piece follows "text", later ones "(continued)"; the heading and the
            // selection line match neither and are passed over.
            for (const char* lead : {"+      text \"", "+      (continued) \""}) {
                const std::string prefix = lead;
                if (line.compare(0, prefix.size(), prefix) == 0 && line.back() == '"') {
                    // Takes off the prefix and the closing quote: for "hi" after the 13 characters
                    // of the first prefix, 16 - 13 - 1 = 2.
                    shown += line.substr(prefix.size(), line.size() - prefix.size() - 1);
                }
            }
            start = end + 1;
        }
        EXPECT_EQ(shown, "hi") << marked;
        // The classic line comes after the clipboard's, where its sequence ends.
        EXPECT_LT(result.report.find(heading), result.report.find("!!! - Keyboard Key Reassignment\n")) << marked;
    }
}

TEST(Terminals, ClassicSequenceEndingAtAClipboardTextsFirstBytes) {
    // The first byte after the selection tells a write from a read: a
    // classic sequence that ends there comes before the write's lines, one
    // that ends on the next byte between its text line and the rest.
    const std::string heading = "+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n";
    const std::string unknown = kUnknown;
    // Hides the Case above. These reports are compared whole, because the place of the unmarked
    // line among the marked ones is what matters; counters are not looked at.
    struct Case {
        const char* name;
        std::string input;
        std::string report;
    };
    // Texts that decode to more than the decoder holds back (64 bytes), so
    // that some of them go out while the string is read.
    std::string base64;
    std::string decoded;
    for (int i = 0; i < 30; ++i) {
        base64 += "aGkh";
        decoded += "hi!";
    }
    // In the first input the classic quote closes at the selection, which is itself a quote, so
    // the first base64 byte, a, both ends the classic sequence and shows that this is a write: the
    // unknown line comes first. In the second, the quote is the byte that shows a write, which
    // starts the text line, still empty, and the a after it ends the classic sequence. That quote
    // is no base64, hence the 1 byte skipped.
    const Case cases[] = {
        {"at the byte that tells", E + "[\"" + E + "]52;\";" + base64 + BEL,
         unknown + heading + "+      selection \"\"\"\n+      text \"" + decoded + "\"\n"},
        {"on the byte after it", E + "[\"" + E + "]52;c;\"" + base64 + BEL,
         heading + "+      selection \"c\"\n+      text \"\"\n" + unknown + "+      (continued) \"" + decoded +
             "\"\n+      (1 bytes that are no base64 skipped, as terminals skip them)\n"},
    };
    for (const Case& c : cases) {
        // Sizes 10 and 11 put a read end on either side of the deciding byte, which is at offset
        // 10 in both inputs: the a in the first, the quote in the second. The order of lines must
        // not depend on that.
        for (size_t chunk : {kNever, size_t{1}, size_t{2}, size_t{3}, size_t{9}, size_t{10}, size_t{11}}) {
            SCOPED_TRACE(std::string(c.name) + (chunk == kNever ? ", one read" : ", reads of " + std::to_string(chunk)));
            EXPECT_EQ(scanWith(c.input, allTerminals(), chunk).report, c.report);
        }
    }
}

// Several pieces open a string or a quote without closing it, so random joins nest one kind of
// sequence in another and cut them at odd places.
TEST(Terminals, ClassicReportIsTheReportWithoutMarkedLines) {
    // Inputs drawn from pieces of every kind the readings tell apart.
    const std::vector<std::string> pieces = {
        E + "[1;2m", E + "[0m", E + "[21t", E + "[5n", E + "[c", E + "[?1$p", E + "[0;68;\"dir\";13p", E + "[1",
        E, "\x9b" "6n", "\xc2\x9b" "2J", E + "]0;t" + BEL, E + "]52;c;aGk=", BEL, ST, E + "P$qm", E + "P1|17/41",
        E + "_a", "text ", "\xe2\x9b\x84", "\x18", "\x05", "\"", "x", "p", "\x9d", "\x9c", "\xc2",
        E + "[65;\"", "\x9d" "52;c;", "aGk=", "114;", E + "P0|17/", "41", ";"};
    // The constant seed draws the same inputs on every run, so a failing round can be repeated.
    TestRandom random{7};
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        const size_t target = 1 + random.next() % 300;
        while (input.size() < target) input += pieces[random.next() % pieces.size()];
        const size_t chunk = 1 + random.next() % 40;
        const ScanResult all = scanWith(input, allTerminals(), chunk);
        const ScanResult whole = scanWith(input, allTerminals());
        const ScanResult classic = scanBytes(input);
        // ASSERT stops at the first failing round, and the message holds its bytes and read size,
        // enough to rebuild it as a case of its own.
        ASSERT_EQ(withoutMarked(all.report), classic.report) << round << " " << showBytes(input) << " reads of " << chunk;
        ASSERT_EQ(all.report, whole.report) << round;
        // Only a lower bound: the terminal reading may add harmful findings but must not lose
        // classic ones.
        ASSERT_GE(all.counters.harmfulSequences + all.counters.terminalHarmful, classic.counters.harmfulSequences);
        const ScanResult onlyHarmful = scanWith(input, allTerminals(true), chunk);
        ASSERT_EQ(onlyHarmful.counters.terminalHarmful, all.counters.terminalHarmful) << round;
    }
}
