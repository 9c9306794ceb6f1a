#include "report.h"

#include <cstring>


void textReportStart(TextReport& report, const Options& options, bool keepReports) {
    report.options = options;
    report.keepReports = keepReports;
    report.lookups = 0;
    report.replays = 0;
    report.resting = 0;
    report.line = ReportLine{};
    cacheClear(report.cache);
}

void reportAndKeep(TextReport& report, const ClassicSequence& sequence, const CacheProbe* probe, const CacheKey* key,
                   ReportSink& sink) {
    char* const start = sinkReserve(sink, kSequenceReportMax);
    char* const end = classicLines(report.work, sequence, start);
    sinkCommit(sink, end);
    if (probe != nullptr) cacheStore(*probe, *key, start, static_cast<size_t>(end - start));
}

void reportClassicAmong(TextReport& report, const ClassicSequence& sequence, ReportSink& sink) {
    // A line stops only for lines that are shown.
    if (report.options.redefinitionsOnly && !classicReassignment(sequence)) return;
    linesInterrupt(report.line, sink);
    reportClassic(report, sequence, sink);
}

void reportFinding(TextReport& report, const Finding& finding, ReportSink& sink) {
    reportFindingOn(report, report.line, finding, sink);
}

void reportFindingOn(TextReport& report, ReportLine& line, const Finding& finding, ReportSink& sink) {
    // With /R only the harmful are shown; every part of a streamed finding
    // is as harmful as its beginning.
    if (report.options.redefinitionsOnly && !harmfulOnlyShows(finding)) return;
    findingLines(report.marked, line, finding, sink);
}

void printTerminalsNote(ReportSink& sink) {
    sinkLiteral(sink, "+NOTE: \"/A\" option chosen: lines marked \"+\" tell what today's terminals would do\n");
}

void printTerminalsSummary(ReportSink& sink, const RunCounters& counters) {
    sinkLiteral(sink, "+");
    sinkNumber(sink, counters.terminalSequences);
    sinkLiteral(sink, " sequences today's terminals act on detected\n+");
    sinkNumber(sink, counters.terminalHarmful);
    sinkLiteral(sink, " of them potentially harmful\n");
}
