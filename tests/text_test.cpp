#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text.h"

TEST(FindText, Cases) {
    struct Case {
        const char* text;
        const char* needle;
        int expected;
    };
    const Case cases[] = {
        {"", "", -1},          {"abc", "", -1},        {"/", "/R", -1},
        {"FILE/R", "/R", 4},   {"1;", ";", 1},         {"1;2;3", ";", 1},
        {"//R", "/R", 1},      {"AB/", "/R", -1},      {"file/r", "/R", -1},
        {"/R", "/R", 0},       {"aaab", "aab", 1},     {"x;y", ";;", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findText(c.text, c.needle), c.expected) << c.text << " / " << c.needle;
    }
}

TEST(FindText, IndexBeyond16Bits) {
    std::string text(40000, 'a');
    text += "/R";
    EXPECT_EQ(findText(text.c_str(), "/R"), 40000);
}

TEST(UpcaseText, OnlyAsciiLettersChange) {
    char text[] = "file/r.txt 09_{}\xE4\xC4\x80z";
    EXPECT_EQ(upcaseText(text), text);
    EXPECT_STREQ(text, "FILE/R.TXT 09_{}\xE4\xC4\x80Z");
    char empty[] = "";
    EXPECT_STREQ(upcaseText(empty), "");
}

TEST(ParseDecimal, Cases) {
    struct Case {
        const char* text;
        int16_t expected;
    };
    const Case cases[] = {
        {"", 0},           {"abc", 0},         {" \t42x", 42},      {"007", 7},
        {"12;5", 12},      {"-7", -7},         {"+7", 7},           {"-0", 0},
        {"- 7", 0},        {"--7", 0},         {"+-7", 0},          {"\n5", 0},
        {"\r5", 0},        {"\v5", 0},         {"\f5", 0},          {"32767", 32767},
        {"32768", -32768}, {"65535", -1},      {"65536", 0},        {"70000", 4464},
        {"99999", -31073}, {"-32769", 32767},  {"4294967296", 0},   {"4294967297", 1},
        {"12 3", 12},      {"\"5", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseDecimal(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(FormatText, ConversionsAndWidths) {
    char out[128];
    EXPECT_EQ(formatText(out, sizeof out, "%s|%c|%d|%u|%lu|%llu|%%", "ab", 'x', -12, 7u, 8ul,
                         18446744073709551615ull),
              std::strlen("ab|x|-12|7|8|18446744073709551615|%"));
    EXPECT_STREQ(out, "ab|x|-12|7|8|18446744073709551615|%");
    formatText(out, sizeof out, "[%2d][%2d][%04d][%02d][%04d][%2d]", 5, 21, 88, 7, 1988, -3);
    EXPECT_STREQ(out, "[ 5][21][0088][07][1988][-3]");
    formatText(out, sizeof out, "%d %d", -32768, 2147483647);
    EXPECT_STREQ(out, "-32768 2147483647");
}

TEST(FormatText, CutsToTheBuffer) {
    char out[6];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(formatText(out, sizeof out, "%s", "abcdefgh"), 5u);
    EXPECT_STREQ(out, "abcde");
}

TEST(ReportPrint, CaptureHoldsExactlyWhatWasPrinted) {
    static char captured[1 << 20];
    reportCapture(captured, sizeof captured);
    // More than the report's own buffer, so it is flushed in the middle.
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        reportPrint("line %d of %s\n", i, "many");
        expected += "line " + std::to_string(i) + " of many\n";
    }
    reportFlush();
    const size_t length = reportCapturedLength();
    reportCapture(nullptr, 0);
    EXPECT_EQ(std::string(captured, length), expected);
}

TEST(ReportPrint, SinceMarkUntilAFlush) {
    static char captured[1 << 20];
    reportCapture(captured, sizeof captured);
    const ReportMark mark = reportMark();
    reportPrint("%s=%d\n", "a", 1);
    reportWrite("bc", 2);
    size_t length = 0;
    const char* since = reportSince(mark, &length);
    ASSERT_NE(since, nullptr);
    EXPECT_EQ(std::string(since, length), "a=1\nbc");
    const ReportMark later = reportMark();
    const std::string big(300000, 'x');  // more than the buffer holds: it is flushed
    reportWrite(big.data(), big.size());
    EXPECT_EQ(reportSince(later, &length), nullptr);
    reportFlush();
    const size_t total = reportCapturedLength();
    reportCapture(nullptr, 0);
    EXPECT_EQ(std::string(captured, total), "a=1\nbc" + big);
}
