// The text report: the consumer of findings that writes the report a person
// reads. A classic sequence becomes its mnemonic line and detail lines; the
// report of a short sequence is kept and replayed when the same text comes
// again (the table of kept reports lives here). What the readings of today's
// terminals find (/A) goes on lines marked "+" among the classic lines
// (lines.h writes them), so that the classic report is what is left when they
// are taken out; a string that streams is written as it comes, and a classic
// line that comes in the middle of it stops its line, which goes on after as
// "(continued)".
#ifndef SEQWARD2_REPORT_H
#define SEQWARD2_REPORT_H

#include <cstddef>
#include <cstdint>

#include "cache.h"
#include "capacities.h"
#include "classify.h"
#include "findings.h"
#include "lines.h"
#include "run.h"
#include "sink.h"

/// What the text report owns for a run: the options, the classifier's working space and the kept reports.
struct TextReport {
    Options options;
    bool keepReports;  // replay the kept report of a repeated short sequence
    // Where short sequences seldom repeat, looking each up costs more than the
    // few replays give: the look-ups of a window of them are counted; after
    // the first window with few replays the table grows (where a file holds
    // thousands of texts, it holds them), after another it rests for a while.
    uint32_t lookups;  // look-ups in this window
    uint32_t replays;  // of them, found
    uint32_t resting;  // short sequences still to pass without a look-up
    ClassicWork work;
    ReportLine line;   // the report's streamed line
    LinesWork marked;  // where the marked lines are written from
    ReportCache cache;
};

/// Readies the report for a run: its options, whether reports are kept, and an empty table.
void textReportStart(TextReport& report, const Options& options, bool keepReports);

/// Writes a sequence's report that no kept one replays into the sink, and keeps it where probe says (when probe is not nullptr).
void reportAndKeep(TextReport& report, const ClassicSequence& sequence, const CacheProbe* probe, const CacheKey* key,
                   ReportSink& sink);

/// Short sequences a window counts, how few of them replayed make the table rest, and for how many it rests.
constexpr uint32_t kLookupWindow = 4096;
constexpr uint32_t kFewReplays = kLookupWindow / 4;
constexpr uint32_t kRest = 15 * kLookupWindow;

/// Whether the next short sequence is looked up in the table; counts the window.
inline bool reportLooksUp(TextReport& report) {
    if (report.resting != 0) {
        --report.resting;
        return false;
    }
    if (++report.lookups == kLookupWindow) {
        // Few replays: the table grows to hold a larger set of texts, once;
        // grown, it rests.
        if (report.replays < kFewReplays && !cacheGrow(report.cache)) report.resting = kRest;
        report.lookups = 0;
        report.replays = 0;
    }
    return true;
}

// Inline: most sequences of a large file take the replay path, which is kept
// small enough to stand in the scanner's loop; the rest goes out of line.

/// Writes the lines of one classic sequence into the sink (with /R only a key reassignment's).
inline void reportClassic(TextReport& report, const ClassicSequence& sequence, ReportSink& sink) {
    const uint16_t kept = sequence.keptLength;
    if (report.options.redefinitionsOnly && !classicReassignment(sequence)) return;

    // A short sequence's report depends on its text alone (the options are
    // the run's): a kept one is replayed.
    if (report.keepReports && kept <= kShortText && reportLooksUp(report)) {
        const CacheKey key = cacheKey(sequence.bytes, kept);
        const CacheProbe probe = cacheLookup(report.cache, key);
        if (probe.report != nullptr) {
            ++report.replays;
            char* const out = sinkReserve(sink, kCachedReportMax);
            sinkCommit(sink, cacheReplay(probe, out));
            return;
        }
        reportAndKeep(report, sequence, &probe, &key, sink);
        return;
    }
    reportAndKeep(report, sequence, nullptr, nullptr, sink);
}

/// Writes the lines of a classic sequence among the findings of the other readings (/A): a streamed line stops first.
void reportClassicAmong(TextReport& report, const ClassicSequence& sequence, ReportSink& sink);

/// Writes the marked lines of a finding of the readings of today's terminals (with /R only a harmful one's).
void reportFinding(TextReport& report, const Finding& finding, ReportSink& sink);

/// Writes the same lines with line as the streamed line's state, so that a finding's parts are written as if no other
/// finding came between them (line starts as ReportLine{} at each finding).
void reportFindingOn(TextReport& report, ReportLine& line, const Finding& finding, ReportSink& sink);

/// Writes the run header's note on the lines marked "+".
void printTerminalsNote(ReportSink& sink);

/// Writes the summary lines of the extra readings: what they found, and how much of it is harmful.
void printTerminalsSummary(ReportSink& sink, const RunCounters& counters);

#endif
