// The bit helpers the fast paths use, checked against one-bit-at-a-time
// loops on values chosen to touch every byte lane and both ends of the word.

#include "speed.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

int plainLowest(uint64_t bits) {
    int index = 0;
    while (((bits >> index) & 1u) == 0) ++index;
    return index;
}

int plainHighest(uint64_t bits) {
    int index = 63;
    while (((bits >> index) & 1u) == 0) --index;
    return index;
}

uint64_t plainCount(uint64_t bits) {
    uint64_t count = 0;
    for (int i = 0; i < 64; ++i) count += (bits >> i) & 1u;
    return count;
}

TEST(BitHelpers, AgreeWithTheBitByBitLoops) {
    const uint64_t values[] = {1u, 0x8000000000000000u, 0xFFFFFFFFFFFFFFFFu, 0x0101010101010101u,
                               0x8080808080808080u, 0x00FF00FF00FF00FFu, 0x5555555555555555u,
                               0xAAAAAAAAAAAAAAAAu, 0x0000000100000000u, 0x123456789ABCDEF0u};
    for (const uint64_t value : values) {
        EXPECT_EQ(lowestBit(value), plainLowest(value)) << std::hex << value;
        EXPECT_EQ(highestBit(value), plainHighest(value)) << std::hex << value;
        EXPECT_EQ(bitCount(value), plainCount(value)) << std::hex << value;
    }
    EXPECT_EQ(bitCount(0), 0u);
    // Every single bit and every run of low bits.
    for (int i = 0; i < 64; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        EXPECT_EQ(lowestBit(bit), i);
        EXPECT_EQ(highestBit(bit), i);
        EXPECT_EQ(bitCount(bit), 1u);
        EXPECT_EQ(bitCount(bit | (bit - 1)), static_cast<uint64_t>(i) + 1u);
    }
}

}  // namespace
