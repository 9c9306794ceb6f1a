#include "json.h"

#include <cstring>

#include "keys.h"
#include "speed.h"
#include "text.h"

// ---------------------------------------------------------------------------
// JSON values.

namespace {

const char kHex[] = "0123456789abcdef";

// "\u00XX" for a control character.
char* putEscape(char* out, unsigned char code) {
    out = putLiteral(out, "\\u00");
    *out++ = kHex[code >> 4];
    *out++ = kHex[code & 15];
    return out;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

char* putBase64(char* out, const unsigned char* in, size_t length) {
    size_t i = 0;
    for (; length - i >= 3; i += 3) {
        const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        *out++ = kBase64[v >> 18];
        *out++ = kBase64[(v >> 12) & 63];
        *out++ = kBase64[(v >> 6) & 63];
        *out++ = kBase64[v & 63];
    }
    if (length - i == 1) {
        const uint32_t v = uint32_t{in[i]} << 16;
        *out++ = kBase64[v >> 18];
        *out++ = kBase64[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (length - i == 2) {
        const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8);
        *out++ = kBase64[v >> 18];
        *out++ = kBase64[(v >> 12) & 63];
        *out++ = kBase64[(v >> 6) & 63];
        *out++ = '=';
    }
    return out;
}

// The digits of 00 to 99, two places each.
struct DigitPairs {
    char digits[200];
};
constexpr DigitPairs makeDigitPairs() {
    DigitPairs pairs{};
    for (size_t n = 0; n < 100; ++n) {
        pairs.digits[2 * n] = static_cast<char>('0' + n / 10);
        pairs.digits[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return pairs;
}
constexpr DigitPairs kDigitPairs = makeDigitPairs();

// The two digits of a number below 100.
inline char* putPair(char* out, uint32_t value) {
    std::memcpy(out, kDigitPairs.digits + 2 * static_cast<size_t>(value), 2);
    return out + 2;
}

// A number below 10000 in exactly four digits, zeros leading.
inline char* putFour(char* out, uint32_t value) {
    const uint32_t high = (value * 5243) >> 19;  // value / 100 for every value below 43699
    out = putPair(out, high);
    return putPair(out, value - high * 100);
}

// A number below 10000 in as many digits as it has.
inline char* putUpToFour(char* out, uint32_t value) {
    if (value < 100) {
        if (value < 10) {
            *out = static_cast<char>('0' + value);
            return out + 1;
        }
        return putPair(out, value);
    }
    const uint32_t high = (value * 5243) >> 19;
    if (high < 10) {
        *out++ = static_cast<char>('0' + high);
    } else {
        out = putPair(out, high);
    }
    return putPair(out, value - high * 100);
}

// A number below 10^8 in as many digits as it has.
inline char* putUpToEight(char* out, uint32_t value) {
    if (value < 10000) return putUpToFour(out, value);
    const uint32_t high = value / 10000;
    out = putUpToFour(out, high);
    return putFour(out, value - high * 10000);
}

// A number below 10^8 in exactly eight digits, zeros leading.
inline char* putEight(char* out, uint32_t value) {
    const uint32_t high = value / 10000;
    out = putFour(out, high);
    return putFour(out, value - high * 10000);
}

#if defined(__GNUC__) || defined(__clang__)
#define SEQWARD2_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define SEQWARD2_ALWAYS_INLINE inline
#endif

// An unsigned number in plain decimal: every finding has four, its offset
// among them of up to twenty digits, so the head of a finding's object has
// them written in its own code. The digits are written in groups of four,
// each split in two pairs by a multiplication, each pair one copy from the
// table (SEQWARD2_NO_WIDE_NUMBERS writes two digits at a time from the
// right, a division for each).
SEQWARD2_ALWAYS_INLINE char* putNumber(char* out, uint64_t value) {
#if !defined(SEQWARD2_NO_WIDE_NUMBERS)
    if (value < 100000000) return putUpToEight(out, static_cast<uint32_t>(value));
    if (value < 10000000000000000ull) {
        const uint64_t high = value / 100000000;
        out = putUpToEight(out, static_cast<uint32_t>(high));
        return putEight(out, static_cast<uint32_t>(value - high * 100000000));
    }
    const uint64_t high = value / 10000000000000000ull;  // at most 1844
    const uint64_t rest = value - high * 10000000000000000ull;
    const uint64_t middle = rest / 100000000;
    out = putUpToFour(out, static_cast<uint32_t>(high));
    out = putEight(out, static_cast<uint32_t>(middle));
    return putEight(out, static_cast<uint32_t>(rest - middle * 100000000));
#else
    // The count of digits from the count of bits: log10(2) is about 1233 / 4096.
    static constexpr uint64_t kPowers[20] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                             10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                             100000000000ull, 1000000000000ull, 10000000000000ull,
                                             100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                             100000000000000000ull, 1000000000000000000ull,
                                             10000000000000000000ull};
    const auto estimate = static_cast<size_t>((highestBit(value | 1) + 1) * 1233) >> 12;
    const size_t length = value == 0 ? 1 : estimate + (value >= kPowers[estimate] ? 1 : 0);
    char* const end = out + length;
    char* p = end;
    while (value >= 100) {
        const auto pair = static_cast<size_t>(value % 100);
        value /= 100;
        p -= 2;
        std::memcpy(p, kDigitPairs.digits + 2 * pair, 2);
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs.digits + 2 * value, 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return end;
#endif
}

char* putUnsigned(char* out, uint64_t value) { return putNumber(out, value); }

// A string of the program's own (printable ASCII), quoted. Few hold a
// quote or a backslash ("up to ESC \\"): those are escaped as any string.
char* putName(char* out, const char* text) {
    const size_t length = std::strlen(text);
    if (std::strchr(text, '\\') != nullptr || std::strchr(text, '"') != nullptr) return jsonPutString(out, text, length);
    *out++ = '"';
    out = putBytes(out, text, length);
    *out++ = '"';
    return out;
}

}  // namespace

namespace {

#if defined(SEQWARD2_LITTLE_ENDIAN) && !defined(SEQWARD2_NO_WORD_STRINGS)
// Whether 8 bytes are all printable ASCII but the quote and the backslash,
// to be copied as they stand. SEQWARD2_NO_WORD_STRINGS looks at each byte.
inline bool plainWord(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const uint64_t controls = (word - kOnes * 0x20) & ~word & kHigh;  // below 0x20 (the high bit is tested apart)
    return ((word & kHigh) | controls | hasZero(word ^ (kOnes * 0x7F)) | hasZero(word ^ (kOnes * '"')) |
            hasZero(word ^ (kOnes * '\\'))) == 0;
}
constexpr bool kWordStrings = true;
#else
inline bool plainWord(uint64_t) { return false; }
constexpr bool kWordStrings = false;
#endif

#if defined(SEQWARD2_SSE2) && !defined(SEQWARD2_NO_WIDE_STRINGS)
// Whether 16 bytes are all printable ASCII but the quote and the backslash
// (a signed compare takes the bytes from 0x80 up with the controls).
inline bool plainWindow(__m128i bytes) {
    const __m128i bad = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F))),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
    return _mm_movemask_epi8(bad) == 0;
}
#endif

}  // namespace

char* jsonPutString(char* out, const char* bytes, size_t length) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    *out++ = '"';
    size_t i = 0;
#if defined(SEQWARD2_SSE2) && !defined(SEQWARD2_NO_WIDE_STRINGS)
    // A string of 16 bytes or more that begins plain is copied 16 bytes at a
    // time, its last ones with the 16 that end it (which overlap bytes copied
    // as they stand already); the first window that is not plain goes on a
    // byte (or word) at a time. SEQWARD2_NO_WIDE_STRINGS leaves it all to
    // the loop below.
    if (length >= 16) {
        while (length - i >= 16) {
            const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            if (!plainWindow(window)) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), window);
            out += 16;
            i += 16;
        }
        if (i < length && length - i < 16) {
            const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + length - 16));
            if (plainWindow(last)) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out - (16 - (length - i))), last);
                out += length - i;
                i = length;
            }
        }
    }
#endif
    while (i < length) {
        if (kWordStrings && length - i >= 8) {
            uint64_t word;
            std::memcpy(&word, in + i, sizeof word);
            if (plainWord(word)) {
                std::memcpy(out, &word, sizeof word);
                out += 8;
                i += 8;
                continue;
            }
        }
        const unsigned char byte = in[i];
        if (byte >= 0x20 && byte < 0x7F) {
            if (byte == '"' || byte == '\\') *out++ = '\\';
            *out++ = static_cast<char>(byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out = putEscape(out, byte);  // C0 and DEL
            ++i;
            continue;
        }
        const size_t character = byte >= 0xC2 ? utf8CharacterLength(in + i, length - i) : 0;
        if (character == 0) {
            out = putLiteral(out, "\xEF\xBF\xBD");
            ++i;
        } else if (byte == 0xC2 && in[i + 1] < 0xA0) {
            out = putEscape(out, in[i + 1]);  // U+0080-U+009F, the 8-bit controls
            i += 2;
        } else if (character == 3 && safeFormatCharacter(in + i) != 0) {
            // A character that reorders or hides text, as the safe rendering names it.
            const uint32_t point = safeFormatCharacter(in + i);
            out = putLiteral(out, "\\u");
            for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHex[(point >> shift) & 15];
            i += 3;
        } else {
            out = putBytes(out, bytes + i, character);
            i += character;
        }
    }
    *out++ = '"';
    return out;
}

bool jsonIsText(const char* bytes, size_t length) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;) {
        if (in[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t character = utf8CharacterLength(in + i, length - i);
        if (character == 0) return false;
        i += character;
    }
    return true;
}

char* jsonPutBytes(char* out, const char* bytes, size_t length) {
    if (jsonIsText(bytes, length)) {
        out = putLiteral(out, "{\"text\":");
        out = jsonPutString(out, bytes, length);
    } else {
        out = putLiteral(out, "{\"bytes\":\"");
        out = putBase64(out, reinterpret_cast<const unsigned char*>(bytes), length);
        *out++ = '"';
    }
    *out++ = '}';
    return out;
}

// ---------------------------------------------------------------------------
// The report.

namespace {

const char* formName(VtForm form) {
    switch (form) {
        case VtForm::kSevenBit:
            return "7-bit";
        case VtForm::kEightBit:
            return "8-bit";
        case VtForm::kEightBitUtf8:
            return "8-bit UTF-8";
    }
    return "7-bit";
}

const char* endingName(StringEnd end) {
    switch (end) {
        case StringEnd::kSt:
            return "ST";
        case StringEnd::kBel:
            return "BEL";
        case StringEnd::kCan:
            return "CAN";
        case StringEnd::kSub:
            return "SUB";
        case StringEnd::kEsc:
            return "ESC";
        case StringEnd::kC1:
            return "C1";
        case StringEnd::kEndOfInput:
            return "end of input";
        case StringEnd::kReadError:
            return "read error";
    }
    return "ST";
}

bool keepsDetails(void* context, const char* data, size_t length) {
    JsonDetails& d = *static_cast<JsonReport*>(context)->collecting;
    const size_t room = kJsonDetailBytes - d.length;
    const size_t take = length < room ? length : room;
    std::memcpy(d.bytes + d.length, data, take);
    d.length += take;
    if (take < length) d.cut = true;
    return true;
}

// The longest head of a finding's object.
constexpr size_t kFindingHeadMax = 160;
static_assert(kFindingHeadMax + kCachedReportMax <= kSequenceReportMax, "a replayed line fits the sink's reserve");

// The values of a finding begun: which reading found it, where it stands, and what it is.
void beginFields(JsonReport& r, Reading reading, const TextPosition& at, uint64_t start, uint64_t end,
                 const char* mnemonic, const char* name, Severity severity) {
    JsonFields& v = r.fields;
    v = JsonFields{};
    v.reading = reading;
    v.severity = severity;
    v.offset = start;
    v.length = end - start + 1;
    v.line = at.line;
    v.column = at.column;
    v.mnemonic = mnemonic;
    v.name = name;
}

// The head of a finding's object up to its offset: which reading found it.
char* headStart(char* out, Reading reading) {
    switch (reading) {
        case Reading::kClassic:
            return putLiteral(out, "{\"type\":\"finding\",\"data\":{\"reading\":\"classic\",\"offset\":");
        case Reading::kVt500:
            return putLiteral(out, "{\"type\":\"finding\",\"data\":{\"reading\":\"vt500\",\"offset\":");
        case Reading::kConsole:
            return putLiteral(out, "{\"type\":\"finding\",\"data\":{\"reading\":\"console\",\"offset\":");
    }
    return out;
}

#if !defined(SEQWARD2_NO_KEPT_HEADS)
// The head of a finding's object: which reading found it and where it
// stands. A reading's findings follow one another closely, so the parts of
// the last head that change seldom are kept and copied whole: its start with
// the digits of the offset but the last four, and the line (with the keys
// around it). SEQWARD2_NO_KEPT_HEADS writes every head whole.
char* findingHead(JsonReport& r, char* out, Reading reading, const TextPosition& at, uint64_t start,
                  uint64_t end) {
    if (start >= 10000) {
        JsonHead& kept = r.heads[static_cast<size_t>(reading)];
        const uint64_t high = start / 10000;
        if (kept.high != high) {
            kept.high = high;
            kept.startLength = static_cast<uint8_t>(putUnsigned(headStart(kept.start, reading), high) - kept.start);
        }
        std::memcpy(out, kept.start, sizeof kept.start);
        out = putFour(out + kept.startLength, static_cast<uint32_t>(start - high * 10000));
    } else {
        out = putNumber(headStart(out, reading), start);
    }
    out = putLiteral(out, ",\"length\":");
    out = putNumber(out, end - start + 1);
    JsonHead& kept = r.heads[static_cast<size_t>(reading)];
    if (kept.line != at.line) {
        kept.line = at.line;
        char* const lineEnd = putLiteral(putUnsigned(putLiteral(kept.lineText, ",\"line\":"), at.line), ",\"column\":");
        kept.lineLength = static_cast<uint8_t>(lineEnd - kept.lineText);
    }
    std::memcpy(out, kept.lineText, sizeof kept.lineText);
    return putNumber(out + kept.lineLength, at.column);
}
#else
char* findingHead(JsonReport&, char* out, Reading reading, const TextPosition& at, uint64_t start, uint64_t end) {
    out = putNumber(headStart(out, reading), start);
    out = putLiteral(out, ",\"length\":");
    out = putNumber(out, end - start + 1);
    out = putLiteral(out, ",\"line\":");
    out = putNumber(out, at.line);
    out = putLiteral(out, ",\"column\":");
    return putNumber(out, at.column);
}
#endif

// What a finding is, in the text report's words.
char* findingKind(char* out, const char* mnemonic, const char* name, Severity severity) {
    out = putLiteral(out, ",\"mnemonic\":");
    out = putName(out, mnemonic);
    out = putLiteral(out, ",\"name\":");
    out = putName(out, name);
    return severity == Severity::kHarmful ? putLiteral(out, ",\"severity\":\"harmful\"")
                                          : putLiteral(out, ",\"severity\":\"sequence\"");
}

// "details": the lines from..end that begin with prefix, each without it.
char* detailLines(char* out, const char* from, const char* end, const char* prefix) {
    const size_t prefixLength = std::strlen(prefix);
    out = putLiteral(out, ",\"details\":[");
    bool first = true;
    const char* text = nullptr;
    size_t length = 0;
    while (nextPrefixedLine(from, end, prefix, prefixLength, text, length)) {
        if (!first) *out++ = ',';
        first = false;
        out = jsonPutString(out, text, length);
    }
    *out++ = ']';
    return out;
}

// The first bytes of the finding in the input.
char* sequenceBytes(JsonReport& r, char* out, Reading reading, uint64_t start, uint64_t end) {
    const size_t taken = placeBytes(r.places[static_cast<size_t>(reading)], r.block, start, end - start + 1, r.bytes);
    r.fields.sequence = JsonBytes{reinterpret_cast<const char*>(r.bytes), taken, end - start + 1};
    if (r.lineCall.valuesOnly) return out;
    out = putLiteral(out, ",\"sequence\":");
    return jsonPutBytes(out, reinterpret_cast<const char*>(r.bytes), taken);
}

// What a key reassignment types, and what its lines leave out.
char* reassignmentFields(JsonReport& r, char* out, const Reassignment& ra) {
    JsonFields& v = r.fields;
    v.reassignment = true;
    if (!ra.decoded) {
        v.undecodable = true;
        out = putLiteral(out, ",\"undecodable\":true");
    } else {
        char* const name = r.keyName;
        nameReassignedKey(ra, name);
        v.keyName = name;
        if (ra.extendedKey) v.keyCodes[v.keyCodeCount++] = 0;
        v.keyCodes[v.keyCodeCount++] = ra.keyCode;
        out = putLiteral(out, ",\"key\":{\"name\":");
        out = jsonPutString(out, name, std::strlen(name));
        out = putLiteral(out, ",\"codes\":[");
        if (ra.extendedKey) out = putLiteral(out, "0,");
        out = putDecimal(out, ra.keyCode);
        out = putLiteral(out, "]},\"types\":");
        const size_t typed = reassignmentTypes(ra, r.types, sizeof r.types);
        const size_t shown = typed < sizeof r.types ? typed : sizeof r.types;
        v.types = JsonBytes{reinterpret_cast<const char*>(r.types), shown, typed};
        out = jsonPutBytes(out, reinterpret_cast<const char*>(r.types), shown);
        if (typed > shown) {
            out = putLiteral(out, ",\"types_total\":");
            out = putUnsigned(out, typed);
        }
    }
    // Why what the redefinition line shows is not all the key types.
    if (reassignmentShownCut(ra)) {
        char* const reasons = r.cutReasons;
        const size_t length = static_cast<size_t>(putCutReasons(ra, reasons, "") - reasons);
        v.cut = JsonBytes{reasons, length, length};
        out = putLiteral(out, ",\"cut\":");
        out = jsonPutString(out, reasons, length);
    }
    return out;
}

void writeLine(JsonReport& r, char* end) {
    end = putLiteral(end, "}}\n");
    if (r.lineCall.valuesOnly) {
        r.lineCall.onLine(r.lineCall.context, r.fields, nullptr, 0);
    } else if (r.lineCall.onLine != nullptr) {
        r.lineCall.onLine(r.lineCall.context, r.fields, r.line, static_cast<size_t>(end - r.line));
    } else {
        sinkWrite(*r.sink, r.line, static_cast<size_t>(end - r.line));
    }
}

// A string's text and how it ended, among the values.
void textFields(JsonReport& r, const char* label, const char* text, size_t length, uint64_t total) {
    r.fields.label = label;
    r.fields.text = JsonBytes{text, length, total > length ? total : length};
}

// The detail lines of a finding of today's terminals (or a part of one), as the text report writes them, kept in d.
void collectDetails(JsonReport& r, const Finding& f, JsonDetails& d) {
    r.collecting = &d;
    findingLines(r.marked, d.line, f, *r.detailSink);
    sinkFlush(*r.detailSink);
}

void resetDetails(JsonDetails& d) {
    d.length = 0;
    d.cut = false;
    d.line = ReportLine{};
}

// The detail lines among the values.
void detailFields(JsonReport& r, const char* from, const char* end, const char* prefix, bool cut) {
    r.fields.details = from;
    r.fields.detailsEnd = end;
    r.fields.detailPrefix = prefix;
    r.fields.detailsCut = cut;
}

char* detailsOfFinding(const JsonDetails& d, char* out) {
    out = detailLines(out, d.bytes, d.bytes + d.length, "+      ");
    if (d.cut) out = putLiteral(out, ",\"details_cut\":true");
    return out;
}

char* textField(char* out, const char* key, const char* bytes, size_t length, uint64_t total) {
    *out++ = ',';
    out = putName(out, key);
    *out++ = ':';
    out = jsonPutBytes(out, bytes, length);
    if (total > length) {
        *out++ = ',';
        *out++ = '"';
        out = putBytes(out, key, std::strlen(key));
        out = putLiteral(out, "_total\":");
        out = putUnsigned(out, total);
    }
    return out;
}

char* endedField(char* out, StringEnd end) {
    out = putLiteral(out, ",\"ended\":");
    return putName(out, endingName(end));
}

// A finding of today's terminals handed over whole.
void wholeFinding(JsonReport& r, const Finding& f) {
    resetDetails(r.details);
    collectDetails(r, f, r.details);
    const TextPosition at =
        placePosition(r.places[static_cast<size_t>(f.reading)], r.start, r.block, f.startOffset);
    beginFields(r, f.reading, at, f.startOffset, f.endOffset, f.mnemonic, f.name, f.severity);
    r.fields.form = formName(f.form);
    char* out = findingHead(r, r.line, f.reading, at, f.startOffset, f.endOffset);
    out = findingKind(out, f.mnemonic, f.name, f.severity);
    out = putLiteral(out, ",\"form\":");
    out = putName(out, formName(f.form));
    if (f.params != nullptr) {
        r.fields.vtValues = f.params;
        r.fields.valueCount = f.paramCount;
        r.fields.valuesCut = f.paramsCut;
        out = putLiteral(out, ",\"parameters\":[");
        for (uint8_t i = 0; i < f.paramCount; ++i) {
            if (i != 0) *out++ = ',';
            out = f.params[i] == kVtParamDefault ? putLiteral(out, "null") : putDecimal(out, f.params[i]);
        }
        *out++ = ']';
        if (f.paramsCut) out = putLiteral(out, ",\"parameters_cut\":true");
    }
    detailFields(r, r.details.bytes, r.details.bytes + r.details.length, "+      ", r.details.cut);
    if (!r.lineCall.valuesOnly) out = detailsOfFinding(r.details, out);
    out = sequenceBytes(r, out, f.reading, f.startOffset, f.endOffset);
    switch (f.kind) {
        case FindingKind::kRequest:
            r.fields.kind = JsonKind::kRequest;
            if (f.typedBack != nullptr) {
                r.fields.typedBackWhat = f.typedBackWhat;
                if (f.typedBack->set) {
                    r.fields.typedBack = JsonBytes{f.typedBack->text, f.typedBack->length, f.typedBack->length};
                }
                r.fields.typedBackCut = f.typedBack->set && f.typedBack->cut;
                out = putLiteral(out, ",\"typed_back_what\":");
                out = putName(out, f.typedBackWhat);
                if (f.typedBack->set) {
                    out = textField(out, "typed_back", f.typedBack->text, f.typedBack->length, f.typedBack->length);
                    if (f.typedBack->cut) out = putLiteral(out, ",\"typed_back_cut\":true");
                } else {
                    out = putLiteral(out, ",\"typed_back\":null");
                }
            }
            break;
        case FindingKind::kControlSequence:
            r.fields.kind = JsonKind::kText;
            textFields(r, nullptr, f.text, f.textLength, f.textTotal);
            out = textField(out, "text", f.text, f.textLength, f.textTotal);
            break;
        case FindingKind::kString:
            r.fields.kind = JsonKind::kString;
            r.fields.ended = endingName(f.ending);
            if (f.selection != nullptr) {
                r.fields.selection = JsonBytes{f.selection, f.selectionLength, f.selectionTotal};
                out = textField(out, "selection", f.selection, f.selectionLength, f.selectionTotal);
            } else {
                textFields(r, f.label, f.text, f.textLength, f.textTotal);
                out = putLiteral(out, ",\"label\":");
                out = putName(out, f.label);
                out = textField(out, "text", f.text, f.textLength, f.textTotal);
            }
            out = endedField(out, f.ending);
            break;
        case FindingKind::kReassignment:
            out = reassignmentFields(r, out, *f.reassignment);
            break;
        case FindingKind::kReadOn:
            // UTF-8 terminals read a string on past a raw 8-bit byte, and act on what they took.
            r.fields.kind = JsonKind::kReadOn;
            textFields(r, f.label, f.text, f.textLength, f.textTotal);
            r.fields.ended = endingName(f.ending);
            out = putLiteral(out, ",\"read_on\":true,\"label\":");
            out = putName(out, f.label);
            out = textField(out, "text", f.text, f.textLength, f.textTotal);
            out = endedField(out, f.ending);
            break;
        case FindingKind::kShownText:
            r.fields.kind = JsonKind::kText;
            textFields(r, nullptr, f.text, f.textLength, f.textTotal);
            out = textField(out, "text", f.text, f.textLength, f.textTotal);
            break;
        case FindingKind::kClipboardWrite:
        case FindingKind::kUserKeys:
        case FindingKind::kCopiedText:
        case FindingKind::kClassic:  // written by classicObject
            break;
    }
    writeLine(r, out);
}

// The streamed finding in hand ends: its one object.
void streamedFinding(JsonReport& r, JsonStream& s, const Finding& last) {
    const Finding& f = s.begin;
    beginFields(r, f.reading, s.position, f.startOffset, last.endOffset, f.mnemonic, f.name, f.severity);
    r.fields.form = formName(f.form);
    r.fields.ended = endingName(last.ending);
    if (f.kind != FindingKind::kUserKeys) textFields(r, nullptr, s.text, s.textLength, s.textTotal);
    if (f.kind == FindingKind::kClipboardWrite && f.selection != nullptr) {
        r.fields.selection = JsonBytes{s.selection, s.selectionLength, f.selectionTotal};
    }
    char* out = findingHead(r, r.line, f.reading, s.position, f.startOffset, last.endOffset);
    out = findingKind(out, f.mnemonic, f.name, f.severity);
    out = putLiteral(out, ",\"form\":");
    out = putName(out, formName(f.form));
    detailFields(r, s.details.bytes, s.details.bytes + s.details.length, "+      ", s.details.cut);
    if (!r.lineCall.valuesOnly) out = detailsOfFinding(s.details, out);
    out = sequenceBytes(r, out, f.reading, f.startOffset, last.endOffset);
    if (f.kind == FindingKind::kCopiedText) {
        // The request's own text, then the text the file shows up to EndCopy.
        r.fields.kind = JsonKind::kCopiedText;
        r.fields.request = JsonBytes{s.parameters, s.parametersLength, s.parametersTotal};
        out = textField(out, "request", s.parameters, s.parametersLength, s.parametersTotal);
        out = textField(out, "text", s.text, s.textLength, s.textTotal);
    } else if (f.kind == FindingKind::kClipboardWrite) {
        r.fields.kind = JsonKind::kClipboard;
        if (s.hasParameters) r.fields.parameters = JsonBytes{s.parameters, s.parametersLength, s.parametersTotal};
        r.fields.skipped = last.skipped;
        if (f.selection != nullptr) {
            out = textField(out, "selection", s.selection, s.selectionLength, f.selectionTotal);
        }
        if (s.hasParameters) out = textField(out, "parameters", s.parameters, s.parametersLength, s.parametersTotal);
        out = textField(out, "text", s.text, s.textLength, s.textTotal);
        if (last.skipped != 0) {
            out = putLiteral(out, ",\"skipped\":");
            out = putUnsigned(out, last.skipped);
        }
    } else {
        r.fields.kind = JsonKind::kUserKeys;
        r.fields.clearsAll = f.clearsAll;
        r.fields.locks = f.locks;
        r.fields.keys = s.keys;
        r.fields.keysText = s.text;
        r.fields.keyCount = s.keyCount;
        r.fields.keyTotal = s.keyTotal;
        r.fields.stopped = s.stopped;
        out = putLiteral(out, ",\"clears\":");
        out = putName(out, f.clearsAll ? "all" : "defined");
        out = putLiteral(out, ",\"locks\":");
        out = f.locks ? putLiteral(out, "true") : putLiteral(out, "false");
        out = putLiteral(out, ",\"keys\":[");
        for (size_t i = 0; i < s.keyCount; ++i) {
            const JsonKey& key = s.keys[i];
            if (i != 0) *out++ = ',';
            out = putLiteral(out, "{\"name\":");
            out = key.name != nullptr ? putName(out, key.name) : putLiteral(out, "null");
            out = putLiteral(out, ",\"key\":");
            out = key.key == kVtParamLimit ? putLiteral(out, "null") : putDecimal(out, key.key);
            out = textField(out, "types", s.text + key.offset, key.length, key.total);
            if (key.skipped != 0) {
                out = putLiteral(out, ",\"skipped\":");
                out = putUnsigned(out, key.skipped);
            }
            *out++ = '}';
        }
        *out++ = ']';
        if (s.keyTotal > s.keyCount) {
            out = putLiteral(out, ",\"keys_total\":");
            out = putUnsigned(out, s.keyTotal);
        }
        if (s.stopped) out = putLiteral(out, ",\"stopped\":true");
    }
    out = endedField(out, last.ending);
    writeLine(r, out);
    s.open = false;
}

// The next decoded bytes of the streamed finding: kept up to the room left, every byte counted.
void streamText(JsonStream& s, const char* bytes, size_t length) {
    const size_t room = kJsonTextBytes - s.textLength;
    const size_t take = length < room ? length : room;
    std::memcpy(s.text + s.textLength, bytes, take);
    s.textLength += take;
    s.textTotal += length;
    if (s.keyOpen) {
        JsonKey& key = s.keys[s.keyCount - 1];
        key.length = static_cast<uint16_t>(key.length + take);
        key.total += length;
    }
}

// The parameters before a clipboard or file text (or a copy request's text), as far as they are shown.
void keepParameters(JsonStream& s, const Finding& f) {
    const size_t length = f.textLength < sizeof s.parameters ? f.textLength : sizeof s.parameters;
    std::memcpy(s.parameters, f.text, length);
    s.parametersLength = static_cast<uint8_t>(length);
    s.parametersTotal = f.textTotal > length ? f.textTotal : length;
    s.hasParameters = true;
}

void streamPart(JsonReport& r, const Finding& f) {
    JsonStream& s = f.kind == FindingKind::kCopiedText ? r.copy : r.stream;
    if (f.part == FindingPart::kBegin) {
        s.open = true;
        s.begin = f;
        s.position = placePosition(r.places[static_cast<size_t>(f.reading)], r.start, r.block, f.startOffset);
        s.selectionLength = f.selectionLength < sizeof s.selection ? f.selectionLength : sizeof s.selection;
        if (f.selection != nullptr) std::memcpy(s.selection, f.selection, s.selectionLength);
        s.textLength = 0;
        s.textTotal = 0;
        s.keyCount = 0;
        s.keyTotal = 0;
        s.keyOpen = false;
        s.stopped = false;
        s.hasParameters = false;
        if (f.kind == FindingKind::kCopiedText) keepParameters(s, f);
        resetDetails(s.details);
    }
    collectDetails(r, f, s.details);
    if (!s.open) return;
    switch (f.part) {
        case FindingPart::kWhole:
        case FindingPart::kBegin:
            return;
        case FindingPart::kKey:
            ++s.keyTotal;
            s.keyOpen = s.keyCount < kJsonKeys;
            if (s.keyOpen) {
                s.keys[s.keyCount++] =
                    JsonKey{f.key, f.keyName, static_cast<uint16_t>(s.textLength), 0, 0, 0};
            }
            return;
        case FindingPart::kParameters:
            keepParameters(s, f);
            return;
        case FindingPart::kText:
            if (f.kind != FindingKind::kUserKeys || s.keyOpen) streamText(s, f.text, f.textLength);
            return;
        case FindingPart::kKeyEnd:
            if (s.keyOpen) s.keys[s.keyCount - 1].skipped = f.skipped;
            s.keyOpen = false;
            return;
        case FindingPart::kStop:
            s.stopped = true;
            return;
        case FindingPart::kEnd:
            streamedFinding(r, s, f);
            return;
    }
}

}  // namespace

void jsonReportStart(JsonReport& r, const Options& options, bool keepReports, ReportSink& sink,
                     ReportSink& detailSink) {
    r.options = options;
    r.keepReports = keepReports;
    cacheClear(r.cache);
    r.sink = &sink;
    r.detailSink = &detailSink;
    sinkStart(detailSink, OutputTarget{keepsDetails, &r});
    r.block = InputBlock{nullptr, 0, 0};
    r.start = BlockStart{kInputStart, {0, 0, 0, 0}, 0};
    r.next = r.start;
    for (ReadingPlace& place : r.places) placeStart(place);
    resetDetails(r.details);
    r.collecting = &r.details;
    r.stream.open = false;
    r.copy.open = false;
    r.lineCall = JsonLineCall{};
    for (JsonHead& head : r.heads) {
        head.high = 0;  // offsets below 10000 are written whole
        head.line = 0;  // lines are counted from 1
    }
}

void jsonSetLineCall(JsonReport& r, JsonLineCall call) {
    r.keepReports = false;
    r.lineCall = call;
}

void jsonBlockRead(JsonReport& r, const InputBlock& block) {
    r.block = block;
    r.start = r.next;
}

void jsonBlockDone(JsonReport& r, const OpenSequences& open) {
    for (size_t i = 0; i < 3; ++i) placeBlockEnd(r.places[i], r.start, r.block, open[i]);
    r.next = r.start;
#if !defined(SEQWARD2_NO_COUNT_ON)
    // The next block's start is counted on from the furthest position the
    // readings' findings reached in this block, not from its first byte
    // again (SEQWARD2_NO_COUNT_ON counts the whole block).
    const TextPosition* furthest = &r.places[0].cursor;
    for (const ReadingPlace& place : r.places) {
        if (place.cursor.offset > furthest->offset) furthest = &place.cursor;
    }
    blockStartAdvanceFrom(r.next, r.block, *furthest);
#else
    blockStartAdvance(r.next, r.block);
#endif
    // The block's bytes are the reader's again (a library caller may free
    // them): what ends before the next block, with the input, is placed from
    // the marks, as if an empty block followed (one of the report's own
    // bytes, none of them read).
    r.block = InputBlock{r.bytes, 0, r.block.offset + r.block.length};
    r.start = r.next;
}

namespace {

// A finding of the classic reading: its object, from its values and lines.
void classicObject(JsonReport& r, const Finding& f) {
    const uint64_t start = f.startOffset;
    const TextPosition at = placePosition(r.places[0], r.start, r.block, start);
    // What follows the position depends on the sequence's text alone (a
    // short text is all of the sequence's bytes): the rest of a repeated
    // short sequence's line is kept and replayed, in the sink's own buffer.
    const size_t kept = f.textLength;
    const bool keep = r.keepReports && kept <= kShortText && f.textTotal == kept;
    CacheKey key{};
    CacheProbe probe{};
    if (keep) {
        key = cacheKey(f.text, kept);
        probe = cacheLookup(r.cache, key);
        if (probe.report != nullptr) {
            char* const head = sinkReserve(*r.sink, kFindingHeadMax + kCachedReportMax);
            sinkCommit(*r.sink, cacheReplay(probe, findingHead(r, head, Reading::kClassic, at, start, f.endOffset)));
            return;
        }
    }
    // With the values alone asked for, the line's parts that carry nothing else are not written.
    const bool line = !r.lineCall.valuesOnly;
    char* out = line ? findingHead(r, r.line, Reading::kClassic, at, start, f.endOffset) : r.line;
    char* const rest = out;
    beginFields(r, Reading::kClassic, at, start, f.endOffset, f.mnemonic, f.name, f.severity);
    r.fields.values = f.values;
    r.fields.valueCount = static_cast<size_t>(f.valueCount);
    r.fields.valuesCut = f.valuesCut;
    if (line) {
        out = findingKind(out, f.mnemonic, f.name, f.severity);
        out = putLiteral(out, ",\"parameters\":[");
        for (int i = 0; i < f.valueCount; ++i) {
            if (i != 0) *out++ = ',';
            out = putDecimal(out, f.values[i]);
        }
        *out++ = ']';
        if (f.valuesCut) out = putLiteral(out, ",\"parameters_cut\":true");
    }
    // The details are the lines after the mnemonic line.
    const char* const linesEnd = f.lines + f.linesLength;
    const auto* firstEnd = static_cast<const char*>(std::memchr(f.lines, '\n', f.linesLength));
    const char* const detailsFrom = firstEnd == nullptr ? linesEnd : firstEnd + 1;
    detailFields(r, detailsFrom, linesEnd, "      ", false);
    if (line) out = detailLines(out, detailsFrom, linesEnd, "      ");
    out = sequenceBytes(r, out, Reading::kClassic, start, f.endOffset);
    if (f.reassignment != nullptr) out = reassignmentFields(r, out, *f.reassignment);
    if (!keep) {
        writeLine(r, out);
        return;
    }
    out = putLiteral(out, "}}\n");
    sinkWrite(*r.sink, r.line, static_cast<size_t>(out - r.line));
    cacheStore(probe, key, rest, static_cast<size_t>(out - rest));
}

}  // namespace

void jsonFinding(JsonReport& r, const Finding& finding) {
    if (r.options.redefinitionsOnly && !harmfulOnlyShows(finding)) return;
    if (finding.kind == FindingKind::kClassic) {
        classicObject(r, finding);
        return;
    }
    // The rest of a string that UTF-8 terminals read on and drop is no finding of its own.
    if (finding.kind == FindingKind::kReadOn && !readOnTaken(finding)) return;
    if (finding.part == FindingPart::kWhole) {
        wholeFinding(r, finding);
    } else {
        streamPart(r, finding);
    }
}

namespace {

void callFinding(void* context, const Finding& finding) { jsonFinding(*static_cast<JsonReport*>(context), finding); }

// A short classic sequence whose object's rest is kept for its text: its
// object is its head and that rest, written before the merge describes it
// (which it then need not). Only a finding that was written has its rest
// kept, and whether it is written depends on its text alone.
// A sequence with no rest kept is looked up again when its object is
// written, for the places its rest goes (on the pictures, whose sequences
// mostly miss, that costs 1.00 of the time).
// SEQWARD2_NO_OBJECT_FIRST builds it out: the merge describes every classic
// sequence, and the report looks its rest up then.
#if !defined(SEQWARD2_NO_OBJECT_FIRST)
bool callKeptClassic(void* context, const ClassicSequence& sequence) {
    JsonReport& r = *static_cast<JsonReport*>(context);
    const uint16_t kept = sequence.keptLength;
    if (!r.keepReports || kept > kShortText || sequence.length != kept) return false;
    const CacheProbe probe = cacheLookup(r.cache, cacheKey(sequence.bytes, kept));
    if (probe.report == nullptr) return false;
    const uint64_t start = classicStart(sequence);
    const TextPosition at = placePosition(r.places[0], r.start, r.block, start);
    char* const head = sinkReserve(*r.sink, kFindingHeadMax + kCachedReportMax);
    sinkCommit(*r.sink, cacheReplay(probe, findingHead(r, head, Reading::kClassic, at, start, sequence.endOffset)));
    return true;
}
#endif
void callBlock(void* context, const InputBlock& block) { jsonBlockRead(*static_cast<JsonReport*>(context), block); }
void callBlockDone(void* context, const OpenSequences& open) {
    jsonBlockDone(*static_cast<JsonReport*>(context), open);
}

}  // namespace

FindingCalls jsonCalls(JsonReport& report) {
    #if !defined(SEQWARD2_NO_OBJECT_FIRST)
    return FindingCalls{callFinding, callBlock, callBlockDone, &report, ClassicWrite{}, callKeptClassic};
#else
    return FindingCalls{callFinding, callBlock, callBlockDone, &report, ClassicWrite{}, nullptr};
#endif
}

namespace {

// Bytes from outside as a JSON value, however long, written a piece at a time.
void sinkBytes(ReportSink& sink, const char* bytes, size_t length) {
    char piece[6 * 1023 + 16];
    const bool text = jsonIsText(bytes, length);
    sinkString(sink, text ? "{\"text\":\"" : "{\"bytes\":\"");
    for (size_t at = 0; at < length;) {
        size_t take = length - at < 1023 ? length - at : 1023;  // a multiple of 3, for base64
        if (text) {
            // A character is never split between two pieces.
            while (take < length - at && (static_cast<unsigned char>(bytes[at + take]) & 0xC0) == 0x80) --take;
            char* const end = jsonPutString(piece, bytes + at, take);
            sinkWrite(sink, piece + 1, static_cast<size_t>(end - piece) - 2);
        } else {
            char* const end = putBase64(piece, reinterpret_cast<const unsigned char*>(bytes + at), take);
            sinkWrite(sink, piece, static_cast<size_t>(end - piece));
        }
        at += take;
    }
    sinkString(sink, "\"}");
}

}  // namespace

void jsonWriteBegin(ReportSink& sink, const char* path, const Options& options) {
    sinkLiteral(sink, "{\"type\":\"begin\",\"data\":{\"path\":");
    sinkBytes(sink, path, std::strlen(path));
    sinkString(sink, options.allTerminals ? ",\"readings\":[\"classic\",\"vt500\",\"console\"]}}\n"
                                          : ",\"readings\":[\"classic\"]}}\n");
}

void jsonWriteEnd(ReportSink& sink, const JsonEnd& end) {
    static const RunCounters kNone = {};
    const RunCounters& counts = end.counters != nullptr ? *end.counters : kNone;
    sinkLiteral(sink, "{\"type\":\"end\",\"data\":{\"path\":");
    sinkBytes(sink, end.path, std::strlen(end.path));
    char piece[6 * kReasonCapacity + 512];
    char* out = putLiteral(piece, ",\"bytes_checked\":");
    out = putUnsigned(out, static_cast<uint64_t>(counts.bytesChecked));
    out = putLiteral(out, ",\"sequences\":");
    out = putUnsigned(out, counts.totalSequences);
    out = putLiteral(out, ",\"harmful\":");
    out = putUnsigned(out, counts.harmfulSequences);
    if (end.allTerminals) {
        out = putLiteral(out, ",\"terminal_sequences\":");
        out = putUnsigned(out, counts.terminalSequences);
        out = putLiteral(out, ",\"terminal_harmful\":");
        out = putUnsigned(out, counts.terminalHarmful);
    }
    out = putLiteral(out, ",\"complete\":");
    out = end.complete ? putLiteral(out, "true") : putLiteral(out, "false");
    out = putLiteral(out, ",\"error\":");
    out = end.error != nullptr ? putName(out, end.error) : putLiteral(out, "null");
    if (end.reason != nullptr) {
        out = putLiteral(out, ",\"reason\":");
        const size_t length = std::strlen(end.reason);
        out = jsonPutString(out, end.reason, length < kReasonCapacity ? length : kReasonCapacity);
    }
    sinkWrite(sink, piece, static_cast<size_t>(out - piece));
    if (end.argument != nullptr) {
        sinkLiteral(sink, ",\"argument\":");
        sinkBytes(sink, end.argument, std::strlen(end.argument));
    }
    out = putLiteral(piece, ",\"status\":");
    out = putUnsigned(out, static_cast<uint64_t>(end.status));
    out = putLiteral(out, "}}\n");
    sinkWrite(sink, piece, static_cast<size_t>(out - piece));
}
