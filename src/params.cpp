#include "params.h"

#include <array>
#include <cstring>

#include "speed.h"
#include "text.h"

namespace {

// A piece's value; wide is set when it is past 64 signed bits (it wraps).
int64_t pieceValue(const char* piece, const char* end, bool& wide) {
    if (piece < end && (*piece == '=' || *piece == '?')) ++piece;
    bool past = false;
    // Only a piece of more than 18 bytes can hold a number that wide.
    const int64_t value = parseDecimalRange(piece, end, end - piece > 18 ? &past : nullptr);
    wide = wide || past;
    return value;
}

#if !defined(SEQWARD2_NO_DIGIT_SPLIT)
#if defined(SEQWARD2_SSE2) && !defined(SEQWARD2_NO_DIGIT_MASKS)
// The value of the length digits at p (at most 18): the commonest, of one to
// three digits, in a step.
inline uint64_t digitsValue(const unsigned char* p, size_t length) {
    switch (length) {
        case 0: return 0;
        case 1: return p[0] - unsigned{'0'};
        case 2: return (p[0] - unsigned{'0'}) * 10u + (p[1] - unsigned{'0'});
        case 3: return (p[0] - unsigned{'0'}) * 100u + (p[1] - unsigned{'0'}) * 10u + (p[2] - unsigned{'0'});
        default: break;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) value = value * 10u + (p[i] - unsigned{'0'});
    return value;
}

// The longest text (the bytes before its final byte) the masked split below
// takes: its pieces, at most half its bytes and one, then always fit in a
// list of kMaxParameters values, and the list is never cut.
constexpr size_t kDigitMasksLongest = kMaxParameters - 1;

// The same split for a text of 16 to kDigitMasksLongest bytes before its
// final byte (the colours of pictures, ten values and more): its bytes are
// classed 16 at a time into a bit each for the semicolons and for anything
// but a digit, and each piece is then read between two semicolons.
// SEQWARD2_NO_DIGIT_MASKS leaves them to the byte loop below.
int splitDigitMasks(const unsigned char* p, size_t body, int64_t* values) {
    uint64_t semicolons = 0;
    uint64_t others = 0;
    // Digits lie above '0' - 1 and below '9' + 1 as signed bytes (those from
    // 0x80 up are below).
    const __m128i beforeZero = _mm_set1_epi8('0' - 1);
    const __m128i afterNine = _mm_set1_epi8('9' + 1);
    const __m128i semicolon = _mm_set1_epi8(';');
    for (size_t at = 0; at < body; at += 16) {
        // The last 16 end where the text's bytes before the final byte end.
        const size_t from = at + 16 <= body ? at : body - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        const __m128i isDigit = _mm_and_si128(_mm_cmpgt_epi8(v, beforeZero), _mm_cmplt_epi8(v, afterNine));
        const __m128i isSemicolon = _mm_cmpeq_epi8(v, semicolon);
        const auto semicolonBits = static_cast<unsigned>(_mm_movemask_epi8(isSemicolon));
        const auto digitBits = static_cast<unsigned>(_mm_movemask_epi8(isDigit));
        semicolons |= static_cast<uint64_t>(semicolonBits) << from;
        others |= static_cast<uint64_t>(~(semicolonBits | digitBits) & 0xFFFFu) << from;
    }
    if (others != 0) return -1;
    // A piece of more than 18 digits may be past 64 signed bits: the general
    // way tells. Bit i of runs is set when the 16 bytes from i are digits, of
    // four when the 4 from i are: both, 15 apart, make 19 digits in a row.
    const uint64_t digits = ~semicolons & ((uint64_t{1} << body) - 1);
    const uint64_t two = digits & (digits >> 1);
    const uint64_t four = two & (two >> 2);
    const uint64_t eight = four & (four >> 4);
    const uint64_t runs = eight & (eight >> 8);
    if ((runs & (four >> 15)) != 0) return -1;
    int count = 0;
    size_t piece = 0;
    while (semicolons != 0) {
        const auto at = static_cast<size_t>(lowestBit(semicolons));
        semicolons &= semicolons - 1;
        values[count++] = static_cast<int64_t>(digitsValue(p + piece, at - piece));
        piece = at + 1;
    }
    if (piece < body) values[count++] = static_cast<int64_t>(digitsValue(p + piece, body - piece));
    return count;
}
#endif

// The texts of most sequences hold only digits and semicolons before their
// final byte: those are split in one pass. Any other byte (a blank, a sign, a
// mark, a quote, a NUL) sends the text the general way; both give the same.
// Gives the count, or -1 for a text the general way must split.
// SEQWARD2_NO_DIGIT_SPLIT leaves every text to the general way.
int splitDigits(const char* text, size_t length, int64_t* values, bool* cut) {
    if (length == 0 || text[length - 1] == '\0') return -1;
#if defined(SEQWARD2_SSE2) && !defined(SEQWARD2_NO_DIGIT_MASKS)
    if (length > 16 && length - 1 <= kDigitMasksLongest) {
        return splitDigitMasks(reinterpret_cast<const unsigned char*>(text), length - 1, values);
    }
#endif
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* const last = p + length - 1;
    int count = 0;
    uint64_t value = 0;
    bool inPiece = false;  // the piece in hand has a byte
    const auto* piece = p;
    while (p < last) {
        const unsigned byte = *p++;
        const unsigned digit = byte - unsigned{'0'};
        if (digit < 10) {
            value = value * 10u + digit;
            inPiece = true;
            continue;
        }
        if (byte != ';') return -1;
        // A piece of more than 18 digits may be past 64 signed bits: the
        // general way tells.
        if (p - 1 - piece > 18) return -1;
        piece = p;
        values[count++] = static_cast<int64_t>(value);
        if (count == kMaxParameters) {
            // Anything before the final byte is one more value at least.
            *cut = p < last;
            return count;
        }
        value = 0;
        inPiece = false;
    }
    if (p - piece > 18) return -1;
    if (inPiece) values[count++] = static_cast<int64_t>(value);
    return count;
}

#endif

}  // namespace

int splitParameters(const char* text, size_t length, int64_t* values, bool* cut) {
    *cut = false;
#if !defined(SEQWARD2_NO_DIGIT_SPLIT)
    const int quick = splitDigits(text, length, values, cut);
    if (quick >= 0) return quick;
#endif

    // A NUL in the text ends it for the splitter, as it ends a string; the
    // byte before it is then taken for the final byte.
    const void* nul = std::memchr(text, '\0', length);
    if (nul != nullptr) length = static_cast<size_t>(static_cast<const char*>(nul) - text);
    if (length == 0) return 0;
    const char* const last = text + length - 1;  // the final byte, which goes

    // Each ";" ends a piece, which always gives a value (0 when empty); only
    // an empty last piece gives none. Pieces beyond the list are dropped, so
    // once the list is full nothing more is looked at. The text is taken
    // apart where it stands, without a working copy.
    int count = 0;
    bool wide = false;  // a value is past 64 signed bits
    const char* piece = text;
    for (;;) {
        const char* separator = piece;
        while (separator < last && *separator != ';') ++separator;
        if (separator == last) break;
        values[count++] = pieceValue(piece, separator, wide);
        piece = separator + 1;
        if (count == kMaxParameters) {
            *cut = wide || piece < last;
            return count;
        }
    }
    if (piece != last) values[count++] = pieceValue(piece, last, wide);
    *cut = wide;
    return count;
}

// ---------------------------------------------------------------------------
// Mode and rendition descriptions.

namespace {

constexpr Line kModeLines[] = {
    makeLine("      40x25 black and white\n"),
    makeLine("      40x25 color\n"),
    makeLine("      80x25 black and white\n"),
    makeLine("      80x25 color\n"),
    makeLine("      320x200 color\n"),
    makeLine("      320x200 black and white\n"),
    makeLine("      640x200 black and white\n"),
};
constexpr int16_t kModeLineCount = static_cast<int16_t>(sizeof kModeLines / sizeof kModeLines[0]);

const Line& modeLine(int16_t value, const Line& wrapLine, const Line& unknownLine) {
    if (value >= 0 && value < kModeLineCount) return kModeLines[value];
    return value == kModeLineCount ? wrapLine : unknownLine;
}

struct RenditionRow {
    int16_t value;
    const char* line;
};

constexpr RenditionRow kRenditionRows[] = {
    {0, "      All attributes off (normal white on black)\n"},
    {1, "      Bold On (high intensity)\n"},
    {4, "      Underscore On (IBM Monochrome Display only)\n"},
    {5, "      Blink On\n"},
    {7, "      Reverse video On\n"},
    {8, "      Cancelled On (invisible)\n"},
    {30, "      Black foreground\n"},
    {31, "      Red foreground\n"},
    {32, "      Green foreground\n"},
    {33, "      Yellow foreground\n"},
    {34, "      Blue foreground\n"},
    {35, "      Magenta foreground\n"},
    {36, "      Cyan foreground\n"},
    {37, "      White foreground\n"},
    {40, "      Black background\n"},
    {41, "      Red background\n"},
    {42, "      Green background\n"},
    {43, "      Yellow background\n"},
    {44, "      Blue background\n"},
    {45, "      Magenta background\n"},
    {46, "      Cyan background\n"},
    {47, "      White background\n"},
};

constexpr Line kUnknownRendition = makeLine("      *** Unknown SGR parameter\n");

// Rendition lines by value 0..47, the unknown line where a value has no row.
constexpr int16_t kRenditionLimit = 48;
constexpr std::array<Line, kRenditionLimit> makeRenditionIndex() {
    std::array<Line, kRenditionLimit> index{};
    for (Line& line : index) line = kUnknownRendition;
    for (const RenditionRow& row : kRenditionRows) index[static_cast<size_t>(row.value)] = makeLine(row.line);
    return index;
}
constexpr std::array<Line, kRenditionLimit> kRenditionIndex = makeRenditionIndex();

constexpr Line kSetWrap = makeLine("      wrap at end of line (continue on new line)\n");
constexpr Line kSetUnknown = makeLine("      *** Unknown SM parameter\n");
constexpr Line kResetWrap = makeLine("      no wrap at end of line (discard chars at eol)\n");
constexpr Line kResetUnknown = makeLine("      *** Unknown RM parameter\n");

}  // namespace

const Line& setModeLine(int16_t value) { return modeLine(value, kSetWrap, kSetUnknown); }

const Line& resetModeLine(int16_t value) { return modeLine(value, kResetWrap, kResetUnknown); }

const Line& renditionLine(int16_t value) {
    return value >= 0 && value < kRenditionLimit ? kRenditionIndex[static_cast<size_t>(value)]
                                                 : kUnknownRendition;
}
