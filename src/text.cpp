#include "text.h"

#include <array>
#include <cstdarg>
#include <cstring>

#include "platform.h"

int findText(const char* text, const char* needle) {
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

int16_t parseDecimal(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    if (negative) value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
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
        for (; i <= kSafeByteMax; ++i) names[byte].text[i] = '\0';
    };
    for (unsigned byte = 1; byte <= 26; ++byte) {
        put(byte, "<Ctrl-.>");
        names[byte].text[6] = static_cast<char>('A' + byte - 1);
    }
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
constexpr std::array<ByteName, 256> kByteNames = makeByteNames();

bool continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

const char* safeByteName(unsigned char byte) {
    const char* name = kByteNames[byte].text;
    return name[0] == '\0' ? nullptr : name;
}

size_t safeCharacterLength(const unsigned char* bytes, size_t available) {
    // Unicode's table of well-formed byte sequences, from U+00A0 up: the
    // second byte's range depends on the first, which rules out overlong
    // forms, surrogates and anything past U+10FFFF.
    if (available < 2) return 0;
    const unsigned char lead = bytes[0];
    const unsigned char second = bytes[1];
    size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead == 0xC2) {
        length = 2;
        low = 0xA0;  // C2 80 .. C2 9F are the 8-bit controls themselves
    } else if (lead >= 0xC3 && lead <= 0xDF) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3;
        low = 0xA0;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xED) high = 0x9F;
    } else if (lead == 0xF0) {
        length = 4;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4;
        high = 0x8F;
    } else {
        return 0;
    }
    if (available < length || second < low || second > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!continuation(bytes[i])) return 0;
    }
    return length;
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
            const size_t nameLength = std::strlen(name);
            std::memcpy(out, name, nameLength);
            out += nameLength;
        }
        ++i;
    }
    return static_cast<size_t>(out - start);
}

// ---------------------------------------------------------------------------
// Formatted output.

namespace {

// Large enough that a dense report reaches the operating system in few,
// big writes; aligned so that the copies into it and the writes from it run
// at full speed.
constexpr size_t kReportCapacity = 1u << 18;
alignas(4096) char reportBuffer[kReportCapacity];
size_t reportLength = 0;
uint64_t reportFlushes = 0;  // how often the buffer was handed on and emptied
bool reportWriteFailed = false;
char* captureBuffer = nullptr;
size_t captureCapacity = 0;
size_t captureLength = 0;

struct Sink {
    char* data;
    size_t capacity;  // bytes that may be stored, the terminator excluded
    size_t length;
    bool isReport;
};

void putBytes(Sink& sink, const char* bytes, size_t count) {
    // The pieces of a formatted line are a few bytes each: copied in a plain
    // loop they cost less than a call each.
    if (count <= 16 && count <= sink.capacity - sink.length) {
        char* out = sink.data + sink.length;
        for (size_t i = 0; i < count; ++i) out[i] = bytes[i];
        sink.length += count;
        return;
    }
    while (count > 0) {
        size_t room = sink.capacity - sink.length;
        if (room == 0) {
            if (!sink.isReport) return;  // a caller's buffer: cut to fit
            reportLength = sink.length;
            reportFlush();
            sink.length = 0;
            room = sink.capacity;
        }
        size_t take = count < room ? count : room;
        std::memcpy(sink.data + sink.length, bytes, take);
        sink.length += take;
        bytes += take;
        count -= take;
    }
}

void putPadded(Sink& sink, const char* body, size_t length, char pad, int width,
               bool negative) {
    size_t shown = length + (negative ? 1 : 0);
    size_t padding = width > 0 && static_cast<size_t>(width) > shown
                         ? static_cast<size_t>(width) - shown : 0;
    if (pad == '0') {
        if (negative) putBytes(sink, "-", 1);
        for (size_t i = 0; i < padding; ++i) putBytes(sink, "0", 1);
    } else {
        for (size_t i = 0; i < padding; ++i) putBytes(sink, " ", 1);
        if (negative) putBytes(sink, "-", 1);
    }
    putBytes(sink, body, length);
}

void putUnsigned(Sink& sink, unsigned long long value, char pad, int width,
                 bool negative) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    putPadded(sink, p, static_cast<size_t>(end - p), pad, width, negative);
}

void formatInto(Sink& sink, const char* format, va_list args) {
    const char* p = format;
    for (;;) {
        const char* literal = p;
        while (*p != '\0' && *p != '%') ++p;
        if (p != literal) putBytes(sink, literal, static_cast<size_t>(p - literal));
        if (*p == '\0') return;
        ++p;  // the '%'
        char pad = ' ';
        if (*p == '0') {
            pad = '0';
            ++p;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        int longs = 0;
        while (*p == 'l') {
            ++longs;
            ++p;
        }
        switch (*p) {
            case 'd': {
                long long value = longs >= 2 ? va_arg(args, long long)
                                  : longs == 1 ? va_arg(args, long)
                                               : va_arg(args, int);
                bool negative = value < 0;
                unsigned long long magnitude =
                    negative ? 0ull - static_cast<unsigned long long>(value)
                             : static_cast<unsigned long long>(value);
                putUnsigned(sink, magnitude, pad, width, negative);
                break;
            }
            case 'u': {
                unsigned long long value = longs >= 2 ? va_arg(args, unsigned long long)
                                           : longs == 1 ? va_arg(args, unsigned long)
                                                        : va_arg(args, unsigned);
                putUnsigned(sink, value, pad, width, false);
                break;
            }
            case 's': {
                const char* text = va_arg(args, const char*);
                putPadded(sink, text, std::strlen(text), ' ', width, false);
                break;
            }
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                putPadded(sink, &c, 1, ' ', width, false);
                break;
            }
            case '%':
                putBytes(sink, "%", 1);
                break;
            default:  // not a conversion this facility knows: shown as written
                putBytes(sink, p - 1, 1);
                if (*p == '\0') return;
                putBytes(sink, p, 1);
                break;
        }
        ++p;
    }
}

}  // namespace

void reportWrite(const char* text, size_t length) {
    if (length <= kReportCapacity - reportLength) {
        std::memcpy(reportBuffer + reportLength, text, length);
        reportLength += length;
        return;
    }
    Sink sink{reportBuffer, kReportCapacity, reportLength, true};
    putBytes(sink, text, length);
    reportLength = sink.length;
}

void reportWriteSafe(const char* bytes, size_t length) {
    // Rendered a piece at a time through a small buffer: a name can be any
    // length, and each byte grows to at most kSafeByteMax.
    constexpr size_t kPiece = 512;
    char rendered[kPiece * kSafeByteMax];
    while (length > 0) {
        size_t take = length < kPiece ? length : kPiece;
        // Never split a character between two pieces.
        if (take < length) {
            size_t back = 0;
            while (back < 3 && back < take &&
                   (static_cast<unsigned char>(bytes[take - 1 - back]) & 0xC0) == 0x80) {
                ++back;
            }
            if (back < take && static_cast<unsigned char>(bytes[take - 1 - back]) >= 0xC2) take -= back + 1;
        }
        reportWrite(rendered, renderSafe(bytes, take, rendered));
        bytes += take;
        length -= take;
    }
}

void reportReplay(const char* block, size_t length) {
    if (kReplayBlock <= kReportCapacity - reportLength) {
        // Two fixed sizes: most reports fit the first half of the block.
        if (length <= kReplayBlock / 2) {
            std::memcpy(reportBuffer + reportLength, block, kReplayBlock / 2);
        } else {
            std::memcpy(reportBuffer + reportLength, block, kReplayBlock);
        }
        reportLength += length;
        return;
    }
    reportWrite(block, length);
}

void reportPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Nearly every report line is one whole text printed with "%s": it is
    // copied straight into the buffer, without walking a format. On a file
    // dense with sequences this is most of the run.
    if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
        const char* text = va_arg(args, const char*);
        va_end(args);
        reportWrite(text, std::strlen(text));
        return;
    }
    Sink sink{reportBuffer, kReportCapacity, reportLength, true};
    formatInto(sink, format, args);
    va_end(args);
    reportLength = sink.length;
}

ReportMark reportMark() { return ReportMark{reportFlushes, reportLength}; }

const char* reportSince(ReportMark mark, size_t* length) {
    if (mark.flushes != reportFlushes) return nullptr;
    *length = reportLength - mark.length;
    return reportBuffer + mark.length;
}

size_t formatText(char* out, size_t capacity, const char* format, ...) {
    if (capacity == 0) return 0;
    Sink sink{out, capacity - 1, 0, false};
    va_list args;
    va_start(args, format);
    formatInto(sink, format, args);
    va_end(args);
    out[sink.length] = '\0';
    return sink.length;
}

void reportFlush() {
    if (reportLength == 0) return;
    if (captureBuffer != nullptr) {
        size_t room = captureCapacity - captureLength;
        size_t take = reportLength < room ? reportLength : room;
        std::memcpy(captureBuffer + captureLength, reportBuffer, take);
        captureLength += take;
    } else if (!reportWriteFailed) {
        reportWriteFailed = !platformWriteOutput(reportBuffer, reportLength);
    }
    reportLength = 0;
    ++reportFlushes;
}

bool reportFailed() { return reportWriteFailed; }

void reportCapture(char* buffer, size_t capacity) {
    reportFlush();
    captureBuffer = buffer;
    captureCapacity = capacity;
    captureLength = 0;
}

size_t reportCapturedLength() { return captureLength; }
