// Small streaming decoders for the strings terminals act on, fed the string
// data as the VT500 parser (vt.h) delivers it: base64 for clipboard writes,
// the rest of a string as UTF-8 terminals read it on, the head of a string up
// to its first ';' (an OSC's number), which DCS a header begins, XTGETTCAP's
// hex names and user-defined keys (DECUDK). Each holds its state in a struct
// the caller owns, uses fixed memory, allocates nothing and never throws.
#ifndef SEQWARD2_DECODERS_H
#define SEQWARD2_DECODERS_H

#include <cstddef>
#include <cstdint>

#include "vt.h"

/// Where decoded bytes go, a chunk at a time (the report's rendering takes byte chunks).
struct VtBytesHandler {
    void (*onBytes)(void* context, const unsigned char* bytes, size_t length);  ///< called with 1 or more bytes
    void* context;  ///< handed to onBytes
};

/// Streaming base64 (clipboard writes); decodes as xterm does: see vtBase64Feed.
struct VtBase64 {
    uint32_t bits;               ///< bits not yet given out
    uint8_t bitCount;            ///< how many (0, 2, 4 or 6)
    uint8_t outCount;            ///< bytes waiting in out
    uint64_t skipped;            ///< bytes outside the base64 alphabet and '=', skipped
    uint64_t decoded;            ///< bytes given out so far
    unsigned char out[64];       ///< decoded bytes not yet handed over
};

/// Sets up decoder for a new text.
void vtBase64Init(VtBase64* decoder);

/// Decodes the next bytes of base64 text, handing decoded bytes to handler whenever out fills.
/// A-Z a-z 0-9 + / carry 6 bits each, and a byte is given out as soon as 8 bits are there;
/// '=' drops the bits of an unfinished group and starts a new one (so "YQ==Yg==" gives "ab");
/// every other byte is skipped and counted.
void vtBase64Feed(VtBase64* decoder, const unsigned char* data, size_t length, const VtBytesHandler& handler);

/// Ends the text: hands over the bytes still waiting; bits of an unfinished group are dropped.
void vtBase64Finish(VtBase64* decoder, const VtBytesHandler& handler);

/// Hands over the bytes decoded so far that still wait; the decoding goes on where it stands.
void vtBase64Flush(VtBase64* decoder, const VtBytesHandler& handler);

/// The rest of an OSC string as a UTF-8 terminal reads it, from a raw 0x80-0x9F byte that a terminal which takes
/// 8-bit controls ends or cuts the string at: to a UTF-8 terminal that byte is an invalid one, text of the string,
/// and the string goes on to its BEL or ST (ESC \ or C2 9C); CAN and SUB cancel it, ESC with another byte or the
/// UTF-8 form of another C1 control cut it short; other C0 controls and DEL are no part of it.
struct VtUtf8Rest {
    uint8_t state;    ///< in the text, after ESC, after C2, or ended (internal numbering)
    VtStringEnd end;  ///< once ended: how
};

/// Sets up rest for a string's rest.
void vtUtf8RestInit(VtUtf8Rest* rest);

/// Reads the next bytes of the rest, its text handed to handler; gives how many it took (fewer than length once it ended).
size_t vtUtf8RestFeed(VtUtf8Rest* rest, const unsigned char* data, size_t length, const VtBytesHandler& handler);

/// True once the rest has ended.
bool vtUtf8RestEnded(const VtUtf8Rest& rest);

/// Splits a string at its first ';': keeps the head (an OSC's number, OSC 52's selection),
/// streams the rest.
struct VtHead {
    char bytes[32];        ///< the head's first bytes
    uint8_t kept;          ///< how many of them
    bool overflow;         ///< the head is longer than was kept
    bool complete;         ///< the ';' has been read; what follows is the tail
    uint64_t length;       ///< bytes of the head read so far (more than kept when it overflows)
};

/// Sets up head for a new string.
void vtHeadInit(VtHead* head);

/// Takes the next string bytes; returns where the tail begins in data (data + length while all is head).
const unsigned char* vtHeadFeed(VtHead* head, const unsigned char* data, size_t length);

/// True when the head is a decimal number (1 to 9 digits, nothing else), stored in value.
bool vtHeadNumber(const VtHead& head, int32_t* value);

/// True when a DCS header is DECRQSS (DCS $ q): its data is the request text.
bool vtIsDecrqss(const VtSequence& header);

/// True when a DCS header is DECUDK (DCS Pc ; Pl |): its data is the key definitions.
bool vtIsDecudk(const VtSequence& header);

/// True when a DCS header is XTGETTCAP (DCS + q): its data is capability names in hex, apart by ';'.
bool vtIsXtgettcap(const VtSequence& header);

/// True when a DCS header is the lone final byte '@' (kitty's remote control begins DCS @kitty-cmd).
bool vtIsAtSign(const VtSequence& header);

/// Streaming decoder of hex text (XTGETTCAP's names): pairs of hex digits are bytes, ';' stays.
struct VtHexText {
    bool highNibble;       ///< a first hex digit waits for its pair
    unsigned char nibble;  ///< its value
    uint64_t skipped;      ///< bytes that are neither hex digits nor ';', and digits left without a pair at a ';'
};

/// Sets up decoder for a new text.
void vtHexInit(VtHexText* decoder);

/// Decodes length bytes into out (room for length bytes); gives how many bytes it wrote.
size_t vtHexFeed(VtHexText* decoder, const unsigned char* data, size_t length, unsigned char* out);

/// What a DECUDK header asks before its keys are loaded.
struct VtUdkMode {
    bool clearAll;  ///< Pc 0 or empty: every key is cleared first (Pc 1: only the keys loaded; other values: as 0)
    bool lock;      ///< Pl 0 or empty: the keys are locked against later loads (Pl 1: not; other values: as 0)
};

/// Reads Pc and Pl of a DECUDK header.
VtUdkMode vtUdkMode(const VtSequence& header);

/// The name of a DEC user-defined key number ("F6" for 17 ... "F20" for 34), nullptr for any other.
const char* vtUdkKeyName(int32_t key);

/// What a VtUdkEvent reports.
enum class VtUdkEventKind : uint8_t {
    kKey,    ///< a key's definition begins: key holds its number (the '/' was read)
    kBytes,  ///< decoded bytes of the definition in hand
    kEnd,    ///< the definition in hand ended (at ';' or the end of the data)
    kStop,   ///< an item that is no "number/hex" stopped the decoding: the rest of the data is ignored, as xterm does
};

/// One event of a DECUDK decoding; valid only during the call.
struct VtUdkEvent {
    VtUdkEventKind kind;            ///< what happened
    int32_t key;                    ///< kKey, kBytes, kEnd: the key number (kVtParamLimit when too long)
    const unsigned char* bytes;     ///< kBytes: decoded bytes
    size_t length;                  ///< kBytes: how many
    uint64_t decodedLength;         ///< kEnd: bytes the definition decoded to
    uint64_t skipped;               ///< kEnd: bytes that are no hex digits, skipped (as xterm does)
    bool oddDigit;                  ///< kEnd: a last hex digit without its pair, dropped
};

/// Where a DECUDK decoder delivers its events.
struct VtUdkHandler {
    void (*onEvent)(void* context, const VtUdkEvent& event);  ///< called once per event, in order
    void* context;                                             ///< handed to onEvent
};

/// Streaming DECUDK data decoder ("Ky/St;Ky/St..." with St in hex).
struct VtUdkDecoder {
    uint8_t phase;           ///< reading a key number, its hex string, or stopped (internal numbering)
    bool highNibble;         ///< a first hex digit waits for its pair
    unsigned char nibble;    ///< its value
    int32_t key;             ///< the key number in hand
    uint8_t outCount;        ///< decoded bytes waiting in out
    uint64_t decodedLength;  ///< bytes the definition in hand decoded to
    uint64_t skipped;        ///< skipped bytes of the definition in hand
    unsigned char out[64];   ///< decoded bytes not yet handed over
};

/// Sets up decoder for a new DECUDK string.
void vtUdkInit(VtUdkDecoder* decoder);

/// Decodes the next bytes of DECUDK data.
void vtUdkFeed(VtUdkDecoder* decoder, const unsigned char* data, size_t length, const VtUdkHandler& handler);

/// Hands over the bytes of the definition in hand decoded so far that still wait (a kBytes event).
void vtUdkFlush(VtUdkDecoder* decoder, const VtUdkHandler& handler);

/// Ends the data: a definition in hand ends; then as vtUdkInit.
void vtUdkFinish(VtUdkDecoder* decoder, const VtUdkHandler& handler);

#endif
