// The table of kept reports. Files repeat a few sequences many times over
// (the colours of a log, a screen's cursor moves), so the classifier keeps the
// report of each short sequence, found again by its text, and replays it when
// the same text comes again.
//
// The rule that makes this exact: a report may be kept only when it depends on
// nothing but the sequence's text and the run's options. Options are fixed for
// a run and the table is cleared when a run starts, so the text alone decides.
// A line that depends on anything else (what came before in the file, a count,
// the time) must not be part of a kept report.
#ifndef SEQWARD2_CACHE_H
#define SEQWARD2_CACHE_H

#include <cstddef>
#include <array>
#include <cstdint>
#include <cstring>

#include "capacities.h"

/// What a kept report is found by: the bytes of a short text, zero-filled, and its length.
struct CacheKey {
    uint64_t words[2];
    uint16_t length;
};

/// One kept report and the text it belongs to. The report comes first, on a
/// cache-line boundary, so that its replay reads as few lines as it can.
struct alignas(64) CacheEntry {
    char report[kCachedReportMax];
    uint64_t words[2];
    uint16_t storedLength;  // the text's length + 1; 0 for a free place
    uint16_t reportLength;
    uint8_t newer;          // in the first of two places: which of them was stored last
};
static_assert(sizeof(CacheEntry) == 256, "an entry is four cache lines");
static_assert((kCacheSlotsFirst & (kCacheSlotsFirst - 1)) == 0 && (kCacheSlots & (kCacheSlots - 1)) == 0 && kCacheSlotsFirst <= kCacheSlots, "places in use are a power of two");

/// Texts seen once, by a part of their hash: only a text seen before has its report kept.
constexpr size_t kSeenSlots = 65536;

/// The table: two places per text; a new report takes the place stored longer ago. It uses
/// the first kCacheSlotsFirst places until it grows; the places beyond are not touched before.
struct ReportCache {
    CacheEntry entries[kCacheSlots];
    uint16_t seen[kSeenSlots];
    uint64_t firstPlaces;  // which places a text's pair may start at: (pairs in use - 1) * 2, pairs in use a power of two
};

/// Where a look-up found a report (report, length), or where one may be stored.
struct CacheProbe {
    CacheEntry* places;
    const char* report;  // nullptr when nothing is kept for the key
    size_t length;
    uint16_t* seen;      // where the text's mark among the texts seen once goes
    uint16_t mark;
};

/// The key of a text of length bytes (at most kShortText); kShortText bytes must be readable at bytes.
inline CacheKey cacheKey(const char* bytes, uint16_t length);

/// Looks a key up: the kept report if there is one, and the places it would go.
inline CacheProbe cacheLookup(ReportCache& cache, const CacheKey& key);

/// Copies the report a look-up found to out, which has room for kCachedReportMax bytes; gives the end of the report.
inline char* cacheReplay(const CacheProbe& probe, char* out);

/// Keeps a copy of a report for the key looked up with probe, once its text has been seen before; a report too long to keep is not kept.
inline void cacheStore(const CacheProbe& probe, const CacheKey& key, const char* report, size_t length);

/// Forgets every kept report; the table uses its first places again.
void cacheClear(ReportCache& cache);

/// Lets the table use all its places (its reports stay kept); false when it has grown already.
bool cacheGrow(ReportCache& cache);

/// A table of kept reports with the count that tells whether looking up pays. Where short sequences seldom repeat,
/// looking each up costs more than the few replays give: the look-ups of a window of them are counted; after the
/// first window with few replays the table grows (where a file holds thousands of texts, it holds them), after
/// another it rests for a while.
struct KeptReports {
    uint32_t lookups;  // look-ups in this window
    uint32_t replays;  // of them, found
    uint32_t resting;  // short sequences still to pass without a look-up
    ReportCache cache;
};

/// Short sequences a window counts, how few of them replayed make the table rest, and for how many it rests.
constexpr uint32_t kLookupWindow = 4096;
constexpr uint32_t kFewReplays = kLookupWindow / 4;
constexpr uint32_t kRest = 15 * kLookupWindow;

/// Readies the table for a run: empty, its window counted from the start.
void keptStart(KeptReports& kept);

/// Whether the next short sequence is looked up in the table; counts the window.
inline bool keptLooksUp(KeptReports& kept) {
    if (kept.resting != 0) {
        --kept.resting;
        return false;
    }
    if (++kept.lookups == kLookupWindow) {
        // Few replays: the table grows to hold a larger set of texts, once;
        // grown, it rests.
        if (kept.replays < kFewReplays && !cacheGrow(kept.cache)) kept.resting = kRest;
        kept.lookups = 0;
        kept.replays = 0;
    }
    return true;
}

// The look-up, the replay and the store are inline: they run for most
// sequences of a large file, in the scanner's loop (the store inline too, so
// that the look-up's values stay in registers there, whatever the
// compiler's budget for inlining across files says).

namespace cache_detail {

// kKeyMasks[n] keeps the first n bytes of a key.
using KeyMask = std::array<unsigned char, kShortText>;
constexpr std::array<KeyMask, kShortText + 1> makeKeyMasks() {
    std::array<KeyMask, kShortText + 1> masks{};
    for (size_t n = 0; n <= kShortText; ++n) {
        for (size_t i = 0; i < n; ++i) masks[n][i] = 0xFF;
    }
    return masks;
}
constexpr std::array<KeyMask, kShortText + 1> kKeyMasks = makeKeyMasks();

}  // namespace cache_detail

inline CacheKey cacheKey(const char* bytes, uint16_t length) {
    // Sixteen bytes are read whole and those past the text masked off: a copy
    // of a variable length would be slower.
    CacheKey key;
    uint64_t mask[2];
    std::memcpy(key.words, bytes, sizeof key.words);
    std::memcpy(mask, cache_detail::kKeyMasks[length].data(), sizeof mask);
    key.words[0] &= mask[0];
    key.words[1] &= mask[1];
    key.length = length;
    return key;
}

inline CacheProbe cacheLookup(ReportCache& cache, const CacheKey& key) {
    const uint64_t hash = (key.words[0] ^ (key.words[1] << 1) ^ key.length) * 0x9E3779B97F4A7C15ull;
    // Two places per text, so that two frequent texts with the same place do
    // not keep pushing each other out.
    CacheEntry* const places = &cache.entries[(hash >> 39) & cache.firstPlaces];
    uint16_t* const seen = &cache.seen[hash >> 48];
    const auto mark = static_cast<uint16_t>(hash >> 24);
    for (int way = 0; way < 2; ++way) {
        const CacheEntry& entry = places[way];
        if (entry.storedLength == key.length + 1 && entry.words[0] == key.words[0] &&
            entry.words[1] == key.words[1]) {
            return CacheProbe{places, entry.report, entry.reportLength, seen, mark};
        }
    }
    return CacheProbe{places, nullptr, 0, seen, mark};
}

inline char* cacheReplay(const CacheProbe& probe, char* out) {
    // Copied in one of two fixed sizes, which the compiler turns into a few
    // wide moves without a loop: faster than a copy of the report's own
    // length, and most reports fit the smaller one, so the choice is
    // predictable. The copy never reaches past the kept report's room nor
    // past out's.
    constexpr size_t kSmall = 128;
    static_assert(kCachedReportMax >= kSmall, "the sizes copied are within the report's room");
#if defined(SEQWARD2_NO_BLOCK_COPIES)
    std::memcpy(out, probe.report, probe.length);
#else
    if (probe.length <= kSmall) {
        std::memcpy(out, probe.report, kSmall);
    } else {
        std::memcpy(out, probe.report, kCachedReportMax);
    }
#endif
    return out + probe.length;
}

inline void cacheStore(const CacheProbe& probe, const CacheKey& key, const char* report, size_t length) {
    if (length > kCachedReportMax) return;
    // A text seen for the first time only leaves its mark: most such texts
    // (the cursor positions of a screen) never come again, and copying their
    // reports would push out those that do.
    if (*probe.seen != probe.mark) {
        *probe.seen = probe.mark;
        return;
    }
    // The place stored longer ago takes the new report, so that two frequent
    // texts of the same places do not keep pushing each other out; no entry
    // moves.
    const uint8_t older = probe.places[0].newer == 0 ? 1 : 0;
    CacheEntry& entry = probe.places[older];
    entry.words[0] = key.words[0];
    entry.words[1] = key.words[1];
    entry.storedLength = static_cast<uint16_t>(key.length + 1);
    entry.reportLength = static_cast<uint16_t>(length);
    std::memcpy(entry.report, report, length);
    probe.places[0].newer = older;
}

#endif
