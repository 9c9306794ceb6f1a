// The one tally's exit decision.
#include "tally.h"

#include <gtest/gtest.h>

#include <cstdint>

// The one decision of the exit status, from every way a run can end.
TEST(DecideStatus, EveryOutcome) {
    struct Case {
        const char* name;
        RunOutcome::Stage stage;
        InputEnd end;
        uint64_t sequences;
        uint64_t reassignments;
        bool written;
        ExitStatus status;
        uint64_t terminalSequences = 0;  // with /A: what the readings of today's terminals found
        uint64_t terminalHarmful = 0;
    };
    const auto whole = InputEnd::kWhole;
    const auto error = InputEnd::kReadError;
    const Case cases[] = {
        {"help", RunOutcome::kHelpShown, whole, 0, 0, true, ExitStatus::kHelp},
        {"help, report lost", RunOutcome::kHelpShown, whole, 0, 0, false, ExitStatus::kError},
        {"bad argument", RunOutcome::kBadArgument, whole, 0, 0, true, ExitStatus::kError},
        {"not opened", RunOutcome::kNotOpened, whole, 0, 0, true, ExitStatus::kError},
        {"empty", RunOutcome::kEmpty, whole, 0, 0, true, ExitStatus::kError},
        {"clean", RunOutcome::kScanned, whole, 0, 0, true, ExitStatus::kClean},
        {"clean, report lost", RunOutcome::kScanned, whole, 0, 0, false, ExitStatus::kError},
        {"sequences", RunOutcome::kScanned, whole, 3, 0, true, ExitStatus::kSequences},
        {"sequences, report lost", RunOutcome::kScanned, whole, 3, 0, false, ExitStatus::kSequences},
        {"reassignment", RunOutcome::kScanned, whole, 3, 1, true, ExitStatus::kReassignment},
        {"reassignment, report lost", RunOutcome::kScanned, whole, 3, 1, false, ExitStatus::kReassignment},
        {"read error", RunOutcome::kScanned, error, 3, 0, true, ExitStatus::kError},
        {"read error after a reassignment", RunOutcome::kScanned, error, 3, 1, true, ExitStatus::kReassignment},
        // With /A the worse of the two readings decides.
        {"clean to the classic reading, a title to today's terminals", RunOutcome::kScanned, whole, 0, 0, true,
         ExitStatus::kSequences, 1, 0},
        {"clean to the classic reading, a clipboard write", RunOutcome::kScanned, whole, 0, 0, true,
         ExitStatus::kReassignment, 2, 1},
        {"colours, and a clipboard write", RunOutcome::kScanned, whole, 5, 0, true, ExitStatus::kReassignment, 6, 1},
        {"a reassignment, and requests only", RunOutcome::kScanned, whole, 1, 1, true, ExitStatus::kReassignment, 2,
         0},
        {"a title, report lost", RunOutcome::kScanned, whole, 0, 0, false, ExitStatus::kSequences, 1, 0},
        {"read error after a clipboard write", RunOutcome::kScanned, error, 0, 0, true, ExitStatus::kReassignment,
         1, 1},
        {"read error after a title", RunOutcome::kScanned, error, 0, 0, true, ExitStatus::kError, 1, 0},
    };
    // /S whose copy could not be written: 2, even for a file with a reassignment.
    for (const uint64_t reassignments : {0, 1}) {
        RunOutcome lost{};
        lost.stage = RunOutcome::kScanned;
        lost.inputEnd = whole;
        lost.counters.totalSequences = 3;
        lost.counters.harmfulSequences = reassignments;
        lost.reportWritten = false;
        lost.copyLost = true;
        EXPECT_EQ(decideStatus(lost), ExitStatus::kError) << reassignments;
    }
    for (const Case& c : cases) {
        RunOutcome outcome{};
        outcome.stage = c.stage;
        outcome.inputEnd = c.end;
        outcome.counters.totalSequences = c.sequences;
        outcome.counters.harmfulSequences = c.reassignments;
        outcome.counters.terminalSequences = c.terminalSequences;
        outcome.counters.terminalHarmful = c.terminalHarmful;
        outcome.reportWritten = c.written;
        EXPECT_EQ(decideStatus(outcome), c.status) << c.name;
    }
}
