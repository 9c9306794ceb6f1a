// POSIX implementation of the platform layer (Linux, macOS and the BSDs).
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

uint8_t platformMachineMode() { return 1; }

void platformDateTime(DateTime* out) {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    struct tm local = {};
    localtime_r(&seconds, &local);
    out->hours = static_cast<uint8_t>(local.tm_hour);
    out->minutes = static_cast<uint8_t>(local.tm_min);
    out->seconds = static_cast<uint8_t>(local.tm_sec);
    out->hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000L);
    out->day = static_cast<uint8_t>(local.tm_mday);
    out->month = static_cast<uint8_t>(local.tm_mon + 1);
    out->year = static_cast<uint16_t>(local.tm_year + 1900);
    out->timeZone = 0;  // the report does not show it
    out->weekday = static_cast<uint8_t>(local.tm_wday);
}

// ---------------------------------------------------------------------------
// The key wait. It happens only where a key can be typed in answer to the
// prompt: standard output must be the controlling terminal (so the prompt
// shows where the key is read), and this process must be in that terminal's
// foreground process group (a job started with "&" is not waited on). The
// terminal is put into a mode without echo, line editing or signal keys (so
// Ctrl-C is just a key), and put back on every way out: after the key, and
// from a handler if the process is told to end while it waits.
//
// Job control: SIGTTOU and SIGTTIN are blocked for the wait, so a setting
// made or a read tried while the process is in the background fails at once
// instead of stopping it ("Stopped (tty output)"). A stop by SIGTSTP first
// puts the terminal back; after SIGCONT the wait's mode is put in force again
// (a shell sets its own mode while the job is stopped). Continued in the
// background, the wait ends without a key. Settings are made only while the
// process is in the foreground: once a shell has taken the terminal back, its
// settings are the shell's.

namespace {

int waitTerminal = -1;
struct termios waitSaved;  // the settings from before the wait
struct termios waitMode;   // the settings the key is read in
const int kEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
struct sigaction stopAction;  // the SIGTSTP handler, set again after each stop

/// True when standard output is the controlling terminal of this process's session.
bool outputIsControllingTerminal() {
    // tcgetsid answers only for the caller's own controlling terminal: for
    // any other terminal, a file or a pipe it fails. (/dev/tty itself cannot
    // be compared with standard output by device number: it is a device of
    // its own that stands for whichever terminal controls the caller.)
    const pid_t session = tcgetsid(STDOUT_FILENO);
    return session != -1 && session == getsid(0);
}

/// True when this process is in the terminal's foreground process group.
bool inForeground(int terminal) { return tcgetpgrp(terminal) == getpgrp(); }

/// Puts the wait's mode in force on the terminal, while the process is in its foreground.
void applyWaitMode() {
    if (waitTerminal >= 0 && inForeground(waitTerminal)) tcsetattr(waitTerminal, TCSANOW, &waitMode);
}

/// Puts the settings from before the wait back, while the process is in the terminal's foreground.
void restoreTerminal() {
    if (waitTerminal >= 0 && inForeground(waitTerminal)) tcsetattr(waitTerminal, TCSANOW, &waitSaved);
}

void restoreAndEnd(int signalNumber) {
    restoreTerminal();
    (void)signal(signalNumber, SIG_DFL);
    (void)raise(signalNumber);
}

void reapplyOnContinue(int) {
    const int savedErrno = errno;
    applyWaitMode();
    errno = savedErrno;
}

// A stop asked for by SIGTSTP: the terminal is put back, the process stops
// as it would without the handler, and once continued the wait's mode is
// put in force again (also when the stop was discarded, as it is for an
// orphaned process group).
void restoreAndStop(int) {
    const int savedErrno = errno;
    restoreTerminal();
    (void)signal(SIGTSTP, SIG_DFL);
    (void)raise(SIGTSTP);  // held until the signal is unblocked below
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sigaction(SIGTSTP, &stopAction, nullptr);
    applyWaitMode();
    errno = savedErrno;
}

/// Reads from the terminal, trying again when a signal interrupts the read.
long readTerminal(int terminal, unsigned char* buffer, size_t size) {
    for (;;) {
        ssize_t got = read(terminal, buffer, size);
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

/// Waits for the first byte of a key; false when the wait ends without one (moved to the background, or the terminal went away).
bool readFirstKeyByte(int terminal) {
    unsigned char key;
    for (;;) {
        if (!inForeground(terminal)) return false;
        const ssize_t got = read(terminal, &key, 1);
        if (got == 1) return true;
        // Interrupted by a stop and a continue: the foreground is asked
        // again before the next read.
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace

void platformWaitKey() {
    if (!outputIsControllingTerminal()) return;  // the prompt is not on a terminal: no wait
    int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return;  // no console keyboard: nothing to wait for
    if (!inForeground(terminal) || tcgetattr(terminal, &waitSaved) != 0) {
        close(terminal);
        return;
    }

    sigset_t jobControl;
    sigemptyset(&jobControl);
    sigaddset(&jobControl, SIGTTOU);
    sigaddset(&jobControl, SIGTTIN);
    sigset_t previousMask;
    sigprocmask(SIG_BLOCK, &jobControl, &previousMask);

    waitMode = waitSaved;
    waitMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    waitMode.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    waitMode.c_cc[VMIN] = 1;
    waitMode.c_cc[VTIME] = 0;
    waitTerminal = terminal;

    // No SA_RESTART: a read interrupted by a stop and a continue returns, so
    // that the foreground is asked again.
    struct sigaction onEnd = {};
    onEnd.sa_handler = restoreAndEnd;
    sigemptyset(&onEnd.sa_mask);
    struct sigaction previousEnd[sizeof kEndSignals / sizeof kEndSignals[0]];
    for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i) {
        sigaction(kEndSignals[i], &onEnd, &previousEnd[i]);
    }
    struct sigaction onContinue = {};
    onContinue.sa_handler = reapplyOnContinue;
    sigemptyset(&onContinue.sa_mask);
    struct sigaction previousContinue;
    sigaction(SIGCONT, &onContinue, &previousContinue);
    stopAction = {};
    stopAction.sa_handler = restoreAndStop;
    sigemptyset(&stopAction.sa_mask);
    struct sigaction previousStop;
    sigaction(SIGTSTP, nullptr, &previousStop);
    const bool catchStop = previousStop.sa_handler != SIG_IGN;  // an ignored stop stays ignored
    if (catchStop) sigaction(SIGTSTP, &stopAction, nullptr);

    applyWaitMode();
    if (readFirstKeyByte(terminal)) {
        // A key such as an arrow sends several bytes at once: read what
        // follows within a tenth of a second, so none of it reaches the shell.
        waitMode.c_cc[VMIN] = 0;
        waitMode.c_cc[VTIME] = 1;
        applyWaitMode();
        unsigned char key[64];
        while (readTerminal(terminal, key, sizeof key) > 0) {
        }
        if (inForeground(terminal)) tcflush(terminal, TCIFLUSH);
    }

    // From here no handler may run: a continue would put the wait's mode
    // back after the terminal was restored. A signal that comes meanwhile
    // waits for the handlers from before the wait.
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signalNumber : kEndSignals) sigaddset(&handled, signalNumber);
    sigaddset(&handled, SIGCONT);
    sigaddset(&handled, SIGTSTP);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    restoreTerminal();
    waitTerminal = -1;
    if (catchStop) sigaction(SIGTSTP, &previousStop, nullptr);
    sigaction(SIGCONT, &previousContinue, nullptr);
    for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i) {
        sigaction(kEndSignals[i], &previousEnd[i], nullptr);
    }
    close(terminal);
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

// ---------------------------------------------------------------------------
// Process and standard output.

void platformStart() {
    // A closed standard descriptor would be handed to the input file by the
    // next open; fill it with /dev/null opened the other way round, so that
    // what is done with it still fails: writes to standard output or error,
    // and reads of standard input ("-" with standard input closed is a read
    // error, not an empty file).
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            (void)open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        }
    }
    (void)signal(SIGPIPE, SIG_IGN);
}

namespace {

int lastWriteFailure = 0;

bool writeAll(int descriptor, const char* data, size_t length) {
    while (length > 0) {
        ssize_t written = write(descriptor, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            lastWriteFailure = errno;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool platformWriteOutput(const char* data, size_t length) { return writeAll(STDOUT_FILENO, data, length); }

bool platformWriteError(const char* data, size_t length) { return writeAll(STDERR_FILENO, data, length); }

int platformWriteFailure() { return lastWriteFailure; }

// ---------------------------------------------------------------------------
// The input file.

PathLookup platformLookUpPath(const char* name) {
    struct stat info;
    if (lstat(name, &info) == 0) return kPathExists;
    return errno == ENOENT || errno == ENOTDIR ? kPathMissing : kPathUnknown;
}

bool platformPathExists(const char* name) { return platformLookUpPath(name) == kPathExists; }

namespace {

/// Keeps an opened handle as file's input unless it cannot be examined or is a directory (then closed, and the error kept); gives its kind.
InputKind keepInput(int handle, InputFile* file, bool regularAllowed) {
    file->handle = -1;
    file->error = 0;
    if (handle < 0) {
        file->error = errno;
        return kInputNotOpened;
    }
    struct stat info;
    const bool examined = fstat(handle, &info) == 0;
    if (!examined || S_ISDIR(info.st_mode)) {
        file->error = examined ? EISDIR : errno;
        close(handle);
        return kInputNotOpened;
    }
    file->handle = handle;
    return regularAllowed && S_ISREG(info.st_mode) ? kInputRegular : kInputStream;
}

}  // namespace

InputKind platformOpenInput(const char* name, InputFile* file) {
    return keepInput(open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC), file, true);
}

InputKind platformOpenStandardInput(InputFile* file) {
    // A descriptor of its own, so that closing the input leaves descriptor 0
    // alone.
    return keepInput(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3), file, false);
}

long platformReadInput(InputFile* file, unsigned char* buffer, size_t size) {
    for (;;) {
        ssize_t got = read(file->handle, buffer, size);
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) {
            file->error = errno;
            return -1;
        }
    }
}

bool platformInputReady(InputFile* file) {
    // A poll that does not wait: bytes, the writer's end or an error mean
    // the read returns at once. A descriptor poll cannot watch (some systems
    // say so of terminals) tells nothing.
    struct pollfd watched = {};
    watched.fd = file->handle;
    watched.events = POLLIN;
    for (;;) {
        const int ready = poll(&watched, 1, 0);
        if (ready >= 0) return ready > 0 && (watched.revents & POLLNVAL) == 0;
        if (errno != EINTR) return false;
    }
}

int64_t platformFileLength(InputFile* file) {
    off_t here = lseek(file->handle, 0, SEEK_CUR);
    off_t end = lseek(file->handle, 0, SEEK_END);
    lseek(file->handle, here, SEEK_SET);
    return static_cast<int64_t>(end);
}

long platformReadAt(InputFile* file, int64_t offset, unsigned char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(file->handle, buffer + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

void platformCloseInput(InputFile* file) {
    close(file->handle);
    file->handle = -1;
}

const char* platformErrorText(int error, char* out, size_t capacity) {
    if (capacity == 0) return out;
    // The program sets no locale: the words are the C locale's, the same on
    // every run. strerror gives a text for any number.
    const char* text = std::strerror(error);
    size_t length = std::strlen(text);
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return out;
}
