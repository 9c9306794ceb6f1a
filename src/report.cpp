#include "report.h"

#include <cstring>

#include "terminals.h"

void textReportStart(TextReport& report, const Options& options, bool keepReports) {
    report.options = options;
    report.keepReports = keepReports;
    report.lookups = 0;
    report.replays = 0;
    report.resting = 0;
    report.lineOpen = false;
    report.lineCut = false;
    report.safe = SafeStream{};
    cacheClear(report.cache);
}

void reportAndKeep(TextReport& report, const ClassicSequence& sequence, const CacheProbe* probe, const CacheKey* key,
                   ReportSink& sink) {
    char* const start = sinkReserve(sink, kSequenceReportMax);
    char* const end = classicLines(report.work, sequence, start);
    sinkCommit(sink, end);
    if (probe != nullptr) cacheStore(*probe, *key, start, static_cast<size_t>(end - start));
}

// ---------------------------------------------------------------------------
// The marked lines of the readings of today's terminals.

namespace {

// Every line of the extra readings begins with the mark, so that the classic
// report is what is left when the marked lines are taken out.

// Ends a streamed line that is being written.
void closeLine(TextReport& r, ReportSink& sink) {
    if (!r.lineOpen) return;
    safeStreamEnd(sink, r.safe);
    sinkLiteral(sink, "\"\n");
    r.lineOpen = false;
}

// Another finding comes: a streamed line stops, to go on after it.
void interrupt(TextReport& r, ReportSink& sink) {
    if (!r.lineOpen) return;
    closeLine(r, sink);
    r.lineCut = true;
}

// Opens a streamed line: "+      ", what comes before its quoted text, the quote.
void openLine(TextReport& r, ReportSink& sink, const char* before) {
    sinkLiteral(sink, "+      ");
    sinkString(sink, before);
    sinkLiteral(sink, "\"");
    r.safe = SafeStream{};
    r.lineOpen = true;
    r.lineCut = false;
}

// Writes the next bytes of a streamed line's text, continuing the line on a
// new one when another finding came in between.
void streamBytes(TextReport& r, ReportSink& sink, const char* bytes, size_t length) {
    if (length == 0) return;
    if (r.lineCut && !r.lineOpen) openLine(r, sink, "(continued) ");
    if (r.lineOpen) safeStreamWrite(sink, r.safe, bytes, length);
}

// "+MNE - Name" with the form of its introducer and a line end.
void heading(ReportSink& sink, const Finding& f) {
    sinkLiteral(sink, "+");
    sinkString(sink, f.mnemonic);
    for (size_t length = std::strlen(f.mnemonic); length < 3; ++length) sinkLiteral(sink, " ");
    sinkLiteral(sink, " - ");
    sinkString(sink, f.name);
    if (f.form != VtForm::kSevenBit) sinkLiteral(sink, " (8-bit form)");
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
    sinkLiteral(sink, "+      selection \"");
    sinkSafe(sink, f.selection, f.selectionLength);
    sinkLiteral(sink, "\"\n");
}

// The line that tells how a string ended, when it did not end as terminals
// act on it.
void endingNote(ReportSink& sink, StringEnd end) {
    switch (end) {
        case StringEnd::kSt:
        case StringEnd::kBel:
        case StringEnd::kReadError:
            return;
        case StringEnd::kCan:
            sinkLiteral(sink, "+      (cancelled by CAN: terminals drop it)\n");
            return;
        case StringEnd::kSub:
            sinkLiteral(sink, "+      (cancelled by SUB: terminals drop it)\n");
            return;
        case StringEnd::kEsc:
        case StringEnd::kC1:
            sinkLiteral(sink, "+      (cut short by another control: terminals drop it)\n");
            return;
        case StringEnd::kEndOfInput:
            sinkLiteral(sink, "+      (unterminated: still open at the end of the file)\n");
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
void keyLine(TextReport& r, ReportSink& sink, const Finding& f) {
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
    sinkLiteral(sink, "> redefinition to \"");
    r.safe = SafeStream{};
    r.lineOpen = true;
    r.lineCut = false;
}

void wholeFinding(TextReport& r, const Finding& f, ReportSink& sink) {
    heading(sink, f);
    switch (f.kind) {
        case FindingKind::kRequest:
            if (f.typedBack != nullptr) typedBackLines(sink, *f.typedBack, f.typedBackWhat);
            return;
        case FindingKind::kControlSequence:
            quoted(sink, "text", f.text, f.textLength, f.textTotal);
            return;
        case FindingKind::kString:
            if (f.selection != nullptr) {
                selectionLine(sink, f);
            } else {
                quoted(sink, f.label, f.text, f.textLength, f.textTotal);
            }
            endingNote(sink, f.ending);
            return;
        case FindingKind::kReassignment: {
            char* const end = renderReassignment(r.work.keys, *f.reassignment, r.lineWork);
            markedLines(sink, r.lineWork, end);
            sinkLiteral(sink, "+      (read as a console that restarts a sequence at every ESC reads it)\n");
            return;
        }
        case FindingKind::kClipboardWrite:
        case FindingKind::kUserKeys:
            return;
    }
}

void streamedPart(TextReport& r, const Finding& f, ReportSink& sink) {
    switch (f.part) {
        case FindingPart::kWhole:
            return;
        case FindingPart::kBegin:
            heading(sink, f);
            if (f.kind == FindingKind::kClipboardWrite) {
                selectionLine(sink, f);
                openLine(r, sink, "text ");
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
            closeLine(r, sink);
            keyLine(r, sink, f);
            return;
        case FindingPart::kText:
            streamBytes(r, sink, f.text, f.textLength);
            return;
        case FindingPart::kKeyEnd:
            closeLine(r, sink);
            if (f.skipped != 0) {
                sinkLiteral(sink, "+      (");
                sinkNumber(sink, f.skipped);
                sinkLiteral(sink, " bytes that are no pair of hex digits skipped, as terminals skip them)\n");
            }
            return;
        case FindingPart::kStop:
            closeLine(r, sink);
            sinkLiteral(sink, "+      (what follows is no key definition: terminals stop reading here)\n");
            return;
        case FindingPart::kEnd:
            if (f.ending == StringEnd::kReadError) {
                if (r.lineOpen) {
                    closeLine(r, sink);
                    sinkLiteral(sink, "+      (cut short by the read error)\n");
                }
                return;
            }
            closeLine(r, sink);
            if (f.kind == FindingKind::kClipboardWrite && f.skipped != 0) {
                sinkLiteral(sink, "+      (");
                sinkNumber(sink, f.skipped);
                sinkLiteral(sink, " bytes that are no base64 skipped, as terminals skip them)\n");
            }
            endingNote(sink, f.ending);
            return;
    }
}

}  // namespace

void reportClassicAmong(TextReport& report, const ClassicSequence& sequence, ReportSink& sink) {
    // A line stops only for lines that are shown.
    if (report.options.redefinitionsOnly && !classicReassignment(sequence)) return;
    interrupt(report, sink);
    reportClassic(report, sequence, sink);
}

void reportFinding(TextReport& report, const Finding& finding, ReportSink& sink) {
    // With /R only the harmful are shown; every part of a streamed finding
    // is as harmful as its beginning.
    if (report.options.redefinitionsOnly && !harmfulOnlyShows(finding)) return;
    if (finding.part == FindingPart::kWhole || finding.part == FindingPart::kBegin) interrupt(report, sink);
    if (finding.part == FindingPart::kWhole) {
        wholeFinding(report, finding, sink);
    } else {
        streamedPart(report, finding, sink);
    }
}

void printTerminalsNote(ReportSink& sink) {
    sinkLiteral(sink, "+NOTE: \"/A\" option chosen: lines marked \"+\" tell what today's terminals would do\n");
}

void printTerminalsSummary(ReportSink& sink, const RunCounters& counters) {
    sinkLiteral(sink, "+");
    sinkNumber(sink, counters.terminalSequences);
    sinkLiteral(sink, " sequences today's terminals act on detected\n+");
    sinkNumber(sink, counters.terminalHarmful);
    sinkLiteral(sink, " of them potentially harmful\n");
}
