#include "driver.h"

#include <cstring>

#include "text.h"

namespace {

const char kRule[] = "------------------------------------------------------------------------------\n";

void printBanner(ReportSink& sink) {
    sinkLiteral(sink, "\nSEQWARD2 version 2.0 for OS/2 or DOS - ANSI escape sequence inspector\n");
    sinkLiteral(sink, "Lists the screen and keyboard escape sequences in a file before it is shown.\n");
    sinkLiteral(sink, "Made and shared freely by the seqward2 project.\n\n");
}

// The switch letters and their long options. A row is all a letter needs:
// the switch reader, the long options, the check of what may be given
// together and the help screen's list all read this table. A letter that
// stands alone (as /S) is given only as a second argument of its own, never
// among others; a letter without a long option has no name.
struct SwitchLetter {
    const char* longName;     // "--" and its name, or nullptr
    bool Options::*flag;      // what it asks for
    bool Options::*excludes;  // the one it cannot join, or nullptr
    char letter;              // upcased, as the switch reader sees it
    bool alone;               // joins no other letter or option
};

const SwitchLetter kSwitchLetters[] = {
    {"--terminals", &Options::allTerminals, nullptr, 'A', false},
    {"--harmful", &Options::redefinitionsOnly, nullptr, 'R', false},
    // /J and /H each replace the report: one of them at most.
    {"--json", &Options::json, &Options::html, 'J', false},
    {"--html", &Options::html, &Options::json, 'H', false},
    {"--safe", &Options::safeCopy, nullptr, 'S', true},
    // The plain text is the safe copy with its kept sequences dropped too.
    {"--text", &Options::plainText, nullptr, 'T', true},
    {"--view", &Options::view, nullptr, 'V', true},
};

// The help screen's list of the long options, after its other forms: each
// "--name (/x)", separated by commas, on lines of at most 78 columns.
void printLongOptions(ReportSink& sink) {
    constexpr size_t kIndent = 7;
    constexpr size_t kWidth = 78;
    sinkLiteral(sink, "  Long options, each the same as its switch, before or after filespec:\n       ");
    size_t column = kIndent;
    bool first = true;
    for (const SwitchLetter& row : kSwitchLetters) {
        if (row.longName == nullptr) continue;
        const char letter[] = {' ', '(', '/', static_cast<char>(row.letter - 'A' + 'a'), ')'};
        const size_t length = std::strlen(row.longName) + sizeof letter;
        if (!first) {
            sinkLiteral(sink, ",");
            ++column;
            // The entry and the comma or semicolon after it.
            if (column + 1 + length + 1 > kWidth) {
                sinkLiteral(sink, "\n       ");
                column = kIndent;
            } else {
                sinkLiteral(sink, " ");
                ++column;
            }
        }
        sinkString(sink, row.longName);
        sinkWrite(sink, letter, sizeof letter);
        column += length;
        first = false;
    }
    sinkLiteral(sink, ";\n       \"--\" ends the options: what follows is filespec and [/r].\n");
}

// The help screen's lines on the switches and the other forms of the command,
// before the prompt: one entry a switch or form, so that one more is one
// more entry.
const char* const kHelpForms[] = {
    "  [/r] (optional) Report keyboard redefinitions only (don't enter the brackets)\n",
    "  [/a] (optional) Also report what today's terminals would do with the file\n"
    "       (clipboard, title reports, user-defined keys, 8-bit controls), on\n"
    "       lines marked \"+\"; \"/ar\" or \"/ra\" reports the harmful only.\n",
    "  [/j] (optional) Write the findings as JSON Lines for programs, with their\n"
    "       byte offsets, lines and columns, in place of the report (no banner);\n"
    "       with the others in any order: \"/jr\", \"/ja\", \"/jar\".\n",
    "  [/h] (optional) Write an HTML page that draws the file as a console would,\n"
    "       every finding marked where it stands, in place of the report: \"/ha\"\n"
    "       with /a's findings, \"/hr\" the harmful only (not with /j).\n",
    "  [/s] (optional) Write a copy of the file that is safe to show to stdout:\n"
    "       colours, cursor moves and text kept, all else removed; messages and\n"
    "       a one-line summary go to stderr, the exit code is the one /a gives.\n",
    "  [/t] (optional) Write the plain text of the file to stdout, as /s does\n"
    "       but with every sequence removed, colours too; text, TAB, LF and CR\n"
    "       kept; the summary and the exit code are those of /s.\n",
    "  [/v] (optional) Write the file drawn as /h draws it to stdout, as text rows\n"
    "       with colours only (no cursor move), for any terminal or pager;\n"
    "       messages and summary go to stderr as with /s, the exit code too.\n",
    "  \"-\" in place of filespec: check standard input (a pipe, say) to its end.\n",
    "  \"--version\" alone: show the banner with the version only (exit code 0).\n",
};

void printHelp(ReportSink& sink) {
    sinkLiteral(sink,
                "Syntax:  SEQWARD2  filespec  [/r]\n\n"
                "  Where \"filespec\" is a complete filename which may contain drive and path.\n");
    for (const char* const form : kHelpForms) sinkString(sink, form);
    printLongOptions(sink);
    sinkLiteral(sink,
                "\n"
                "SEQWARD2 will check text or other display files which can be \"typed\" on\n"
                "your computer screen for the presence of ANSI escape sequences which may\n"
                "re-map any of your keyboard keys.\n\n"
                "Exit Codes: 0 = File checks out ok.\n"
                "            1 = No filename specified (this help screen presented).\n"
                "            2 = Filename could not be opened or checked (empty).\n"
                "            3 = ANSI escape sequence(s) were detected.\n"
                "            4 = ANSI escape sequence(s) to re-map keys were detected.\n\n"
                "All output is written to stdout (console); is redirectible to a file or device.\n\n");
    sinkLiteral(sink, "   - - - - - Strike any key - - - - -");
    // The prompt must show before the wait.
    sinkFlush(sink);
    platformWaitKey();
    sinkLiteral(sink, "\n\n");
    sinkLiteral(sink, "SEQWARD2 is free to use, copy and share, unchanged or changed.\n");
    sinkLiteral(sink, "Questions and reports go to the seqward2 project's issue tracker.\n");
}

const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// A message line that shows a name from outside the program (a file name or
// an argument): the name goes through the safe rendering, so that it cannot
// act on the terminal that shows the report.
template <size_t B, size_t A>
void printWithName(ReportSink& sink, const char (&before)[B], const char* name, const char (&after)[A]) {
    sinkLiteral(sink, before);
    sinkSafe(sink, name, std::strlen(name));
    sinkLiteral(sink, after);
}

// The switch letters at text (upcased), each at most once: those that join
// others (R, A and J or H) in any order, none with the one it excludes; sets
// them in options and gives how many were read.
size_t switchLetters(const char* text, Options& options) {
    Options seen{};
    size_t count = 0;
    for (;; ++count) {
        const SwitchLetter* row = nullptr;
        for (const SwitchLetter& candidate : kSwitchLetters) {
            if (candidate.letter == text[count] && !candidate.alone) row = &candidate;
        }
        if (row == nullptr || seen.*row->flag || (row->excludes != nullptr && seen.*row->excludes)) break;
        seen.*row->flag = true;
    }
    for (const SwitchLetter& row : kSwitchLetters) options.*row.flag = options.*row.flag || seen.*row.flag;
    return count;
}

// The row of a long option, or nullptr for a name no row has.
const SwitchLetter* longOption(const char* argument) {
    for (const SwitchLetter& row : kSwitchLetters) {
        if (row.longName != nullptr && std::strcmp(row.longName, argument) == 0) return &row;
    }
    return nullptr;
}

// Whether a letter's option may join what options asks for already: one
// that stands alone joins nothing else, nothing joins one that stands alone,
// and none joins the one it excludes.
bool joins(const SwitchLetter& row, const Options& options) {
    for (const SwitchLetter& other : kSwitchLetters) {
        if (&other == &row || !(options.*other.flag)) continue;
        if (row.alone || other.alone || other.flag == row.excludes) return false;
    }
    return true;
}

// An argument in the form of a long option ("--" and more) or "--" itself,
// when no file of that name exists: an existing name is always a name.
bool optionForm(const char* argument) {
    return argument[0] == '-' && argument[1] == '-' && !platformPathExists(argument);
}

// "--help", "-h" and "-?": the usual ways to ask for the help screen.
bool asksForHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
           std::strcmp(argument, "-?") == 0;
}

bool writeStandardOutput(void*, const char* data, size_t length) { return platformWriteOutput(data, length); }

bool writeStandardError(void*, const char* data, size_t length) { return platformWriteError(data, length); }

// The run's input as the readings take it. A stream may make its reader
// wait for its writer: before a read that would wait, what the run has
// written so far (the report's lines, the JSON objects, the page up to what
// can still change, the copy up to the bytes it holds back) goes out, so
// that the other end of a pipeline has it while the writer pauses. A
// regular file is never asked: its output goes in large blocks. With /S the
// bytes read go to the copy, the very blocks the readings of /A are given.
//
// A stream that is drawn (/H, /V) is read in whole blocks until the drawing
// knows how its bytes 0x80-0xFF are drawn: the block that tells it, and all
// it holds, are then the same however the writer's pieces come (as a
// regular file's are), so that the same bytes draw the same screen. The
// page's head goes out once the stream has given a byte (it is not empty),
// before a wait for the rest of its first block. A failure or the end met
// after some bytes of such a block is kept and given at the next call,
// never read again: a stream whose failure or end does not stay (a
// terminal's end of input, a device that fails one read) would otherwise go
// on past it, and the bytes after a failure would be taken as if none were
// lost.
struct InputSource {
    InputFile* file;
    bool mayWait;     // a pipe, terminal, socket or device
    SafeCopy* copy;   // /S, else nullptr
    DrawCopy* view;   // /V, else nullptr: the bytes are drawn
    HtmlReport* page;  // /H, else nullptr
    const char* pageName;  // the name the page's head shows, until it is written (then nullptr)
    ReportSink* out[2];  // flushed before a wait
    bool stopped;      // a failure or the end was met after some bytes of a whole block
    long stoppedWith;  // what that read gave (0 or -1), for every later call
};

// One read of the input; what the run has written goes out first if it would wait.
long readSome(InputSource& source, unsigned char* buffer, size_t size) {
    if (source.mayWait && !platformInputReady(source.file)) {
        for (ReportSink* const sink : source.out) sinkFlush(*sink);
    }
    return platformReadInput(source.file, buffer, size);
}

// A stream drawn whose characters are not known yet.
bool drawnUndecided(const InputSource& source) {
    if (!source.mayWait) return false;
    if (source.view != nullptr && !viewCharsetDecided(*source.view)) return true;
    return source.page != nullptr && !htmlCharsetDecided(*source.page);
}

// The page's head, once: the input is known to hold a byte.
void writePageHead(InputSource& source) {
    if (source.page == nullptr || source.pageName == nullptr) return;
    htmlWriteBegin(*source.page, source.pageName);
    source.pageName = nullptr;
}

long readInput(void* context, unsigned char* buffer, size_t size) {
    InputSource& source = *static_cast<InputSource*>(context);
    if (source.stopped) return source.stoppedWith;
    long got = readSome(source, buffer, size);
    if (got > 0 && drawnUndecided(source)) {
        writePageHead(source);
        while (static_cast<size_t>(got) < size) {
            const long more = readSome(source, buffer + got, size - static_cast<size_t>(got));
            if (more <= 0) {
                source.stopped = true;
                source.stoppedWith = more;
                break;
            }
            got += more;
        }
    }
    if (got > 0 && source.copy != nullptr) copyFeed(*source.copy, buffer, static_cast<size_t>(got));
    if (got > 0 && source.view != nullptr) viewFeed(*source.view, buffer, static_cast<size_t>(got));
    return got;
}

// The system's words for why the file could not be opened or read, in
// reason (kReasonCapacity bytes); nullptr when the system gave no reason.
const char* reasonText(const InputFile& file, char* reason) {
    return file.error != 0 ? platformErrorText(file.error, reason, kReasonCapacity) : nullptr;
}

// With /J a run's failures are an "end" object, not a message.
struct JsonFailure {
    const char* error;
    const char* reason;
    const char* argument;
};

// Writes the "end" object of a run with the status its outcome gives.
void jsonEnd(Run& run, const char* path, const RunOutcome& outcome, const Options& options, const JsonFailure& failure) {
    RunOutcome decided = outcome;
    decided.reportWritten = !run.sink.failed;
    JsonEnd end{};
    end.path = path;
    end.counters = outcome.stage == RunOutcome::kScanned ? &outcome.counters : nullptr;
    end.allTerminals = options.allTerminals;
    end.complete = outcome.stage == RunOutcome::kScanned && outcome.inputEnd == InputEnd::kWhole;
    end.error = failure.error;
    end.reason = failure.reason;
    end.argument = failure.argument;
    end.status = static_cast<int>(decideStatus(decided));
    jsonWriteEnd(run.sink, end);
}

static_assert(kCharsetHead <= kReadBlock, "the start of a file that tells its characters fits the read buffer");

// The SAUCE record at a regular file's end, for the page, and whether the file is UTF-8.
void readSauce(Run& run, InputFile& file, InputKind kind) {
    const int64_t length = kind == kInputRegular ? platformFileLength(&file) : -1;
    artReadSauce(nullptr, 0, 0, run.sauce);
    if (length < 0) {
        run.streamInput = true;
        return;
    }
    unsigned char tail[kSauceTail];
    const size_t want = static_cast<uint64_t>(length) < kSauceTail ? static_cast<size_t>(length) : kSauceTail;
    const long got = platformReadAt(&file, length - static_cast<int64_t>(want), tail, want);
    artReadSauce(tail, got == static_cast<long>(want) ? want : 0, static_cast<uint64_t>(length), run.sauce);
    // Whether the file is UTF-8 is told by its start, whatever the reads' sizes; the read buffer is free until
    // the scan begins.
    if (!run.sauce.charsetKnown) {
        unsigned char* const head = run.readings.readBuffer;
        const size_t headLength = static_cast<uint64_t>(length) < kCharsetHead ? static_cast<size_t>(length)
                                                                                : kCharsetHead;
        const long read = platformReadAt(&file, 0, head, headLength);
        if (read > 0) {
            run.sauce.charsetKnown = artCharsetOf(head, static_cast<size_t>(read), run.sauce.charset);
        }
    }
}

// Lines of the program's own, kept to be shown on the page.
struct KeptText {
    char* bytes;
    size_t room;
    size_t length;
};

bool keepText(void* context, const char* data, size_t length) {
    KeptText& kept = *static_cast<KeptText*>(context);
    const size_t take = length < kept.room - kept.length ? length : kept.room - kept.length;
    std::memcpy(kept.bytes + kept.length, data, take);
    kept.length += take;
    return true;
}

// The end of the page: the screen's last rows, the findings, and the summary with the status the outcome gives.
void htmlEnd(Run& run, const RunOutcome& outcome, const Options& options, const char* reason) {
    KeptText summary{run.pageLines, sizeof run.pageLines, 0};
    sinkStart(run.detailSink, OutputTarget{keepText, &summary});
    printSummary(run.detailSink, run.counters, options);
    sinkFlush(run.detailSink);
    RunOutcome decided = outcome;
    decided.reportWritten = !run.sink.failed;
    HtmlEnd end{};
    // The summary's blank line and rule lead it in the text report; the page has a heading.
    const char* text = summary.bytes;
    size_t length = summary.length;
    while (length > 0 && (*text == '\n' || *text == '-')) {
        ++text;
        --length;
    }
    end.summary = text;
    end.summaryLength = length;
    end.complete = outcome.inputEnd == InputEnd::kWhole;
    end.error = end.complete ? nullptr : "Can't read infile";
    end.reason = reason;
    end.status = static_cast<int>(decideStatus(decided));
    htmlReportEnd(run.html, end);
}

// With /H a run that checked nothing is told on a page of its own: the message the text report would print, kept,
// then escaped on the page, so that no name from outside reaches it as markup.
void htmlFailure(Run& run, const char* path, NameMessage message, const char* name, const char* reason = nullptr) {
    KeptText lines{run.pageLines, sizeof run.pageLines, 0};
    sinkStart(run.detailSink, OutputTarget{keepText, &lines});
    printNameMessage(run.detailSink, message, name, reason);
    sinkFlush(run.detailSink);
    htmlWriteFailure(run.sink, path, lines.bytes, lines.length);
}

// What a run's report writes around its findings, whichever report the
// options chose (the text report, /J, the page): a failure before the input
// was read, the head once the input holds bytes, the end once it is read.
// Each only formats what it is handed; the findings themselves go through
// the report's calls (runStart). The copy (/S) and the drawing (/V) write
// their messages as the text report does, on standard error.
struct FrameCall {
    const char* path;  // the name as given
    const char* name;  // the name as shown
    const Options& options;
};

struct ReportFrame {
    /// A failure before the input was read: the message about subject (the name, or the bad argument), with the
    /// system's reason or nullptr.
    void (*failure)(Run& run, const FrameCall& call, const RunOutcome& outcome, NameMessage message,
                    const char* subject, const char* reason);
    /// The head, once the input is known to hold bytes.
    void (*head)(Run& run, const FrameCall& call, InputSource& input);
    /// The end, once the input is read: readReason is the system's reason when a read failed (else nullptr).
    void (*end)(Run& run, const FrameCall& call, const RunOutcome& outcome, const char* readReason);
};

void textFailure(Run& run, const FrameCall&, const RunOutcome&, NameMessage message, const char* subject,
                 const char* reason) {
    printNameMessage(run.sink, message, subject, reason);
}

void textHead(Run& run, const FrameCall& call, InputSource&) { printRunHeader(run.sink, call.name, call.options); }

void textEnd(Run& run, const FrameCall& call, const RunOutcome& outcome, const char* readReason) {
    printSummary(run.sink, run.counters, call.options);
    if (outcome.inputEnd == InputEnd::kReadError) {
        printNameMessage(run.sink, NameMessage::kCannotRead, call.name, readReason);
    }
}

// The words of a message in the "end" object.
const char* jsonWords(NameMessage message) {
    switch (message) {
        case NameMessage::kInvalidArgument: return "Invalid Argument";
        case NameMessage::kCannotOpen: return "Can't open infile";
        case NameMessage::kEmptyFile: return "File is empty";
        case NameMessage::kCannotRead: return "Can't read infile";
    }
    return nullptr;
}

void jsonFailure(Run& run, const FrameCall& call, const RunOutcome& outcome, NameMessage message,
                 const char* subject, const char* reason) {
    const char* const argument = message == NameMessage::kInvalidArgument ? subject : nullptr;
    jsonEnd(run, call.path, outcome, call.options, JsonFailure{jsonWords(message), reason, argument});
}

void jsonHead(Run& run, const FrameCall& call, InputSource&) { jsonWriteBegin(run.sink, call.path, call.options); }

void jsonRunEnd(Run& run, const FrameCall& call, const RunOutcome& outcome, const char* readReason) {
    const bool readError = outcome.inputEnd == InputEnd::kReadError;
    jsonEnd(run, call.path, outcome, call.options,
            JsonFailure{readError ? jsonWords(NameMessage::kCannotRead) : nullptr, readError ? readReason : nullptr,
                        nullptr});
}

void pageFailure(Run& run, const FrameCall& call, const RunOutcome&, NameMessage message, const char* subject,
                 const char* reason) {
    htmlFailure(run, call.path, message, subject, reason);
}

void pageHead(Run&, const FrameCall&, InputSource& input) { writePageHead(input); }

void pageEnd(Run& run, const FrameCall& call, const RunOutcome& outcome, const char* readReason) {
    htmlEnd(run, outcome, call.options, outcome.inputEnd == InputEnd::kReadError ? readReason : nullptr);
}

constexpr ReportFrame kTextFrame = {textFailure, textHead, textEnd};
constexpr ReportFrame kJsonFrame = {jsonFailure, jsonHead, jsonRunEnd};
constexpr ReportFrame kPageFrame = {pageFailure, pageHead, pageEnd};

const ReportFrame& frameOf(const Options& options) {
    if (options.json) return kJsonFrame;
    return options.html ? kPageFrame : kTextFrame;
}

// The run from the banner on; the status is decided from what it gives.
RunOutcome checkFile(Run& run, int argc, char** argv) {
    RunOutcome outcome{};
    // The help and version requests count only when no file of that name
    // exists: an existing name is always a name.
    if (argc < 2 || (asksForHelp(argv[1]) && !platformPathExists(argv[1]))) {
        printBanner(run.sink);
        printHelp(run.sink);
        outcome.stage = RunOutcome::kHelpShown;
        return outcome;
    }
    if (std::strcmp(argv[1], "--version") == 0 && !platformPathExists(argv[1])) {
        printBanner(run.sink);
        outcome.stage = RunOutcome::kVersionShown;
        return outcome;
    }

    CommandLine commandLine;
    parseCommandLine(argc, argv, run.shownName, commandLine);
    if (!commandLine.nameGiven && commandLine.badArgument == nullptr) {
        // Long options alone, or "--" alone: no file is named.
        printBanner(run.sink);
        printHelp(run.sink);
        outcome.stage = RunOutcome::kHelpShown;
        return outcome;
    }
    const Options& options = commandLine.options;
    // With /J standard output is JSON Lines alone: no banner. With /S it
    // carries the copy alone: the messages go to standard error, without the
    // banner.
    const bool json = options.json;
    // With /H standard output is the page alone, a failure included.
    // With /S it carries the copy alone: the messages go to standard error, without the banner.
    // /V writes its rows where /S writes its copy.
    const bool copying = options.safeCopy || options.view;
    if (copying) sinkStart(run.sink, OutputTarget{writeStandardError, nullptr});
    if (!json && !options.html && !copying) printBanner(run.sink);
    const char* const path = commandLine.openName;
    const char* name = commandLine.shownName;
    const ReportFrame& frame = frameOf(options);
    const FrameCall call{path, name, options};
    if (commandLine.badArgument != nullptr) {
        outcome.stage = RunOutcome::kBadArgument;
        frame.failure(run, call, outcome, NameMessage::kInvalidArgument, commandLine.badArgument, nullptr);
        return outcome;
    }

    InputFile file;
    // "-" is standard input, unless a file of that name exists.
    const bool standardInput = std::strcmp(commandLine.openName, "-") == 0 && !platformPathExists("-");
    const InputKind kind =
        standardInput ? platformOpenStandardInput(&file) : platformOpenInput(commandLine.openName, &file);
    char reason[kReasonCapacity];
    if (kind == kInputNotOpened) {
        outcome.stage = RunOutcome::kNotOpened;
        frame.failure(run, call, outcome, NameMessage::kCannotOpen, name, reasonText(file, reason));
        return outcome;
    }

    // The page is drawn at the width a SAUCE record at a regular file's end
    // gives, and up to it; a stream is drawn up to its first end-of-file byte.
    run.streamInput = kind != kInputRegular;
    run.sauce = ArtSauce{};
    if (options.html || options.view) readSauce(run, file, kind);

    // SEQWARD2_NO_KEPT_REPORTS builds a program that keeps no report for
    // replay, for the benchmark that shows what the table gains.
#if defined(SEQWARD2_NO_KEPT_REPORTS)
    runStart(run, options, false);
#else
    runStart(run, options, true);
#endif
    const bool safeCopy = copying;
    InputSource input = {&file,
                         kind != kInputRegular,
                         options.safeCopy ? &run.copy : nullptr,
                         options.view ? &run.view : nullptr,
                         options.html ? &run.html : nullptr,
                         path,
                         {&run.sink, &run.copySink},
                         false,
                         0};
    ByteSource source = {readInput, &input};
    if (options.safeCopy) copyStart(run.copy, run.copySink, options.plainText, &run.copyForms);
    if (options.view) viewStart(run.view, &run.sauce, run.streamInput, run.copySink);
    int64_t length = kind == kInputRegular ? platformFileLength(&file) : kStreamLength;
    if (length < 0) length = kStreamLength;  // not measurable: read it to its end
    const bool empty = length == kStreamLength ? readingsPeek(run.readings, source) == 0 : length == 0;
    if (empty) {
        platformCloseInput(&file);
        outcome.stage = RunOutcome::kEmpty;
        frame.failure(run, call, outcome, NameMessage::kEmptyFile, name, nullptr);
        return outcome;
    }

    if (safeCopy) {
        if (options.view) {
            outcome.inputEnd = scanRun(run, source, length);
            viewFinish(run.view);
        } else {
            outcome.inputEnd = copyRun(run, source, length);
        }
        platformCloseInput(&file);
        sinkFlush(run.copySink);
        outcome.stage = RunOutcome::kScanned;
        outcome.counters = run.counters;
        // The copy is what /S is for: one that could not be written is an error, whatever the file holds.
        outcome.copyLost = run.copySink.failed;
        const int writeFailure = outcome.copyLost ? platformWriteFailure() : 0;
        if (options.view) {
            printViewSummary(run.sink, run.view, run.counters);
        } else {
            printCopySummary(run.sink, run.copy.counts, run.counters, options.plainText);
        }
        if (outcome.inputEnd == InputEnd::kReadError) {
            printNameMessage(run.sink, NameMessage::kCannotRead, name, reasonText(file, reason));
        }
        if (outcome.copyLost) {
            sinkLiteral(run.sink, "Error - Can't write the copy to standard output\n");
            if (writeFailure != 0) {
                printWithName(run.sink, "      (", platformErrorText(writeFailure, reason, kReasonCapacity), ")\n");
            }
            sinkLiteral(run.sink, "\n");
        }
        return outcome;
    }
    frame.head(run, call, input);
    outcome.inputEnd = scanRun(run, source, length);
    platformCloseInput(&file);
    outcome.stage = RunOutcome::kScanned;
    outcome.counters = run.counters;
    frame.end(run, call, outcome, outcome.inputEnd == InputEnd::kReadError ? reasonText(file, reason) : nullptr);
    return outcome;
}

}  // namespace

namespace {

// The classic command line, the long options taken out: the name (argv[1]),
// a switch (argv[2]) and any third argument, which is a bad one.
void parseClassic(int argc, char** argv, char* nameBuffer, CommandLine& commandLine) {
    char* typed = argv[1];
    size_t length = std::strlen(typed);
    if (length > kNameCapacity - 1) length = kNameCapacity - 1;
    std::memcpy(nameBuffer, typed, length);
    nameBuffer[length] = '\0';
    upcaseText(nameBuffer);

    commandLine.openName = typed;
    commandLine.shownName = nameBuffer;
    commandLine.badArgument = nullptr;
    commandLine.options = Options{};

    // A switch glued to the name is looked for in the upcased name, and the
    // name as typed is cut at the same place: names are case-sensitive here.
    // The first of "/R", "/A", "/J" and "/H" cuts it, and the switch letters
    // right behind the slash are its switches ("/AR" and "/RA" alike; /S, /T
    // and /V never glue). Only a name the system says is not there is cut:
    // "/" is also the path separator, and these stand in many real paths, so a name that
    // exists, or that cannot be looked up (no permission, a loop of links,
    // too long), is taken whole and opened as it is.
    if (platformLookUpPath(typed) == kPathMissing) {
        int at = -1;
        for (const char* const glued : {"/R", "/A", "/J", "/H"}) {
            const int found = findText(nameBuffer, glued);
            if (found >= 0 && (at < 0 || found < at)) at = found;
        }
        if (at >= 0) {
            switchLetters(nameBuffer + at + 1, commandLine.options);
            nameBuffer[at] = '\0';
            typed[at] = '\0';
        }
    }

    if (argc >= 3) {
        upcaseText(argv[2]);
        const char* const second = argv[2];
        Options given = commandLine.options;
        const size_t letters = second[0] == '/' ? switchLetters(second + 1, given) : 0;
        if (std::strcmp(second, "/S") == 0 || std::strcmp(second, "/T") == 0) {
            // /S and /T stand alone: never glued to the name, nor joined to others.
            commandLine.options.safeCopy = true;
            commandLine.options.plainText = second[1] == 'T';
        } else if (std::strcmp(second, "/V") == 0) {
            // So does /V.
            commandLine.options.view = true;
        } else if (letters != 0 && second[letters + 1] == '\0') {
            commandLine.options = given;
        } else {
            commandLine.badArgument = argv[2];
        }
    }
    // The command takes one switch: a third argument is never dropped
    // without a word.
    if (argc >= 4 && commandLine.badArgument == nullptr) commandLine.badArgument = upcaseText(argv[3]);
}

}  // namespace

void parseCommandLine(int argc, char** argv, char* nameBuffer, CommandLine& commandLine) {
    // The arguments that are not long options, in their order: the classic
    // command line. Its first three are all it reads (a third is a bad one).
    char* classic[4] = {argv[0], nullptr, nullptr, nullptr};
    int classicCount = 1;
    int classicAt[4] = {0, 0, 0, 0};  // where each stands in argv
    bool ended = false;               // past "--"
    for (int i = 1; i < argc; ++i) {
        if (!ended && optionForm(argv[i])) {
            ended = std::strcmp(argv[i], "--") == 0;
            continue;
        }
        if (classicCount < 4) {
            classicAt[classicCount] = i;
            classic[classicCount++] = argv[i];
        }
    }
    static char noName[] = "";
    if (classicCount == 1) classic[classicCount++] = noName;
    parseClassic(classicCount, classic, nameBuffer, commandLine);
    commandLine.nameGiven = classic[1] != noName;
    int badAt = 0;
    if (commandLine.badArgument != nullptr) {
        badAt = commandLine.badArgument == classic[2] ? classicAt[2] : classicAt[3];
    }

    // The long options, in their order: each sets its letter's option where
    // it can join what the others ask for; the first that is no option or
    // cannot join is named, unless a classic argument before it is bad.
    ended = false;
    for (int i = 1; i < argc && !ended; ++i) {
        if (!optionForm(argv[i])) continue;
        ended = std::strcmp(argv[i], "--") == 0;
        if (ended) break;
        const SwitchLetter* const row = longOption(argv[i]);
        if (row != nullptr && joins(*row, commandLine.options)) {
            commandLine.options.*row->flag = true;
        } else if (badAt == 0 || i < badAt) {
            commandLine.badArgument = upcaseText(argv[i]);
            badAt = i;
        }
    }
    if (commandLine.options.plainText) commandLine.options.safeCopy = true;
}

char* formatStartLine(char* out, unsigned char machineMode, const DateTime& when) {
    const char* weekday = when.weekday <= 6 ? kWeekdays[when.weekday] : "xxxday";
    const char* month = when.month >= 1 && when.month <= 12 ? kMonths[when.month - 1] : "";
    out = putLiteral(out, "Program started under ");
    out = machineMode == 0 ? putLiteral(out, "DOS") : putLiteral(out, "OS/2");
    out = putLiteral(out, " on ");
    out = putBytes(out, weekday, std::strlen(weekday));
    out = putLiteral(out, ", ");
    out = putBytes(out, month, std::strlen(month));
    *out++ = ' ';
    out = putPadded(out, when.day, 2, ' ');
    out = putLiteral(out, ", ");
    out = putPadded(out, when.year, 4, '0');
    out = putLiteral(out, " at ");
    out = putPadded(out, when.hours, 2, '0');
    *out++ = ':';
    out = putPadded(out, when.minutes, 2, '0');
    *out++ = ':';
    out = putPadded(out, when.seconds, 2, '0');
    *out++ = '.';
    out = putPadded(out, when.hundredths, 2, '0');
    *out++ = '\n';
    return out;
}

void printRunHeader(ReportSink& sink, const char* fileName, const Options& options) {
    sinkLiteral(sink, kRule);
    printWithName(sink, "Checking file \"", fileName, "\"\n");
    if (options.redefinitionsOnly) {
        sinkLiteral(sink, "NOTE: \"/R\" option chosen: only redefinitions will be shown (won't affect ttls)\n");
    }
    if (options.allTerminals) printTerminalsNote(sink);
    sinkLiteral(sink, kRule);
    const uint8_t mode = platformMachineMode();
    DateTime now = {};
    platformDateTime(&now);
    char* const start = sinkReserve(sink, kStartLineMax);
    sinkCommit(sink, formatStartLine(start, mode, now));
    sinkLiteral(sink, kRule);
    sinkLiteral(sink, "\n");
}

void printNameMessage(ReportSink& sink, NameMessage message, const char* name, const char* reason) {
    // The classic line as it ever was; the system's reason, when there is
    // one, on a detail line of its own under it.
    bool blankLine = true;
    switch (message) {
        case NameMessage::kInvalidArgument:
            // The BEL that leads the message is the program's own.
            printWithName(sink, "\aError - Invalid Argument: \"", name, "\"\n");
            blankLine = false;
            break;
        case NameMessage::kCannotOpen:
            printWithName(sink, "Error - Can't open infile \"", name, "\"\n");
            break;
        case NameMessage::kEmptyFile:
            printWithName(sink, "File \"", name, "\" is empty!\n");
            break;
        case NameMessage::kCannotRead:
            printWithName(sink, "Error - Can't read infile \"", name, "\"\n");
            break;
    }
    if (reason != nullptr) printWithName(sink, "      (", reason, ")\n");
    if (blankLine) sinkLiteral(sink, "\n");
}

void printSummary(ReportSink& sink, const RunCounters& counters, const Options& options) {
    sinkLiteral(sink, "\n");
    sinkLiteral(sink, kRule);
    sinkLiteral(sink, "\n");
    if (counters.totalSequences != 0) {
        sinkNumber(sink, counters.totalSequences);
        sinkLiteral(sink, " total escape sequences detected\n");
        sinkNumber(sink, counters.harmfulSequences);
        sinkLiteral(sink, " potentially harmful escape sequences detected\n");
    } else {
        sinkLiteral(sink, "No escape sequences detected\n");
    }
    sinkLiteral(sink, "\ntotal bytes checked=");
    sinkNumber(sink, static_cast<uint64_t>(counters.bytesChecked));
    sinkLiteral(sink, "\n");
    if (options.allTerminals) printTerminalsSummary(sink, counters);
}

void printCopySummary(ReportSink& sink, const CopyCounts& counts, const RunCounters& counters, bool plainText) {
    if (plainText) {
        sinkLiteral(sink, "SEQWARD2 /T: ");
    } else {
        sinkLiteral(sink, "SEQWARD2 /S: ");
    }
    sinkNumber(sink, counts.kept);
    sinkLiteral(sink, " sequences kept, ");
    sinkNumber(sink, counts.removed);
    sinkLiteral(sink, " removed");
    if (counts.cut != 0) {
        // Sequences that the classic readings would have read on past a line end, dropped up to it only.
        sinkLiteral(sink, " (");
        sinkNumber(sink, counts.cut);
        sinkLiteral(sink, " cut at a line end)");
    }
    sinkLiteral(sink, ", ");
    sinkNumber(sink, counters.harmfulSequences + counters.terminalHarmful);
    sinkLiteral(sink, " of them potentially harmful; ");
    sinkNumber(sink, static_cast<uint64_t>(counters.bytesChecked));
    sinkLiteral(sink, " bytes\n");
}

void printViewSummary(ReportSink& sink, const DrawCopy& view, const RunCounters& counters) {
    sinkLiteral(sink, "SEQWARD2 /V: ");
    sinkNumber(sink, view.rows);
    sinkLiteral(sink, " rows of ");
    sinkNumber(sink, static_cast<uint64_t>(view.grid.width));
    sinkLiteral(sink, " columns drawn, ");
    sinkNumber(sink, counters.harmfulSequences + counters.terminalHarmful);
    sinkLiteral(sink, " potentially harmful findings; ");
    sinkNumber(sink, static_cast<uint64_t>(counters.bytesChecked));
    sinkLiteral(sink, " bytes\n");
}

void runStart(Run& run, const Options& options, bool keepReports) {
    run.counters = RunCounters{};
    // The safe copy's exit status is the one /A gives: its readings run, on
    // the harmful only, and the tally alone takes what they find.
    Options reading = options;
    const bool copying = options.safeCopy || options.view;
    if (copying) {
        reading.allTerminals = true;
        reading.redefinitionsOnly = true;
    }
    FindingCalls consumer;
    if (copying && !reading.json && !options.html) {
        consumer = FindingCalls{nullptr, nullptr, nullptr, nullptr, ClassicWrite{}, nullptr};
    } else if (reading.json) {
        jsonReportStart(run.json, reading, keepReports, run.sink, run.detailSink);
        consumer = jsonCalls(run.json);
    } else if (options.html) {
        htmlReportStart(run.html, options, &run.sauce, run.streamInput, run.sink, run.detailSink);
        consumer = htmlCalls(run.html);
    } else {
        textReportStart(run.report, reading, keepReports, run.sink);
        consumer = textCalls(run.report);
    }
    readingsStart(run.readings, reading, consumer, run.counters);
}

InputEnd scanRun(Run& run, ByteSource& source, int64_t length) { return readAll(run.readings, source, length); }

InputEnd copyRun(Run& run, ByteSource& source, int64_t length) {
    const InputEnd end = readAll(run.readings, source, length);
    copyFinish(run.copy);
    return end;
}

namespace {

// "--render-safe": a request for the tree check (tools/seqward2-tree), not
// for users, so the help screen and the manual page leave it out. The tree
// check shows file names and the messages of find and its engine with the
// program's own safe rendering, so that the rule has one definition (text.h)
// and the check follows it wherever it changes. Given texts as arguments,
// each is written rendered and followed by a line end; given none, standard
// input is copied to standard output rendered, except that each NUL byte
// ends a text and becomes a line end (a rendered text never holds one: a
// line end is shown as <Ctrl-J>), so that all the texts of a run go through
// one process. No banner. Status 0, or 2 when the input could not be read or
// the output not written. Like --help it counts only when no file of that
// name exists.
const char kRenderRequest[] = "--render-safe";

ExitStatus renderTexts(Run& run, int argc, char** argv) {
    bool read = true;
    if (argc > 2) {
        for (int i = 2; i < argc; ++i) {
            sinkSafe(run.sink, argv[i], std::strlen(argv[i]));
            sinkLiteral(run.sink, "\n");
        }
    } else {
        InputFile file;
        read = platformOpenStandardInput(&file) != kInputNotOpened;
        if (read) {
            SafeStream stream{};
            char buffer[16384];
            for (;;) {
                // What is rendered goes out before a wait for more, as the run's output does.
                if (!platformInputReady(&file)) sinkFlush(run.sink);
                const long got = platformReadInput(&file, reinterpret_cast<unsigned char*>(buffer), sizeof buffer);
                if (got <= 0) {
                    read = got == 0;
                    break;
                }
                const char* text = buffer;
                const char* const end = buffer + got;
                while (text < end) {
                    const auto* nul = static_cast<const char*>(std::memchr(text, '\0', static_cast<size_t>(end - text)));
                    const char* const stop = nul != nullptr ? nul : end;
                    safeStreamWrite(run.sink, stream, text, static_cast<size_t>(stop - text));
                    if (nul == nullptr) break;
                    safeStreamEnd(run.sink, stream);
                    sinkLiteral(run.sink, "\n");
                    text = nul + 1;
                }
            }
            safeStreamEnd(run.sink, stream);
            platformCloseInput(&file);
        }
    }
    sinkFlush(run.sink);
    return read && !run.sink.failed ? ExitStatus::kClean : ExitStatus::kError;
}

}  // namespace

ExitStatus runProgram(Run& run, int argc, char** argv) {
    platformStart();
    sinkStart(run.sink, OutputTarget{writeStandardOutput, nullptr});
    sinkStart(run.copySink, OutputTarget{writeStandardOutput, nullptr});
    if (argc >= 2 && std::strcmp(argv[1], kRenderRequest) == 0 && !platformPathExists(argv[1])) {
        return renderTexts(run, argc, argv);
    }
    RunOutcome outcome = checkFile(run, argc, argv);
    sinkFlush(run.sink);
    outcome.reportWritten = !run.sink.failed && !run.copySink.failed;
    return decideStatus(outcome);
}
