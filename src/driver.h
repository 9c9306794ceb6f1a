// The run driver: banner, help screen, command line, run header, summary and
// exit status.
#ifndef SEQWARD2_DRIVER_H
#define SEQWARD2_DRIVER_H

#include <cstddef>

#include "platform.h"
#include "scan.h"

// What the command line asks for.
struct CommandLine {
    const char* openName;     // the file to open: argument 1 as typed, cut at a glued switch
    const char* shownName;    // the same name upcased, as every message shows it
    const char* badArgument;  // the upcased second argument when it is not the switch, else nullptr
    bool switchGiven;         // /R, glued or as the second argument
};

// Reads argument 1 and 2 (argv[1], argv[2]); argc counts the program's name.
// Needs argc >= 2. Changes argv[1] (cut at a glued switch) and argv[2]
// (upcased) in place.
void parseCommandLine(int argc, char** argv, CommandLine* commandLine);

// The "Program started ..." line, with its line end, for a machine mode and a
// date and time.
size_t formatStartLine(char* out, size_t capacity, unsigned char machineMode, const DateTime& when);

void printRunHeader(const char* fileName);

// The messages that show a name from outside the program.
enum NameMessage {
    kInvalidArgument,  // the second argument is not the switch
    kCannotOpen,
    kEmptyFile,
    kCannotRead,
};

// Prints one of the messages with the name rendered safely.
void printNameMessage(NameMessage message, const char* name);
void printSummary(const RunCounters& counters);

// The exit status for a completed scan: 4 key reassignments, 3 sequences, 0 none.
int runStatus(const RunCounters& counters);

// The whole run, from the banner to the status; returns the status.
int runProgram(int argc, char** argv);

// Flushes standard output and ends the process with the status (2 instead of
// 0 or 1 when the report could not be written).
[[noreturn]] void endProgram(int status);

#endif
