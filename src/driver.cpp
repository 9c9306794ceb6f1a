#include "driver.h"

#include <cstring>

#include "text.h"

namespace {

const char kVersion[] = "2.0";
const char kRule[] = "------------------------------------------------------------------------------\n";

void printBanner() {
    reportPrint("\nSEQWARD2 version %s for OS/2 or DOS - %s\n", kVersion,
                "ANSI escape sequence inspector");
    reportPrint("%s", "Lists the screen and keyboard escape sequences in a file before it is shown.\n");
    reportPrint("%s", "Made and shared freely by the seqward2 project.\n\n");
}

void printHelp() {
    static const char* const kHelp[] = {
        "Syntax:  SEQWARD2  filespec  [/r]\n\n",
        "  Where \"filespec\" is a complete filename which may contain drive and path.\n",
        "  [/r] (optional) Report keyboard redefinitions only (don't enter the brackets)\n\n",
        "SEQWARD2 will check text or other display files which can be \"typed\" on\n",
        "your computer screen for the presence of ANSI escape sequences which may\n",
        "re-map any of your keyboard keys.\n\n",
        "Exit Codes: 0 = File checks out ok.\n",
        "            1 = No filename specified (this help screen presented).\n",
        "            2 = Filename could not be opened or checked (empty).\n",
        "            3 = ANSI escape sequence(s) were detected.\n",
        "            4 = ANSI escape sequence(s) to re-map keys were detected.\n\n",
        "All output is written to stdout (console); is redirectible to a file or device.\n\n",
    };
    for (const char* piece : kHelp) reportPrint("%s", piece);
    reportPrint("%s", "   - - - - - Strike any key - - - - -");
    reportFlush();
    platformWaitKey();
    reportPrint("%s", "\n\n");
    reportPrint("%s", "SEQWARD2 is free to use, copy and share, unchanged or changed.\n");
    reportPrint("%s", "Questions and reports go to the seqward2 project's issue tracker.\n");
}

// The upcased file name that messages show. Large enough for the longest
// single argument Linux passes (128 KiB); a longer name is shown cut.
constexpr size_t kNameCapacity = 131072 + 1;
char shownName[kNameCapacity];

const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// "--help", "-h" and "-?": the usual ways to ask for the help screen.
bool asksForHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
           std::strcmp(argument, "-?") == 0;
}

long readInputFile(void* context, unsigned char* buffer, size_t size) {
    return platformReadInput(static_cast<InputFile*>(context), buffer, size);
}

}  // namespace

void parseCommandLine(int argc, char** argv, CommandLine* commandLine) {
    char* typed = argv[1];
    size_t length = std::strlen(typed);
    if (length > kNameCapacity - 1) length = kNameCapacity - 1;
    std::memcpy(shownName, typed, length);
    shownName[length] = '\0';
    upcaseText(shownName);

    commandLine->openName = typed;
    commandLine->shownName = shownName;
    commandLine->badArgument = nullptr;
    commandLine->switchGiven = false;

    // A switch glued to the name is looked for in the upcased name, and the
    // name as typed is cut at the same place: names are case-sensitive here.
    // A name that exists as typed is taken whole, since "/" is also the path
    // separator and "/R" stands in many real paths.
    if (!platformPathExists(typed)) {
        const int at = findText(shownName, "/R");
        if (at >= 0) {
            commandLine->switchGiven = true;
            shownName[at] = '\0';
            typed[at] = '\0';
        }
    }

    if (argc >= 3) {
        upcaseText(argv[2]);
        if (std::strcmp(argv[2], "/R") == 0) {
            commandLine->switchGiven = true;
        } else {
            commandLine->badArgument = argv[2];
        }
    }
}

size_t formatStartLine(char* out, size_t capacity, unsigned char machineMode, const DateTime& when) {
    const char* weekday = when.weekday <= 6 ? kWeekdays[when.weekday] : "xxxday";
    const char* month = when.month >= 1 && when.month <= 12 ? kMonths[when.month - 1] : "";
    return formatText(out, capacity, "Program started under %s on %s, %s %2d, %04d at %02d:%02d:%02d.%02d\n",
                      machineMode == 0 ? "DOS" : "OS/2", weekday, month, when.day, when.year, when.hours,
                      when.minutes, when.seconds, when.hundredths);
}

void printRunHeader(const char* fileName) {
    reportPrint("%s", kRule);
    reportPrint("Checking file \"%s\"\n", fileName);
    if (redefinitionsOnly) {
        reportPrint("%s", "NOTE: \"/R\" option chosen: only redefinitions will be shown (won't affect ttls)\n");
    }
    reportPrint("%s", kRule);
    const uint8_t mode = platformMachineMode();
    DateTime now = {};
    platformDateTime(&now);
    char line[160];
    formatStartLine(line, sizeof line, mode, now);
    reportPrint("%s", line);
    reportPrint("%s\n", kRule);
}

void printSummary(const RunCounters& counters) {
    reportPrint("\n%s\n", kRule);
    if (counters.totalSequences != 0) {
        reportPrint("%llu total escape sequences detected\n",
                    static_cast<unsigned long long>(counters.totalSequences));
        reportPrint("%llu potentially harmful escape sequences detected\n",
                    static_cast<unsigned long long>(counters.harmfulSequences));
    } else {
        reportPrint("%s", "No escape sequences detected\n");
    }
    reportPrint("\ntotal bytes checked=%lld\n", static_cast<long long>(counters.bytesChecked));
}

int runStatus(const RunCounters& counters) {
    if (counters.keyReassignmentSeen) return 4;
    if (counters.sequenceSeen) return 3;
    return 0;
}

int runProgram(int argc, char** argv) {
    platformStart();
    printBanner();
    // The help and version requests count only when no file of that name
    // exists: an existing name is always a name.
    if (argc < 2 || (asksForHelp(argv[1]) && !platformPathExists(argv[1]))) {
        printHelp();
        return 1;
    }
    if (std::strcmp(argv[1], "--version") == 0 && !platformPathExists(argv[1])) return 0;

    CommandLine commandLine;
    parseCommandLine(argc, argv, &commandLine);
    if (commandLine.switchGiven) redefinitionsOnly = true;
    if (commandLine.badArgument != nullptr) {
        reportPrint("%cError - Invalid Argument: \"%s\"\n", 7, commandLine.badArgument);
        return 2;
    }

    const char* name = commandLine.shownName;
    InputFile file;
    // "-" is standard input, unless a file of that name exists.
    const bool standardInput = std::strcmp(commandLine.openName, "-") == 0 && !platformPathExists("-");
    const InputKind kind =
        standardInput ? platformOpenStandardInput(&file) : platformOpenInput(commandLine.openName, &file);
    if (kind == kInputNotOpened) {
        reportPrint("Error - Can't open infile \"%s\"\n\n", name);
        return 2;
    }

    ByteSource source = {readInputFile, &file};
    int64_t length = kInputRegular == kind ? platformFileLength(&file) : kStreamLength;
    if (length < 0) length = kStreamLength;  // not measurable: read it to its end
    const bool empty = length == kStreamLength ? scanPeek(&source) == 0 : length == 0;
    if (empty) {
        platformCloseInput(&file);
        reportPrint("File \"%s\" is empty!\n\n", name);
        return 2;
    }

    printRunHeader(name);
    RunCounters counters = {};
    const bool readToEnd = scanFile(&source, length, &counters);
    platformCloseInput(&file);
    printSummary(counters);
    if (!readToEnd) {
        reportPrint("Error - Can't read infile \"%s\"\n\n", name);
        return counters.keyReassignmentSeen ? 4 : 2;
    }
    return runStatus(counters);
}

void endProgram(int status) {
    reportFlush();
    if (reportFailed() && (status == 0 || status == 1)) status = 2;
    platformExit(status);
}
