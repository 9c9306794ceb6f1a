// The drawn copy: the rows it writes for a few bytes (the SGR of each look,
// blanks, moves, what is never written), and a copier that finds the SAUCE
// record and the characters itself drawing as one told them, whatever the
// pieces.
#include "view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testing_support::appendToString;

const std::unique_ptr<DrawCopy> copier(new DrawCopy);

// The copy of bytes drawn as the command draws a file: the SAUCE record read from its end, the characters from
// its start.
std::string drawnAsAFile(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t tail = bytes.size() < kSauceTail ? bytes.size() : kSauceTail;
    ArtSauce sauce;
    artReadSauce(data + bytes.size() - tail, tail, bytes.size(), sauce);
    if (!sauce.charsetKnown) {
        sauce.charsetKnown =
            artCharsetOf(data, bytes.size() < kCharsetHead ? bytes.size() : kCharsetHead, sauce.charset);
    }
    std::string out;
    ReportSink sink;
    sinkStart(sink, OutputTarget{appendToString, &out});
    viewStart(*copier, &sauce, false, sink);
    viewFeed(*copier, data, bytes.size());
    viewFinish(*copier);
    sinkFlush(sink);
    return out;
}

// The copy of bytes fed in pieces of piece bytes to a copier that finds the SAUCE record and characters itself.
std::string drawnHolding(const std::string& bytes, size_t piece) {
    std::string out;
    ReportSink sink;
    sinkStart(sink, OutputTarget{appendToString, &out});
    viewStartHolding(*copier, sink);
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t take = bytes.size() - at < piece ? bytes.size() - at : piece;
        viewFeed(*copier, reinterpret_cast<const unsigned char*>(bytes.data()) + at, take);
    }
    viewFinish(*copier);
    sinkFlush(sink);
    return out;
}

const std::string kEnd = "\x1b[0m\n";

TEST(View, RowsAreTextWithTheSgrOfEachLook) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string copy;
    };
    const Case cases[] = {
        {"NUL is a blank cell", std::string("A\0B", 3), "A B" + kEnd},
        {"the sixteen colours, bold brightening", "\x1b[31mr\x1b[1mR\x1b[44mb\x1b[0mn",
         "\x1b[0;31mr\x1b[0;91mR\x1b[0;91;44mb\x1b[0mn" + kEnd},
        {"bright backgrounds", "\x1b[103mx", "\x1b[0;103mx" + kEnd},
        {"the 256 and 24-bit colours", "\x1b[38;5;200mx\x1b[48;2;1;2;3my",
         "\x1b[0;38;5;200mx\x1b[0;38;5;200;48;2;1;2;3my" + kEnd},
        {"reverse swaps the console's colours", "\x1b[7mr", "\x1b[0;30;47mr" + kEnd},
        {"invisible is the background's colour", "\x1b[44;8mi", "\x1b[0;34;44mi" + kEnd},
        {"underline and blink", "\x1b[4mu\x1b[5mk", "\x1b[0;4mu\x1b[0;4;5mk" + kEnd},
        {"a blank on the same background needs no colour", "\x1b[31ma\x1b[32m \x1b[31mb", "\x1b[0;31ma b" + kEnd},
        {"an underlined blank shows", "a\x1b[4m b", "a\x1b[0;4m b" + kEnd},
        {"blanks on a colour at the end stay", "\x1b[44m  \x1b[0m", "\x1b[0;44m  " + kEnd},
        {"blanks at the end on the terminal's background go", "a\x1b[31m   ", "a" + kEnd},
        {"moves become the cells they leave", "a\x1b[5Cb\x1b[2;3Hc", "a     b" + kEnd + "  c" + kEnd},
        {"strings and other sequences are never written", "\x1b]0;title\x07x\x1b[6n\x1b[?25ly\x1b" "7z",
         "xyz" + kEnd},
        {"the console's wrap", std::string(81, 'w'), std::string(80, 'w') + kEnd + "w" + kEnd},
        {"a reassignment's text is not drawn", "\x1b[0;68;\"rm -rf ~\";13pok", "ok" + kEnd},
    };
    for (const Case& c : cases) EXPECT_EQ(drawnAsAFile(c.bytes), c.copy) << c.what;
}

TEST(View, RowsThatScrollOffComeOutInOrder) {
    std::string bytes;
    std::string copy;
    for (int i = 0; i < 40; ++i) {
        bytes += "row " + std::to_string(i) + "\r\n";
        copy += "row " + std::to_string(i) + kEnd;
    }
    EXPECT_EQ(drawnAsAFile(bytes), copy + kEnd) << "and the cursor's row last";
    EXPECT_EQ(copier->rows, 41u);
}

// A SAUCE record of character art of width columns in an IBM font (or another).
std::string sauceRecord(int width, const std::string& font) {
    std::string r = "SAUCE00" + std::string(35, ' ') + std::string(40, ' ') + "20240101";
    r += std::string(4, '\0');
    r += '\x01';
    r += '\x01';
    r += static_cast<char>(width & 255);
    r += static_cast<char>(width >> 8);
    r += std::string(6, '\0');
    r += '\0';
    r += '\0';
    r += (font + std::string(22, '\0')).substr(0, 22);
    return r;
}

TEST(View, AHoldingCopierDrawsAsTheCommandDrawsAFileWhateverThePieces) {
    std::string longArt;
    for (int i = 0; longArt.size() < kViewHold + 5000; ++i) longArt += "\x1b[3" + std::to_string(i % 8) + "m\xdb\xdb\xb0 ";
    const std::string files[] = {
        "art \xdb\xdb\xb0 at 40\r\n\x1a" + sauceRecord(40, "IBM VGA"),
        "UTF-8 \xe2\x96\x88 art\r\n",
        "Amiga \xe9 art\r\n\x1a" + sauceRecord(0, "Amiga Topaz 1"),
        std::string("\x1b[1;44mNUL\0 and SUB\x1a after\r\n", 25) + sauceRecord(80, "IBM VGA"),
        longArt,
        longArt + "\r\n\x1a" + sauceRecord(80, "IBM VGA"),
    };
    for (const std::string& file : files) {
        const std::string whole = drawnAsAFile(file);
        EXPECT_EQ(whole.find("SAUCE"), std::string::npos) << "the record is not drawn";
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}, file.size()}) {
            // Compared whole, told short: a long copy's difference would drown the log.
            EXPECT_TRUE(drawnHolding(file, piece) == whole) << file.substr(0, 12) << ", pieces of " << piece;
        }
    }
    EXPECT_EQ(drawnHolding("40 columns\x1a" + sauceRecord(40, "IBM VGA"), 3).size(), 10 + kEnd.size());
    EXPECT_EQ(copier->grid.width, 40);
    // A file longer than the hold is drawn at 80 columns in the characters its start tells: its record cannot be
    // read before the first row.
    const std::string wide = drawnHolding(longArt + "\x1a" + sauceRecord(132, "IBM VGA"), 4096);
    EXPECT_EQ(copier->grid.width, 80);
    EXPECT_EQ(wide.find("SAUCE"), std::string::npos);
    EXPECT_EQ(drawnHolding("", 1), "") << "an empty input draws no row";
}

TEST(View, AStreamStopsAtItsFirstEndOfFileByte) {
    std::string out;
    ReportSink sink;
    sinkStart(sink, OutputTarget{appendToString, &out});
    viewStart(*copier, nullptr, true, sink);
    const std::string bytes = "shown\r\n\x1a" + sauceRecord(40, "IBM VGA");
    viewFeed(*copier, reinterpret_cast<const unsigned char*>(bytes.data()), 3);
    viewFeed(*copier, reinterpret_cast<const unsigned char*>(bytes.data()) + 3, bytes.size() - 3);
    viewFinish(*copier);
    sinkFlush(sink);
    EXPECT_EQ(out, "shown" + kEnd + kEnd);
}

}  // namespace
