// POSIX implementation of the platform layer (Linux, macOS and the BSDs).
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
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
// The key wait. The terminal is put into a mode without echo, line editing or
// signal keys (so Ctrl-C is just a key), and put back on every way out: after
// the key, and from a handler if the process is told to end while it waits.

namespace {

int waitTerminal = -1;
struct termios waitSaved;
const int kEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void restoreAndEnd(int signalNumber) {
    if (waitTerminal >= 0) tcsetattr(waitTerminal, TCSANOW, &waitSaved);
    (void)signal(signalNumber, SIG_DFL);
    (void)raise(signalNumber);
}

long readTerminal(int terminal, unsigned char* buffer, size_t size) {
    for (;;) {
        ssize_t got = read(terminal, buffer, size);
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

}  // namespace

void platformWaitKey() {
    int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return;  // no console keyboard: nothing to wait for
    if (tcgetattr(terminal, &waitSaved) != 0) {
        close(terminal);
        return;
    }
    struct sigaction previous[sizeof kEndSignals / sizeof kEndSignals[0]];
    struct sigaction onEnd = {};
    onEnd.sa_handler = restoreAndEnd;
    sigemptyset(&onEnd.sa_mask);
    waitTerminal = terminal;
    for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i) {
        sigaction(kEndSignals[i], &onEnd, &previous[i]);
    }

    struct termios raw = waitSaved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal, TCSANOW, &raw);

    unsigned char key[64];
    if (readTerminal(terminal, key, 1) == 1) {
        // A key such as an arrow sends several bytes at once: read what
        // follows within a tenth of a second, so none of it reaches the shell.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 1;
        tcsetattr(terminal, TCSANOW, &raw);
        while (readTerminal(terminal, key, sizeof key) > 0) {
        }
    }
    tcflush(terminal, TCIFLUSH);
    tcsetattr(terminal, TCSANOW, &waitSaved);

    for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i) {
        sigaction(kEndSignals[i], &previous[i], nullptr);
    }
    waitTerminal = -1;
    close(terminal);
}

// ---------------------------------------------------------------------------
// Process and standard output.

void platformStart() {
    // A closed standard descriptor would be handed to the input file by the
    // next open; fill it with a read-only /dev/null so that writes to it fail.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            (void)open("/dev/null", O_RDONLY);
        }
    }
    (void)signal(SIGPIPE, SIG_IGN);
}

bool platformWriteOutput(const char* data, size_t length) {
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}


// ---------------------------------------------------------------------------
// The input file.

bool platformPathExists(const char* name) {
    struct stat info;
    return lstat(name, &info) == 0;
}

InputKind platformOpenInput(const char* name, InputFile* file) {
    int handle = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) return kInputNotOpened;
    struct stat info;
    if (fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(handle);
        return kInputNotOpened;
    }
    file->handle = handle;
    return S_ISREG(info.st_mode) ? kInputRegular : kInputStream;
}

long platformReadInput(InputFile* file, unsigned char* buffer, size_t size) {
    for (;;) {
        ssize_t got = read(file->handle, buffer, size);
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) return -1;
    }
}

int64_t platformFileLength(InputFile* file) {
    off_t here = lseek(file->handle, 0, SEEK_CUR);
    off_t end = lseek(file->handle, 0, SEEK_END);
    lseek(file->handle, here, SEEK_SET);
    return static_cast<int64_t>(end);
}

void platformCloseInput(InputFile* file) {
    close(file->handle);
    file->handle = -1;
}
