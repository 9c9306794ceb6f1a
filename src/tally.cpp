#include "tally.h"

ExitStatus decideStatus(const RunOutcome& outcome) {
    // What the file holds decides first: a key reassignment found before a
    // read error still stands, and 3 and 4 stand even when the report was
    // lost, since they describe the file and scripts test them.
    // Of the two readings with /A, the worse decides.
    if (outcome.copyLost) return ExitStatus::kError;
    if (outcome.stage == RunOutcome::kScanned) {
        const RunCounters& counts = outcome.counters;
        if (counts.harmfulSequences != 0 || counts.terminalHarmful != 0) return ExitStatus::kReassignment;
        if (outcome.inputEnd == InputEnd::kReadError) return ExitStatus::kError;
        if (counts.totalSequences != 0 || counts.terminalSequences != 0) return ExitStatus::kSequences;
    }
    switch (outcome.stage) {
        case RunOutcome::kBadArgument:
        case RunOutcome::kNotOpened:
        case RunOutcome::kEmpty:
            return ExitStatus::kError;
        case RunOutcome::kHelpShown:
        case RunOutcome::kVersionShown:
        case RunOutcome::kScanned:
            break;
    }
    // A clean verdict or the help is not given for a report nobody could read.
    if (!outcome.reportWritten) return ExitStatus::kError;
    return outcome.stage == RunOutcome::kHelpShown ? ExitStatus::kHelp : ExitStatus::kClean;
}
