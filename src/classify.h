// The classifier: what the classic console makes of one sequence, by its
// final byte, with the rows of the table of known sequences: its mnemonic and
// name, its parameter values and its detail lines. It describes; it counts
// nothing, keeps nothing and writes to no report.
#ifndef SEQWARD2_CLASSIFY_H
#define SEQWARD2_CLASSIFY_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"
#include "findings.h"
#include "keys.h"

/// The classifier's working space, owned by whoever describes sequences: the parameter values and the key decoder's buffers.
struct ClassicWork {
    int64_t values[kMaxParameters];
    KeyWork keys;
};

/// What the classic console makes of one sequence.
struct ClassicDescription {
    const char* mnemonic;  // "CUU", "ED", "!!!", "***" ...
    const char* name;      // "Cursor Up", "Keyboard Key Reassignment", "Unknown escape sequence detected!" ...
    Severity severity;     // harmful for a key reassignment
    int valueCount;        // the values split from the text (in work.values), as its row reads them
    bool valuesCut;        // more values followed than were kept, or one was past 64 signed bits (it wraps)
    const Reassignment* reassignment;  // a key reassignment taken apart (in work.keys), else nullptr
};

/// Describes a classic sequence, its values and reassignment in work.
void describeClassic(ClassicWork& work, const ClassicSequence& sequence, ClassicDescription& description);

/// Writes the report lines of a classic sequence (its mnemonic line and detail lines, six blanks in front of each) at out; gives the end.
char* classicLines(ClassicWork& work, const ClassicSequence& sequence, char* out);

#endif
