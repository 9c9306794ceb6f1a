#include "cache.h"

#include <cstring>

void cacheStore(const CacheProbe& probe, const CacheKey& key, const char* report, size_t length) {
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

void cacheClear(ReportCache& cache) {
    for (CacheEntry& entry : cache.entries) {
        entry.storedLength = 0;
        entry.newer = 0;
    }
    // No text is marked (one whose mark is 0 is kept at once).
    for (uint16_t& mark : cache.seen) mark = 0;
}
