// The report sink: the run's output buffer, where its bytes go, and whether
// a write failed; the small appenders that lines are built with; and the
// safe rendering of outside bytes as they go out.
#ifndef SEQWARD2_SINK_H
#define SEQWARD2_SINK_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "capacities.h"

/// Where the report goes: write() takes all of length bytes, false when that failed.
struct OutputTarget {
    bool (*write)(void* context, const char* data, size_t length);
    void* context;
};

/// One run's report on its way out: the bytes not yet handed on, their target,
/// and whether a write to it has failed (later output is then dropped).
struct ReportSink {
    OutputTarget target;
    size_t length;
    bool failed;
    alignas(64) char buffer[kReportCapacity];
};

/// Makes the sink empty, not failed, writing to target.
void sinkStart(ReportSink& sink, OutputTarget target);

/// Hands the buffered bytes to the target and empties the buffer.
void sinkFlush(ReportSink& sink);

/// A place for up to room bytes (room at most kSequenceReportMax) to be built in
/// place; sinkCommit with the end of what was built then keeps them.
inline char* sinkReserve(ReportSink& sink, size_t room) {
    if (kReportCapacity - sink.length < room) sinkFlush(sink);
    return sink.buffer + sink.length;
}

/// Keeps the bytes built from sinkReserve's place up to end.
inline void sinkCommit(ReportSink& sink, const char* end) {
    sink.length = static_cast<size_t>(end - sink.buffer);
}

/// Appends length bytes as they stand (the program's own text, or text the safe copy has read as safe); a run of
/// kReportCapacity / 4 bytes or more goes to the target at once, after what is buffered.
void sinkWrite(ReportSink& sink, const char* data, size_t length);

/// Appends a text of the program's own whose length the compiler knows.
template <size_t N>
inline void sinkLiteral(ReportSink& sink, const char (&text)[N]) {
    sinkWrite(sink, text, N - 1);
}

/// Appends a whole string of the program's own, up to its terminator.
inline void sinkString(ReportSink& sink, const char* text) { sinkWrite(sink, text, std::strlen(text)); }

/// Appends an unsigned number in plain decimal.
void sinkNumber(ReportSink& sink, uint64_t value);

/// Appends length bytes from outside the program (file content, names,
/// arguments) through the safe rendering.
void sinkSafe(ReportSink& sink, const char* data, size_t length);

/// The safe rendering of outside bytes that arrive in pieces, split anywhere:
/// a UTF-8 character cut between two pieces is still one character.
struct SafeStream {
    unsigned char pending[4];
    uint8_t pendingLength;
};

/// Renders the next piece of a stream of outside bytes.
void safeStreamWrite(ReportSink& sink, SafeStream& stream, const char* data, size_t length);

/// Ends the stream: bytes of a character never completed are rendered as bytes.
void safeStreamEnd(ReportSink& sink, SafeStream& stream);

/// Appends length bytes at out; gives the end.
inline char* putBytes(char* out, const char* text, size_t length) {
    std::memcpy(out, text, length);
    return out + length;
}

/// Appends a text whose length the compiler knows at out; gives the end.
template <size_t N>
inline char* putLiteral(char* out, const char (&text)[N]) {
    return putBytes(out, text, N - 1);
}

/// A line of the program's own of at most kLineRoom - 1 bytes, kept in a block of kLineRoom bytes.
constexpr size_t kLineRoom = 64;
struct Line {
    char text[kLineRoom - 1];
    unsigned char length;
};

/// The Line of a text of the program's own (shorter than kLineRoom).
constexpr Line makeLine(std::string_view text) {
    Line line{};
    for (size_t i = 0; i < text.size() && i < kLineRoom - 1; ++i) line.text[i] = text[i];
    line.length = static_cast<unsigned char>(text.size() < kLineRoom ? text.size() : kLineRoom - 1);
    return line;
}

/// Appends a line at out, which has kLineRoom bytes of room; gives the end.
inline char* putLine(char* out, const Line& line) {
    // The whole block is copied, a few wide moves: faster than a copy of the
    // line's own length. Only the line's bytes count. (SEQWARD2_NO_BLOCK_COPIES
    // copies the line's own length, for the benchmark.)
#if defined(SEQWARD2_NO_BLOCK_COPIES)
    std::memcpy(out, line.text, line.length);
#else
    std::memcpy(out, &line, kLineRoom);
#endif
    return out + line.length;
}

/// Appends a number of at least width digits, padded on the left with pad; gives the end.
char* putPadded(char* out, uint64_t value, int width, char pad);

/// Appends a signed number in plain decimal (a minus sign, no padding) at out, which has room for 21 bytes; gives the end.
inline char* putDecimal(char* out, int64_t value);

#if !defined(SEQWARD2_NO_SMALL_NUMBERS)
// The digits of 0 to 999, three places each and then the count: a number the
// report shows is nearly always one of these, written with one copy
// (SEQWARD2_NO_SMALL_NUMBERS writes every number digit by digit).
namespace sink_detail {

struct SmallNumber {
    char digits[3];
    char length;
};

constexpr std::array<SmallNumber, 1000> makeSmallNumbers() {
    std::array<SmallNumber, 1000> numbers{};
    for (int n = 0; n < 1000; ++n) {
        SmallNumber& number = numbers[static_cast<size_t>(n)];
        const char digits[3] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                                static_cast<char>('0' + n % 10)};
        const int length = n >= 100 ? 3 : n >= 10 ? 2 : 1;
        for (int i = 0; i < length; ++i) number.digits[i] = digits[3 - length + i];
        number.length = static_cast<char>(length);
    }
    return numbers;
}
constexpr std::array<SmallNumber, 1000> kSmallNumbers = makeSmallNumbers();

}  // namespace sink_detail
#endif

// Inline: the reports write several numbers a finding, most of them small.
inline char* putDecimal(char* out, int64_t value) {
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0ull - magnitude;
    }
#if !defined(SEQWARD2_NO_SMALL_NUMBERS)
    if (magnitude < 1000) {
        // The three places are copied whole; only the number's digits count.
        const sink_detail::SmallNumber& number = sink_detail::kSmallNumbers[magnitude];
        std::memcpy(out, number.digits, sizeof number.digits);
        return out + number.length;
    }
#endif
    return putPadded(out, magnitude, 1, '0');
}

#endif
