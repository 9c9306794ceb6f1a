#include "cache.h"

#include <cstring>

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
