// Micro-benchmarks of the hot paths: the scan of a clean buffer, the scan and
// report of buffers dense with sequences, and the renderer and decoder on a
// long key reassignment. Every benchmark reports bytes of input per second.
#include <benchmark/benchmark.h>

#include <algorithm>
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
#include "vt.h"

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
        decodeReassignment(work);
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

// The VT500 reader and the restarting console reader on the clean text, the
// coloured log and the dense sequences, fed in blocks of the scanner's read
// size, to set beside BM_ScanClean, BM_ScanReportLog and BM_ScanReportDense
// (those also copy each block and write the report). First argument 0:
// clean, 1: log, 2: dense. Second argument 0: every sequence reported; 1:
// only the final bytes a report of what terminals would act on needs (CSI
// t, c, n and p; console sequences ending in p). The handlers count what
// they are given and nothing more.
const std::string& readerCorpus(int64_t which) {
    static const std::string clean = cleanText(kInputSize);
    static const std::string log = logText(kInputSize);
    static const std::string dense = denseText(kInputSize);
    return which == 0 ? clean : which == 1 ? log : dense;
}

constexpr size_t kReaderBlock = 1u << 17;

void BM_VtRead(benchmark::State& state) {
    const std::string& text = readerCorpus(state.range(0));
    uint64_t events = 0;
    const VtHandler handler = {[](void* context, const VtEvent&) { ++*static_cast<uint64_t*>(context); }, &events};
    VtReader reader;
    const VtFinals finals = state.range(1) == 0 ? vtAllFinals() : vtFinalsOf("tcnp");
    for (auto _ : state) {
        vtInit(&reader);
        reader.csiFinals = finals;
        for (size_t done = 0; done < text.size(); done += kReaderBlock) {
            const size_t size = std::min(kReaderBlock, text.size() - done);
            vtFeed(&reader, reinterpret_cast<const unsigned char*>(text.data()) + done, size, handler);
        }
        vtFinish(&reader, handler);
    }
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_VtRead)->ArgsProduct({{0, 1, 2}, {0, 1}});

void BM_ConsoleRead(benchmark::State& state) {
    const std::string& text = readerCorpus(state.range(0));
    uint64_t sequences = 0;
    const ConsoleHandler handler = {
        [](void* context, const ConsoleSequence&) { ++*static_cast<uint64_t*>(context); }, &sequences};
    static ConsoleReader reader;
    const VtFinals finals = state.range(1) == 0 ? vtAllFinals() : vtFinalsOf("p");
    for (auto _ : state) {
        consoleInit(&reader);
        reader.finals = finals;
        for (size_t done = 0; done < text.size(); done += kReaderBlock) {
            const size_t size = std::min(kReaderBlock, text.size() - done);
            consoleFeed(&reader, reinterpret_cast<const unsigned char*>(text.data()) + done, size, handler);
        }
        consoleFinish(&reader, handler);
    }
    benchmark::DoNotOptimize(sequences);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ConsoleRead)->ArgsProduct({{0, 1, 2}, {0, 1}});

// The plain memchr for ESC over the same text: the speed the clean text is
// read at by the classic scan, without its copy.
void BM_MemchrEsc(benchmark::State& state) {
    const std::string& text = readerCorpus(state.range(0));
    size_t found = 0;
    for (auto _ : state) {
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p < end) {
            const void* esc = std::memchr(p, 0x1B, static_cast<size_t>(end - p));
            if (esc == nullptr) break;
            ++found;
            p = static_cast<const char*>(esc) + 1;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MemchrEsc)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
