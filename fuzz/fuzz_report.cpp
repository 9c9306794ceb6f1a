// Coverage-guided fuzz target: the whole scan and report path on the input
// as the inspected file's content, with properties checked on every input.
//
// Each input is scanned five times, every scan starting a fresh run (so that
// nothing of one input or scan carries over to the next), the report
// captured in memory:
//   1. the full report, the file read in whole blocks;
//   2. the same with no report kept for replay, which must give the same
//      bytes: the table of kept reports changes nothing but the speed;
//   3. the report with /R, which must be the full report's key reassignment
//      lines and nothing else;
//   4. the full report again, the file handed over in short reads of varying
//      size, so that sequences and quotes straddle read boundaries;
//   5. the same, the input read as a stream (a pipe or FIFO): its first block
//      read ahead, then read to its end rather than to a measured length.
// Then the /A reports (and those and /R's with the 16-byte vector code,
// where the processor has the 32-byte unit), and the JSON Lines reports (/J,
// /JA and with R) whole and in short reads, checked against the text reports.
// Each input is also copied safely (/S) and as plain text (/T), and both checked.
// The input's first two bytes also give the lengths of a file name and a
// second argument taken from the bytes behind them; the run header and every
// message that shows a name are printed with those, and checked too.
// A property that fails names itself on standard error and ends the process
// with __builtin_trap(), which libFuzzer records as a finding together with
// the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "html.h"
#include "json.h"
#include "seqward2.h"
#include "scan.h"
#include "sink.h"
#include "support/copy_check.h"
#include "support/freed_piece.h"
#include "text.h"
#include "support/memory_source.h"
#include "support/vterm_compare.h"

namespace {

const char kHeading[] = "!!! - Keyboard Key Reassignment\n";

void require(bool holds, const char* property) {
    if (holds) return;
    (void)std::fprintf(stderr, "property failed: %s\n", property);
    __builtin_trap();
}

struct Outcome {
    RunCounters counters;
    ExitStatus status;
    std::vector<char> report;  // the per-sequence lines
    std::vector<char> summary;
};

// The run every scan uses, started afresh each time.
Run& fuzzRun() {
    static const std::unique_ptr<Run> run(new Run);
    return *run;
}

bool appendTo(void* context, const char* data, size_t length) {
    auto& text = *static_cast<std::vector<char>*>(context);
    text.insert(text.end(), data, data + length);
    return true;
}

// Scans the input once. readPattern 0 hands it over as much as is asked;
// otherwise each read gives between 1 and 61 bytes, in an order fixed by the
// pattern.
Options optionsOf(bool onlyHarmful, bool allTerminals) {
    Options options{};
    options.redefinitionsOnly = onlyHarmful;
    options.allTerminals = allTerminals;
    return options;
}

Outcome runOnce(const uint8_t* data, size_t size, const Options& options, uint32_t readPattern,
                bool stream = false, bool keepReports = true, bool narrow = false) {
    Run& run = fuzzRun();
    std::vector<char> captured;
    sinkStart(run.sink, OutputTarget{appendTo, &captured});
    runStart(run, options, keepReports);
    if (narrow) {
        // The 16-byte vector code where the 32-byte code would be taken.
        run.readings.classic.wide = false;
        run.readings.quiet.wide = false;
    }

    memory_source::MemorySource memory;
    memory.data = data;
    memory.size = size;
    if (readPattern != 0) {
        memory.chunk = 61;
        memory.pattern = readPattern;
    }
    ByteSource source = memory_source::bytesOf(memory);
    if (stream) require(readingsPeek(run.readings, source) > 0, "a stream's first block is read ahead");
    const InputEnd end = scanRun(run, source, stream ? kStreamLength : static_cast<int64_t>(size));
    require(end == InputEnd::kWhole, "memory is read to its end");
    require(memory.position == size, "every byte is read");
    sinkFlush(run.sink);
    const size_t reportLength = captured.size();
    printSummary(run.sink, run.counters, options);
    sinkFlush(run.sink);

    Outcome outcome{};
    outcome.counters = run.counters;
    RunOutcome ran{};
    ran.stage = RunOutcome::kScanned;
    ran.inputEnd = end;
    ran.counters = run.counters;
    ran.reportWritten = true;
    outcome.status = decideStatus(ran);
    outcome.report.assign(captured.begin(), captured.begin() + static_cast<std::ptrdiff_t>(reportLength));
    outcome.summary.assign(captured.begin() + static_cast<std::ptrdiff_t>(reportLength), captured.end());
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

// The marked headings ("+" then a mnemonic of three columns and " - ") the
// report holds; with harmfulOnly, those whose mnemonic is "!!!".
uint64_t countMarkedHeadings(const std::vector<char>& report, bool harmfulOnly) {
    uint64_t count = 0;
    for (size_t at = 0; at < report.size();) {
        const void* end = std::memchr(report.data() + at, '\n', report.size() - at);
        const size_t next =
            end == nullptr ? report.size() : static_cast<size_t>(static_cast<const char*>(end) - report.data()) + 1;
        const char* line = report.data() + at;
        const size_t length = next - at;
        if (length > 7 && line[0] == '+' && line[1] != ' ' && std::memcmp(line + 4, " - ", 3) == 0 &&
            (!harmfulOnly || std::memcmp(line + 1, "!!!", 3) == 0)) {
            ++count;
        }
        at = next;
    }
    return count;
}

// The number a summary line that begins with prefix and ends with suffix
// gives, or -1 when no line has that form.
int64_t summarySays(const std::vector<char>& summary, const char* prefix, const char* suffix) {
    const std::string text(summary.begin(), summary.end());
    for (size_t at = 0; at < text.size();) {
        size_t next = text.find('\n', at);
        next = next == std::string::npos ? text.size() : next + 1;
        const std::string line = text.substr(at, next - at);
        const size_t p = std::strlen(prefix);
        const size_t s = std::strlen(suffix);
        if (line.size() > p + s && line.compare(0, p, prefix) == 0 && line.compare(line.size() - s, s, suffix) == 0) {
            const std::string digits = line.substr(p, line.size() - p - s);
            if (digits.find_first_not_of("0123456789") == std::string::npos) return std::stoll(digits);
        }
        at = next;
    }
    return -1;
}

bool contains(const std::vector<char>& text, const char* needle) {
    const size_t length = std::strlen(needle);
    if (text.size() < length) return false;
    for (size_t i = 0; i + length <= text.size(); ++i) {
        if (std::memcmp(text.data() + i, needle, length) == 0) return true;
    }
    return false;
}

// The lines of a full report that /R keeps: the key reassignment headings,
// the redefinition lines and the notes under them. No other line the program prints holds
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
        const bool note = line.size() > sizeof kIndent && std::memcmp(line.data(), "      (", 7) == 0;
        if (heading || redefinition || note) kept.insert(kept.end(), line.begin(), line.end());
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
    std::vector<bool> mustNote;  // per reassignment: its text holds a NUL or was not all kept
};

// The bytes kept of a sequence's text: the first 1022 and the final byte.
constexpr size_t kKeptText = 1023;

ReferenceCounts referenceCounts(const uint8_t* data, size_t size) {
    ReferenceCounts counts{0, 0, {}};
    size_t i = 0;
    while (i < size) {
        const uint8_t byte = data[i++];
        if (byte != 0x1B) continue;
        if (i >= size) break;
        if (data[i++] != '[') continue;
        ++counts.total;
        bool insideQuotes = false;
        int last = -1;
        const size_t start = i;
        bool nul = false;
        while (i < size) {
            const uint8_t b = data[i++];
            if (b == 0 && i - start < kKeptText) nul = true;
            last = b;
            if (b == '"') insideQuotes = !insideQuotes;
            const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
            if (letter && !insideQuotes) break;
        }
        if (last == 'p') {
            ++counts.harmful;
            counts.mustNote.push_back(nul || i - start > kKeptText);
        }
    }
    return counts;
}

bool startsWith(const std::vector<char>& text, size_t at, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return at + length <= text.size() && std::memcmp(text.data() + at, prefix, length) == 0;
}

// The start of the line after the one that starts at `at`, or the size.
size_t nextLine(const std::vector<char>& text, size_t at) {
    const void* end = std::memchr(text.data() + at, '\n', text.size() - at);
    return end == nullptr ? text.size() : static_cast<size_t>(static_cast<const char*>(end) - text.data()) + 1;
}

// Each reassignment that must carry the note has it, and a "shown cut" note
// stands only under one that must.
bool cutNotes(const std::vector<char>& report, const std::vector<bool>& mustNote) {
    size_t reassignment = 0;
    for (size_t at = 0; at < report.size(); at = nextLine(report, at)) {
        if (!startsWith(report, at, kHeading)) continue;
        if (reassignment >= mustNote.size()) return false;
        size_t next = nextLine(report, at);
        if (startsWith(report, next, "      ") && !startsWith(report, next, "      (")) {
            next = nextLine(report, next);  // the redefinition line
        }
        const bool noted = startsWith(report, next, "      (");
        if (mustNote[reassignment] && !noted) return false;
        if (!mustNote[reassignment] && startsWith(report, next, "      (shown cut:")) return false;
        ++reassignment;
    }
    return reassignment == mustNote.size();
}

// Whether text holds a byte a terminal would act on: 0x00-0x1F but the line
// end, 0x7F, or 0x80-0x9F outside a well-formed UTF-8 character from U+00A0
// up. Written apart from the program's own rendering, from the code point's
// value, so that the two check each other.
bool holdsRawControl(const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        const unsigned char byte = bytes[i];
        if (byte >= 0xC0) {
            const size_t extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
            uint32_t point = byte & (0x3Fu >> extra);
            size_t n = 1;
            while (n <= extra && i + n < length && (bytes[i + n] & 0xC0) == 0x80) {
                point = point << 6 | (bytes[i + n] & 0x3Fu);
                ++n;
            }
            const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
            if (n == extra + 1 && point >= 0xA0 && point >= least[extra] && point <= 0x10FFFF &&
                (point < 0xD800 || point > 0xDFFF) && byte < 0xF8) {
                i += n;
                continue;
            }
        }
        if ((byte < 0x20 && byte != '\n') || (byte >= 0x7F && byte <= 0x9F)) return true;
        ++i;
    }
    return false;
}

// Whether text holds a format character that reorders or hides text (the
// bidi embeddings, overrides and isolates, the zero-width characters, the
// line and paragraph separators, the byte order mark), which the safe
// rendering names: decoded from the bytes, apart from the program's own test.
bool holdsFormatCharacter(const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i + 2 < length; ++i) {
        if ((bytes[i] & 0xF0) != 0xE0 || (bytes[i + 1] & 0xC0) != 0x80 || (bytes[i + 2] & 0xC0) != 0x80) continue;
        const uint32_t point = (bytes[i] & 0x0Fu) << 12 | (bytes[i + 1] & 0x3Fu) << 6 | (bytes[i + 2] & 0x3Fu);
        if ((point >= 0x200B && point <= 0x200F) || (point >= 0x2028 && point <= 0x202E) ||
            (point >= 0x2060 && point <= 0x2064) || (point >= 0x2066 && point <= 0x2069) || point == 0xFEFF) {
            return true;
        }
    }
    return false;
}

// Nothing in text acts on a terminal or reorders what a reader sees.
bool shownSafely(const char* text, size_t length) {
    return !holdsRawControl(text, length) && !holdsFormatCharacter(text, length);
}

// Captures what body prints through the run's sink.
template <typename Body>
std::vector<char> captured(Body body) {
    std::vector<char> text;
    ReportSink& sink = fuzzRun().sink;
    sinkStart(sink, OutputTarget{appendTo, &text});
    body(sink);
    sinkFlush(sink);
    return text;
}

size_t lineEnds(const std::vector<char>& text) {
    size_t count = 0;
    for (const char c : text) count += c == '\n';
    return count;
}

// The run header and every message that shows a name, for a file name and a
// second argument made of the input's bytes: nothing in them acts on a
// terminal, and no name adds a line.
void checkNames(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const size_t nameLength = data[0] < size - 2 ? data[0] : size - 2;
    const size_t argumentLength = data[1] < size - 2 - nameLength ? data[1] : size - 2 - nameLength;
    const auto* bytes = reinterpret_cast<const char*>(data + 2);
    // An argument ends at a NUL byte, as the operating system hands it over.
    std::string name(bytes, strnlen(bytes, nameLength));
    std::string argument(bytes + nameLength, strnlen(bytes + nameLength, argumentLength));
    std::string program = "seqward2";
    char* argv[] = {&program[0], &name[0], &argument[0], nullptr};
    static char shownName[kNameCapacity];
    CommandLine commandLine{};
    parseCommandLine(argumentLength > 0 ? 3 : 2, argv, shownName, commandLine);

    const std::vector<char> header =
        captured([&](ReportSink& sink) { printRunHeader(sink, commandLine.shownName, commandLine.options); });
    require(shownSafely(header.data(), header.size()), "no raw control byte or format character in the header");
    const size_t notes = (commandLine.options.redefinitionsOnly ? 1u : 0u) + (commandLine.options.allTerminals ? 1u : 0u);
    require(lineEnds(header) == 6u + notes, "a name adds no line to the header");
    for (const NameMessage message : {NameMessage::kCannotOpen, NameMessage::kEmptyFile, NameMessage::kCannotRead}) {
        const std::vector<char> shown =
            captured([&](ReportSink& sink) { printNameMessage(sink, message, commandLine.shownName); });
        require(shownSafely(shown.data(), shown.size()), "no raw control byte or format character in a message");
        require(lineEnds(shown) == 2, "a name adds no line to a message");
        // The system's reason, here the argument's bytes, is outside text too.
        const std::vector<char> withReason = captured(
            [&](ReportSink& sink) { printNameMessage(sink, message, commandLine.shownName, argument.c_str()); });
        require(!holdsRawControl(withReason.data(), withReason.size()), "no raw control byte in a reason");
        require(lineEnds(withReason) == 3, "a reason is one line");
    }
    if (commandLine.badArgument != nullptr) {
        const std::vector<char> shown = captured(
            [&](ReportSink& sink) { printNameMessage(sink, NameMessage::kInvalidArgument, commandLine.badArgument); });
        // The BEL that leads the message is the program's own.
        require(!shown.empty() && shown[0] == '\a', "the invalid-argument message begins with BEL");
        require(shownSafely(shown.data() + 1, shown.size() - 1), "no raw control byte or format character in the argument");
        require(lineEnds(shown) == 1, "an argument adds no line to its message");
    }
}

// The lines of text that do not begin with the mark of the /A report.
std::vector<char> withoutMarked(const std::vector<char>& text) {
    std::vector<char> kept;
    for (size_t at = 0; at < text.size();) {
        const size_t next = nextLine(text, at);
        if (text[at] != '+') kept.insert(kept.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                                         text.begin() + static_cast<std::ptrdiff_t>(next));
        at = next;
    }
    return kept;
}

// /A and /AR: the classic report is the /A report without its marked lines;
// the extra reading changes nothing that is counted classically, finds no
// fewer harmful sequences, and the status is the worse of the two readings;
// /AR shows the harmful lines only; where the reads end changes nothing; no
// raw control byte; and where the VT500 reading decides where sequences
// begin and end, libvterm's parser agrees on the same input.
void checkAllTerminals(const uint8_t* data, size_t size, const Outcome& full, const Outcome& only,
                       uint32_t pattern) {
    const Outcome all = runOnce(data, size, optionsOf(false, true), 0);
    const Outcome allChunked = runOnce(data, size, optionsOf(false, true), pattern);
    const Outcome allHarmful = runOnce(data, size, optionsOf(true, true), 0);
    // The 32-byte vector code, where the processor has it, reads as the 16-byte code does.
    const Outcome narrowAll = runOnce(data, size, optionsOf(false, true), 0, false, true, true);
    const Outcome narrowOnly = runOnce(data, size, optionsOf(true, false), 0, false, true, true);
    require(narrowAll.report == all.report && narrowAll.summary == all.summary, "/A: either vector unit");
    require(narrowOnly.report == only.report && narrowOnly.summary == only.summary, "/R: either vector unit");
    require(withoutMarked(all.report) == full.report, "/A: the classic report is the report without marked lines");
    require(withoutMarked(all.summary) == full.summary, "/A: the classic summary is the summary without marked lines");
    require(withoutMarked(allHarmful.report) == only.report, "/AR: the /R report is the report without marked lines");
    require(all.counters.totalSequences == full.counters.totalSequences &&
                all.counters.harmfulSequences == full.counters.harmfulSequences,
            "/A: the classic counts stay");
    // What /A counts is what its report shows: one marked heading a finding,
    // "!!!" on each harmful one, and the totals line says the same numbers.
    require(countMarkedHeadings(all.report, false) == all.counters.terminalSequences,
            "/A: one marked heading a finding");
    require(countMarkedHeadings(all.report, true) == all.counters.terminalHarmful,
            "/A: one marked \"!!!\" heading a harmful finding");
    require(countMarkedHeadings(allHarmful.report, true) == all.counters.terminalHarmful &&
                countMarkedHeadings(allHarmful.report, false) == all.counters.terminalHarmful,
            "/AR: the harmful headings only");
    require(summarySays(all.summary, "+", " sequences today's terminals act on detected\n") ==
                static_cast<int64_t>(all.counters.terminalSequences),
            "/A: the summary gives the count of findings");
    // The status tells what the report shows: 4 exactly with a "!!!" heading,
    // classic or marked, 3 exactly with another heading.
    const bool anyHarmful = contains(all.report, kHeading) || countMarkedHeadings(all.report, true) != 0;
    const bool anyHeading = full.counters.totalSequences != 0 || countMarkedHeadings(all.report, false) != 0;
    require((all.status == ExitStatus::kReassignment) == anyHarmful, "/A: status 4 exactly with a harmful heading");
    require((all.status == ExitStatus::kSequences) == (anyHeading && !anyHarmful),
            "/A: status 3 exactly with headings none of them harmful");
    require(allChunked.report == all.report && allChunked.summary == all.summary, "/A: reads of any size");
    require(allHarmful.counters.terminalSequences == all.counters.terminalSequences &&
                allHarmful.counters.terminalHarmful == all.counters.terminalHarmful && allHarmful.status == all.status,
            "/AR: the same counts and status");
    for (const std::vector<char>* text : {&all.report, &all.summary, &allHarmful.report}) {
        require(shownSafely(text->data(), text->size()), "/A: no raw control byte or format character in the report");
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (vterm_compare::withinLimits(input)) {
        std::string why;
        const bool same = vterm_compare::sameReadings(input, &why);
        if (!same) (void)std::fprintf(stderr, "%s", why.c_str());
        require(same, "the VT500 reading agrees with libvterm's parser");
    }
}

// The safe copy (/S): the copy of the copy is the copy, nothing but kept
// bytes stands in it, /A finds nothing in it that a terminal acts on, it is
// the same in pieces of any size; and the input's bytes, turned into a text
// of kept sequences in canonical form and text only, are copied unchanged.
void checkSafeCopy(const uint8_t* data, size_t size, uint32_t pattern) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string copy = copy_check::safeCopyOf(input);
    require(copy_check::safeCopyOf(copy) == copy, "/S: the copy of the copy is the copy");
    require(copy_check::firstUnsafe(copy) == std::string::npos, "/S: only kept bytes in the copy");
    require(copy_check::safeCopyOf(input, 61, pattern) == copy, "/S: pieces of any size");
    if (!copy.empty()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(copy.data());
        const Outcome all = runOnce(bytes, copy.size(), optionsOf(false, true), 0);
        require(all.counters.harmfulSequences == 0 && all.counters.terminalHarmful == 0,
                "/S: /A finds nothing harmful in the copy");
        require(all.counters.terminalSequences == 0, "/S: /A finds nothing in the copy that today's terminals act on");
    }
    const std::string kept = copy_check::keptOnly(data, size);
    require(copy_check::safeCopyOf(kept) == kept, "/S: kept sequences in canonical form and text are copied unchanged");
    // The plain text (/T): text alone, its own text, the text of the copy too, the same in pieces of any size.
    const std::string text = copy_check::safeCopyOf(input, 0, 0, nullptr, true);
    require(copy_check::firstUnsafe(text, true) == std::string::npos, "/T: only text in the plain text");
    require(copy_check::safeCopyOf(text, 0, 0, nullptr, true) == text, "/T: the text of the text is the text");
    require(copy_check::safeCopyOf(copy, 0, 0, nullptr, true) == text, "/T: the text of the copy is the text");
    require(copy_check::safeCopyOf(input, 61, pattern, nullptr, true) == text, "/T: pieces of any size");
}

// ---------------------------------------------------------------------------
// The JSON Lines report.

// A small JSON reader that only tells whether a text is one JSON value
// (RFC 8259), no raw control character in its strings, nested at most 64
// deep (read with a stack of its own, not by recursion).
class JsonReader {
public:
    JsonReader(const char* text, size_t length) : p_(text), end_(text + length) {}

    // Whether the whole text is one value.
    bool wholeValue() {
        char closes[64];
        size_t depth = 0;
        for (;;) {
            // A value is expected here.
            blanks();
            if (!more()) return false;
            if (*p_ == '{' || *p_ == '[') {
                if (depth == sizeof closes) return false;
                const bool object = *p_ == '{';
                closes[depth++] = object ? '}' : ']';
                ++p_;
                blanks();
                if (more() && *p_ == closes[depth - 1]) {
                    ++p_;
                    --depth;
                } else {
                    if (object && !key()) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // A value ended: the containers it ends close, or the next member follows.
            for (;;) {
                blanks();
                if (depth == 0) return p_ == end_;
                if (!more()) return false;
                if (*p_ == ',') {
                    ++p_;
                    if (closes[depth - 1] == '}' && !key()) return false;
                    break;
                }
                if (*p_ != closes[depth - 1]) return false;
                ++p_;
                --depth;
            }
        }
    }

private:
    bool more() const { return p_ < end_; }
    void blanks() {
        while (more() && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool literal(const char* word) {
        const size_t length = std::strlen(word);
        if (static_cast<size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) return false;
        p_ += length;
        return true;
    }
    bool digits() {
        const char* start = p_;
        while (more() && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ > start;
    }
    bool number() {
        if (more() && *p_ == '-') ++p_;
        if (more() && *p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        if (more() && *p_ == '.' && (++p_, !digits())) return false;
        if (more() && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (more() && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        return true;
    }
    bool string() {
        if (!more() || *p_ != '"') return false;
        for (++p_; more(); ++p_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (++p_ == end_) return false;
            if (*p_ == 'u') {
                for (int i = 0; i < 4; ++i) {
                    if (++p_ == end_ || std::strchr("0123456789abcdefABCDEF", *p_) == nullptr || *p_ == 0) return false;
                }
            } else if (std::strchr("\"\\/bfnrt", *p_) == nullptr || *p_ == 0) {
                return false;
            }
        }
        return false;
    }
    // An object's member name and its colon.
    bool key() {
        blanks();
        if (!string()) return false;
        blanks();
        return more() && *p_++ == ':';
    }
    bool scalar() {
        if (*p_ == '"') return string();
        if (*p_ == 't' || *p_ == 'f' || *p_ == 'n') return literal("true") || literal("false") || literal("null");
        return number();
    }

    const char* p_;
    const char* end_;
};

bool isJsonObject(const char* text, size_t length) {
    return length != 0 && text[0] == '{' && JsonReader(text, length).wholeValue();
}

// The number after "key": in a line (the first such key), or -1.
int64_t numberField(const char* line, size_t length, const char* key) {
    const std::string wanted = std::string("\"") + key + "\":";
    const std::string text(line, length);
    const size_t at = text.find(wanted);
    if (at == std::string::npos) return -1;
    return std::strtoll(text.c_str() + at + wanted.size(), nullptr, 10);
}

struct JsonCounts {
    uint64_t classic;
    uint64_t others;
};

// Checks every line of a JSON report and counts its findings by reading.
JsonCounts checkJsonLines(const std::vector<char>& report, const uint8_t* data, size_t size) {
    JsonCounts counts{0, 0};
    require(report.empty() || report.back() == '\n', "/J: every line ends");
    for (size_t start = 0; start < report.size();) {
        const auto* lineEnd = static_cast<const char*>(std::memchr(report.data() + start, '\n', report.size() - start));
        const size_t end = static_cast<size_t>(lineEnd - report.data());
        const char* line = report.data() + start;
        const size_t length = end - start;
        require(length < kJsonLineMax, "/J: a line has a fixed bound");
        require(isJsonObject(line, length), "/J: every line is a JSON object");
        for (size_t i = 0; i < length; ++i) {
            const auto b = static_cast<unsigned char>(line[i]);
            require(b >= 0x20 && b != 0x7F, "/J: no raw control byte");
            require(!(b == 0xC2 && i + 1 < length && static_cast<unsigned char>(line[i + 1]) < 0xA0 &&
                      static_cast<unsigned char>(line[i + 1]) >= 0x80),
                    "/J: no 8-bit control, not even as UTF-8");
        }
        require(!holdsRawControl(line, length), "/J: nothing a terminal acts on");
        const int64_t offset = numberField(line, length, "offset");
        require(offset >= 0 && static_cast<size_t>(offset) < size, "/J: a finding's offset is in the input");
        const uint8_t first = data[offset];
        // A character that makes text show other than its bytes say begins at its own first byte.
        const bool shown = static_cast<size_t>(offset) + 3 <= size &&
                           formatShowsOtherwise(safeFormatCharacter(data + offset)) &&
                           numberField(line, length, "length") == 3;
        require(shown || first == 0x1B || first == 0x05 || (first >= 0x80 && first <= 0x9F) ||
                    (first == 0xC2 && static_cast<size_t>(offset) + 1 < size && data[offset + 1] >= 0x80 &&
                     data[offset + 1] <= 0x9F),
                "/J: a finding begins at an introducer");
        const std::string text(line, length);
        if (text.find("\"reading\":\"classic\"") != std::string::npos) {
            ++counts.classic;
        } else {
            ++counts.others;
        }
        start = end + 1;
    }
    return counts;
}

Options jsonOptionsOf(bool onlyHarmful, bool allTerminals) {
    Options options = optionsOf(onlyHarmful, allTerminals);
    options.json = true;
    return options;
}

void checkJson(const uint8_t* data, size_t size, const Outcome& full, uint32_t pattern) {
    for (const bool all : {false, true}) {
        const Outcome text = all ? runOnce(data, size, optionsOf(false, true), 0) : full;
        const Outcome json = runOnce(data, size, jsonOptionsOf(false, all), 0);
        const Outcome chunked = runOnce(data, size, jsonOptionsOf(false, all), pattern);
        const Outcome harmful = runOnce(data, size, jsonOptionsOf(true, all), pattern);
        require(chunked.report == json.report, "/J: reads of any size");
        for (const Outcome* run : {&json, &harmful}) {
            const RunCounters& a = run->counters;
            const RunCounters& b = text.counters;
            require(a.totalSequences == b.totalSequences && a.harmfulSequences == b.harmfulSequences &&
                        a.terminalSequences == b.terminalSequences && a.terminalHarmful == b.terminalHarmful &&
                        a.bytesChecked == b.bytesChecked,
                    "/J: the counts of the text report");
            require(run->status == text.status, "/J: the status of the text report");
        }
        const JsonCounts counts = checkJsonLines(json.report, data, size);
        require(counts.classic == text.counters.totalSequences, "/J: one object a classic sequence");
        require(counts.others == text.counters.terminalSequences, "/JA: one object a finding of today's terminals");
        const JsonCounts harmfulCounts = checkJsonLines(harmful.report, data, size);
        require(harmfulCounts.classic == text.counters.harmfulSequences, "/JR: one object a reassignment");
        require(harmfulCounts.others == text.counters.terminalHarmful, "/JAR: one object a harmful finding");
    }
}

// What the library's callback collects of one input.
struct LibraryFindings {
    std::vector<char> objects;  // the findings' objects, one after another
    const uint8_t* data;        // the whole input, as it was before it was fed in pieces
    size_t size;                // the input's length
    std::vector<uint64_t> lines;    // each byte's line and column
    std::vector<uint64_t> columns;
};

// The line and column of each byte of the input, counted from its start:
// each LF ends a line, a well-formed UTF-8 character is one column, every
// other byte one (a byte inside a character has none: 0).
void referencePositions(const uint8_t* data, size_t size, std::vector<uint64_t>& lines,
                        std::vector<uint64_t>& columns) {
    lines.assign(size, 0);
    columns.assign(size, 0);
    uint64_t line = 1;
    uint64_t column = 1;
    for (size_t i = 0; i < size;) {
        lines[i] = line;
        columns[i] = column;
        if (data[i] == '\n') {
            ++line;
            column = 1;
            ++i;
            continue;
        }
        const size_t n = data[i] >= 0xC2 ? utf8CharacterLength(data + i, size - i) : 0;
        ++column;
        i += n != 0 ? n : 1;
    }
}

void libraryFound(void* context, const seqward2_finding* f) {
    auto& found = *static_cast<LibraryFindings*>(context);
    found.objects.insert(found.objects.end(), f->json, f->json + f->json_length);
    require(f->length != 0 && f->offset + f->length <= found.size, "library: a finding lies in the input");
    require(f->sequence.bytes != nullptr && f->sequence.total == f->length && f->sequence.length <= f->length,
            "library: a finding's first bytes");
    // Its first bytes and its place are the input's, though the pieces it
    // was read from were freed after each call.
    const size_t shown = f->length < kShownFindingBytes ? static_cast<size_t>(f->length) : kShownFindingBytes;
    require(f->sequence.length == shown &&
                std::memcmp(f->sequence.bytes, found.data + f->offset, shown) == 0,
            "library: a finding's first bytes are the input's");
    require(f->line == found.lines[f->offset] && f->column == found.columns[f->offset],
            "library: a finding's line and column");
    require(f->severity == SEQWARD2_SEVERITY_SEQUENCE || f->severity == SEQWARD2_SEVERITY_HARMFUL,
            "library: a finding's severity");
    require(f->types.bytes == nullptr || f->types.length <= f->types.total, "library: the bytes a key types");
    require(f->text.bytes == nullptr || f->text.length <= f->text.total, "library: a finding's text");
}

// The library's scanner, fed the input in pieces of sizes from pattern (1 to
// 4096 bytes, some empty), each from a buffer freed after the call, gives the
// JSON report's findings, counts and status for each set of readings, each
// finding's first bytes and place those of the input. One scanner for each,
// made once and reset.
void checkLibrary(const uint8_t* data, size_t size, uint32_t pattern) {
    static seqward2_scanner* scanners[4];
    static LibraryFindings found[4];
    for (unsigned options = 0; options < 4; ++options) {
        LibraryFindings& f = found[options];
        f.objects.clear();
        f.data = data;
        f.size = size;
        if (options == 0) {
            referencePositions(data, size, f.lines, f.columns);
        } else {
            f.lines = found[0].lines;
            f.columns = found[0].columns;
        }
        if (scanners[options] == nullptr) {
            require(seqward2_scanner_new(options, libraryFound, &f, &scanners[options]) == SEQWARD2_OK,
                    "library: a scanner is made");
        } else {
            require(seqward2_scanner_reset(scanners[options]) == SEQWARD2_OK, "library: a scanner is reset");
        }
        seqward2_scanner* const scanner = scanners[options];
        uint32_t state = pattern + options;
        for (size_t at = 0; at < size;) {
            state = state * 1103515245u + 12345u;
            const size_t sizes[] = {0, 1, 2, 7, 64, 4096};
            size_t take = (state >> 16) % 8 < 6 ? sizes[(state >> 16) % 8] : (state >> 8) % 600;
            if (take > size - at) take = size - at;
            const freed_piece::FreedPiece piece(data + at, take);
            require(seqward2_scanner_feed(scanner, piece.bytes(), take) == SEQWARD2_OK, "library: a piece is read");
            at += take;
        }
        seqward2_counts counts{};
        require(seqward2_scanner_finish(scanner, &counts) == SEQWARD2_OK, "library: the input ends");
        require(seqward2_scanner_feed(scanner, data, 1) == SEQWARD2_ERROR_STATE, "library: no piece after the end");
        const bool all = (options & SEQWARD2_TERMINALS) != 0;
        const Outcome json = runOnce(data, size, jsonOptionsOf((options & SEQWARD2_HARMFUL_ONLY) != 0, all), 0);
        require(f.objects == json.report, "library: the findings of /J, whatever the pieces");
        const RunCounters& c = json.counters;
        require(counts.bytes_checked == size && counts.sequences == c.totalSequences &&
                    counts.harmful == c.harmfulSequences && counts.terminal_sequences == c.terminalSequences &&
                    counts.terminal_harmful == c.terminalHarmful,
                "library: the counts of /J");
        require(counts.status == static_cast<int>(json.status), "library: the status of /J");
    }
    // The library's safe copy is the same in pieces of any size as whole.
    static seqward2_copier* copiers[2];
    static std::vector<char> copies[2];
    for (int i = 0; i < 2; ++i) {
        copies[i].clear();
        const seqward2_write_fn keep = [](void* context, const char* bytes, size_t length) {
            auto& copy = *static_cast<std::vector<char>*>(context);
            copy.insert(copy.end(), bytes, bytes + length);
            return 0;
        };
        if (copiers[i] == nullptr) {
            require(seqward2_copier_new(keep, &copies[i], &copiers[i]) == SEQWARD2_OK, "library: a copier is made");
        } else {
            require(seqward2_copier_reset(copiers[i]) == SEQWARD2_OK, "library: a copier is reset");
        }
        uint32_t state = pattern ^ 0x5bd1e995u;
        for (size_t at = 0; at < size;) {
            state = state * 1103515245u + 12345u;
            size_t take = i == 0 ? size : (state >> 8) % 700;
            if (take > size - at) take = size - at;
            const freed_piece::FreedPiece piece(data + at, take);
            require(seqward2_copier_feed(copiers[i], piece.bytes(), take) == SEQWARD2_OK, "library: a piece is copied");
            at += take;
        }
        seqward2_copy_counts counts{};
        require(seqward2_copier_finish(copiers[i], &counts) == SEQWARD2_OK && counts.bytes == size,
                "library: the copy ends, every byte read");
    }
    require(copies[0] == copies[1], "library: the safe copy, whatever the pieces");
    // The library's safe rendering, in its pieces, is that of the whole input.
    std::vector<char> whole(size * kSafeByteMax + 1);
    whole.resize(renderSafe(reinterpret_cast<const char*>(data), size, whole.data()));
    std::vector<char> rendered(seqward2_render_safe_bound(size));
    size_t written = 0;
    require(seqward2_render_safe(data, size, rendered.data(), rendered.size(), &written) == SEQWARD2_OK &&
                written == whole.size() && std::memcmp(rendered.data(), whole.data(), written) == 0 &&
                rendered[written] == '\0',
            "library: the safe rendering");
}

// The page (/H) of the input, read in reads of any size (readPattern as for runOnce), drawn by its SAUCE record
// and start as the program draws a regular file.
std::vector<char> runPage(const uint8_t* data, size_t size, const Options& options, uint32_t readPattern,
                          int& width) {
    Run& run = fuzzRun();
    std::vector<char> page;
    sinkStart(run.sink, OutputTarget{appendTo, &page});
    const size_t tail = size < kSauceTail ? size : kSauceTail;
    artReadSauce(data + size - tail, tail, size, run.sauce);
    if (!run.sauce.charsetKnown) {
        run.sauce.charsetKnown = artCharsetOf(data, size < kCharsetHead ? size : kCharsetHead, run.sauce.charset);
    }
    run.streamInput = false;
    width = run.sauce.present ? run.sauce.width : kGridDefaultColumns;
    runStart(run, options, true);
    htmlWriteBegin(run.html, "fuzz.ans");
    memory_source::MemorySource memory;
    memory.data = data;
    memory.size = size;
    if (readPattern != 0) {
        memory.chunk = 61;
        memory.pattern = readPattern;
    }
    ByteSource source = memory_source::bytesOf(memory);
    require(scanRun(run, source, static_cast<int64_t>(size)) == InputEnd::kWhole, "/H: memory is read to its end");
    HtmlEnd end{};
    end.summary = "summary";
    end.summaryLength = 7;
    end.complete = true;
    htmlReportEnd(run.html, end);
    sinkFlush(run.sink);
    return page;
}

// The page's own tags: every "<" in a page begins one of them, whatever the input.
const char* const kPageTags[] = {"<!DOCTYPE html>", "<html ", "</html>", "<head>", "</head>", "<meta ", "<title>",
                                 "</title>", "<style>", "</style>", "<body>", "</body>", "<header>", "</header>",
                                 "<h1>", "</h1>", "<h2>", "</h2>", "<p>", "<p class=\"s", "</p>", "<dl id=\"sauce\">",
                                 "</dl>", "<dt>", "</dt>", "<dd>", "</dd>", "<pre>", "<pre id=\"screen\">", "</pre>",
                                 "<section id=\"", "</section>", "<ol id=\"findings\">", "</ol>", "<li id=\"f",
                                 "</li>", "<a id=\"m", "<a href=\"#m", "</a>", "<span class=\"", "<span style=\"",
                                 "<span>", "</span>", "<input type=\"checkbox\" id=\"every\">", "<div id=\"view\">",
                                 "</div>", "<label for=\"every\">", "</label>"};

// A page's properties: well-formed UTF-8 with no control but the line end, only its own tags, each row of the
// screen as wide as the screen; gives the findings it lists.
uint64_t checkPage(const std::vector<char>& page, int width) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(page.data());
    for (size_t i = 0; i < page.size();) {
        const unsigned char b = bytes[i];
        if (b >= 0x80) {
            const size_t n = utf8CharacterLength(bytes + i, page.size() - i);
            require(n != 0, "/H: the page is UTF-8");
            require(!(n == 2 && b == 0xC2 && bytes[i + 1] < 0xA0), "/H: no 8-bit control in the page");
            i += n;
            continue;
        }
        require(b >= 0x20 ? b != 0x7F : b == '\n', "/H: no control but the line end in the page");
        if (b == '<') {
            bool own = false;
            for (const char* tag : kPageTags) own = own || startsWith(page, i, tag);
            require(own, "/H: every tag is the page's own");
        }
        ++i;
    }
    const std::string text(page.begin(), page.end());
    const size_t screen = text.find("<pre id=\"screen\">");
    require(screen != std::string::npos, "/H: the page has its screen");
    const size_t screenEnd = text.find("</pre>", screen);
    int column = 0;
    for (size_t i = screen + sizeof "<pre id=\"screen\">" - 1; i < screenEnd;) {
        const unsigned char b = bytes[i];
        if (b == '<') {
            i = text.find('>', i) + 1;
        } else if (text.compare(i, 6, "&lt;U+") == 0) {
            // A character that shows other than its bytes, named in its one cell.
            i = text.find("&gt;", i) + 4;
            ++column;
        } else if (b == '&') {
            i = text.find(';', i) + 1;
            ++column;
        } else if (b == '\n') {
            require(column == width, "/H: each row is as wide as the screen");
            column = 0;
            ++i;
        } else {
            i += b >= 0x80 ? utf8CharacterLength(bytes + i, page.size() - i) : 1;
            ++column;
        }
    }
    require(column == 0, "/H: the screen ends with a row's end");
    uint64_t listed = 0;
    for (size_t at = text.find("<li id=\"f"); at != std::string::npos; at = text.find("<li id=\"f", at + 1)) ++listed;
    return listed;
}

void checkPages(const uint8_t* data, size_t size, uint32_t pattern) {
    for (const bool all : {false, true}) {
        for (const bool harmful : {false, true}) {
            Options options = optionsOf(harmful, all);
            options.html = true;
            int width = 0;
            const std::vector<char> page = runPage(data, size, options, 0, width);
            require(runPage(data, size, options, pattern, width) == page, "/H: reads of any size");
            const RunCounters& counts = fuzzRun().counters;
            const uint64_t findings = harmful ? counts.harmfulSequences + counts.terminalHarmful
                                              : counts.totalSequences + counts.terminalSequences;
            const uint64_t listed = checkPage(page, width);
            require(listed == (findings < kHtmlEntries ? findings : kHtmlEntries), "/H: one entry a finding");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The program never scans an empty file: it reports it as empty.
    if (size == 0) return 0;

    const Options classic = optionsOf(false, false);
    const Outcome full = runOnce(data, size, classic, 0);
    const Outcome uncached = runOnce(data, size, classic, 0, false, false);
    const Outcome only = runOnce(data, size, optionsOf(true, false), 0);
    uint32_t pattern = 0x9E3779B9u;
    for (size_t i = 0; i < size && i < 16; ++i) pattern = pattern * 31u + data[i];
    const Outcome chunked = runOnce(data, size, classic, pattern | 1u);
    const Outcome streamed = runOnce(data, size, classic, pattern | 1u, true);

    // The table of kept reports changes nothing but the speed.
    require(uncached.report == full.report, "the report without kept reports is the same");
    require(uncached.summary == full.summary, "the summary without kept reports is the same");

    // Every byte is checked, no more.
    require(full.counters.bytesChecked == static_cast<int64_t>(size), "every byte checked");
    require(only.counters.bytesChecked == static_cast<int64_t>(size), "every byte checked with /R");

    // The counts are those of the byte-by-byte rules.
    const ReferenceCounts expected = referenceCounts(data, size);
    require(full.counters.totalSequences == expected.total, "sequence count");
    require(full.counters.harmfulSequences == expected.harmful, "reassignment count");

    // Nothing in the report acts on a terminal.
    for (const std::vector<char>* text : {&full.report, &full.summary, &only.report}) {
        require(shownSafely(text->data(), text->size()), "no raw control byte or format character in the report");
    }

    // A reassignment whose text holds a NUL or is longer than was kept is
    // never shown without the note that says so; both reports agree.
    require(cutNotes(full.report, expected.mustNote), "a reassignment shown cut has its note");
    require(cutNotes(only.report, expected.mustNote), "a reassignment shown cut has its note with /R");

    // The status tells what the report shows.
    const auto reassignment = ExitStatus::kReassignment;
    require((full.status == reassignment) == contains(full.report, kHeading), "status 4 exactly with a heading");
    require((only.status == reassignment) == contains(only.report, kHeading), "status 4 exactly with a heading, /R");
    require((full.status == ExitStatus::kSequences || full.status == reassignment) ==
                (full.counters.totalSequences != 0),
            "status 3 or 4 exactly with a sequence");
    require(countHeadings(full.report) == full.counters.harmfulSequences, "one heading a reassignment");

    // /R changes what is shown, nothing that is counted.
    require(only.status == full.status, "/R keeps the status");
    require(only.summary == full.summary, "/R keeps the summary");
    require(countHeadings(only.report) == countHeadings(full.report), "/R keeps the headings");
    require(only.report == redefinitionLines(full.report), "/R shows the reassignment lines only");

    // Where the reads happen to end changes nothing, nor reading to the end
    // of a stream instead of to a measured length.
    for (const Outcome* other : {&chunked, &streamed}) {
        require(other->status == full.status, "reads of any size: status");
        require(other->report == full.report, "reads of any size: report");
        require(other->summary == full.summary, "reads of any size: summary");
    }

    checkAllTerminals(data, size, full, only, pattern | 1u);
    checkJson(data, size, full, pattern | 1u);
    checkLibrary(data, size, pattern);
    checkPages(data, size, pattern | 1u);
    checkNames(data, size);
    checkSafeCopy(data, size, pattern | 1u);
    return 0;
}
