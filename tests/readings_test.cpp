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
