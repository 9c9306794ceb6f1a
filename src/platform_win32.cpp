// Win32 implementation of the platform layer (Windows consoles; built with
// MSVC or MinGW-w64).
//
// The input file is opened with CreateFileW and read with ReadFile, so its
// bytes arrive as stored (no text-mode translation, no end at 0x1A). Its
// HANDLE travels in InputFile's int as a C runtime descriptor made with
// _open_osfhandle; closing the descriptor closes the handle. Standard output
// is written with WriteFile on the standard output handle, so a "\n" stays
// one byte whether the output is a console, a pipe or a file.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"

#if defined(__MINGW32__)
// The MinGW runtime expands wildcards on the command line by default; the
// program takes one file name, as typed, like any other Windows console
// program.
extern "C" {
int _dowildcard = 0;
}
#endif

// ---------------------------------------------------------------------------
// Names. Windows hands the command line over in UTF-16 (wmain), and every
// name the file system can hold can be written in it; the program works on
// UTF-8, and every file call converts the name back to UTF-16 for the wide
// API. A surrogate without its partner (Windows allows one in a name) is
// written like any other 16-bit code, in three bytes, so that the way back
// gives the very same name.

namespace {

/// The UTF-8 form of a NUL-terminated UTF-16 text.
std::string utf8FromWide(const wchar_t* text) {
    std::string out;
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t code = static_cast<uint16_t>(text[i]);
        const uint32_t next = static_cast<uint16_t>(text[i + 1]);
        if (code >= 0xD800 && code <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

/// The UTF-16 form of a UTF-8 text made by utf8FromWide (and perhaps cut at an ASCII byte); false for bytes that are not such a text.
bool wideFromUtf8(const char* text, std::wstring* out) {
    out->clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned char lead = *p++;
        uint32_t code;
        int more;
        if (lead < 0x80) {
            code = lead;
            more = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1Fu;
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0Fu;
            more = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07u;
            more = 3;
        } else {
            return false;
        }
        for (int k = 0; k < more; ++k, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            code = (code << 6) | (*p & 0x3Fu);
        }
        const uint32_t shortest = more == 1 ? 0x80 : more == 2 ? 0x800 : more == 3 ? 0x10000 : 0;
        if (code < shortest || code > 0x10FFFF) return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            *out += static_cast<wchar_t>(0xD800 + (code >> 10));
            *out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            *out += static_cast<wchar_t>(code);
        }
    }
    return true;
}

}  // namespace

char** platformUtf8Arguments(int argc, wchar_t** wideArguments) {
    static std::vector<std::string> texts;
    static std::vector<char*> arguments;
    texts.clear();
    for (int i = 0; i < argc; ++i) texts.push_back(utf8FromWide(wideArguments[i]));
    arguments.clear();
    for (std::string& text : texts) arguments.push_back(&text[0]);
    arguments.push_back(nullptr);
    return arguments.data();
}

uint8_t platformMachineMode() { return 1; }

void platformDateTime(DateTime* out) {
    SYSTEMTIME local;
    GetLocalTime(&local);
    out->hours = static_cast<uint8_t>(local.wHour);
    out->minutes = static_cast<uint8_t>(local.wMinute);
    out->seconds = static_cast<uint8_t>(local.wSecond);
    out->hundredths = static_cast<uint8_t>(local.wMilliseconds / 10);
    out->day = static_cast<uint8_t>(local.wDay);
    out->month = static_cast<uint8_t>(local.wMonth);
    out->year = static_cast<uint16_t>(local.wYear);
    out->timeZone = 0;  // the report does not show it
    out->weekday = static_cast<uint8_t>(local.wDayOfWeek);  // 0 = Sunday
}

// ---------------------------------------------------------------------------
// The key wait. The console's own input buffer (CONIN$, never a redirected
// standard input) is put into a mode without echo, line editing or Ctrl-C
// processing, so that any key, Ctrl-C included, is just a key; the mode is put
// back after the key, and from a handler if the console is closed or Ctrl-Break
// ends the process while it waits.

namespace {

HANDLE waitConsole = INVALID_HANDLE_VALUE;
DWORD waitSavedMode = 0;

BOOL WINAPI restoreOnEnd(DWORD) {
    if (waitConsole != INVALID_HANDLE_VALUE) SetConsoleMode(waitConsole, waitSavedMode);
    return FALSE;  // and let the default handling end the process
}

// Keys that only change other keys do not count as a key press.
bool isModifierKey(WORD virtualKey) {
    switch (virtualKey) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_LMENU:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
            return true;
        default:
            return false;
    }
}

}  // namespace

void platformWaitKey() {
    // The prompt went to standard output: when that is not the console (a
    // file or a pipe), no one sees it, and no key is waited for.
    DWORD outputMode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &outputMode)) return;
    HANDLE console = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;  // no console keyboard: nothing to wait for
    DWORD saved = 0;
    if (!GetConsoleMode(console, &saved)) {
        CloseHandle(console);
        return;
    }
    waitSavedMode = saved;
    waitConsole = console;
    SetConsoleCtrlHandler(restoreOnEnd, TRUE);
    SetConsoleMode(console, saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                         ENABLE_PROCESSED_INPUT | ENABLE_MOUSE_INPUT |
                                                         ENABLE_WINDOW_INPUT));

    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputA(console, &record, 1, &got)) break;  // the console went away
        if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !isModifierKey(record.Event.KeyEvent.wVirtualKeyCode)) {
            break;
        }
    }
    // The rest of the key (its release, and the further characters an
    // extended key may bring) is thrown away, so none of it reaches the
    // command interpreter afterwards.
    FlushConsoleInputBuffer(console);

    SetConsoleMode(console, saved);
    SetConsoleCtrlHandler(restoreOnEnd, FALSE);
    waitConsole = INVALID_HANDLE_VALUE;
    CloseHandle(console);
}

// ---------------------------------------------------------------------------
// Process and standard output.

void platformStart() {
    // No "insert a disk" or "drive not ready" dialog box: a file that cannot
    // be opened is reported like any other.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The report goes out through WriteFile; should anything reach the C
    // runtime's standard output, it stays byte for byte too.
    _setmode(_fileno(stdout), _O_BINARY);
}

namespace {

int lastWriteFailure = 0;

bool writeAll(DWORD which, const char* data, size_t length) {
    HANDLE output = GetStdHandle(which);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        lastWriteFailure = static_cast<int>(ERROR_INVALID_HANDLE);
        return false;
    }
    while (length > 0) {
        const DWORD piece = length > 0x10000000u ? 0x10000000u : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(output, data, piece, &written, nullptr)) {
            lastWriteFailure = static_cast<int>(GetLastError());
            return false;
        }
        if (written == 0) {
            lastWriteFailure = static_cast<int>(ERROR_WRITE_FAULT);
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

}  // namespace

bool platformWriteOutput(const char* data, size_t length) { return writeAll(STD_OUTPUT_HANDLE, data, length); }

bool platformWriteError(const char* data, size_t length) { return writeAll(STD_ERROR_HANDLE, data, length); }

int platformWriteFailure() { return lastWriteFailure; }


// ---------------------------------------------------------------------------
// The input file.

namespace {

HANDLE inputHandle(const InputFile* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(file->handle)); }

}  // namespace

PathLookup platformLookUpPath(const char* name) {
    std::wstring wide;
    // Bytes that are no UTF-16 text name nothing Windows can hold.
    if (!wideFromUtf8(name, &wide)) return kPathMissing;
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return kPathExists;
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:  // a folder on the way is not there
        case ERROR_DIRECTORY:       // a file stands where a folder would be
        case ERROR_INVALID_NAME:    // no entry can have this name
            return kPathMissing;
        default:
            return kPathUnknown;
    }
}

bool platformPathExists(const char* name) { return platformLookUpPath(name) == kPathExists; }

namespace {

// Windows' own code for "An operation is not supported on a directory",
// which not every SDK names: the reason given for a directory.
constexpr DWORD kDirectoryNotSupported = 336;

/// Gives kInputNotOpened with the error kept in file.
InputKind notOpened(InputFile* file, DWORD error) {
    file->handle = -1;
    file->error = static_cast<int>(error);
    return kInputNotOpened;
}

/// An open input handle as an InputFile: kInputRegular for a disk file, kInputStream for a pipe or a character device, kInputNotOpened (and the handle closed) for a directory.
InputKind takeInputHandle(HANDLE handle, InputFile* file) {
    BY_HANDLE_FILE_INFORMATION info;
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return notOpened(file, kDirectoryNotSupported);
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return notOpened(file, ERROR_TOO_MANY_OPEN_FILES);
    }
    file->error = 0;
    file->handle = descriptor;
    // Pipes and character devices (NUL, CON, a serial port) have no length
    // to measure: they are read to their end.
    return type == FILE_TYPE_DISK ? kInputRegular : kInputStream;
}

}  // namespace

InputKind platformOpenInput(const char* name, InputFile* file) {
    std::wstring wide;
    if (!wideFromUtf8(name, &wide)) return notOpened(file, ERROR_INVALID_NAME);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return notOpened(file, kDirectoryNotSupported);
    }
    // Shared for reading, writing and deletion: the file is only read, and
    // a file another program holds open can still be checked.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return notOpened(file, GetLastError());
    return takeInputHandle(handle, file);
}

InputKind platformOpenStandardInput(InputFile* file) {
    // A handle of its own, so that closing the input leaves the standard
    // handle alone.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        // Closed: a stream whose reads fail, as on the other systems (a
        // closed standard input is not an empty file).
        file->handle = -1;
        file->error = 0;
        return kInputStream;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &handle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return notOpened(file, GetLastError());
    }
    return takeInputHandle(handle, file) == kInputNotOpened ? kInputNotOpened : kInputStream;
}

long platformReadInput(InputFile* file, unsigned char* buffer, size_t size) {
    if (file->handle < 0) {
        file->error = ERROR_INVALID_HANDLE;
        return -1;
    }
    const DWORD wanted = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (ReadFile(inputHandle(file), buffer, wanted, &got, nullptr)) return static_cast<long>(got);
    const DWORD error = GetLastError();
    switch (error) {
        case ERROR_HANDLE_EOF:
        case ERROR_BROKEN_PIPE:  // the writing end of a pipe was closed: its end
            return 0;
        default:
            file->error = static_cast<int>(error);
            return -1;
    }
}

bool platformInputReady(InputFile* file) {
    if (file->handle < 0) return true;  // the read fails at once
    const HANDLE handle = inputHandle(file);
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            return true;
        case FILE_TYPE_PIPE: {
            // Bytes in the pipe, or its writing end closed: the read returns
            // at once. A peek that fails otherwise tells nothing.
            DWORD waiting = 0;
            if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr)) {
                return GetLastError() == ERROR_BROKEN_PIPE;
            }
            return waiting > 0;
        }
        default:
            // A console or another device: whether a read would wait cannot
            // be told without reading; taken as waiting.
            return false;
    }
}

int64_t platformFileLength(InputFile* file) {
    const HANDLE handle = inputHandle(file);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER here;
    here.QuadPart = 0;
    LARGE_INTEGER end;
    end.QuadPart = -1;
    SetFilePointerEx(handle, zero, &here, FILE_CURRENT);
    if (!SetFilePointerEx(handle, zero, &end, FILE_END)) end.QuadPart = -1;
    SetFilePointerEx(handle, here, nullptr, FILE_BEGIN);
    return static_cast<int64_t>(end.QuadPart);
}

long platformReadAt(InputFile* file, int64_t offset, unsigned char* buffer, size_t size) {
    const HANDLE handle = inputHandle(file);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER here;
    here.QuadPart = 0;
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(handle, zero, &here, FILE_CURRENT) || !SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) {
        return -1;
    }
    size_t got = 0;
    while (got < size) {
        DWORD n = 0;
        if (!ReadFile(handle, buffer + got, static_cast<DWORD>(size - got), &n, nullptr) || n == 0) break;
        got += n;
    }
    SetFilePointerEx(handle, here, nullptr, FILE_BEGIN);
    return static_cast<long>(got);
}

void platformCloseInput(InputFile* file) {
    if (file->handle >= 0) _close(file->handle);
    file->handle = -1;
}

const char* platformErrorText(int error, char* out, size_t capacity) {
    if (capacity == 0) return out;
    // The system's message in its own language, as UTF-8 (messages of
    // other languages are no ASCII); without one, the number.
    wchar_t wide[512];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(error),
                       0, wide, sizeof wide / sizeof wide[0], nullptr);
    std::string text = length > 0 ? utf8FromWide(wide)
                       : static_cast<DWORD>(error) == kDirectoryNotSupported
                           // Windows' words, for a system that lacks them (wine)
                           ? "An operation is not supported on a directory"
                           : "Windows error " + std::to_string(static_cast<DWORD>(error));
    // One line, without the line end and the closing full stop that the
    // messages have.
    const size_t lineEnd = text.find_first_of("\r\n");
    if (lineEnd != std::string::npos) text.erase(lineEnd);
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    const size_t kept = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), kept);
    out[kept] = '\0';
    return out;
}
