// The sequence classifier: every sequence reported by its final byte, with
// the rows of the table of known sequences.
#ifndef SEQWARD2_CLASSIFY_H
#define SEQWARD2_CLASSIFY_H

#include <cstddef>
#include <cstdint>

#include "cache.h"
#include "capacities.h"
#include "keys.h"
#include "run.h"
#include "sink.h"

/// One sequence as the scanner hands it over: the kept text (at most kKeptText bytes, its final byte last,
/// with kShortText bytes readable from bytes), and the sequence's real length.
struct Sequence {
    const char* bytes;
    uint16_t keptLength;
    uint64_t length;
    uint64_t endOffset;  // input offset of its last byte
};

/// The last key reassignment the classic reading found, kept with /A to compare with the extra reading.
struct ClassicReassignment {
    bool found;
    uint64_t endOffset;
    uint64_t length;
    uint16_t keptLength;
    char text[kSequenceCapacity];
};

/// What the classifier owns for a run: the options, its parameter values, the decoder's buffers and the kept reports.
struct Classifier {
    Options options;
    bool keepReports;  // replay the kept report of a repeated short sequence
    // Where short sequences seldom repeat, looking each up costs more than the
    // few replays give: the look-ups of a window of them are counted, and
    // after a window with few replays the table rests for a while.
    uint32_t lookups;  // look-ups in this window
    uint32_t replays;  // of them, found
    uint32_t resting;  // short sequences still to pass without a look-up
    int16_t values[kMaxParameters];
    KeyWork keys;
    ClassicReassignment lastReassignment;  // with /A
    ReportCache cache;
};

/// Readies the classifier for a run: its options, whether reports are kept, and an empty table.
void classifierStart(Classifier& classifier, const Options& options, bool keepReports);

/// Keeps a key reassignment's text and place for the comparison with the extra reading.
void keepClassicReassignment(Classifier& classifier, const Sequence& sequence);

/// Writes a sequence's report that no kept one replays into the sink, and keeps it where probe says (when probe is not nullptr).
void reportAndKeep(Classifier& classifier, const Sequence& sequence, bool reassignment, const CacheProbe* probe,
                   const CacheKey* key, ReportSink& sink);

/// Short sequences a window counts, how few of them replayed make the table rest, and for how many it rests.
constexpr uint32_t kLookupWindow = 4096;
constexpr uint32_t kFewReplays = kLookupWindow / 4;
constexpr uint32_t kRest = 15 * kLookupWindow;

/// Whether the next short sequence is looked up in the table; counts the window.
inline bool classifierLooksUp(Classifier& classifier) {
    if (classifier.resting != 0) {
        --classifier.resting;
        return false;
    }
    if (++classifier.lookups == kLookupWindow) {
        if (classifier.replays < kFewReplays) classifier.resting = kRest;
        classifier.lookups = 0;
        classifier.replays = 0;
    }
    return true;
}

// Inline: most sequences of a large file take the replay path, which is kept
// small enough to stand in the scanner's loop; the rest goes out of line.

/// Reports one sequence into the sink and counts a key reassignment.
inline void classifySequence(Classifier& classifier, const Sequence& sequence, RunCounters& counters, ReportSink& sink) {
    const uint16_t kept = sequence.keptLength;
    const unsigned char finalByte = kept == 0 ? 0 : static_cast<unsigned char>(sequence.bytes[kept - 1]);

    // A key reassignment counts whatever the report shows; with /R nothing
    // else is reported.
    const bool reassignment = finalByte == 'p';
    if (reassignment) {
        ++counters.harmfulSequences;
        if (classifier.options.allTerminals) keepClassicReassignment(classifier, sequence);
    } else if (classifier.options.redefinitionsOnly) {
        return;
    }

    // A short sequence's report depends on its text alone (the options are
    // the run's): a kept one is replayed.
    if (classifier.keepReports && kept <= kShortText && classifierLooksUp(classifier)) {
        const CacheKey key = cacheKey(sequence.bytes, kept);
        const CacheProbe probe = cacheLookup(classifier.cache, key);
        if (probe.report != nullptr) {
            ++classifier.replays;
            char* const out = sinkReserve(sink, kCachedReportMax);
            sinkCommit(sink, cacheReplay(probe, out));
            return;
        }
        reportAndKeep(classifier, sequence, reassignment, &probe, &key, sink);
        return;
    }
    reportAndKeep(classifier, sequence, reassignment, nullptr, nullptr, sink);
}

/// Writes the report lines of a sequence that is not a key reassignment at out, by its final byte; gives the end.
char* reportRow(Classifier& classifier, const char* bytes, uint16_t keptLength, char* out);

#endif
