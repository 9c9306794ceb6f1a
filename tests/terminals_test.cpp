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

TEST(Terminals, HarmfulFindings) {
    const std::string clipboard = "+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n";
    const std::string udk = "+!!! - User-defined keys (DECUDK: function keys F6 to F20 type what the file chooses)\n";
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
        // Nothing is cut without a word: a long selection says how long it is.
        {"a long selection", E + "]52;" + std::string(38, 'c') + ";aGk=" + BEL,
         clipboard + "+      selection \"" + std::string(32, 'c') + "\" (its first 32 of 38 bytes)\n"
                     "+      text \"hi\"\n", 1, 1},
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
         "+      (cancelled by CAN: xterm and VTE drop it, but tmux acts on it as it stands)\n"
         "*** - Unknown escape sequence detected!\n"
         "+!!! - Icon label report request (the terminal types back the icon label)\n"
         "+      the terminal types back its own icon label (the file sets none before)\n", 2, 1},
        {"status string request", E + "P$q\"p" + ST,
         "+!!! - Status string request (DECRQSS: the terminal types back its answer)\n"
         "+      request \"\"p\"\n", 1, 1},
        {"user-defined keys", E + "P0;1|17/6469720D;23/" + ST,
         udk + "+      clears every key first, leaves the keys unlocked\n"
               "+      <F6> (Shift-F6 on xterm) redefinition to \"dir<CR>\"\n+      <F11> (Shift-F11 on xterm) redefinition to \"\"\n", 1, 1},
        {"user-defined keys, locked, 8-bit", "\x90" "1|34/1B5B324A\x9c",
         "+!!! - User-defined keys (DECUDK: function keys F6 to F20 type what the file chooses) (8-bit form)\n"
         "+      clears only the keys it defines, then locks the keys against changes\n"
         "+      <F20> (Shift-F20 on xterm) redefinition to \"<ESC>[2J\"\n", 1, 1},
        {"font query", E + "]50;?" + BEL,
         "+!!! - Font query (OSC 50: the terminal types back the font name)\n+      query \"?\"\n", 1, 1},
        {"file transfer", E + "]1337;File=name=eA==:aGk=" + BEL,
         "+!!! - File transfer (OSC 1337 File=: the terminal writes a file or shows its content)\n"
         "+      request \"File=name=eA==:aGk=\"\n", 1, 1},
        // A character cut short holds no character's bytes: its 0x80-0x9F
        // bytes are the 8-bit controls they are.
        {"an OSC 52 after a character cut short", "a\xe2\x9d" "52;c;ZGlyDQ==" + BEL + "b",
         "+!!! - Clipboard write (OSC 52: the file chooses what a paste types) (8-bit form)\n"
         "+      selection \"c\"\n+      text \"dir<CR>\"\n", 1, 1},
        {"a title report after a character cut short", "\xf0\x9b" "21t",
         "+!!! - Window title report request (the terminal types back the title) (8-bit form)\n"
         "+      the terminal types back its own window title (the file sets none before)\n", 1, 1},
        {"a key reassignment after a character cut short", "\xe2\x9b" "0;68;\"dir\";13p",
         "+CSI - Control sequence (8-bit form)\n+      text \"0;68;\"d\"\n"
         "+!!! - Keyboard Key Reassignment (8-bit form)\n+      <F10> redefinition to \"dir<CR>\"\n"
         "+      (read as a console that restarts a sequence at every ESC reads it)\n", 2, 1},
        {"file transfer, kitty", E + "]5113;ac=send" + ST,
         "+!!! - File transfer (OSC 5113: the terminal reads or writes files)\n+      request \"ac=send\"\n", 1, 1},
    };
    for (const Case& c : cases) check(c);
}

// The other clipboard and file channels, decoded as OSC 52 is: iTerm2's
// OSC 1337 and kitty's OSC 5522.
TEST(Terminals, ClipboardAndFileChannels) {
    const std::string copy = "+!!! - Clipboard write (OSC 1337 Copy=: the file chooses what a paste types)\n";
    const std::string wdata = "+!!! - Clipboard write (OSC 5522 type=wdata: the file chooses what a paste types)\n";
    const std::string copyTo =
        "+!!! - Clipboard write (OSC 1337 CopyToClipboard: what the file shows up to EndCopy goes on the clipboard)\n"
        "+      request \"CopyToClipboard=\"\n";
    const std::string endCopy = "+OSC - End of a clipboard copy (OSC 1337 EndCopy)\n+      text \"EndCopy\"\n";
    const Case cases[] = {
        {"OSC 1337 Copy=", E + "]1337;Copy=:ZGlyDQ==" + BEL,
         copy + "+      parameters \"Copy=:\"\n+      text \"dir<CR>\"\n", 1, 1},
        {"OSC 1337 Copy= to a named clipboard, 8-bit", "\x9d" "1337;Copy=general:bHM=\x9c",
         "+!!! - Clipboard write (OSC 1337 Copy=: the file chooses what a paste types) (8-bit form)\n"
         "+      parameters \"Copy=general:\"\n+      text \"ls\"\n", 1, 1},
        {"OSC 1337 Copy= without its colon", E + "]1337;Copy=ZGly" + BEL, copy + "+      parameters \"Copy=ZGly\"\n", 1, 1},
        {"OSC 1337 CopyToClipboard up to EndCopy", "a" + E + "]1337;CopyToClipboard=" + BEL + "rm -rf ~\r\n" + E +
             "]1337;EndCopy" + BEL + "b",
         copyTo + "+      text \"rm -rf ~<CR><Ctrl-J>\"\n" + endCopy, 2, 1},
        {"the copied text around other sequences", E + "]1337;CopyToClipboard=" + BEL + "rm " + E + "[1m-rf" + E +
             "[5n~" + E + "]1337;EndCopy" + BEL,
         copyTo + "+      text \"rm \"\nSGR - Set Graphics Rendition\n      Bold On (high intensity)\n"
                  "+      (continued) \"-rf\"\n" + kUnknown +
             "+DSR - Device Status Report request (the terminal answers)\n+      (continued) \"~\"\n" + endCopy,
         3, 1},
        {"a copy that never ends", E + "]1337;CopyToClipboard=" + BEL + "ls",
         copyTo + "+      text \"ls\"\n+      (no OSC 1337 EndCopy follows: the copy is still open at the end of the file)\n",
         1, 1},
        {"an empty copy", E + "]1337;CopyToClipboard=" + ST + E + "]1337;EndCopy" + ST, copyTo + "+      text \"\"\n" + endCopy,
         2, 1},
        {"EndCopy alone", E + "]1337;EndCopy" + BEL, endCopy, 1, 0},
        {"a file in parts", E + "]1337;MultipartFile=name=eA==" + BEL + E + "]1337;FilePart=aGk=" + BEL + E +
             "]1337;FileEnd" + BEL,
         "+!!! - File transfer (OSC 1337 MultipartFile=: the terminal writes a file from the FilePart= parts that "
         "follow)\n+      request \"MultipartFile=name=eA==\"\n"
         "+!!! - File transfer part (OSC 1337 FilePart=: the terminal writes these bytes to the file)\n"
         "+      text \"hi\"\n+OSC - File transfer end (OSC 1337 FileEnd)\n+      text \"FileEnd\"\n", 3, 2},
        {"other OSC 1337", E + "]1337;SetMark" + BEL, "+OSC - Operating system command 1337\n+      text \"SetMark\"\n", 1, 0},
        {"kitty's clipboard write", E + "]5522;type=write" + ST + E + "]5522;type=wdata:mime=dGV4dC9wbGFpbg==;ZGlyDQ==" +
             ST + E + "]5522;type=wdata" + ST,
         "+!!! - Clipboard write begins (OSC 5522 type=write: the data follows in type=wdata)\n"
         "+      metadata \"type=write\"\n" + wdata +
             "+      parameters \"type=wdata:mime=dGV4dC9wbGFpbg==;\"\n+      text \"dir<CR>\"\n" + wdata +
             "+      parameters \"type=wdata\"\n", 3, 3},
        {"kitty's clipboard read", E + "]5522;type=read;dGV4dC9wbGFpbg==" + ST,
         "+!!! - Clipboard read request (OSC 5522 type=read: the terminal types back the clipboard)\n"
         "+      request \"type=read;dGV4dC9wbGFpbg==\"\n", 1, 1},
    };
    for (const Case& c : cases) check(c);
}

// A raw 0x9C ends a string only where 8-bit controls are taken: a UTF-8
// terminal takes the byte as text and reads on. Both readings are told, the
// harm of each counted.
TEST(Terminals, ReadOnByUtf8Terminals) {
    const std::string clipboard = "+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n";
    const std::string endedHere = "+      (ended by a raw 0x9C: terminals that take 8-bit controls end it there; UTF-8 terminals "
                                  "take the byte as text and read on)\n";
    const std::string onUtf8 = " (on UTF-8 terminals, read on past its raw 8-bit byte)\n";
    const Case cases[] = {
        {"a clipboard write", "a" + E + "]52;c;ZGly\x9c" "DQ==" + BEL + "b",
         clipboard + "+      selection \"c\"\n+      text \"dir\"\n" + endedHere +
             "+!!! - Clipboard write (OSC 52: the file chooses what a paste types)" + onUtf8 +
             "+      text goes on \"<CR>\"\n", 2, 2},
        {"a title", E + "]2;ti\x9ctle" + ST,
         "+OSC - Window title set\n+      title \"ti\"\n" + endedHere + "+OSC - Window title set" + onUtf8 +
             "+      title goes on \"<0x9C>tle\"\n", 2, 0},
        {"cancelled there by CAN", E + "]52;c;bHM=\x9c\x18x",
         clipboard + "+      selection \"c\"\n+      text \"ls\"\n" + endedHere +
             "+      (UTF-8 terminals read that string on past its raw 8-bit byte, and drop it where CAN cancels it)\n", 1, 1},
        {"cut short by a raw CSI", E + "]0;x\x9b" "1mz" + BEL,
         "+OSC - Window title and icon label set\n+      title \"x\"\n"
         "+      (cut short by an 8-bit control: terminals that take it drop the string; tmux takes the byte as text and "
         "reads on)\n+      (UTF-8 terminals take the raw byte as text and read on)\n"
         "+CSI - Control sequence (8-bit form)\n+      text \"1m\"\n"
         "+OSC - Window title and icon label set" + onUtf8 + "+      title goes on \"<0x9B>1mz\"\n", 3, 0},
        {"the UTF-8 form ends it everywhere", E + "]52;c;ZGly\xc2\x9c" "DQ==" + BEL,
         clipboard + "+      selection \"c\"\n+      text \"dir\"\n", 1, 1},
        {"begun by a raw 0x9D it is no string to UTF-8 terminals", "\x9d" "52;c;ZGly\x9c" "DQ==" + BEL,
         "+!!! - Clipboard write (OSC 52: the file chooses what a paste types) (8-bit form)\n"
         "+      selection \"c\"\n+      text \"dir\"\n", 1, 1},
    };
    for (const Case& c : cases) check(c);
}

// screen's title form, ESC k TITLE ESC \, taken by screen, tmux and st.
TEST(Terminals, ScreenTitles) {
    const std::string heading = "+TTL - Window title set (ESC k: screen and st take the text up to ESC \\ as the title, tmux where allow-rename is on)\n";
    const std::string report = "+!!! - Window title report request (the terminal types back the title)\n";
    const Case cases[] = {
        {"a title, then reported", E + "kdir\r" + ST + E + "[21t",
         heading + "+      title \"dir\"\n" + kUnknown + report +
             "+      the terminal types back \"dir\", the window title the file set last\n", 2, 1},
        {"cancelled by CAN: not taken for the report", E + "kx\x18y" + E + "[21t",
         heading + "+      title \"x\"\n+      (cancelled by CAN: screen and st drop it, but tmux takes it as it stands)\n" +
             kUnknown + report + "+      the terminal types back its own window title (the file sets none before)\n",
         2, 1},
        {"cut short by another ESC", E + "kab" + E + "c",
         heading + "+      title \"ab\"\n"
                   "+      (cut short by another control: screen and st drop it, but tmux takes it as it stands)\n"
                   "+RIS - Full reset (the terminal clears all it holds)\n", 2, 0},
        {"unterminated", E + "kopen", heading + "+      title \"open\"\n+      (unterminated: still open at the end of the file)\n", 1, 0},
        {"with an intermediate it is no title", E + "(k", "", 0, 0},
    };
    for (const Case& c : cases) check(c);
}

TEST(Terminals, CountedFindings) {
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
         "+APC - Application program command (tmux takes its text as the pane title)\n+      text \"a\"\n+PM  - Privacy message\n+      text \"b\"\n"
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
        {"terminal identification, DECID, in its three forms", E + "Z\x9a\xc2\x9a",
         "+DA  - Terminal identification request, DECID (the old form of DA: the terminal answers)\n"
         "+DA  - Terminal identification request, DECID (the old form of DA: the terminal answers) (8-bit form)\n"
         "+DA  - Terminal identification request, DECID (the old form of DA: the terminal answers) (8-bit form)\n",
         3, 0},
        {"screen checksum, DECRQCRA", E + "[1;1;1;1;10;10*y",
         "*** - Unknown escape sequence detected!\n"
         "+CRA - Screen checksum request, DECRQCRA (the terminal answers with a checksum of what it shows)\n", 1, 0},
        {"capability request, XTGETTCAP, names decoded", E + "P+q544e;436f" + ST,
         "+XTG - Terminal capability request, XTGETTCAP (the terminal answers with their values)\n"
         "+      names \"TN;Co\"\n", 1, 0},
        {"XTGETTCAP with bytes that are no hex", E + "P+q54x4;4" + ST,
         "+XTG - Terminal capability request, XTGETTCAP (the terminal answers with their values)\n"
         "+      names \"T;\"\n+      (3 bytes that are no pair of hex digits left out)\n", 1, 0},
        {"terminal remote control", E + "P@kitty-cmd{\"cmd\":\"ls\"}" + ST,
         "+RC  - Terminal remote control (DCS @kitty-cmd: kitty runs the command where remote control is allowed)\n"
         "+      command \"kitty-cmd{\"cmd\":\"ls\"}\"\n", 1, 0},
        {"DCS @ with another text", E + "P@x" + ST, "+DCS - Device control string\n+      text \"x\"\n", 1, 0},
        // xterm acts on OSC 52 only when a ';' follows the selection; tmux
        // 3.3a writes no buffer either.
        {"OSC 52 without a data field", E + "]52;c" + BEL,
         "+OSC - Clipboard sequence without data (OSC 52 with no data field: xterm and tmux ignore it)\n"
         "+      selection \"c\"\n+      (no \";\" and no data follow the selection)\n", 1, 0},
        {"an 8-bit CSI longer than is kept", "\x9b" + std::string(140, '1') + "m",
         "+CSI - Control sequence (8-bit form)\n+      text \"" + std::string(kVtParamByteCapacity, '1') + "m\"\n"
         "+      (shown cut: the text is 141 bytes long, and only " + std::to_string(kVtParamByteCapacity + 1) +
             " of them are shown)\n", 1, 0},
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

TEST(Terminals, EndsOfStrings) {
    // Each note says what the terminals named do with a string that does not
    // end as it should (tmux 3.3a and mlterm still act on some of them: a
    // string they act on stays harmful).
    const std::string title = "+OSC - Window title set\n+      title \"x\"\n";
    const std::string clipboard = "+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n"
                                  "+      selection \"c\"\n+      text \"hi\"\n";
    const std::string decrqss = "+!!! - Status string request (DECRQSS: the terminal types back its answer)\n"
                                "+      request \"m\"\n";
    const Case cases[] = {
        {"cancelled by CAN", E + "]2;x\x18", title + "+      (cancelled by CAN: xterm and VTE drop it, but tmux acts on it as it stands)\n", 1, 0},
        {"cancelled by SUB", E + "]2;x\x1a", title + "+      (cancelled by SUB: xterm and VTE drop it, but tmux acts on it as it stands)\n", 1, 0},
        {"cut short by ESC", E + "]2;x" + E + "c",
         title + "+      (cut short by ESC: xterm and VTE drop it, but tmux acts on it as it stands)\n"
                 "+RIS - Full reset (the terminal clears all it holds)\n", 2, 0},
        {"cut short by an 8-bit control", E + "]2;x\x85",
         title + "+      (cut short by an 8-bit control: terminals that take it drop the string; tmux takes the byte as "
                 "text and reads on)\n+      (UTF-8 terminals take the raw byte as text and read on)\n"
                 "+      (UTF-8 terminals read that string on past its raw 8-bit byte: still open at the end of the file)\n",
         1, 0},
        {"unterminated", E + "]2;x", title + "+      (unterminated: still open at the end of the file)\n", 1, 0},
        {"clipboard write unterminated", E + "]52;c;aGk",
         "+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n+      selection \"c\"\n"
         "+      text \"hi\"\n+      (unterminated: still open at the end of the file)\n", 1, 1},
        {"clipboard write cancelled by CAN: tmux still writes it", E + "]52;c;aGk=\x18",
         clipboard + "+      (cancelled by CAN: xterm and VTE drop it, but tmux acts on it as it stands)\n", 1, 1},
        {"clipboard write cut short by ESC", E + "]52;c;aGk=" + E + "[1m",
         clipboard + "+      (cut short by ESC: xterm and VTE drop it, but tmux acts on it as it stands)\n"
                     "SGR - Set Graphics Rendition\n      Bold On (high intensity)\n", 1, 1},
        {"status string request cancelled by CAN: mlterm still answers it", E + "P$qm\x18",
         decrqss + "+      (cancelled by CAN: xterm and VTE drop it, but mlterm reads on to the next ST and acts on it)\n", 1, 1},
        // Every terminal drops it: harmful to none, headed as the DCS it is.
        {"status string request cut short by ESC", "x" + E + "P$qm" + E + "c",
         "+DCS - Status string request (DECRQSS: the terminal types back its answer)\n+      request \"m\"\n"
         "+      (cut short by another control: terminals drop it)\n"
         "+RIS - Full reset (the terminal clears all it holds)\n", 2, 0},
        {"status string request cut short by an 8-bit control", E + "P$qm\x9b" "c",
         "+DCS - Status string request (DECRQSS: the terminal types back its answer)\n+      request \"m\"\n"
         "+      (cut short by another control: terminals drop it)\n"
         "+DA  - Device Attributes request (the terminal answers) (8-bit form)\n", 2, 0},
        {"status string request ended by ST", E + "P$qm" + ST, decrqss, 1, 1},
        {"status string request unterminated", E + "P$qm", decrqss + "+      (unterminated: still open at the end of the file)\n", 1, 1},
        {"APC cancelled: tmux takes it as a title", E + "_t\x18",
         "+APC - Application program command (tmux takes its text as the pane title)\n+      text \"t\"\n"
         "+      (cancelled by CAN: xterm and VTE drop it, but tmux takes it as a title as it stands)\n", 1, 0},
        {"PM cancelled", E + "^t\x18",
         "+PM  - Privacy message\n+      text \"t\"\n+      (cancelled by CAN: terminals drop it)\n", 1, 0},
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

// The findings of one call go into a list of fixed size: a string whose
// every byte or two makes a finding (user-defined keys with nothing to type,
// one-digit keys) gives each of them, in one read block and in many.
TEST(Terminals, EveryPartOfADenseStreamIsGiven) {
    for (const size_t keys : {size_t{300}, size_t{100000}}) {
        std::string definitions;
        for (size_t i = 0; i < keys; ++i) definitions += "17/;";
        for (const size_t piece : {size_t{1} << 20, size_t{4099}}) {
            SCOPED_TRACE(std::to_string(keys) + " keys, reads of " + std::to_string(piece));
            const ScanResult result = scanWith(E + "P1;1|" + definitions + E + "\\", allTerminals(), piece);
            size_t lines = 0;
            for (size_t at = result.report.find("<F6>"); at != std::string::npos; at = result.report.find("<F6>", at + 1)) {
                ++lines;
            }
            EXPECT_EQ(lines, keys);
            EXPECT_EQ(result.counters.terminalSequences, 1u);
        }
    }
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
    const Case cases[] = {
        {"at the byte that tells", E + "[\"" + E + "]52;\";" + base64 + BEL,
         unknown + heading + "+      selection \"\"\"\n+      text \"" + decoded + "\"\n"},
        // No byte of the text is decoded before the classic line: the whole
        // text comes after it, never an empty text before it.
        {"on the byte after it", E + "[\"" + E + "]52;c;\"" + base64 + BEL,
         heading + "+      selection \"c\"\n" + unknown + "+      text \"" + decoded +
             "\"\n+      (1 bytes that are no base64 skipped, as terminals skip them)\n"},
        // Bytes decoded before it stand before it, the rest after.
        {"after a few decoded bytes", E + "[\"" + E + "]52;c;aGkh\"" + base64 + BEL,
         heading + "+      selection \"c\"\n+      text \"hi!\"\n" + unknown + "+      (continued) \"" + decoded +
             "\"\n+      (1 bytes that are no base64 skipped, as terminals skip them)\n"},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {kNever, size_t{1}, size_t{2}, size_t{3}, size_t{9}, size_t{10}, size_t{11}}) {
            SCOPED_TRACE(std::string(c.name) + (chunk == kNever ? ", one read" : ", reads of " + std::to_string(chunk)));
            EXPECT_EQ(scanWith(c.input, allTerminals(), chunk).report, c.report);
        }
    }
}

TEST(Terminals, ClassicReportIsTheReportWithoutMarkedLines) {
    // Inputs drawn from pieces of every kind the readings tell apart.
    const std::vector<std::string> pieces = {
        E + "[1;2m", E + "[0m", E + "[21t", E + "[5n", E + "[c", E + "[?1$p", E + "[0;68;\"dir\";13p", E + "[1",
        E, "\x9b" "6n", "\xc2\x9b" "2J", E + "]0;t" + BEL, E + "]52;c;aGk=", BEL, ST, E + "P$qm", E + "P1|17/41",
        E + "_a", "text ", "\xe2\x9b\x84", "\x18", "\x05", "\"", "x", "p", "\x9d", "\x9c", "\xc2",
        E + "[65;\"", "\x9d" "52;c;", "aGk=", "114;", E + "P0|17/", "41", ";",
        // The channels and captures of text, and characters cut short.
        E + "k", E + "]1337;CopyToClipboard=" + BEL, E + "]1337;EndCopy" + BEL, E + "]1337;Copy=:",
        E + "]5522;type=wdata:m;", E + "]1337;FilePart=", E + "P+q", "\xe2", "\xf0\x9b", "\xe2\x80\xae"};
    TestRandom random{7};
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        const size_t target = 1 + random.next() % 300;
        while (input.size() < target) input += pieces[random.next() % pieces.size()];
        const size_t chunk = 1 + random.next() % 40;
        const ScanResult all = scanWith(input, allTerminals(), chunk);
        const ScanResult whole = scanWith(input, allTerminals());
        const ScanResult classic = scanBytes(input);
        ASSERT_EQ(withoutMarked(all.report), classic.report) << round << " " << showBytes(input) << " reads of " << chunk;
        ASSERT_EQ(all.report, whole.report) << round << " " << showBytes(input) << " reads of " << chunk;
        ASSERT_GE(all.counters.harmfulSequences + all.counters.terminalHarmful, classic.counters.harmfulSequences);
        const ScanResult onlyHarmful = scanWith(input, allTerminals(true), chunk);
        ASSERT_EQ(onlyHarmful.counters.terminalHarmful, all.counters.terminalHarmful) << round;
    }
}

namespace {

// The heading the report gives a finding: "+", the mnemonic in three
// columns, " - " and the name.
std::string markedHeading(const char* mnemonic, const char* name) {
    std::string heading = std::string("+") + mnemonic;
    while (heading.size() < 4) heading += ' ';
    return heading + " - " + name + "\n";
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

}  // namespace

// Every row of the table of requests is reached by the sequence it names
// (no row stands behind another that takes its sequences), as one finding,
// harmful as the row says, in whole reads and byte by byte.
TEST(Terminals, EveryRequestRowIsReached) {
    size_t rows = 0;
    for (TerminalsRow row = terminalsCsiRequestRow(0); row.name != nullptr; row = terminalsCsiRequestRow(++rows)) {
        std::string input = E + "[";
        if (row.marker != 0) input += static_cast<char>(row.marker);
        if (row.number >= 0) input += std::to_string(row.number);
        if (row.number == -2) input += "1";
        if (row.intermediate != 0) input += static_cast<char>(row.intermediate);
        input += static_cast<char>(row.finalByte);
        for (size_t chunk : {kNever, size_t{1}}) {
            SCOPED_TRACE(showBytes(input) + ", reads of " + std::to_string(chunk));
            const ScanResult all = scanWith(input, allTerminals(), chunk);
            EXPECT_EQ(firstLine(markedLines(all.report)), markedHeading(row.mnemonic, row.name));
            EXPECT_EQ(all.counters.terminalSequences, 1u);
            EXPECT_EQ(all.counters.terminalHarmful, row.harmful ? 1u : 0u);
        }
    }
    EXPECT_GT(rows, 20u);
}

// Every OSC number named by its number alone, with the label of its text.
TEST(Terminals, EveryOscNumberRowIsReached) {
    size_t rows = 0;
    for (TerminalsRow row = terminalsOscRow(0); row.name != nullptr; row = terminalsOscRow(++rows)) {
        const std::string input = E + "]" + std::to_string(row.number) + ";x" + BEL;
        SCOPED_TRACE(showBytes(input));
        const ScanResult all = scanWith(input, allTerminals(), kNever);
        EXPECT_EQ(firstLine(markedLines(all.report)), markedHeading(row.mnemonic, row.name));
        EXPECT_EQ(all.counters.terminalSequences, 1u);
        EXPECT_EQ(all.counters.terminalHarmful, row.harmful ? 1u : 0u);
    }
    EXPECT_GT(rows, 5u);
}

// The colour operations (OSC 4 and 5, 10 to 19, and their resets 104, 105,
// 110 to 119) and the numbers next to each range, which are something else.
TEST(Terminals, ColourOperationsAndTheirNeighbours) {
    const std::string colours = "+OSC - Colour set or query\n";
    const std::string other = "+OSC - Operating system command\n";
    const struct {
        int number;
        std::string heading;
    } cases[] = {
        {3, other},     {4, colours},   {5, colours},   {6, other},     {9, "+OSC - Notification\n"},
        {10, colours},  {11, colours},  {12, colours},  {13, colours},  {14, colours},
        {15, colours},  {16, colours},  {17, colours},  {18, colours},  {19, colours},
        {20, other},    {103, other},   {104, colours}, {105, colours}, {106, other},
        {109, other},   {110, colours}, {111, colours}, {112, colours}, {113, colours},
        {114, colours}, {115, colours}, {116, colours}, {117, colours}, {118, colours},
        {119, colours}, {120, other},
    };
    for (const auto& c : cases) {
        const std::string input = E + "]" + std::to_string(c.number) + ";?" + BEL;
        SCOPED_TRACE(showBytes(input));
        const ScanResult all = scanWith(input, allTerminals(), kNever);
        EXPECT_EQ(firstLine(markedLines(all.report)), c.heading);
        EXPECT_EQ(terminalsColourNumber(c.number), c.heading == colours);
        EXPECT_EQ(all.counters.terminalHarmful, 0u);
    }
}

namespace {

// A finding of the VT500 reading, as a value: the fields a format character's finding carries.
struct ShownText {
    std::string mnemonic;
    uint64_t start;
    uint64_t end;
    std::string text;
    bool operator==(const ShownText& o) const {
        return mnemonic == o.mnemonic && start == o.start && end == o.end && text == o.text;
    }
};

std::ostream& operator<<(std::ostream& out, const ShownText& s) {
    return out << s.mnemonic << " " << s.start << "-" << s.end << " " << showBytes(s.text);
}

struct ShownTexts {
    std::vector<ShownText> found;
    size_t others = 0;
    static void onFinding(void* context, const Finding& f) {
        auto& self = *static_cast<ShownTexts*>(context);
        if (f.reading == Reading::kClassic) return;  // counted among the classic sequences
        if (f.kind != FindingKind::kShownText) {
            ++self.others;
            return;
        }
        EXPECT_EQ(f.reading, Reading::kVt500);
        EXPECT_EQ(f.severity, Severity::kSequence);
        EXPECT_EQ(f.part, FindingPart::kWhole);
        self.found.push_back({f.mnemonic, f.startOffset, f.endOffset, std::string(f.text, f.textLength)});
    }
};

// The format characters' findings of the readings of /A over input, read in pieces of chunk bytes.
ShownTexts shownTextsOf(const std::string& input, size_t chunk) {
    Run& run = testRun();
    RunCounters counters{};
    ShownTexts collected;
    const FindingCalls consumer{ShownTexts::onFinding, nullptr, nullptr, &collected, ClassicWrite{}, nullptr};
    readingsStart(run.readings, allTerminals(), consumer, counters);
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    for (size_t at = 0; at < input.size(); at += chunk) {
        readingsFeed(run.readings, bytes + at, input.size() - at < chunk ? input.size() - at : chunk);
    }
    readingsFinish(run.readings);
    EXPECT_EQ(counters.terminalSequences, collected.found.size() + collected.others);
    EXPECT_EQ(counters.terminalHarmful, 0u);
    return collected;
}

}  // namespace

TEST(Terminals, TextThatShowsOtherThanItsBytes) {
    const std::string rlo = "\xe2\x80\xae";
    const std::string lri = "\xe2\x81\xa6";
    const std::string ls = "\xe2\x80\xa8";
    struct Want {
        std::string input;
        std::vector<ShownText> found;
    };
    const Want cases[] = {
        {"a" + rlo + "b", {{"RLO", 1, 3, rlo}}},
        {rlo + rlo, {{"RLO", 0, 2, rlo}, {"RLO", 3, 5, rlo}}},
        {"x\xc3\xa9" + lri + "y" + ls, {{"LRI", 3, 5, lri}, {"LS", 7, 9, ls}}},
        // The marks right-to-left text needs, the invisible ones, typographic
        // quotes and dashes: none.
        {"\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\x8b\xe2\x81\xa0\xe2\x80\x99\xe2\x80\x94\xe2\x80\xa6", {}},
        // Cut short, or inside a string or a sequence: none.
        {"\xe2\x80" "a\xe2\x80", {}},
        {E + "]0;" + rlo + BEL + E + "[" + rlo + "m", {}},
        // Among sequences and 8-bit controls.
        {E + "[1m" + rlo + "\x9b" "6n" + rlo + E + "[0m", {{"RLO", 4, 6, rlo}, {"RLO", 10, 12, rlo}}},
    };
    for (const Want& c : cases) {
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{4096}}) {
            SCOPED_TRACE(showBytes(c.input) + ", reads of " + std::to_string(chunk));
            EXPECT_EQ(shownTextsOf(c.input, chunk).found, c.found);
        }
    }
    // Every character from U+2000 to U+207F gives a finding exactly when it is one that shows otherwise.
    for (uint32_t code = 0x2000; code < 0x2080; ++code) {
        const std::string character = {static_cast<char>(0xE2), static_cast<char>(0x80 | (code >> 6 & 0x3F)),
                                       static_cast<char>(0x80 | (code & 0x3F))};
        SCOPED_TRACE(code);
        const std::string padded = std::string(70, 'x') + character + std::string(70, 'y');
        EXPECT_EQ(shownTextsOf(padded, 4096).found.size(), formatShowsOtherwise(code) ? 1u : 0u);
        EXPECT_EQ(shownTextsOf(character, 1).found.size(), formatShowsOtherwise(code) ? 1u : 0u);
    }
    // The report's lines.
    EXPECT_EQ(markedLines(scanWith("a" + rlo + "b", allTerminals()).report),
              "+RLO - Right-to-left override (the text shows in another order than its bytes)\n"
              "+      character \"<U+202E>\"\n");
    EXPECT_EQ(markedLines(scanWith(ls, allTerminals()).report),
              "+LS  - Line separator (viewers that break lines on it show a line the bytes do not hold)\n"
              "+      character \"<U+2028>\"\n");
}

TEST(Terminals, FormatCharactersTheRulesName) {
    // The characters that show otherwise, written out here, not read from the rule.
    const uint32_t shown[] = {0x2028, 0x2029, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
    size_t count = 0;
    for (uint32_t code = 0; code < 0x30000; ++code) count += formatShowsOtherwise(code) ? 1 : 0;
    EXPECT_EQ(count, sizeof shown / sizeof shown[0]);
    for (const uint32_t code : shown) EXPECT_TRUE(formatShowsOtherwise(code)) << code;
    EXPECT_FALSE(formatShowsOtherwise(0x200E));
    EXPECT_FALSE(formatShowsOtherwise(0x200F));
}

// The requests and OSC numbers the reading names, each with the heading and
// the harm written out here: a row renamed, moved to another sequence or made
// harmful in the table fails this test (the tests above walk the table itself).
TEST(Terminals, RequestAndOscHeadingsAsWritten) {
    struct Row {
        std::string input;
        std::string heading;
        bool harmful;
    };
    const std::string answers = " (the terminal answers)";
    const Row rows[] = {
        {"[c", "DA  - Device Attributes request" + answers, false},
        {"[0c", "DA  - Device Attributes request" + answers, false},
        {"[>c", "DA  - Secondary Device Attributes request" + answers, false},
        {"[=c", "DA  - Tertiary Device Attributes request" + answers, false},
        {"[5n", "DSR - Device Status Report request" + answers, false},
        {"[6n", "CPR - Cursor Position Report request" + answers, false},
        {"[?6n", "DSR - DEC Device Status Report request" + answers, false},
        {"[1$p", "RQM - Mode report request, DECRQM" + answers, false},
        {"[?1$p", "RQM - Mode report request, DECRQM" + answers, false},
        {"[>q", "VER - Terminal version request, XTVERSION" + answers, false},
        {"[x", "TPM - Terminal parameters request, DECREQTPARM" + answers, false},
        {"[?u", "KBD - Keyboard mode request" + answers, false},
        {"[11t", "WIN - Window state request" + answers, false},
        {"[13t", "WIN - Window position request" + answers, false},
        {"[14t", "WIN - Window size request" + answers, false},
        {"[15t", "WIN - Screen size request" + answers, false},
        {"[16t", "WIN - Character cell size request" + answers, false},
        {"[18t", "WIN - Text area size request" + answers, false},
        {"[19t", "WIN - Screen size in characters request" + answers, false},
        {"[1;1;1;1;1;1*y",
         "CRA - Screen checksum request, DECRQCRA (the terminal answers with a checksum of what it shows)", false},
        {"[20t", "!!! - Icon label report request (the terminal types back the icon label)", true},
        {"[21t", "!!! - Window title report request (the terminal types back the title)", true},
        {"]0;x" + BEL, "OSC - Window title and icon label set", false},
        {"]1;x" + BEL, "OSC - Icon label set", false},
        {"]2;x" + BEL, "OSC - Window title set", false},
        {"]7;x" + BEL, "OSC - Working directory report", false},
        {"]8;x" + BEL, "OSC - Hyperlink", false},
        {"]9;x" + BEL, "OSC - Notification", false},
        {"]99;x" + BEL, "OSC - Notification", false},
        {"]777;x" + BEL, "OSC - Notification", false},
        {"]5113;x" + BEL, "!!! - File transfer (OSC 5113: the terminal reads or writes files)", true},
        // Next to the rows: nothing of their own.
        {"[12t", "", false},
        {"[7n", "", false},
        {"[1c", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(showBytes(row.input));
        const ScanResult all = scanWith(E + row.input, allTerminals(), kNever);
        const std::string marked = markedLines(all.report);
        EXPECT_EQ(marked.empty() ? std::string() : marked.substr(1, marked.find('\n') - 1), row.heading);
        EXPECT_EQ(all.counters.terminalSequences, row.heading.empty() ? 0u : 1u);
        EXPECT_EQ(all.counters.terminalHarmful, row.harmful ? 1u : 0u);
    }
}
