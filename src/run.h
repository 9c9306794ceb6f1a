// What one run of the scan is told and what it counts: the plain values that
// the driver, the scanner and the classifier share.
#ifndef SEQWARD2_RUN_H
#define SEQWARD2_RUN_H

#include <cstdint>

/// The run's options, made once by the command-line parser and passed as a value.
struct Options {
    bool redefinitionsOnly;  // /R: per-sequence lines for the harmful only
    bool allTerminals;       // /A: also what today's terminals would do, on lines marked "+"
    bool json;               // /J: JSON Lines for programs in place of the text report
    bool html;               // /H: an HTML page that draws the file, its findings marked, in place of the report
    bool safeCopy;           // /S: a copy safe to show on standard output, the summary on standard error
    bool plainText;          // /T: with safeCopy, the copy is the plain text (no sequence kept)
    bool view;               // /V: the file drawn as the page draws it, as text rows with colours, as /S writes its copy
};

/// What the scan counts; 64 bits wide, so no count wraps.
struct RunCounters {
    uint64_t totalSequences;     // introducers ESC "[" found
    uint64_t harmfulSequences;   // key reassignments (final byte "p")
    int64_t bytesChecked;        // bytes read from the input
    uint64_t terminalSequences;  // with /A: what today's terminals act on, as the extra reading finds it
    uint64_t terminalHarmful;    // of those, the potentially harmful
};

#endif
