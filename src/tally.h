// The one tally and the one exit decision: what the readings find is
// counted once, here, as it is handed to the consumer, and a run's outcome
// (how far it went, what the tally counted, how the input ended, whether the
// report was written) decides the exit status, for the command and the
// library alike.
#ifndef SEQWARD2_TALLY_H
#define SEQWARD2_TALLY_H

#include <cstdint>

#include "findings.h"
#include "run.h"

/// How the input ended.
enum class InputEnd { kWhole, kReadError };

/// Counts a classic sequence.
inline void tallyClassic(RunCounters& counters, const ClassicSequence& sequence) {
    ++counters.totalSequences;
    if (classicReassignment(sequence)) ++counters.harmfulSequences;
}

/// Counts classic sequences that are not handed over (with only the harmful asked for, the others are counted in bulk; one a read error cuts short).
inline void tallyUnreported(RunCounters& counters, uint64_t count) { counters.totalSequences += count; }

/// Counts a finding of the readings of today's terminals, once (at its whole or first part); the rest of a string
/// that UTF-8 terminals drop is no more than the string already counted.
inline void tallyFinding(RunCounters& counters, const Finding& finding) {
    if (finding.part != FindingPart::kWhole && finding.part != FindingPart::kBegin) return;
    if (finding.kind == FindingKind::kReadOn && !readOnTaken(finding)) return;
    ++counters.terminalSequences;
    if (finding.severity == Severity::kHarmful) ++counters.terminalHarmful;
}

/// The exit statuses a script can test.
enum class ExitStatus : int {
    kClean = 0,         // read to its end, no escape sequence
    kHelp = 1,          // no argument: the help screen was shown
    kError = 2,         // bad argument, not opened, empty, not read to its end, or no report written
    kSequences = 3,     // escape sequences, none of them a key reassignment
    kReassignment = 4,  // at least one key reassignment
};

/// How far a run went, and what it found: all the exit status depends on.
struct RunOutcome {
    enum Stage : unsigned char { kHelpShown, kVersionShown, kBadArgument, kNotOpened, kEmpty, kScanned };
    Stage stage;
    InputEnd inputEnd;      // for a scanned input
    RunCounters counters;   // for a scanned input
    bool reportWritten;     // every byte of the report reached its target
    bool copyLost;          // /S: the copy could not be written (status 2, whatever the file holds)
};

/// The exit status for a run's outcome: 2 when /S's copy was lost; else what the file holds decides (3 and 4 stand even when the report was lost); 0 and 1 become 2 without a report.
ExitStatus decideStatus(const RunOutcome& outcome);

#endif
