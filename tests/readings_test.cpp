// The readings of one input: how the input is read (its measured length, a
// stream read to its end, a read error) and, with /A, what each reading
// hands over when a read error cuts the input short.
#include <gtest/gtest.h>

#include <string>

#include "readings.h"
#include "test_support.h"

using namespace testing_support;

namespace {

MemorySource sourceOf(const std::string& data) {
    MemorySource source;
    source.data = reinterpret_cast<const unsigned char*>(data.data());
    source.size = data.size();
    return source;
}

}  // namespace

TEST(ReadAll, ShorterFileCountsMissingBytesAsFF) {
    const std::string data = "ab" + ESC + "[";  // measured as 10 bytes, but only 4 arrive
    MemorySource source = sourceOf(data);
    const ScanResult result = scanSource(source, {}, 10);
    EXPECT_EQ(result.end, InputEnd::kWhole);
    EXPECT_EQ(result.counters.bytesChecked, 10);
    EXPECT_EQ(result.counters.totalSequences, 1u);
    EXPECT_EQ(result.report, kUnknown);  // six 0xFF bytes, none of them final

    const std::string afterEscData = "ab" + ESC;  // the byte after the ESC is a missing one
    MemorySource afterEsc = sourceOf(afterEscData);
    const ScanResult second = scanSource(afterEsc, {}, 6);
    EXPECT_EQ(second.counters.bytesChecked, 6);
    EXPECT_EQ(second.counters.totalSequences, 0u);
}

TEST(ReadAll, ReadsNoFurtherThanTheMeasuredLength) {
    const std::string data = "abc" + ESC + "[2J";  // grew after it was measured at 3 bytes
    MemorySource source = sourceOf(data);
    const ScanResult result = scanSource(source, {}, 3);
    EXPECT_EQ(result.counters.bytesChecked, 3);
    EXPECT_EQ(result.counters.totalSequences, 0u);
    EXPECT_EQ(source.position, 3u);
}

TEST(ReadAll, ReadErrorStopsTheScan) {
    const std::string data = ESC + "[65;66p" + std::string(100, 'x') + ESC + "[2J";
    MemorySource source = sourceOf(data);
    source.chunk = 16;
    source.failAt = 40;
    const ScanResult result = scanSource(source);
    EXPECT_EQ(result.end, InputEnd::kReadError);
    EXPECT_EQ(result.counters.bytesChecked, 40);
    EXPECT_EQ(result.counters.harmfulSequences, 1u);
    EXPECT_EQ(result.counters.totalSequences, 1u);
    EXPECT_EQ(result.report, "!!! - Keyboard Key Reassignment\n      'A' redefinition to 'B'\n");
}

TEST(ReadAll, SequenceCutByAReadErrorIsCountedButNotClassified) {
    const std::string reassignment = "!!! - Keyboard Key Reassignment\n      'A' redefinition to 'B'\n";
    struct Case {
        const char* name;
        std::string input;
        size_t failAt;  // bytes read before the error
        std::string report;
        uint64_t sequences;
        uint64_t reassignments;
    };
    const Case cases[] = {
        // What was read ends in "p": classified, it would be a reassignment
        // to a text the file does not hold.
        {"inside a quoted reassignment", "ab" + ESC + "[0;68;\"xp\";13p", 12, "", 1, 0},
        {"right after the introducer", "ab" + ESC + "[2J", 4, "", 1, 0},
        {"after a reassignment", ESC + "[65;66p" + ESC + "[2J", 11, reassignment, 2, 1},
        {"after the ESC: no introducer", "ab" + ESC + "[2J", 3, "", 0, 0},
        {"after a whole sequence", ESC + "[2J" + ESC + "[1", 4, kEd, 1, 0},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {kNever, size_t{1}, size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
            MemorySource source = sourceOf(c.input);
            source.chunk = chunk;
            source.failAt = c.failAt;
            const ScanResult result = scanSource(source);
            EXPECT_EQ(result.end, InputEnd::kReadError);
            EXPECT_EQ(result.report, c.report);
            EXPECT_EQ(result.counters.totalSequences, c.sequences);
            EXPECT_EQ(result.counters.harmfulSequences, c.reassignments);
            EXPECT_EQ(result.counters.bytesChecked, static_cast<int64_t>(c.failAt));
        }
    }
}

TEST(ReadAll, StreamIsReadToItsEnd) {
    const std::string data = "x" + ESC + "[6n" + std::string(300000, 'y') + ESC + "[s";
    MemorySource source = sourceOf(data);
    source.chunk = 4096;
    const ScanResult result = scanSource(source, {}, kStreamLength);
    EXPECT_EQ(result.end, InputEnd::kWhole);
    EXPECT_EQ(result.report, "DSR - Device Status Report\nSCP - Save Cursor Position\n");
    EXPECT_EQ(result.counters.bytesChecked, static_cast<int64_t>(data.size()));
    EXPECT_EQ(result.counters.totalSequences, 2u);
}


namespace {

Options allTerminals() {
    Options options{};
    options.allTerminals = true;
    return options;
}

}  // namespace

// With /A a read error ends every reading where it stands: a clipboard text
// or DEC key definitions being decoded show what was decoded, with a note; a
// string or request not read whole is not reported (what was read of it is
// not what the file holds); what ended before the error stays.
TEST(ReadAll, ReadErrorWithAllTerminals) {
    const std::string cut = "+      (cut short by the read error: what was read before it is shown)\n";
    struct Case {
        const char* name;
        std::string input;
        size_t failAt;
        std::string report;
        uint64_t found;
        uint64_t harmful;
    };
    const Case cases[] = {
        {"inside a clipboard text", "ab" + ESC + "]52;c;ZGlyDQ==\x07", 11,
         "+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n+      selection \"c\"\n"
         "+      text \"d\"\n" + cut, 1, 1},
        {"inside DEC key definitions", ESC + "P0;1|17/6469720D" + ESC + "\\", 13,
         "+!!! - User-defined keys (DECUDK: function keys F6 to F20 type what the file chooses)\n"
         "+      clears every key first, leaves the keys unlocked\n"
         "+      <F6> (Shift-F6 on xterm) redefinition to \"di\"\n" + cut, 1, 1},
        {"inside a title", "ab" + ESC + "]2;my title here\x07", 10, "", 0, 0},
        {"inside a request, after one read whole", ESC + "[6n" + ESC + "[21t", 7,
         "DSR - Device Status Report\n+CPR - Cursor Position Report request (the terminal answers)\n", 1, 0},
        {"inside a reassignment the console restarted", "x" + ESC + "[65;" + ESC + "[66p", 8, "", 0, 0},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {kNever, size_t{1}, size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
            MemorySource source = sourceOf(c.input);
            source.chunk = chunk;
            source.failAt = c.failAt;
            const ScanResult result = scanSource(source, allTerminals());
            EXPECT_EQ(result.end, InputEnd::kReadError);
            EXPECT_EQ(result.report, c.report);
            EXPECT_EQ(result.counters.terminalSequences, c.found);
            EXPECT_EQ(result.counters.terminalHarmful, c.harmful);
            EXPECT_EQ(result.counters.bytesChecked, static_cast<int64_t>(c.failAt));
        }
    }
}

// What the merge hands a consumer other than the text report, as values:
// every reading's findings, the classic ones complete (described, with
// their lines), in the order of their last bytes, wherever the pieces fed
// are cut.
namespace {

struct Seen {
    Reading reading;
    FindingKind kind;
    FindingPart part;
    Severity severity;
    uint64_t start;
    uint64_t end;
    std::string mnemonic;
    std::string values;  // classic values, or the parameters of today's terminals, joined by ","
    std::string lines;   // a classic finding's lines
};

bool operator==(const Seen& a, const Seen& b) {
    return a.reading == b.reading && a.kind == b.kind && a.part == b.part && a.severity == b.severity &&
           a.start == b.start && a.end == b.end && a.mnemonic == b.mnemonic && a.values == b.values &&
           a.lines == b.lines;
}

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{reading " << static_cast<int>(s.reading) << ", kind " << static_cast<int>(s.kind) << ", part "
               << static_cast<int>(s.part) << ", severity " << static_cast<int>(s.severity) << ", " << s.start << "-"
               << s.end << ", " << s.mnemonic << ", values [" << s.values << "], lines \"" << s.lines << "\"}";
}

struct Collected {
    std::vector<Seen> found;
    static void onFinding(void* context, const Finding& f) {
        Seen s{f.reading, f.kind, f.part, f.severity, f.startOffset, f.endOffset, f.mnemonic, "", ""};
        if (f.kind == FindingKind::kClassic) {
            for (int i = 0; i < f.valueCount; ++i) s.values += (i != 0 ? "," : "") + std::to_string(f.values[i]);
            s.lines.assign(f.lines, f.linesLength);
        } else if (f.params != nullptr) {
            for (uint8_t i = 0; i < f.paramCount; ++i) s.values += (i != 0 ? "," : "") + std::to_string(f.params[i]);
        }
        static_cast<Collected*>(context)->found.push_back(s);
    }
};

std::vector<Seen> findingsOf(const std::string& input, const Options& options, size_t piece) {
    Run& run = testRun();
    RunCounters counters{};
    Collected collected;
    const FindingCalls consumer{Collected::onFinding, nullptr, nullptr, &collected, ClassicWrite{}, nullptr};
    readingsStart(run.readings, options, consumer, counters);
    // Each piece from a buffer of its own, gone once it is read.
    for (size_t at = 0; at < input.size(); at += piece) {
        const std::string part = input.substr(at, piece);
        readingsFeed(run.readings, reinterpret_cast<const unsigned char*>(part.data()), part.size());
    }
    readingsFinish(run.readings);
    return collected.found;
}

}  // namespace

TEST(Readings, FindingsAsValues) {
    constexpr Reading kC = Reading::kClassic;
    constexpr Reading kV = Reading::kVt500;
    constexpr Reading kR = Reading::kConsole;
    constexpr FindingKind kK = FindingKind::kClassic;
    constexpr FindingPart kW = FindingPart::kWhole;
    constexpr Severity kS = Severity::kSequence;
    constexpr Severity kH = Severity::kHarmful;
    const std::string kBoldRed = "SGR - Set Graphics Rendition\n      Bold On (high intensity)\n      Red foreground\n";
    struct Case {
        const char* name;
        std::string input;
        bool all;
        std::vector<Seen> want;
    };
    const Case cases[] = {
        {"colours, repeated: the kept description gives the same finding",
         "a" + ESC + "[1;31mb" + ESC + "[1;31mc" + ESC + "[1;31m",
         false,
         {{kC, kK, kW, kS, 1, 7, "SGR", "1,31", kBoldRed},
          {kC, kK, kW, kS, 9, 15, "SGR", "1,31", kBoldRed},
          {kC, kK, kW, kS, 17, 23, "SGR", "1,31", kBoldRed}}},
        {"a reassignment, harmful, its key and text in its lines",
         ESC + "[65;66p",
         false,
         {{kC, kK, kW, kH, 0, 7, "!!!", "", "!!! - Keyboard Key Reassignment\n      'A' redefinition to 'B'\n"}}},
        {"the classic console reads past a non-letter final to the letter",
         "A" + ESC + "[1~B",
         false,
         {{kC, kK, kW, kS, 1, 5, "CUD", "1", "CUD - Cursor Down\n      Move down 1 lines\n"}}},
        {"cut by the end of the input",
         ESC + "[12",
         false,
         {{kC, kK, kW, kS, 0, 3, "***", "1", "*** - Unknown escape sequence detected!\n"}}},
        {"with /A: a request of today's terminals after the classic finding that ends on the same byte",
         ESC + "[c",
         true,
         {{kC, kK, kW, kS, 0, 2, "***", "", "*** - Unknown escape sequence detected!\n"},
          {kV, FindingKind::kRequest, kW, kS, 0, 2, "DA", "-1", ""}}},
        {"with /A: a status-string request cut by a reset is dropped by every terminal: not harmful",
         "x" + ESC + "P$qm" + ESC + "c",
         true,
         {{kV, FindingKind::kString, kW, kS, 1, 7, "DCS", "", ""},
          {kV, FindingKind::kRequest, kW, kS, 6, 7, "RIS", "", ""}}},
        {"with /A: ended as it should, it stays harmful",
         ESC + "P$qm" + ESC + "\\",
         true,
         {{kV, FindingKind::kString, kW, kH, 0, 6, "!!!", "", ""}}},
        {"with /A: a reassignment the console reads otherwise than the classic reading",
         ESC + "[65;" + ESC + "[66;67p",
         true,
         {{kC, kK, kW, kH, 0, 12, "!!!", "", ""},
          {kR, FindingKind::kReassignment, kW, kH, 5, 12, "!!!", "", ""}}},
        // Text after the sequences, so that a whole read takes them as a
        // span of quiet text ends at each.
        {"with /A: a reassignment the console reads as the classic reading does is the classic finding alone",
         ESC + "[65;66p and so on, in plain text",
         true,
         {{kC, kK, kW, kH, 0, 7, "!!!", "", "!!! - Keyboard Key Reassignment\n      'A' redefinition to 'B'\n"}}},
        {"with /A: the console's reassignment with the text of the classic one before, ending elsewhere",
         ESC + "[65;66p and " + ESC + "[1\"" + ESC + "[65;66p\"m and so on, in plain text",
         true,
         {{kC, kK, kW, kH, 0, 7, "!!!", "", ""},
          {kR, FindingKind::kReassignment, kW, kH, 17, 24, "!!!", "", ""},
          {kC, kK, kW, kS, 13, 26, "SGR", "1,66", ""}}},
    };
    for (const Case& c : cases) {
        Options options{};
        options.allTerminals = c.all;
        const std::vector<Seen> whole = findingsOf(c.input, options, c.input.size());
        for (size_t piece = 1; piece <= c.input.size(); ++piece) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            std::vector<Seen> got = findingsOf(c.input, options, piece);
            // A reassignment's lines are checked where the case gives them.
            for (size_t i = 0; i < got.size() && i < c.want.size(); ++i) {
                if (c.want[i].lines.empty()) got[i].lines.clear();
            }
            EXPECT_EQ(got, c.want);
        }
        EXPECT_EQ(whole.size(), c.want.size()) << c.name;
    }
}
