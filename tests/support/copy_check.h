// The safe copy's properties, shared by the unit tests and the fuzz target:
// the copy of an input in pieces of chosen sizes, what may stand in a copy,
// and inputs made only of what the copy keeps, in its canonical form.
#ifndef SEQWARD2_COPY_CHECK_H
#define SEQWARD2_COPY_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "copy.h"
#include "sink.h"
#include "text.h"

namespace copy_check {

/// OutputTarget::write that appends to the std::string at context.
inline bool appendTo(void* context, const char* data, size_t length) {
    static_cast<std::string*>(context)->append(data, length);
    return true;
}

/// The copy every check makes, started afresh each time (its buffers are large for the stack).
struct CopyRun {
    SafeCopy copy;
    ReportSink sink;
    ReportCache forms;
};

inline CopyRun& copyRun() {
    static const std::unique_ptr<CopyRun> run(new CopyRun);
    return *run;
}

/// The safe copy of data (the plain text with textOnly), fed in pieces of at most chunk bytes (1 to chunk, varying by pattern when pattern is not 0); counts, when given, gets its counts; narrow: the 16-byte unit only.
inline std::string safeCopyOf(const std::string& data, size_t chunk = 0, uint32_t pattern = 0,
                              CopyCounts* counts = nullptr, bool textOnly = false, bool narrow = false) {
    std::string out;
    CopyRun& run = copyRun();
    sinkStart(run.sink, OutputTarget{appendTo, &out});
    copyStart(run.copy, run.sink, textOnly, &run.forms);
    if (narrow) run.copy.wide = false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    size_t at = 0;
    while (at < data.size()) {
        size_t take = data.size() - at;
        if (chunk != 0) {
            size_t most = chunk;
            if (pattern != 0) {
                pattern = pattern * 1103515245u + 12345u;
                most = 1 + (pattern >> 16) % chunk;
            }
            if (take > most) take = most;
        }
        copyFeed(run.copy, bytes + at, take);
        at += take;
    }
    copyFinish(run.copy);
    sinkFlush(run.sink);
    if (counts != nullptr) *counts = run.copy.counts;
    return out;
}

/// The length of a canonical kept sequence at text[at] (an ESC), or 0 when none begins there: ESC "[", at most one
/// marker ("?" or "=", and then 7 and "h" or "l"), digits and separators, a kept final byte.
inline size_t canonicalLength(const std::string& text, size_t at) {
    if (text.compare(at, 2, "\x1b[") != 0) return 0;
    size_t i = at + 2;
    if (i < text.size() && (text[i] == '?' || text[i] == '=')) {
        if (text.compare(i + 1, 2, "7h") == 0 || text.compare(i + 1, 2, "7l") == 0) return i + 3 - at;
        return 0;
    }
    bool colon = false;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';' || text[i] == ':')) {
        colon = colon || text[i] == ':';
        ++i;
    }
    if (i == text.size()) return 0;
    const char final = text[i];
    if (std::strchr("mABCDJKHfsu", final) == nullptr) return 0;
    if (colon && final != 'm') return 0;
    if (final == 'J' && text.compare(at + 2, i - at - 2, "3") == 0) return 0;  // ED 3 erases the scrollback
    return i + 1 - at;
}

/// Whether the 3 bytes at text[at] are one of the characters that show other than their bytes say: the bidi
/// embedding, override and isolate controls U+202A-202E and U+2066-2069, and U+2028 and U+2029.
inline bool showsOtherwise(const std::string& text, size_t at) {
    if (at + 3 > text.size() || static_cast<unsigned char>(text[at]) != 0xE2) return false;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    const auto third = static_cast<unsigned char>(text[at + 2]);
    return (second == 0x80 && third >= 0xA8 && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

/// Whether nothing but kept bytes stands in a copy: text, TAB, LF, CR, BS, well-formed UTF-8 from U+00A0 up but the
/// characters that show otherwise, and canonical kept sequences; never another control, DEL, or a byte 0x80-0x9F
/// outside a character. With plain (the plain text): no sequence and no BS either. Gives the offset of the first
/// byte that breaks it, or npos.
inline size_t firstUnsafe(const std::string& copy, bool plain = false) {
    size_t i = 0;
    while (i < copy.size()) {
        const auto b = static_cast<unsigned char>(copy[i]);
        if (b == 0x1B) {
            const size_t length = plain ? 0 : canonicalLength(copy, i);
            if (length == 0) return i;
            i += length;
            continue;
        }
        if (b < 0x20) {
            if (b != '\t' && b != '\n' && b != '\r' && (plain || b != '\b')) return i;
            ++i;
            continue;
        }
        if (b < 0x7F) {
            ++i;
            continue;
        }
        if (b == 0x7F) return i;
        // A character from U+00A0 up, well formed.
        const Utf8Form form = utf8Form(b);
        if (form.length == 0 || i + form.length > copy.size()) return i;
        const auto second = static_cast<unsigned char>(copy[i + 1]);
        if (second < form.low || second > form.high || (b == 0xC2 && second < 0xA0)) return i;
        if (showsOtherwise(copy, i)) return i;
        for (size_t k = 2; k < form.length; ++k) {
            const auto next = static_cast<unsigned char>(copy[i + k]);
            if (next < 0x80 || next > 0xBF) return i;
        }
        i += form.length;
    }
    return std::string::npos;
}

/// Builds, from any bytes, a text made only of what the copy keeps in its canonical form: each byte picks a piece
/// (a letter, a kept control, a character, or a kept sequence whose numbers come from the bytes after it).
inline std::string keptOnly(const unsigned char* data, size_t size) {
    static const char* const kCharacters[] = {"\xC2\xA0", "\xC3\xA9", "\xE2\x94\x80", "\xE2\x96\x88", "\xF0\x9F\x98\x80",
                                              "\xEF\xBF\xBD"};
    static const char kFinals[] = "ABCDJKHfsum";
    std::string out;
    size_t i = 0;
    auto number = [&](std::string& to) {
        const unsigned value = i < size ? data[i++] : 0;
        if (value % 7 != 0) to += std::to_string(value % 5 == 0 ? value * 4099u : value);
    };
    while (i < size) {
        const unsigned char b = data[i++];
        switch (b % 8) {
            case 0:
            case 1:
            case 2:
                out += static_cast<char>(0x20 + b % 0x5F);  // printable ASCII, quotes included
                break;
            case 3:
                out += "\t\n\r\b"[b / 8 % 4];
                break;
            case 4:
                out += kCharacters[b / 8 % 6];
                break;
            case 5: {  // SGR, colon forms included
                std::string sequence = "\x1b[";
                const unsigned params = b / 8 % 6;
                for (unsigned k = 0; k < params; ++k) {
                    if (k != 0) sequence += (i < size && data[i] % 4 == 0) ? ':' : ';';
                    number(sequence);
                }
                out += sequence + "m";
                break;
            }
            case 6: {  // moves, erasing, save and restore
                const char final = kFinals[b / 8 % 10];
                std::string sequence = "\x1b[";
                if (final != 's' && final != 'u') {
                    number(sequence);
                    if (final == 'J' && sequence == "\x1b[3") sequence = "\x1b[2";  // ED 3 is not kept
                    if (final == 'H' || final == 'f') {
                        sequence += ';';
                        number(sequence);
                    }
                }
                out += sequence + final;
                break;
            }
            default:
                out += b / 8 % 2 == 0 ? (b / 16 % 2 == 0 ? "\x1b[?7h" : "\x1b[?7l") : (b / 16 % 2 == 0 ? "\x1b[=7h" : "\x1b[=7l");
                break;
        }
    }
    return out;
}

}  // namespace copy_check

#endif
