// What a file of character art says of itself: its SAUCE record, and whether its bytes are UTF-8.
#include "art.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A SAUCE record of character art with these fields.
std::string sauceRecord(const std::string& title, int width, const std::string& font, int comments) {
    std::string r = "SAUCE00";
    r += (title + std::string(35, ' ')).substr(0, 35);
    r += std::string("burps") + std::string(15, ' ');
    r += std::string("fuel") + std::string(16, ' ');
    r += "20171019";
    r += std::string(4, '\0');
    r += '\x01';  // character art
    r += '\x01';  // ANSI
    r += static_cast<char>(width & 255);
    r += static_cast<char>(width >> 8);
    r += std::string(6, '\0');
    r += static_cast<char>(comments);
    r += '\0';
    r += (font + std::string(22, '\0')).substr(0, 22);
    return r;
}

ArtSauce read(const std::string& file) {
    ArtSauce sauce;
    const size_t tail = file.size() < kSauceTail ? file.size() : kSauceTail;
    artReadSauce(reinterpret_cast<const unsigned char*>(file.data()) + file.size() - tail, tail, file.size(), sauce);
    return sauce;
}

TEST(ArtSauce, FieldsWidthFontAndWhereDrawingStops) {
    const std::string art = "\x1b[31mart\r\n";
    const ArtSauce plain = read(art + "\x1a" + sauceRecord("<b>title</b>", 132, "IBM VGA", 0));
    ASSERT_TRUE(plain.present);
    EXPECT_STREQ(plain.title, "<b>title</b>");
    EXPECT_STREQ(plain.author, "burps");
    EXPECT_STREQ(plain.group, "fuel");
    EXPECT_STREQ(plain.date, "20171019");
    EXPECT_EQ(plain.width, 132);
    EXPECT_EQ(plain.charset, GridCharset::kCp437);
    EXPECT_EQ(plain.drawEnd, art.size());

    const std::string comments = "COMNT" + std::string(64, 'c');
    const ArtSauce commented = read(art + "\x1a" + comments + sauceRecord("t", 0, "Amiga Topaz 1", 1));
    EXPECT_EQ(commented.drawEnd, art.size()) << "the comments are not drawn either";
    EXPECT_EQ(commented.width, 80) << "no width given";
    EXPECT_EQ(commented.charset, GridCharset::kLatin1);

    EXPECT_EQ(read(art + sauceRecord("t", 999, "", 0)).width, kGridMaxColumns);
    const ArtSauce none = read(art + "SAUCE00 too short");
    EXPECT_FALSE(none.present);
    EXPECT_EQ(none.width, 80);
    EXPECT_EQ(none.drawEnd, art.size() + 17);
}

TEST(ArtCharset, TheFilesStartTellsUtf8FromCodePage437) {
    struct Case {
        std::string bytes;
        bool told;
        GridCharset charset;
    };
    const Case cases[] = {
        {"plain ASCII \x1b[1m", false, GridCharset::kCp437},
        {"caf\xc3\xa9 \xe2\x94\x80", true, GridCharset::kUtf8},
        {"\xc4\xbf\xdb\xdb", true, GridCharset::kCp437},  // box and block characters that are no UTF-8
        {"ok \xc3\xa9 then \xb0", true, GridCharset::kCp437},
        {"cut at the end \xe2\x94", true, GridCharset::kUtf8},
    };
    for (const Case& c : cases) {
        GridCharset charset = GridCharset::kCp437;
        EXPECT_EQ(artCharsetOf(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), charset),
                  c.told)
            << c.bytes;
        EXPECT_EQ(charset, c.charset) << c.bytes;
    }
}

}  // namespace
