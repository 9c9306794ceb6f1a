#include "scan.h"

#include "text.h"

#include <array>
#include <cstring>

#include "speed.h"
#include "tally.h"

namespace {

constexpr unsigned char kEsc = 0x1B;

// How far the final byte of a sequence is looked for a word at a time
// before the scanner goes byte by byte: the most common sequences, colours
// with 24-bit values among them, end well within it.
constexpr size_t kWordSearch = 64;

// The offset of the final byte of a sequence whose text starts at p, when it
// is among the first bytes there (at most kWordSearch, and whole words of 8
// within available) and no double quote comes before it; -1 otherwise (the
// byte-by-byte collection then decides). Each test is made on 8 bytes at once.
// SEQWARD2_NO_WORD_SEARCH builds the scanner without it, for the benchmark
// that shows what it gains (bench/README.md).
#if defined(SEQWARD2_LITTLE_ENDIAN) && !defined(SEQWARD2_NO_WORD_SEARCH)
// The test of one word: the offset within it of the first letter or double
// quote as 0 to 7, 8 for neither, and whether that byte is a quote.
inline int stopIn(uint64_t word, bool* quote) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    // Letters: below 0x80, and 'a'..'z' once bit 0x20 is set. Each byte's
    // high bit tells; no byte's sum carries into the next.
    const uint64_t lower = (word | 0x2020202020202020ull) & kLow7;
    const uint64_t atLeastA = lower + 0x1F1F1F1F1F1F1F1Full;  // >= 'a'
    const uint64_t aboveZ = lower + 0x0505050505050505ull;    // >= '{'
    const uint64_t letters = atLeastA & ~aboveZ & ~word & kHigh;
    const uint64_t notQuote = word ^ 0x2222222222222222ull;
    const uint64_t quotes = ~(((notQuote & kLow7) + kLow7) | notQuote) & kHigh;
    const uint64_t stops = letters | quotes;
    if (stops == 0) return 8;
    const int bit = lowestBit(stops);
    *quote = ((quotes >> bit) & 1) != 0;
    return bit / 8;
}

inline int findFinal(const unsigned char* p, size_t available) {
    // With the whole search's bytes at hand (nearly always), the loop has a
    // fixed length, which the compiler unrolls.
    const size_t limit = available < kWordSearch ? available & ~size_t{7} : kWordSearch;
    for (size_t at = 0; at < limit; at += 8) {
        uint64_t word;
        std::memcpy(&word, p + at, sizeof word);
        bool quote = false;
        const int stop = stopIn(word, &quote);
        if (stop < 8) return quote ? -1 : static_cast<int>(at) + stop;
    }
    return -1;
}
#else
inline int findFinal(const unsigned char*, size_t) { return -1; }
#endif

// The next ESC from p on, or nullptr. In a file full of sequences the next
// one is a few bytes away: the first 32 bytes are tested 16 at a time in
// line, without the call to memchr, which then takes the rest (at the speed
// it reaches on long runs of plain text). SEQWARD2_NO_INLINE_SEARCH leaves it
// all to memchr, for the benchmark.
inline const unsigned char* findEscape(const unsigned char* p, const unsigned char* end) {
#if defined(SEQWARD2_SSE2) && !defined(SEQWARD2_NO_INLINE_SEARCH)
    const __m128i escape = _mm_set1_epi8(static_cast<char>(kEsc));
    for (int round = 0; round < 2 && end - p >= 16; ++round) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, escape));
        if (found != 0) return p + lowestBit(static_cast<unsigned>(found));
        p += 16;
    }
#endif
    return static_cast<const unsigned char*>(std::memchr(p, kEsc, static_cast<size_t>(end - p)));
}

// With /R only key reassignments are reported; every other sequence is only
// counted. countSequences takes the input 64 bytes at a time from p, with a
// bit for each ESC, letter, "[", double quote and "p" in the block, and
// counts the sequences that begin and end in it from those bits. In most
// blocks of a coloured log every ESC begins a short sequence that ends in the
// block: one sum over the bits finds the ends of all of them at once, and the
// block is counted without a branch for each sequence. Other blocks are taken
// ESC by ESC. It stops at an ESC it leaves to the byte-by-byte path: one that
// begins a sequence ending in p, holding a double quote, or too long for a
// block. Gives where it stopped (the scanner looking for an ESC there) and
// adds what it counted to *count. SEQWARD2_NO_BLOCK_COUNT builds it out, for
// the benchmark that shows its gain (bench/README.md).
#if defined(SEQWARD2_SSE2) && !defined(SEQWARD2_NO_BLOCK_COUNT)
constexpr bool kBlockCount = true;

struct BlockBits {
    uint64_t escapes, letters, brackets, stops;  // stops: double quotes and "p"
};

inline uint64_t bitsOf(__m128i matches, int part) {
    return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(matches))) << (16 * part);
}

// The bits of a block with the 16-byte unit.
struct NarrowBits {
    static BlockBits of(const unsigned char* p);
};

inline BlockBits NarrowBits::of(const unsigned char* p) {
    const __m128i escape = _mm_set1_epi8(static_cast<char>(kEsc));
    const __m128i bracket = _mm_set1_epi8('[');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i lowerP = _mm_set1_epi8('p');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i beforeA = _mm_set1_epi8('a' - 1);
    const __m128i afterZ = _mm_set1_epi8('z' + 1);
    BlockBits bits = {0, 0, 0, 0};
    for (int part = 0; part < 4; ++part) {
        const size_t offset = 16 * static_cast<size_t>(part);
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset));
        // A letter, in either case, lies from 'a' to 'z' once lowered; the
        // comparisons are of signed bytes, so bytes from 0x80 up are below.
        const __m128i lowered = _mm_or_si128(bytes, caseBit);
        const __m128i letter = _mm_and_si128(_mm_cmplt_epi8(beforeA, lowered), _mm_cmplt_epi8(lowered, afterZ));
        bits.escapes |= bitsOf(_mm_cmpeq_epi8(bytes, escape), part);
        bits.letters |= bitsOf(letter, part);
        bits.brackets |= bitsOf(_mm_cmpeq_epi8(bytes, bracket), part);
        bits.stops |= bitsOf(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, lowerP)), part);
    }
    return bits;
}

#ifdef SEQWARD2_AVX2
// The same with the 32-byte unit (SEQWARD2_NO_AVX2 builds it out): two loads
// for the block.
struct WideBits {
    SEQWARD2_WIDE static BlockBits of(const unsigned char* p);
};

SEQWARD2_WIDE inline uint64_t wideBitsOf(__m256i low, __m256i high) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(low))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

SEQWARD2_WIDE inline BlockBits WideBits::of(const unsigned char* p) {
    const __m256i escape = _mm256_set1_epi8(static_cast<char>(kEsc));
    const __m256i bracket = _mm256_set1_epi8('[');
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i lowerP = _mm256_set1_epi8('p');
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i beforeA = _mm256_set1_epi8('a' - 1);
    const __m256i afterZ = _mm256_set1_epi8('z' + 1);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    // Letters as above: from 'a' to 'z' once lowered, as signed bytes.
    const __m256i lowA = _mm256_or_si256(a, caseBit);
    const __m256i lowB = _mm256_or_si256(b, caseBit);
    BlockBits bits;
    bits.escapes = wideBitsOf(_mm256_cmpeq_epi8(a, escape), _mm256_cmpeq_epi8(b, escape));
    bits.letters = wideBitsOf(_mm256_and_si256(_mm256_cmpgt_epi8(lowA, beforeA), _mm256_cmpgt_epi8(afterZ, lowA)),
                              _mm256_and_si256(_mm256_cmpgt_epi8(lowB, beforeA), _mm256_cmpgt_epi8(afterZ, lowB)));
    bits.brackets = wideBitsOf(_mm256_cmpeq_epi8(a, bracket), _mm256_cmpeq_epi8(b, bracket));
    bits.stops = wideBitsOf(_mm256_or_si256(_mm256_cmpeq_epi8(a, quote), _mm256_cmpeq_epi8(a, lowerP)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(b, quote), _mm256_cmpeq_epi8(b, lowerP)));
    return bits;
}
#endif

// Whether every ESC in starts is followed by "[" and begins a sequence that
// ends in the block, its text holding no ESC and no double quote, its final
// byte no "p". Adding a bit at each text's first byte to the bits of the
// bytes that are not letters carries through those bytes and stops at the
// first letter: the bits the sum changes are the text up to its final byte.
// A carry that would run into a later sequence first meets that sequence's
// ESC, which the test sees.
inline bool plainSequences(const BlockBits& bits, uint64_t starts) {
    if ((starts >> 62) != 0) return false;  // no room for the "[" and a final
    const uint64_t notLetters = ~bits.letters;
    const uint64_t sum = notLetters + (starts << 2);
    if (sum < notLetters) return false;  // a text that goes on past the block
    const uint64_t texts = sum ^ notLetters;
    return ((starts & ~(bits.brackets >> 1)) | ((bits.escapes | bits.stops) & texts)) == 0;
}

// Bits: how a block's bits are found (NarrowBits, WideBits).
template <class Bits>
inline const unsigned char* countSequencesWith(const unsigned char* p, const unsigned char* end, uint64_t* count) {
    constexpr int kBlock = 64;
    uint64_t counted = 0;
    while (end - p >= kBlock) {
        const BlockBits bits = Bits::of(p);
        if (bits.escapes == 0) {
            p = findEscape(p + kBlock, end);
            if (p == nullptr) p = end;
            continue;
        }
        // The block at once: all its ESCs, or all but the last, whose
        // sequence may go on past the block (the next block then begins
        // with it).
        if (plainSequences(bits, bits.escapes)) {
            counted += bitCount(bits.escapes);
            p += kBlock;
            continue;
        }
        const int lastEscape = highestBit(bits.escapes);
        const uint64_t before = bits.escapes & ((uint64_t{1} << lastEscape) - 1);
        if (lastEscape > 0 && plainSequences(bits, before)) {
            counted += bitCount(before);
            p += lastEscape;
            continue;
        }
        // ESC by ESC.
        uint64_t pending = bits.escapes;
        int restart = kBlock;  // where the next block begins
        while (pending != 0) {
            const int at = lowestBit(pending);
            // An ESC, the byte after it and one more must be in the block.
            if (at > kBlock - 3) {
                restart = at;
                break;
            }
            if (p[at + 1] != '[') {
                // The byte after an ESC is consumed whatever it is.
                pending &= ~uint64_t{0} << (at + 2);
                continue;
            }
            const uint64_t from = ~uint64_t{0} << (at + 2);
            const uint64_t after = bits.letters & from;
            if (after == 0) {
                // The sequence goes on past the block: the next block
                // begins with it, or the byte-by-byte path takes it.
                if (at == 0) {
                    *count += counted;
                    return p;
                }
                restart = at;
                break;
            }
            const int last = lowestBit(after);
            const uint64_t through = (uint64_t{2} << last) - 1;  // 0 - 1 when last is 63
            // A double quote in the text, or a final "p" (the only letter
            // among the stops that can be in a text is its final byte).
            if ((bits.stops & from & through) != 0) {
                *count += counted;
                return p + at;
            }
            ++counted;
            pending &= ~through;
        }
        p += restart;
    }
    *count += counted;
    return p;
}

#ifdef SEQWARD2_AVX2
SEQWARD2_WIDE_FLAT const unsigned char* countSequencesWide(const unsigned char* p, const unsigned char* end,
                                                            uint64_t* count) {
    return countSequencesWith<WideBits>(p, end, count);
}
#endif

// The count with the unit the scanner was started with.
inline const unsigned char* countSequences(const Scanner& scanner, const unsigned char* p, const unsigned char* end,
                                           uint64_t* count) {
#ifdef SEQWARD2_AVX2
    if (scanner.wide) return countSequencesWide(p, end, count);
#else
    (void)scanner;
#endif
    return countSequencesWith<NarrowBits>(p, end, count);
}
#else
constexpr bool kBlockCount = false;

inline const unsigned char* countSequences(const Scanner&, const unsigned char* p, const unsigned char*, uint64_t*) {
    return p;
}
#endif

// Out of line: reassignments are few.
void keepLastReassignment(ClassicTarget& target, const ClassicSequence& sequence) {
    LastReassignment& kept = target.last;
    kept.found = true;
    kept.endOffset = sequence.endOffset;
    kept.length = sequence.length;
    kept.keptLength = sequence.keptLength;
    std::memcpy(kept.text, sequence.bytes, sequence.keptLength);
}

// The lines of a sequence that no kept lines replay, kept where probe says
// (when probe is not nullptr).
void writeAndKeep(const ClassicWrite& write, const ClassicSequence& sequence, const CacheProbe* probe,
                  const CacheKey* key) {
    ReportSink& sink = *write.sink;
    char* const start = sinkReserve(sink, kSequenceReportMax);
    char* const end = classicLines(*write.work, sequence, start);
    sinkCommit(sink, end);
    if (probe != nullptr) cacheStore(*probe, *key, start, static_cast<size_t>(end - start));
}

// The lines of a sequence the writer shows (with /R only a key
// reassignment's). A short sequence's lines depend on its text alone (the
// options are the run's): kept ones are replayed. Inline: most sequences of
// a large file take the replay, which is kept small enough to stand in the
// scan's loop.
inline void writeShown(ClassicTarget& target, const ClassicSequence& sequence) {
    const ClassicWrite& write = target.write;
    KeptReports* const kept = write.kept;
    if (kept != nullptr && sequence.keptLength <= kShortText && keptLooksUp(*kept)) {
        const CacheKey key = cacheKey(sequence.bytes, sequence.keptLength);
        const CacheProbe probe = cacheLookup(kept->cache, key);
        if (probe.report != nullptr) {
            ++kept->replays;
            ReportSink& sink = *write.sink;
            char* const out = sinkReserve(sink, kCachedReportMax);
            sinkCommit(sink, cacheReplay(probe, out));
            return;
        }
        writeAndKeep(write, sequence, &probe, &key);
        return;
    }
    writeAndKeep(write, sequence, nullptr, nullptr);
}

// A sequence is handed over once it ends: counted and written at once, or
// held for the caller. Gives whether the scan stops for the caller.
inline bool deliver(ClassicTarget& target, const char* bytes, uint16_t kept, uint64_t length, uint64_t endOffset) {
    const ClassicSequence sequence{bytes, kept, length, endOffset};
    if (target.mode == ClassicTarget::kReport) {
        if (target.amongOthers) {
            placeClassicSequence(target, sequence);
        } else {
            tallyClassic(*target.counters, sequence);
            if (target.keepLast && classicReassignment(sequence)) keepLastReassignment(target, sequence);
            if (!target.harmfulOnly || classicReassignment(sequence)) writeShown(target, sequence);
        }
        return false;
    }
    target.held = true;
    target.heldSequence = sequence;
    return true;
}

}  // namespace

void placeClassicSequence(ClassicTarget& target, const ClassicSequence& sequence) {
    tallyClassic(*target.counters, sequence);
    if (target.keepLast && classicReassignment(sequence)) keepLastReassignment(target, sequence);
    // With only key reassignments wanted, the others are counted alone (a
    // streamed line stops only for lines that are shown).
    if (target.harmfulOnly && !classicReassignment(sequence)) return;
    if (target.call.onSequence != nullptr) {
        target.call.onSequence(target.call.context, sequence);
        return;
    }
    if (target.amongOthers) target.write.interrupt(target.write.context);
    writeShown(target, sequence);
}

void scannerStart(Scanner& scanner) {
    scanner.wide = wideUnit();
    scanner.state = Scanner::kLooking;
    scanner.insideQuotes = false;
    scanner.collected = 0;
    scanner.beyond = 0;
    scanner.position = 0;
}

size_t scanPiece(Scanner& scanner, const unsigned char* data, size_t length, ClassicTarget& target) {
    // The state lives in locals while the piece is scanned.
    Scanner::State state = scanner.state;
    uint16_t collected = scanner.collected;
    uint64_t beyond = scanner.beyond;
    bool insideQuotes = scanner.insideQuotes;
    char* const text = scanner.text;

    // Where the sequence in hand began, while that is in this piece.
    const unsigned char* sequenceStart = nullptr;
    const bool countOnly = target.harmfulOnly;
    const unsigned char* p = data;
    const unsigned char* const end = data + length;
    // The input offset of the byte at q in this piece.
    const auto offsetOf = [&scanner, data](const unsigned char* q) {
        return scanner.position + static_cast<uint64_t>(q - data);
    };
    while (p < end) {
        if (state == Scanner::kLooking) {
            if (kBlockCount && countOnly) {
                uint64_t counted = 0;
                p = countSequences(scanner, p, end, &counted);
                tallyUnreported(*target.counters, counted);
                if (p == end) break;
            }
            // In a file dense with sequences the next one often starts right
            // here: the byte is looked at before any search.
            if (*p != kEsc) {
                p = findEscape(p, end);
                if (p == nullptr) break;
            }
            ++p;
            state = Scanner::kAfterEsc;
            if (p == end) break;
        }
        // Each state falls through into the next, so that a sequence within
        // the piece is taken in one go.
        if (state == Scanner::kAfterEsc) {
            // The byte after an ESC is consumed whatever it is.
            if (*p++ != '[') {
                state = Scanner::kLooking;
                continue;
            }
            collected = 0;
            beyond = 0;
            insideQuotes = false;
            state = Scanner::kCollecting;
            sequenceStart = p;
            // Most sequences are short: their final byte is found a word at a
            // time, and the text is handed over where it stands. It then has
            // kShortText readable bytes (the cache reads a short text whole):
            // a word search that found it read at least that far, or the
            // piece goes on that far.
            const size_t available = static_cast<size_t>(end - p);
            if (available >= kShortText) {
                const int last = findFinal(p, available);
                if (last >= 0) {
                    const uint16_t kept = static_cast<uint16_t>(last + 1);
                    const char* bytes = reinterpret_cast<const char*>(p);
#if defined(SEQWARD2_NO_HAND_OVER)
                    std::memcpy(text, p, kept);
                    bytes = text;
#endif
                    const bool stop = deliver(target, bytes, kept, kept, offsetOf(p + last));
                    p += kept;
                    state = Scanner::kLooking;
                    if (stop) break;
                    continue;
                }
            }
        }
        // While the text has room, bytes are stored without a capacity test
        // each; only a letter or a quote is looked at further.
        const size_t room = kKeptText - collected;
        const unsigned char* const stop = static_cast<size_t>(end - p) < room ? end : p + room;
        char* out = text + collected;
        bool complete = collectText<false>(p, stop, out, insideQuotes) == TextStop::kComplete;
        collected = static_cast<uint16_t>(out - text);
        // Once the text is full, each further byte takes the last place, so
        // that the final byte is always the one the classifier sees.
        if (!complete && p < end) {
            complete = collectPastRoom<false>(p, end, text + kKeptText - 1, beyond, insideQuotes) == TextStop::kComplete;
        }
        if (complete) {
            // A short text that lies whole in this piece is handed over where
            // it stands: loading the bytes just stored one by one would stall
            // until those stores are done. A long text is not the bytes as
            // they stand (its last place was reused).
#if defined(SEQWARD2_NO_HAND_OVER)
            const bool inPiece = false;
#else
            const bool inPiece = collected <= kShortText && beyond == 0 && sequenceStart != nullptr &&
                                 static_cast<size_t>(end - sequenceStart) >= kShortText;
#endif
            state = Scanner::kLooking;
            if (deliver(target, inPiece ? reinterpret_cast<const char*>(sequenceStart) : text, collected,
                        collected + beyond, offsetOf(p - 1))) {
                break;
            }
        }
    }

    // A search that found nothing to the end leaves p behind: all was scanned.
    const size_t scanned = target.held ? static_cast<size_t>(p - data) : length;
    scanner.state = state;
    scanner.collected = collected;
    scanner.beyond = beyond;
    scanner.insideQuotes = insideQuotes;
    scanner.position += scanned;
    return scanned;
}

void scanFinish(Scanner& scanner, ClassicTarget& target) {
    // The end of the input ends a sequence that has no final byte yet.
    if (scanner.state == Scanner::kCollecting) {
        scanner.state = Scanner::kLooking;
        deliver(target, scanner.text, scanner.collected, scanner.collected + scanner.beyond, scanner.position - 1);
    }
    scanner.state = Scanner::kLooking;
}

void scanAbort(Scanner& scanner, ClassicTarget& target) {
    if (scanner.state == Scanner::kCollecting) tallyUnreported(*target.counters, 1);
    scanner.state = Scanner::kLooking;
}
