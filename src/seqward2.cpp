// The C interface of the library (include/seqward2.h): a scanner is one run
// of the readings with the JSON report as its consumer, whose objects go to
// the caller's callback with their values instead of to a sink. Everything a
// scanner uses is in the object made by seqward2_scanner_new: the readings,
// the JSON report and what writes its detail lines, not the rest of a run of
// the program (its page, its copy).
#include "seqward2.h"

#include <cstring>
#include <memory>
#include <new>

#include "copy.h"
#include "json.h"
#include "readings.h"
#include "tally.h"
#include "text.h"
#include "view.h"

// A slot of the findings kept for their repeats: the sequence of the one last handed with it (length 0: none).
struct RepeatSlot {
    size_t length;
    char bytes[SEQWARD2_REPEAT_BYTES];
};

// The repeats handed at once: a batch is handed when full, before a finding handed whole, and at a call's end.
constexpr size_t kRepeatBatch = 512;

struct seqward2_scanner {
    Readings readings;
    JsonReport json;
    ReportSink detailSink;   // where it writes them
    ReportSink sink;         // the JSON report's own, which the callback stands in for
    RunCounters counters;
    unsigned options;
    seqward2_finding_fn found;
    void* context;
    bool ended;   // finished, or failed: fed no more until it is reset
    bool busy;    // in a call (feed, finish, reset): its callback may not call it again
    bool freed;   // freed from inside its callback: no more calls back, deleted when the call returns
    seqward2_finding finding;
    char details[kJsonDetailBytes > kSequenceReportMax ? kJsonDetailBytes : kSequenceReportMax];  // the detail lines, each without its prefix
    seqward2_key keys[kJsonKeys];
    int64_t values[kMaxParameters > static_cast<int>(kVtParamCapacity) ? kMaxParameters : kVtParamCapacity];
    seqward2_repeats_fn repeats;  // nullptr: every finding goes to found
    size_t pending;               // repeats waiting in batch
    seqward2_repeat batch[kRepeatBatch];
    RepeatSlot slots[SEQWARD2_REPEAT_SLOTS];
};

namespace {

constexpr unsigned kKnownOptions = SEQWARD2_TERMINALS | SEQWARD2_HARMFUL_ONLY | SEQWARD2_NO_JSON;

static_assert(static_cast<int>(JsonKind::kUserKeys) == SEQWARD2_KIND_USER_KEYS &&
                  static_cast<int>(JsonKind::kClipboard) == SEQWARD2_KIND_CLIPBOARD &&
                  static_cast<int>(JsonKind::kRequest) == SEQWARD2_KIND_REQUEST,
              "the kinds are numbered as the header numbers them");

// An object is busy while one of its calls runs (no exception leaves the
// call's work): a call of the same object from inside its callback finds it
// so, and is refused. At the end of the call, an object freed from inside
// its callback goes.
template <typename Object>
int leaveCall(Object* object, int result) {
    object->busy = false;
    if (object->freed) delete object;
    return result;
}

const char* const kReadingNames[] = {"classic", "vt500", "console"};

seqward2_bytes bytesOf(const JsonBytes& b) { return seqward2_bytes{b.bytes, b.length, b.total}; }

// The detail lines that begin with the prefix, each without it and with its line end, into out (as big as the kept
// lines); gives their length.
size_t detailLinesOf(const JsonFields& v, char* out) {
    size_t used = 0;
    if (v.details == nullptr) return 0;
    const size_t prefixLength = std::strlen(v.detailPrefix);
    const char* from = v.details;
    const char* text = nullptr;
    size_t length = 0;
    while (nextPrefixedLine(from, v.detailsEnd, v.detailPrefix, prefixLength, text, length)) {
        std::memcpy(out + used, text, length);
        used += length;
        out[used++] = '\n';
    }
    return used;
}

// The repeats waiting go to the caller.
void handRepeats(seqward2_scanner& s) {
    if (s.pending == 0) return;
    const size_t count = s.pending;
    s.pending = 0;
    // Repeats wait only while a call for them is set (it cannot be unset in a feed or finish).
    if (!s.freed && s.repeats != nullptr) s.repeats(s.context, s.batch, count);
}

// The slot a classic finding's sequence is kept in (from 1), when its values are those of its sequence alone: a
// whole sequence of at most SEQWARD2_REPEAT_BYTES that is no key reassignment; 0 for any other finding.
size_t repeatSlotOf(const JsonFields& v) {
    if (v.reading != Reading::kClassic || v.reassignment || v.sequence.bytes == nullptr ||
        v.sequence.length > SEQWARD2_REPEAT_BYTES || v.sequence.total != v.sequence.length ||
        v.sequence.length == 0) {
        return 0;
    }
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < v.sequence.length; ++i) {
        hash = (hash ^ static_cast<unsigned char>(v.sequence.bytes[i])) * 16777619u;
    }
    return ((hash ^ (hash >> 16)) & (SEQWARD2_REPEAT_SLOTS - 1)) + 1;
}

// A finding's object is written: its values go to the caller as a seqward2_finding, or as a repeat of the one
// last handed with the same sequence.
void onLine(void* context, const JsonFields& v, const char* line, size_t length) {
    seqward2_scanner& s = *static_cast<seqward2_scanner*>(context);
    if (s.freed) return;
    size_t slot = s.repeats != nullptr ? repeatSlotOf(v) : 0;
    if (slot != 0) {
        RepeatSlot& kept = s.slots[slot - 1];
        if (kept.length == v.sequence.length && std::memcmp(kept.bytes, v.sequence.bytes, kept.length) == 0) {
            s.batch[s.pending++] = seqward2_repeat{v.offset, v.line, v.column, static_cast<uint32_t>(slot), 0};
            if (s.pending == kRepeatBatch) handRepeats(s);
            return;
        }
        kept.length = v.sequence.length;
        std::memcpy(kept.bytes, v.sequence.bytes, kept.length);
    }
    handRepeats(s);
    if (s.freed) return;
    seqward2_finding& f = s.finding;
    f = seqward2_finding{};
    f.slot = static_cast<int>(slot);
    f.reading = static_cast<int>(v.reading);
    f.reading_name = kReadingNames[static_cast<size_t>(v.reading)];
    f.severity = static_cast<int>(v.severity);
    f.severity_name = v.severity == Severity::kHarmful ? "harmful" : "sequence";
    f.offset = v.offset;
    f.length = v.length;
    f.line = v.line;
    f.column = v.column;
    f.mnemonic = v.mnemonic;
    f.name = v.name;
    f.form = v.form;
    if (v.values != nullptr || v.vtValues != nullptr) {
        for (size_t i = 0; i < v.valueCount; ++i) {
            if (v.values != nullptr) {
                s.values[i] = v.values[i];
            } else {
                s.values[i] = v.vtValues[i] == kVtParamDefault ? SEQWARD2_PARAMETER_DEFAULT : v.vtValues[i];
            }
        }
        f.parameters = s.values;
        f.parameter_count = v.valueCount;
        f.parameters_cut = v.valuesCut ? 1 : 0;
    }
    f.sequence = bytesOf(v.sequence);
    f.reassignment = v.reassignment ? 1 : 0;
    f.undecodable = v.undecodable ? 1 : 0;
    f.key_name = v.keyName;
    f.key_codes[0] = v.keyCodes[0];
    f.key_codes[1] = v.keyCodes[1];
    f.key_code_count = v.keyCodeCount;
    f.types = bytesOf(v.types);
    f.label = v.label;
    f.text = bytesOf(v.text);
    f.selection = bytesOf(v.selection);
    f.ended = v.ended;
    f.json = line;
    f.json_length = length;
    f.kind = static_cast<int>(v.kind);
    f.details_length = detailLinesOf(v, s.details);
    f.details = f.details_length != 0 ? s.details : nullptr;
    f.details_cut = v.detailsCut ? 1 : 0;
    f.cut = bytesOf(v.cut);
    f.typed_back_what = v.typedBackWhat;
    f.typed_back = bytesOf(v.typedBack);
    f.typed_back_cut = v.typedBackCut ? 1 : 0;
    f.request = bytesOf(v.request);
    f.string_parameters = bytesOf(v.parameters);
    f.skipped = v.skipped;
    if (v.kind == JsonKind::kUserKeys) {
        f.clears = v.clearsAll ? "all" : "defined";
        f.locks = v.locks ? 1 : 0;
        for (size_t i = 0; i < v.keyCount; ++i) {
            const JsonKey& key = v.keys[i];
            s.keys[i] = seqward2_key{key.name, key.key == kVtParamLimit ? 0 : 1, key.key == kVtParamLimit ? 0 : key.key,
                                     seqward2_bytes{v.keysText + key.offset, key.length,
                                                    key.total > key.length ? key.total : key.length},
                                     key.skipped};
        }
        f.keys = v.keyCount != 0 ? s.keys : nullptr;
        f.key_count = v.keyCount;
        f.keys_total = v.keyTotal;
        f.stopped = v.stopped ? 1 : 0;
    }
    s.found(s.context, &f);
}

// Nothing of a scanner's run goes to its sink: the findings' objects go to the callback.
bool discard(void*, const char*, size_t) { return true; }

void start(seqward2_scanner& s) {
    Options options{};
    options.redefinitionsOnly = (s.options & SEQWARD2_HARMFUL_ONLY) != 0;
    options.allTerminals = (s.options & SEQWARD2_TERMINALS) != 0;
    options.json = true;
    s.counters = RunCounters{};
    sinkStart(s.sink, OutputTarget{discard, nullptr});
    jsonReportStart(s.json, options, false, s.sink, s.detailSink);
    jsonSetLineCall(s.json, JsonLineCall{onLine, &s, (s.options & SEQWARD2_NO_JSON) != 0});
    readingsStart(s.readings, options, jsonCalls(s.json), s.counters);
    s.pending = 0;
    for (RepeatSlot& slot : s.slots) slot.length = 0;
    s.ended = false;
}

}  // namespace

extern "C" {

int seqward2_scanner_new(unsigned options, seqward2_finding_fn found, void* context, seqward2_scanner** scanner) {
    if (scanner == nullptr) return SEQWARD2_ERROR_ARGUMENT;
    *scanner = nullptr;
    if (found == nullptr || (options & ~kKnownOptions) != 0) return SEQWARD2_ERROR_ARGUMENT;
    try {
        auto* s = new (std::nothrow) seqward2_scanner();
        if (s == nullptr) return SEQWARD2_ERROR_MEMORY;
        s->options = options;
        s->found = found;
        s->context = context;
        start(*s);
        *scanner = s;
        return SEQWARD2_OK;
    } catch (...) {
        return SEQWARD2_ERROR_INTERNAL;
    }
}

int seqward2_scanner_feed(seqward2_scanner* scanner, const void* data, size_t length) {
    if (scanner == nullptr || (data == nullptr && length != 0)) return SEQWARD2_ERROR_ARGUMENT;
    if (scanner->busy || scanner->ended) return SEQWARD2_ERROR_STATE;
    scanner->busy = true;
    try {
        readingsFeed(scanner->readings, static_cast<const unsigned char*>(data), length);
        handRepeats(*scanner);
    } catch (...) {
        // A callback that throws ends the input: the readings may stand in the middle of a block.
        scanner->ended = true;
        return leaveCall(scanner, SEQWARD2_ERROR_INTERNAL);
    }
    return leaveCall(scanner, SEQWARD2_OK);
}

int seqward2_scanner_finish(seqward2_scanner* scanner, seqward2_counts* counts) {
    if (scanner == nullptr) return SEQWARD2_ERROR_ARGUMENT;
    if (scanner->busy || scanner->ended) return SEQWARD2_ERROR_STATE;
    scanner->ended = true;
    scanner->busy = true;
    try {
        readingsFinish(scanner->readings);
        handRepeats(*scanner);
    } catch (...) {
        return leaveCall(scanner, SEQWARD2_ERROR_INTERNAL);
    }
    if (counts != nullptr) {
        const RunCounters& c = scanner->counters;
        RunOutcome outcome{};
        outcome.stage = RunOutcome::kScanned;
        outcome.inputEnd = InputEnd::kWhole;
        outcome.counters = c;
        outcome.reportWritten = true;
        counts->bytes_checked = static_cast<uint64_t>(c.bytesChecked);
        counts->sequences = c.totalSequences;
        counts->harmful = c.harmfulSequences;
        counts->terminal_sequences = c.terminalSequences;
        counts->terminal_harmful = c.terminalHarmful;
        counts->status = static_cast<int>(decideStatus(outcome));
    }
    return leaveCall(scanner, SEQWARD2_OK);
}

int seqward2_scanner_set_repeats(seqward2_scanner* scanner, seqward2_repeats_fn repeats) {
    if (scanner == nullptr) return SEQWARD2_ERROR_ARGUMENT;
    if (scanner->busy) return SEQWARD2_ERROR_STATE;
    scanner->repeats = repeats;
    scanner->pending = 0;
    for (RepeatSlot& slot : scanner->slots) slot.length = 0;
    return SEQWARD2_OK;
}

int seqward2_scanner_reset(seqward2_scanner* scanner) {
    if (scanner == nullptr) return SEQWARD2_ERROR_ARGUMENT;
    if (scanner->busy) return SEQWARD2_ERROR_STATE;
    start(*scanner);
    return SEQWARD2_OK;
}

void seqward2_scanner_free(seqward2_scanner* scanner) {
    if (scanner != nullptr && scanner->busy) {
        scanner->freed = true;
        return;
    }
    delete scanner;
}

size_t seqward2_render_safe_bound(size_t length) {
    return length > (static_cast<size_t>(-1) - 1) / kSafeByteMax ? static_cast<size_t>(-1)
                                                                  : length * kSafeByteMax + 1;
}

int seqward2_render_safe(const void* data, size_t length, char* out, size_t size, size_t* written) {
    if ((data == nullptr && length != 0) || (out == nullptr && size != 0)) return SEQWARD2_ERROR_ARGUMENT;
    const auto* bytes = static_cast<const char*>(data);
    // Rendered a piece at a time, each ending between two characters, so that
    // the rendering is that of the whole.
    constexpr size_t kPiece = 64;
    char rendered[kPiece * kSafeByteMax];
    size_t at = 0;
    size_t used = 0;
    bool fits = true;
    while (at < length) {
        size_t take = length - at < kPiece ? length - at : kPiece;
        if (at + take < length) {
            for (size_t back = 1; back <= 3 && back < take; ++back) {
                const auto lead = static_cast<unsigned char>(bytes[at + take - back]);
                if (lead < 0xC0) continue;
                const size_t wants = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
                if (wants > back) take -= back;
                break;
            }
        }
        const size_t n = renderSafe(bytes + at, take, rendered);
        if (fits && size - used > n) {
            std::memcpy(out + used, rendered, n);
        } else {
            fits = false;
        }
        used += n;
        at += take;
    }
    if (!fits || size == 0) {
        if (written != nullptr) *written = used + 1;
        if (size != 0) out[0] = '\0';
        return SEQWARD2_ERROR_ROOM;
    }
    out[used] = '\0';
    if (written != nullptr) *written = used;
    return SEQWARD2_OK;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The safe copy.

struct seqward2_copier {
    seqward2_write_fn write;
    void* context;
    // Where the copy keeps the canonical forms of short sequences: apart, so
    // that a copier is made without clearing it (the copy readies it when
    // it first uses it); none when it could not be had.
    std::unique_ptr<ReportCache> forms;
    bool ended;  // finished, or its writes failed: fed no more until it is reset
    bool textOnly;  // the plain text (/T), kept across resets
    bool busy;   // in a call (feed, finish): its callback may not call it again
    bool freed;  // freed from inside its callback: no more writes, deleted when the call returns
    SafeCopy copy;
    ReportSink sink;
};

namespace {

// The copy's bytes go to the caller's callback as the sink hands them on.
bool writeCopy(void* context, const char* data, size_t length) {
    seqward2_copier& c = *static_cast<seqward2_copier*>(context);
    return c.freed || c.write(c.context, data, length) == 0;
}

void startCopier(seqward2_copier& c) {
    sinkStart(c.sink, OutputTarget{writeCopy, &c});
    copyStart(c.copy, c.sink, c.textOnly, c.forms.get());
    c.ended = false;
}

int newCopier(seqward2_write_fn write, void* context, seqward2_copier** copier, bool textOnly) {
    if (copier == nullptr) return SEQWARD2_ERROR_ARGUMENT;
    *copier = nullptr;
    if (write == nullptr) return SEQWARD2_ERROR_ARGUMENT;
    try {
        auto* c = new (std::nothrow) seqward2_copier();
        if (c == nullptr) return SEQWARD2_ERROR_MEMORY;
        c->write = write;
        c->context = context;
        c->textOnly = textOnly;
        c->forms.reset(new (std::nothrow) ReportCache);
        startCopier(*c);
        *copier = c;
        return SEQWARD2_OK;
    } catch (...) {
        return SEQWARD2_ERROR_INTERNAL;
    }
}

}  // namespace

extern "C" {

int seqward2_copier_new(seqward2_write_fn write, void* context, seqward2_copier** copier) {
    return newCopier(write, context, copier, false);
}

int seqward2_text_copier_new(seqward2_write_fn write, void* context, seqward2_copier** copier) {
    return newCopier(write, context, copier, true);
}

int seqward2_copier_feed(seqward2_copier* copier, const void* data, size_t length) {
    if (copier == nullptr || (data == nullptr && length != 0)) return SEQWARD2_ERROR_ARGUMENT;
    if (copier->busy || copier->ended) return SEQWARD2_ERROR_STATE;
    copier->busy = true;
    try {
        copyFeed(copier->copy, static_cast<const unsigned char*>(data), length);
    } catch (...) {
        copier->ended = true;
        return leaveCall(copier, SEQWARD2_ERROR_INTERNAL);
    }
    if (copier->sink.failed) {
        copier->ended = true;
        return leaveCall(copier, SEQWARD2_ERROR_WRITE);
    }
    return leaveCall(copier, SEQWARD2_OK);
}

int seqward2_copier_finish(seqward2_copier* copier, seqward2_copy_counts* counts) {
    if (copier == nullptr) return SEQWARD2_ERROR_ARGUMENT;
    if (copier->busy || copier->ended) return SEQWARD2_ERROR_STATE;
    copier->ended = true;
    copier->busy = true;
    try {
        copyFinish(copier->copy);
        sinkFlush(copier->sink);
    } catch (...) {
        return leaveCall(copier, SEQWARD2_ERROR_INTERNAL);
    }
    if (counts != nullptr) {
        const CopyCounts& c = copier->copy.counts;
        counts->kept = c.kept;
        counts->removed = c.removed;
        counts->replaced = c.replaced;
        counts->bytes = c.bytes;
    }
    return leaveCall(copier, copier->sink.failed ? SEQWARD2_ERROR_WRITE : SEQWARD2_OK);
}

int seqward2_copier_reset(seqward2_copier* copier) {
    if (copier == nullptr) return SEQWARD2_ERROR_ARGUMENT;
    if (copier->busy) return SEQWARD2_ERROR_STATE;
    startCopier(*copier);
    return SEQWARD2_OK;
}

void seqward2_copier_free(seqward2_copier* copier) {
    if (copier != nullptr && copier->busy) {
        copier->freed = true;
        return;
    }
    delete copier;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The drawn copy.

struct seqward2_drawer {
    seqward2_write_fn write;
    void* context;
    bool ended;  // finished, or its writes failed: fed no more until it is reset
    uint64_t bytes;
    DrawCopy view;
    ReportSink sink;
};

namespace {

bool writeDrawn(void* context, const char* data, size_t length) {
    seqward2_drawer& d = *static_cast<seqward2_drawer*>(context);
    return d.write(d.context, data, length) == 0;
}

void startDrawer(seqward2_drawer& d) {
    sinkStart(d.sink, OutputTarget{writeDrawn, &d});
    viewStartHolding(d.view, d.sink);
    d.bytes = 0;
    d.ended = false;
}

}  // namespace

extern "C" {

int seqward2_drawer_new(seqward2_write_fn write, void* context, seqward2_drawer** drawer) {
    if (drawer == nullptr) return SEQWARD2_ERROR_ARGUMENT;
    *drawer = nullptr;
    if (write == nullptr) return SEQWARD2_ERROR_ARGUMENT;
    try {
        auto* d = new (std::nothrow) seqward2_drawer();
        if (d == nullptr) return SEQWARD2_ERROR_MEMORY;
        d->write = write;
        d->context = context;
        startDrawer(*d);
        *drawer = d;
        return SEQWARD2_OK;
    } catch (...) {
        return SEQWARD2_ERROR_INTERNAL;
    }
}

int seqward2_drawer_feed(seqward2_drawer* drawer, const void* data, size_t length) {
    if (drawer == nullptr || (data == nullptr && length != 0)) return SEQWARD2_ERROR_ARGUMENT;
    if (drawer->ended) return SEQWARD2_ERROR_STATE;
    try {
        viewFeed(drawer->view, static_cast<const unsigned char*>(data), length);
        drawer->bytes += length;
    } catch (...) {
        drawer->ended = true;
        return SEQWARD2_ERROR_INTERNAL;
    }
    if (drawer->sink.failed) {
        drawer->ended = true;
        return SEQWARD2_ERROR_WRITE;
    }
    return SEQWARD2_OK;
}

int seqward2_drawer_finish(seqward2_drawer* drawer, seqward2_draw_counts* counts) {
    if (drawer == nullptr) return SEQWARD2_ERROR_ARGUMENT;
    if (drawer->ended) return SEQWARD2_ERROR_STATE;
    drawer->ended = true;
    try {
        viewFinish(drawer->view);
        sinkFlush(drawer->sink);
    } catch (...) {
        return SEQWARD2_ERROR_INTERNAL;
    }
    if (counts != nullptr) {
        counts->rows = drawer->view.rows;
        counts->width = drawer->view.grid.width;
        counts->bytes = drawer->bytes;
    }
    return drawer->sink.failed ? SEQWARD2_ERROR_WRITE : SEQWARD2_OK;
}

int seqward2_drawer_reset(seqward2_drawer* drawer) {
    if (drawer == nullptr) return SEQWARD2_ERROR_ARGUMENT;
    startDrawer(*drawer);
    return SEQWARD2_OK;
}

void seqward2_drawer_free(seqward2_drawer* drawer) { delete drawer; }

}  // extern "C"
