// Key reassignment decoding: key and character names, taking a reassignment
// apart into the key and what it types (items), and the rendering of those
// items into the redefinition line.
#ifndef SEQWARD2_KEYS_H
#define SEQWARD2_KEYS_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"

/// Names a character code by its low byte: a control by its name, any other byte between single quotes (at most kKeyNameSize bytes).
void nameCharKey(int16_t code, char* out);

/// Names an extended key code of the 83-key PC keyboard, "<**Unknown**>" for any other (at most kKeyNameSize bytes).
void nameExtendedKey(int16_t code, char* out);

/// One thing a reassigned key types, as the decoder reads the replacement.
struct KeyItem {
    enum Kind : uint8_t {
        kCharacter,  // a character code: the key types its low byte
        kExtended,   // an extended key code (after a 0): the key types NUL and the code's low byte
        kQuoted,     // bytes between double quotes, typed as they stand
    };
    Kind kind;
    bool withSemicolon;  // kQuoted: the quote is never closed, so the ';' that ends the text belongs to it
    int16_t code;        // kCharacter, kExtended: the code, in 16 bits as the decoder reads numbers
    uint16_t offset;     // kQuoted: where its bytes begin in Reassignment::text
    uint16_t length;     // kQuoted: how many
};

/// Items one replacement can hold: each takes at least one byte of the kept text.
constexpr size_t kMaxKeyItems = kKeptText;

/// A key reassignment taken apart: whether it could be, the key, what it types, and what its text leaves out.
struct Reassignment {
    bool decoded;            // the text holds the semicolons the decoder needs
    bool extendedKey;        // the key is an extended key (its text begins with a 0)
    int16_t keyCode;         // the key's character or extended code
    uint16_t itemCount;
    int32_t nulAt;           // offset of the first NUL byte in the kept text (which ends the text decoded), -1 for none
    uint64_t length;         // the sequence text's real length
    uint16_t keptLength;     // bytes of it kept (the first kKeptText - 1 and the final byte, when longer)
    const char* bytes;       // the kept text (valid as long as the sequence handed over)
    KeyItem items[kMaxKeyItems];
    char text[kSequenceCapacity];  // a working copy of the kept text, up to a NUL; quoted items point into it
};

/// Takes a reassignment's kept text (keptLength bytes, final p last) of a sequence of length bytes apart into r.
void parseReassignment(Reassignment& r, const char* bytes, uint16_t keptLength, uint64_t length);

/// Takes a replacement apart (the text behind the key, final p included, NUL-terminated, in r.text; blanks outside quotes go from it in place) into r's items.
void parseReplacement(Reassignment& r, char* replacement);

/// The bytes the key types, written at out up to capacity; gives how many it types (more than capacity when cut).
size_t reassignmentTypes(const Reassignment& r, unsigned char* out, size_t capacity);

/// The name of the reassigned key at out (kKeyNameSize bytes).
void nameReassignedKey(const Reassignment& r, char* out);

/// The rendering of the replacement's items, NUL-terminated, at out (kReplacementCapacity bytes); gives out.
const char* renderItems(const Reassignment& r, char* out);

/// The decoder's working space: a reassignment taken apart and its rendering.
struct KeyWork {
    Reassignment reassignment;
    char replacement[kReplacementCapacity];
};

/// Writes the redefinition line (and, when it shows less than the key types, the note that says so) of a parsed reassignment at out; gives the end.
char* renderReassignment(KeyWork& work, const Reassignment& r, char* out);

/// Whether a decoded reassignment's redefinition line shows less than the key types (a NUL ends it, or the sequence is longer than kept).
bool reassignmentShownCut(const Reassignment& r);

/// Writes why what a reassignment shows is not all of it (the words inside its note, after separator) at out; gives the end.
char* putCutReasons(const Reassignment& r, char* out, const char* separator);

/// Parses a reassignment's kept text into work and writes its lines at out, as renderReassignment; gives the end.
char* decodeReassignment(KeyWork& work, const char* bytes, uint16_t keptLength, uint64_t sequenceLength, char* out);

/// Writes "      KEY redefinition to TEXT" (TEXT in double quotes unless it begins with a single quote) and a line end at out; gives the end.
char* printRedefinition(char* out, const char* keyName, const char* text);

#endif
