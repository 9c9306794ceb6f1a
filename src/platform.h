// The operating system's services, in one place: the console key wait, the
// machine mode, the local date and time, the input file and standard output.
// Every difference between operating systems stays in this
// module.
#ifndef SEQWARD2_PLATFORM_H
#define SEQWARD2_PLATFORM_H

#include <cstddef>
#include <cstdint>

/// The local date and time as the run header shows it.
struct DateTime {
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
    uint8_t hundredths;
    uint8_t day;
    uint8_t month;
    uint16_t year;
    int16_t timeZone;  // minutes west of UTC; not shown
    uint8_t weekday;   // 0 = Sunday
};

// Every system this program runs on is in protected mode.

/// The machine mode: 0 is real mode (shown as "DOS"), anything else protected mode (shown as "OS/2").
uint8_t platformMachineMode();

/// The local date and time, with the weekday (0 = Sunday) and hundredths of a second.
void platformDateTime(DateTime* out);

// The key wait returns at once when no key can answer the prompt: without a
// console keyboard, when standard output is not that terminal (the prompt went
// elsewhere), or when the process runs in the background of a shell with job
// control.

/// Waits for one key on the console keyboard (never standard input), without echo, the whole key thrown away; without one, returns at once.
void platformWaitKey();

// Standard output must not become the input file's descriptor when it was
// closed, and a closed pipe must give a failed write rather than end the
// process.

/// Readies the process for the run.
void platformStart();

/// Writes all of data to standard output; false when that fails.
bool platformWriteOutput(const char* data, size_t length);

/// Writes all of data to standard error; false when that fails.
bool platformWriteError(const char* data, size_t length);

/// The system's code for why the last failed write to standard output or standard error failed (as InputFile::error), 0 for none.
int platformWriteFailure();

// Names are in UTF-8 on Windows too.

/// What looking a name up, exactly as given, tells.
enum PathLookup {
    kPathExists,   // an existing file-system entry (a link itself counts)
    kPathMissing,  // the system says no such entry is there (ENOENT, ENOTDIR)
    kPathUnknown,  // the name could not be looked up (no permission, a loop of links, too long, ...)
};

/// Looks the name up exactly as given, without following a last link.
PathLookup platformLookUpPath(const char* name);

/// True when the name, exactly as given, names an existing file-system entry.
bool platformPathExists(const char* name);

#if defined(_WIN32)
/// The command line wmain receives in UTF-16, as UTF-8 strings (argv[argc] is nullptr) that live until the process ends.
char** platformUtf8Arguments(int argc, wchar_t** wideArguments);
#endif

/// What kind of input a name opened.
enum InputKind {
    kInputNotOpened,  // cannot be opened, or names a directory
    kInputRegular,    // a regular file: read up to its measured length
    kInputStream,     // a pipe, FIFO, device or socket: read to its end
};

/// An open input file, and why it could not be opened or read.
struct InputFile {
    int handle;
    int error;  // the system's code for the last failed open or read (errno; on Windows GetLastError), 0 for none
};

/// Opens a file for binary reading, and tells what kind of input it is; kInputNotOpened sets file->error.
InputKind platformOpenInput(const char* name, InputFile* file);

/// Takes standard input as the input file, read as a stream to its end; kInputNotOpened (file->error set) when it is a directory; closed, its reads fail.
InputKind platformOpenStandardInput(InputFile* file);

/// Reads up to size bytes: the count read, 0 at the end of the file, -1 on a read error (file->error set).
long platformReadInput(InputFile* file, unsigned char* buffer, size_t size);

// A stream's reader may wait for its writer (a pipe, a terminal, a socket):
// before it does, the output made so far is written out, so that a pipeline
// sees it while the writer pauses. A regular file never waits.

/// True when a read of the input would not wait now (bytes, its end or an error are there); false when it would wait, or when the system cannot tell.
bool platformInputReady(InputFile* file);

/// The file's length in bytes (the position at its end), the read position left where it was.
int64_t platformFileLength(InputFile* file);

/// Reads up to size bytes from offset on, the read position left where it was: the count read, or -1 on an error.
long platformReadAt(InputFile* file, int64_t offset, unsigned char* buffer, size_t size);

/// Closes the file.
void platformCloseInput(InputFile* file);

/// The system's words for an error code of InputFile::error ("No such file or directory"), at most capacity - 1 bytes and a NUL in out, with no line end or closing full stop; gives out.
const char* platformErrorText(int error, char* out, size_t capacity);

#endif
