// Key reassignment decoding: key and character names, the rendering of a
// replacement text, and the redefinition line.
#ifndef SEQWARD2_KEYS_H
#define SEQWARD2_KEYS_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"

/// Names a character code by its low byte: a control by its name, any other byte between single quotes (at most kKeyNameSize bytes).
void nameCharKey(int16_t code, char* out);

/// Names an extended key code of the 83-key PC keyboard, "<**Unknown**>" for any other (at most kKeyNameSize bytes).
void nameExtendedKey(int16_t code, char* out);

/// The decoder's working buffers: a copy of the sequence text it changes in place, and the rendering.
struct KeyWork {
    char text[kSequenceCapacity];
    char replacement[kReplacementCapacity];
};

/// Renders a replacement (the text behind the key, final p included; blanks outside quotes go from it in place); the result lives in work.
const char* renderReplacement(KeyWork& work, char* text);

/// Writes the redefinition line (and, when it shows less than the key types, the note that says so) for a reassignment's kept text at out; gives the end.
char* decodeReassignment(KeyWork& work, const char* bytes, uint16_t keptLength, uint64_t sequenceLength, char* out);

/// Writes "      KEY redefinition to TEXT" (TEXT in double quotes unless it begins with a single quote) and a line end at out; gives the end.
char* printRedefinition(char* out, const char* keyName, const char* text);

#endif
