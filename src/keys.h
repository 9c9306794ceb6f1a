// Key reassignment decoding: key and character names, the rendering of a
// replacement text, and the redefinition line.
#ifndef SEQWARD2_KEYS_H
#define SEQWARD2_KEYS_H

#include <cstddef>
#include <cstdint>

// Every name fits in this many bytes, its terminator included.
constexpr size_t kKeyNameSize = 26;

// Names a character code by its low eight bits: "<Ctrl-A>" .. "<Ctrl-Z>",
// "<Backspace>", "<Tab>", "<CR>", "<ESC>" for 1 to 27, otherwise the byte
// between single quotes. Writes at most kKeyNameSize bytes into out.
void nameCharKey(int16_t code, char* out);

// Names an extended key code of the 83-key PC keyboard, "<**Unknown**>" for
// any other code. Writes at most kKeyNameSize bytes into out.
void nameExtendedKey(int16_t code, char* out);

// Renders a replacement (the text behind the reassigned key, final p
// included) as readable text: quoted text as it stands, every code as the
// name of its character or key. Blanks outside quotes are removed from text
// in place. The result lives in one static buffer, valid until the next call,
// and is never cut for any text the scanner keeps.
const char* renderReplacement(char* text);

// Decodes one key reassignment sequence text (final p included) and prints
// the line naming the key and what it would type; prints nothing when the
// text lacks a semicolon it needs. collectedLength is the number of bytes
// kept of the sequence, sequenceLength its real length: when what is shown
// is not all the key would type (a NUL cuts the text, the sequence is longer
// than was kept, or nothing could be decoded), a detail line in parentheses
// says so.
void decodeReassignment(char* sequenceText, uint16_t collectedLength, uint64_t sequenceLength);

void printRedefinition(const char* keyName, const char* text);

#endif
