// Helpers shared by the unit tests: a sink that captures what a report
// writes, and scans of memory through the program's own run.
#ifndef SEQWARD2_TEST_SUPPORT_H
#define SEQWARD2_TEST_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>

#include "driver.h"
#include "sink.h"
#include "support/memory_source.h"

namespace testing_support {

using memory_source::kNever;
using memory_source::MemorySource;

/// OutputTarget::write that appends to the std::string at context.
inline bool appendToString(void* context, const char* data, size_t length) {
    static_cast<std::string*>(context)->append(data, length);
    return true;
}

/// The text of a line of the program's own.
inline std::string textOf(const Line& line) { return std::string(line.text, line.length); }

/// The one run the tests scan with; every scan starts it afresh, as the program does.
inline Run& testRun() {
    static const std::unique_ptr<Run> run(new Run);
    return *run;
}

/// Runs body with a sink that captures into a string; gives what it wrote.
template <typename Body>
std::string captureReport(Body body) {
    std::string captured;
    ReportSink& sink = testRun().sink;
    sinkStart(sink, OutputTarget{appendToString, &captured});
    body(sink);
    sinkFlush(sink);
    return captured;
}

const std::string ESC = "\x1b";
/// The report's line for a sequence it does not know.
const char kUnknown[] = "*** - Unknown escape sequence detected!\n";
/// The report's line for ESC "[2J".
const char kEd[] = "ED  - Erase in Display (clear the screen)\n";

/// A small generator that always starts from the number it is given, so that a failing round can be run again.
struct TestRandom {
    uint32_t state;
    /// The next number, 0 to 65535.
    uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    }
};

struct ScanResult {
    RunCounters counters;
    InputEnd end;
    std::string report;
};

/// Scans source as a file of the given length (its size when length is -2), or a stream (kStreamLength).
inline ScanResult scanSource(MemorySource& source, Options options = {}, int64_t length = -2,
                             bool keepReports = true) {
    if (length == -2) length = static_cast<int64_t>(source.size);
    Run& run = testRun();
    ScanResult result = {};
    ByteSource bytes = memory_source::bytesOf(source);
    result.report = captureReport([&](ReportSink&) {
        runStart(run, options, keepReports);
        if (length == kStreamLength) readingsPeek(run.readings, bytes);
        result.end = scanRun(run, bytes, length);
        result.counters = run.counters;
    });
    return result;
}

/// Scans data with the options, in reads of at most chunk bytes.
inline ScanResult scanWith(const std::string& data, Options options, size_t chunk = kNever, bool keepReports = true) {
    MemorySource source;
    source.data = reinterpret_cast<const unsigned char*>(data.data());
    source.size = data.size();
    source.chunk = chunk;
    return scanSource(source, options, -2, keepReports);
}

/// Scans data in reads of at most chunk bytes.
inline ScanResult scanBytes(const std::string& data, bool onlyRedefinitions = false, size_t chunk = kNever,
                            bool keepReports = true) {
    Options options{};
    options.redefinitionsOnly = onlyRedefinitions;
    return scanWith(data, options, chunk, keepReports);
}

/// The report for one sequence: text is what follows ESC "[".
inline std::string reportFor(const std::string& text, bool onlyRedefinitions = false) {
    return scanBytes("\x1b[" + text, onlyRedefinitions).report;
}

}  // namespace testing_support

#endif
