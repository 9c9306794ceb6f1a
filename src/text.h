// Text helpers over byte strings: search, upcasing, decimal numbers, the
// rules over bytes that more than one module reads by (where an ESC "["
// sequence ends, the forms of well-formed UTF-8), and the one safe rendering
// of outside bytes for the screen.
#ifndef SEQWARD2_TEXT_H
#define SEQWARD2_TEXT_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"

// The index is an int rather than 16 bits wide: a command-line argument can
// be far longer than 32,767 bytes.

/// Index of the first occurrence of needle in text (exact bytes), or -1; an empty needle is never found.
int findText(const char* text, const char* needle);

/// Turns 'a'..'z' into 'A'..'Z' in place, every other byte staying; gives text.
char* upcaseText(char* text);

/// The signed decimal number at text's start, wrapped to 16 bits (blanks, tabs, one sign; 0 without digits).
int16_t parseDecimal(const char* text);

/// The signed decimal number of the bytes from begin up to end (a NUL or end stops it), read as parseDecimal reads
/// it but in 64 bits (wrapping only past 18 digits; *wide, when given, tells whether it did); its low 16 bits are
/// what parseDecimal gives.
int64_t parseDecimalRange(const char* begin, const char* end, bool* wide = nullptr);

/// What a byte is to the classic console's rule of where an ESC "[" sequence ends: at the first ASCII letter outside
/// double quotes. The console of today's terminals that restarts at every ESC also takes ESC and the 8-bit CSI (0x9B)
/// as the start of a new sequence; to the classic console they are bytes like any other.
enum SequenceByte : uint8_t { kPlainByte, kLetterByte, kQuoteByte, kEscByte, kCsi8Byte };

/// A class for each of the 256 bytes.
struct SequenceBytes {
    uint8_t of[256];
};

/// The classes of the rule; restartsAtEsc: ESC and 0x9B as kEscByte and kCsi8Byte, else as kPlainByte.
constexpr SequenceBytes sequenceBytes(bool restartsAtEsc) {
    SequenceBytes classes = {};
    for (int b = 'A'; b <= 'Z'; ++b) classes.of[b] = kLetterByte;
    for (int b = 'a'; b <= 'z'; ++b) classes.of[b] = kLetterByte;
    classes.of[static_cast<unsigned char>('"')] = kQuoteByte;
    if (restartsAtEsc) {
        classes.of[0x1B] = kEscByte;
        classes.of[0x9B] = kCsi8Byte;
    }
    return classes;
}

/// The classes of the classic console, and of the console that restarts at every ESC.
inline constexpr SequenceBytes kClassicBytes = sequenceBytes(false);
inline constexpr SequenceBytes kRestartingBytes = sequenceBytes(true);

/// How collecting a sequence's text stopped.
enum class TextStop : uint8_t {
    kMore,      ///< the bytes given ran out first
    kComplete,  ///< the letter that ends it outside double quotes was taken (the last byte taken)
    kRestart,   ///< (restarting console only) an ESC or 0x9B begins a new sequence; it was not taken
};

/// Takes the bytes of a sequence's text from p up to stop into out, one for one, up to and with the letter that ends
/// it outside double quotes (where Restarts, up to an ESC or 0x9B, not taken); p and out move past what was taken.
template <bool Restarts>
inline TextStop collectText(const unsigned char*& p, const unsigned char* stop, char*& out, bool& insideQuotes) {
    const SequenceBytes& classes = Restarts ? kRestartingBytes : kClassicBytes;
    while (p < stop) {
        const unsigned char b = *p;
        const uint8_t byteClass = classes.of[b];
        if (byteClass == kPlainByte) {
            *out++ = static_cast<char>(b);
            ++p;
            continue;
        }
        if (Restarts && byteClass >= kEscByte) return TextStop::kRestart;
        *out++ = static_cast<char>(b);
        ++p;
        if (byteClass == kQuoteByte) {
            insideQuotes = !insideQuotes;
        } else if (!insideQuotes) {
            return TextStop::kComplete;
        }
    }
    return TextStop::kMore;
}

/// collectText once the room kept for the text is full: each byte taken is stored at last (so that the final byte is
/// always the last one kept), and beyond counts them.
template <bool Restarts>
inline TextStop collectPastRoom(const unsigned char*& p, const unsigned char* end, char* last, uint64_t& beyond,
                                bool& insideQuotes) {
    const SequenceBytes& classes = Restarts ? kRestartingBytes : kClassicBytes;
    while (p < end) {
        const unsigned char b = *p;
        const uint8_t byteClass = classes.of[b];
        if (Restarts && byteClass >= kEscByte) return TextStop::kRestart;
        *last = static_cast<char>(b);
        ++p;
        ++beyond;
        if (byteClass == kQuoteByte) insideQuotes = !insideQuotes;
        if (byteClass == kLetterByte && !insideQuotes) return TextStop::kComplete;
    }
    return TextStop::kMore;
}

/// What the first byte of a UTF-8 character says of it, by Unicode's table of well-formed byte sequences: its length
/// and the range its second byte must lie in (which rules out overlong forms, surrogates and anything past U+10FFFF).
struct Utf8Form {
    uint8_t length;  ///< 2 to 4; 0 for a byte that begins no character
    uint8_t low;     ///< lowest second byte
    uint8_t high;    ///< highest second byte
};

/// The form of the character that lead begins (C2 to F4 begin one; C0, C1 and F5 to FF never do).
constexpr Utf8Form utf8Form(unsigned char lead) {
    if (lead < 0xC2 || lead > 0xF4) return Utf8Form{0, 0x80, 0xBF};
    if (lead <= 0xDF) return Utf8Form{2, 0x80, 0xBF};
    if (lead <= 0xEF) {
        return Utf8Form{3, static_cast<uint8_t>(lead == 0xE0 ? 0xA0 : 0x80), static_cast<uint8_t>(lead == 0xED ? 0x9F : 0xBF)};
    }
    return Utf8Form{4, static_cast<uint8_t>(lead == 0xF0 ? 0x90 : 0x80), static_cast<uint8_t>(lead == 0xF4 ? 0x8F : 0xBF)};
}

// The one safe rendering of bytes that come from outside the program (file
// content, file names, arguments) for the screen. A byte that a terminal
// would act on is shown by name: 1 to 27 as the key names "<Ctrl-A>" ..
// "<Ctrl-Z>", "<Backspace>", "<Tab>", "<CR>", "<ESC>"; NUL, 28 to 31, 127 and
// 0x80 to 0x9F (the 8-bit controls) as "<0xNN>". A well-formed UTF-8
// character from U+00A0 up is copied whole, but for the format characters
// that reorder or hide text, shown by their code point ("<U+202E>"):
// U+200B-200F, U+2028, U+2029, U+202A-202E, U+2060-2064, U+2066-2069 and
// U+FEFF. Copied raw, a bidi override such as U+202E makes "rlo<U+202E>txt.exe"
// read "rloexe.txt" and a reversed replacement read as the command it hides
// (the "Trojan Source" spoofing). Every other byte stands as it is.

/// The name that stands for a byte on the screen, or nullptr for a byte shown as it stands.
const char* safeByteName(unsigned char byte);

/// The length (2 to 4) of the well-formed UTF-8 character from U+00A0 up at bytes, else 0.
size_t safeCharacterLength(const unsigned char* bytes, size_t available);

/// The length (2 to 4) of the well-formed UTF-8 character from U+0080 up at bytes (the 8-bit controls' own forms included), else 0.
size_t utf8CharacterLength(const unsigned char* bytes, size_t available);

/// The code point of the format character (one of those named above) whose 3 UTF-8 bytes are at bytes, else 0.
uint32_t safeFormatCharacter(const unsigned char* bytes);

/// Whether the format character code (as safeFormatCharacter gives it) makes the text around it show other than its
/// bytes say: a bidi embedding, override or isolate control (U+202A-202E, U+2066-2069), which reorders a line, or a
/// line or paragraph separator (U+2028, U+2029), where a viewer breaks a line the bytes do not break. The marks that
/// right-to-left text needs (U+200E, U+200F) and the invisible ones are not among them.
constexpr bool formatShowsOtherwise(uint32_t code) {
    return (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

/// The longest rendering of one format character, "<U+XXXX>".
constexpr size_t kSafeFormatNameLength = 8;
static_assert(kSafeFormatNameLength <= 3 * kSafeByteMax, "a named character fits the room of its 3 bytes");

/// Renders length bytes safely into out (room for kSafeByteMax a byte); gives the length written.
size_t renderSafe(const char* bytes, size_t length, char* out);

#endif
