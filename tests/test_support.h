// Helpers shared by the unit tests: a sink that captures what a report
// writes, and scans of memory through the program's own run.
#ifndef SEQWARD2_TEST_SUPPORT_H
#define SEQWARD2_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver.h"
#include "seqward2.h"
#include "sink.h"
#include "support/freed_piece.h"
#include "support/memory_source.h"
#include "support/show_bytes.h"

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

/// A finding as the library hands it over (include/seqward2.h), its fields copied out of the call: what the tests
/// of findings as values compare. A field the finding has not is empty.
struct LibraryFinding {
    std::string reading;   // "classic", "vt500", "console"
    std::string severity;  // "sequence", "harmful"
    uint64_t offset;
    uint64_t length;
    uint64_t line;
    uint64_t column;
    std::string mnemonic;
    std::string name;
    std::string label;
    std::string text;
    std::string ended;
    std::string keyName;
    std::string types;  // what a reassigned key would type
    // Its first bytes as the input holds them: left out of the comparison, each test of the findings sets them
    // against its input.
    std::string sequence = {};
    bool operator==(const LibraryFinding& o) const {
        return reading == o.reading && severity == o.severity && offset == o.offset && length == o.length &&
               line == o.line && column == o.column && mnemonic == o.mnemonic && name == o.name &&
               label == o.label && text == o.text && ended == o.ended && keyName == o.keyName && types == o.types;
    }
};

/// Prints a finding's fields, bytes outside printable ASCII as \xNN, for a failing comparison.
inline std::ostream& operator<<(std::ostream& out, const LibraryFinding& f) {
    const auto shown = show_bytes::showBytes;
    return out << "{" << f.reading << " " << f.severity << " @" << f.offset << "+" << f.length << " " << f.line << ":"
               << f.column << " " << f.mnemonic << " \"" << f.name << "\" label=\"" << f.label << "\" text=\""
               << shown(f.text) << "\" ended=\"" << f.ended << "\" key=\"" << f.keyName << "\" types=\""
               << shown(f.types) << "\"}";
}

/// The library's findings of input, with options as seqward2_scanner_new takes them, fed in pieces that end at each
/// offset of cuts (in order) and at the input's end, each from a buffer of its own freed after the call; the end's
/// counts go to counts when it is given.
inline std::vector<LibraryFinding> libraryFindings(const std::string& input, unsigned options,
                                                   const std::vector<size_t>& cuts = {},
                                                   seqward2_counts* counts = nullptr) {
    std::vector<LibraryFinding> found;
    const auto keep = [](void* context, const seqward2_finding* f) {
        const auto bytes = [](const seqward2_bytes& b) {
            return b.bytes != nullptr ? std::string(b.bytes, b.length) : std::string();
        };
        const auto text = [](const char* s) { return s != nullptr ? std::string(s) : std::string(); };
        static_cast<std::vector<LibraryFinding>*>(context)->push_back(
            LibraryFinding{text(f->reading_name), text(f->severity_name), f->offset, f->length, f->line, f->column,
                           text(f->mnemonic), text(f->name), text(f->label), bytes(f->text), text(f->ended),
                           text(f->key_name), bytes(f->types), bytes(f->sequence)});
    };
    seqward2_scanner* scanner = nullptr;
    if (seqward2_scanner_new(options, keep, &found, &scanner) != SEQWARD2_OK || scanner == nullptr) {
        ADD_FAILURE() << "no scanner";
        return found;
    }
    size_t at = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(input.size());
    for (const size_t end : ends) {
        const size_t stop = end < input.size() ? end : input.size();
        if (stop < at) continue;
        const freed_piece::FreedPiece piece(input.data() + at, stop - at);
        EXPECT_EQ(seqward2_scanner_feed(scanner, piece.bytes(), stop - at), SEQWARD2_OK);
        at = stop;
    }
    seqward2_counts end{};
    EXPECT_EQ(seqward2_scanner_finish(scanner, &end), SEQWARD2_OK);
    if (counts != nullptr) *counts = end;
    seqward2_scanner_free(scanner);
    return found;
}

/// The ways libraryFindings is fed input in the tests: whole, a byte at a time, and in two pieces split at every
/// offset; each as its cuts.
inline std::vector<std::vector<size_t>> everyPieceSplit(const std::string& input) {
    std::vector<std::vector<size_t>> ways{{}};
    std::vector<size_t> bytes;
    for (size_t at = 1; at < input.size(); ++at) {
        bytes.push_back(at);
        ways.push_back({at});
    }
    ways.push_back(bytes);
    return ways;
}

}  // namespace testing_support

#endif
