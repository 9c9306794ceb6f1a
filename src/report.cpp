#include "report.h"

#include <cstring>

namespace {

// A classic sequence among the findings of the other readings (/A) stops the streamed line first.
void interruptLine(void* context) {
    TextReport& report = *static_cast<TextReport*>(context);
    linesInterrupt(report.line, *report.sink);
}

bool lineOpen(void* context) { return static_cast<const TextReport*>(context)->line.open; }

void takeFinding(void* context, const Finding& finding) {
    TextReport& report = *static_cast<TextReport*>(context);
    reportFinding(report, finding, *report.sink);
}

}  // namespace

void textReportStart(TextReport& report, const Options& options, bool keepReports, ReportSink& sink) {
    report.options = options;
    report.keepReports = keepReports;
    report.sink = &sink;
    report.line = ReportLine{};
    keptStart(report.kept);
}

FindingCalls textCalls(TextReport& report) {
    FindingCalls calls{};
    calls.onFinding = takeFinding;
    calls.context = &report;
    calls.classic = ClassicWrite{report.sink, &report.work, report.keepReports ? &report.kept : nullptr,
                                 interruptLine, lineOpen, &report};
    return calls;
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
