#include "keys.h"

#include <array>
#include <cstring>

#include "sink.h"
#include "text.h"

namespace {

void copyName(const char* name, char* out) { std::memcpy(out, name, std::strlen(name) + 1); }

struct ExtendedKey {
    int16_t code;
    const char* name;
};

// The extended codes of the 83-key PC keyboard, all of them and no others.
constexpr ExtendedKey kExtendedKeys[] = {
    {3, "<Attempted Nul character>"}, {15, "<Tab>"},
    {16, "<Alt-Q>"}, {17, "<Alt-W>"}, {18, "<Alt-E>"}, {19, "<Alt-R>"}, {20, "<Alt-T>"},
    {21, "<Alt-Y>"}, {22, "<Alt-U>"}, {23, "<Alt-I>"}, {24, "<Alt-O>"}, {25, "<Alt-P>"},
    {30, "<Alt-A>"}, {31, "<Alt-S>"}, {32, "<Alt-D>"}, {33, "<Alt-F>"}, {34, "<Alt-G>"},
    {35, "<Alt-H>"}, {36, "<Alt-J>"}, {37, "<Alt-K>"}, {38, "<Alt-L>"},
    {44, "<Alt-Z>"}, {45, "<Alt-X>"}, {46, "<Alt-C>"}, {47, "<Alt-V>"}, {48, "<Alt-B>"},
    {49, "<Alt-N>"}, {50, "<Alt-M>"},
    {59, "<F1>"}, {60, "<F2>"}, {61, "<F3>"}, {62, "<F4>"}, {63, "<F5>"},
    {64, "<F6>"}, {65, "<F7>"}, {66, "<F8>"}, {67, "<F9>"}, {68, "<F10>"},
    {71, "<Home>"}, {72, "<Up-arrow>"}, {73, "<PgUp>"}, {75, "<Left-arrow>"},
    {77, "<Right-arrow>"}, {79, "<End>"}, {80, "<Down-arrow>"}, {81, "<PgDn>"},
    {82, "<Ins>"}, {83, "<Del>"},
    {84, "<Shift-F1>"}, {85, "<Shift-F2>"}, {86, "<Shift-F3>"}, {87, "<Shift-F4>"},
    {88, "<Shift-F5>"}, {89, "<Shift-F6>"}, {90, "<Shift-F7>"}, {91, "<Shift-F8>"},
    {92, "<Shift-F9>"}, {93, "<Shift-F10>"},
    {94, "<Ctrl-F1>"}, {95, "<Ctrl-F2>"}, {96, "<Ctrl-F3>"}, {97, "<Ctrl-F4>"},
    {98, "<Ctrl-F5>"}, {99, "<Ctrl-F6>"}, {100, "<Ctrl-F7>"}, {101, "<Ctrl-F8>"},
    {102, "<Ctrl-F9>"}, {103, "<Ctrl-F10>"},
    {104, "<Alt-F1>"}, {105, "<Alt-F2>"}, {106, "<Alt-F3>"}, {107, "<Alt-F4>"},
    {108, "<Alt-F5>"}, {109, "<Alt-F6>"}, {110, "<Alt-F7>"}, {111, "<Alt-F8>"},
    {112, "<Alt-F9>"}, {113, "<Alt-F10>"},
    {114, "<Ctrl-Prtscrn>"}, {115, "<Ctrl-LeftArrow>"}, {116, "<Ctrl-RightArrow>"},
    {117, "<Ctrl-End>"}, {118, "<Ctrl-PgDn>"}, {119, "<Ctrl-Home>"},
    {120, "<Alt-1>"}, {121, "<Alt-2>"}, {122, "<Alt-3>"}, {123, "<Alt-4>"}, {124, "<Alt-5>"},
    {125, "<Alt-6>"}, {126, "<Alt-7>"}, {127, "<Alt-8>"}, {128, "<Alt-9>"},
    {129, "<Alt-0>"}, {130, "<Alt-->"}, {131, "<Alt-=>"}, {132, "<Ctrl-PgUp>"},
};

constexpr int16_t kExtendedLimit = 133;
constexpr std::array<const char*, kExtendedLimit> makeExtendedIndex() {
    std::array<const char*, kExtendedLimit> index{};
    for (const ExtendedKey& key : kExtendedKeys) index[static_cast<size_t>(key.code)] = key.name;
    return index;
}
constexpr std::array<const char*, kExtendedLimit> kExtendedIndex = makeExtendedIndex();

}  // namespace

void nameCharKey(int16_t code, char* out) {
    const unsigned char byte = static_cast<unsigned char>(static_cast<uint16_t>(code) & 0xFFu);
    // A byte a terminal would act on goes by its name, as in every other
    // place the report shows outside bytes; any other byte stands between
    // single quotes.
    const char* name = safeByteName(byte);
    if (name != nullptr) {
        copyName(name, out);
        return;
    }
    out[0] = '\'';
    out[1] = static_cast<char>(byte);
    out[2] = '\'';
    out[3] = '\0';
}

void nameExtendedKey(int16_t code, char* out) {
    const char* name = code >= 0 && code < kExtendedLimit ? kExtendedIndex[static_cast<size_t>(code)]
                                                          : nullptr;
    copyName(name != nullptr ? name : "<**Unknown**>", out);
}

void parseReplacement(Reassignment& r, char* text) {
    r.itemCount = 0;
    // Blanks outside double quotes go; those between quotes stay.
    char* kept = text;
    bool insideQuotes = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '"') insideQuotes = !insideQuotes;
        if (*p == ' ' && !insideQuotes) continue;
        *kept++ = *p;
    }
    *kept = '\0';

    // The final p goes, and with it one p or semicolon right in front of it.
    size_t length = static_cast<size_t>(kept - text);
    for (int i = 0; i < 2 && length > 0 && (text[length - 1] == 'p' || text[length - 1] == ';'); ++i) {
        text[--length] = '\0';
    }

    // The walk. The text is taken to end in a closing ";" at index length:
    // it ends the last number text, and belongs to a quote still open.
    const auto add = [&r](KeyItem::Kind kind, int16_t code) -> KeyItem& {
        KeyItem& item = r.items[r.itemCount++];
        item = KeyItem{kind, false, code, 0, 0};
        return item;
    };
    bool extendedKey = false;
    insideQuotes = false;
    for (size_t position = 0; position <= length;) {
        const unsigned char byte =
            position < length ? static_cast<unsigned char>(text[position]) : static_cast<unsigned char>(';');
        if (byte == '"') {
            insideQuotes = !insideQuotes;
            ++position;
        } else if (insideQuotes) {
            // The quoted run is one item, so that a UTF-8 character in it
            // stays one character when it is shown.
            size_t end = position;
            while (end < length && text[end] != '"') ++end;
            const bool open = end == length;
            if (end > position || open) {
                KeyItem& item = add(KeyItem::kQuoted, 0);
                item.offset = static_cast<uint16_t>(text + position - r.text);
                item.length = static_cast<uint16_t>(end - position);
                item.withSemicolon = open;
            }
            position = open ? end + 1 : end;
        } else if (byte == ';') {
            ++position;
        } else {
            const int16_t code = parseDecimal(text + position);
            const int separator = findText(text + position, ";");
            position = separator < 0 ? length + 1 : position + static_cast<size_t>(separator) + 1;
            if (extendedKey) {
                add(KeyItem::kExtended, code);
                extendedKey = false;
            } else if (code == 0) {
                extendedKey = true;
            } else {
                add(KeyItem::kCharacter, code);
            }
        }
    }
}

namespace {

// Takes a number off the front of text: the number before the first ";",
// text moved behind that ";". False, text unchanged, when there is no ";".
bool takeNumber(char*& text, int16_t& number) {
    const int separator = findText(text, ";");
    if (separator < 0) return false;
    number = parseDecimal(text);
    text += separator + 1;
    return true;
}

// The key and the replacement of the text in r.text; false when the text
// lacks a semicolon it needs.
bool parseLine(Reassignment& r) {
    char* rest = r.text;
    if (!takeNumber(rest, r.keyCode)) return false;
    r.extendedKey = r.keyCode == 0;
    if (r.extendedKey) {
        if (!takeNumber(rest, r.keyCode)) return false;
        // An unquoted replacement that starts with 0 names an extended key,
        // and needs that key's code and a ";" behind it.
        if (rest[0] != '"' && parseDecimal(rest) == 0) {
            const int first = findText(rest, ";");
            if (first < 0 || findText(rest + first + 1, ";") < 0) return false;
        }
    }
    // The whole replacement is taken, not only its first item: a key that
    // types a whole command must show that command.
    parseReplacement(r, rest);
    return true;
}

}  // namespace

void parseReassignment(Reassignment& r, const char* bytes, uint16_t keptLength, uint64_t length) {
    // The decoder works on a NUL-terminated copy, which it changes in place:
    // a NUL byte in the text ends what it decodes.
    std::memcpy(r.text, bytes, keptLength);
    r.text[keptLength] = '\0';
    const void* nul = std::memchr(bytes, '\0', keptLength);
    r.nulAt = nul == nullptr ? -1 : static_cast<int32_t>(static_cast<const char*>(nul) - bytes);
    r.bytes = bytes;
    r.keptLength = keptLength;
    r.length = length;
    r.itemCount = 0;
    r.keyCode = 0;
    r.extendedKey = false;
    r.decoded = parseLine(r);
}

size_t reassignmentTypes(const Reassignment& r, unsigned char* out, size_t capacity) {
    size_t typed = 0;
    const auto type = [&](unsigned char byte) {
        if (typed < capacity) out[typed] = byte;
        ++typed;
    };
    const auto lowByte = [](int16_t code) { return static_cast<unsigned char>(static_cast<uint16_t>(code) & 0xFFu); };
    for (uint16_t i = 0; i < r.itemCount; ++i) {
        const KeyItem& item = r.items[i];
        switch (item.kind) {
            case KeyItem::kCharacter:
                type(lowByte(item.code));
                break;
            case KeyItem::kExtended:
                type(0);
                type(lowByte(item.code));
                break;
            case KeyItem::kQuoted:
                for (uint16_t k = 0; k < item.length; ++k) type(static_cast<unsigned char>(r.text[item.offset + k]));
                if (item.withSemicolon) type(';');
                break;
        }
    }
    return typed;
}

void nameReassignedKey(const Reassignment& r, char* out) {
    if (r.extendedKey) {
        nameExtendedKey(r.keyCode, out);
    } else {
        nameCharKey(r.keyCode, out);
    }
}

const char* renderItems(const Reassignment& r, char* out) {
    size_t written = 0;
    for (uint16_t i = 0; i < r.itemCount; ++i) {
        const KeyItem& item = r.items[i];
        switch (item.kind) {
            case KeyItem::kCharacter:
                nameCharKey(item.code, out + written);
                written += std::strlen(out + written);
                break;
            case KeyItem::kExtended:
                nameExtendedKey(item.code, out + written);
                written += std::strlen(out + written);
                break;
            case KeyItem::kQuoted:
                // Quoted text is shown as it stands, but for the bytes a
                // terminal would act on, which are named: copied raw they
                // would act on the reader's console.
                written += renderSafe(r.text + item.offset, item.length, out + written);
                if (item.withSemicolon) out[written++] = ';';
                break;
        }
    }
    out[written] = '\0';
    return out;
}

char* renderReassignment(KeyWork& work, const Reassignment& r, char* out) {
    if (r.decoded) {
        char keyName[kKeyNameSize];
        nameReassignedKey(r, keyName);
        out = printRedefinition(out, keyName, renderItems(r, work.replacement));
    }
    const bool longer = r.length > r.keptLength;
    if (r.decoded && r.nulAt < 0 && !longer) return out;

    // One line, in parentheses, that says why what is shown is not all the
    // key would type.
    out = putLiteral(out, "      (");
    const char* separator = "";
    if (!r.decoded) {
        const size_t shown = r.keptLength < kNoteTextBytes ? r.keptLength : kNoteTextBytes;
        out = putLiteral(out, "what the key types could not be decoded: the sequence ");
        out = r.length <= kNoteTextBytes ? putLiteral(out, "reads \"") : putLiteral(out, "begins \"");
        out += renderSafe(r.bytes, shown, out);
        out = putLiteral(out, "\"");
        separator = "; ";
    } else {
        out = putLiteral(out, "shown cut: ");
    }
    out = putCutReasons(r, out, separator);
    return putLiteral(out, ")\n");
}

char* putCutReasons(const Reassignment& r, char* out, const char* separator) {
    if (r.nulAt >= 0) {
        out = putBytes(out, separator, std::strlen(separator));
        out = putLiteral(out, "a NUL byte ends the text ");
        out = r.decoded ? putLiteral(out, "shown") : putLiteral(out, "read");
        out = putLiteral(out, ", and ");
        out = putPadded(out, r.length - static_cast<uint64_t>(r.nulAt) - 1, 1, '0');
        out = putLiteral(out, " bytes of the sequence follow it");
        separator = "; ";
    }
    if (r.length > r.keptLength) {
        out = putBytes(out, separator, std::strlen(separator));
        out = putLiteral(out, "the sequence is ");
        out = putPadded(out, r.length, 1, '0');
        out = putLiteral(out, " bytes long, and only its first ");
        out = putPadded(out, r.keptLength - 1u, 1, '0');
        out = putLiteral(out, " bytes and its final byte are ");
        out = r.decoded ? putLiteral(out, "shown") : putLiteral(out, "kept");
    }
    return out;
}

bool reassignmentShownCut(const Reassignment& r) { return r.decoded && (r.nulAt >= 0 || r.length > r.keptLength); }

char* decodeReassignment(KeyWork& work, const char* bytes, uint16_t keptLength, uint64_t sequenceLength,
                         char* out) {
    parseReassignment(work.reassignment, bytes, keptLength, sequenceLength);
    return renderReassignment(work, work.reassignment, out);
}

char* printRedefinition(char* out, const char* keyName, const char* text) {
    // A text that begins with a character name stands without double quotes.
    const bool bare = text[0] == '\'';
    out = putLiteral(out, "      ");
    out = putBytes(out, keyName, std::strlen(keyName));
    out = putLiteral(out, " redefinition to ");
    if (!bare) *out++ = '"';
    out = putBytes(out, text, std::strlen(text));
    if (!bare) *out++ = '"';
    *out++ = '\n';
    return out;
}
