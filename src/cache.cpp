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

namespace {

void clearPlaces(ReportCache& cache, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        cache.entries[i].storedLength = 0;
        cache.entries[i].newer = 0;
    }
}

}  // namespace

void cacheClear(ReportCache& cache) {
    // Only the first places: a run of a small file, or of one whose few
    // sequences come again and again, touches no more of the table's memory.
    clearPlaces(cache, 0, kCacheSlotsFirst);
    cache.firstPlaces = kCacheSlotsFirst - 2;
    // No text is marked (one whose mark is 0 is kept at once).
    std::memset(cache.seen, 0, sizeof cache.seen);
}

bool cacheGrow(ReportCache& cache) {
    if (cache.firstPlaces == kCacheSlots - 2) return false;
    // A kept report may now be looked for in another place; where it stays,
    // it is still the report of its text.
    clearPlaces(cache, kCacheSlotsFirst, kCacheSlots);
    cache.firstPlaces = kCacheSlots - 2;
    return true;
}

void keptStart(KeptReports& kept) {
    kept.lookups = 0;
    kept.replays = 0;
    kept.resting = 0;
    cacheClear(kept.cache);
}
