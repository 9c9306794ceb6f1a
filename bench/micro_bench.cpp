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

#include "console.h"
#include "driver.h"
#include "keys.h"
#include "scan.h"
#include "support/memory_source.h"
#include "vt.h"

namespace {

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

// Short sequences drawn from several thousand distinct ones, so that few
// repeat within a screenful: cursor positions, colour lists, key
// reassignments among them.
std::string variedText(size_t size) {
    std::mt19937 random(5);
    std::string text;
    while (text.size() < size) {
        text += "\x1b[";
        switch (random() % 4) {
            case 0:
                text += std::to_string(1 + random() % 60) + ";" + std::to_string(1 + random() % 200) + "H";
                break;
            case 1:
                text += std::to_string(random() % 2) + ";" + std::to_string(30 + random() % 8) + ";" +
                        std::to_string(40 + random() % 8) + "m";
                break;
            case 2:
                text += std::to_string(1 + random() % 99) + "ABCD"[random() % 4];
                break;
            default:
                text += random() % 16 == 0 ? "0;" + std::to_string(59 + random() % 10) + ";\"dir\";13p"
                                           : std::to_string(random() % 9) + "m";
                break;
        }
    }
    return text;
}

// Picture output of the kind image-to-terminal tools write: nearly every
// sequence a distinct 24-bit colour pair, each followed by a half block.
std::string imageText(size_t size) {
    std::mt19937 random(6);
    std::string text;
    int column = 0;
    while (text.size() < size) {
        text += "\x1b[38;2;" + std::to_string(random() % 256) + ";" + std::to_string(random() % 256) + ";" +
                std::to_string(random() % 256) + ";48;2;" + std::to_string(random() % 256) + ";" +
                std::to_string(random() % 256) + ";" + std::to_string(random() % 256) + "m\xe2\x96\x80";
        if (++column == 80) {
            text += "\x1b[0m\n";
            column = 0;
        }
    }
    return text;
}

bool writeTo(void* context, const char* data, size_t length) {
    const int descriptor = *static_cast<int*>(context);
    while (length > 0) {
        const ssize_t written = write(descriptor, data, length);
        if (written < 0) return false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Scans the text once per iteration, the report written to /dev/null in the
// sink's own big blocks, as the program writes it in a benchmark run.
void scanText(benchmark::State& state, const std::string& text, bool onlyRedefinitions, bool keepReports = true) {
    static int nullOutput = open("/dev/null", O_WRONLY);
    static Run& run = *new Run;
    Options options{};
    options.redefinitionsOnly = onlyRedefinitions;
    uint64_t sequences = 0;
    uint64_t reportBytes = 0;
    for (auto _ : state) {
        memory_source::MemorySource memory;
        memory.data = reinterpret_cast<const unsigned char*>(text.data());
        memory.size = text.size();
        ByteSource source = memory_source::bytesOf(memory);
        sinkStart(run.sink, OutputTarget{writeTo, &nullOutput});
        runStart(run, options, keepReports);
        scanRun(run, source, static_cast<int64_t>(text.size()));
        reportBytes = run.sink.length;
        sinkFlush(run.sink);
        sequences = run.counters.totalSequences;
    }
    state.counters["sequences/s"] = benchmark::Counter(
        static_cast<double>(sequences), benchmark::Counter::kIsIterationInvariantRate);
    benchmark::DoNotOptimize(reportBytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ScanClean(benchmark::State& state) {
    static const std::string text = cleanText(kInputSize);
    scanText(state, text, false);
}
BENCHMARK(BM_ScanClean);

// The dense, log, varied and picture texts, each with the table of kept
// reports on (1) and off (0): what the table gains, or costs.
void BM_ScanReportDense(benchmark::State& state) {
    static const std::string text = denseText(kInputSize);
    scanText(state, text, false, state.range(0) != 0);
}
BENCHMARK(BM_ScanReportDense)->Arg(1)->Arg(0);

void BM_ScanDenseRedefinitionsOnly(benchmark::State& state) {
    static const std::string text = denseText(kInputSize);
    scanText(state, text, true);
}
BENCHMARK(BM_ScanDenseRedefinitionsOnly);

void BM_ScanReportLog(benchmark::State& state) {
    static const std::string text = logText(kInputSize);
    scanText(state, text, false, state.range(0) != 0);
}
BENCHMARK(BM_ScanReportLog)->Arg(1)->Arg(0);

void BM_ScanLogRedefinitionsOnly(benchmark::State& state) {
    static const std::string text = logText(kInputSize);
    scanText(state, text, true);
}
BENCHMARK(BM_ScanLogRedefinitionsOnly);

void BM_ScanReportVaried(benchmark::State& state) {
    static const std::string text = variedText(kInputSize);
    scanText(state, text, false, state.range(0) != 0);
}
BENCHMARK(BM_ScanReportVaried)->Arg(1)->Arg(0);

void BM_ScanReportImage(benchmark::State& state) {
    static const std::string text = imageText(kInputSize);
    scanText(state, text, false, state.range(0) != 0);
}
BENCHMARK(BM_ScanReportImage)->Arg(1)->Arg(0);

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
    static KeyWork work;
    Reassignment& r = work.reassignment;
    const char* rest = text.c_str() + 5;  // behind "0;68;"
    const size_t length = std::strlen(rest);
    for (auto _ : state) {
        std::memcpy(r.text, rest, length + 1);  // the parser changes its text in place
        parseReplacement(r, r.text);
        benchmark::DoNotOptimize(renderItems(r, work.replacement));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}
BENCHMARK(BM_RenderReplacement);

void BM_DecodeReassignment(benchmark::State& state) {
    static const std::string text = longReassignment();
    static KeyWork work;
    static char out[kSequenceReportMax];
    size_t reportBytes = 0;
    for (auto _ : state) {
        char* end = decodeReassignment(work, text.data(), static_cast<uint16_t>(text.size()), text.size(), out);
        reportBytes = static_cast<size_t>(end - out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["report_bytes"] = static_cast<double>(reportBytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeReassignment);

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
    VtReader reader;
    const VtFinals finals = state.range(1) == 0 ? vtAllFinals() : vtFinalsOf("tcnp");
    for (auto _ : state) {
        vtInit(&reader);
        reader.csiFinals = finals;
        for (size_t done = 0; done < text.size(); done += kReaderBlock) {
            const size_t size = std::min(kReaderBlock, text.size() - done);
            const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data()) + done;
            size_t length = size;
            size_t taken = 0;
            while (vtNext(&reader, data, length, &taken) != nullptr) {
                ++events;
                data += taken;
                length -= taken;
            }
        }
        while (vtFinishNext(&reader) != nullptr) ++events;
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
