#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cache.h"

namespace {

// A text padded to the kShortText readable bytes a key is read from; the
// padding differs from text to text, so that a key that looked past its
// length would not match.
struct Padded {
    char bytes[kShortText];
    uint16_t length;
};

Padded padded(const std::string& text, char padding) {
    Padded p;
    std::memset(p.bytes, padding, sizeof p.bytes);
    std::memcpy(p.bytes, text.data(), text.size());
    p.length = static_cast<uint16_t>(text.size());
    return p;
}

CacheKey keyOf(const Padded& p) { return cacheKey(p.bytes, p.length); }

// Offers a report for a key as the classifier does, after a look-up.
void offer(ReportCache& cache, const CacheKey& key, const std::string& report) {
    cacheStore(cacheLookup(cache, key), key, report.data(), report.size());
}

}  // namespace

TEST(ReportCache, KeepsAndFindsByTextAlone) {
    const std::unique_ptr<ReportCache> cache(new ReportCache);
    cacheClear(*cache);
    const CacheKey key = keyOf(padded("1;31m", 'x'));
    EXPECT_EQ(cacheLookup(*cache, key).report, nullptr);
    // A text seen for the first time is only marked; seen again, it is kept.
    offer(*cache, key, "report");
    EXPECT_EQ(cacheLookup(*cache, key).report, nullptr);
    offer(*cache, key, "report");

    // The same text with other bytes behind it is the same key.
    const CacheProbe probe = cacheLookup(*cache, keyOf(padded("1;31m", 'y')));
    ASSERT_NE(probe.report, nullptr);
    EXPECT_EQ(std::string(probe.report, probe.length), "report");
    // A longer or shorter text that starts the same is another key, also one
    // whose bytes are NUL where the shorter one's key is zero-filled.
    EXPECT_EQ(cacheLookup(*cache, keyOf(padded("1;31", 'x'))).report, nullptr);
    EXPECT_EQ(cacheLookup(*cache, keyOf(padded(std::string("1;31m\0", 6), 'x'))).report, nullptr);

    // Cleared, it is forgotten, its mark too.
    cacheClear(*cache);
    EXPECT_EQ(cacheLookup(*cache, key).report, nullptr);
    offer(*cache, key, "report");
    EXPECT_EQ(cacheLookup(*cache, key).report, nullptr);
}

TEST(ReportCache, ReportTooLongIsNotKept) {
    const std::unique_ptr<ReportCache> cache(new ReportCache);
    cacheClear(*cache);
    const std::string longest(kCachedReportMax, 'r');
    const std::string tooLong(kCachedReportMax + 1, 'r');
    const CacheKey kept = keyOf(padded("1m", 0));
    const CacheKey dropped = keyOf(padded("2m", 0));
    for (int sighting = 0; sighting < 2; ++sighting) {
        offer(*cache, kept, longest);
        offer(*cache, dropped, tooLong);
    }
    const CacheProbe found = cacheLookup(*cache, kept);
    ASSERT_NE(found.report, nullptr);
    EXPECT_EQ(std::string(found.report, found.length), longest);
    EXPECT_EQ(cacheLookup(*cache, dropped).report, nullptr);
}

TEST(ReportCache, TwoTextsOfOnePlaceStayBoth) {
    // Find two texts that land on the same pair of places: both stay kept;
    // a third one pushes out the one used longest ago.
    const std::unique_ptr<ReportCache> cache(new ReportCache);
    cacheClear(*cache);
    const CacheKey first = keyOf(padded("0", 0));
    const CacheEntry* const places = cacheLookup(*cache, first).places;
    std::string texts[2];
    int found = 0;
    for (int i = 1; i < 100000 && found < 2; ++i) {
        const std::string text = std::to_string(i);
        if (cacheLookup(*cache, keyOf(padded(text, 0))).places == places) texts[found++] = text;
    }
    ASSERT_EQ(found, 2);
    const CacheKey second = keyOf(padded(texts[0], 0));
    const CacheKey third = keyOf(padded(texts[1], 0));
    for (int sighting = 0; sighting < 2; ++sighting) offer(*cache, first, "a");
    for (int sighting = 0; sighting < 2; ++sighting) offer(*cache, second, "b");
    EXPECT_NE(cacheLookup(*cache, first).report, nullptr);
    EXPECT_NE(cacheLookup(*cache, second).report, nullptr);
    for (int sighting = 0; sighting < 2; ++sighting) offer(*cache, third, "c");
    EXPECT_EQ(cacheLookup(*cache, first).report, nullptr);
    EXPECT_EQ(std::string(cacheLookup(*cache, second).report, 1), "b");
    EXPECT_EQ(std::string(cacheLookup(*cache, third).report, 1), "c");
}

// Thousands of texts (the cursor positions of a screen of 50 rows by 110
// columns): the first places keep a few hundred of them; grown, the table
// keeps nearly all, and each report it finds is its own text's; it grows once,
// and a clear takes it back to its first places.
TEST(ReportCache, GrownTableHoldsThousandsOfTexts) {
    const std::unique_ptr<ReportCache> cache(new ReportCache);
    cacheClear(*cache);
    std::vector<std::string> texts;
    for (int row = 1; row <= 50; ++row) {
        for (int column = 1; column <= 110; ++column) texts.push_back(std::to_string(row) + ";" + std::to_string(column) + "H");
    }
    const auto keepAll = [&] {
        for (int sighting = 0; sighting < 2; ++sighting) {
            for (const std::string& text : texts) offer(*cache, keyOf(padded(text, '.')), "report of " + text);
        }
    };
    const auto countKept = [&] {
        size_t kept = 0;
        for (const std::string& text : texts) {
            const CacheProbe found = cacheLookup(*cache, keyOf(padded(text, '.')));
            if (found.report == nullptr) continue;
            EXPECT_EQ(std::string(found.report, found.length), "report of " + text);
            ++kept;
        }
        return kept;
    };
    keepAll();
    EXPECT_LE(countKept(), kCacheSlotsFirst);
    EXPECT_TRUE(cacheGrow(*cache));
    EXPECT_FALSE(cacheGrow(*cache));
    keepAll();
    EXPECT_GE(countKept(), texts.size() * 95 / 100);
    cacheClear(*cache);
    EXPECT_EQ(countKept(), 0u);
    keepAll();
    EXPECT_LE(countKept(), kCacheSlotsFirst);
}

// The window: a table whose look-ups replay little grows once, and after
// another such window rests for kRest short sequences, then looks up again;
// one that replays enough neither grows nor rests.
TEST(KeptReports, LooksUpGrowsAndRestsByTheWindow) {
    const std::unique_ptr<KeptReports> kept(new KeptReports);
    keptStart(*kept);
    const uint64_t firstPlaces = kept->cache.firstPlaces;
    // A window with no replay: the last look-up of it grows the table.
    for (uint32_t i = 0; i < kLookupWindow; ++i) ASSERT_TRUE(keptLooksUp(*kept)) << i;
    EXPECT_GT(kept->cache.firstPlaces, firstPlaces);
    EXPECT_EQ(kept->resting, 0u);
    // Another: grown already, the table rests.
    for (uint32_t i = 0; i < kLookupWindow; ++i) ASSERT_TRUE(keptLooksUp(*kept)) << i;
    EXPECT_EQ(kept->resting, kRest);
    for (uint32_t i = 0; i < kRest; ++i) ASSERT_FALSE(keptLooksUp(*kept)) << i;
    EXPECT_TRUE(keptLooksUp(*kept));
    EXPECT_EQ(kept->lookups, 1u);

    // A window in which enough replay: no rest, and the next window counts afresh.
    keptStart(*kept);
    EXPECT_EQ(kept->cache.firstPlaces, firstPlaces);
    for (uint32_t i = 0; i < kLookupWindow; ++i) {
        ASSERT_TRUE(keptLooksUp(*kept));
        if (i < kFewReplays) ++kept->replays;
    }
    EXPECT_EQ(kept->cache.firstPlaces, firstPlaces);
    EXPECT_EQ(kept->resting, 0u);
    EXPECT_EQ(kept->replays, 0u);
}
