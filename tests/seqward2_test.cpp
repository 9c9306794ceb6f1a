// The library's C interface (include/seqward2.h) as a program uses it: no
// allocation after a scanner is made, and separate scanners on separate
// threads at once giving what one gives alone. (tests/e2e/test_library.py
// checks the findings against the command's, from the installed library.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "seqward2.h"
#include "support/allocation_count.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// A text with something of each kind: colours, a key reassignment, a title,
// a clipboard write, user-defined keys, a request answered, 8-bit forms.
std::string sampleText(int copies) {
    const std::string one = "log line " + ESC + "[1;31mred" + ESC + "[0m " + ESC + "[0;68;\"dir\";13p\n" + ESC +
                            "]0;title\x07" + ESC + "]52;c;ZGly" + ESC + "\\ " + ESC + "P1;1|17/6869" + ESC +
                            "\\" + ESC + "[6n \xc2\x9b" + "2J \xe2\x80\xae\n";
    std::string text;
    for (int i = 0; i < copies; ++i) text += one;
    return text;
}

// What a callback keeps without allocating: the count and a hash of the objects.
struct Digest {
    unsigned long findings;
    unsigned long long hash;
};

void digest(void* context, const seqward2_finding* f) {
    Digest& d = *static_cast<Digest*>(context);
    ++d.findings;
    for (size_t i = 0; i < f->json_length; ++i) d.hash = (d.hash ^ static_cast<unsigned char>(f->json[i])) * 1099511628211ull;
}

// Scans text in pieces of piece bytes with a scanner; its counts in counts.
void scanPieces(seqward2_scanner* scanner, const std::string& text, size_t piece,
                seqward2_counts& counts) {
    for (size_t at = 0; at < text.size(); at += piece) {
        const size_t take = text.size() - at < piece ? text.size() - at : piece;
        EXPECT_EQ(seqward2_scanner_feed(scanner, text.data() + at, take), SEQWARD2_OK);
    }
    EXPECT_EQ(seqward2_scanner_finish(scanner, &counts), SEQWARD2_OK);
}

}  // namespace

TEST(Library, NothingIsAllocatedAfterTheScannerIsMade) {
    const std::string text = sampleText(50);
    for (const unsigned options : {0u, unsigned{SEQWARD2_TERMINALS}, SEQWARD2_TERMINALS | SEQWARD2_HARMFUL_ONLY}) {
        Digest d{0, 14695981039346656037ull};
        seqward2_scanner* scanner = nullptr;
        ASSERT_EQ(seqward2_scanner_new(options, digest, &d, &scanner), SEQWARD2_OK);
        seqward2_counts counts{};
        const long before = allocationCount();
        scanPieces(scanner, text, 7, counts);
        EXPECT_EQ(seqward2_scanner_reset(scanner), SEQWARD2_OK);
        scanPieces(scanner, text, 4096, counts);
        char rendered[256];
        EXPECT_EQ(seqward2_render_safe(text.data(), 20, rendered, sizeof rendered, nullptr), SEQWARD2_OK);
        const long after = allocationCount();
        seqward2_scanner_free(scanner);
        EXPECT_EQ(after, before) << "options " << options;
        EXPECT_EQ(counts.harmful, 50u);
        EXPECT_NE(d.findings, 0u);
    }
}

// A write callback that keeps the copy's count and hash without allocating.
int digestCopy(void* context, const char* data, size_t length) {
    Digest& d = *static_cast<Digest*>(context);
    d.findings += length;
    for (size_t i = 0; i < length; ++i) d.hash = (d.hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
    return 0;
}

TEST(Library, NothingIsAllocatedAfterTheCopierIsMadeAndThePiecesChangeNothing) {
    const std::string text = sampleText(300);
    Digest whole{0, 14695981039346656037ull};
    seqward2_copier* copier = nullptr;
    ASSERT_EQ(seqward2_copier_new(digestCopy, &whole, &copier), SEQWARD2_OK);
    const long before = allocationCount();
    ASSERT_EQ(seqward2_copier_feed(copier, text.data(), text.size()), SEQWARD2_OK);
    seqward2_copy_counts counts{};
    ASSERT_EQ(seqward2_copier_finish(copier, &counts), SEQWARD2_OK);
    EXPECT_EQ(allocationCount(), before);
    EXPECT_EQ(counts.bytes, text.size());
    for (const size_t piece : {size_t{1}, size_t{5}, size_t{4097}}) {
        Digest pieces{0, 14695981039346656037ull};
        seqward2_copier* other = nullptr;
        ASSERT_EQ(seqward2_copier_new(digestCopy, &pieces, &other), SEQWARD2_OK);
        const long made = allocationCount();
        for (size_t at = 0; at < text.size(); at += piece) {
            const size_t take = text.size() - at < piece ? text.size() - at : piece;
            ASSERT_EQ(seqward2_copier_feed(other, text.data() + at, take), SEQWARD2_OK);
        }
        ASSERT_EQ(seqward2_copier_finish(other, nullptr), SEQWARD2_OK);
        EXPECT_EQ(allocationCount(), made) << "piece " << piece;
        seqward2_copier_free(other);
        EXPECT_EQ(pieces.findings, whole.findings) << "piece " << piece;
        EXPECT_EQ(pieces.hash, whole.hash) << "piece " << piece;
    }
    const long beforeReset = allocationCount();
    EXPECT_EQ(seqward2_copier_reset(copier), SEQWARD2_OK);
    EXPECT_EQ(allocationCount(), beforeReset);
    seqward2_copier_free(copier);
    EXPECT_NE(whole.findings, 0u);
}

// The drawer's rows, gathered into the string context points at (reserved: appending allocates nothing).
int gatherDrawn(void* context, const char* data, size_t length) {
    (*static_cast<std::string**>(context))->append(data, length);
    return 0;
}

TEST(Library, TheDrawerKeepsNoneOfTheCallersMemoryAndThePiecesChangeNothing) {
    std::string art;
    for (int i = 0; i < 3000; ++i) art += ESC + "[3" + std::to_string(i % 8) + "m\xdb\xb1 " + (i % 30 == 0 ? "\r\n" : "");
    art += "\x1a" "SAUCE00" + std::string(121, '\0');
    std::string whole;
    std::string* target = &whole;
    seqward2_drawer* drawer = nullptr;
    ASSERT_EQ(seqward2_drawer_new(gatherDrawn, &target, &drawer), SEQWARD2_OK);
    ASSERT_EQ(seqward2_drawer_feed(drawer, art.data(), art.size()), SEQWARD2_OK);
    seqward2_draw_counts counts{};
    ASSERT_EQ(seqward2_drawer_finish(drawer, &counts), SEQWARD2_OK);
    EXPECT_EQ(counts.bytes, art.size());
    EXPECT_EQ(counts.width, 80);
    EXPECT_GT(counts.rows, 100u);
    EXPECT_EQ(whole.find("SAUCE"), std::string::npos);
    for (const size_t piece : {size_t{1}, size_t{13}, size_t{4097}}) {
        std::string drawn;
        drawn.reserve(whole.size() * 2);
        target = &drawn;
        const long made = allocationCount();
        ASSERT_EQ(seqward2_drawer_reset(drawer), SEQWARD2_OK);
        for (size_t at = 0; at < art.size(); at += piece) {
            // Each piece in memory of its own (malloc: not counted), freed as the call returns: the drawer keeps a
            // copy or nothing.
            const size_t take = art.size() - at < piece ? art.size() - at : piece;
            void* const buffer = std::malloc(take);
            ASSERT_NE(buffer, nullptr);
            std::memcpy(buffer, art.data() + at, take);
            const int fed = seqward2_drawer_feed(drawer, buffer, take);
            std::free(buffer);
            ASSERT_EQ(fed, SEQWARD2_OK);
        }
        ASSERT_EQ(seqward2_drawer_finish(drawer, nullptr), SEQWARD2_OK);
        EXPECT_EQ(allocationCount(), made) << "piece " << piece;
        EXPECT_TRUE(drawn == whole) << "piece " << piece;
    }
    seqward2_drawer_free(drawer);
}

TEST(Library, SeparateScannersOnSeparateThreadsGiveWhatOneGivesAlone) {
    const std::string text = sampleText(200);
    const unsigned options = SEQWARD2_TERMINALS;
    Digest alone{0, 14695981039346656037ull};
    seqward2_scanner* scanner = nullptr;
    ASSERT_EQ(seqward2_scanner_new(options, digest, &alone, &scanner), SEQWARD2_OK);
    seqward2_counts aloneCounts{};
    scanPieces(scanner, text, text.size(), aloneCounts);
    seqward2_scanner_free(scanner);
    ASSERT_EQ(aloneCounts.status, 4);

    constexpr int kThreads = 4;
    Digest digests[kThreads];
    seqward2_counts counts[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            digests[i] = Digest{0, 14695981039346656037ull};
            counts[i] = seqward2_counts{};
            seqward2_scanner* own = nullptr;
            if (seqward2_scanner_new(options, digest, &digests[i], &own) != SEQWARD2_OK) return;
            scanPieces(own, text, static_cast<size_t>(1 + 13 * i), counts[i]);
            seqward2_scanner_free(own);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(digests[i].findings, alone.findings) << "thread " << i;
        EXPECT_EQ(digests[i].hash, alone.hash) << "thread " << i;
        EXPECT_EQ(counts[i].terminal_sequences, aloneCounts.terminal_sequences) << "thread " << i;
        EXPECT_EQ(counts[i].status, aloneCounts.status) << "thread " << i;
    }
}
