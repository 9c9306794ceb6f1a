// Coverage-guided fuzz target: the whole scan and report path on the input
// as the inspected file's content, with properties checked on every input.
//
// Each input is scanned four times, with the report captured in memory:
//   1. the full report, the file read in whole blocks;
//   2. the report with redefinitionsOnly set (the /R switch), which must be
//      the full report's key reassignment lines and nothing else;
//   3. the full report again, the file handed over in short reads of varying
//      size, so that sequences and quotes straddle read boundaries;
//   4. the same, the input read as a stream (a pipe or FIFO): its first block
//      read ahead, then read to its end rather than to a measured length.
// A property that fails ends the process with __builtin_trap(), which
// libFuzzer records as a finding together with the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver.h"
#include "scan.h"
#include "text.h"

namespace {

const char kHeading[] = "!!! - Keyboard Key Reassignment\n";

void require(bool holds) {
    if (!holds) __builtin_trap();
}

// The input as a byte source. chunkSeed 0 hands over as much as is asked;
// otherwise each read gives between 1 and 61 bytes, in an order fixed by the
// seed.
struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t position;
    uint32_t chunkSeed;
};

long readMemory(void* context, unsigned char* buffer, size_t size) {
    MemorySource& source = *static_cast<MemorySource*>(context);
    size_t take = source.size - source.position;
    if (take > size) take = size;
    if (source.chunkSeed != 0) {
        source.chunkSeed = source.chunkSeed * 1103515245u + 12345u;
        const size_t chunk = 1 + (source.chunkSeed >> 16) % 61;
        if (take > chunk) take = chunk;
    }
    std::memcpy(buffer, source.data + source.position, take);
    source.position += take;
    return static_cast<long>(take);
}

struct Outcome {
    RunCounters counters;
    int status;
    std::vector<char> report;  // the per-sequence lines
    std::vector<char> summary;
};

// Room for the report of any input: no sequence gives more than 50 lines of
// under 50 bytes for the few bytes it takes in the file, and no rendered
// replacement more than 25 bytes for each byte of its text. A report that
// fills this room is itself a finding.
size_t reportRoom(size_t size) { return size * 64 + 65536; }

Outcome runOnce(const uint8_t* data, size_t size, bool onlyRedefinitions, uint32_t chunkSeed,
                bool stream = false) {
    static std::vector<char> capture;
    capture.resize(reportRoom(size));

    redefinitionsOnly = onlyRedefinitions;
    reportCapture(capture.data(), capture.size());
    Outcome outcome{};
    MemorySource memory{data, size, 0, chunkSeed};
    ByteSource source{readMemory, &memory};
    if (stream) require(scanPeek(&source) > 0);
    const bool readToEnd =
        scanFile(&source, stream ? kStreamLength : static_cast<int64_t>(size), &outcome.counters);
    require(readToEnd);  // memory never fails
    require(memory.position == size);
    reportFlush();
    const size_t reportLength = reportCapturedLength();
    printSummary(outcome.counters);
    reportFlush();
    const size_t totalLength = reportCapturedLength();
    require(totalLength < capture.size());
    reportCapture(nullptr, 0);
    redefinitionsOnly = false;

    outcome.status = runStatus(outcome.counters);
    outcome.report.assign(capture.data(), capture.data() + reportLength);
    outcome.summary.assign(capture.data() + reportLength, capture.data() + totalLength);
    return outcome;
}

// Lines that are exactly the key reassignment heading. Nothing taken from
// the file can start a line (a line end between quotes is shown by its
// name), so every such line is the classifier's own.
uint64_t countHeadings(const std::vector<char>& report) {
    uint64_t count = 0;
    const size_t length = sizeof kHeading - 1;
    for (size_t start = 0; start + length <= report.size();) {
        if (std::memcmp(report.data() + start, kHeading, length) == 0) ++count;
        const void* lineEnd = std::memchr(report.data() + start, '\n', report.size() - start);
        if (lineEnd == nullptr) break;
        start = static_cast<size_t>(static_cast<const char*>(lineEnd) - report.data()) + 1;
    }
    return count;
}

bool contains(const std::vector<char>& text, const char* needle) {
    const size_t length = std::strlen(needle);
    if (text.size() < length) return false;
    for (size_t i = 0; i + length <= text.size(); ++i) {
        if (std::memcmp(text.data() + i, needle, length) == 0) return true;
    }
    return false;
}

// The lines of a full report that /R keeps: the key reassignment headings
// and the redefinition lines. No other line the program prints holds
// " redefinition to ", and file text only ever stands in redefinition lines.
std::vector<char> redefinitionLines(const std::vector<char>& report) {
    static const char kRedefinition[] = " redefinition to ";
    static const char kIndent[] = "      ";
    std::vector<char> kept;
    size_t start = 0;
    while (start < report.size()) {
        const void* end = std::memchr(report.data() + start, '\n', report.size() - start);
        const size_t stop = end == nullptr ? report.size()
                                           : static_cast<size_t>(static_cast<const char*>(end) - report.data()) + 1;
        const std::vector<char> line(report.begin() + static_cast<std::ptrdiff_t>(start),
                                     report.begin() + static_cast<std::ptrdiff_t>(stop));
        const bool heading = line.size() == sizeof kHeading - 1 &&
                             std::memcmp(line.data(), kHeading, line.size()) == 0;
        const bool redefinition = line.size() > sizeof kIndent - 1 &&
                                  std::memcmp(line.data(), kIndent, sizeof kIndent - 1) == 0 &&
                                  contains(line, kRedefinition);
        if (heading || redefinition) kept.insert(kept.end(), line.begin(), line.end());
        start = stop;
    }
    return kept;
}

// The scanner's counts by its rules, one byte at a time: an introducer is ESC
// "[" where the ESC is not itself the byte consumed after an ESC; a sequence
// ends at a letter outside double quotes or at the end of the file, and is a
// key reassignment when its last collected byte is "p".
struct ReferenceCounts {
    uint64_t total;
    uint64_t harmful;
};

ReferenceCounts referenceCounts(const uint8_t* data, size_t size) {
    ReferenceCounts counts{0, 0};
    size_t i = 0;
    while (i < size) {
        const uint8_t byte = data[i++];
        if (byte != 0x1B) continue;
        if (i >= size) break;
        if (data[i++] != '[') continue;
        ++counts.total;
        bool insideQuotes = false;
        int last = -1;
        while (i < size) {
            const uint8_t b = data[i++];
            last = b;
            if (b == '"') insideQuotes = !insideQuotes;
            const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
            if (letter && !insideQuotes) break;
        }
        if (last == 'p') ++counts.harmful;
    }
    return counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The program never scans an empty file: it reports it as empty.
    if (size == 0) return 0;

    const Outcome full = runOnce(data, size, false, 0);
    const Outcome only = runOnce(data, size, true, 0);
    uint32_t seed = 0x9E3779B9u;
    for (size_t i = 0; i < size && i < 16; ++i) seed = seed * 31u + data[i];
    const Outcome chunked = runOnce(data, size, false, seed | 1u);
    const Outcome streamed = runOnce(data, size, false, seed | 1u, true);

    // Every byte is checked, no more.
    require(full.counters.bytesChecked == static_cast<int64_t>(size));
    require(only.counters.bytesChecked == static_cast<int64_t>(size));

    // The counts are those of the byte-by-byte rules.
    const ReferenceCounts expected = referenceCounts(data, size);
    require(full.counters.totalSequences == expected.total);
    require(full.counters.harmfulSequences == expected.harmful);
    require(full.counters.sequenceSeen == (expected.total != 0));
    require(full.counters.keyReassignmentSeen == (expected.harmful != 0));

    // Nothing in the report acts on a console: no byte 0x00-0x1B but the line end.
    for (const std::vector<char>* text : {&full.report, &full.summary, &only.report}) {
        for (const char c : *text) {
            const auto byte = static_cast<unsigned char>(c);
            require(byte >= 0x1C || byte == '\n');
        }
    }

    // The status tells what the report shows.
    require((full.status == 4) == contains(full.report, kHeading));
    require((only.status == 4) == contains(only.report, kHeading));
    require((full.status == 3 || full.status == 4) == (full.counters.totalSequences != 0));
    require(countHeadings(full.report) == full.counters.harmfulSequences);

    // /R changes what is shown, nothing that is counted.
    require(only.status == full.status);
    require(only.summary == full.summary);
    require(countHeadings(only.report) == countHeadings(full.report));
    require(only.report == redefinitionLines(full.report));

    // Where the reads happen to end changes nothing, nor reading to the end
    // of a stream instead of to a measured length.
    for (const Outcome* other : {&chunked, &streamed}) {
        require(other->status == full.status);
        require(other->report == full.report);
        require(other->summary == full.summary);
    }
    return 0;
}
