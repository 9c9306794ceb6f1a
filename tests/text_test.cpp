#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/show_bytes.h"
#include "text.h"
#include "vtbytes.h"


// The result is the index of the first match, or -1 for none. An empty needle matches nowhere,
// even in empty text, and case counts.
TEST(FindText, Cases) {
    struct Case {
        const char* text;
        const char* needle;
        int expected;
    };
    // "aaab" with "aab" gives 1: when the match from 0 breaks at its third byte, the search must
    // go on from 1, not past the bytes compared.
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
    // 40000 is past 32767, so a signed 16-bit index would come out negative.
    std::string text(40000, 'a');
    text += "/R";
    EXPECT_EQ(findText(text.c_str(), "/R"), 40000);
}

TEST(UpcaseText, OnlyAsciiLettersChange) {
    // Has to be a writable array, since the text is changed in place and the same pointer comes
    // back.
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
    // Spaces and tabs are skipped, then one sign may stand directly before the digits. Larger
    // values wrap to 16 bits: 70000 - 65536 = 4464, and 99999 - 131072 = -31073.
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

TEST(ParseDecimal, RangeStopsAtItsEnd) {
    // The end is exclusive, so text + 2 leaves "12"; an empty range gives 0.
    const char text[] = "12345";
    EXPECT_EQ(parseDecimalRange(text, text + 2), 12);
    EXPECT_EQ(parseDecimalRange(text, text), 0);
    const char signed_[] = " -7;";
    EXPECT_EQ(parseDecimalRange(signed_, signed_ + 2), 0);  // the sign without its digits
    EXPECT_EQ(parseDecimalRange(signed_, signed_ + 3), -7);
}

// The one rendering of outside bytes for the screen.
TEST(RenderSafe, Classes) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text ~", "plain text ~"},
        {std::string("\0\x01\x07\x08\x09\x0a\x0c\x0d\x1a\x1b", 10),
         "<0x00><Ctrl-A><Ctrl-G><Backspace><Tab><Ctrl-J><Ctrl-L><CR><Ctrl-Z><ESC>"},
        {"\x1c\x1f\x7f", "<0x1C><0x1F><0x7F>"},
        {"\x80\x9b\x9f", "<0x80><0x9B><0x9F>"},
        // UTF-8 from U+00A0 up is copied whole, at each end of each length.
        {"\xc2\xa0 \xdf\xbf \xe0\xa0\x80 \xef\xbf\xbf \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf",
         "\xc2\xa0 \xdf\xbf \xe0\xa0\x80 \xef\xbf\xbf \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf"},
        {"\xe2\x82\xac\xe6\x96\x87", "\xe2\x82\xac\xe6\x96\x87"},
        // The C1 controls in UTF-8: the C2 stays, the control is named.
        {"\xc2\x9b" "2J", "\xc2<0x9B>2J"},
        {"\xc2\x9f", "\xc2<0x9F>"},
        // Not well formed: overlong, surrogate, past U+10FFFF, cut short.
        {"\xe0\x80\x9b", "\xe0<0x80><0x9B>"},
        {"\xed\xa0\x80", "\xed\xa0<0x80>"},
        {"\xf4\x90\x80\x80", "\xf4<0x90><0x80><0x80>"},
        {"\xc0\x9b", "\xc0<0x9B>"},
        {"\xe2\x82", "\xe2<0x82>"},
        {"\xf0\x9f\x98", "\xf0<0x9F><0x98>"},
        // Bytes of old code pages that are no control stay as they are.
        {"\xc4\xff\xa0\xb3\xdb", "\xc4\xff\xa0\xb3\xdb"},
        // The format characters that reorder or hide text, by code point, at
        // each end of each range; their neighbours stay as they are.
        {"rlo\xe2\x80\xaetxt.exe", "rlo<U+202E>txt.exe"},
        {"\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaa", "<U+200B><U+200F><U+2028><U+2029><U+202A>"},
        {"\xe2\x81\xa0\xe2\x81\xa4\xe2\x81\xa6\xe2\x81\xa9\xef\xbb\xbf", "<U+2060><U+2064><U+2066><U+2069><U+FEFF>"},
        {"\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\x9f\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe",
         "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\x9f\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe"},
        // Cut short, the bytes of one are bytes like any other.
        {"\xe2\x80", "\xe2<0x80>"},
    };
    for (const Case& c : cases) {
        char out[256];
        const size_t length = renderSafe(c.bytes.data(), c.bytes.size(), out);
        EXPECT_EQ(std::string(out, length), c.shown) << c.shown;
    }
}

// Unicode's table of well-formed UTF-8 at the edges of each row: the lengths
// of the character at the bytes from U+0080 up (the 8-bit controls' own forms
// among them), and from U+00A0 up as the safe rendering copies them.
TEST(Utf8WellFormed, EdgesOfEachRow) {
    struct Case {
        std::string bytes;
        size_t fromControls;  // utf8CharacterLength
        size_t shown;         // safeCharacterLength
    };
    const Case cases[] = {
        {"\xc0\x80", 0, 0},              // overlong
        {"\xc1\xbf", 0, 0},              // overlong
        {"\xc2\x80", 2, 0},              // U+0080, an 8-bit control's form
        {"\xc2\x9f", 2, 0},
        {"\xc2\xa0", 2, 2},
        {"\xc2\x7f", 0, 0},              // no continuation byte
        {"\xdf\xbf", 2, 2},
        {"\xdf\xc0", 0, 0},
        {"\xe0\x9f\xbf", 0, 0},          // overlong
        {"\xe0\xa0\x80", 3, 3},
        {"\xe1\x80\x80", 3, 3},
        {"\xec\xbf\xbf", 3, 3},
        {"\xed\x9f\xbf", 3, 3},
        {"\xed\xa0\x80", 0, 0},          // a surrogate
        {"\xee\x80\x80", 3, 3},
        {"\xef\xbf\xbf", 3, 3},
        {"\xe2\x80\x41", 0, 0},          // the third byte no continuation
        {std::string("\xe2\x80", 2), 0, 0},  // cut short
        {"\xf0\x8f\xbf\xbf", 0, 0},      // overlong
        {"\xf0\x90\x80\x80", 4, 4},
        {"\xf3\xbf\xbf\xbf", 4, 4},
        {"\xf4\x8f\xbf\xbf", 4, 4},
        {"\xf4\x90\x80\x80", 0, 0},      // past U+10FFFF
        {"\xf5\x80\x80\x80", 0, 0},
        {"\xff\x80", 0, 0},
        {"\x80\x80", 0, 0},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(utf8CharacterLength(bytes, c.bytes.size()), c.fromControls) << show_bytes::showBytes(c.bytes);
        EXPECT_EQ(safeCharacterLength(bytes, c.bytes.size()), c.shown) << show_bytes::showBytes(c.bytes);
    }
}

// The format characters that make a text show other than its bytes say, at
// the edges of their ranges, and the marks and invisible ones that do not.
TEST(Utf8WellFormed, FormatCharactersThatShowOtherwise) {
    const struct {
        uint32_t code;
        bool showsOtherwise;
    } cases[] = {
        {0x200B, false}, {0x200E, false}, {0x200F, false}, {0x2027, false}, {0x2028, true},
        {0x2029, true},  {0x202A, true},  {0x202D, true},  {0x202E, true},  {0x202F, false},
        {0x2060, false}, {0x2065, false}, {0x2066, true},  {0x2069, true},  {0x206A, false},
        {0xFEFF, false},
    };
    for (const auto& c : cases) EXPECT_EQ(formatShowsOtherwise(c.code), c.showsOtherwise) << std::hex << c.code;
}

// The byte classes of the readers: the private markers 0x3C-0x3F, and the
// 8-bit controls 0x80-0x9F.
TEST(ByteClasses, MarkersAndEightBitControls) {
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        EXPECT_EQ(vt_bytes::isMarker(byte), b >= 0x3C && b <= 0x3F) << b;
        EXPECT_EQ(vt_bytes::isC1(byte), b >= 0x80 && b <= 0x9F) << b;
    }
}

// The readers' UTF-8 state at any byte of a chunk, from the state the chunk
// began in: what stepping through every byte before it gives, for texts
// that mix ASCII with whole, cut and ill-formed characters, and for every
// state a chunk may begin in.
TEST(ByteClasses, Utf8StateWithinAChunk) {
    const std::string texts[] = {
        "plain ASCII", "\xc3\xa9t\xc3\xa9", "\xe2\x96\x80\xe2\x96\x84 x", "\xf0\x9f\x98\x80!", "\xe2\x96" "a\xc3",
        "\x80\x81\xbf" "a", "\xc2\x85\xc2", "\xed\xa0\x80" "b", "\xe0\x80\x80", "a\xf4\x8f\xbf\xbf\xf4\x90",
        "\x1b[6n\xe2\x80\xae", "\x7f\xc2\x9b" "1",
    };
    const VtUtf8 starts[] = {
        vt_bytes::kUtf8Fresh,
        vt_bytes::utf8Step(vt_bytes::kUtf8Fresh, 0xC2),
        vt_bytes::utf8Step(vt_bytes::kUtf8Fresh, 0xE2),
        vt_bytes::utf8Step(vt_bytes::utf8Step(vt_bytes::kUtf8Fresh, 0xF0), 0x9F),
    };
    for (const std::string& text : texts) {
        const auto* data = reinterpret_cast<const unsigned char*>(text.data());
        for (const VtUtf8& start : starts) {
            VtUtf8 stepped = start;
            for (size_t at = 0; at <= text.size(); ++at) {
                const VtUtf8 s = vt_bytes::utf8At(data, start, data + at);
                EXPECT_EQ(s.need, stepped.need) << show_bytes::showBytes(text) << " at " << at;
                EXPECT_EQ(s.low, stepped.low) << show_bytes::showBytes(text) << " at " << at;
                EXPECT_EQ(s.high, stepped.high) << show_bytes::showBytes(text) << " at " << at;
                EXPECT_EQ(s.afterC2, stepped.afterC2) << show_bytes::showBytes(text) << " at " << at;
                if (at < text.size()) stepped = vt_bytes::utf8Step(stepped, data[at]);
            }
        }
    }
}
