#include "position.h"

#include <cstring>

#include "speed.h"
#include "text.h"

namespace {

constexpr unsigned char kLineEnd = 0x0A;

// From this many bytes on, a walk counts the line ends apart first.
constexpr size_t kLongWalk = 256;

// The bytes a character whose first byte is lead can have at most, as far as
// telling whether its bytes may go on past a block's end goes: the exact
// rule (utf8CharacterLength) decides once they are all at hand.
size_t mostBytes(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1; }

#if defined(SEQWARD2_SSE2) && !defined(SEQWARD2_NO_WIDE_WALKS)
#define SEQWARD2_WIDE_WALKS 1
// The bytes a window counts at most.
constexpr size_t kWindow = 32;

// A mask of the bytes of a window for which test gives all ones.
template <typename Test>
inline uint64_t windowMask(const __m128i (&bytes)[2], Test test) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(test(bytes[0])))) |
           (static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(test(bytes[1])))) << 16);
}

// Counts wanted bytes (1 to kWindow; kWindow must be readable at data) from
// a character's start into line and column, up to the first byte that may
// begin a character of more than one byte: one of C2 to F4 followed by a
// byte of 80 to BF (the window's last whatever follows it). Every byte
// before it is a character of its own, one column, or a line end. The walks
// between findings are short, and most are over such bytes alone (ASCII, or
// the 8-bit bytes of pictures drawn in a code page): masks of the window's
// bytes count them. Gives how many it counted.
inline size_t walkWindow(const unsigned char* data, size_t wanted, uint64_t& line, uint64_t& column) {
    const __m128i bytes[2] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16))};
    const uint64_t inRange = (uint64_t{1} << wanted) - 1;
    size_t plain = wanted;
    // The high bits of every byte of the window: the one after the last byte
    // counted tells whether a character begins on that last byte.
    const uint64_t high = windowMask(bytes, [](__m128i b) { return b; });
    if ((high & inRange) != 0) {
        // With the high bit flipped, C2 to F4 are the signed bytes 0x42 to 0x74, and 80 to BF are 0x00 to 0x3F.
        const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
        const uint64_t leads = windowMask(bytes, [&](__m128i b) {
            const __m128i flipped = _mm_xor_si128(b, flip);
            return _mm_and_si128(_mm_cmpgt_epi8(flipped, _mm_set1_epi8(0x41)),
                                 _mm_cmplt_epi8(flipped, _mm_set1_epi8(0x75)));
        });
        const uint64_t follows = windowMask(bytes, [&](__m128i b) {
            return _mm_cmplt_epi8(_mm_xor_si128(b, flip), _mm_set1_epi8(0x40));  // with ASCII, masked off below
        });
        const uint64_t begins = leads & ((follows & high) >> 1 | uint64_t{1} << (kWindow - 1)) & inRange;
        if (begins != 0) plain = static_cast<size_t>(lowestBit(begins));
    }
    const __m128i lineEnd = _mm_set1_epi8(static_cast<char>(kLineEnd));
    const uint64_t lineEnds =
        windowMask(bytes, [&](__m128i b) { return _mm_cmpeq_epi8(b, lineEnd); }) & ((uint64_t{1} << plain) - 1);
    if (lineEnds == 0) {
        column += plain;
    } else {
        line += bitCount(lineEnds);
        column = plain - static_cast<size_t>(highestBit(lineEnds));
    }
    return plain;
}
#endif

// Counts the characters and line ends of data[at, stop) into line and
// column; a character is read with the bytes up to available. Gives where
// it stopped: stop, or past it when a character began before stop.
size_t walkBytes(const unsigned char* data, size_t at, size_t stop, size_t available, uint64_t& line,
                 uint64_t& column) {
    size_t i = at;
    while (i < stop) {
#if defined(SEQWARD2_WIDE_WALKS)
        // A window of bytes at once, while a whole one can be read.
        if (available - i >= kWindow) {
            const size_t wanted = stop - i < kWindow ? stop - i : kWindow;
            const size_t plain = walkWindow(data + i, wanted, line, column);
            i += plain;
            if (plain == wanted) continue;
        }
#elif defined(SEQWARD2_LITTLE_ENDIAN)
        // Eight bytes of ASCII with no line end among them at once.
        if (stop - i >= 8) {
            uint64_t word;
            std::memcpy(&word, data + i, sizeof word);
            constexpr uint64_t kOnes = 0x0101010101010101ull;
            constexpr uint64_t kHigh = 0x8080808080808080ull;
            const uint64_t ends = word ^ (kOnes * kLineEnd);
            if (((word | ((ends - kOnes) & ~ends)) & kHigh) == 0) {
                column += 8;
                i += 8;
                continue;
            }
        }
#endif
        // A run of ASCII with no line end, a byte at a time.
        const size_t from = i;
        while (i < stop && data[i] < 0x80 && data[i] != kLineEnd) ++i;
        column += i - from;
        if (i == stop) break;
        const unsigned char byte = data[i];
        if (byte == kLineEnd) {
            ++line;
            column = 1;
            ++i;
            continue;
        }
        const size_t character = byte >= 0xC2 ? utf8CharacterLength(data + i, available - i) : 0;
        ++column;
        i += character != 0 ? character : 1;
    }
    return i;
}

// The line ends of a block: how many, and the index of the last (length for none).
size_t countLineEnds(const unsigned char* data, size_t length, uint64_t& count) {
    uint64_t found = 0;
    size_t i = 0;
#if defined(SEQWARD2_SSE2)
    // Sixty-four bytes at a time: the line ends of four loads as one mask,
    // counted at once.
    const __m128i lineEnd = _mm_set1_epi8(static_cast<char>(kLineEnd));
    const auto maskAt = [&](size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineEnd))));
    };
    for (; length - i >= 64; i += 64) {
        const uint64_t mask = maskAt(i) | (maskAt(i + 16) << 16) | (maskAt(i + 32) << 32) | (maskAt(i + 48) << 48);
        if (mask != 0) found += bitCount(mask);
    }
#endif
    for (; i < length; ++i) found += data[i] == kLineEnd ? 1 : 0;
    count += found;
    if (found == 0) return length;
    size_t last = length;
    while (data[--last] != kLineEnd) {
    }
    return last;
}

// The position of the block's first byte, or past it: a character carried
// from the block before is read with the block's first bytes.
TextPosition fromStart(const BlockStart& start, const InputBlock& block) {
    TextPosition position = start.position;
    if (start.carryLength == 0) return position;
    unsigned char joined[8];
    std::memcpy(joined, start.carry, start.carryLength);
    const size_t more = block.length < 4 ? block.length : 4;
    std::memcpy(joined + start.carryLength, block.data, more);
    const size_t stopped =
        walkBytes(joined, 0, start.carryLength, start.carryLength + more, position.line, position.column);
    position.offset = block.offset - start.carryLength + stopped;
    return position;
}

}  // namespace

bool positionWalk(TextPosition& position, const InputBlock& block, uint64_t to) {
    if (position.offset < block.offset) return false;
    const uint64_t end = block.offset + block.length;
    if (to > end) to = end;
    if (to <= position.offset) return true;
    auto at = static_cast<size_t>(position.offset - block.offset);
    const auto stop = static_cast<size_t>(to - block.offset);
    // The lines are counted first, and the characters only after the last
    // line end: a line end is never part of a character, so a character
    // begins after it.
    // (Over a few bytes the one walk is the shorter way.)
    uint64_t lineEnds = 0;
    const size_t last = stop - at >= kLongWalk ? countLineEnds(block.data + at, stop - at, lineEnds) : 0;
    if (lineEnds != 0) {
        position.line += lineEnds;
        position.column = 1;
        at += last + 1;
    }
    const size_t stopped = walkBytes(block.data, at, stop, block.length, position.line, position.column);
    position.offset = block.offset + stopped;
    return true;
}

namespace {

void advance(BlockStart& start, const InputBlock& block, const TextPosition* known) {
    // A block too short to finish the character carried (a pipe may give a
    // few bytes at a time) goes into the carry.
    if (start.carryLength != 0 && start.carryLength + block.length < mostBytes(start.carry[0])) {
        bool continues = true;
        for (size_t i = 0; i < block.length; ++i) continues = continues && block.data[i] >= 0x80 && block.data[i] <= 0xBF;
        if (continues) {
            std::memcpy(start.carry + start.carryLength, block.data, block.length);
            start.carryLength = static_cast<uint8_t>(start.carryLength + block.length);
            return;
        }
    }
    TextPosition position = fromStart(start, block);
    start.carryLength = 0;
    const uint64_t end = block.offset + block.length;
    if (position.offset >= end) {
        start.position = position;
        return;
    }
    // A character whose first bytes end the block is left for the next.
    size_t stop = block.length;
    for (size_t back = 1; back <= 3 && back <= block.length; ++back) {
        const unsigned char byte = block.data[block.length - back];
        if (byte < 0x80 || byte > 0xBF) {
            if (mostBytes(byte) > back) stop = block.length - back;
            break;
        }
    }
    // What a cursor counted already is not counted again: the bytes before
    // it are all the block's but a carried character's, and it stands where
    // a character begins, before any the block's end cuts.
    if (known != nullptr && known->offset > position.offset && known->offset <= block.offset + stop) {
        position = *known;
    }
    const auto from = static_cast<size_t>(position.offset - block.offset);
    if (stop > from) {
        uint64_t lineEnds = 0;
        const size_t last = countLineEnds(block.data + from, stop - from, lineEnds);
        size_t walkFrom = from;
        if (lineEnds != 0) {
            position.line += lineEnds;
            position.column = 1;
            walkFrom = from + last + 1;
        }
        // The bytes after the last line end are counted as characters.
        uint64_t noLine = 0;
        walkBytes(block.data, walkFrom, stop, stop, noLine, position.column);
        position.offset = block.offset + stop;
    }
    start.carryLength = static_cast<uint8_t>(end - position.offset);
    std::memcpy(start.carry, block.data + (position.offset - block.offset), start.carryLength);
    start.position = position;
}

}  // namespace

void blockStartAdvance(BlockStart& start, const InputBlock& block) { advance(start, block, nullptr); }

void blockStartAdvanceFrom(BlockStart& start, const InputBlock& block, const TextPosition& known) {
    advance(start, block, &known);
}

void placeStart(ReadingPlace& place) {
    place.cursor = kInputStart;
    for (OpenMark& mark : place.marks) {
        mark.offset = kNoOpenSequence;
        mark.length = 0;
    }
}

namespace {

// The mark of a sequence that began at offset, before the block in hand:
// one made there, or else one made at an earlier byte whose kept bytes reach
// it (bytes held back after a cut character are marked from the first, and
// a sequence may begin at a later one), taken from there on.
bool markFor(const ReadingPlace& place, uint64_t offset, OpenMark& out) {
    const OpenMark* reaching = nullptr;
    for (const OpenMark& mark : place.marks) {
        if (mark.offset == offset) {
            out = mark;
            return true;
        }
        if (mark.offset < offset && offset - mark.offset < mark.length) reaching = &mark;
    }
    if (reaching == nullptr) return false;
    const auto shift = static_cast<size_t>(offset - reaching->offset);
    out.offset = offset;
    out.position = reaching->position;
    walkBytes(reaching->head, 0, shift, reaching->length, out.position.line, out.position.column);
    out.position.offset = offset;
    out.length = reaching->length - shift;
    std::memcpy(out.head, reaching->head + shift, out.length);
    return true;
}

}  // namespace

TextPosition placePosition(ReadingPlace& place, const BlockStart& start, const InputBlock& block, uint64_t offset) {
    TextPosition& cursor = place.cursor;
    if (cursor.offset == offset) return cursor;
    if (offset < block.offset) {
        // No reading asks for a position before the block but where it left
        // a sequence open; the nearest known one would stand in.
        OpenMark mark;
        return markFor(place, offset, mark) ? mark.position : cursor;
    }
    if (cursor.offset < block.offset || cursor.offset > offset) cursor = fromStart(start, block);
#if defined(SEQWARD2_WIDE_WALKS)
    // The walk from the last finding to this one, most often a few bytes
    // that are characters of their own, without the general walk's calls;
    // a short one goes on at a byte that may begin a longer character with
    // the walk itself, a long one with the general walk's count of lines.
    if (cursor.offset >= block.offset) {
        auto at = static_cast<size_t>(cursor.offset - block.offset);
        const uint64_t stopAt = offset - block.offset;
        const size_t stop = stopAt < block.length ? static_cast<size_t>(stopAt) : block.length;
        while (at < stop && block.length - at >= kWindow) {
            const size_t wanted = stop - at < kWindow ? stop - at : kWindow;
            const size_t plain = walkWindow(block.data + at, wanted, cursor.line, cursor.column);
            at += plain;
            if (plain < wanted) break;
        }
        if (at < stop && stop - at < kLongWalk) at = walkBytes(block.data, at, stop, block.length, cursor.line, cursor.column);
        cursor.offset = block.offset + at;
        if (at >= stop) return cursor;
    }
#endif
    positionWalk(cursor, block, offset);
    return cursor;
}

void placeBlockEnd(ReadingPlace& place, const BlockStart& start, const InputBlock& block,
                   const uint64_t (&open)[kOpenMarks]) {
    const uint64_t end = block.offset + block.length;
    // The marks made afresh: one begun in this block takes its bytes from
    // it, one begun before goes on with them.
    OpenMark made[kOpenMarks];
    for (size_t i = 0; i < kOpenMarks; ++i) {
        OpenMark& mark = made[i];
        mark.offset = kNoOpenSequence;
        mark.length = 0;
        const uint64_t at = open[i];
        bool markedBefore = false;
        for (size_t j = 0; j < i; ++j) markedBefore = markedBefore || open[j] == at;
        if (at == kNoOpenSequence || markedBefore) continue;
        if (at >= block.offset) {
            mark.offset = at;
            mark.position = placePosition(place, start, block, at);
            const auto available = static_cast<size_t>(end - at);
            mark.length = available < kShownFindingBytes ? available : kShownFindingBytes;
            std::memcpy(mark.head, block.data + (at - block.offset), mark.length);
            continue;
        }
        if (!markFor(place, at, mark)) continue;
        if (mark.offset + mark.length == block.offset) {
            const size_t room = kShownFindingBytes - mark.length;
            const size_t take = block.length < room ? block.length : room;
            std::memcpy(mark.head + mark.length, block.data, take);
            mark.length += take;
        }
    }
    for (size_t i = 0; i < kOpenMarks; ++i) place.marks[i] = made[i];
}

size_t placeBytes(const ReadingPlace& place, const InputBlock& block, uint64_t offset, uint64_t length,
                  unsigned char* out) {
    const size_t wanted = length < kShownFindingBytes ? static_cast<size_t>(length) : kShownFindingBytes;
    const uint64_t end = block.offset + block.length;
    if (offset >= block.offset) {
        const uint64_t inBlock = offset < end ? end - offset : 0;
        const size_t take = inBlock < wanted ? static_cast<size_t>(inBlock) : wanted;
        std::memcpy(out, block.data + (offset - block.offset), take);
        return take;
    }
    OpenMark mark;
    if (!markFor(place, offset, mark)) return 0;
    size_t taken = mark.length < wanted ? mark.length : wanted;
    std::memcpy(out, mark.head, taken);
    if (taken < wanted && offset + mark.length == block.offset) {
        const size_t more = wanted - taken < block.length ? wanted - taken : block.length;
        std::memcpy(out + taken, block.data, more);
        taken += more;
    }
    return taken;
}
