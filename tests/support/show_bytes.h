// Test text for byte strings that may hold unprintable bytes, shared by the
// unit tests and the fuzz target so that their messages read alike.
#ifndef SEQWARD2_TESTS_SUPPORT_SHOW_BYTES_H
#define SEQWARD2_TESTS_SUPPORT_SHOW_BYTES_H

#include <cstdio>
#include <string>

namespace show_bytes {

/// bytes with 0x20-0x7E but the backslash as they stand and every other byte as \xNN.
inline std::string showBytes(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return shown;
}

}  // namespace show_bytes

#endif
