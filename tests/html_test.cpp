// The HTML page's own parts: outside text escaped.
#include "html.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::string escaped(const std::string& bytes) {
    std::string out(bytes.size() * 8 + 8, '\0');
    char* const end = htmlPutText(&out[0], bytes.data(), bytes.size());
    out.resize(static_cast<size_t>(end - out.data()));
    return out;
}

TEST(HtmlText, EscapesMarkupAndControls) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"</pre>&amp;'", "&lt;/pre&gt;&amp;amp;&#39;"},
        {"line\nnext", "line\nnext"},
        {std::string("\x1b[2J\x07\x00\x7f", 7), "\xef\xbf\xbd[2J\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"caf\xc3\xa9 \xc2\x9b \xff", "café \xef\xbf\xbd \xef\xbf\xbd"},
    };
    for (const Case& c : cases) EXPECT_EQ(escaped(c.bytes), c.text) << c.bytes;
}

}  // namespace

namespace {

// The page of data read with /A (and /R when harmfulOnly) in reads of the given sizes (the rest whole).
std::string pageOf(const std::string& data, const std::vector<size_t>& reads, bool harmfulOnly) {
    using namespace testing_support;
    Run& run = testRun();
    std::string page;
    sinkStart(run.sink, OutputTarget{appendToString, &page});
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    artReadSauce(bytes, data.size(), data.size(), run.sauce);
    run.sauce.charsetKnown = artCharsetOf(bytes, data.size(), run.sauce.charset);
    run.streamInput = false;
    Options options{};
    options.allTerminals = true;
    options.redefinitionsOnly = harmfulOnly;
    options.html = true;
    runStart(run, options, true);
    htmlWriteBegin(run.html, "pieces.ans");
    for (size_t at = 0, i = 0; at < data.size(); ++i) {
        const size_t take = i < reads.size() && reads[i] < data.size() - at ? reads[i] : data.size() - at;
        readingsFeed(run.readings, bytes + at, take);
        at += take;
    }
    readingsFinish(run.readings);
    HtmlEnd end{};
    end.summary = "summary";
    end.summaryLength = 7;
    end.complete = true;
    htmlReportEnd(run.html, end);
    sinkFlush(run.sink);
    return page;
}

}  // namespace

// Where the reads end changes nothing on the page: a finding that begins on
// any byte held back after a character cut short (here the second 8-bit
// control inside one) is marked where the whole file marks it.
TEST(HtmlPage, ReadsOfAnySizeDrawTheSame) {
    const std::string inputs[] = {
        "ok a\xf1\x97\x9a\x7f then \x1b[1;32mgreen\x1b[0m\r\n",
        "\xe2\x96\x80\xe2\x9a\x1b[6n\xf0\x9f\x98\x9b\x9a\x9b" "5n and text\r\n",
        "x\xf4\x8f\x9a\x9a" "c\x1b[0;68;\"dir\";13p\r\n",
        // Sequences read on to the classic console's final letter, across an ESC and a quoted "~".
        "A\x1b[1~BC X\x1b[5\x1b[2JY \x1b[\"x~\"31m\r\n",
    };
    for (const std::string& input : inputs) {
        for (const bool harmfulOnly : {false, true}) {
            const std::string whole = pageOf(input, {}, harmfulOnly);
            for (size_t first = 1; first < input.size(); ++first) {
                for (size_t second = 1; second < 5; ++second) {
                    ASSERT_EQ(pageOf(input, {first, second, 1, 2}, harmfulOnly), whole)
                        << "reads of " << first << ", " << second << ", 1, 2 and the rest";
                }
            }
        }
    }
}

// A finding that comes in the middle of a streamed string's line is listed
// with its own lines, and the string's entry keeps its whole line.
TEST(HtmlPage, EntriesKeepTheirOwnLinesWhenFindingsInterleave) {
    const std::string page = pageOf("\xc2\x9d\x90|/\x07", {}, false);
    const std::string entries[] = {
        "(vt500)<pre>+OSC - Operating system command (8-bit form)\n",
        "(vt500, harmful)<pre>+!!! - User-defined keys (DECUDK: function keys F6 to F20 type what the file chooses) "
        "(8-bit form)\n+      clears every key first, then locks the keys against changes\n+      &lt;key 0&gt; "
        "redefinition to &quot;&quot;\n+      (1 bytes that are no pair of hex digits skipped, as terminals skip "
        "them)\n+      (unterminated: still open at the end of the file)</pre>",
        "(vt500)<pre>+OSC - Operating system command (8-bit form) (on UTF-8 terminals, read on past its raw 8-bit "
        "byte)\n+      text goes on &quot;&lt;0x90&gt;|/&quot;</pre>",
    };
    for (const std::string& entry : entries) EXPECT_NE(page.find(entry), std::string::npos) << entry << "\n" << page;
    EXPECT_EQ(page.find("<pre>&quot;"), std::string::npos);
}

// With /R the page lists the harmful findings alone, of every reading; the
// same input without it lists them all. Each entry as its offset, reading and
// first line.
TEST(HtmlPage, WithROnlyTheHarmfulAreListed) {
    const std::string input = "a\x1b[6n\x1b]52;c;aGk=\x07\x1b[1m\x1b[65;66p";
    const auto entries = [](const std::string& page) {
        std::vector<std::string> found;
        const std::regex entry("offset ([0-9]+), line [0-9]+, column [0-9]+ \\(([a-z0-9, ]+)\\)<pre>([^\n<]*)");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), entry); it != std::sregex_iterator(); ++it) {
            found.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
        }
        return found;
    };
    const std::vector<std::string> harmful = {
        "5 vt500, harmful +!!! - Clipboard write (OSC 52: the file chooses what a paste types)",
        "21 classic, harmful !!! - Keyboard Key Reassignment",
    };
    const std::vector<std::string> all = {
        "1 classic DSR - Device Status Report",
        "1 vt500 +CPR - Cursor Position Report request (the terminal answers)",
        "5 vt500, harmful +!!! - Clipboard write (OSC 52: the file chooses what a paste types)",
        "17 classic SGR - Set Graphics Rendition",
        "21 classic, harmful !!! - Keyboard Key Reassignment",
    };
    EXPECT_EQ(entries(pageOf(input, {}, true)), harmful);
    EXPECT_EQ(entries(pageOf(input, {}, false)), all);
}
