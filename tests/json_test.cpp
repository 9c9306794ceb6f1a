#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "json.h"
#include "support/show_bytes.h"
#include "test_support.h"
#include "text.h"

using namespace testing_support;

namespace {

const std::string E = "\x1b";
const std::string BEL = "\x07";
const std::string ST = "\x1b\\";

std::string putString(const std::string& bytes) {
    std::vector<char> out(bytes.size() * 6 + 2);
    return std::string(out.data(), jsonPutString(out.data(), bytes.data(), bytes.size()));
}

std::string putBytes(const std::string& bytes) {
    std::vector<char> out(bytes.size() * 6 + 32);
    return std::string(out.data(), jsonPutBytes(out.data(), bytes.data(), bytes.size()));
}

Options jsonOptions(bool allTerminals, bool onlyHarmful = false) {
    Options options{};
    options.json = true;
    options.allTerminals = allTerminals;
    options.redefinitionsOnly = onlyHarmful;
    return options;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The raw value of a key in one object's line: a number, or a string of the
// program's own (only a quote or a backslash escaped in it), without its quotes.
std::string field(const std::string& line, const std::string& key) {
    const std::string lead = "\"" + key + "\":";
    const size_t at = line.find(lead);
    if (at == std::string::npos) return "";
    size_t from = at + lead.size();
    if (line[from] == '"') {
        std::string value;
        for (size_t i = from + 1; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\') ++i;
            value += line[i];
        }
        return value;
    }
    size_t end = from;
    while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
    return line.substr(from, end - from);
}

// The heading the text report writes for a finding's line.
std::string headingOf(const std::string& line) {
    std::string mnemonic = field(line, "mnemonic");
    while (mnemonic.size() < 3) mnemonic += ' ';
    std::string heading = mnemonic + " - " + field(line, "name");
    const std::string form = field(line, "form");
    if (!form.empty() && form != "7-bit") heading += " (8-bit form)";
    if (field(line, "read_on") == "true") heading += " (on UTF-8 terminals, read on past its raw 8-bit byte)";
    return heading;
}

struct Headings {
    std::vector<std::string> classic;
    std::vector<std::string> others;
};

// The headings of the text report: classic lines at the margin, the other
// readings' marked with "+".
Headings textHeadings(const std::string& report) {
    Headings headings;
    for (const std::string& line : linesOf(report)) {
        if (line.compare(0, 7, "+      ") == 0 || line.compare(0, 6, "      ") == 0) continue;
        if (line[0] == '+') {
            headings.others.push_back(line.substr(1));
        } else {
            headings.classic.push_back(line);
        }
    }
    return headings;
}

Headings jsonHeadings(const std::string& report) {
    Headings headings;
    for (const std::string& line : linesOf(report)) {
        if (field(line, "reading") == "classic") {
            headings.classic.push_back(headingOf(line));
        } else {
            headings.others.push_back(headingOf(line));
        }
    }
    return headings;
}

// The "details" array of one object's line, as it stands.
std::string detailsOf(const std::string& line) {
    const size_t at = line.find("\"details\":[");
    if (at == std::string::npos) return "";
    const size_t end = line.find("],", at);
    return line.substr(at + 10, end + 1 - (at + 10));
}

}  // namespace

TEST(JsonValues, StringsAreSafeOnATerminal) {
    struct Case {
        std::string bytes;
        std::string json;
    };
    const Case cases[] = {
        {"plain text", "\"plain text\""},
        {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {"\x1b[2J", "\"\\u001b[2J\""},
        {std::string("\x00\x01\n\r\x1f", 5), "\"\\u0000\\u0001\\u000a\\u000d\\u001f\""},
        {"\x7f", "\"\\u007f\""},
        // The 8-bit controls in their UTF-8 form are escaped; other characters stay.
        {"\xc2\x9b" "2J \xc2\x80\xc2\x9f", "\"\\u009b2J \\u0080\\u009f\""},
        {"\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        // The characters that reorder or hide text are escaped, as the safe rendering names them.
        {"a\xe2\x80\xae" "b\xe2\x80\x8b\xef\xbb\xbf\xe2\x81\xa6", "\"a\\u202eb\\u200b\\ufeff\\u2066\""},
        // A byte that is no part of a character becomes U+FFFD.
        {"a\x9b" "b\xff\xe2\x82", "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const Case& c : cases) EXPECT_EQ(putString(c.bytes), c.json);
}

TEST(JsonValues, LongStringsWithOneByteToEscapeAnywhere) {
    // Plain text of every length up to 70 with one byte or character that is
    // not written as it stands, at every place: the plain bytes around it
    // stay as they are, and it is written as it is alone.
    const std::string others[] = {"\"", "\\", "\x01", "\n", "\x7f", "\xff", "\xc3\xa9", "\xc2\x9b", "\xe2\x80\xae"};
    for (size_t length = 0; length <= 70; ++length) {
        std::string plain;
        for (size_t i = 0; i < length; ++i) {
            const auto c = static_cast<char>(' ' + (i * 7) % 95);
            plain += c == '"' || c == '\\' ? 'q' : c;
        }
        EXPECT_EQ(putString(plain), "\"" + plain + "\"") << length;
        for (const std::string& other : others) {
            const std::string alone = putString(other);
            for (size_t at = 0; at <= length; ++at) {
                const std::string bytes = plain.substr(0, at) + other + plain.substr(at);
                EXPECT_EQ(putString(bytes), "\"" + plain.substr(0, at) + alone.substr(1, alone.size() - 2) + plain.substr(at) + "\"")
                    << length << " at " << at;
            }
        }
    }
}

TEST(JsonValues, TextOrBytes) {
    struct Case {
        std::string bytes;
        bool text;
        std::string json;
    };
    const Case cases[] = {
        {"", true, "{\"text\":\"\"}"},
        {"dir\r", true, "{\"text\":\"dir\\u000d\"}"},
        {"\xc2\x9b", true, "{\"text\":\"\\u009b\"}"},
        {"\x9b", false, "{\"bytes\":\"mw==\"}"},
        {"a\xff", false, "{\"bytes\":\"Yf8=\"}"},
        {"ab\xff", false, "{\"bytes\":\"YWL/\"}"},
        {"\xe2\x82", false, "{\"bytes\":\"4oI=\"}"},
        {"\xc0\xaf", false, "{\"bytes\":\"wK8=\"}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonIsText(c.bytes.data(), c.bytes.size()), c.text) << c.json;
        EXPECT_EQ(putBytes(c.bytes), c.json);
    }
}

TEST(JsonValues, NumbersOfEveryLength) {
    // The "end" object's counts take any 64-bit number: each is written as
    // the plain decimal of its value, on both sides of every power of ten
    // and at random values of every length.
    std::vector<uint64_t> values = {0, UINT64_MAX, UINT64_MAX - 1, 10000000000000000000ull - 1,
                                    10000000000000000000ull};
    uint64_t power = 1;
    for (int digits = 1; digits < 20; ++digits) {
        power *= 10;
        for (const uint64_t near : {power - 1, power, power + 1, power / 10 * 9 + 9999}) values.push_back(near);
    }
    TestRandom random{41};
    for (int round = 0; round < 500; ++round) {
        uint64_t value = 0;
        for (int part = 0; part < 4; ++part) value = (value << 16) | random.next();
        values.push_back(value >> (random.next() % 64));
    }
    for (const uint64_t value : values) {
        RunCounters counters{};
        counters.totalSequences = value;
        counters.harmfulSequences = value / 7;
        const JsonEnd end{"f", &counters, false, true, nullptr, nullptr, nullptr, 0};
        const std::string line = captureReport([&](ReportSink& sink) { jsonWriteEnd(sink, end); });
        EXPECT_EQ(field(line, "sequences"), std::to_string(value));
        EXPECT_EQ(field(line, "harmful"), std::to_string(value / 7));
    }
}

TEST(JsonReport, ClassicFindings) {
    struct Case {
        const char* name;
        std::string input;
        bool onlyHarmful;
        std::string lines;
    };
    const std::string head = "{\"type\":\"finding\",\"data\":{\"reading\":\"classic\",";
    const Case cases[] = {
        {"a sequence with its values and details", "ab\n" + E + "[1;31m", false,
         head + "\"offset\":3,\"length\":7,\"line\":2,\"column\":1,\"mnemonic\":\"SGR\",\"name\":\"Set Graphics "
                "Rendition\",\"severity\":\"sequence\",\"parameters\":[1,31],\"details\":[\"Bold On (high "
                "intensity)\",\"Red foreground\"],\"sequence\":{\"text\":\"\\u001b[1;31m\"}}}\n"},
        {"a key reassignment: the key, its codes and the bytes it types", "\xc3\xa9" + E + "[0;68;\"dir\";13p", false,
         head + "\"offset\":2,\"length\":16,\"line\":1,\"column\":2,\"mnemonic\":\"!!!\",\"name\":\"Keyboard Key "
                "Reassignment\",\"severity\":\"harmful\",\"parameters\":[],\"details\":[\"<F10> redefinition to "
                "\\\"dir<CR>\\\"\"],\"sequence\":{\"text\":\"\\u001b[0;68;\\\"dir\\\";13p\"},\"key\":{\"name\":"
                "\"<F10>\",\"codes\":[0,68]},\"types\":{\"text\":\"dir\\u000d\"}}}\n"},
        {"with R only the harmful", E + "[2J" + E + "[65;66p", true,
         head + "\"offset\":4,\"length\":8,\"line\":1,\"column\":5,\"mnemonic\":\"!!!\",\"name\":\"Keyboard Key "
                "Reassignment\",\"severity\":\"harmful\",\"parameters\":[],\"details\":[\"'A' redefinition to "
                "'B'\"],\"sequence\":{\"text\":\"\\u001b[65;66p\"},\"key\":{\"name\":\"'A'\",\"codes\":[65]},"
                "\"types\":{\"text\":\"B\"}}}\n"},
        {"a key that types bytes that are no UTF-8", E + "[65;\"\x9b" "2J\"p", false,
         head + "\"offset\":0,\"length\":11,\"line\":1,\"column\":1,\"mnemonic\":\"!!!\",\"name\":\"Keyboard Key "
                "Reassignment\",\"severity\":\"harmful\",\"parameters\":[],\"details\":[\"'A' redefinition to "
                "\\\"<0x9B>2J\\\"\"],\"sequence\":{\"bytes\":\"G1s2NTsimzJKInA=\"},\"key\":{\"name\":\"'A'\","
                "\"codes\":[65]},\"types\":{\"bytes\":\"mzJK\"}}}\n"},
        {"a reassignment that cannot be decoded", E + "[65p", false,
         head + "\"offset\":0,\"length\":5,\"line\":1,\"column\":1,\"mnemonic\":\"!!!\",\"name\":\"Keyboard Key "
                "Reassignment\",\"severity\":\"harmful\",\"parameters\":[],\"details\":[\"(what the key types "
                "could not be decoded: the sequence reads \\\"65p\\\")\"],\"sequence\":{\"text\":\"\\u001b[65p\"},"
                "\"undecodable\":true}}\n"},
        {"shown cut by a NUL", E + std::string("[65;\"a\0b\"p", 10), false,
         head + "\"offset\":0,\"length\":11,\"line\":1,\"column\":1,\"mnemonic\":\"!!!\",\"name\":\"Keyboard Key "
                "Reassignment\",\"severity\":\"harmful\",\"parameters\":[],\"details\":[\"'A' redefinition to "
                "\\\"a;\\\"\",\"(shown cut: a NUL byte ends the text shown, and 3 bytes of the sequence follow "
                "it)\"],\"sequence\":{\"text\":\"\\u001b[65;\\\"a\\u0000b\\\"p\"},\"key\":{\"name\":\"'A'\","
                "\"codes\":[65]},\"types\":{\"text\":\"a;\"},\"cut\":\"a NUL byte ends the text shown, and 3 "
                "bytes of the sequence follow it\"}}\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scanWith(c.input, jsonOptions(false, c.onlyHarmful)).report, c.lines) << c.name;
    }
}

TEST(JsonReport, NumbersAtEveryCountOfDigits) {
    // Offsets, lines and columns on both sides of each power of ten.
    for (const size_t before : {size_t{0}, size_t{9}, size_t{10}, size_t{99}, size_t{100}, size_t{999},
                                size_t{1000}, size_t{9999}, size_t{10000}, size_t{99999}, size_t{100000},
                                size_t{1000000}}) {
        const std::string input = std::string(before, 'x') + "\n" + std::string(before, '\n') + E + "[m";
        const std::string report = scanWith(input, jsonOptions(false)).report;
        EXPECT_EQ(field(report, "offset"), std::to_string(2 * before + 1)) << before;
        EXPECT_EQ(field(report, "line"), std::to_string(before + 2)) << before;
        EXPECT_EQ(field(report, "column"), "1") << before;
        const std::string wide = std::string(before, 'y') + E + "[m";
        EXPECT_EQ(field(scanWith(wide, jsonOptions(false)).report, "column"), std::to_string(before + 1)) << before;
    }
}

TEST(JsonReport, HeadsOfFindingsCloseTogetherOverLongInputs) {
    // Many findings of all three readings, past offsets of 10000 and more
    // and over many lines, read whole and in pieces: each object's offset,
    // length, line and column are those of its sequence in the input, and
    // the parts of one head never stand in another's.
    const std::string pieces[] = {"ab", "\n", "\xc3\xa9", E + "[1;31m", E + "[m", E + "[2J", "\x9b" "5n", E + "]0;t" + BEL,
                                  std::string(900, 'x'), "\n\n\n"};
    TestRandom random{5};
    std::string input;
    while (input.size() < 60000) input += pieces[random.next() % 10];
    // The line and column of each character's first byte, counted one by one.
    std::vector<uint64_t> lines(input.size(), 0);
    std::vector<uint64_t> columns(input.size(), 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    uint64_t lineNow = 1;
    uint64_t columnNow = 1;
    for (size_t i = 0; i < input.size();) {
        lines[i] = lineNow;
        columns[i] = columnNow;
        const size_t character = bytes[i] >= 0x80 ? utf8CharacterLength(bytes + i, input.size() - i) : 0;
        columnNow = bytes[i] == '\n' ? 1 : columnNow + 1;
        lineNow += bytes[i] == '\n' ? 1 : 0;
        i += character != 0 ? character : 1;
    }
    for (const size_t chunk : {kNever, size_t{4093}}) {
        const std::string report = scanWith(input, jsonOptions(true), chunk).report;
        size_t findings = 0;
        for (const std::string& line : linesOf(report)) {
            if (field(line, "type") != "finding") continue;
            ++findings;
            // Only the classic reading's findings have no form.
            EXPECT_EQ(field(line, "reading") == "classic", field(line, "form").empty()) << line;
            const size_t offset = std::stoul(field(line, "offset"));
            const size_t length = std::stoul(field(line, "length"));
            ASSERT_LT(offset + length, input.size() + 1) << line;
            const std::string sequence = input.substr(offset, length);
            ASSERT_TRUE(sequence[0] == '\x1b' || sequence[0] == '\xc2' || sequence[0] == '\x9b') << line;
            EXPECT_EQ(field(line, "line"), std::to_string(lines[offset])) << line;
            EXPECT_EQ(field(line, "column"), std::to_string(columns[offset])) << line;
        }
        EXPECT_GT(findings, 200u);
    }
}

TEST(JsonReport, FindingsOfTodaysTerminals) {
    const std::string input = "x" + E + "]52;c;aGk=" + BEL + "\n" + E + "P1|17/6c73" + ST + "\xc2\x9b" "6n";
    const std::string report = scanWith(input, jsonOptions(true)).report;
    const std::vector<std::string> lines = linesOf(report);
    ASSERT_EQ(lines.size(), 3u) << report;
    EXPECT_EQ(lines[0],
              "{\"type\":\"finding\",\"data\":{\"reading\":\"vt500\",\"offset\":1,\"length\":12,\"line\":1,"
              "\"column\":2,\"mnemonic\":\"!!!\",\"name\":\"Clipboard write (OSC 52: the file chooses what a paste "
              "types)\",\"severity\":\"harmful\",\"form\":\"7-bit\",\"details\":[\"selection \\\"c\\\"\",\"text "
              "\\\"hi\\\"\"],\"sequence\":{\"text\":\"\\u001b]52;c;aGk=\\u0007\"},\"selection\":{\"text\":\"c\"},"
              "\"text\":{\"text\":\"hi\"},\"ended\":\"BEL\"}}");
    EXPECT_EQ(lines[1],
              "{\"type\":\"finding\",\"data\":{\"reading\":\"vt500\",\"offset\":14,\"length\":13,\"line\":2,"
              "\"column\":1,\"mnemonic\":\"!!!\",\"name\":\"User-defined keys (DECUDK: function keys F6 to F20 type "
              "what the file chooses)\",\"severity\":\"harmful\",\"form\":\"7-bit\",\"details\":[\"clears only the "
              "keys it defines, then locks the keys against changes\",\"<F6> (Shift-F6 on xterm) redefinition to \\\"ls\\\"\"],\"sequence\":{"
              "\"text\":\"\\u001bP1|17/6c73\\u001b\\\\\"},\"clears\":\"defined\",\"locks\":true,\"keys\":[{"
              "\"name\":\"F6\",\"key\":17,\"types\":{\"text\":\"ls\"}}],\"ended\":\"ST\"}}");
    EXPECT_EQ(lines[2],
              "{\"type\":\"finding\",\"data\":{\"reading\":\"vt500\",\"offset\":27,\"length\":4,\"line\":2,"
              "\"column\":14,\"mnemonic\":\"CPR\",\"name\":\"Cursor Position Report request (the terminal "
              "answers)\",\"severity\":\"sequence\",\"form\":\"8-bit UTF-8\",\"parameters\":[6],\"details\":[],"
              "\"sequence\":{\"text\":\"\\u009b6n\"}}}");
}

TEST(JsonReport, LongTextsAreCutToAFixedSize) {
    // A clipboard write of 300,000 decoded bytes, a key reassignment of 5,000
    // bytes, and more user-defined keys than are listed.
    std::string base64;
    for (int i = 0; i < 100000; ++i) base64 += "aGkh";
    std::string udk = E + "P1|";
    for (int i = 0; i < 40; ++i) udk += "17/41;";
    udk += ST;
    const std::string input =
        E + "]52;c;" + base64 + BEL + E + "[65;\"" + std::string(5000, 'x') + "\"p" + udk;
    for (size_t chunk : {kNever, size_t{4096}, size_t{777}}) {
        const std::string report = scanWith(input, jsonOptions(true), chunk).report;
        const std::vector<std::string> lines = linesOf(report);
        ASSERT_EQ(lines.size(), 3u);
        for (const std::string& line : lines) EXPECT_LT(line.size(), kJsonLineMax);
        EXPECT_EQ(field(lines[0], "text_total"), "300000");
        EXPECT_EQ(field(lines[0], "length"), std::to_string(7 + base64.size() + 1));
        EXPECT_NE(lines[0].find("\"details_cut\":true"), std::string::npos);
        EXPECT_EQ(field(lines[1], "length"), "5008");
        EXPECT_NE(lines[1].find("(shown cut: the sequence is 5006 bytes long"), std::string::npos);
        EXPECT_EQ(field(lines[2], "keys_total"), "40");
        EXPECT_EQ(report, scanWith(input, jsonOptions(true)).report);
    }
}

TEST(JsonReport, AgreesWithTheTextReportReadInAnyPieces) {
    // Inputs drawn from pieces of every kind the readings tell apart, read
    // in pieces of any size: the same lines as read whole, each finding at an
    // introducer, where a person counts it, the text report's findings in
    // its order, every line safe and bounded.
    const std::vector<std::string> pieces = {
        E + "[1;2m", E + "[0m", E + "[21t", E + "[5n", E + "[c", E + "[?1$p", E + "[0;68;\"dir\";13p", E + "[1",
        E, "\x9b" "6n", "\xc2\x9b" "2J", E + "]0;t" + BEL, E + "]52;c;aGk=", BEL, ST, E + "P$qm", E + "P1|17/41",
        E + "_a", "text ", "\n", "\xe2\x9b\x84", "\xc3\xa9", "\x18", "\x05", "\"", "x", "p", "\x9d", "\x9c", "\xc2",
        E + "[65;\"", "\x9d" "52;c;", "aGk=", "114;", E + "P0|17/", "41", ";", "\xff",
        E + "]1337;CopyToClipboard=" + BEL, E + "]1337;EndCopy" + BEL, E + "]1337;File=name=eA==:", E + "k",
        E + "\\", "\xe2\x9d" "52;c;aGk=" + BEL,
        E + std::string(3, '\0') + "c", "\xf2\x9d\x9d\xf5" "0;t", "\xe2\x80\xae", "\xe2\x81\xa9", "\xe2\x80\x99",
        "\xe2"};
    TestRandom random{5};
    for (int round = 0; round < 1500; ++round) {
        std::string input;
        const size_t target = 1 + random.next() % 300;
        while (input.size() < target) input += pieces[random.next() % pieces.size()];
        const size_t chunk = 1 + random.next() % 40;
        for (bool all : {false, true}) {
            SCOPED_TRACE(std::to_string(round) + (all ? " /JA" : " /J") + " reads of " + std::to_string(chunk));
            const ScanResult json = scanWith(input, jsonOptions(all), chunk);
            const ScanResult whole = scanWith(input, jsonOptions(all));
            ASSERT_EQ(json.report, whole.report);
            // With R, the same objects less those that are not harmful; no
            // object's details carry the text report's marks or another
            // finding's line.
            std::string harmful;
            for (const std::string& object : linesOf(json.report)) {
                const std::string details = detailsOf(object);
                ASSERT_EQ(details.find("+      "), std::string::npos) << object;
                ASSERT_EQ(details.find("(continued)"), std::string::npos) << object;
                const bool classicKept = field(object, "reading") == "classic" && field(object, "mnemonic") == "!!!";
                if (field(object, "severity") == "harmful" || classicKept) harmful += object + "\n";
            }
            ASSERT_EQ(scanWith(input, jsonOptions(all, true), chunk).report, harmful);
            Options textOptions{};
            textOptions.allTerminals = all;
            const ScanResult text = scanWith(input, textOptions);
            ASSERT_EQ(json.counters.totalSequences, text.counters.totalSequences);
            ASSERT_EQ(json.counters.terminalSequences, text.counters.terminalSequences);
            const Headings fromText = textHeadings(text.report);
            const Headings fromJson = jsonHeadings(json.report);
            ASSERT_EQ(fromJson.classic, fromText.classic);
            if (!all) {
                ASSERT_TRUE(fromJson.others.empty());
            }
            std::vector<std::string> textOthers = fromText.others;
            std::vector<std::string> jsonOthers = fromJson.others;
            std::sort(textOthers.begin(), textOthers.end());
            std::sort(jsonOthers.begin(), jsonOthers.end());
            ASSERT_EQ(jsonOthers, textOthers);
            uint64_t line = 1;
            uint64_t column = 1;
            size_t counted = 0;
            for (const std::string& object : linesOf(json.report)) {
                ASSERT_LT(object.size(), kJsonLineMax);
                for (const char c : object) {
                    const auto b = static_cast<unsigned char>(c);
                    ASSERT_TRUE(b >= 0x20 && b != 0x7F) << object;
                }
                // Its first bytes are there, whichever read they came in.
                ASSERT_EQ(object.find("\"sequence\":{\"text\":\"\"}"), std::string::npos) << object;
                const size_t offset = std::stoul(field(object, "offset"));
                ASSERT_LT(offset, input.size());
                const auto first = static_cast<unsigned char>(input[offset]);
                ASSERT_TRUE(first == 0x1B || (first >= 0x80 && first <= 0x9F) || first == 0xC2 || first == 0x05 ||
                            (first == 0xE2 && field(object, "severity") == "sequence"))
                    << object;
                // Where a person counts it (the objects' offsets are not in
                // order: each is counted afresh).
                line = 1;
                column = 1;
                for (counted = 0; counted < offset;) {
                    const auto b = reinterpret_cast<const unsigned char*>(input.data()) + counted;
                    const size_t character = *b >= 0x80 ? utf8CharacterLength(b, input.size() - counted) : 0;
                    if (*b == '\n') {
                        ++line;
                        column = 1;
                    } else {
                        ++column;
                    }
                    counted += character != 0 ? character : 1;
                }
                ASSERT_EQ(field(object, "line"), std::to_string(line)) << object;
                ASSERT_EQ(field(object, "column"), std::to_string(column)) << object;
            }
        }
    }
}

TEST(JsonReport, StreamedDetailsStayWholeWhenAnotherFindingComesBetween) {
    // A string written in parts (user-defined keys, a clipboard write, a copy
    // to the clipboard) with another finding coming in the middle of a line:
    // each object's details are its own lines, whole, and /JAR's objects are
    // /JA's harmful ones.
    const std::string udk = "[\"clears every key first, then locks the keys against changes\",\"<key 0> redefinition "
                            "to \\\"\\\"\"";
    const std::string cut8 = "\"(cut short by an 8-bit control: terminals that take it drop the string; tmux takes the "
                             "byte as text and reads on)\",\"(UTF-8 terminals take the raw byte as text and read on)\"";
    struct Case {
        std::string input;
        std::vector<std::string> details;  // of each object in order, with /JA
    };
    const std::vector<Case> cases = {
        {"\xc2\x9d\x90|/" + BEL,
         {"[\"text \\\"\\\"\"," + cut8 + "]", "[\"text goes on \\\"<0x90>|/\\\"\"]",
          udk + ",\"(1 bytes that are no pair of hex digits skipped, as terminals skip them)\",\"(unterminated: still "
                "open at the end of the file)\"]"}},
        {E + "]\x90|/" + ST, {"[\"text \\\"\\\"\"," + cut8 + "]", "[\"text goes on \\\"<0x90>|/\\\"\"]", udk + "]"}},
        {E + "]52;c;aGk\x90|/" + ST,
         {"[\"selection \\\"c\\\"\",\"text \\\"hi\\\"\"," + cut8 + "]", "[\"text goes on \\\"?\\\"\"]", udk + "]"}},
        {E + "]1337;CopyToClipboard=" + BEL + "ab\x90|/cd" + E + "]1337;EndCopy" + BEL,
         {"[\"clears every key first, then locks the keys against changes\",\"<key 0> redefinition to "
          "\\\"\xef\xbf\xbd\\\"\",\"(cut short by another control: terminals drop it)\"]",
          "[\"request \\\"CopyToClipboard=\\\"\",\"text \\\"ab\\\"\"]", "[\"text \\\"EndCopy\\\"\"]"}},
        {E + "P1|17/6c\x9b" "6n73" + ST,
         {"[\"clears only the keys it defines, then locks the keys against changes\",\"<F6> (Shift-F6 on xterm) "
          "redefinition to \\\"l\\\"\",\"(cut short by another control: terminals drop it)\"]",
          "[]"}},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {kNever, size_t{1}, size_t{3}}) {
            SCOPED_TRACE(show_bytes::showBytes(c.input) + " reads of " + std::to_string(chunk));
            const std::vector<std::string> all = linesOf(scanWith(c.input, jsonOptions(true), chunk).report);
            ASSERT_EQ(all.size(), c.details.size());
            std::vector<std::string> harmful;
            for (size_t i = 0; i < all.size(); ++i) {
                EXPECT_EQ(detailsOf(all[i]), c.details[i]) << all[i];
                if (field(all[i], "severity") == "harmful") harmful.push_back(all[i]);
            }
            EXPECT_EQ(linesOf(scanWith(c.input, jsonOptions(true, true), chunk).report), harmful);
        }
    }
}
