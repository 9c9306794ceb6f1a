#include "text.h"

#include <array>
#include <cstring>

int findText(const char* text, const char* needle) {
    // strstr finds an empty needle at index 0, so this test has to come first.
    if (needle[0] == '\0') return -1;
    const char* found = std::strstr(text, needle);
    return found == nullptr ? -1 : static_cast<int>(found - text);
}

char* upcaseText(char* text) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p != 0; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<unsigned char>(*p - 0x20);
    }
    return text;
}

namespace {

// The number at p: blanks and tabs, one sign, digits in 64-bit wrapping
// arithmetic; more(p) tells whether p is still inside the text. Its low 16
// bits are the classic value, which wraps in 16 bits. With wide, it tells
// whether the number is past what 64 signed bits hold (and so wrapped).
template <typename More>
uint64_t parseNumber(const unsigned char* p, More more, bool* wide = nullptr) {
    while (more(p) && (*p == ' ' || *p == '\t')) ++p;
    bool negative = false;
    if (more(p) && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    uint64_t value = 0;
    bool past = false;
    while (more(p) && *p >= '0' && *p <= '9') {
        const auto digit = static_cast<uint64_t>(*p - '0');
        if (wide != nullptr && value > (~uint64_t{0} - digit) / 10u) past = true;
        value = value * 10u + digit;
        ++p;
    }
    if (wide != nullptr) *wide = past || value > (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1);
    return negative ? 0u - value : value;
}

}  // namespace

int16_t parseDecimal(const char* text) {
    // A NUL is neither a blank, a sign nor a digit: the string's end stops the
    // number by itself.
    const uint64_t value =
        parseNumber(reinterpret_cast<const unsigned char*>(text), [](const unsigned char*) { return true; });
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

int64_t parseDecimalRange(const char* begin, const char* end, bool* wide) {
    const auto* stop = reinterpret_cast<const unsigned char*>(end);
    return static_cast<int64_t>(parseNumber(reinterpret_cast<const unsigned char*>(begin),
                                            [stop](const unsigned char* p) { return p < stop; }, wide));
}

// ---------------------------------------------------------------------------
// The safe rendering.

namespace {

struct ByteName {
    char text[kSafeByteMax + 1];
};

constexpr std::array<ByteName, 256> makeByteNames() {
    std::array<ByteName, 256> names{};
    const auto put = [&names](unsigned byte, const char* text) {
        size_t i = 0;
        for (; text[i] != '\0'; ++i) names[byte].text[i] = text[i];
        // Clears the tail too, because a shorter name may replace a longer one: "<Tab>" goes over
        // "<Ctrl-I>".
        for (; i <= kSafeByteMax; ++i) names[byte].text[i] = '\0';
    };
    for (unsigned byte = 1; byte <= 26; ++byte) {
        put(byte, "<Ctrl-.>");
        names[byte].text[6] = static_cast<char>('A' + byte - 1);
    }
    // These must follow the loop above, which has already given 8, 9 and 13 their Ctrl names.
    put(8, "<Backspace>");
    put(9, "<Tab>");
    put(13, "<CR>");
    put(27, "<ESC>");
    const char digits[] = "0123456789ABCDEF";
    const auto hex = [&](unsigned byte) {
        put(byte, "<0x..>");
        names[byte].text[3] = digits[byte >> 4];
        names[byte].text[4] = digits[byte & 15];
    };
    hex(0);
    for (unsigned byte = 28; byte <= 31; ++byte) hex(byte);
    hex(127);
    for (unsigned byte = 0x80; byte <= 0x9F; ++byte) hex(byte);
    return names;
}
// An entry left empty marks a byte shown as it stands; safeByteName turns it into nullptr.
constexpr std::array<ByteName, 256> kByteNames = makeByteNames();

bool continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

const char* safeByteName(unsigned char byte) {
    const char* name = kByteNames[byte].text;
    return name[0] == '\0' ? nullptr : name;
}

namespace {

// Unicode's table of well-formed byte sequences (utf8Form), from U+0080 up,
// or from U+00A0 up when the 8-bit controls (C2 80 .. C2 9F) are left out.
size_t wellFormedLength(const unsigned char* bytes, size_t available, bool withControls) {
    if (available < 2) return 0;
    const Utf8Form form = utf8Form(bytes[0]);
    const size_t length = form.length;
    const unsigned char low = bytes[0] == 0xC2 && !withControls ? 0xA0 : form.low;
    const unsigned char high = form.high;
    const unsigned char second = bytes[1];
    if (length == 0) return 0;
    if (available < length || second < low || second > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!continuation(bytes[i])) return 0;
    }
    return length;
}

}  // namespace

size_t safeCharacterLength(const unsigned char* bytes, size_t available) {
    // C2 80 .. C2 9F are the 8-bit controls themselves, not characters to show.
    return wellFormedLength(bytes, available, false);
}

size_t utf8CharacterLength(const unsigned char* bytes, size_t available) {
    return wellFormedLength(bytes, available, true);
}

uint32_t safeFormatCharacter(const unsigned char* bytes) {
    // All of them are 3 bytes long: E2 80 xx, E2 81 xx, and EF BB BF.
    if (bytes[0] == 0xEF) return bytes[1] == 0xBB && bytes[2] == 0xBF ? 0xFEFFu : 0;
    if (bytes[0] != 0xE2 || (bytes[1] != 0x80 && bytes[1] != 0x81)) return 0;
    const uint32_t point = 0x2000u + (static_cast<uint32_t>(bytes[1] & 0x3F) << 6) + (bytes[2] & 0x3Fu);
    const bool format = (point >= 0x200B && point <= 0x200F) || (point >= 0x2028 && point <= 0x202E) ||
                        (point >= 0x2060 && point <= 0x2064) || (point >= 0x2066 && point <= 0x2069);
    return format ? point : 0;
}

size_t renderSafe(const char* bytes, size_t length, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    char* const start = out;
    for (size_t i = 0; i < length;) {
        const unsigned char byte = in[i];
        if (byte >= 0x20 && byte < 0x7F) {
            *out++ = static_cast<char>(byte);
            ++i;
            continue;
        }
        const size_t character = byte >= 0xC2 ? safeCharacterLength(in + i, length - i) : 0;
        if (character == 3) {
            const uint32_t point = safeFormatCharacter(in + i);
            if (point != 0) {
                const char digits[] = "0123456789ABCDEF";
                const char name[kSafeFormatNameLength] = {'<', 'U', '+', digits[point >> 12], digits[(point >> 8) & 15],
                                                          digits[(point >> 4) & 15], digits[point & 15], '>'};
                std::memcpy(out, name, sizeof name);
                out += sizeof name;
                i += 3;
                continue;
            }
        }
        if (character != 0) {
            std::memcpy(out, in + i, character);
            out += character;
            i += character;
            continue;
        }
        const char* name = safeByteName(byte);
        if (name == nullptr) {
            *out++ = static_cast<char>(byte);
        } else {
            while (*name != '\0') *out++ = *name++;
        }
        ++i;
    }
    return static_cast<size_t>(out - start);
}

