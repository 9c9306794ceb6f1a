// The marked lines of what the readings of today's terminals find: each
// finding (or part of one) as the text report shows it, on lines that begin
// with "+", so that the classic report is what is left when they are taken
// out. The text report writes them among its classic lines; the JSON report,
// the page and the library take a finding's details from them. A string that
// streams is written as it comes, on a line whose state the caller keeps: a
// finding that comes in the middle of it stops the line, which goes on after
// as "(continued)".
#ifndef SEQWARD2_LINES_H
#define SEQWARD2_LINES_H

#include "capacities.h"
#include "findings.h"
#include "keys.h"
#include "sink.h"

/// The streamed "+" line of a string written in parts: the text report keeps one for the whole report, where another
/// finding may come in the middle of a string; a consumer that keeps each finding's lines apart gives each its own.
struct ReportLine {
    bool open;            // a streamed "+" line is being written
    bool cut;             // another finding came in between: the next bytes continue it on a new line
    const char* pending;  // a streamed line that opens with its first byte: what comes before its text
    SafeStream safe;      // the streamed line's text, rendered as it comes
};

/// The working space the lines of a console reassignment are written in.
struct LinesWork {
    KeyWork keys;
    char lines[kSequenceReportMax];
};

/// Another finding's lines come: a streamed line being written stops, to go on after them.
void linesInterrupt(ReportLine& line, ReportSink& sink);

/// Writes the marked lines of a finding (or a part of one) of the readings of today's terminals, line holding the
/// streamed line's state (ReportLine{} before the first; one for all the findings it is written among).
void findingLines(LinesWork& work, ReportLine& line, const Finding& finding, ReportSink& sink);

/// The next of the lines from from to end that begins with prefix (of prefixLength bytes): gives its text after the
/// prefix, without its line end, in text and length and moves from past it; false when no such line is left.
bool nextPrefixedLine(const char*& from, const char* end, const char* prefix, size_t prefixLength, const char*& text,
                      size_t& length);

#endif
