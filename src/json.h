// The JSON Lines report (/J): a consumer of the same findings the text
// report consumes, for programs. One object a line, {"type": ..., "data":
// {...}}: a "begin" object, a "finding" object for each finding in the order
// of their last bytes (a string that the text report shows as it streams, a
// clipboard write or user-defined keys, is one object written at its end),
// and an "end" object with the counts and the status. Each finding says
// where it stands (byte offset and length, line and column), what it is in
// the text report's words, and its bytes. Bytes from outside the program are
// a {"text": ...} object when they are UTF-8, else {"bytes": BASE64}; every
// control character (C0, DEL, U+0080-U+009F) in a JSON string is a \uXXXX
// escape, so the report is safe to show on a terminal. Every line has a fixed
// bound: long texts are cut, with their real length beside them.
#ifndef SEQWARD2_JSON_H
#define SEQWARD2_JSON_H

#include <cstddef>
#include <cstdint>

#include "cache.h"
#include "capacities.h"
#include "findings.h"
#include "position.h"
#include "readings.h"
#include "lines.h"
#include "run.h"
#include "sink.h"

/// Bytes kept of a text that streams (a clipboard write's decoded text, the texts of user-defined keys together).
constexpr size_t kJsonTextBytes = 1024;
/// User-defined keys listed of one string (more are counted).
constexpr size_t kJsonKeys = 32;
/// Bytes kept of the text report's detail lines for one finding of the readings of today's terminals.
constexpr size_t kJsonDetailBytes = 8192;
/// The longest line the report writes: a JSON string takes at most 6 bytes for a byte of text, the detail lines
/// (safely rendered already) at most 3 (a byte that is not UTF-8 becomes U+FFFD).
constexpr size_t kJsonLineMax = 65536;
static_assert(6 * kShownFindingBytes + 6 * (kKeptText + 2) + 3 * kSequenceReportMax + size_t{22} * kMaxParameters + 2048 <
                  kJsonLineMax,
              "a classic finding's line fits");
static_assert(6 * kShownFindingBytes + 6 * kJsonTextBytes + 6 * (2 * kShownStringBytes) + 3 * kJsonDetailBytes +
                      96 * kJsonKeys +
                      size_t{22} * kVtParamCapacity + 4096 <
                  kJsonLineMax,
              "a finding of today's terminals fits");

/// Writes length bytes as a JSON string, quotes included, at out (room for 6 bytes a byte and 2): the bytes are
/// taken as UTF-8, a byte that is not part of a well-formed character becomes U+FFFD; gives the end.
char* jsonPutString(char* out, const char* bytes, size_t length);

/// Whether length bytes are well-formed UTF-8 (a JSON string can carry them as they are).
bool jsonIsText(const char* bytes, size_t length);

/// Writes bytes from outside the program as {"text":"..."} when they are UTF-8, else {"bytes":"BASE64"}; gives the end.
char* jsonPutBytes(char* out, const char* bytes, size_t length);

/// A user-defined key of the string in hand.
struct JsonKey {
    int32_t key;
    const char* name;   // "F6" ..., nullptr for a number with no key
    uint16_t offset;    // its text in the string's text
    uint16_t length;
    uint64_t total;     // the bytes it types
    uint64_t skipped;
};

/// The text report's detail lines kept for one finding.
struct JsonDetails {
    char bytes[kJsonDetailBytes];
    size_t length;
    bool cut;
    ReportLine line;  // the finding's own streamed line: another finding between its parts leaves its lines whole
};

/// A streamed finding in hand (from its beginning to its end).
struct JsonStream {
    bool open;
    JsonDetails details;          // its detail lines so far
    Finding begin;                // its first part
    TextPosition position;        // where it begins
    char selection[32];           // as many of its first bytes as the readings keep
    uint8_t selectionLength;
    char parameters[kShownStringBytes];  // a clipboard or file text's parameters, when they come before it
    uint8_t parametersLength;
    uint64_t parametersTotal;
    bool hasParameters;
    char text[kJsonTextBytes];    // the decoded text, or the keys' texts one after another
    size_t textLength;
    uint64_t textTotal;
    JsonKey keys[kJsonKeys];
    size_t keyCount;
    uint64_t keyTotal;
    bool keyOpen;
    bool stopped;
};

/// What follows the sequence in a finding's object.
enum class JsonKind : uint8_t { kPlain, kRequest, kText, kString, kReadOn, kCopiedText, kClipboard, kUserKeys };

/// Bytes a finding carries: its first bytes, as many as are kept, and their real length.
struct JsonBytes {
    const char* bytes;  // nullptr: the finding has none
    size_t length;
    uint64_t total;
};

/// The values of the finding whose object was just written, for a consumer that takes them as values (valid for the
/// call that hands them over; every field of the object is among them).
struct JsonFields {
    Reading reading;
    Severity severity;
    uint64_t offset;
    uint64_t length;
    uint64_t line;
    uint64_t column;
    const char* mnemonic;
    const char* name;
    const char* form;            // "7-bit" ...; nullptr for the classic reading
    const int64_t* values;       // the classic reading's parameter values, or nullptr
    const int32_t* vtValues;     // another reading's (kVtParamDefault where empty), or nullptr
    size_t valueCount;
    bool valuesCut;
    JsonBytes sequence;          // its first bytes in the input
    bool reassignment;           // a key reassignment: key, codes and types follow when it is decoded
    bool undecodable;
    const char* keyName;
    int32_t keyCodes[2];
    size_t keyCodeCount;
    JsonBytes types;             // the exact bytes the key would type
    const char* label;           // what a string's text is ("title" ...), or nullptr
    JsonBytes text;              // a string's text, a copied or clipboard text, a control sequence's text
    JsonBytes selection;         // a clipboard write's selection
    const char* ended;           // how a string ended ("ST" ...), or nullptr
    const char* details;         // the detail lines kept (each line the report takes begins with detailPrefix)
    const char* detailsEnd;
    const char* detailPrefix;
    JsonBytes cut;               // why a key reassignment is shown cut
    const char* typedBackWhat;   // kRequest: what it types back, or nullptr
    JsonBytes typedBack;         // the text it types back (bytes nullptr: not known)
    JsonBytes request;           // kCopiedText: the request's own text
    JsonBytes parameters;        // kClipboard: the parameters before the text
    uint64_t skipped;            // kClipboard: bytes of the text left out
    const JsonKey* keys;         // kUserKeys: the keys kept, their types in keysText
    const char* keysText;
    size_t keyCount;
    uint64_t keyTotal;
    JsonKind kind;               // which fields follow the sequence in the object
    bool detailsCut;
    bool typedBackCut;
    bool clearsAll;              // kUserKeys
    bool locks;
    bool stopped;
};

/// Where each finding's object goes in place of the sink, with its values: the line is the object and its line end.
struct JsonLineCall {
    void (*onLine)(void* context, const JsonFields& fields, const char* line, size_t length);
    void* context;
    bool valuesOnly;  // the values alone: onLine gets line nullptr and length 0, and the parts of the line that carry no value are not written
};

/// The parts of a reading's last finding's head that are kept, to be copied whole into the next one's.
struct JsonHead {
    char start[80];      // the head up to the offset's digits but the last four
    uint64_t high;       // the offset / 10000 those digits show (0: none kept)
    char lineText[48];   // the line and the keys around it
    uint64_t line;       // the line it shows (0: none kept)
    uint8_t startLength;
    uint8_t lineLength;
};

/// What the JSON report owns for a run.
struct JsonReport {
    Options options;
    bool keepReports;          // keep the rest of a repeated short sequence's line, to replay it
    ReportSink* sink;          // where the lines go
    LinesWork marked;          // where the detail lines of a finding of today's terminals are written from
    ReportSink* detailSink;    // the sink they are written into (its target keeps them in details)
    InputBlock block;          // the block in hand; once it is read, an empty one where the next begins
    BlockStart start;          // the position of its first byte
    BlockStart next;           // the position of the next block's first byte, once the block is read
    ReadingPlace places[3];    // by Reading
    char cutReasons[kSequenceReportMax];  // why a reassignment is shown cut, while its values are handed over
    JsonDetails details;       // a whole finding's detail lines
    JsonDetails* collecting;   // where the detail lines written now are kept
    JsonStream stream;         // a string streamed in parts (a clipboard write, user-defined keys)
    JsonStream copy;           // a copied text, which goes on over the findings within it
    JsonLineCall lineCall;     // when its call is set, where the findings' objects go
    JsonFields fields;         // the values of the finding being written
    char keyName[kKeyNameSize];  // the name of its reassigned key
    unsigned char types[kKeptText + 2];
    unsigned char bytes[kShownFindingBytes];
    char line[kJsonLineMax];
    JsonHead heads[3];         // by Reading
    ReportCache cache;         // the rest of the lines of short sequences, after their position
};

/// Readies the report for a run (keeping the lines of repeated short sequences when asked): its lines go to sink; detailSink, which it starts, takes the detail lines.
void jsonReportStart(JsonReport& report, const Options& options, bool keepReports, ReportSink& sink,
                     ReportSink& detailSink);

/// Hands each finding's object, with its values, to call in place of the sink (a report started without kept reports).
void jsonSetLineCall(JsonReport& report, JsonLineCall call);

/// A block of the input is about to be read.
void jsonBlockRead(JsonReport& report, const InputBlock& block);

/// The block is read; each reading still has a sequence open from these offsets (kNoOpenSequence for none).
void jsonBlockDone(JsonReport& report, const OpenSequences& open);

/// Takes a finding (or a part of one) of any reading; writes its object when it is whole (with only the harmful asked for, a harmful one's only).
void jsonFinding(JsonReport& report, const Finding& finding);

/// The calls that hand the readings' findings and blocks to the report.
FindingCalls jsonCalls(JsonReport& report);

/// Writes the "begin" object: the path as given, and the readings.
void jsonWriteBegin(ReportSink& sink, const char* path, const Options& options);

/// What the "end" object says.
struct JsonEnd {
    const char* path;
    const RunCounters* counters;  // nullptr: nothing was read
    bool allTerminals;
    bool complete;                // the input was read to its end
    const char* error;            // the message's words, or nullptr
    const char* reason;           // the system's reason, or nullptr
    const char* argument;         // a bad argument, or nullptr
    int status;
};

/// Writes the "end" object.
void jsonWriteEnd(ReportSink& sink, const JsonEnd& end);

#endif
