#include "lines.h"

#include <cstring>

namespace {

// Every line of the extra readings begins with the mark, so that the classic
// report is what is left when the marked lines are taken out.

// Ends a streamed line that is being written.
void closeLine(ReportLine& l, ReportSink& sink) {
    if (!l.open) return;
    safeStreamEnd(sink, l.safe);
    sinkLiteral(sink, "\"\n");
    l.open = false;
}

// Another finding comes: a streamed line stops, to go on after it.
void interrupt(ReportLine& l, ReportSink& sink) {
    if (!l.open) return;
    closeLine(l, sink);
    l.cut = true;
}

// Opens a streamed line: "+      ", what comes before its quoted text, the quote.
void openLine(ReportLine& l, ReportSink& sink, const char* before) {
    sinkLiteral(sink, "+      ");
    sinkString(sink, before);
    sinkLiteral(sink, "\"");
    l.safe = SafeStream{};
    l.open = true;
    l.cut = false;
}

// A streamed line that opens with its first byte: a line of another finding
// that comes before any byte of the text then stands before the whole of it,
// never after an empty text.
void openLineAtFirstByte(ReportLine& l, const char* before) {
    l.pending = before;
    l.cut = false;
}

// Ends the streamed text: its line, empty when no byte came.
void finishLine(ReportLine& l, ReportSink& sink) {
    if (l.pending != nullptr) {
        openLine(l, sink, l.pending);
        l.pending = nullptr;
    }
    closeLine(l, sink);
}

// Writes the next bytes of a streamed line's text, continuing the line on a
// new one when another finding came in between.
void streamBytes(ReportLine& l, ReportSink& sink, const char* bytes, size_t length) {
    if (length == 0) return;
    if (l.pending != nullptr) {
        openLine(l, sink, l.pending);
        l.pending = nullptr;
    } else if (l.cut && !l.open) {
        openLine(l, sink, "(continued) ");
    }
    if (l.open) safeStreamWrite(sink, l.safe, bytes, length);
}

// "+MNE - Name" with the form of its introducer, what follows the name, and a line end.
void heading(ReportSink& sink, const Finding& f, const char* after = "") {
    sinkLiteral(sink, "+");
    sinkString(sink, f.mnemonic);
    for (size_t length = std::strlen(f.mnemonic); length < 3; ++length) sinkLiteral(sink, " ");
    sinkLiteral(sink, " - ");
    sinkString(sink, f.name);
    if (f.form != VtForm::kSevenBit) sinkLiteral(sink, " (8-bit form)");
    sinkString(sink, after);
    sinkLiteral(sink, "\n");
}

// "+      LABEL "TEXT"" with the text rendered safely, and how much of it that is.
void quoted(ReportSink& sink, const char* label, const char* bytes, size_t shownLength, uint64_t length) {
    sinkLiteral(sink, "+      ");
    sinkString(sink, label);
    sinkLiteral(sink, " \"");
    sinkSafe(sink, bytes, shownLength);
    sinkLiteral(sink, "\"");
    if (length > shownLength) {
        sinkLiteral(sink, " (its first ");
        sinkNumber(sink, shownLength);
        sinkLiteral(sink, " of ");
        sinkNumber(sink, length);
        sinkLiteral(sink, " bytes)");
    }
    sinkLiteral(sink, "\n");
}

void selectionLine(ReportSink& sink, const Finding& f) {
    quoted(sink, "selection", f.selection, f.selectionLength, f.selectionTotal);
    if (f.noDataField) sinkLiteral(sink, "+      (no \";\" and no data follow the selection)\n");
}

// The line that tells how a string ended, when it did not end as terminals act on it.
void endingNote(ReportSink& sink, StringFamily family, StringEnd end) {
    const StringEnding* const row = stringEndingOf(family, end);
    if (row != nullptr) sinkString(sink, row->line);
}

// After a string's ending: UTF-8 terminals read it on past its raw 8-bit byte.
void readOnNote(ReportSink& sink, ReadOnPast readOn) {
    switch (readOn) {
        case ReadOnPast::kNo:
            return;
        case ReadOnPast::kRawSt:
            sinkLiteral(sink,
                        "+      (ended by a raw 0x9C: terminals that take 8-bit controls end it there; UTF-8 terminals "
                        "take the byte as text and read on)\n");
            return;
        case ReadOnPast::kRawControl:
            sinkLiteral(sink, "+      (UTF-8 terminals take the raw byte as text and read on)\n");
            return;
    }
}

// The rest of a string that UTF-8 terminals read on: what they take, or where they drop it.
void readOnLines(ReportSink& sink, const Finding& f) {
    switch (f.ending) {
        case StringEnd::kSt:
        case StringEnd::kBel:
            heading(sink, f, " (on UTF-8 terminals, read on past its raw 8-bit byte)");
            sinkLiteral(sink, "+      ");
            sinkString(sink, f.label);
            sinkLiteral(sink, " goes on \"");
            sinkSafe(sink, f.text, f.textLength);
            sinkLiteral(sink, "\"");
            if (f.textTotal > f.textLength) {
                sinkLiteral(sink, " (its first ");
                sinkNumber(sink, f.textLength);
                sinkLiteral(sink, " of ");
                sinkNumber(sink, f.textTotal);
                sinkLiteral(sink, " bytes)");
            }
            sinkLiteral(sink, "\n");
            return;
        case StringEnd::kEndOfInput:
        case StringEnd::kReadError:
            sinkLiteral(sink,
                        "+      (UTF-8 terminals read that string on past its raw 8-bit byte: still open at the end of "
                        "the file)\n");
            return;
        case StringEnd::kCan:
            sinkLiteral(sink, "+      (UTF-8 terminals read that string on past its raw 8-bit byte, and drop it where "
                              "CAN cancels it)\n");
            return;
        case StringEnd::kSub:
            sinkLiteral(sink, "+      (UTF-8 terminals read that string on past its raw 8-bit byte, and drop it where "
                              "SUB cancels it)\n");
            return;
        case StringEnd::kEsc:
        case StringEnd::kC1:
            sinkLiteral(sink, "+      (UTF-8 terminals read that string on past its raw 8-bit byte, and drop it where "
                              "another control cuts it short)\n");
            return;
    }
}

void typedBackLines(ReportSink& sink, const KeptTitle& title, const char* what) {
    if (!title.set) {
        sinkLiteral(sink, "+      the terminal types back its own ");
        sinkString(sink, what);
        sinkLiteral(sink, " (the file sets none before)\n");
        return;
    }
    sinkLiteral(sink, "+      the terminal types back \"");
    sinkSafe(sink, title.text, title.length);
    sinkLiteral(sink, "\"");
    if (title.cut) {
        sinkLiteral(sink, " (its first ");
        sinkNumber(sink, title.length);
        sinkLiteral(sink, " bytes)");
    }
    sinkLiteral(sink, ", the ");
    sinkString(sink, what);
    sinkLiteral(sink, " the file set last\n");
}

// Writes lines to the sink, each with the mark in front.
void markedLines(ReportSink& sink, const char* lines, const char* end) {
    while (lines < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(lines, '\n', static_cast<size_t>(end - lines)));
        const char* next = lineEnd == nullptr ? end : lineEnd + 1;
        sinkLiteral(sink, "+");
        sinkWrite(sink, lines, static_cast<size_t>(next - lines));
        lines = next;
    }
}

// A user-defined key's line, up to the quote its text follows.
void keyLine(ReportLine& l, ReportSink& sink, const Finding& f) {
    sinkLiteral(sink, "+      <");
    if (f.keyName != nullptr) {
        sinkString(sink, f.keyName);
    } else {
        sinkLiteral(sink, "key ");
        if (f.key == kVtParamLimit) {
            sinkLiteral(sink, "(a number too long)");
        } else {
            sinkNumber(sink, static_cast<uint64_t>(f.key));
        }
    }
    sinkLiteral(sink, ">");
    if (f.keyName != nullptr) {
        // xterm types a definition on the shifted key only, as the VT220
        // did; the plain key stays as it was.
        sinkLiteral(sink, " (Shift-");
        sinkString(sink, f.keyName);
        sinkLiteral(sink, " on xterm)");
    }
    sinkLiteral(sink, " redefinition to \"");
    l.safe = SafeStream{};
    l.open = true;
    l.cut = false;
}

void wholeFinding(LinesWork& work, const Finding& f, ReportSink& sink) {
    if (f.kind == FindingKind::kReadOn) {
        readOnLines(sink, f);
        return;
    }
    if (f.kind == FindingKind::kClassic) {
        // The classic reading's lines stand as the classic report writes them, unmarked.
        sinkWrite(sink, f.lines, f.linesLength);
        return;
    }
    heading(sink, f);
    switch (f.kind) {
        case FindingKind::kRequest:
            if (f.typedBack != nullptr) typedBackLines(sink, *f.typedBack, f.typedBackWhat);
            return;
        case FindingKind::kControlSequence:
            quoted(sink, "text", f.text, f.textLength, f.textLength);
            if (f.textTotal > f.textLength) {
                // Past what the reading keeps of its parts, the rest is left out.
                sinkLiteral(sink, "+      (shown cut: the text is ");
                sinkNumber(sink, f.textTotal);
                sinkLiteral(sink, " bytes long, and only ");
                sinkNumber(sink, f.textLength);
                sinkLiteral(sink, " of them are shown)\n");
            }
            return;
        case FindingKind::kString:
            if (f.selection != nullptr) {
                selectionLine(sink, f);
            } else {
                quoted(sink, f.label, f.text, f.textLength, f.textTotal);
            }
            if (f.skipped != 0) {
                sinkLiteral(sink, "+      (");
                sinkNumber(sink, f.skipped);
                sinkLiteral(sink, " bytes that are no pair of hex digits left out)\n");
            }
            endingNote(sink, f.family, f.ending);
            readOnNote(sink, f.readOn);
            return;
        case FindingKind::kReadOn:
            return;
        case FindingKind::kShownText:
            quoted(sink, "character", f.text, f.textLength, f.textLength);
            return;
        case FindingKind::kReassignment: {
            char* const end = renderReassignment(work.keys, *f.reassignment, work.lines);
            markedLines(sink, work.lines, end);
            sinkLiteral(sink, "+      (read as a console that restarts a sequence at every ESC reads it)\n");
            return;
        }
        case FindingKind::kClipboardWrite:
        case FindingKind::kUserKeys:
        case FindingKind::kCopiedText:
        case FindingKind::kClassic:
            return;
    }
}

void streamedPart(ReportLine& l, const Finding& f, ReportSink& sink) {
    switch (f.part) {
        case FindingPart::kWhole:
            return;
        case FindingPart::kBegin:
            heading(sink, f);
            if (f.kind == FindingKind::kClipboardWrite) {
                if (f.selection != nullptr) selectionLine(sink, f);
                if (!f.parametersFirst) openLineAtFirstByte(l, "text ");
            } else if (f.kind == FindingKind::kCopiedText) {
                quoted(sink, f.label, f.text, f.textLength, f.textTotal);
                openLineAtFirstByte(l, "text ");
            } else {
                sinkLiteral(sink, "+      ");
                if (f.clearsAll) {
                    sinkLiteral(sink, "clears every key first");
                } else {
                    sinkLiteral(sink, "clears only the keys it defines");
                }
                if (f.locks) {
                    sinkLiteral(sink, ", then locks the keys against changes\n");
                } else {
                    sinkLiteral(sink, ", leaves the keys unlocked\n");
                }
            }
            return;
        case FindingPart::kKey:
            closeLine(l, sink);
            keyLine(l, sink, f);
            return;
        case FindingPart::kParameters:
            quoted(sink, f.label, f.text, f.textLength, f.textTotal);
            if (f.textFollows) openLineAtFirstByte(l, "text ");
            return;
        case FindingPart::kText:
            // The copied text goes on after another finding's lines on a line of its own.
            if (f.kind == FindingKind::kCopiedText && !l.open && l.pending == nullptr) l.cut = true;
            streamBytes(l, sink, f.text, f.textLength);
            return;
        case FindingPart::kKeyEnd:
            closeLine(l, sink);
            if (f.skipped != 0) {
                sinkLiteral(sink, "+      (");
                sinkNumber(sink, f.skipped);
                sinkLiteral(sink, " bytes that are no pair of hex digits skipped, as terminals skip them)\n");
            }
            return;
        case FindingPart::kStop:
            closeLine(l, sink);
            sinkLiteral(sink, "+      (what follows is no key definition: terminals stop reading here)\n");
            return;
        case FindingPart::kEnd:
            finishLine(l, sink);
            l.cut = false;
            if (f.ending == StringEnd::kReadError) {
                sinkLiteral(sink, "+      (cut short by the read error: what was read before it is shown)\n");
                return;
            }
            if (f.kind == FindingKind::kCopiedText) {
                if (f.ending == StringEnd::kEndOfInput) {
                    sinkLiteral(sink,
                                "+      (no OSC 1337 EndCopy follows: the copy is still open at the end of the file)\n");
                }
                return;
            }
            if (f.kind == FindingKind::kClipboardWrite && f.skipped != 0) {
                sinkLiteral(sink, "+      (");
                sinkNumber(sink, f.skipped);
                sinkLiteral(sink, " bytes that are no base64 skipped, as terminals skip them)\n");
            }
            endingNote(sink, f.family, f.ending);
            readOnNote(sink, f.readOn);
            return;
    }
}

}  // namespace

void linesInterrupt(ReportLine& line, ReportSink& sink) { interrupt(line, sink); }

void findingLines(LinesWork& work, ReportLine& line, const Finding& finding, ReportSink& sink) {
    if (finding.part == FindingPart::kWhole || finding.part == FindingPart::kBegin) interrupt(line, sink);
    if (finding.part == FindingPart::kWhole) {
        wholeFinding(work, finding, sink);
    } else {
        streamedPart(line, finding, sink);
    }
}

bool nextPrefixedLine(const char*& from, const char* end, const char* prefix, size_t prefixLength, const char*& text,
                      size_t& length) {
    while (from < end) {
        const auto* lineEnd = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
        const char* const stop = lineEnd == nullptr ? end : lineEnd;
        const char* const line = from;
        from = lineEnd == nullptr ? end : lineEnd + 1;
        if (static_cast<size_t>(stop - line) >= prefixLength && std::memcmp(line, prefix, prefixLength) == 0) {
            text = line + prefixLength;
            length = static_cast<size_t>(stop - line) - prefixLength;
            return true;
        }
    }
    return false;
}
