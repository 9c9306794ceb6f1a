#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "position.h"
#include "test_support.h"
#include "text.h"

using namespace testing_support;

namespace {

// The position of each offset as a person counts it, byte by byte: the
// reference the block-wise counting must agree with.
std::vector<TextPosition> referencePositions(const std::string& data) {
    std::vector<TextPosition> positions(data.size() + 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    uint64_t line = 1;
    uint64_t column = 1;
    size_t i = 0;
    while (i < data.size()) {
        positions[i] = TextPosition{i, line, column};
        const size_t character = bytes[i] >= 0x80 ? utf8CharacterLength(bytes + i, data.size() - i) : 0;
        const size_t step = character != 0 ? character : 1;
        // The bytes inside a character stand where it stands.
        for (size_t k = 1; k < step; ++k) positions[i + k] = TextPosition{i + k, line, column};
        if (bytes[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        i += step;
    }
    positions[data.size()] = TextPosition{data.size(), line, column};
    return positions;
}

// Whether each byte begins a character, byte by byte.
std::vector<bool> characterStarts(const std::string& data) {
    std::vector<bool> starts(data.size(), false);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (size_t i = 0; i < data.size();) {
        starts[i] = true;
        const size_t character = bytes[i] >= 0x80 ? utf8CharacterLength(bytes + i, data.size() - i) : 0;
        i += character != 0 ? character : 1;
    }
    return starts;
}

}  // namespace

TEST(Position, WalkCountsLinesAndCharacters) {
    struct Case {
        const char* name;
        std::string data;
        uint64_t line;
        uint64_t column;
    };
    const Case cases[] = {
        {"ASCII", "abc", 1, 4},
        {"line ends", "a\nb\n\ncd", 4, 3},
        {"a long ASCII run", std::string(37, 'x'), 1, 38},
        {"a line end in a long run", std::string(20, 'x') + "\n" + std::string(11, 'y'), 2, 12},
        {"two-byte characters", "\xc3\xa9\xc3\xa9", 1, 3},
        {"three and four bytes", "\xe2\x82\xac\xf0\x9f\x98\x80", 1, 3},
        {"an 8-bit control's UTF-8 form is one character", "\xc2\x9b", 1, 2},
        {"bytes that are no character count one each", "\xe2\x82" "a\xff\x80", 1, 6},
        {"an overlong form is bytes", "\xc0\xaf", 1, 3},
        {"a surrogate is bytes", "\xed\xa0\x80", 1, 4},
        {"CR is a character", "a\r\nb", 2, 2},
    };
    for (const Case& c : cases) {
        const InputBlock block{reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size(), 0};
        TextPosition position = kInputStart;
        ASSERT_TRUE(positionWalk(position, block, c.data.size()));
        EXPECT_EQ(position.line, c.line) << c.name;
        EXPECT_EQ(position.column, c.column) << c.name;
        const std::vector<TextPosition> reference = referencePositions(c.data);
        EXPECT_EQ(reference.back().line, c.line) << c.name;
        EXPECT_EQ(reference.back().column, c.column) << c.name;
    }
}

TEST(Position, LongWalksAgreeWithTheReference) {
    // Walks of any length over lines of characters of every length, from any
    // position to any later one: a long walk counts the line ends apart, and
    // must land where the byte-by-byte count does.
    const std::vector<std::string> pieces = {"a", "\n", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x82",
                                             "\xff", std::string(40, 'x'), std::string(300, 'y'), "\n\n"};
    TestRandom random{23};
    for (int round = 0; round < 300; ++round) {
        std::string data;
        const size_t target = 1 + random.next() % 5000;
        while (data.size() < target) data += pieces[random.next() % pieces.size()];
        const std::vector<TextPosition> reference = referencePositions(data);
        const InputBlock block{reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0};
        TextPosition position = kInputStart;
        while (position.offset < data.size()) {
            const uint64_t to = position.offset + 1 + random.next() % 2000;
            ASSERT_TRUE(positionWalk(position, block, to));
            const TextPosition& expected = reference[position.offset];
            ASSERT_EQ(position.line, expected.line) << round << " at " << position.offset;
            ASSERT_EQ(position.column, expected.column) << round << " at " << position.offset;
        }
    }
}

TEST(Position, FindingsCloseTogetherInALargeBlockStandWhereTheReferenceSays) {
    // Findings a few bytes to a few hundred apart in one large block, as a
    // coloured log or a picture has them: each position, walked on from the
    // last one, is the byte-by-byte count's, whatever bytes lie between (8-bit
    // bytes of a code page, a character cut or whole, one that begins on the
    // last byte walked and ends after it, line ends anywhere).
    const std::vector<std::string> pieces = {"a", "\n", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x82",
                                             "\xdb\xdb", "\xdb\xb0", "\xb0\xb1", "\xff", "\xc0\xaf", "\xed\xa0\x80",
                                             std::string(13, 'x'), std::string(40, 'y'), "\x1b[0m"};
    TestRandom random{31};
    for (int round = 0; round < 300; ++round) {
        std::string data;
        const size_t target = 1 + random.next() % 6000;
        while (data.size() < target) data += pieces[random.next() % pieces.size()];
        const std::vector<TextPosition> reference = referencePositions(data);
        const std::vector<bool> starts = characterStarts(data);
        const InputBlock block{reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0};
        const BlockStart start{kInputStart, {0, 0, 0, 0}, 0};
        ReadingPlace place;
        placeStart(place);
        uint64_t offset = 0;
        while (true) {
            const uint64_t step = random.next() % 4 == 0 ? random.next() % 400 : random.next() % 40;
            offset += step;
            if (offset >= data.size()) break;
            if (!starts[offset]) continue;  // a finding begins where a character does
            const TextPosition at = placePosition(place, start, block, offset);
            ASSERT_EQ(at.offset, offset) << round;
            ASSERT_EQ(at.line, reference[offset].line) << round << " at " << offset;
            ASSERT_EQ(at.column, reference[offset].column) << round << " at " << offset;
        }
    }
}

TEST(Position, ABlockStartsWhereTheBlockBeforeEnded) {
    // Text cut into blocks anywhere, characters and line ends included: the
    // checkpoint at each block's start, and every position asked within a
    // block, are those of the text read whole.
    const std::vector<std::string> pieces = {"a", "\n", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc2\x9b",
                                             "\xe2\x82", "\xff", "\x80", std::string(17, 'x'), "\x1b"};
    TestRandom random{11};
    for (int round = 0; round < 2000; ++round) {
        std::string data;
        const size_t target = 1 + random.next() % 200;
        while (data.size() < target) data += pieces[random.next() % pieces.size()];
        const std::vector<TextPosition> reference = referencePositions(data);
        BlockStart start{kInputStart, {0, 0, 0, 0}, 0};
        ReadingPlace place;
        placeStart(place);
        size_t offset = 0;
        while (offset < data.size()) {
            const size_t wanted = 1 + random.next() % 9;
            const size_t length = wanted < data.size() - offset ? wanted : data.size() - offset;
            const InputBlock block{reinterpret_cast<const unsigned char*>(data.data()) + offset, length, offset};
            // Every ESC in the block: where a finding would begin.
            for (size_t i = offset; i < offset + length; ++i) {
                if (data[i] != '\x1b') continue;
                const TextPosition at = placePosition(place, start, block, i);
                ASSERT_EQ(at.offset, i) << round;
                ASSERT_EQ(at.line, reference[i].line) << round << " at " << i;
                ASSERT_EQ(at.column, reference[i].column) << round << " at " << i;
            }
            blockStartAdvance(start, block);
            offset += length;
            // The checkpoint stands at the block's end, or at a character
            // that the next block may finish.
            ASSERT_LE(start.position.offset, offset);
            ASSERT_GE(start.position.offset + 3, offset);
            ASSERT_EQ(start.position.offset + start.carryLength, offset);
            ASSERT_EQ(start.position.line, reference[start.position.offset].line) << round;
            ASSERT_EQ(start.position.column, reference[start.position.offset].column) << round;
        }
    }
}

TEST(Position, ABlockStartCountedOnFromACursorIsTheWholeCount) {
    // The next block's start counted on from the furthest position a
    // reading's findings reached, in blocks of any length cut anywhere
    // (inside characters too): the same checkpoint as the whole block's
    // count gives, and the reference's.
    const std::vector<std::string> pieces = {"a", "\n", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc2\x9b",
                                             "\xe2\x82", "\xff", "\xdb\xb0", std::string(17, 'x'), "\x1b", "\x1b",
                                             "\xe2\x9b", "\x9b"};
    TestRandom random{17};
    for (int round = 0; round < 2000; ++round) {
        std::string data;
        const size_t target = 1 + random.next() % 600;
        while (data.size() < target) data += pieces[random.next() % pieces.size()];
        const std::vector<TextPosition> reference = referencePositions(data);
        BlockStart whole{kInputStart, {0, 0, 0, 0}, 0};
        BlockStart countedOn = whole;
        ReadingPlace place;
        placeStart(place);
        size_t offset = 0;
        while (offset < data.size()) {
            const size_t wanted = 1 + random.next() % (random.next() % 2 == 0 ? 9 : 120);
            const size_t length = wanted < data.size() - offset ? wanted : data.size() - offset;
            const InputBlock block{reinterpret_cast<const unsigned char*>(data.data()) + offset, length, offset};
            for (size_t i = offset; i < offset + length; ++i) {
                // Where a finding may begin: an ESC, or a raw 8-bit CSI (which may
                // follow the first bytes of a character, and end a block).
                if (data[i] == '\x1b' || data[i] == '\x9b') placePosition(place, countedOn, block, i);
            }
            blockStartAdvance(whole, block);
            blockStartAdvanceFrom(countedOn, block, place.cursor);
            offset += length;
            ASSERT_EQ(countedOn.position.offset, whole.position.offset) << round << " at " << offset;
            ASSERT_EQ(countedOn.carryLength, whole.carryLength) << round << " at " << offset;
            ASSERT_EQ(countedOn.position.line, reference[whole.position.offset].line) << round << " at " << offset;
            ASSERT_EQ(countedOn.position.column, reference[whole.position.offset].column) << round << " at " << offset;
            ASSERT_EQ(whole.position.column, reference[whole.position.offset].column) << round << " at " << offset;
        }
    }
}

TEST(Position, ASequenceOpenAcrossBlocksKeepsItsPositionAndFirstBytes) {
    // A sequence begins in one block and ends two blocks later: its position
    // and its first bytes come from what was kept at the blocks' ends.
    const std::string data = "ab\n\xc3\xa9x\x1b[0;68;\"" + std::string(2000, 'd') + "\";13p";
    const uint64_t open = data.find('\x1b');
    const std::vector<TextPosition> reference = referencePositions(data);
    BlockStart start{kInputStart, {0, 0, 0, 0}, 0};
    ReadingPlace place;
    placeStart(place);
    const size_t cuts[] = {0, 9, 1500, data.size()};
    for (size_t i = 0; i + 1 < 4; ++i) {
        const InputBlock block{reinterpret_cast<const unsigned char*>(data.data()) + cuts[i], cuts[i + 1] - cuts[i],
                               cuts[i]};
        if (i == 2) {
            const TextPosition at = placePosition(place, start, block, open);
            EXPECT_EQ(at.offset, open);
            EXPECT_EQ(at.line, 2u);
            EXPECT_EQ(at.column, reference[open].column);
            EXPECT_EQ(at.column, 3u);
            unsigned char bytes[kShownFindingBytes];
            const size_t taken = placeBytes(place, block, open, data.size() - open, bytes);
            ASSERT_EQ(taken, kShownFindingBytes);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), taken), data.substr(open, kShownFindingBytes));
        }
        const uint64_t marks[kOpenMarks] = {i < 2 ? open : kNoOpenSequence, kNoOpenSequence, kNoOpenSequence,
                                            kNoOpenSequence, kNoOpenSequence};
        placeBlockEnd(place, start, block, marks);
        blockStartAdvance(start, block);
    }
}
