#include "vt.h"

#include <cstdlib>
#include <cstring>

#include "text.h"
#include "vtbytes.h"

using namespace vt_bytes;

namespace {

inline bool inString(uint8_t state) {
    return state == kVtDcsPassthrough || state == kVtDcsIgnore || state == kVtOscString || state == kVtSosPmApcString ||
           state == kVtStringEscape;
}

inline bool inCsiHeader(uint8_t state) {
    return state == kVtCsiEntry || state == kVtCsiParam || state == kVtCsiIntermediate;
}

inline bool inDcsHeader(uint8_t state) {
    return state == kVtDcsEntry || state == kVtDcsParam || state == kVtDcsIntermediate;
}

// A C2 held back at a chunk's end that turns out to begin no C1 control is
// string data, or (when every byte is accounted for) text of the ground state.
inline VtEventKind heldKind(const VtReader& reader) {
    return inString(reader.state) ? VtEventKind::kStringData : VtEventKind::kText;
}

// One chunk being read: where it lies, what may be looked at past it, and
// where a byte whose meaning the chunk cannot tell yet stopped the reading
// (nullptr while none did).
struct Feed {
    VtReader* reader;
    const Byte* data;
    Ahead ahead;
    mutable const Byte* stop;
};

// What the C1-range byte at q is, as far as the chunk and what follows it tell.
HighByte highByte(const Feed& feed, const Byte* q) {
    return classifyHigh(feed.data, feed.reader->utf8, q, feed.ahead);
}

// The input offset of a byte of the chunk.
uint64_t offsetOf(const Feed& feed, const Byte* p) {
    return feed.reader->position + static_cast<uint64_t>(p - feed.data);
}

VtEvent makeEvent(const VtReader& reader, VtEventKind kind, uint64_t offset) {
    VtEvent event = {};
    event.kind = kind;
    event.form = reader.form;
    event.stringKind = reader.stringKind;
    event.end = VtStringEnd::kSt;
    event.malformed = reader.malformed;
    event.startOffset = reader.startOffset;
    event.offset = offset;
    if (kind == VtEventKind::kCsi || kind == VtEventKind::kEsc) {
        event.sequence = &reader.sequence;
    } else if (reader.stringKind == VtStringKind::kDcs &&
               (kind == VtEventKind::kStringStart || kind == VtEventKind::kStringData || kind == VtEventKind::kStringEnd)) {
        // The header as it was read: the byte that ends the string may begin
        // another sequence before the events are handed over.
        event.sequence = &reader.dcsHeader;
    }
    return event;
}

// The next event of the step in hand, made of the reader's state, its other
// fields to be set by the caller: it waits in the queue until handed over.
// A step completes at most kVtQueueCapacity - 1 events.
VtEvent& emit(const Feed& feed, VtEventKind kind, uint64_t offset) {
    VtReader* reader = feed.reader;
#ifndef NDEBUG
    if (reader->queueCount == kVtQueueCapacity) std::abort();
#endif
    VtEvent& event = reader->queue[reader->queueCount++];
    event = makeEvent(*reader, kind, offset);
    return event;
}

// Hands over length bytes at data (string data or ground text), the last of
// them at the input offset lastOffset.
void emitBytes(const Feed& feed, VtEventKind kind, const Byte* data, size_t length, uint64_t lastOffset) {
    VtEvent& event = emit(feed, kind, lastOffset);
    event.data = data;
    event.length = length;
}

// Bytes from start to end read to no effect, told only when every byte is
// to be accounted for.
void voidSpan(const Feed& feed, uint64_t start, uint64_t end) {
    if (!feed.reader->everyByte) return;
    VtEvent& event = emit(feed, VtEventKind::kVoid, end);
    event.startOffset = start;
    event.sequence = nullptr;
}

// A format character that makes text show other than its bytes say (text.h's
// formatShowsOtherwise, all written E2 80 or E2 81 and a last byte) in ground
// text, told at its second byte q, text, which stops the search as any byte
// 0x80-0x9F does. An E2 is always a lead, so one just before q leads q's
// character (it is read in the chunk before when q is the chunk's first);
// its last byte is there, since q was found to be text, which needs the
// character complete.
void formatCharacter(const Feed& feed, const Byte* q) {
    const VtReader& reader = *feed.reader;
    const Byte lead = q > feed.data ? q[-1] : reader.before[1];
    if (lead != 0xE2 || (*q != 0x80 && *q != 0x81)) return;
    const Byte last = q + 1 < feed.ahead.end ? q[1] : *feed.ahead.next;
    // All of them end in 0xA6-0xAE: most punctuation so written is passed here.
    if (last < 0xA6 || last > 0xAE) return;
    const uint32_t code = 0x2000u + (static_cast<uint32_t>(*q & 0x3F) << 6) + (last & 0x3Fu);
    if (!formatShowsOtherwise(code)) return;
    const uint64_t offset = offsetOf(feed, q);
    VtEvent& event = emit(feed, VtEventKind::kFormat, offset + 1);
    event.startOffset = offset - 1;
    event.sequence = nullptr;
    event.codePoint = code;
}

void clearSequence(VtSequence* sequence) {
    sequence->markerCount = 0;
    sequence->markerOverflow = false;
    sequence->intermediateCount = 0;
    sequence->intermediateOverflow = false;
    sequence->paramByteCount = 0;
    sequence->paramByteOverflow = false;
    sequence->params[0] = kVtParamDefault;
    sequence->paramCount = 0;
    sequence->paramOverflow = false;
    sequence->subParamMask = 0;
    sequence->finalByte = 0;
    sequence->textLength = 0;
}

// A sequence begins: its introducer started at startOffset.
void begin(VtReader* reader, uint8_t state, VtForm form, uint64_t startOffset) {
    clearSequence(&reader->sequence);
    reader->state = state;
    reader->form = form;
    reader->startOffset = startOffset;
    reader->malformed = false;
    reader->pendingC2 = false;
    if (state == kVtCsiEntry || state == kVtDcsEntry) reader->sequence.paramCount = 1;
}

void addMarker(VtSequence* sequence, Byte b) {
    ++sequence->textLength;
    if (sequence->markerCount < kVtMarkerCapacity) {
        sequence->markers[sequence->markerCount++] = b;
    } else {
        sequence->markerOverflow = true;
    }
}

void addIntermediate(VtSequence* sequence, Byte b) {
    ++sequence->textLength;
    if (sequence->intermediateCount < kVtIntermediateCapacity) {
        sequence->intermediates[sequence->intermediateCount++] = b;
    } else {
        sequence->intermediateOverflow = true;
    }
}

// A digit, ';' or ':'. Parameters are split as libvterm splits them: every
// separator begins a new one, ':' marks the one before as having
// sub-parameters, and an empty one is kVtParamDefault.
void addParamByte(VtSequence* sequence, Byte b) {
    ++sequence->textLength;
    if (sequence->paramByteCount < kVtParamByteCapacity) {
        sequence->paramBytes[sequence->paramByteCount++] = static_cast<char>(b);
    } else {
        sequence->paramByteOverflow = true;
    }
    if (b >= '0' && b <= '9') {
        if (sequence->paramOverflow) return;
        int32_t& value = sequence->params[sequence->paramCount - 1];
        const int64_t next = (value == kVtParamDefault ? 0 : int64_t{value} * 10) + (b - '0');
        value = next > kVtParamLimit ? kVtParamLimit : static_cast<int32_t>(next);
        return;
    }
    if (sequence->paramOverflow) return;
    if (b == ':') sequence->subParamMask |= 1u << (sequence->paramCount - 1);
    if (sequence->paramCount < kVtParamCapacity) {
        sequence->params[sequence->paramCount++] = kVtParamDefault;
    } else {
        sequence->paramOverflow = true;
    }
}

void endString(const Feed& feed, VtStringEnd end, VtForm form, uint64_t offset) {
    VtEvent& event = emit(feed, VtEventKind::kStringEnd, offset);
    event.end = end;
    event.form = form;
    feed.reader->state = kVtGround;
}

void startString(const Feed& feed, VtStringKind kind, uint8_t state, uint64_t offset) {
    VtReader* reader = feed.reader;
    reader->stringKind = kind;
    reader->state = state;
    if (kind == VtStringKind::kDcs) reader->dcsHeader = reader->sequence;
    emit(feed, VtEventKind::kStringStart, offset);
}

// A DCS header broke the rules: the string is reported, marked, and its data
// is ignored, as terminals ignore it.
void malformedDcs(const Feed& feed, uint64_t offset) {
    feed.reader->malformed = true;
    startString(feed, VtStringKind::kDcs, kVtDcsIgnore, offset);
}

void control(const Feed& feed, Byte code, VtForm form, uint64_t offset) {
    VtEvent& event = emit(feed, VtEventKind::kControl, offset);
    event.control = code;
    event.form = form;
    event.sequence = nullptr;
    event.startOffset = form == VtForm::kEightBitUtf8 ? offset - 1 : offset;
}

// A C1 control (raw, or the UTF-8 form whose second byte is at q) acts in
// any state: ST ends a string, the introducers begin their sequence, the
// others abort what is in hand and act.
void c1Control(const Feed& feed, Byte code, VtForm form, const Byte* q) {
    VtReader* reader = feed.reader;
    const uint64_t offset = offsetOf(feed, q);
    const uint64_t start = form == VtForm::kEightBitUtf8 ? offset - 1 : offset;
    reader->pendingC2 = false;
    if (inString(reader->state)) {
        if (code == kSt8) {
            endString(feed, VtStringEnd::kSt, form, offset);
            return;
        }
        endString(feed, VtStringEnd::kC1, form, offset);
    } else if (reader->state != kVtGround && start > reader->startOffset) {
        // The sequence in hand is cut short.
        voidSpan(feed, reader->startOffset, start - 1);
    }
    reader->state = kVtGround;
    switch (code) {
        case kCsi8: begin(reader, kVtCsiEntry, form, start); return;
        case kDcs8: begin(reader, kVtDcsEntry, form, start); return;
        case kOsc8:
            begin(reader, kVtOscString, form, start);
            startString(feed, VtStringKind::kOsc, kVtOscString, offset);
            return;
        case kSos8:
        case kPm8:
        case kApc8:
            begin(reader, kVtSosPmApcString, form, start);
            startString(feed, code == kSos8 ? VtStringKind::kSos : code == kPm8 ? VtStringKind::kPm : VtStringKind::kApc,
                        kVtSosPmApcString, offset);
            return;
        default: control(feed, code, form, offset); return;
    }
}

// What a byte that is neither ASCII nor a C1 control does in a sequence: a
// CSI or DCS header it breaks; elsewhere it is ignored.
void nonAscii(const Feed& feed, uint64_t offset) {
    VtReader* reader = feed.reader;
    if (inCsiHeader(reader->state)) {
        reader->state = kVtCsiIgnore;
    } else if (inDcsHeader(reader->state)) {
        malformedDcs(feed, offset);
    }
}

// The CSI in hand ends at its final byte (taken into the sequence), at
// offset: its event goes out when it is one the reader reports, else its
// bytes were read to no effect.
void endCsi(const Feed& feed, uint64_t offset) {
    VtReader* reader = feed.reader;
    const VtSequence* sequence = &reader->sequence;
    const Byte b = sequence->finalByte;
    reader->state = kVtGround;
    // A CSI in its 8-bit form is reported whatever its final byte: the
    // classic reading never sees it.
    const bool plain = sequence->markerCount == 0 && !sequence->markerOverflow && sequence->intermediateCount == 0 &&
                       !sequence->intermediateOverflow;
    if (reader->form != VtForm::kSevenBit ||
        (vtInFinals(reader->csiFinals, b) && (!plain || vtInFinals(reader->csiPlainFinals, b)))) {
        emit(feed, VtEventKind::kCsi, offset);
    } else {
        voidSpan(feed, reader->startOffset, offset);
    }
}

inline bool inSequence(uint8_t state) { return state >= kVtEscape && state <= kVtDcsIntermediate; }

// The bytes of the ESC, CSI and DCS header states, ESC and the C1 bytes
// included, as long as the reader stays in one of them (a sequence is read
// in one loop) and up to the first byte that completes an event. Returns the
// byte after the ones taken.
const Byte* stepSequence(const Feed& feed, const Byte* q, const Byte* end) {
    VtReader* reader = feed.reader;
    VtSequence* sequence = &reader->sequence;
    const uint8_t queued = reader->queueCount;
    while (q < end && inSequence(reader->state) && reader->queueCount == queued) {
        const Byte* const at = q++;
        const Byte b = *at;
        const uint64_t offset = offsetOf(feed, at);
        const uint8_t state = reader->state;

        if (b >= 0x80) {
            if (isC1(b)) {
                const HighByte high = highByte(feed, at);
                if (high == HighByte::kUndecided) {
                    feed.stop = at;
                    return at;
                }
                if (high != HighByte::kText) {
                    c1Control(feed, b, high == HighByte::kC1 ? VtForm::kEightBit : VtForm::kEightBitUtf8, at);
                    continue;
                }
            } else if (b == kUtf8C1Lead && (inCsiHeader(state) || inDcsHeader(state))) {
                // C2 may begin a C1 control: the next byte tells.
                if (at + 1 == end) {
                    reader->pendingC2 = true;
                    continue;
                }
                if (isC1(at[1])) continue;
            }
            nonAscii(feed, offset);
            continue;
        }
        if (b == kCan || b == kSub) {
            voidSpan(feed, reader->startOffset, offset);
            reader->state = kVtGround;
            continue;
        }
        if (b == kEsc) {
            voidSpan(feed, reader->startOffset, offset - 1);
            begin(reader, kVtEscape, VtForm::kSevenBit, offset);
            continue;
        }
        if (b == kDel) continue;
        if (b < 0x20) {
            // C0 controls act inside CSI and ESC sequences; a DCS header ignores them.
            if (b == kEnq && !inDcsHeader(state)) control(feed, b, VtForm::kSevenBit, offset);
            continue;
        }

        switch (state) {
            case kVtEscape:
                if (b <= 0x2F) {
                    addIntermediate(sequence, b);
                    reader->state = kVtEscapeIntermediate;
                    break;
                }
                switch (b) {
                    case '[': begin(reader, kVtCsiEntry, VtForm::kSevenBit, reader->startOffset); break;
                    case 'P': begin(reader, kVtDcsEntry, VtForm::kSevenBit, reader->startOffset); break;
                    case ']': startString(feed, VtStringKind::kOsc, kVtOscString, offset); break;
                    case 'X': startString(feed, VtStringKind::kSos, kVtSosPmApcString, offset); break;
                    case '^': startString(feed, VtStringKind::kPm, kVtSosPmApcString, offset); break;
                    case '_': startString(feed, VtStringKind::kApc, kVtSosPmApcString, offset); break;
                    default:
                        sequence->finalByte = b;
                        reader->state = kVtGround;
                        emit(feed, VtEventKind::kEsc, offset);
                        break;
                }
                break;
            case kVtEscapeIntermediate:
                if (b <= 0x2F) {
                    addIntermediate(sequence, b);
                } else {
                    sequence->finalByte = b;
                    reader->state = kVtGround;
                    emit(feed, VtEventKind::kEsc, offset);
                }
                break;
            case kVtCsiEntry:
            case kVtCsiParam:
            case kVtCsiIntermediate:
            case kVtDcsEntry:
            case kVtDcsParam:
            case kVtDcsIntermediate: {
                const bool csi = inCsiHeader(state);
                const uint8_t entry = csi ? kVtCsiEntry : kVtDcsEntry;
                const uint8_t param = csi ? kVtCsiParam : kVtDcsParam;
                const uint8_t intermediate = csi ? kVtCsiIntermediate : kVtDcsIntermediate;
                if (b >= 0x40) {
                    sequence->finalByte = b;
                    ++sequence->textLength;
                    if (csi) {
                        endCsi(feed, offset);
                    } else {
                        startString(feed, VtStringKind::kDcs, kVtDcsPassthrough, offset);
                    }
                } else if (b <= 0x2F) {
                    addIntermediate(sequence, b);
                    reader->state = intermediate;
                } else if (state == intermediate) {
                    // A parameter or marker after an intermediate.
                    if (csi) {
                        reader->state = kVtCsiIgnore;
                    } else {
                        malformedDcs(feed, offset);
                    }
                } else if (b >= 0x3C) {
                    // Private markers stand before every parameter byte.
                    if (state == entry) {
                        addMarker(sequence, b);
                    } else if (csi) {
                        reader->state = kVtCsiIgnore;
                    } else {
                        malformedDcs(feed, offset);
                    }
                } else {
                    addParamByte(sequence, b);
                    reader->state = param;
                }
                break;
            }
            case kVtCsiIgnore:
                if (b >= 0x40) {
                    reader->state = kVtGround;
                    voidSpan(feed, reader->startOffset, offset);
                }
                break;
            default: break;
        }
    }
    return q;
}

// The string states: data runs go out as they stand in the chunk, up to the
// first byte that ends a run or the string. Returns the byte after the ones
// taken.
template <StopSet set>
const Byte* stepString(const Feed& feed, const Byte* q, const Byte* end, bool deliver) {
    VtReader* reader = feed.reader;
    const Byte* run = q;
    for (;;) {
        q = findStop<set>(q, end);
        if (q == end) {
            if (deliver && q > run) {
                // A C2 at the very end may begin an 8-bit ST: it waits for
                // the next chunk.
                const VtUtf8 tail = utf8At(feed.data, reader->utf8, end);
                const Byte* runEnd = end;
                if (tail.afterC2 && tail.need == 1) {
                    --runEnd;
                    reader->heldC2 = true;
                    reader->heldByte = kUtf8C1Lead;
                }
                if (runEnd > run) {
                    emitBytes(feed, VtEventKind::kStringData, run, static_cast<size_t>(runEnd - run),
                              offsetOf(feed, runEnd - 1));
                }
            }
            return end;
        }
        const Byte b = *q;
        HighByte high = HighByte::kText;
        if (isC1(b)) {
            high = highByte(feed, q);
            if (high == HighByte::kText) {
                ++q;
                continue;
            }
        }
        if (high == HighByte::kUndecided) {
            // The bytes before it are data whatever it turns out to be.
            if (deliver && q > run) {
                emitBytes(feed, VtEventKind::kStringData, run, static_cast<size_t>(q - run), offsetOf(feed, q - 1));
            }
            feed.stop = q;
            return q;
        }
        if (deliver) {
            const Byte* runEnd = high == HighByte::kC1Utf8 && q > feed.data ? q - 1 : q;
            if (runEnd > run) {
                emitBytes(feed, VtEventKind::kStringData, run, static_cast<size_t>(runEnd - run),
                          offsetOf(feed, runEnd - 1));
            }
        }
        const uint64_t offset = offsetOf(feed, q);
        if (high != HighByte::kText) {
            c1Control(feed, b, high == HighByte::kC1 ? VtForm::kEightBit : VtForm::kEightBitUtf8, q);
            return q + 1;
        }
        switch (b) {
            case kEsc:
                reader->state = kVtStringEscape;
                reader->escOffset = offset;
                return q + 1;
            case kCan: endString(feed, VtStringEnd::kCan, VtForm::kSevenBit, offset); return q + 1;
            case kSub: endString(feed, VtStringEnd::kSub, VtForm::kSevenBit, offset); return q + 1;
            case kBel:
                if (reader->state == kVtOscString) {
                    endString(feed, VtStringEnd::kBel, VtForm::kSevenBit, offset);
                    return q + 1;
                }
                break;
            default: break;
        }
        // An ignored byte (DEL, or a C0 control in an OSC, SOS, PM or APC):
        // a new run begins after it, read with the next step when the run
        // before went out.
        ++q;
        run = q;
        if (reader->queueCount != 0) return q;
    }
}

// The byte after an ESC inside a string.
const Byte* stepStringEscape(const Feed& feed, const Byte* q) {
    VtReader* reader = feed.reader;
    const Byte b = *q;
    const uint64_t offset = offsetOf(feed, q);
    if (b == '\\') {
        endString(feed, VtStringEnd::kSt, VtForm::kSevenBit, offset);
        return q + 1;
    }
    if (b == kCan || b == kSub) {
        endString(feed, b == kCan ? VtStringEnd::kCan : VtStringEnd::kSub, VtForm::kSevenBit, offset);
        return q + 1;
    }
    if (b < 0x20 && b != kEsc) {
        // Controls act between the ESC and its byte, as in any ESC sequence.
        if (b == kEnq) control(feed, b, VtForm::kSevenBit, offset);
        return q + 1;
    }
    if (b == kDel) return q + 1;
    // Any other byte: the ESC aborted the string and begins what follows. A
    // C1 control here acts after the ESC (so ESC 0x9C is no ST of the string).
    // (Controls and DEL between the two do not move where the ESC stood.)
    const uint64_t escOffset = reader->escOffset;
    endString(feed, VtStringEnd::kEsc, VtForm::kSevenBit, offset);
    begin(reader, kVtEscape, VtForm::kSevenBit, escOffset);
    return stepSequence(feed, q, q + 1);
}

}  // namespace

void vtInit(VtReader* reader) {
    std::memset(reader, 0, sizeof *reader);
    reader->state = kVtGround;
    reader->utf8 = kUtf8Fresh;
    reader->csiFinals = vtAllFinals();
    reader->csiPlainFinals = vtAllFinals();
    clearSequence(&reader->sequence);
}

namespace {

// The last two bytes read, data up to read being the bytes just read.
inline void keepLastBytes(VtReader* reader, const Byte* data, const Byte* read) {
    if (read - data >= 2) {
        reader->before[0] = read[-2];
        reader->before[1] = read[-1];
    } else if (read > data) {
        reader->before[0] = reader->before[1];
        reader->before[1] = read[-1];
    }
}

// Reads a chunk up to the end of the first step that completes an event (the
// events wait in the queue), or to its end; ahead tells what may be looked at
// past it. Returns where the reading stopped: there the bytes after, or a
// byte whose meaning needs bytes the chunk does not hold yet (*undecided set),
// begin; the reader's state is that before them.
const Byte* feedChunk(VtReader* reader, const Byte* data, size_t length, const Ahead& ahead, bool* undecided) {
    const Feed feed = {reader, data, ahead, nullptr};
    const Byte* q = data;
    const Byte* const end = data + length;

    // A byte left waiting at the end of the chunk before.
    if (reader->heldC2) {
        reader->heldC2 = false;
        if (!isC1(*q)) {
            emitBytes(feed, heldKind(*reader), &reader->heldByte, 1, reader->position - 1);
        }
    }
    if (reader->pendingC2) {
        reader->pendingC2 = false;
        if (!isC1(*q)) nonAscii(feed, reader->position - 1);
    }

    while (q < end && feed.stop == nullptr && reader->queueCount == 0) {
        switch (reader->state) {
            case kVtGround: {
                // In a file dense with sequences the next one often starts
                // right here.
                const Byte* const textStart = q;
                if (*q != kEsc) q = findStop<StopSet::kGround>(q, end);
#if !defined(SEQWARD2_NO_WHOLE_TEXT)
                if (reader->wholeText && reader->everyByte && reader->groundText) {
                    // Bytes 0x80-0x9F inside characters go on with the text:
                    // one event for the run up to the next byte that acts
                    // (the caller changes nothing at a text event).
                    while (q < end && isC1(*q) && highByte(feed, q) == HighByte::kText) {
                        q = findStop<StopSet::kGround>(q + 1, end);
                    }
                }
#endif
                if (reader->groundText && q > textStart) {
                    const Byte* textEnd = q;
                    if (reader->everyByte && q[-1] == kUtf8C1Lead && (q == end || isC1(*q))) {
                        // A C2 that the next byte may make a C1 control's
                        // UTF-8 form belongs to that control, not the text: at
                        // the chunk's end it waits for the next byte.
                        --textEnd;
                        if (q == end) {
                            reader->heldC2 = true;
                            reader->heldByte = kUtf8C1Lead;
                        }
                    }
                    if (textEnd > textStart) {
                        emitBytes(feed, VtEventKind::kText, textStart, static_cast<size_t>(textEnd - textStart),
                                  offsetOf(feed, textEnd - 1));
                    }
                }
                // The text goes out before the byte that ends it is read: the
                // caller may stop taking text at any of its events.
                if (q == end || reader->queueCount != 0) break;
                const Byte b = *q;
                if (b == kEsc && end - q >= 18 && q[1] == '[') {
                    // A plain CSI not to be reported is passed over whole.
                    const int last = plainCsiFinal(q + 2);
                    if (last >= 0 && !vtInFinals(reader->csiFinals, q[2 + last])) {
                        voidSpan(feed, offsetOf(feed, q), offsetOf(feed, q + 2 + last));
                        q += 3 + last;
                        break;
                    }
                }
                if (b == kEsc) {
                    begin(reader, kVtEscape, VtForm::kSevenBit, offsetOf(feed, q));
                    ++q;
                } else if (b == kEnq) {
                    control(feed, b, VtForm::kSevenBit, offsetOf(feed, q));
                    ++q;
                } else {
                    const HighByte high = highByte(feed, q);
                    if (high == HighByte::kUndecided) {
                        feed.stop = q;
                        break;
                    }
                    if (high != HighByte::kText) {
                        c1Control(feed, b, high == HighByte::kC1 ? VtForm::kEightBit : VtForm::kEightBitUtf8, q);
                    } else {
                        if (reader->groundText) emitBytes(feed, VtEventKind::kText, q, 1, offsetOf(feed, q));
                        if (!reader->everyByte) formatCharacter(feed, q);
                    }
                    ++q;
                }
                break;
            }
            case kVtOscString:
            case kVtSosPmApcString: q = stepString<StopSet::kString>(feed, q, end, true); break;
            case kVtDcsPassthrough: q = stepString<StopSet::kDcs>(feed, q, end, true); break;
            case kVtDcsIgnore: q = stepString<StopSet::kDcs>(feed, q, end, false); break;
            case kVtStringEscape: q = stepStringEscape(feed, q); break;
            default: q = stepSequence(feed, q, end); break;
        }
    }
    const Byte* const read = feed.stop != nullptr ? feed.stop : q;
    *undecided = feed.stop != nullptr;
    reader->utf8 = utf8At(data, reader->utf8, read);
    reader->position += static_cast<uint64_t>(read - data);
    keepLastBytes(reader, data, read);
    return read;
}

// Keeps the bytes from read to end for the next call (at most kVtHeldCapacity
// of them, with those kept already).
inline void hold(VtReader* reader, const Byte* read, const Byte* end) {
    for (const Byte* p = read; p < end; ++p) reader->held[reader->heldCount++] = *p;
}

// Reads the bytes held back, with what may be looked at past them: they go
// first, from the reader's own copy (which the events point into); those
// after the step that completes an event, or still not told, are held again.
void readHeld(VtReader* reader, const Ahead& past) {
    const size_t count = reader->heldCount;
    std::memcpy(reader->replay, reader->held, count);
    reader->heldCount = 0;
    const Byte* const end = reader->replay + count;
    bool undecided = false;
    const Ahead ahead = {end, past.next, past.afterEnd, past.inputEnds};
    hold(reader, feedChunk(reader, reader->replay, count, ahead, &undecided), end);
}

// The first event waiting in the queue, or nullptr.
inline const VtEvent* handFirst(VtReader* reader) {
    if (reader->queueCount == 0) return nullptr;
    reader->queueNext = 1;
    return &reader->queue[0];
}

}  // namespace

const VtEvent* vtRead(VtReader* reader, const unsigned char* data, size_t length, size_t* taken) {
    reader->queueCount = 0;
    reader->queueNext = 0;
    *taken = 0;
    if (length == 0) return nullptr;
    if (reader->heldCount > 0) {
        // The bytes kept from the last call first, with this chunk to look at.
        readHeld(reader, Ahead{nullptr, data, data + length, false});
        if (reader->queueCount != 0) return handFirst(reader);
        if (reader->heldCount > 0) {
            // Still not told: this chunk is too short, and waits with them.
            hold(reader, data, data + length);
            *taken = length;
            return nullptr;
        }
    }
    bool undecided = false;
    const Byte* const end = data + length;
    const Byte* const read = feedChunk(reader, data, length, Ahead{end, nullptr, nullptr, false}, &undecided);
    if (undecided) {
        hold(reader, read, end);
        *taken = length;
    } else {
        *taken = static_cast<size_t>(read - data);
    }
    return handFirst(reader);
}

namespace {

// vtReadPlainCsi's work, built into each of its two callers: the copy's
// reading calls vtReadPlainCsi for every CSI it keeps, and a call there
// costs more than the reading.
inline bool readPlainCsi(const unsigned char* text, size_t length, VtSequence* sequence) {
    clearSequence(sequence);
    sequence->paramCount = 1;
    if (length == 0) return false;
    const Byte last = text[length - 1];
    if (last < 0x40 || last > 0x7E) return false;
    size_t i = 0;
    for (; i + 1 < length && text[i] >= 0x3C && text[i] <= 0x3F; ++i) addMarker(sequence, text[i]);
    for (; i + 1 < length; ++i) {
        if (text[i] < 0x30 || text[i] > 0x3B) return false;
        addParamByte(sequence, text[i]);
    }
    sequence->finalByte = last;
    ++sequence->textLength;
    return true;
}

}  // namespace

bool vtReadPlainCsi(const unsigned char* text, size_t length, VtSequence* sequence) {
    return readPlainCsi(text, length, sequence);
}

const VtEvent* vtPlainCsiWhole(VtReader* reader, const unsigned char* data, size_t length) {
    reader->queueCount = 0;
    reader->queueNext = 0;
    const Feed feed = {reader, data, Ahead{data + length, nullptr, nullptr, false}, nullptr};
    // As the state machine reads ESC and "[": a CSI begins at the ESC, its
    // bytes taken as it takes them.
    begin(reader, kVtCsiEntry, VtForm::kSevenBit, reader->position);
    readPlainCsi(data + 2, length - 2, &reader->sequence);
    endCsi(feed, reader->position + length - 1);
    reader->utf8 = utf8At(data, reader->utf8, data + length);
    reader->position += length;
    keepLastBytes(reader, data, data + length);
    return handFirst(reader);
}

uint64_t vtFormatOpenFrom(const VtReader& reader) {
    if (reader.state != kVtGround || reader.everyByte) return kVtNoCharacter;
    const bool second = reader.heldCount > 0 ? reader.held[0] == 0x80 || reader.held[0] == 0x81
                                              : reader.before[1] == 0x80 || reader.before[1] == 0x81;
    if (reader.heldCount > 0) return second && reader.before[1] == 0xE2 ? reader.position - 1 : kVtNoCharacter;
    if (reader.before[1] == 0xE2) return reader.position - 1;
    return second && reader.before[0] == 0xE2 && reader.position >= 2 ? reader.position - 2 : kVtNoCharacter;
}

bool vtAtRest(const VtReader& reader, unsigned char next) {
    return reader.state == kVtGround && !reader.heldC2 && !reader.pendingC2 && reader.heldCount == 0 &&
           reader.queueNext == reader.queueCount && (reader.utf8.need == 0 || next < 0x80);
}


bool vtIdle(const VtReader& reader) {
    return reader.state == kVtGround && !reader.heldC2 && !reader.pendingC2 && reader.heldCount == 0 &&
           reader.queueNext == reader.queueCount && reader.utf8.need == 0 && !reader.groundText;
}

void vtSkip(VtReader* reader, const unsigned char* data, size_t length) {
    reader->utf8 = utf8At(data, reader->utf8, data + length);
    reader->position += length;
    keepLastBytes(reader, data, data + length);
}

const VtEvent* vtFinishNext(VtReader* reader) {
    if (reader->queueNext < reader->queueCount) return &reader->queue[reader->queueNext++];
    reader->queueCount = 0;
    reader->queueNext = 0;
    if (reader->heldCount > 0) {
        // The input ends inside the character: its bytes are what they are alone.
        readHeld(reader, Ahead{nullptr, nullptr, nullptr, true});
        if (reader->queueCount != 0) return handFirst(reader);
    }
    if (!reader->finishing) {
        reader->finishing = true;
        const Feed feed = {reader, nullptr, Ahead{nullptr, nullptr, nullptr, true}, nullptr};
        if (reader->heldC2) {
            emitBytes(feed, heldKind(*reader), &reader->heldByte, 1, reader->position - 1);
        }
        if (inString(reader->state)) {
            // A string still open ends on the input's last byte.
            endString(feed, VtStringEnd::kEndOfInput, VtForm::kSevenBit, reader->position - 1);
        } else if (reader->state != kVtGround && reader->position > reader->startOffset) {
            voidSpan(feed, reader->startOffset, reader->position - 1);
        }
        if (reader->queueCount != 0) return handFirst(reader);
    }
    const VtFinals finals = reader->csiFinals;
    const VtFinals plainFinals = reader->csiPlainFinals;
    const bool everyByte = reader->everyByte;
    const bool groundText = reader->groundText && everyByte;
    const bool wholeText = reader->wholeText;
    vtInit(reader);
    reader->csiFinals = finals;
    reader->csiPlainFinals = plainFinals;
    reader->everyByte = everyByte;
    reader->groundText = groundText;
    reader->wholeText = wholeText;
    return nullptr;
}
