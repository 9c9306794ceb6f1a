// The reading of today's terminals against a parser nobody here wrote:
// libvterm's (Debian libvterm-dev, the 0.1 series: VTermParserCallbacks with
// whole OSC and DCS strings), shared by the reference test and the fuzz
// target. Both read the same input and must report the same sequences,
// sequence by sequence: kind, final byte, markers, intermediates, parameters,
// string contents, and the input offset where each ends.
//
//
// How libvterm is fed, and why:
// - In its UTF-8 mode libvterm takes no 8-bit control at all; in its 8-bit
//   mode it takes a raw C1 byte only in ground state (inside a sequence it
//   aborts the sequence and does nothing) and every 0x80-0x9F byte as a
//   control, the middle of a UTF-8 character included. So it is given the
//   input with every C1 control our reader sees (raw or C2 80-9F) written in
//   its 7-bit form ESC Fe, which means the same thing in every state, and
//   with the 0x80-0x9F bytes inside UTF-8 characters moved to 0xA0-0xBF (text
//   to both). Offsets are mapped back to the input.
// - libvterm hands a string over only when it ends, and only when the whole
//   string came in one write (0.1 loses a string split across writes), so
//   each prefix of the input is given to a fresh instance in one write: an
//   event first seen with the prefix that ends at byte k ends at byte k.
// - 0.1 keeps at most 16 parameters and writes past its array beyond that,
//   and keeps string bytes after a control in a 64-byte buffer: the random
//   inputs have at most 12 separators and at most 60 bytes (and at most 9
//   digits, so that no number passes libvterm's 31 bits).
//
// Where the two differ on purpose, each difference is a named exception
// below, with a test of its own that shows it.
#ifndef SEQWARD2_VTERM_COMPARE_H
#define SEQWARD2_VTERM_COMPARE_H

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include <vterm.h>

#include "vt.h"
#include "show_bytes.h"
#include "vt_pull.h"

namespace vterm_compare {

using show_bytes::showBytes;

inline const std::string E = "\x1b";

// One sequence as both sides are compared: a canonical text and where it ends.
struct Record {
    std::string text;
    uint64_t offset;
    bool operator==(const Record& other) const { return text == other.text && offset == other.offset; }
};

inline std::string show(const std::vector<Record>& records) {
    std::string text;
    for (const Record& r : records) text += "  " + r.text + " @" + std::to_string(r.offset) + "\n";
    return text;
}

std::string hex2(unsigned value) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[(value >> 4) & 15], kDigits[value & 15]};
}

// Markers or intermediates as both sides keep them: ours keeps 4 and flags
// the rest (named exception: capacities).
inline std::string kept(const std::string& bytes) {
    if (bytes.size() <= kVtMarkerCapacity) return showBytes(bytes);
    return showBytes(bytes.substr(0, kVtMarkerCapacity)) + "+";
}

inline std::string csiText(const std::string& markers, const std::vector<std::string>& params, const std::string& separators,
                    const std::string& intermediates, unsigned char finalByte) {
    std::string text = "CSI m=" + kept(markers) + " p=";
    for (size_t i = 0; i < params.size(); ++i) {
        if (i > 0) text += separators[i - 1];
        text += params[i];
    }
    text += " i=" + kept(intermediates) + " f=" + showBytes(std::string(1, static_cast<char>(finalByte)));
    return text;
}

inline std::string escText(const std::string& intermediates, unsigned char finalByte) {
    // ESC Fe without intermediates is the 7-bit form of a C1 control.
    if (intermediates.empty() && finalByte >= 0x40 && finalByte <= 0x5F) return "C1 " + hex2(finalByte + 0x40u);
    return "ESC i=" + kept(intermediates) + " f=" + showBytes(std::string(1, static_cast<char>(finalByte)));
}

// Bytes 0x80-0x9F inside a UTF-8 character moved to 0xA0-0xBF, as libvterm is given them.
inline std::string moveContinuations(std::string bytes) {
    for (char& c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F) c = static_cast<char>(b | 0x20);
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Our side.

struct Ours {
    std::vector<Record> records;
    std::vector<uint8_t> stateBefore;  // our reader's state before each input byte
    uint64_t cut = UINT64_MAX;         // where the readings part on purpose (named exceptions)
    std::string data;                  // the string in hand
    std::string header;                // the DCS header in hand, as libvterm keeps it
    bool headerInPart = false;         // more of its header came than is kept

    void take(const VtEvent& e) {
        switch (e.kind) {
            case VtEventKind::kCsi: {
                const VtSequence& s = *e.sequence;
                std::vector<std::string> params;
                std::string separators;
                for (uint8_t i = 0; i < s.paramCount; ++i) {
                    params.push_back(s.params[i] == kVtParamDefault ? "_" : std::to_string(s.params[i]));
                    separators += (s.subParamMask >> i) & 1 ? ':' : ';';
                }
                records.push_back({csiText(markersOf(s), params, separators, intermediatesOf(s), s.finalByte), e.offset});
                break;
            }
            case VtEventKind::kEsc: {
                const VtSequence& s = *e.sequence;
                // Named exception "intermediates before [ ] P": after ESC
                // and an intermediate byte these are final bytes (the DEC
                // diagram); libvterm begins a CSI, OSC or DCS. The readings
                // part there.
                if (s.intermediateCount > 0 && (s.finalByte == '[' || s.finalByte == ']' || s.finalByte == 'P')) {
                    cut = std::min(cut, e.offset);
                }
                records.push_back({escText(intermediatesOf(s), s.finalByte), e.offset});
                break;
            }
            case VtEventKind::kControl:
                records.push_back({e.control == 0x05 ? std::string("ENQ") : "C1 " + hex2(e.control), e.offset});
                break;
            case VtEventKind::kStringStart:
                data.clear();
                header.clear();
                headerInPart = false;
                if (e.stringKind == VtStringKind::kDcs && !e.malformed) {
                    const VtSequence& s = *e.sequence;
                    header = markersOf(s) + std::string(s.paramBytes, s.paramByteCount) + intermediatesOf(s) +
                             std::string(1, static_cast<char>(s.finalByte));
                    headerInPart = s.markerOverflow || s.intermediateOverflow || s.paramByteOverflow;
                }
                if (e.stringKind == VtStringKind::kSos) records.push_back({"C1 98", e.offset});
                if (e.stringKind == VtStringKind::kPm) records.push_back({"C1 9E", e.offset});
                if (e.stringKind == VtStringKind::kApc) records.push_back({"C1 9F", e.offset});
                break;
            case VtEventKind::kStringData:
                data.append(reinterpret_cast<const char*>(e.data), e.length);
                break;
            case VtEventKind::kText:
            case VtEventKind::kFormat:  // a character of the text, which libvterm tells as text
            case VtEventKind::kVoid:
                break;
            case VtEventKind::kStringEnd:
                endString(e);
                break;
        }
    }

    void endString(const VtEvent& e) {
        switch (e.stringKind) {
            case VtStringKind::kOsc:
                if (e.end == VtStringEnd::kSt || e.end == VtStringEnd::kBel) {
                    records.push_back({"OSC " + showBytes(moveContinuations(data)), e.offset});
                }
                break;
            case VtStringKind::kDcs:
                if (e.end != VtStringEnd::kSt) break;
                if (headerInPart) {
                    // Named exception "capacities", in a DCS header: libvterm
                    // keeps more intermediates; only the kind and the end
                    // are compared.
                    records.push_back({"DCS (kept in part)", e.offset});
                } else if (e.malformed) {
                    // Named exception "malformed DCS header": terminals
                    // ignore such a string, and so its content is not ours
                    // to compare; libvterm keeps no header apart.
                    records.push_back({"DCS ?", e.offset});
                } else {
                    // Named exception "C0 in a DCS": the DEC diagram passes
                    // C0 controls through as data, libvterm acts on them and
                    // leaves them out.
                    std::string kept;
                    for (char c : data) {
                        if (static_cast<unsigned char>(c) >= 0x20) kept += c;
                    }
                    records.push_back({"DCS " + showBytes(moveContinuations(header + kept)), e.offset});
                }
                break;
            default:
                if (e.end == VtStringEnd::kSt) records.push_back({"C1 9C", e.offset});
                break;
        }
    }

    // An overflow is shown by one byte more than kept, which kept() turns into "+".
    static std::string markersOf(const VtSequence& s) {
        return std::string(reinterpret_cast<const char*>(s.markers), s.markerCount) + (s.markerOverflow ? "?" : "");
    }
    static std::string intermediatesOf(const VtSequence& s) {
        return std::string(reinterpret_cast<const char*>(s.intermediates), s.intermediateCount) +
               (s.intermediateOverflow ? "!" : "");
    }
};

inline Ours readOurs(const std::string& input) {
    Ours ours;
    const auto take = [&ours](const VtEvent& event) { ours.take(event); };
    VtReader reader;
    vtInit(&reader);
    // Byte by byte, to know the state each byte is read in. Bytes kept back
    // (a C1-range byte inside an unfinished character) are read once the
    // next byte tells what they are: when it is no continuation, the state
    // it is read in is the state after them, which a copy of the reader fed
    // a DEL (ignored in every state, and no continuation) shows.
    Ours ignored;
    const auto ignoring = [&ignored](const VtEvent& event) { ignored.take(event); };
    for (size_t i = 0; i < input.size(); ++i) {
        if (reader.heldCount > 0) {
            VtReader copy = reader;
            const unsigned char del = 0x7F;
            vt_pull::pullVt(copy, &del, 1, ignoring);
            ours.stateBefore.push_back(copy.state);
        } else {
            ours.stateBefore.push_back(reader.state);
        }
        vt_pull::pullVt(reader, reinterpret_cast<const unsigned char*>(input.data()) + i, 1, take);
    }
    vt_pull::finishVt(reader, take);
    return ours;
}

// ---------------------------------------------------------------------------
// libvterm's side.

// The input as libvterm is given it (see the top of the file), and for each
// of its bytes the input offset it stands for.
struct Translated {
    std::string bytes;
    std::vector<uint64_t> origin;
};

// Our reading of the input's UTF-8, written out here again on its own: for
// each byte, whether it is a C1 control (raw, or the second byte of C2
// 80-9F) or the middle of a character, which it is only when the character
// is completed (a character cut short holds no character's bytes).
inline Translated translate(const std::string& input) {
    Translated out;
    const auto at = [&](size_t i) { return static_cast<unsigned char>(input[i]); };
    size_t i = 0;
    while (i < input.size()) {
        const unsigned char b = at(i);
        size_t need = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        if (b == 0xC2 && i + 1 < input.size() && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F) {
            out.bytes += E + static_cast<char>(at(i + 1) - 0x40);
            out.origin.push_back(i);
            out.origin.push_back(i + 1);
            i += 2;
            continue;
        }
        if (b >= 0x80 && b <= 0x9F) {
            out.bytes += E + static_cast<char>(b - 0x40);
            out.origin.push_back(i);
            out.origin.push_back(i);
            ++i;
            continue;
        }
        out.bytes += static_cast<char>(b);
        out.origin.push_back(i);
        ++i;
        // The bytes that continue the character, as far as they do: text
        // when they complete it; cut short, those 0x80-0x9F are controls.
        size_t continued = 0;
        while (continued < need && i + continued < input.size()) {
            const unsigned char c = at(i + continued);
            if (c < (continued == 0 ? low : 0x80) || c > (continued == 0 ? high : 0xBF)) break;
            ++continued;
        }
        const bool whole = continued == need;
        for (size_t k = 0; k < continued; ++k, ++i) {
            const unsigned char c = at(i);
            if (c <= 0x9F && !whole) {
                out.bytes += E + static_cast<char>(c - 0x40);
                out.origin.push_back(i);
            } else {
                out.bytes += static_cast<char>(c <= 0x9F ? c | 0x20 : c);
            }
            out.origin.push_back(i);
        }
    }
    return out;
}

struct Theirs {
    std::vector<Record> records;  // offsets filled in by the caller
    std::vector<bool> dcsEndsAtBel;

    static Theirs* of(void* user) { return static_cast<Theirs*>(user); }

    static int onControl(unsigned char control, void* user) {
        if (control == 0x05) of(user)->add("ENQ");
        if (control >= 0x80 && control <= 0x9F) of(user)->add("C1 " + hex2(control));
        return 1;
    }
    static int onEscape(const char* bytes, size_t length, void* user) {
        const std::string text(bytes, length);
        of(user)->add(escText(text.substr(0, length - 1), static_cast<unsigned char>(text.back())));
        return 1;
    }
    static int onCsi(const char* leader, const long args[], int count, const char* intermed, char command, void* user) {
        std::vector<std::string> params;
        std::string separators;
        for (int i = 0; i < count; ++i) {
            params.push_back(CSI_ARG_IS_MISSING(args[i]) ? "_" : std::to_string(CSI_ARG(args[i])));
            separators += CSI_ARG_HAS_MORE(args[i]) ? ':' : ';';
        }
        of(user)->add(csiText(leader != nullptr ? leader : "", params, separators, intermed != nullptr ? intermed : "",
                              static_cast<unsigned char>(command)));
        return 1;
    }
    static int onOsc(const char* command, size_t length, void* user) {
        of(user)->add("OSC " + showBytes(std::string(command, length)));
        return 1;
    }
    static int onDcs(const char* command, size_t length, void* user) {
        of(user)->add("DCS " + showBytes(std::string(command, length)));
        return 1;
    }

    void add(const std::string& text) { records.push_back({text, 0}); }
};

inline const VTermParserCallbacks kCallbacks = {nullptr,         Theirs::onControl, Theirs::onEscape, Theirs::onCsi,
                                         Theirs::onOsc,   Theirs::onDcs,     nullptr};

inline std::vector<Record> parsePrefix(const std::string& bytes) {
    Theirs theirs;
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);
    vterm_parser_set_callbacks(vt, &kCallbacks, &theirs);
    if (!bytes.empty()) vterm_input_write(vt, bytes.data(), bytes.size());
    vterm_free(vt);
    return theirs.records;
}

struct TheirReading {
    std::vector<Record> records;
    uint64_t cut = UINT64_MAX;
};

inline TheirReading readTheirs(const std::string& input, const Ours& ours) {
    const Translated translated = translate(input);
    TheirReading reading;
    // Each prefix in one write to a fresh parser: a record first seen with
    // the prefix ending at byte k ends there.
    for (size_t k = 1; k <= translated.bytes.size(); ++k) {
        const std::vector<Record> records = parsePrefix(translated.bytes.substr(0, k));
        for (size_t r = reading.records.size(); r < records.size(); ++r) {
            Record record = records[r];
            record.offset = translated.origin[k - 1];
            reading.records.push_back(record);
            // Named exception "BEL in a DCS": libvterm ends a DCS at BEL
            // (as it does an OSC); the DEC diagram passes BEL through as
            // data. The readings part there.
            if (record.text.compare(0, 4, "DCS ") == 0 && translated.bytes[k - 1] == '\x07') {
                reading.cut = std::min(reading.cut, record.offset);
            }
        }
    }
    // Named exception "controls in strings": libvterm acts on ENQ inside an
    // OSC, a DCS (header or data) and the SOS, PM and APC strings, which the
    // DEC diagram ignores (or passes through in a DCS).
    std::vector<Record> kept;
    for (const Record& record : reading.records) {
        if (record.text == "ENQ" && record.offset < ours.stateBefore.size()) {
            const uint8_t state = ours.stateBefore[record.offset];
            if (state >= kVtDcsEntry && state != kVtStringEscape) continue;
        }
        kept.push_back(record);
    }
    reading.records = kept;
    return reading;
}

// Whether a record of ours and one of libvterm's are the same sequence.
inline bool sameRecord(const Record& ours, const Record& theirs) {
    if (ours.offset != theirs.offset) return false;
    if (ours.text == theirs.text) return true;
    // Named exception "libvterm 0.1 fault, control after ESC in a string":
    // for ESC, a C0 control, then \, libvterm miscounts the string it hands
    // over (an ESC and bytes from beyond the string show in it). Only the
    // kind and the end are compared.
    if (theirs.text.find("\\x1B") != std::string::npos) {
        if (ours.text.compare(0, 4, theirs.text, 0, 4) == 0) return true;
        // With the exceptions below for a DCS.
        if (theirs.text.compare(0, 4, "DCS ") == 0 && (ours.text == "C1 9C" || ours.text == "DCS ?")) return true;
    }
    // Named exceptions "malformed DCS header" and "capacities" in a DCS
    // header (see Ours::endString).
    if ((ours.text == "DCS ?" || ours.text == "DCS (kept in part)") && theirs.text.compare(0, 4, "DCS ") == 0) {
        return true;
    }
    // Named exception "DCS cut short in its header": ESC \ before a DCS
    // header's final byte leaves the header (the DEC diagram: ESC begins an
    // ESC sequence, here ST, and no string was begun); libvterm takes it as
    // an empty-bodied DCS.
    if (ours.text == "C1 9C" && theirs.text.compare(0, 4, "DCS ") == 0) {
        for (size_t i = 4; i < theirs.text.size(); ++i) {
            const auto c = static_cast<unsigned char>(theirs.text[i]);
            if (c == '\\') return false;  // a byte shown in hex: no header byte
            if (c >= 0x40) return false;    // a final byte: the header was complete
        }
        return true;
    }
    return false;
}

/// Whether libvterm's reading of input stays within the limits the comparison needs (see the top of the file).
inline bool withinLimits(const std::string& input) {
    if (input.size() > 60) return false;
    size_t separators = 0;
    size_t digits = 0;
    for (const char c : input) {
        if (c == ';' || c == ':') ++separators;
        // A control byte or DEL inside a number does not end it: a control
        // acts, DEL is passed over, and the number goes on.
        const auto b = static_cast<unsigned char>(c);
        if (b >= '0' && b <= '9') {
            ++digits;
        } else if (b >= 0x20 && b != 0x7F) {
            digits = 0;
        }
        if (digits > 9) return false;
    }
    return separators <= 12;
}

/// Compares the two readings of input up to where they part on purpose; false, with why, when they differ.
inline bool sameReadings(const std::string& input, std::string* why) {
    const Ours ours = readOurs(input);
    const TheirReading theirs = readTheirs(input, ours);
    const uint64_t cut = std::min(ours.cut, theirs.cut);
    std::vector<Record> mine;
    std::vector<Record> other;
    for (const Record& r : ours.records) {
        if (r.offset < cut) mine.push_back(r);
    }
    for (const Record& r : theirs.records) {
        if (r.offset < cut) other.push_back(r);
    }
    bool same = mine.size() == other.size();
    for (size_t i = 0; same && i < mine.size(); ++i) same = sameRecord(mine[i], other[i]);
    if (!same && why != nullptr) {
        *why = "input: " + showBytes(input) + "\nours:\n" + show(mine) + "libvterm:\n" + show(other) +
               (cut != UINT64_MAX ? "(compared before offset " + std::to_string(cut) + ")\n" : "") +
               "libvterm was given: " + showBytes(translate(input).bytes) + "\n";
    }
    return same;
}


}  // namespace vterm_compare

#endif
