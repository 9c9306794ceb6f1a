#include "readings.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Findings on their way to the consumer.

// The description of a short classic sequence as it is kept for its text:
// its heading, severity and values, then its lines.
struct KeptDescription {
    const char* mnemonic;
    const char* name;
    Severity severity;
    uint8_t valueCount;
    bool valuesCut;
};
constexpr size_t kKeptValues = sizeof(KeptDescription);
static_assert(kKeptValues % alignof(int64_t) == 0, "the values follow the head whole");

// A short sequence's description depends on its text alone: one kept for
// the same text is taken again (SEQWARD2_NO_KEPT_REPORTS builds it out with
// the text report's table). A reassignment's is never kept: its values are
// taken apart into the working space.
bool keptDescription(Readings& r, const CacheProbe& probe, Finding& f) {
    if (probe.report == nullptr) return false;
    KeptDescription kept;
    std::memcpy(&kept, probe.report, sizeof kept);
    f.mnemonic = kept.mnemonic;
    f.name = kept.name;
    f.severity = kept.severity;
    f.valueCount = kept.valueCount;
    f.valuesCut = kept.valuesCut;
    const size_t values = sizeof(int64_t) * kept.valueCount;
    // The first four values are copied whole (most sequences have fewer; the
    // entry's room goes on past them), the rest only when there are more.
    static_assert(kKeptValues + 4 * sizeof(int64_t) <= sizeof(CacheEntry), "four values are readable in an entry");
    std::memcpy(r.classicWork.values, probe.report + kKeptValues, 4 * sizeof(int64_t));
    if (kept.valueCount > 4) {
        std::memcpy(r.classicWork.values + 4, probe.report + kKeptValues + 4 * sizeof(int64_t), values - 4 * sizeof(int64_t));
    }
    f.values = r.classicWork.values;
    f.lines = probe.report + kKeptValues + values;
    f.linesLength = probe.length - kKeptValues - values;
    return true;
}

void keepDescription(const CacheProbe& probe, const CacheKey& key, const Finding& f) {
    char kept[kCachedReportMax];
    const size_t values = sizeof(int64_t) * static_cast<size_t>(f.valueCount);
    const size_t length = kKeptValues + values + f.linesLength;
    if (length > sizeof kept) return;
    const KeptDescription head{f.mnemonic, f.name, f.severity, static_cast<uint8_t>(f.valueCount), f.valuesCut};
    std::memcpy(kept, &head, sizeof head);
    std::memcpy(kept + kKeptValues, f.values, values);
    std::memcpy(kept + kKeptValues + values, f.lines, f.linesLength);
    cacheStore(probe, key, kept, length);
}

// A classic sequence, counted already, as a complete finding for a consumer
// other than the text report: what the classic console makes of it, its
// values and its report lines (with /R only a reassignment is described).
void classicFinding(void* context, const ClassicSequence& sequence) {
    Readings& r = *static_cast<Readings*>(context);
    if (r.options.redefinitionsOnly && !classicReassignment(sequence)) return;
    if (r.consumer.onKeptClassic != nullptr && r.consumer.onKeptClassic(r.consumer.context, sequence)) return;
    // The fields no classic finding sets stay empty from the start of the run
    // (a blank made anew each time takes longer than the rest of the work).
    Finding& f = r.classicFinding;
    f.reassignment = nullptr;
    f.startOffset = classicStart(sequence);
    f.endOffset = sequence.endOffset;
    f.text = sequence.bytes;
    f.textLength = sequence.keptLength;
    f.textTotal = sequence.length;
#if !defined(SEQWARD2_NO_KEPT_REPORTS)
    const bool keep = sequence.keptLength <= kShortText && sequence.length == sequence.keptLength &&
                      !classicReassignment(sequence);
#else
    const bool keep = false;
#endif
    CacheKey key{};
    CacheProbe probe{};
    if (keep) {
        key = cacheKey(sequence.bytes, sequence.keptLength);
        probe = cacheLookup(r.descriptions, key);
        if (keptDescription(r, probe, f)) {
            r.consumer.onFinding(r.consumer.context, f);
            return;
        }
    }
    ClassicDescription d;
    describeClassic(r.classicWork, sequence, d);
    f.severity = d.severity;
    f.mnemonic = d.mnemonic;
    f.name = d.name;
    f.values = r.classicWork.values;
    f.valueCount = d.valueCount;
    f.valuesCut = d.valuesCut;
    f.reassignment = d.reassignment;
    // The lines are written with a working space of their own, so that the
    // description's values and reassignment stay as they are.
    char* const lines = r.classicFindingLines;
    f.lines = lines;
    f.linesLength = static_cast<size_t>(classicLines(r.lineWork, sequence, lines) - lines);
    if (keep) keepDescription(probe, key, f);
    r.consumer.onFinding(r.consumer.context, f);
}

// A classic sequence for a consumer that takes no finding: the tally has
// counted it already.
void countedClassic(void*, const ClassicSequence&) {}

// A console reassignment that ends on the byte where the classic reading's
// last one ended, with the same text, or another text for the same key and
// replacement, is the finding the classic reading reported already.
bool sameAsClassic(Readings& r, const Finding& finding);

// Whether a classic sequence comes among the other readings' findings: to
// a consumer that takes it whole, always; to one that writes it, while that
// has a streamed line open, which the sequence stops.
bool amongOthers(const Readings& r) {
    const ClassicTarget& target = r.target;
    return target.call.onSequence != nullptr || target.write.lineOpen(target.write.context);
}

// The classic scan reads the block in hand only as far as the other
// readings' findings need: up to before offset, its sequences handed over at
// once.
void classicBefore(Readings& r, uint64_t offset) {
    ClassicTarget& target = r.target;
    target.amongOthers = amongOthers(r);
    if (target.held) {
        if (target.heldSequence.endOffset >= offset) return;
        target.held = false;
        placeClassicSequence(target, target.heldSequence);
        target.amongOthers = amongOthers(r);
    }
    if (r.block == nullptr || offset <= r.blockOffset + r.classicAt) return;
    const uint64_t upTo = offset - r.blockOffset;
    const size_t stop = upTo < r.blockLength ? static_cast<size_t>(upTo) : r.blockLength;
    target.mode = ClassicTarget::kReport;
    r.classicAt += scanPiece(r.classic, r.block + r.classicAt, stop - r.classicAt, target);
}

// The classic scan reads on to its next sequence, which waits to be placed.
uint64_t classicAhead(Readings& r) {
    ClassicTarget& target = r.target;
    if (!target.held) {
        if (r.block == nullptr || r.classicAt == r.blockLength) return kNothingAhead;
        target.mode = ClassicTarget::kHold;
        r.classicAt += scanPiece(r.classic, r.block + r.classicAt, r.blockLength - r.classicAt, target);
        target.mode = ClassicTarget::kReport;
        if (!target.held) return kNothingAhead;
    }
    return target.heldSequence.endOffset;
}

bool sameAsClassic(Readings& r, const Finding& finding) {
    classicBefore(r, finding.endOffset + 1);
    const LastReassignment& classic = r.target.last;
    if (!classic.found || classic.endOffset != finding.endOffset) return false;
    const Reassignment& console = *finding.reassignment;
    if (classic.keptLength == console.keptLength && classic.length == console.length &&
        std::memcmp(classic.text, console.bytes, console.keptLength) == 0) {
        return true;
    }
    const char* const consoleEnd = renderReassignment(r.keys, console, r.consoleLines);
    parseReassignment(r.keys.reassignment, classic.text, classic.keptLength, classic.length);
    const char* const classicEnd = renderReassignment(r.keys, r.keys.reassignment, r.classicLines);
    return consoleEnd - r.consoleLines == classicEnd - r.classicLines &&
           std::memcmp(r.consoleLines, r.classicLines, static_cast<size_t>(consoleEnd - r.consoleLines)) == 0;
}

void takeFinding(Readings& r, const Finding& finding) {
    const bool same = finding.kind == FindingKind::kReassignment && sameAsClassic(r, finding);
    if (finding.part == FindingPart::kWhole || finding.part == FindingPart::kBegin) {
        classicBefore(r, finding.endOffset + 1);
    }
    if (same) return;
    tallyFinding(*r.counters, finding);
    if (r.consumer.onFinding != nullptr) r.consumer.onFinding(r.consumer.context, finding);
}

// Takes what the readings of today's terminals gave in their last call, in
// order: their findings, and the points before which the classic reading's
// go.
void takeTerminals(Readings& r) {
    TerminalsOut& out = r.terminals.out;
    for (size_t i = 0; i < out.count; ++i) {
        const TerminalsItem& item = out.items[i];
        if (item.place) {
            classicBefore(r, item.offset);
        } else {
            takeFinding(r, item.finding);
        }
    }
    terminalsTaken(r.terminals);
}

// A sequence of the console reading, its finding taken. One with the text
// of the classic reading's reassignment that ends on the same byte is the
// finding that reading reported already (sameAsClassic): where no string's
// rest waits to go out before it, it is dropped before it is taken apart
// (SEQWARD2_NO_SAME_TEXT builds this out).
void takeConsole(Readings& r, const ConsoleSequence& sequence) {
#if !defined(SEQWARD2_NO_SAME_TEXT)
    if (sequence.complete && terminalsReadOnFrom(r.terminals) == kNoOffset) {
        classicBefore(r, sequence.endOffset + 1);
        const LastReassignment& classic = r.target.last;
        if (classic.found && classic.endOffset == sequence.endOffset && classic.keptLength == sequence.collectedLength &&
            classic.length == sequence.realLength &&
            std::memcmp(classic.text, sequence.text, sequence.collectedLength) == 0) {
            return;
        }
    }
#endif
    terminalsConsole(r.terminals, sequence);
    takeTerminals(r);
}

// One event of the VT500 reading: what it gives is taken, and where it
// stopped in a streamed text to be told where the classic reading's next
// sequence ends, it is told and goes on.
void takeVtEvent(Readings& r, const VtEvent& event) {
    bool stopped = terminalsEvent(r.terminals, event);
    takeTerminals(r);
    while (stopped) {
        stopped = terminalsGoOn(r.terminals, classicAhead(r));
        takeTerminals(r);
    }
}

// The VT500 reading over the next length bytes, each event taken as it
// comes.
void readVt(Readings& r, const unsigned char* data, size_t length) {
    for (;;) {
        size_t taken = 0;
        const VtEvent* event = vtNext(&r.vt, data, length, &taken);
        if (event == nullptr) return;
        data += taken;
        length -= taken;
        takeVtEvent(r, *event);
    }
}

// ---------------------------------------------------------------------------
// The readings of a block.

// The readings of today's terminals over the next length bytes, in step: the
// console reading goes on up to the next sequence it delivers, the VT500
// reading over the same bytes, so that what both find comes in the order of
// the file (the VT500 reading's first on the same byte).
void readStretch(Readings& r, const unsigned char* data, size_t length) {
    size_t from = 0;
    while (from < length) {
        const ConsoleNext next = consoleNext(&r.console, data + from, length - from);
        readVt(r, data + from, next.taken);
        if (next.found) takeConsole(r, next.sequence);
        from += next.taken;
    }
}

// Where both readings would pass over the bytes without a word (nearly
// everywhere in most files: text, and the colours and moves), they only move
// on; elsewhere they read a stretch, up to the next ESC, where they may pass
// over again. SEQWARD2_NO_QUIET_SPANS has them read every byte, for the
// benchmark that shows what this gains.
void readTerminals(Readings& r, const unsigned char* data, size_t length) {
    size_t from = 0;
    while (from < length) {
#if !defined(SEQWARD2_NO_QUIET_SPANS)
        size_t shortCsi = 0;
        const size_t quiet = vtQuietSpan(r.quiet, r.vt, r.console, data + from, length - from, &shortCsi);
        if (quiet != 0) {
            vtSkip(&r.vt, data + from, quiet);
            consoleSkip(&r.console, data + from, quiet);
            from += quiet;
            if (from == length) break;
        }
#if !defined(SEQWARD2_NO_SHORT_REQUESTS)
        // A short CSI that a reader hands over (a request, a reassignment
        // without quotes) is read whole by both, in the order readStretch
        // takes what they give, where both are idle before it.
        if (shortCsi != 0 && vtIdle(r.vt) && consoleIdle(r.console)) {
            const VtEvent* event = vtPlainCsiWhole(&r.vt, data + from, shortCsi);
            if (event != nullptr) takeVtEvent(r, *event);
            const ConsoleNext next = consoleShortWhole(&r.console, data + from, shortCsi);
            if (next.found) takeConsole(r, next.sequence);
            from += shortCsi;
            continue;
        }
#endif
        const void* next = std::memchr(data + from + 1, 0x1B, length - from - 1);
        const size_t stretch = next == nullptr ? length : static_cast<size_t>(static_cast<const unsigned char*>(next) - data);
#else
        const size_t stretch = length;
#endif
        readStretch(r, data + from, stretch - from);
        from = stretch;
    }
}

// With /A: the readings of today's terminals read the block, and the classic
// scan's sequences are placed among their findings as those come (before
// each that ends on or after them); the rest of them follow at the end.
void readBlockAll(Readings& r, const unsigned char* data, size_t length) {
    r.block = data;
    r.blockLength = length;
    r.blockOffset = r.classic.position;
    r.classicAt = 0;
    terminalsBlock(r.terminals, data, length, r.blockOffset);
    takeTerminals(r);
    readTerminals(r, data, length);
    terminalsBlockEnd(r.terminals);
    takeTerminals(r);
    classicBefore(r, r.blockOffset + length);
    r.target.mode = ClassicTarget::kReport;
    r.block = nullptr;
}

// Where each reading's sequences still open at the end of a block began: the
// consumer keeps what it needs of their first bytes while they are at hand.
// Besides the sequence in hand, a last byte that may begin one counts: an
// ESC, or the first byte of a control's UTF-8 form (the next block's first
// byte tells). In a string both can be asked for: the string ends there, and
// what the last byte began follows it.
void openSequences(const Readings& r, const unsigned char* data, size_t length, OpenSequences& open) {
    for (auto& reading : open) {
        for (uint64_t& mark : reading) mark = kNoOpenSequence;
    }
    open[0][kOpenInHand] = scanOpenFrom(r.classic);
    if (!r.options.allTerminals || length == 0) return;
    const unsigned char lastByte = data[length - 1];
    const uint64_t last = lastByte == 0x1B || lastByte == 0xC2 ? r.classic.position - 1 : kNoOpenSequence;
    open[1][kOpenInHand] = vtOpenFrom(r.vt);
    // What the VT500 reading's findings still to come began with, though the
    // parser itself may be back in the ground state.
    open[1][kOpenReadOn] = terminalsReadOnFrom(r.terminals);
    open[1][kOpenCapture] = terminalsCaptureFrom(r.terminals);
    // Bytes held back (a 0x80-0x9F byte inside a character not yet finished,
    // and what follows it) are the last ones read: the first may begin one.
    open[1][kOpenHeld] = vtHeldFrom(r.vt);
    open[1][kOpenLastByte] = last;
    // The first bytes of a character that may be a format character (E2 80,
    // E2 81) end the block: its finding begins at its lead.
    const uint64_t format = vtFormatOpenFrom(r.vt);
    if (format != kVtNoCharacter) open[1][kOpenLastByte] = format;
    // After an ESC inside a string only controls and DEL have come since:
    // the ESC may begin what follows the string (its own mark is the string's).
    const uint64_t escape = vtStringEscapeFrom(r.vt);
    if (escape != kNoOffset) open[1][kOpenLastByte] = escape;
    open[2][kOpenInHand] = consoleOpenFrom(r.console);
    open[2][kOpenHeld] = consoleHeldFrom(r.console);
    open[2][kOpenLastByte] = last;
}

void readBlock(Readings& r, const unsigned char* data, size_t length) {
    const FindingCalls& calls = r.consumer;
    if (calls.onBlock != nullptr) calls.onBlock(calls.context, InputBlock{data, length, r.classic.position});
    if (r.options.allTerminals) {
        readBlockAll(r, data, length);
    } else {
        scanPiece(r.classic, data, length, r.target);
    }
    if (calls.onBlockDone != nullptr) {
        OpenSequences open;
        openSequences(r, data, length, open);
        calls.onBlockDone(calls.context, open);
    }
}

// The end of the input: the classic scan's sequence still open ends first,
// then what the other readings still hold. (With /A it is held, so that the
// console reading's own at the same end can be told apart from it.)
void finishReadings(Readings& r) {
    if (!r.options.allTerminals) {
        scanFinish(r.classic, r.target);
        return;
    }
    r.target.mode = ClassicTarget::kHold;
    r.target.held = false;
    scanFinish(r.classic, r.target);
    r.target.mode = ClassicTarget::kReport;
    const ConsoleNext last = consoleFinishNext(&r.console);
    if (last.found) {
        terminalsConsole(r.terminals, last.sequence);
        takeTerminals(r);
    }
    while (const VtEvent* event = vtFinishNext(&r.vt)) takeVtEvent(r, *event);
    terminalsFinish(r.terminals, r.classic.position);
    takeTerminals(r);
    classicBefore(r, kNothingAhead);
}

// A read error: a sequence it cut short is counted, not reported; a string
// still streaming ends with what was decoded of it.
void abortReadings(Readings& r) {
    scanAbort(r.classic, r.target);
    if (r.options.allTerminals) {
        terminalsReadError(r.terminals, r.classic.position);
        takeTerminals(r);
    }
}

}  // namespace

void readingsStart(Readings& r, const Options& options, FindingCalls consumer, RunCounters& counters) {
    r.peeked = false;
    r.peekedResult = 0;
    r.options = options;
    r.consumer = consumer;
    r.counters = &counters;
    scannerStart(r.classic);
    r.target = ClassicTarget{};
    r.target.mode = options.allTerminals ? ClassicTarget::kHold : ClassicTarget::kReport;
    r.target.write = consumer.classic;
    if (consumer.classic.sink == nullptr) {
        // Every sequence goes the way of those placed among others: to the
        // consumer's call, as a complete finding (described only for a
        // consumer that takes findings).
        r.target.call = ClassicCall{consumer.onFinding != nullptr ? classicFinding : countedClassic, &r};
        r.target.amongOthers = true;
        cacheClear(r.descriptions);
    }
    r.classicFinding = Finding{};
    r.classicFinding.reading = Reading::kClassic;
    r.classicFinding.kind = FindingKind::kClassic;
    r.classicFinding.part = FindingPart::kWhole;
    r.target.harmfulOnly = options.redefinitionsOnly;
    r.target.counters = &counters;
    if (!options.allTerminals) return;
    vtInit(&r.vt);
    r.vt.csiFinals = terminalsCsiFinals();
    r.vt.csiPlainFinals = terminalsCsiPlainFinals();
    consoleInit(&r.console);
    // The console reading hands over key reassignments only.
    constexpr VtFinals kReassignments = vtFinalsOf("p");
    r.console.finals = kReassignments;
    r.console.stopAtSequence = true;
    r.quiet = vtQuietOf(r.vt, r.console);
    terminalsStart(r.terminals, r.vt);
    r.target.keepLast = true;
    r.target.last.found = false;
    r.block = nullptr;
    r.blockLength = 0;
    r.blockOffset = 0;
    r.classicAt = 0;
}

long readingsPeek(Readings& r, ByteSource& source) {
    r.peekedResult = source.read(source.context, r.readBuffer, kReadBlock);
    r.peeked = true;
    return r.peekedResult;
}

InputEnd readAll(Readings& r, ByteSource& source, int64_t length) {
    const bool stream = length == kStreamLength;
    RunCounters& counters = *r.counters;
    for (;;) {
        size_t wanted = kReadBlock;
        if (!stream) {
            const int64_t remaining = length - counters.bytesChecked;
            if (remaining <= 0) break;
            if (remaining < static_cast<int64_t>(wanted)) wanted = static_cast<size_t>(remaining);
        }
        long got;
        if (r.peeked) {
            got = r.peekedResult > static_cast<long>(wanted) ? static_cast<long>(wanted) : r.peekedResult;
            r.peeked = false;
        } else {
            got = source.read(source.context, r.readBuffer, wanted);
        }
        if (got < 0) {
            abortReadings(r);
            return InputEnd::kReadError;
        }
        if (got == 0) {
            if (stream) break;
            // The file became shorter than it was measured: every missing
            // byte counts as 0xFF, which is neither ESC nor a letter.
            std::memset(r.readBuffer, 0xFF, wanted);
            got = static_cast<long>(wanted);
        }
        readingsFeed(r, r.readBuffer, static_cast<size_t>(got));
    }
    finishReadings(r);
    return InputEnd::kWhole;
}

void readingsFeed(Readings& r, const unsigned char* data, size_t length) {
    // A piece is read in blocks no longer than the reads of a file.
    while (length != 0) {
        const size_t take = length < kReadBlock ? length : kReadBlock;
        readBlock(r, data, take);
        r.counters->bytesChecked += static_cast<int64_t>(take);
        data += take;
        length -= take;
    }
}

void readingsFinish(Readings& r) { finishReadings(r); }
