// Helpers for the tests of the VT500 and restarting-console readers: feed an
// input in chunks cut in given ways, and write down what the readers report,
// one line per sequence, with the data of a string joined whatever the
// chunks were.
#ifndef SEQWARD2_VT_SUPPORT_H
#define SEQWARD2_VT_SUPPORT_H

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "vt.h"
#include "support/show_bytes.h"
#include "support/vt_pull.h"

namespace vt_support {

/// How an input is cut into chunks: whole, byte by byte, or at random places.
enum class Cut { kWhole, kBytes, kRandom };

/// The sizes of the chunks of an input of length bytes, cut as asked (the same cuts for the same draw).
inline std::vector<size_t> chunkSizes(size_t length, Cut cut, unsigned draw) {
    std::vector<size_t> sizes;
    if (cut == Cut::kWhole) {
        sizes.push_back(length);
        return sizes;
    }
    std::mt19937 random(draw);
    for (size_t done = 0; done < length;) {
        size_t size = cut == Cut::kBytes ? 1 : 1 + random() % 7;
        if (size > length - done) size = length - done;
        sizes.push_back(size);
        done += size;
    }
    return sizes;
}

using show_bytes::showBytes;

inline const char* formName(VtForm form) {
    switch (form) {
        case VtForm::kSevenBit: return "";
        case VtForm::kEightBit: return "(8)";
        case VtForm::kEightBitUtf8: return "(u8)";
    }
    return "?";
}

inline const char* stringName(VtStringKind kind) {
    switch (kind) {
        case VtStringKind::kOsc: return "OSC";
        case VtStringKind::kDcs: return "DCS";
        case VtStringKind::kSos: return "SOS";
        case VtStringKind::kPm: return "PM";
        case VtStringKind::kApc: return "APC";
    }
    return "?";
}

inline const char* endName(VtStringEnd end) {
    switch (end) {
        case VtStringEnd::kSt: return "ST";
        case VtStringEnd::kBel: return "BEL";
        case VtStringEnd::kCan: return "CAN";
        case VtStringEnd::kSub: return "SUB";
        case VtStringEnd::kEsc: return "ESC";
        case VtStringEnd::kC1: return "C1";
        case VtStringEnd::kEndOfInput: return "EOF";
    }
    return "?";
}

/// A sequence's parts: "m=<markers> p=<values> i=<intermediates> f=<final>", empty parts left out.
inline std::string showSequence(const VtSequence& s, bool withParams) {
    std::string text;
    if (s.markerCount > 0 || s.markerOverflow) {
        text += " m=" + std::string(reinterpret_cast<const char*>(s.markers), s.markerCount);
        if (s.markerOverflow) text += "+";
    }
    if (withParams) {
        text += " p=";
        for (uint8_t i = 0; i < s.paramCount; ++i) {
            if (i > 0) text += (s.subParamMask >> (i - 1)) & 1 ? ":" : ";";
            text += s.params[i] == kVtParamDefault ? "_" : std::to_string(s.params[i]);
        }
        if (s.paramOverflow) text += "+";
    }
    if (s.intermediateCount > 0 || s.intermediateOverflow) {
        text += " i=" + showBytes(std::string(reinterpret_cast<const char*>(s.intermediates), s.intermediateCount));
        if (s.intermediateOverflow) text += "+";
    }
    text += " f=" + showBytes(std::string(1, static_cast<char>(s.finalByte)));
    return text;
}

/// Writes down a VtReader's events, one line per sequence, control or string.
struct VtRecorder {
    std::string input;              ///< the whole input, to check data chunks against
    std::vector<std::string> lines;  ///< what was reported
    std::string stringLine;          ///< the string in hand: its start
    std::string stringData;          ///< the string in hand: its data so far
    bool inString = false;
    std::vector<std::string> faults;  ///< events that break the interface's promises
    std::vector<unsigned char> finals;  ///< per line: a CSI's final byte, 0 for other lines

    void take(const VtEvent& e) {
        const std::string at = " @" + std::to_string(e.startOffset) + "-" + std::to_string(e.offset);
        switch (e.kind) {
            case VtEventKind::kCsi:
                lines.push_back(std::string("CSI") + formName(e.form) + showSequence(*e.sequence, true) + at);
                finals.push_back(e.sequence->finalByte);
                return;
            case VtEventKind::kEsc:
                lines.push_back("ESC" + showSequence(*e.sequence, false) + at);
                break;
            case VtEventKind::kControl: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "%02X", e.control);
                lines.push_back(std::string("CTL") + formName(e.form) + " " + hex + at);
                break;
            }
            case VtEventKind::kStringStart:
                if (inString) faults.push_back("string start inside a string" + at);
                inString = true;
                stringData.clear();
                stringLine = std::string(stringName(e.stringKind)) + formName(e.form);
                if (e.stringKind == VtStringKind::kDcs) {
                    stringLine += showSequence(*e.sequence, true);
                    if (e.malformed) stringLine += " malformed";
                }
                stringLine += " start@" + std::to_string(e.offset);
                break;
            case VtEventKind::kStringData: {
                if (!inString) faults.push_back("data outside a string" + at);
                if (e.length == 0) faults.push_back("empty data" + at);
                const std::string bytes(reinterpret_cast<const char*>(e.data), e.length);
                // The chunk is the input's bytes that end at its offset.
                if (e.offset + 1 < e.length || input.compare(e.offset + 1 - e.length, e.length, bytes) != 0) {
                    faults.push_back("data not where the offset says" + at);
                }
                stringData += bytes;
                break;
            }
            case VtEventKind::kFormat:
                lines.push_back("FMT " + std::to_string(e.codePoint) + at);
                break;
            case VtEventKind::kText:
            case VtEventKind::kVoid:
                break;
            case VtEventKind::kStringEnd:
                if (!inString) faults.push_back("string end outside a string" + at);
                inString = false;
                lines.push_back(stringLine + " \"" + showBytes(stringData) + "\" " + endName(e.end) + formName(e.form) +
                                at);
                break;
        }
        finals.resize(lines.size(), 0);
    }
};

/// What a VtReader reports for input fed in chunks cut as asked (only the CSIs
/// with the finals given, when given); faults are added to the lines.
inline std::vector<std::string> readVt(const std::string& input, Cut cut, unsigned draw = 1,
                                       const VtFinals* finals = nullptr, std::vector<unsigned char>* lineFinals = nullptr,
                                       const VtFinals* plainFinals = nullptr) {
    VtRecorder recorder;
    recorder.input = input;
    const auto take = [&recorder](const VtEvent& event) { recorder.take(event); };
    VtReader reader;
    vtInit(&reader);
    if (finals != nullptr) reader.csiFinals = *finals;
    if (plainFinals != nullptr) reader.csiPlainFinals = *plainFinals;
    size_t done = 0;
    for (size_t size : chunkSizes(input.size(), cut, draw)) {
        if (vt_pull::pullVt(reader, reinterpret_cast<const unsigned char*>(input.data()) + done, size, take) != 0) {
            recorder.faults.push_back("taken broke its promise @" + std::to_string(done));
        }
        done += size;
    }
    vt_pull::finishVt(reader, take);
    if (lineFinals != nullptr) *lineFinals = recorder.finals;
    std::vector<std::string> lines = recorder.lines;
    for (const std::string& fault : recorder.faults) lines.push_back("FAULT " + fault);
    return lines;
}

/// Writes down a ConsoleReader's sequences, one line each.
struct ConsoleRecorder {
    std::vector<std::string> lines;
    std::vector<unsigned char> finals;  ///< per line: the last byte kept

    static void callback(void* context, const ConsoleSequence& s) {
        std::string line = std::string("SEQ") + formName(s.form) + " \"" +
                           showBytes(std::string(s.text, s.collectedLength)) + "\"";
        if (s.realLength != s.collectedLength) line += " real=" + std::to_string(s.realLength);
        if (!s.complete) line += " open";
        if (s.text[s.collectedLength] != '\0') line += " FAULT no NUL";
        line += " @" + std::to_string(s.startOffset) + "-" + std::to_string(s.endOffset);
        auto* self = static_cast<ConsoleRecorder*>(context);
        self->lines.push_back(line);
        self->finals.push_back(s.collectedLength > 0 ? static_cast<unsigned char>(s.text[s.collectedLength - 1]) : 0);
    }
};

/// What a ConsoleReader reports for input fed in chunks cut as asked (only the
/// sequences with the finals given, when given).
inline std::vector<std::string> readConsole(const std::string& input, Cut cut, unsigned draw = 1,
                                            const VtFinals* finals = nullptr,
                                            std::vector<unsigned char>* lineFinals = nullptr) {
    ConsoleRecorder recorder;
    const ConsoleHandler handler = {ConsoleRecorder::callback, &recorder};
    static ConsoleReader reader;  // 1 KiB of text: kept off the stack
    consoleInit(&reader);
    if (finals != nullptr) reader.finals = *finals;
    size_t done = 0;
    for (size_t size : chunkSizes(input.size(), cut, draw)) {
        consoleFeed(&reader, reinterpret_cast<const unsigned char*>(input.data()) + done, size, handler);
        done += size;
    }
    consoleFinish(&reader, handler);
    if (lineFinals != nullptr) *lineFinals = recorder.finals;
    return recorder.lines;
}

}  // namespace vt_support

#endif
