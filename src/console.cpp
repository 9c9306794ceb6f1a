#include "console.h"

#include <cstring>

#include "text.h"
#include "vtbytes.h"

using namespace vt_bytes;

namespace {

enum ConsoleState : uint8_t { kLooking, kAfterEsc, kCollecting };

void consoleBegin(ConsoleReader* reader, VtForm form, uint64_t startOffset) {
    reader->state = kCollecting;
    reader->form = form;
    reader->startOffset = startOffset;
    reader->collected = 0;
    reader->realLength = 0;
    reader->insideQuotes = false;
}

void consoleDeliver(ConsoleReader* reader, bool complete, uint64_t endOffset, const ConsoleHandler& handler) {
    reader->text[reader->collected] = '\0';
    ConsoleSequence sequence = {};
    sequence.text = reader->text;
    sequence.collectedLength = reader->collected;
    sequence.complete = complete;
    sequence.realLength = reader->realLength;
    sequence.startOffset = reader->startOffset;
    sequence.endOffset = endOffset;
    sequence.form = reader->form;
    reader->state = kLooking;
    handler.onSequence(handler.context, sequence);
}

}  // namespace

void consoleInit(ConsoleReader* reader) {
    std::memset(reader, 0, sizeof *reader);
    reader->state = kLooking;
    reader->utf8 = kUtf8Fresh;
    reader->finals = vtAllFinals();
}

namespace {

// Reads one chunk of the console reading (see feedChunk for ahead and the
// bytes kept); gives the bytes taken.
size_t consoleChunk(ConsoleReader* reader, const Byte* data, size_t length, const Ahead& ahead,
                    const ConsoleHandler& handler) {
    const Byte* q = data;
    const Byte* const end = data + length;
    const Byte* undecided = nullptr;
    const auto offsetOf = [&](const Byte* p) { return reader->position + static_cast<uint64_t>(p - data); };
    // A 0x9B at q that is a CSI begins a sequence; one inside a character is
    // a plain byte; one that the chunk cannot tell yet stops the chunk.
    const auto beginsAt = [&](const Byte* p) {
        const HighByte high = classifyHigh(data, reader->utf8, p, ahead);
        if (high == HighByte::kUndecided) {
            undecided = p;
            return true;
        }
        if (high == HighByte::kText) return false;
        const uint64_t offset = offsetOf(p);
        if (high == HighByte::kC1) {
            consoleBegin(reader, VtForm::kEightBit, offset);
        } else {
            consoleBegin(reader, VtForm::kEightBitUtf8, offset - 1);
        }
        return true;
    };

    while (q < end) {
        if (reader->state == kLooking) {
            if (*q != kEsc) q = findStop<StopSet::kConsole>(q, end);
            if (q == end) break;
            if (*q == kEsc) {
                if (end - q >= 18 && q[1] == '[') {
                    // A short sequence not to be delivered is passed over whole.
                    const int last = consoleShortFinal(q + 2);
                    if (last >= 0 && !vtInFinals(reader->finals, q[2 + last])) {
                        q += 3 + last;
                        continue;
                    }
                }
                reader->state = kAfterEsc;
                reader->startOffset = offsetOf(q);
            } else {
                beginsAt(q);
                if (undecided != nullptr) break;
            }
            ++q;
            continue;
        }
        if (reader->state == kAfterEsc) {
            // The byte after an ESC is consumed, unless it is "[" or begins
            // anew itself. (Right after an ESC no character is open: a 0x9B
            // there is always told at once.)
            const Byte b = *q;
            if (b == '[') {
                consoleBegin(reader, VtForm::kSevenBit, reader->startOffset);
            } else if (b == kEsc) {
                reader->startOffset = offsetOf(q);
            } else if (!(b == kCsi8 && beginsAt(q))) {
                reader->state = kLooking;
            }
            ++q;
            continue;
        }

        // Collecting: while the text has room, bytes are stored without a
        // capacity test each.
        const size_t room = kConsoleTextCapacity - 1 - reader->collected;
        const Byte* const stop = static_cast<size_t>(end - q) < room ? end : q + room;
        char* out = reader->text + reader->collected;
        char* const firstOut = out;
        bool insideQuotes = reader->insideQuotes;
        const Byte* p = q;
        TextStop how = collectText<true>(p, stop, out, insideQuotes);
        reader->collected = static_cast<uint16_t>(out - reader->text);
        // Once the text is full, each further byte takes the last place, so
        // the final byte is always the last one kept.
        if (how == TextStop::kMore && p < end && p >= stop) {
            how = collectPastRoom<true>(p, end, reader->text + kConsoleTextCapacity - 2, reader->realLength, insideQuotes);
        }
        const bool complete = how == TextStop::kComplete;
        const bool restart = how == TextStop::kRestart;
        reader->realLength += static_cast<uint64_t>(out - firstOut);
        reader->insideQuotes = insideQuotes;
        q = p;
        if (complete) {
            if (vtInFinals(reader->finals, q[-1])) {
                consoleDeliver(reader, true, offsetOf(q - 1), handler);
                if (reader->stopAtSequence) {
                    // The caller takes the sequence before the reading goes on.
                    reader->utf8 = utf8At(data, reader->utf8, q);
                    const size_t taken = static_cast<size_t>(q - data);
                    reader->position += taken;
                    return taken;
                }
            } else {
                reader->state = kLooking;
            }
        } else if (restart) {
            const Byte b = *q;
            if (reader->everyByte) {
                // The sequence cut short is delivered too, once the byte that
                // cuts it is told to begin a sequence.
                const HighByte high = b == kEsc ? HighByte::kC1 : classifyHigh(data, reader->utf8, q, ahead);
                if (high == HighByte::kUndecided) {
                    undecided = q;
                    break;
                }
                if (high != HighByte::kText) consoleDeliver(reader, false, offsetOf(q) - 1, handler);
            }
            if (b == kEsc) {
                reader->state = kAfterEsc;
                reader->startOffset = offsetOf(q);
            } else if (beginsAt(q)) {
                if (undecided != nullptr) break;
            } else {
                // A 0x9B inside a character is text like any other byte.
                if (reader->collected < kConsoleTextCapacity - 1) {
                    reader->text[reader->collected++] = static_cast<char>(b);
                } else {
                    reader->text[kConsoleTextCapacity - 2] = static_cast<char>(b);
                }
                ++reader->realLength;
            }
            ++q;
        }
    }
    const Byte* const read = undecided != nullptr ? undecided : end;
    reader->utf8 = utf8At(data, reader->utf8, read);
    reader->position += static_cast<uint64_t>(read - data);
    for (const Byte* p = read; p < end; ++p) reader->held[reader->heldCount++] = *p;
    return length;
}

}  // namespace

size_t consoleFeed(ConsoleReader* reader, const unsigned char* data, size_t length, const ConsoleHandler& handler) {
    if (length == 0) return 0;
    if (reader->heldCount > 0) {
        // The bytes kept from the last call first, with this chunk to look at;
        // they end no sequence (none of them is a letter).
        Byte held[kVtHeldCapacity];
        const size_t count = reader->heldCount;
        std::memcpy(held, reader->held, count);
        reader->heldCount = 0;
        consoleChunk(reader, held, count, Ahead{held + count, data, data + length, false}, handler);
        if (reader->heldCount > 0) {
            for (size_t i = 0; i < length; ++i) reader->held[reader->heldCount++] = data[i];
            return length;
        }
    }
    return consoleChunk(reader, data, length, Ahead{data + length, nullptr, nullptr, false}, handler);
}

bool consoleAtRest(const ConsoleReader& reader, unsigned char next) {
    return reader.state == kLooking && reader.heldCount == 0 && (reader.utf8.need == 0 || next < 0x80);
}

bool consoleIdle(const ConsoleReader& reader) {
    return reader.state == kLooking && reader.heldCount == 0 && reader.utf8.need == 0;
}

void consoleSkip(ConsoleReader* reader, const unsigned char* data, size_t length) {
    reader->utf8 = utf8At(data, reader->utf8, data + length);
    reader->position += length;
}

void consoleFinish(ConsoleReader* reader, const ConsoleHandler& handler) {
    if (reader->heldCount > 0) {
        Byte held[kVtHeldCapacity];
        const size_t count = reader->heldCount;
        std::memcpy(held, reader->held, count);
        reader->heldCount = 0;
        consoleChunk(reader, held, count, Ahead{held + count, nullptr, nullptr, true}, handler);
    }
    if (reader->state == kCollecting) consoleDeliver(reader, false, reader->position - 1, handler);
    const VtFinals finals = reader->finals;
    const bool stopAtSequence = reader->stopAtSequence;
    const bool everyByte = reader->everyByte;
    consoleInit(reader);
    reader->finals = finals;
    reader->stopAtSequence = stopAtSequence;
    reader->everyByte = everyByte;
}

bool consoleCollecting(const ConsoleReader& reader) { return reader.state == kCollecting; }

uint64_t consoleOpenFrom(const ConsoleReader& reader) { return consoleIdle(reader) ? kNoOffset : reader.startOffset; }

uint64_t consoleHeldFrom(const ConsoleReader& reader) { return reader.heldCount != 0 ? reader.position : kNoOffset; }

namespace {

void keepNext(void* context, const ConsoleSequence& sequence) {
    auto& next = *static_cast<ConsoleNext*>(context);
    next.found = true;
    next.sequence = sequence;
}

}  // namespace

ConsoleNext consoleNext(ConsoleReader* reader, const unsigned char* data, size_t length) {
    ConsoleNext next{};
    const bool stop = reader->stopAtSequence;
    reader->stopAtSequence = true;
    next.taken = consoleFeed(reader, data, length, ConsoleHandler{keepNext, &next});
    reader->stopAtSequence = stop;
    return next;
}

ConsoleNext consoleShortWhole(ConsoleReader* reader, const unsigned char* data, size_t length) {
    ConsoleNext next{};
    next.taken = length;
    const Byte final = data[length - 1];
    if (vtInFinals(reader->finals, final)) {
        // Collected as its bytes come: the text after ESC "[", its final byte last.
        consoleBegin(reader, VtForm::kSevenBit, reader->position);
        const size_t text = length - 2;
        std::memcpy(reader->text, data + 2, text);
        reader->collected = static_cast<uint16_t>(text);
        reader->realLength = text;
        consoleDeliver(reader, true, reader->position + length - 1, ConsoleHandler{keepNext, &next});
    }
    reader->utf8 = utf8At(data, reader->utf8, data + length);
    reader->position += length;
    return next;
}

ConsoleNext consoleFinishNext(ConsoleReader* reader) {
    ConsoleNext next{};
    consoleFinish(reader, ConsoleHandler{keepNext, &next});
    return next;
}
