// Helpers shared by the unit tests: a byte source over memory and a way to
// capture what the report prints.
#ifndef SEQWARD2_TEST_SUPPORT_H
#define SEQWARD2_TEST_SUPPORT_H

#include <cstring>
#include <string>

#include "scan.h"
#include "text.h"

namespace testing_support {

constexpr size_t kNever = static_cast<size_t>(-1);

// Gives the bytes of data, at most `chunk` per read; a read at or after
// failAt fails.
struct MemorySource {
    std::string data;
    size_t chunk = kNever;
    size_t failAt = kNever;
    size_t position = 0;
};

inline long readMemory(void* context, unsigned char* buffer, size_t size) {
    MemorySource& source = *static_cast<MemorySource*>(context);
    if (source.position >= source.failAt) return -1;
    size_t take = source.data.size() - source.position;
    if (take > size) take = size;
    if (take > source.chunk) take = source.chunk;
    if (source.failAt != kNever && source.position + take > source.failAt) {
        take = source.failAt - source.position;
    }
    std::memcpy(buffer, source.data.data() + source.position, take);
    source.position += take;
    return static_cast<long>(take);
}

// Runs body and returns everything it printed through the report.
template <typename Body>
std::string captureReport(Body body) {
    static char captured[1 << 24];
    reportCapture(captured, sizeof captured);
    body();
    reportFlush();
    const size_t length = reportCapturedLength();
    reportCapture(nullptr, 0);
    return std::string(captured, length);
}

struct ScanResult {
    RunCounters counters;
    bool readToEnd;
    std::string report;
};

// Scans source as a file of the given length (its size when length is -2).
inline ScanResult scanSource(MemorySource& source, bool onlyRedefinitions = false,
                             int64_t length = -2) {
    if (length == -2) length = static_cast<int64_t>(source.data.size());
    ScanResult result = {};
    ByteSource bytes = {readMemory, &source};
    redefinitionsOnly = onlyRedefinitions;
    result.report = captureReport([&] { result.readToEnd = scanFile(&bytes, length, &result.counters); });
    redefinitionsOnly = false;
    return result;
}

inline ScanResult scanBytes(const std::string& data, bool onlyRedefinitions = false,
                            size_t chunk = kNever) {
    MemorySource source;
    source.data = data;
    source.chunk = chunk;
    return scanSource(source, onlyRedefinitions);
}

// The report for one sequence: text is what follows ESC "[".
inline std::string reportFor(const std::string& text, bool onlyRedefinitions = false) {
    return scanBytes("\x1b[" + text, onlyRedefinitions).report;
}

}  // namespace testing_support

#endif
