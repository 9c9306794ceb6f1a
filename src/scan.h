// The escape sequence scanner, the sequence classifier, the parameter
// splitter and the mode and rendition describers.
#ifndef SEQWARD2_SCAN_H
#define SEQWARD2_SCAN_H

#include <cstddef>
#include <cstdint>

// Set by the /R switch: the report shows key reassignments only. No counter
// depends on it.
extern bool redefinitionsOnly;

struct RunCounters {
    uint64_t totalSequences;    // introducers ESC "[" found
    uint64_t harmfulSequences;  // key reassignments (final byte "p")
    int64_t bytesChecked;       // bytes read from the input
    bool sequenceSeen;
    bool keyReassignmentSeen;
};

// Where the scanner takes its bytes from. read() gives the number of bytes
// placed in buffer (at most size), 0 at the end of the input, -1 on a read
// error. The program reads its input file through it; tests and the fuzzer
// hand the scanner memory, or a source that fails.
struct ByteSource {
    long (*read)(void* context, unsigned char* buffer, size_t size);
    void* context;
};

// The length to give scanFile for an input that is not a regular file: it is
// read to its end instead of up to a measured length.
constexpr int64_t kStreamLength = -1;

// The text kept of one sequence: at most this many bytes and a NUL.
constexpr size_t kSequenceCapacity = 1024;

// For a stream, reads its first block ahead so that the caller can tell an
// empty stream from one with content; scanFile starts with that block.
// Gives the number of bytes read, 0 for an empty stream, -1 on a read error.
long scanPeek(ByteSource* source);

// Reads the input from its first byte, up to length bytes (or to its end for
// kStreamLength), and has every ESC "[" sequence classified in file order.
// For a regular file that turns out shorter than length, each missing byte
// counts as 0xFF. Returns false when a read error stopped the scan.
bool scanFile(ByteSource* source, int64_t length, RunCounters* counters);

// Reports one collected sequence, chosen by its final byte: the byte at
// collectedLength - 1, or NUL when nothing was collected. sequenceText is the
// scanner's buffer of kSequenceCapacity bytes.
void classifySequence(char* sequenceText, uint16_t collectedLength, RunCounters* counters);

// The parameter value list: its capacity, and the splitter that fills it.
constexpr int kMaxParameters = 50;
int16_t splitParameters(const char* sequenceText, int16_t* values);

void describeSetMode(const int16_t* values);
void describeResetMode(const int16_t* values);
void describeRenditions(const int16_t* values, int16_t count);

#endif
