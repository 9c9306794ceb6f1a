// The text report: the consumer of findings that writes the report a person
// reads. A classic sequence becomes its mnemonic line and detail lines; the
// report of a short sequence is kept and replayed when the same text comes
// again (the table of kept reports is the report's; the scan replays from it). What the readings of today's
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
#include "readings.h"
#include "run.h"
#include "sink.h"

/// What the text report owns for a run: the options, the classifier's working space and the kept reports.
struct TextReport {
    Options options;
    bool keepReports;  // replay the kept report of a repeated short sequence
    ReportSink* sink;  // where its lines go
    ClassicWork work;
    ReportLine line;   // the report's streamed line
    LinesWork marked;  // where the marked lines are written from
    KeptReports kept;
};

/// Readies the report for a run: its options, whether reports are kept, an empty table, and where its lines go.
void textReportStart(TextReport& report, const Options& options, bool keepReports, ReportSink& sink);

/// The calls that hand the readings' findings to the report, once it is started: the classic reading's sequences as
/// the scan finds them (their lines written at once, kept ones replayed by the scan), the others' findings as they come.
FindingCalls textCalls(TextReport& report);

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
