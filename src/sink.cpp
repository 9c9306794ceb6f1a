#include "sink.h"

#include "text.h"

void sinkStart(ReportSink& sink, OutputTarget target) {
    sink.target = target;
    sink.length = 0;
    sink.failed = false;
}

void sinkFlush(ReportSink& sink) {
    if (sink.length != 0 && !sink.failed) {
        sink.failed = !sink.target.write(sink.target.context, sink.buffer, sink.length);
    }
    sink.length = 0;
}

void sinkWrite(ReportSink& sink, const char* data, size_t length) {
    if (length >= kReportCapacity / 4) {
        // A long run goes to the target where it stands, after what is buffered.
        sinkFlush(sink);
        if (!sink.failed) sink.failed = !sink.target.write(sink.target.context, data, length);
        return;
    }
    while (length > 0) {
        size_t room = kReportCapacity - sink.length;
        if (room == 0) {
            sinkFlush(sink);
            room = kReportCapacity;
        }
        const size_t take = length < room ? length : room;
        std::memcpy(sink.buffer + sink.length, data, take);
        sink.length += take;
        data += take;
        length -= take;
    }
}

void sinkNumber(ReportSink& sink, uint64_t value) {
    char digits[24];
    char* end = putPadded(digits, value, 1, '0');
    sinkWrite(sink, digits, static_cast<size_t>(end - digits));
}

namespace {

// Bytes rendered at a time: each grows to at most kSafeByteMax.
constexpr size_t kSafePiece = 1024;
static_assert(kSafePiece * kSafeByteMax <= kSequenceReportMax, "a rendered piece fits the reserve");

// The length of the start of bytes that can be rendered without the bytes
// that follow: all of them, but for a character whose first bytes end them.
size_t wholeCharacters(const unsigned char* bytes, size_t length) {
    size_t back = 0;
    while (back < 3 && back < length && (bytes[length - 1 - back] & 0xC0) == 0x80) ++back;
    if (back == length) return length;
    const unsigned char lead = bytes[length - 1 - back];
    const size_t form = utf8Form(lead).length;
    const size_t needed = form == 0 ? 1 : form;
    return needed > back + 1 ? length - back - 1 : length;
}

}  // namespace

void sinkSafe(ReportSink& sink, const char* data, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    while (length > 0) {
        size_t take = length < kSafePiece ? length : kSafePiece;
        // Never split a character between two pieces.
        if (take < length) {
            const size_t whole = wholeCharacters(bytes, take);
            if (whole > 0) take = whole;
        }
        char* out = sinkReserve(sink, take * kSafeByteMax);
        sinkCommit(sink, out + renderSafe(reinterpret_cast<const char*>(bytes), take, out));
        bytes += take;
        length -= take;
    }
}

void safeStreamWrite(ReportSink& sink, SafeStream& stream, const char* data, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // Complete a character left pending by the last piece first; what comes
    // before a lead byte that cut it short goes out, the lead byte waits.
    while (stream.pendingLength > 0 && length > 0) {
        stream.pending[stream.pendingLength++] = *bytes++;
        --length;
        size_t whole = wholeCharacters(stream.pending, stream.pendingLength);
        if (stream.pendingLength == sizeof stream.pending) whole = stream.pendingLength;
        sinkSafe(sink, reinterpret_cast<const char*>(stream.pending), whole);
        stream.pendingLength = static_cast<uint8_t>(stream.pendingLength - whole);
        std::memmove(stream.pending, stream.pending + whole, stream.pendingLength);
    }
    if (length == 0) return;
    const size_t whole = wholeCharacters(bytes, length);
    sinkSafe(sink, reinterpret_cast<const char*>(bytes), whole);
    for (size_t i = whole; i < length; ++i) stream.pending[stream.pendingLength++] = bytes[i];
}

void safeStreamEnd(ReportSink& sink, SafeStream& stream) {
    sinkSafe(sink, reinterpret_cast<const char*>(stream.pending), stream.pendingLength);
    stream.pendingLength = 0;
}

char* putPadded(char* out, uint64_t value, int width, char pad) {
    char digits[24];
    char* const end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    for (int shown = static_cast<int>(end - p); shown < width; ++shown) *out++ = pad;
    return putBytes(out, p, static_cast<size_t>(end - p));
}
