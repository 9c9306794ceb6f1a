// The console reading of today's terminals that restarts a sequence at every
// ESC (ConsoleReader): a sequence begins at ESC "[", 0x9B or C2 9B and ends
// at its first letter outside double quotes (text.h's rule), unless an ESC or
// a CSI cuts it short first, where the reading starts afresh. It reads as the
// VT500 parser does (vt.h): in chunks of any size, with the same results
// wherever they are cut, a byte 0x80-0x9F told a C1 control or the middle of
// a character by the same rule, in fixed memory, allocating nothing and never
// throwing.
#ifndef SEQWARD2_CONSOLE_H
#define SEQWARD2_CONSOLE_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"
#include "vt.h"

/// One sequence as a console that restarts at ESC collects it; valid only during the call.
struct ConsoleSequence {
    char* text;                 ///< the bytes after the introducer up to the final byte, then a NUL; the handler may change them
    uint16_t collectedLength;   ///< bytes kept before the NUL (at most kConsoleTextCapacity - 1); the last is the final byte
    bool complete;              ///< ended by its final byte (false: by the end of the input, or cut short while ConsoleReader::everyByte is set)
    uint64_t realLength;        ///< bytes of the sequence text in the input; more than collectedLength when overlong
    uint64_t startOffset;       ///< input offset of the introducer's first byte (ESC, 0x9B, or the C2 of C2 9B)
    uint64_t endOffset;         ///< input offset of the final byte (or of the input's last byte)
    VtForm form;                ///< ESC [ (kSevenBit), 0x9B (kEightBit), C2 9B (kEightBitUtf8)
};

/// Where a ConsoleReader delivers its sequences.
struct ConsoleHandler {
    void (*onSequence)(void* context, const ConsoleSequence& sequence);  ///< called once per sequence, in input order
    void* context;                                                       ///< handed to onSequence
};

/// The restarting console reading's whole state; set up with consoleInit, then changed only by consoleFeed and consoleFinish.
struct ConsoleReader {
    uint8_t state;                    ///< looking, after ESC, or collecting (internal numbering)
    bool insideQuotes;                ///< collecting: between double quotes
    VtForm form;                      ///< collecting: how the introducer was written
    uint16_t collected;               ///< collecting: bytes kept
    uint64_t realLength;              ///< collecting: bytes of text read
    uint64_t startOffset;             ///< collecting or after ESC: where the introducer began
    uint64_t position;                ///< bytes fed so far
    VtUtf8 utf8;                      ///< the UTF-8 state at the start of the next chunk
    VtFinals finals;                  ///< sequences with these final bytes are delivered (all after consoleInit)
    bool stopAtSequence;              ///< consoleFeed returns right after delivering a sequence (false after consoleInit)
    bool everyByte;                   ///< a sequence that an ESC or a CSI cuts short is delivered too, complete false (false after consoleInit; kept by consoleFinish)
    unsigned char held[kVtHeldCapacity];  ///< the last bytes fed, not read yet (as VtReader::held)
    uint8_t heldCount;                ///< how many
    char text[kConsoleTextCapacity];  ///< the text in hand
};

/// Sets up reader for a new input, every sequence delivered.
void consoleInit(ConsoleReader* reader);

/// Reads the next length bytes of the input, delivering every sequence they complete to handler; gives the bytes read (fewer than length only when stopAtSequence stopped it after a sequence).
size_t consoleFeed(ConsoleReader* reader, const unsigned char* data, size_t length, const ConsoleHandler& handler);

/// What consoleNext read: how many bytes, and the sequence they completed, if one did.
struct ConsoleNext {
    size_t taken;
    bool found;
    ConsoleSequence sequence;  ///< valid until the reader is called again
};

/// Reads on in the next length bytes up to the first sequence they complete (the reader stops at it, whatever
/// stopAtSequence says), and gives it: the caller asks again for the rest.
ConsoleNext consoleNext(ConsoleReader* reader, const unsigned char* data, size_t length);

/// Reads the length bytes at data, one whole short sequence: ESC "[", bytes with no letter, double quote, ESC or byte
/// from 0x80 up, then a letter (consoleIdle holds, length at most kConsoleTextCapacity), as consoleNext would.
ConsoleNext consoleShortWhole(ConsoleReader* reader, const unsigned char* data, size_t length);

/// Ends the input as consoleFinish does, and gives the sequence still being collected, if there was one.
ConsoleNext consoleFinishNext(ConsoleReader* reader);

/// True when the reader looks for an introducer with nothing half read: what comes next starts afresh.
bool consoleIdle(const ConsoleReader& reader);

/// True when the console reader looks for an introducer with nothing held back or half read that the byte next would
/// go on with (a character open ends at a byte below 0x80).
bool consoleAtRest(const ConsoleReader& reader, unsigned char next);

/// Passes over the length bytes at data that an idle reader reads without delivering anything (vtQuietSpan tells how many).
void consoleSkip(ConsoleReader* reader, const unsigned char* data, size_t length);

/// Where the sequence in hand (or an introducer half read) began, or kNoOffset when the reader is idle.
uint64_t consoleOpenFrom(const ConsoleReader& reader);

/// Where the bytes held back begin (read with the next chunk: they follow the bytes read), or kNoOffset for none.
uint64_t consoleHeldFrom(const ConsoleReader& reader);

/// Whether a console reader is in the middle of a sequence (its introducer began at startOffset).
bool consoleCollecting(const ConsoleReader& reader);

/// Ends the input: a sequence still being collected is delivered with complete false (whatever its last byte); then as consoleInit, finals kept.
void consoleFinish(ConsoleReader* reader, const ConsoleHandler& handler);

#endif
