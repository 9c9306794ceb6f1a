// Micro-benchmarks of the hot paths: the scan of a clean buffer, the scan and
// report of buffers dense with sequences, and the renderer and decoder on a
// long key reassignment. Every benchmark reports bytes of input per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "keys.h"
#include "scan.h"
#include "text.h"

namespace {

// The scanner reads from memory through its byte source seam.
struct MemorySource {
    const unsigned char* data;
    size_t size;
    size_t position;
};

long readMemory(void* context, unsigned char* buffer, size_t size) {
    auto* source = static_cast<MemorySource*>(context);
    size_t take = source->size - source->position;
    if (take > size) take = size;
    std::memcpy(buffer, source->data + source->position, take);
    source->position += take;
    return static_cast<long>(take);
}

constexpr size_t kInputSize = 1u << 20;

// Plain text lines without an ESC.
std::string cleanText(size_t size) {
    static const char* const kWords[] = {"request", "handled", "connection", "closed", "cache",
                                         "miss",    "worker",  "queue",      "retry",  "done"};
    std::mt19937 random(1);
    std::string text;
    while (text.size() < size) {
        const int words = 4 + static_cast<int>(random() % 10);
        for (int i = 0; i < words; ++i) {
            if (i > 0) text += ' ';
            text += kWords[random() % 10];
        }
        text += '\n';
    }
    text.resize(size);
    return text;
}

// Short sequences back to back, one in 64 a key reassignment.
std::string denseText(size_t size) {
    static const char* const kSequences[] = {
        "0m", "1m", "31m", "42m", "1;33m", "0;37;40m", "1;31;40m", "0;1;34m", "38;5;208m",
        "2J", "H",  "K",   "s",   "u",     "12A",      "3B",       "10;20H",  "5;1f",
        "7h", "=3h", "?7l", "6n", "m",     "5;7m"};
    static const char* const kReassignments[] = {"0;68;\"dir\";13p", "65;66p",
                                                 "0;59;\"cls\";13p", "0;72;0;80p"};
    std::mt19937 random(4);
    std::string text;
    while (text.size() < size) {
        text += "\x1b[";
        if (random() % 64 == 0) {
            text += kReassignments[random() % 4];
        } else {
            text += kSequences[random() % (sizeof kSequences / sizeof kSequences[0])];
        }
    }
    return text;
}

// Coloured log lines: a dim time stamp, a coloured level, a bold component.
std::string logText(size_t size) {
    static const char* const kLevels[] = {"\x1b[32mINFO \x1b[0m", "\x1b[36mDEBUG\x1b[0m",
                                          "\x1b[1;33mWARN \x1b[0m", "\x1b[1;31mERROR\x1b[0m"};
    std::mt19937 random(3);
    std::string text;
    std::string clean = cleanText(1u << 16);
    size_t cut = 0;
    while (text.size() < size) {
        text += "\x1b[2m2024-03-07 12:34:56.789\x1b[0m ";
        text += kLevels[random() % 4];
        text += " \x1b[1m[worker-3]\x1b[0m ";
        const size_t length = 20 + random() % 60;
        if (cut + length > clean.size()) cut = 0;
        text.append(clean, cut, length);
        cut += length;
        text += '\n';
    }
    return text;
}

// Scans the text once per iteration. The report goes where the program's
// goes in a benchmark run: standard output, pointed at /dev/null while the
// benchmark runs, in the facility's own big blocks.
void scanText(benchmark::State& state, const std::string& text, bool onlyRedefinitions) {
    std::fflush(stdout);
    const int savedOutput = dup(STDOUT_FILENO);
    const int nullOutput = open("/dev/null", O_WRONLY);
    dup2(nullOutput, STDOUT_FILENO);
    redefinitionsOnly = onlyRedefinitions;
    uint64_t sequences = 0;
    for (auto _ : state) {
        MemorySource memory = {reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0};
        ByteSource source = {readMemory, &memory};
        RunCounters counters = {};
        scanFile(&source, static_cast<int64_t>(text.size()), &counters);
        reportFlush();
        sequences = counters.totalSequences;
    }
    redefinitionsOnly = false;
    dup2(savedOutput, STDOUT_FILENO);
    close(savedOutput);
    close(nullOutput);
    state.counters["sequences/s"] = benchmark::Counter(
        static_cast<double>(sequences), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ScanClean(benchmark::State& state) {
    static const std::string text = cleanText(kInputSize);
    scanText(state, text, false);
}
BENCHMARK(BM_ScanClean);

void BM_ScanReportDense(benchmark::State& state) {
    static const std::string text = denseText(kInputSize);
    scanText(state, text, false);
}
BENCHMARK(BM_ScanReportDense);

void BM_ScanDenseRedefinitionsOnly(benchmark::State& state) {
    static const std::string text = denseText(kInputSize);
    scanText(state, text, true);
}
BENCHMARK(BM_ScanDenseRedefinitionsOnly);

void BM_ScanReportLog(benchmark::State& state) {
    static const std::string text = logText(kInputSize);
    scanText(state, text, false);
}
BENCHMARK(BM_ScanReportLog);

// A long reassignment: a key that types a whole batch of commands, quoted
// text and codes mixed, with blanks between the items.
std::string longReassignment() {
    std::string text = "0;68;";
    for (int i = 0; text.size() < 900; ++i) {
        text += i % 3 == 0 ? "\"copy a:*.* c:\\\\\" ; 13 ; " : i % 3 == 1 ? "\"del *.*\";13;" : "0;59;27;";
    }
    text += "13p";
    return text;
}

void BM_RenderReplacement(benchmark::State& state) {
    static const std::string text = longReassignment();
    char work[kSequenceCapacity];
    const char* rest = text.c_str() + 5;  // behind "0;68;"
    const size_t length = std::strlen(rest);
    for (auto _ : state) {
        std::memcpy(work, rest, length + 1);  // the renderer changes its text in place
        benchmark::DoNotOptimize(renderReplacement(work));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}
BENCHMARK(BM_RenderReplacement);

void BM_DecodeReassignment(benchmark::State& state) {
    static const std::string text = longReassignment();
    static std::vector<char> captured(1u << 16);
    char work[kSequenceCapacity];
    for (auto _ : state) {
        reportCapture(captured.data(), captured.size());
        std::memcpy(work, text.c_str(), text.size() + 1);
        decodeReassignment(work, static_cast<uint16_t>(text.size()), text.size());
        reportFlush();
    }
    state.counters["report_bytes"] = static_cast<double>(reportCapturedLength());
    reportCapture(nullptr, 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeReassignment);

// One report line through the print facility, as the classifier prints most.
void BM_ReportPrintLine(benchmark::State& state) {
    static std::vector<char> captured(1u << 20);
    static const char kLine[] = "      All attributes off (normal white on black)\n";
    reportCapture(captured.data(), captured.size());
    for (auto _ : state) {
        reportPrint("%s", kLine);
        if (reportCapturedLength() > captured.size() / 2) reportCapture(captured.data(), captured.size());
    }
    reportFlush();
    reportCapture(nullptr, 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sizeof kLine - 1));
}
BENCHMARK(BM_ReportPrintLine);

}  // namespace

BENCHMARK_MAIN();
