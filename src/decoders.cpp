#include "decoders.h"

#include <cstring>

#include "vtbytes.h"

using namespace vt_bytes;

namespace {

constexpr uint8_t kNotBase64 = 0xFF;
constexpr uint8_t kPadding = 0xFE;

struct Base64Values {
    uint8_t of[256];
};

constexpr Base64Values makeBase64Values() {
    Base64Values values = {};
    for (uint8_t& value : values.of) value = kNotBase64;
    for (int i = 0; i < 26; ++i) {
        values.of['A' + i] = static_cast<uint8_t>(i);
        values.of['a' + i] = static_cast<uint8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) values.of['0' + i] = static_cast<uint8_t>(52 + i);
    values.of[static_cast<Byte>('+')] = 62;
    values.of[static_cast<Byte>('/')] = 63;
    values.of[static_cast<Byte>('=')] = kPadding;
    return values;
}
constexpr Base64Values kBase64Values = makeBase64Values();

int hexValue(Byte b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

}  // namespace

void vtBase64Init(VtBase64* decoder) { std::memset(decoder, 0, sizeof *decoder); }

void vtBase64Feed(VtBase64* decoder, const unsigned char* data, size_t length, const VtBytesHandler& handler) {
    uint32_t bits = decoder->bits;
    uint8_t bitCount = decoder->bitCount;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t value = kBase64Values.of[data[i]];
        if (value == kPadding) {
            bits = 0;
            bitCount = 0;
            continue;
        }
        if (value == kNotBase64) {
            ++decoder->skipped;
            continue;
        }
        bits = (bits << 6) | value;
        bitCount = static_cast<uint8_t>(bitCount + 6);
        if (bitCount < 8) continue;
        bitCount = static_cast<uint8_t>(bitCount - 8);
        decoder->out[decoder->outCount++] = static_cast<Byte>(bits >> bitCount);
        bits &= (1u << bitCount) - 1;
        ++decoder->decoded;
        if (decoder->outCount == sizeof decoder->out) {
            handler.onBytes(handler.context, decoder->out, decoder->outCount);
            decoder->outCount = 0;
        }
    }
    decoder->bits = bits;
    decoder->bitCount = bitCount;
}

void vtBase64Flush(VtBase64* decoder, const VtBytesHandler& handler) {
    if (decoder->outCount > 0) handler.onBytes(handler.context, decoder->out, decoder->outCount);
    decoder->outCount = 0;
}

void vtBase64Finish(VtBase64* decoder, const VtBytesHandler& handler) {
    if (decoder->outCount > 0) handler.onBytes(handler.context, decoder->out, decoder->outCount);
    decoder->outCount = 0;
    decoder->bits = 0;
    decoder->bitCount = 0;
}

namespace {

enum Utf8RestState : uint8_t { kRestText, kRestAfterEsc, kRestAfterC2, kRestEnded };

}  // namespace

void vtUtf8RestInit(VtUtf8Rest* rest) {
    rest->state = kRestText;
    rest->end = VtStringEnd::kEndOfInput;
}

bool vtUtf8RestEnded(const VtUtf8Rest& rest) { return rest.state == kRestEnded; }

size_t vtUtf8RestFeed(VtUtf8Rest* rest, const unsigned char* data, size_t length, const VtBytesHandler& handler) {
    static const Byte kLead[1] = {kUtf8C1Lead};
    const Byte* run = data;
    const auto flush = [&](const Byte* upTo) {
        if (upTo > run) handler.onBytes(handler.context, run, static_cast<size_t>(upTo - run));
    };
    const auto finish = [&](VtStringEnd end, size_t taken) {
        rest->state = kRestEnded;
        rest->end = end;
        return taken;
    };
    for (size_t i = 0; i < length; ++i) {
        const Byte b = data[i];
        if (rest->state == kRestEnded) return i;
        if (rest->state == kRestAfterC2) {
            rest->state = kRestText;
            run = data + i;
            if (isC1(b)) return finish(b == kSt8 ? VtStringEnd::kSt : VtStringEnd::kC1, i + 1);
            handler.onBytes(handler.context, kLead, 1);
        }
        if (rest->state == kRestAfterEsc) {
            if (b == '\\') return finish(VtStringEnd::kSt, i + 1);
            if (b == kCan || b == kSub) return finish(b == kCan ? VtStringEnd::kCan : VtStringEnd::kSub, i + 1);
            if (b < 0x20 || b == kDel) continue;
            return finish(VtStringEnd::kEsc, i + 1);
        }
        if (b >= 0x20 && b != kDel && b != kUtf8C1Lead) continue;
        flush(data + i);
        run = data + i + 1;
        switch (b) {
            case kBel: return finish(VtStringEnd::kBel, i + 1);
            case kCan: return finish(VtStringEnd::kCan, i + 1);
            case kSub: return finish(VtStringEnd::kSub, i + 1);
            case kEsc: rest->state = kRestAfterEsc; break;
            case kUtf8C1Lead: rest->state = kRestAfterC2; break;
            default: break;  // another C0 control or DEL: no part of the string
        }
    }
    if (rest->state == kRestText) flush(data + length);
    return length;
}

void vtHeadInit(VtHead* head) { std::memset(head, 0, sizeof *head); }

const unsigned char* vtHeadFeed(VtHead* head, const unsigned char* data, size_t length) {
    if (head->complete) return data;
    const auto* separator = static_cast<const Byte*>(std::memchr(data, ';', length));
    const Byte* const headEnd = separator != nullptr ? separator : data + length;
    head->length += static_cast<uint64_t>(headEnd - data);
    for (const Byte* p = data; p < headEnd; ++p) {
        if (head->kept < sizeof head->bytes) {
            head->bytes[head->kept++] = static_cast<char>(*p);
        } else {
            head->overflow = true;
            break;
        }
    }
    if (separator == nullptr) return data + length;
    head->complete = true;
    return separator + 1;
}

bool vtHeadNumber(const VtHead& head, int32_t* value) {
    if (head.kept == 0 || head.kept > 9 || head.overflow) return false;
    int32_t number = 0;
    for (uint8_t i = 0; i < head.kept; ++i) {
        const char c = head.bytes[i];
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    *value = number;
    return true;
}

bool vtIsDecrqss(const VtSequence& header) {
    return header.finalByte == 'q' && header.markerCount == 0 && header.paramByteCount == 0 &&
           header.intermediateCount == 1 && header.intermediates[0] == '$' && !header.intermediateOverflow;
}

bool vtIsDecudk(const VtSequence& header) {
    return header.finalByte == '|' && header.markerCount == 0 && header.intermediateCount == 0;
}

bool vtIsXtgettcap(const VtSequence& header) {
    return header.finalByte == 'q' && header.markerCount == 0 && header.paramByteCount == 0 &&
           header.intermediateCount == 1 && header.intermediates[0] == '+' && !header.intermediateOverflow;
}

bool vtIsAtSign(const VtSequence& header) {
    return header.finalByte == '@' && header.markerCount == 0 && header.paramByteCount == 0 &&
           header.intermediateCount == 0;
}

void vtHexInit(VtHexText* decoder) { std::memset(decoder, 0, sizeof *decoder); }

// As xterm reads XTGETTCAP's names: each is hex, two digits a byte; a ';'
// ends one name and begins the next.
size_t vtHexFeed(VtHexText* decoder, const unsigned char* data, size_t length, unsigned char* out) {
    unsigned char* const start = out;
    for (size_t i = 0; i < length; ++i) {
        const Byte b = data[i];
        if (b == ';') {
            if (decoder->highNibble) ++decoder->skipped;
            decoder->highNibble = false;
            *out++ = b;
            continue;
        }
        const int value = hexValue(b);
        if (value < 0) {
            ++decoder->skipped;
        } else if (!decoder->highNibble) {
            decoder->nibble = static_cast<Byte>(value);
            decoder->highNibble = true;
        } else {
            decoder->highNibble = false;
            *out++ = static_cast<Byte>((decoder->nibble << 4) | value);
        }
    }
    return static_cast<size_t>(out - start);
}

VtUdkMode vtUdkMode(const VtSequence& header) {
    const int32_t clear = header.paramCount > 0 ? header.params[0] : kVtParamDefault;
    const int32_t lock = header.paramCount > 1 ? header.params[1] : kVtParamDefault;
    return {clear != 1, lock != 1};
}

const char* vtUdkKeyName(int32_t key) {
    struct KeyName {
        int32_t key;
        const char* name;
    };
    static const KeyName kNames[] = {
        {17, "F6"},  {18, "F7"},  {19, "F8"},  {20, "F9"},  {21, "F10"}, {23, "F11"}, {24, "F12"}, {25, "F13"},
        {26, "F14"}, {28, "F15"}, {29, "F16"}, {31, "F17"}, {32, "F18"}, {33, "F19"}, {34, "F20"},
    };
    for (const KeyName& entry : kNames) {
        if (entry.key == key) return entry.name;
    }
    return nullptr;
}

namespace {

enum UdkPhase : uint8_t { kKeyPhase, kHexPhase, kStopped };

void udkEmit(const VtUdkHandler& handler, const VtUdkEvent& event) { handler.onEvent(handler.context, event); }

void udkFlush(VtUdkDecoder* decoder, const VtUdkHandler& handler) {
    if (decoder->outCount == 0) return;
    VtUdkEvent event = {};
    event.kind = VtUdkEventKind::kBytes;
    event.key = decoder->key;
    event.bytes = decoder->out;
    event.length = decoder->outCount;
    decoder->outCount = 0;
    udkEmit(handler, event);
}

void udkEndKey(VtUdkDecoder* decoder, const VtUdkHandler& handler) {
    udkFlush(decoder, handler);
    VtUdkEvent event = {};
    event.kind = VtUdkEventKind::kEnd;
    event.key = decoder->key;
    event.decodedLength = decoder->decodedLength;
    event.skipped = decoder->skipped;
    event.oddDigit = decoder->highNibble;
    decoder->phase = kKeyPhase;
    decoder->key = 0;
    decoder->highNibble = false;
    udkEmit(handler, event);
}

}  // namespace

void vtUdkInit(VtUdkDecoder* decoder) {
    std::memset(decoder, 0, sizeof *decoder);
    decoder->phase = kKeyPhase;
}

// Each item is a key number, '/', and the definition in hex, items apart by
// ';'. As xterm reads them: bytes that are no hex digits are skipped within a
// definition, a last digit without its pair is dropped, an item without '/'
// defines nothing, and an item whose key part holds anything but digits
// stops the decoding of the rest.
void vtUdkFeed(VtUdkDecoder* decoder, const unsigned char* data, size_t length, const VtUdkHandler& handler) {
    for (size_t i = 0; i < length; ++i) {
        const Byte b = data[i];
        switch (decoder->phase) {
            case kKeyPhase:
                if (b >= '0' && b <= '9') {
                    const int32_t digit = b - '0';
                    decoder->key = decoder->key > (kVtParamLimit - digit) / 10 ? kVtParamLimit
                                                                               : decoder->key * 10 + digit;
                } else if (b == '/') {
                    decoder->phase = kHexPhase;
                    decoder->decodedLength = 0;
                    decoder->skipped = 0;
                    decoder->highNibble = false;
                    VtUdkEvent event = {};
                    event.kind = VtUdkEventKind::kKey;
                    event.key = decoder->key;
                    udkEmit(handler, event);
                } else if (b == ';') {
                    decoder->key = 0;
                } else {
                    decoder->phase = kStopped;
                    VtUdkEvent event = {};
                    event.kind = VtUdkEventKind::kStop;
                    event.key = decoder->key;
                    udkEmit(handler, event);
                }
                break;
            case kHexPhase: {
                if (b == ';') {
                    udkEndKey(decoder, handler);
                    break;
                }
                const int value = hexValue(b);
                if (value < 0) {
                    ++decoder->skipped;
                    break;
                }
                if (!decoder->highNibble) {
                    decoder->nibble = static_cast<Byte>(value);
                    decoder->highNibble = true;
                    break;
                }
                decoder->highNibble = false;
                decoder->out[decoder->outCount++] = static_cast<Byte>((decoder->nibble << 4) | value);
                ++decoder->decodedLength;
                if (decoder->outCount == sizeof decoder->out) udkFlush(decoder, handler);
                break;
            }
            default: return;
        }
    }
}

void vtUdkFlush(VtUdkDecoder* decoder, const VtUdkHandler& handler) { udkFlush(decoder, handler); }

void vtUdkFinish(VtUdkDecoder* decoder, const VtUdkHandler& handler) {
    if (decoder->phase == kHexPhase) udkEndKey(decoder, handler);
    vtUdkInit(decoder);
}
