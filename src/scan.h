// The escape sequence scanner: reads the input once, finds every ESC "["
// sequence, collects its text and hands it to the classifier in file order.
#ifndef SEQWARD2_SCAN_H
#define SEQWARD2_SCAN_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"
#include "findings.h"
#include "report.h"
#include "run.h"
#include "sink.h"
#include "vt.h"

/// Where the scanner takes its bytes from: read() gives the count placed in buffer (at most size), 0 at the end, -1 on an error.
struct ByteSource {
    long (*read)(void* context, unsigned char* buffer, size_t size);
    void* context;
};

/// The length to scan an input that is not a regular file with: it is read to its end.
constexpr int64_t kStreamLength = -1;

/// What a scan reports into: the classifier, the run's counts and the report sink.
struct ScanOutput {
    Classifier& classifier;
    RunCounters& counters;
    ReportSink& sink;
};

/// The scanner's state: where it stands in the input, the sequence in hand, and its read buffer.
struct Scanner {
    enum State : unsigned char { kLooking, kAfterEsc, kCollecting };
    alignas(4096) unsigned char readBuffer[kReadBlock];
    State state;
    bool insideQuotes;
    uint16_t collected;  // bytes of the sequence in hand kept in text
    uint64_t beyond;     // bytes of it past those kept
    uint64_t position;   // input offset of the next byte scanPiece is given
    bool peeked;         // a stream's first block waits in the read buffer
    long peekedResult;   // its size, or -1 for a read error
    char text[kSequenceCapacity];
};

/// How the input ended.
enum class InputEnd { kWhole, kReadError };

/// Readies the scanner for a new input.
void scannerStart(Scanner& scanner);

/// Reads a stream's first block ahead, so that an empty stream can be told apart; gives its size, 0, or -1 on an error.
long scanPeek(Scanner& scanner, ByteSource& source);

/// Scans the next length bytes of the input, reporting each sequence that ends in them.
void scanPiece(Scanner& scanner, const unsigned char* data, size_t length, ScanOutput output);

/// Scans the next bytes as scanPiece does for as long as the readings of today's terminals would pass over them
/// without a word, the scanner looking for an introducer: stops before an ESC that begins anything but a short CSI
/// of printable bytes, before an ENQ, and before a byte from 0x80 up that is no whole UTF-8 character from U+00A0
/// up; and after such a CSI whose final byte (as those readings end it) is in finals or that has intermediate
/// bytes, which those readings must read (from *loud on). Gives the bytes scanned; *loud is where the bytes those
/// readings must read begin (the bytes scanned when there are none).
size_t scanQuietly(Scanner& scanner, const unsigned char* data, size_t length, ScanOutput output,
                   const VtFinals& finals, size_t* loud);

/// With a sequence in hand, how many of the next bytes it takes up to its final byte (that byte included); 0 when it
/// does not end in them, or none is in hand.
size_t scanCompletion(const Scanner& scanner, const unsigned char* data, size_t length);

/// Ends the input: a sequence still open is reported with the bytes it has.
void scanFinish(Scanner& scanner, ScanOutput output);

/// A reading that takes each block of the input in the classic scan's place (and has the classic scan read it, in
/// pieces): read() for each block in order, finish() at the end of the input (the classic scan's end included).
struct PieceReader {
    void (*read)(void* context, const unsigned char* data, size_t length);
    void (*finish)(void* context, InputEnd end);
    void* context;
};

/// Reads and scans the whole input, up to length bytes (to its end for kStreamLength), each block through reader when
/// there is one; a regular file found shorter counts its missing bytes as 0xFF.
InputEnd scanInput(Scanner& scanner, ByteSource& source, int64_t length, ScanOutput output,
                   const PieceReader* reader = nullptr);

#endif
