// Text helpers over NUL-terminated byte strings, and the report's one
// formatted-print facility.
#ifndef SEQWARD2_TEXT_H
#define SEQWARD2_TEXT_H

#include <cstddef>
#include <cstdint>

// Index of the first occurrence of needle in text, or -1. An empty needle is
// never found. Bytes are compared exactly, so case matters. The index is an
// int rather than 16 bits wide: a command-line argument can be far longer
// than 32,767 bytes.
int findText(const char* text, const char* needle);

// Turns 'a'..'z' into 'A'..'Z' in place; every other byte stays. Returns text.
char* upcaseText(char* text);

// The signed decimal number at the start of text, wrapped to 16 bits: blanks
// and tabs skipped, one sign, digits in 32-bit wrapping arithmetic, 0 when
// there are no digits.
int16_t parseDecimal(const char* text);

// The one safe rendering of bytes that come from outside the program (file
// content, file names, arguments) for the screen. A byte that a terminal
// would act on is shown by name: 1 to 27 as the key names "<Ctrl-A>" ..
// "<Ctrl-Z>", "<Backspace>", "<Tab>", "<CR>", "<ESC>"; NUL, 28 to 31, 127 and
// 0x80 to 0x9F (the 8-bit controls) as "<0xNN>". A well-formed UTF-8
// character from U+00A0 up is copied whole; every other byte as it stands.

// The longest name of one byte, "<Backspace>".
constexpr size_t kSafeByteMax = 11;

// The name that stands for a byte on the screen, or nullptr for a byte that
// is shown as it stands.
const char* safeByteName(unsigned char byte);

// The length (2 to 4) of the well-formed UTF-8 character from U+00A0 up that
// begins at bytes, within available bytes; 0 when none begins there.
size_t safeCharacterLength(const unsigned char* bytes, size_t available);

// Renders length bytes safely into out, which has room for kSafeByteMax
// bytes for each byte rendered. Returns the length written (no terminator).
size_t renderSafe(const char* bytes, size_t length, char* out);

// The report's print facility. Conversions: %s, %c, %d, %u, %lu, %llu and %%,
// with an optional '0' flag and a width (as in "%2d" and "%04d"). Everything
// the program prints goes through reportPrint into one large static buffer,
// which is handed to the operating system in big blocks by reportFlush (and
// whenever it fills). Text taken from an inspected file is only ever an
// argument, never the format.
void reportPrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void reportFlush();

// Appends length bytes of text as they stand (a whole line, or a report the
// classifier kept).
void reportWrite(const char* text, size_t length);

// reportWrite of length bytes from outside the program, rendered safely.
void reportWriteSafe(const char* bytes, size_t length);

// reportWrite for a short text that lies in a block of kReplayBlock readable
// bytes (length at most kReplayBlock): the whole block is copied, which is
// faster than a copy of the text's own length; only length bytes count.
constexpr size_t kReplayBlock = 256;
void reportReplay(const char* block, size_t length);

// A place in the pending output. reportSince gives what was printed after
// the mark, while all of it is still in the buffer (nullptr once a flush came
// between).
struct ReportMark {
    uint64_t flushes;
    size_t length;
};
ReportMark reportMark();
const char* reportSince(ReportMark mark, size_t* length);

// True once a write to standard output has failed; later output is dropped.
bool reportFailed();
// Test seam: while a capture buffer is set, flushed output goes into it
// (bounded by capacity) instead of standard output. Pass nullptr to end.
void reportCapture(char* buffer, size_t capacity);
size_t reportCapturedLength();

// The same formatting into a caller's buffer; the result is always
// NUL-terminated and cut to fit. Returns its length.
size_t formatText(char* out, size_t capacity, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#endif
