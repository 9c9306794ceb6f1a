// The library's C interface (include/seqward2.h) as a program uses it: no
// allocation after a scanner is made, separate scanners on separate threads
// at once giving what one gives alone, nothing read of a piece after the
// call that fed it (every piece here comes from a buffer freed after the
// call), and a callback that calls its own object refused. (tests/e2e/
// test_library.py checks the findings against the command's, from the
// installed library.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "seqward2.h"
#include "support/allocation_count.h"
#include "support/freed_piece.h"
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

using freed_piece::FreedPiece;

// Scans text in pieces of piece bytes with a scanner, each from a buffer
// freed after the call; its counts in counts.
void scanPieces(seqward2_scanner* scanner, const std::string& text, size_t piece,
                seqward2_counts& counts) {
    for (size_t at = 0; at < text.size(); at += piece) {
        const size_t take = text.size() - at < piece ? text.size() - at : piece;
        const FreedPiece freed(text.data() + at, take);
        EXPECT_EQ(seqward2_scanner_feed(scanner, freed.bytes(), take), SEQWARD2_OK);
    }
    EXPECT_EQ(seqward2_scanner_finish(scanner, &counts), SEQWARD2_OK);
}

}  // namespace

TEST(Library, NothingIsAllocatedAfterTheScannerIsMade) {
    const std::string text = sampleText(50);
    for (const unsigned options : {0u, unsigned{SEQWARD2_TERMINALS}, SEQWARD2_TERMINALS | SEQWARD2_HARMFUL_ONLY,
                                   SEQWARD2_TERMINALS | SEQWARD2_NO_JSON}) {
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

namespace {

void putBytes(std::string& out, const char* field, const seqward2_bytes& b) {
    out += field;
    if (b.bytes == nullptr) {
        out += "=none";
    } else {
        out += "=" + std::string(b.bytes, b.length) + "/" + std::to_string(b.length) + "/" + std::to_string(b.total);
    }
    out += '\n';
}

void putText(std::string& out, const char* field, const char* text) {
    out += field;
    out += text == nullptr ? std::string("=none") : "=" + std::string(text);
    out += '\n';
}

// Every value of a finding but its JSON object, as text; the object's presence apart.
struct Values {
    std::vector<std::string> findings;
    std::vector<bool> withJson;
};

void keepValues(void* context, const seqward2_finding* f) {
    Values& v = *static_cast<Values*>(context);
    std::string out;
    for (const unsigned long long n : std::initializer_list<unsigned long long>{
             static_cast<unsigned long long>(f->reading),
             static_cast<unsigned long long>(f->severity), f->offset, f->length, f->line,
                                       f->column, static_cast<unsigned long long>(f->parameter_count),
                                       static_cast<unsigned long long>(f->parameters_cut),
                                       static_cast<unsigned long long>(f->reassignment),
                                       static_cast<unsigned long long>(f->undecodable),
                                       static_cast<unsigned long long>(f->key_code_count),
                                       static_cast<unsigned long long>(f->kind),
                                       static_cast<unsigned long long>(f->details_cut),
                                       static_cast<unsigned long long>(f->typed_back_cut), f->skipped,
                                       static_cast<unsigned long long>(f->locks),
                                       static_cast<unsigned long long>(f->key_count), f->keys_total,
                                       static_cast<unsigned long long>(f->stopped)}) {
        out += std::to_string(n) + ",";
    }
    out += '\n';
    for (size_t i = 0; i < f->parameter_count; ++i) out += std::to_string(f->parameters[i]) + ",";
    for (size_t i = 0; i < f->key_code_count; ++i) out += std::to_string(f->key_codes[i]) + ",";
    putText(out, "reading", f->reading_name);
    putText(out, "severity", f->severity_name);
    putText(out, "mnemonic", f->mnemonic);
    putText(out, "name", f->name);
    putText(out, "form", f->form);
    putText(out, "key", f->key_name);
    putText(out, "label", f->label);
    putText(out, "ended", f->ended);
    putText(out, "typed_back_what", f->typed_back_what);
    putText(out, "clears", f->clears);
    putBytes(out, "sequence", f->sequence);
    putBytes(out, "types", f->types);
    putBytes(out, "text", f->text);
    putBytes(out, "selection", f->selection);
    putBytes(out, "cut", f->cut);
    putBytes(out, "typed_back", f->typed_back);
    putBytes(out, "request", f->request);
    putBytes(out, "string_parameters", f->string_parameters);
    putBytes(out, "details", seqward2_bytes{f->details, f->details_length, f->details_length});
    for (size_t i = 0; i < f->key_count; ++i) {
        const seqward2_key& key = f->keys[i];
        putText(out, "key name", key.name);
        out += std::to_string(key.has_key) + "," + std::to_string(key.key) + "," + std::to_string(key.skipped);
        putBytes(out, "key types", key.types);
    }
    v.findings.push_back(out);
    v.withJson.push_back(f->json != nullptr && f->json_length != 0 && f->json[f->json_length - 1] == '\n');
}

}  // namespace

// SEQWARD2_NO_JSON leaves the object out (json NULL, json_length 0) and every
// other value as it is with it, whatever the pieces (each from a buffer freed
// after the call).
TEST(Library, WithoutTheJsonObjectEveryOtherValueIsTheSame) {
    std::string keys;
    for (int i = 0; i < 600; ++i) keys += (i != 0 ? ";" : "") + std::to_string(17 + i % 20) + "/6869";
    const std::string text = sampleText(2) + ESC + "]0;t\x07" + ESC + "[21t " + ESC + "P0;0|" + keys + ESC + "\\" +
                             ESC + "[0;68;\"" + std::string(1500, 'y') + "\"p" + ESC + "]52;c;" +
                             std::string(3000, 'Y') + "\x07 \xc2\x9d" + "0;\xff\xfe\x07" + ESC + "[31";
    for (const unsigned options : {0u, unsigned{SEQWARD2_TERMINALS}, SEQWARD2_TERMINALS | SEQWARD2_HARMFUL_ONLY}) {
        Values with;
        seqward2_scanner* scanner = nullptr;
        ASSERT_EQ(seqward2_scanner_new(options, keepValues, &with, &scanner), SEQWARD2_OK);
        seqward2_counts counts{};
        scanPieces(scanner, text, text.size(), counts);
        seqward2_scanner_free(scanner);
        ASSERT_FALSE(with.findings.empty());
        for (const bool json : with.withJson) EXPECT_TRUE(json) << "options " << options;
        for (const size_t piece : {size_t{1}, size_t{7}, text.size()}) {
            Values without;
            ASSERT_EQ(seqward2_scanner_new(options | SEQWARD2_NO_JSON, keepValues, &without, &scanner), SEQWARD2_OK);
            seqward2_counts countsWithout{};
            scanPieces(scanner, text, piece, countsWithout);
            seqward2_scanner_free(scanner);
            EXPECT_EQ(without.findings, with.findings) << "options " << options << ", pieces of " << piece;
            for (const bool json : without.withJson) EXPECT_FALSE(json);
            EXPECT_EQ(countsWithout.status, counts.status);
            EXPECT_EQ(countsWithout.sequences, counts.sequences);
            EXPECT_EQ(countsWithout.terminal_sequences, counts.terminal_sequences);
        }
    }
}

TEST(Library, NothingIsAllocatedAfterTheCopierIsMadeAndThePiecesChangeNothing) {
    const std::string text = sampleText(300);
    Digest whole{0, 14695981039346656037ull};
    seqward2_copier* copier = nullptr;
    ASSERT_EQ(seqward2_copier_new(digestCopy, &whole, &copier), SEQWARD2_OK);
    const long before = allocationCount();
    {
        const FreedPiece freed(text.data(), text.size());
        ASSERT_EQ(seqward2_copier_feed(copier, freed.bytes(), text.size()), SEQWARD2_OK);
    }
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
            const FreedPiece freed(text.data() + at, take);
            ASSERT_EQ(seqward2_copier_feed(other, freed.bytes(), take), SEQWARD2_OK);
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

namespace {

// A finding's values that the tests look at, copied out of the call.
struct Found {
    uint64_t offset;
    uint64_t line;
    uint64_t column;
    std::string sequence;
    uint64_t sequenceTotal;
    std::string text;
    std::string ended;
    std::string json;
};

void keep(void* context, const seqward2_finding* f) {
    auto& found = *static_cast<std::vector<Found>*>(context);
    found.push_back(Found{f->offset, f->line, f->column, std::string(f->sequence.bytes, f->sequence.length),
                          f->sequence.total,
                          f->text.bytes != nullptr ? std::string(f->text.bytes, f->text.length) : std::string(),
                          f->ended != nullptr ? f->ended : "", std::string(f->json, f->json_length)});
}

// The findings of text fed in pieces of piece bytes (each from a buffer of
// its own, freed after the call), or from one buffer that lives on.
std::vector<Found> findingsOf(const std::string& text, unsigned options, size_t piece, bool freed) {
    std::vector<Found> found;
    seqward2_scanner* scanner = nullptr;
    EXPECT_EQ(seqward2_scanner_new(options, keep, &found, &scanner), SEQWARD2_OK);
    if (scanner == nullptr) return found;
    for (size_t at = 0; at < text.size(); at += piece) {
        const size_t take = text.size() - at < piece ? text.size() - at : piece;
        if (freed) {
            const FreedPiece own(text.data() + at, take);
            EXPECT_EQ(seqward2_scanner_feed(scanner, own.bytes(), take), SEQWARD2_OK);
        } else {
            EXPECT_EQ(seqward2_scanner_feed(scanner, text.data() + at, take), SEQWARD2_OK);
        }
    }
    EXPECT_EQ(seqward2_scanner_finish(scanner, nullptr), SEQWARD2_OK);
    seqward2_scanner_free(scanner);
    return found;
}

}  // namespace

// A finding that ends with the input (a classic sequence, a string, a
// clipboard write or user-defined keys left open) is handed over by finish,
// after the pieces it was read from were freed: its first bytes, line,
// column and text are still those of the input, whatever the pieces.
TEST(Library, FindingsThatEndWithTheInputTakeNothingFromFreedPieces) {
    struct Case {
        const char* what;
        std::string text;
        unsigned options;
        uint64_t offset;  // of the finding that ends with the input (the last)
        uint64_t line;
        uint64_t column;
        const char* ended;  // how its string ended, "" for none
        const char* stringText;
    };
    const Case cases[] = {
        {"a classic sequence", ESC + "[1", 0, 0, 1, 1, "", ""},
        {"a classic sequence after lines", "one\ntw\xc3\xa9 " + ESC + "[0;68;\"dir", 0, 9, 2, 5, "", ""},
        {"a classic sequence, with today's terminals", "ab\n" + ESC + "[12", SEQWARD2_TERMINALS, 3, 2, 1, "", ""},
        {"a title", "ab\ncd " + ESC + "]0;title", SEQWARD2_TERMINALS, 6, 2, 4, "end of input", "title"},
        {"a clipboard write", "x\n\n  " + ESC + "]52;c;YWJj", SEQWARD2_TERMINALS, 5, 3, 3, "end of input", "abc"},
        {"user-defined keys", "k " + ESC + "P1;1|17/6869", SEQWARD2_TERMINALS, 2, 1, 3, "end of input", ""},
        {"a title in the 8-bit form", "\xc3\xa9\xc3\xa9\n\xc3\xa9" + std::string("\xc2\x9d") + "0;t",
         SEQWARD2_TERMINALS, 7, 2, 2, "end of input", "t"},
    };
    for (const Case& c : cases) {
        const std::vector<Found> live = findingsOf(c.text, c.options, c.text.size(), false);
        ASSERT_FALSE(live.empty()) << c.what;
        const Found& last = live.back();
        EXPECT_EQ(last.offset, c.offset) << c.what;
        EXPECT_EQ(last.line, c.line) << c.what;
        EXPECT_EQ(last.column, c.column) << c.what;
        EXPECT_EQ(last.sequence, c.text.substr(c.offset)) << c.what;
        EXPECT_EQ(last.sequenceTotal, c.text.size() - c.offset) << c.what;
        EXPECT_EQ(last.ended, c.ended) << c.what;
        if (*c.stringText != '\0') {
            EXPECT_EQ(last.text, c.stringText) << c.what;
        }
        for (const size_t piece : {size_t{1}, size_t{2}, size_t{5}, c.text.size()}) {
            const std::vector<Found> freed = findingsOf(c.text, c.options, piece, true);
            ASSERT_EQ(freed.size(), live.size()) << c.what << ", pieces of " << piece;
            for (size_t i = 0; i < live.size(); ++i) {
                EXPECT_EQ(freed[i].line, live[i].line) << c.what << ", pieces of " << piece;
                EXPECT_EQ(freed[i].column, live[i].column) << c.what << ", pieces of " << piece;
                EXPECT_EQ(freed[i].sequence, live[i].sequence) << c.what << ", pieces of " << piece;
                EXPECT_EQ(freed[i].text, live[i].text) << c.what << ", pieces of " << piece;
                EXPECT_EQ(freed[i].json, live[i].json) << c.what << ", pieces of " << piece;
            }
        }
    }
}

namespace {

// A scanner whose callback calls it again: what each call returned.
struct Reentry {
    seqward2_scanner* scanner;
    unsigned long findings;
    int fed;
    int finished;
    int reset;
    bool freeIt;  // the callback frees the scanner instead
};

void callAgain(void* context, const seqward2_finding*) {
    Reentry& r = *static_cast<Reentry*>(context);
    ++r.findings;
    if (r.freeIt) {
        seqward2_scanner_free(r.scanner);
        return;
    }
    const FreedPiece piece(("\x1b[0;68;\"x\";13p"), 15);
    r.fed = seqward2_scanner_feed(r.scanner, piece.bytes(), piece.length());
    seqward2_counts counts{};
    r.finished = seqward2_scanner_finish(r.scanner, &counts);
    r.reset = seqward2_scanner_reset(r.scanner);
}

struct CopyReentry {
    seqward2_copier* copier;
    std::string copy;
    int fed;
    int finished;
    int reset;
    bool freeIt;
    unsigned long writes;
};

int writeAgain(void* context, const char* data, size_t length) {
    CopyReentry& r = *static_cast<CopyReentry*>(context);
    ++r.writes;
    r.copy.append(data, length);
    if (r.freeIt) {
        seqward2_copier_free(r.copier);
        return 0;
    }
    const FreedPiece piece("more", 4);
    r.fed = seqward2_copier_feed(r.copier, piece.bytes(), piece.length());
    r.finished = seqward2_copier_finish(r.copier, nullptr);
    r.reset = seqward2_copier_reset(r.copier);
    return 0;
}

}  // namespace

// A callback that feeds, finishes or resets the object that calls it gets
// SEQWARD2_ERROR_STATE, and the object reads on as if it had not been
// called: the same findings and counts as a scanner left alone. One that
// frees it gets no more calls, and the object goes when the call returns
// (the address sanitizer sees any use of it after that).
TEST(Library, ACallbackThatCallsItsOwnObjectIsRefused) {
    const std::string text = sampleText(3);
    for (const unsigned options : {0u, unsigned{SEQWARD2_TERMINALS}}) {
        Digest alone{0, 14695981039346656037ull};
        seqward2_scanner* plain = nullptr;
        ASSERT_EQ(seqward2_scanner_new(options, digest, &alone, &plain), SEQWARD2_OK);
        seqward2_counts aloneCounts{};
        scanPieces(plain, text, 9, aloneCounts);
        seqward2_scanner_free(plain);

        Reentry r{nullptr, 0, 1, 1, 1, false};
        ASSERT_EQ(seqward2_scanner_new(options, callAgain, &r, &r.scanner), SEQWARD2_OK);
        seqward2_counts counts{};
        scanPieces(r.scanner, text, 9, counts);
        EXPECT_EQ(r.findings, alone.findings) << "options " << options;
        EXPECT_EQ(r.fed, SEQWARD2_ERROR_STATE);
        EXPECT_EQ(r.finished, SEQWARD2_ERROR_STATE);
        EXPECT_EQ(r.reset, SEQWARD2_ERROR_STATE);
        EXPECT_EQ(counts.bytes_checked, aloneCounts.bytes_checked);
        EXPECT_EQ(counts.sequences, aloneCounts.sequences);
        EXPECT_EQ(counts.terminal_sequences, aloneCounts.terminal_sequences);
        EXPECT_EQ(counts.status, aloneCounts.status);
        // Outside its callback the scanner is called as before.
        EXPECT_EQ(seqward2_scanner_reset(r.scanner), SEQWARD2_OK);
        seqward2_scanner_free(r.scanner);

        // Freed from inside its callback, in feed and in finish.
        for (const std::string& input : {text, ESC + "[0;68;\"dir\";13"}) {
            Reentry f{nullptr, 0, 1, 1, 1, true};
            ASSERT_EQ(seqward2_scanner_new(options, callAgain, &f, &f.scanner), SEQWARD2_OK);
            const FreedPiece piece(input.data(), input.size());
            EXPECT_EQ(seqward2_scanner_feed(f.scanner, piece.bytes(), piece.length()), SEQWARD2_OK);
            if (f.findings == 0) {
                EXPECT_EQ(seqward2_scanner_finish(f.scanner, nullptr), SEQWARD2_OK);
            }
            EXPECT_EQ(f.findings, 1u) << "options " << options << ", no call after the free";
        }
    }

    const std::string line = "red " + ESC + "[31mtext" + ESC + "[0m " + ESC + "]0;title\x07 done\n";
    CopyReentry c{nullptr, "", 1, 1, 1, false, 0};
    ASSERT_EQ(seqward2_copier_new(writeAgain, &c, &c.copier), SEQWARD2_OK);
    {
        const FreedPiece piece(line.data(), line.size());
        EXPECT_EQ(seqward2_copier_feed(c.copier, piece.bytes(), piece.length()), SEQWARD2_OK);
    }
    seqward2_copy_counts counts{};
    EXPECT_EQ(seqward2_copier_finish(c.copier, &counts), SEQWARD2_OK);
    EXPECT_NE(c.writes, 0u);
    EXPECT_EQ(c.fed, SEQWARD2_ERROR_STATE);
    EXPECT_EQ(c.finished, SEQWARD2_ERROR_STATE);
    EXPECT_EQ(c.reset, SEQWARD2_ERROR_STATE);
    EXPECT_EQ(c.copy, "red " + ESC + "[31mtext" + ESC + "[0m  done\n");
    EXPECT_EQ(counts.bytes, line.size());
    seqward2_copier_free(c.copier);

    CopyReentry f{nullptr, "", 1, 1, 1, true, 0};
    ASSERT_EQ(seqward2_copier_new(writeAgain, &f, &f.copier), SEQWARD2_OK);
    const FreedPiece piece(line.data(), line.size());
    const int fed = seqward2_copier_feed(f.copier, piece.bytes(), piece.length());
    if (f.writes == 0) {
        EXPECT_EQ(fed, SEQWARD2_OK);
        EXPECT_EQ(seqward2_copier_finish(f.copier, nullptr), SEQWARD2_OK);
    }
    EXPECT_EQ(f.writes, 1u) << "no write after the free";
}

namespace {

int appendCopy(void* context, const char* data, size_t length) {
    static_cast<std::string*>(context)->append(data, length);
    return 0;
}

// The copy a copier gives of text fed in pieces of piece bytes, each from a
// buffer of its own that is freed (and overwritten first) after the call.
std::string copyInFreedPieces(seqward2_copier* copier, std::string& out, const std::string& text, size_t piece) {
    out.clear();
    for (size_t at = 0; at < text.size(); at += piece) {
        const size_t take = text.size() - at < piece ? text.size() - at : piece;
        std::vector<char> own(text.begin() + static_cast<std::ptrdiff_t>(at),
                              text.begin() + static_cast<std::ptrdiff_t>(at + take));
        EXPECT_EQ(seqward2_copier_feed(copier, own.data(), own.size()), SEQWARD2_OK);
        std::fill(own.begin(), own.end(), '\xA5');
    }
    EXPECT_EQ(seqward2_copier_finish(copier, nullptr), SEQWARD2_OK);
    return out;
}

}  // namespace

TEST(Library, TextCopierGivesThePlainTextInAnyPiecesAndKeepsItsKindAcrossResets) {
    const std::string text = sampleText(3) + ESC + "kEVIL" + ESC + "\\b\x08" "c" + ESC + "[0;\"" + "\nnext\n";
    std::string plain;
    std::string safe;
    seqward2_copier* textCopier = nullptr;
    seqward2_copier* safeCopier = nullptr;
    ASSERT_EQ(seqward2_text_copier_new(appendCopy, &plain, &textCopier), SEQWARD2_OK);
    ASSERT_EQ(seqward2_copier_new(appendCopy, &safe, &safeCopier), SEQWARD2_OK);
    // The title, the strings, the report, the key reassignment and the colours go; the open quote of the last
    // line is dropped as far as a terminal takes it (up to its "n", the LF inside run before it).
    std::string expected;
    for (int i = 0; i < 3; ++i) expected += "log line red \n   <U+202E>\n";
    expected += "bc\next\n";
    const std::string whole = copyInFreedPieces(textCopier, plain, text, text.size());
    EXPECT_EQ(whole, expected);
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{64}}) {
        EXPECT_EQ(seqward2_copier_reset(textCopier), SEQWARD2_OK);
        EXPECT_EQ(copyInFreedPieces(textCopier, plain, text, piece), whole) << "piece " << piece;
    }
    // The safe copy of the same text keeps its colours; without them it is the plain text but its BS.
    const std::string copy = copyInFreedPieces(safeCopier, safe, text, 5);
    EXPECT_NE(copy.find(ESC + "[1;31m"), std::string::npos);
    EXPECT_NE(copy, whole);
    seqward2_copier_free(textCopier);
    seqward2_copier_free(safeCopier);
}

namespace {

// The findings a scanner hands, whole or as repeats, each as its values apart from its position (and its JSON
// object and slot), with its position: a repeat stands for the values of the finding last handed with its slot.
struct Repeated {
    std::vector<std::string> rest;
    std::vector<std::string> positions;
    std::vector<std::string> kept{SEQWARD2_REPEAT_SLOTS + 1};
    unsigned long whole = 0;
    unsigned long repeats = 0;
    unsigned long batches = 0;
    size_t largestBatch = 0;
    bool badSlot = false;
    seqward2_scanner* scanner = nullptr;
    int setFromInside = 1;
    bool freeIt = false;  // the repeats callback frees the scanner
};

std::string positionOf(uint64_t offset, uint64_t line, uint64_t column) {
    return std::to_string(offset) + ":" + std::to_string(line) + ":" + std::to_string(column);
}

std::string restOf(const seqward2_finding* f) {
    seqward2_finding apart = *f;
    apart.offset = apart.line = apart.column = 0;
    apart.json = nullptr;
    apart.json_length = 0;
    Values one;
    keepValues(&one, &apart);
    return one.findings[0];
}

void keepWhole(void* context, const seqward2_finding* f) {
    Repeated& r = *static_cast<Repeated*>(context);
    ++r.whole;
    r.rest.push_back(restOf(f));
    r.positions.push_back(positionOf(f->offset, f->line, f->column));
    if (f->slot < 0 || f->slot > SEQWARD2_REPEAT_SLOTS) {
        r.badSlot = true;
    } else if (f->slot != 0) {
        r.kept[static_cast<size_t>(f->slot)] = r.rest.back();
    }
    if (r.scanner != nullptr) r.setFromInside = seqward2_scanner_set_repeats(r.scanner, nullptr);
}

void keepRepeats(void* context, const seqward2_repeat* repeats, size_t count) {
    Repeated& r = *static_cast<Repeated*>(context);
    ++r.batches;
    if (count > r.largestBatch) r.largestBatch = count;
    if (count == 0) r.badSlot = true;
    for (size_t i = 0; i < count; ++i) {
        const seqward2_repeat& one = repeats[i];
        ++r.repeats;
        if (one.slot == 0 || one.slot > SEQWARD2_REPEAT_SLOTS || r.kept[one.slot].empty() || one.unused != 0) {
            r.badSlot = true;
            continue;
        }
        r.rest.push_back(r.kept[one.slot]);
        r.positions.push_back(positionOf(one.offset, one.line, one.column));
    }
    if (r.freeIt) seqward2_scanner_free(r.scanner);
}

// A mix of short sequences (the same ones again and again, and more of them than there are slots), long and cut
// ones, key reassignments, strings, UTF-8 and 8-bit bytes, in lines.
std::string repeatedText() {
    const std::vector<std::string> parts = {
        ESC + "[0m", ESC + "[1;31m", ESC + "[K", ESC + "[m", ESC + "[2J", ESC + "[12;40H", "text ", "\n", "\xc3\xa9",
        ESC + "[0;68;\"dir\";13p", ESC + "[1;2;3;4;5;6;7;30;40m", ESC + "]0;title\x07", "\xc2\x9b" "1m",
        ESC + "[\"a\"p", ESC + "[3", "\r\n", ESC + "[?25l", ESC + "[6n", "\t", ESC + "[31;1m"};
    std::string text;
    unsigned long state = 20270103;
    for (int i = 0; i < 6000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const size_t pick = static_cast<size_t>(state >> 33);
        text += parts[pick % parts.size()];
        // Sequences of many lengths and values: more than the slots hold.
        if (pick % 7 == 0) text += ESC + "[" + std::to_string(pick % 900) + "m";
    }
    // A run of one sequence: more repeats than a batch holds.
    for (int i = 0; i < 1200; ++i) text += ESC + "[0m";
    return text + ESC + "[1;3";
}

}  // namespace

// A scanner with repeats hands the same findings, in the same order, whatever the pieces (each from a buffer
// freed after the call): a repeat has the values of the finding last handed with its slot, at its own position.
TEST(Library, RepeatsStandForTheFindingsTheyRepeat) {
    const std::string text = repeatedText();
    for (const unsigned options : {0u, unsigned{SEQWARD2_TERMINALS}, SEQWARD2_TERMINALS | SEQWARD2_HARMFUL_ONLY,
                                   unsigned{SEQWARD2_NO_JSON}}) {
        Repeated all;
        seqward2_scanner* scanner = nullptr;
        ASSERT_EQ(seqward2_scanner_new(options, keepWhole, &all, &scanner), SEQWARD2_OK);
        seqward2_counts counts{};
        scanPieces(scanner, text, text.size(), counts);
        seqward2_scanner_free(scanner);
        ASSERT_FALSE(all.rest.empty());
        EXPECT_EQ(all.repeats, 0u);
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}, text.size()}) {
            Repeated r;
            ASSERT_EQ(seqward2_scanner_new(options, keepWhole, &r, &scanner), SEQWARD2_OK);
            ASSERT_EQ(seqward2_scanner_set_repeats(scanner, keepRepeats), SEQWARD2_OK);
            for (int round = 0; round < 2; ++round) {
                r = Repeated{};
                seqward2_counts again{};
                scanPieces(scanner, text, piece, again);
                EXPECT_EQ(seqward2_scanner_reset(scanner), SEQWARD2_OK);
                EXPECT_FALSE(r.badSlot);
                EXPECT_EQ(r.rest, all.rest) << "options " << options << ", pieces of " << piece;
                EXPECT_EQ(r.positions, all.positions) << "options " << options << ", pieces of " << piece;
                EXPECT_EQ(again.status, counts.status);
                EXPECT_EQ(again.sequences, counts.sequences);
                if ((options & SEQWARD2_HARMFUL_ONLY) != 0) {
                    EXPECT_EQ(r.repeats, 0u);
                } else {
                    // Most findings are repeats, handed in full batches when the piece holds them.
                    EXPECT_GT(r.repeats, r.whole);
                    EXPECT_LE(r.largestBatch, 512u);
                    if (piece == text.size()) {
                        EXPECT_EQ(r.largestBatch, 512u);
                    }
                }
            }
            // Turned off, every finding is handed whole again, with no slot.
            ASSERT_EQ(seqward2_scanner_set_repeats(scanner, nullptr), SEQWARD2_OK);
            r = Repeated{};
            seqward2_counts off{};
            scanPieces(scanner, text, piece, off);
            seqward2_scanner_free(scanner);
            EXPECT_EQ(r.repeats, 0u);
            EXPECT_EQ(r.rest, all.rest);
            for (size_t slot = 1; slot < r.kept.size(); ++slot) EXPECT_TRUE(r.kept[slot].empty());
        }
    }
    EXPECT_EQ(seqward2_scanner_set_repeats(nullptr, keepRepeats), SEQWARD2_ERROR_ARGUMENT);
}

// Repeats are set outside the scanner's calls only; a repeats callback that frees the scanner gets no more calls.
TEST(Library, RepeatsAreSetOutsideTheCallsAndAFreeInsideEndsThem) {
    const std::string text = repeatedText();
    Repeated r;
    ASSERT_EQ(seqward2_scanner_new(0, keepWhole, &r, &r.scanner), SEQWARD2_OK);
    ASSERT_EQ(seqward2_scanner_set_repeats(r.scanner, keepRepeats), SEQWARD2_OK);
    const FreedPiece piece(text.data(), text.size());
    EXPECT_EQ(seqward2_scanner_feed(r.scanner, piece.bytes(), piece.length()), SEQWARD2_OK);
    EXPECT_EQ(r.setFromInside, SEQWARD2_ERROR_STATE);
    EXPECT_NE(r.repeats, 0u);
    seqward2_scanner_free(r.scanner);

    Repeated f;
    f.freeIt = true;
    ASSERT_EQ(seqward2_scanner_new(0, keepWhole, &f, &f.scanner), SEQWARD2_OK);
    ASSERT_EQ(seqward2_scanner_set_repeats(f.scanner, keepRepeats), SEQWARD2_OK);
    const FreedPiece again(text.data(), text.size());
    EXPECT_EQ(seqward2_scanner_feed(f.scanner, again.bytes(), again.length()), SEQWARD2_OK);
    EXPECT_EQ(f.batches, 1u) << "no call after the free";
}
