#include "art.h"

#include <cstring>

#include "text.h"

namespace {

// A SAUCE field: its bytes up to the padding, as code page 437 characters.
void copyField(const unsigned char* from, size_t length, char* to) {
    while (length > 0 && (from[length - 1] == ' ' || from[length - 1] == 0)) --length;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

}  // namespace

bool artCharsetOf(const unsigned char* bytes, size_t length, GridCharset& charset) {
    bool sawHigh = false;
    for (size_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        sawHigh = true;
        const size_t n = utf8CharacterLength(bytes + i, length - i);
        if (n == 0) {
            // A character cut by the end of the bytes is one still.
            const bool cut = utf8Form(bytes[i]).length > length - i;
            charset = cut ? GridCharset::kUtf8 : GridCharset::kCp437;
            return true;
        }
        i += n;
    }
    if (sawHigh) charset = GridCharset::kUtf8;
    return sawHigh;
}

void artReadSauce(const unsigned char* tail, size_t length, uint64_t fileLength, ArtSauce& sauce) {
    sauce = ArtSauce{};
    sauce.width = kGridDefaultColumns;
    sauce.charset = GridCharset::kCp437;
    sauce.drawEnd = fileLength;
    if (length < 128 || std::memcmp(tail + length - 128, "SAUCE00", 7) != 0) return;
    const unsigned char* const record = tail + length - 128;
    sauce.present = true;
    sauce.charsetKnown = true;
    copyField(record + 7, 35, sauce.title);
    copyField(record + 42, 20, sauce.author);
    copyField(record + 62, 20, sauce.group);
    copyField(record + 82, 8, sauce.date);
    const unsigned dataType = record[94];
    const unsigned width = record[96] | (unsigned{record[97]} << 8);
    if (dataType == 1 && width >= 1) sauce.width = width > kGridMaxColumns ? kGridMaxColumns : static_cast<int>(width);
    char font[23];
    copyField(record + 106, 22, font);
    // The IBM PC fonts draw code page 437; another font (Amiga, Atari ...) draws ISO 8859-1.
    if (font[0] != '\0' && std::strncmp(font, "IBM ", 4) != 0) sauce.charset = GridCharset::kLatin1;
    // Drawing stops at the comments before the record, if any, and at the end-of-file byte before them.
    uint64_t cut = fileLength - 128;
    const size_t comments = record[104];
    const size_t block = 5 + 64 * comments;
    if (comments != 0 && length >= 128 + block &&
        std::memcmp(tail + length - 128 - block, "COMNT", 5) == 0) {
        cut -= block;
    }
    const size_t before = static_cast<size_t>(length - (fileLength - cut));
    if (before > 0 && tail[before - 1] == 0x1A) --cut;
    sauce.drawEnd = cut;
}
