// Where a finding stands in the input as a person counts it: its line
// (1-based, each LF ends one) and its column (1-based, in characters: a
// well-formed UTF-8 character is one, every other byte one), and its first
// bytes. The input is read in blocks and a finding may begin in a block read
// before the one it ends in, so each reading keeps a cursor that only moves
// forward within the block in hand, and at each block's end the position and
// first bytes of the sequence it still has open are taken while those bytes
// are at hand. Nothing is looked at before a finding asks, but the count of
// lines, which every later finding needs.
#ifndef SEQWARD2_POSITION_H
#define SEQWARD2_POSITION_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"

/// Bytes of a finding that are kept to be shown (its first ones).
constexpr size_t kShownFindingBytes = 1024;

/// The line and column of the byte at offset.
struct TextPosition {
    uint64_t offset;
    uint64_t line;
    uint64_t column;
};

/// The first position of an input.
constexpr TextPosition kInputStart = {0, 1, 1};

/// The block of the input in hand: its bytes and the offset of the first.
struct InputBlock {
    const unsigned char* data;
    size_t length;
    uint64_t offset;
};

/// Moves position forward over the block's bytes up to offset to (at most the block's end); gives false, position
/// unchanged, when it stands before the block.
bool positionWalk(TextPosition& position, const InputBlock& block, uint64_t to);

/// A checkpoint that the block's cursors may start from: the position of the block's first byte, or of a character
/// begun in the block before (whose first bytes are kept).
struct BlockStart {
    TextPosition position;
    unsigned char carry[4];
    uint8_t carryLength;
};

/// Moves a checkpoint over a whole block (counting its lines at the speed of a search), ready for the next block; a
/// character whose first bytes end the block is carried into the next.
void blockStartAdvance(BlockStart& start, const InputBlock& block);

/// blockStartAdvance, the bytes before known taken as counted when known stands in the block past its first
/// character and before a character its end cuts, as a reading's cursor counted on from start does.
void blockStartAdvanceFrom(BlockStart& start, const InputBlock& block, const TextPosition& known);

/// No sequence is open.
constexpr uint64_t kNoOpenSequence = kNoOffset;

/// Where a sequence a reading still had open at the end of the last block began, its position and its first bytes.
struct OpenMark {
    uint64_t offset;       // kNoOpenSequence for none
    TextPosition position;
    size_t length;         // bytes kept
    unsigned char head[kShownFindingBytes];
};

/// Sequences one reading may have open at a block's end: the one in hand, the rest of a string read on past a raw
/// 8-bit byte, a text taken from the ground state (a title after ESC k, a copy up to EndCopy), one that the bytes
/// it holds back may begin (a 0x80-0x9F byte inside a character not yet finished), and one that its last bytes may
/// begin (an ESC, the first byte of a control's UTF-8 form, or the first bytes of a format character).
constexpr size_t kOpenMarks = 5;

/// Which mark of a reading's OpenSequences row holds what.
enum OpenMarkSlot : size_t { kOpenInHand = 0, kOpenReadOn = 1, kOpenCapture = 2, kOpenHeld = 3, kOpenLastByte = 4 };

/// What each reading (by Reading) still has open at a block's end.
using OpenSequences = uint64_t[3][kOpenMarks];

/// One reading's place: where its last finding began, and what it left open at the end of the last block.
struct ReadingPlace {
    TextPosition cursor;
    OpenMark marks[kOpenMarks];
};

/// Readies a reading's place for a new input.
void placeStart(ReadingPlace& place);

/// The position of the byte at offset (in the block in hand, or where an open sequence began in an earlier block).
TextPosition placePosition(ReadingPlace& place, const BlockStart& start, const InputBlock& block, uint64_t offset);

/// At a block's end: the reading still has sequences open from these offsets (kNoOpenSequence for none); their
/// positions and first bytes are kept while the block is at hand.
void placeBlockEnd(ReadingPlace& place, const BlockStart& start, const InputBlock& block,
                   const uint64_t (&open)[kOpenMarks]);

/// Copies the first bytes of a finding of length bytes at offset (at most kShownFindingBytes) to out; gives how many.
size_t placeBytes(const ReadingPlace& place, const InputBlock& block, uint64_t offset, uint64_t length,
                  unsigned char* out);

#endif
