// The run driver: the command line, the banner and help screen, the run
// header and the summary; the exit status is the tally's decision (tally.h).
#ifndef SEQWARD2_DRIVER_H
#define SEQWARD2_DRIVER_H

#include <cstddef>

#include "capacities.h"
#include "copy.h"
#include "html.h"
#include "json.h"
#include "platform.h"
#include "readings.h"
#include "report.h"
#include "run.h"
#include "sink.h"
#include "tally.h"
#include "view.h"

/// What the command line asks for.
struct CommandLine {
    const char* openName;     // argument 1 as typed, cut at a glued switch
    const char* shownName;    // the same upcased, as every message shows it
    const char* badArgument;  // the upcased second argument when it is not a switch ("/" and one to three of R, A and J or H, none twice; or /S, /T or /V alone), else the upcased third, else nullptr
    Options options;
    bool nameGiven;           // an argument names the file (openName is "" when none does)
};

/// Reads the command line (argc counts the program's name and is at least 2): the long options ("--json", ...; "--" ends them; a name that exists is a name) wherever they stand, then the others as the classic line: cuts the first at a glued switch (the first "/R", "/A", "/J" or "/H" in the upcased name, with the switch letters right behind it) where the system says no such name is there, upcases the second (and a third, which is always a bad one) in place; a long option that is no option or cannot join the rest is bad too (the first bad argument in the line is named); the shown name goes into nameBuffer (kNameCapacity bytes).
void parseCommandLine(int argc, char** argv, char* nameBuffer, CommandLine& commandLine);

/// The longest "Program started ..." line.
constexpr size_t kStartLineMax = 128;

/// Writes the "Program started ..." line with its line end at out (at most kStartLineMax bytes); gives the end.
char* formatStartLine(char* out, unsigned char machineMode, const DateTime& when);

/// Prints the run header: the file name (rendered safely), the /R and /A notes, the machine mode and the date and time.
void printRunHeader(ReportSink& sink, const char* fileName, const Options& options);

/// The messages that show a name from outside the program.
enum class NameMessage { kInvalidArgument, kCannotOpen, kEmptyFile, kCannotRead };

/// Prints one of those messages, the name rendered safely, and under it the system's reason (rendered safely too) on a detail line in parentheses when reason is not nullptr.
void printNameMessage(ReportSink& sink, NameMessage message, const char* name, const char* reason = nullptr);

/// Prints the summary: the rule, the sequence counts and the bytes checked (and with /A what the extra reading found).
void printSummary(ReportSink& sink, const RunCounters& counters, const Options& options = {});

/// Prints the safe copy's one-line summary (/T's with plainText): sequences kept and removed, and the harmful findings of the file.
void printCopySummary(ReportSink& sink, const CopyCounts& counts, const RunCounters& counters, bool plainText = false);

/// Prints the drawn copy's one-line summary: the rows and their width, and the harmful findings of the file.
void printViewSummary(ReportSink& sink, const DrawCopy& view, const RunCounters& counters);

/// Everything one run of the program owns.
struct Run {
    Readings readings;
    ReportSink sink;         // the report; with /S the messages and the summary, on standard error
    TextReport report;       // the text report
    JsonReport json;         // /J
    ReportSink detailSink;   // /J and /H: where the text report writes those lines
    HtmlReport html;         // /H
    ArtSauce sauce;         // /H and /V: the SAUCE record of a regular file, read before the scan
    bool streamInput;        // /H and /V: the input is a stream (no SAUCE record looked for)
    SafeCopy copy;           // /S
    ReportCache copyForms;   // /S: the canonical forms of short sequences it keeps
    DrawCopy view;           // /V: written into copySink
    ReportSink copySink;     // /S: the copy, on standard output
    RunCounters counters;
    char shownName[kNameCapacity];
    // /H: the program's own lines the page shows (its summary, or the message of a run that checked nothing), with
    // room for a name of kNameCapacity bytes and a reason, each byte rendered at its longest.
    char pageLines[(kNameCapacity + kReasonCapacity) * kSafeByteMax + 128];
};

/// Readies the readings, the report the options ask for (text, JSON with /J, or the page with /H, drawn by run.sauce) and the counts for a new input: nothing of an earlier scan is left (the sink is started apart).
void runStart(Run& run, const Options& options, bool keepReports);

/// Reads the whole input in a started run, with the readings the options ask for.
InputEnd scanRun(Run& run, ByteSource& source, int64_t length);

/// With /S: the readings of /A over the whole input, each block also copied safely into run.copySink (started apart); the copy is finished, not flushed.
InputEnd copyRun(Run& run, ByteSource& source, int64_t length);

/// The whole run from the banner to the exit status, the report written to standard output and flushed.
ExitStatus runProgram(Run& run, int argc, char** argv);

#endif
