// The HTML page (/H): a consumer of the same findings as the text report, for
// a person who would rather look at the file than read a list. One
// self-contained page: the file drawn as a classic ANSI console draws it
// (grid.h) as the text of <pre id="screen">, one line a row, every finding
// marked at the cell where its sequence began (a badge coloured by
// severity, linked to its entry; the sequences that only draw, colours and
// moves, are marked out of sight until the page's checkbox shows every mark), the findings listed under the screen in
// the report's words with offset, line and column, and the summary and
// status at the head. Safe as a page: every byte from outside (the file, its
// name, its SAUCE fields, the report's lines) reaches it only HTML-escaped,
// inside text; the page loads nothing and runs no script (its
// Content-Security-Policy forbids both). Rows stream out as they leave the
// grid; the findings listed are kept in fixed tables (more are counted).
#ifndef SEQWARD2_HTML_H
#define SEQWARD2_HTML_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"
#include "findings.h"
#include "art.h"
#include "grid.h"
#include "position.h"
#include "readings.h"
#include "lines.h"
#include "run.h"
#include "sink.h"

/// Findings listed under the screen (later ones are marked, and counted).
constexpr size_t kHtmlEntries = 4096;
/// Marks of each kind drawn on the screen for findings not listed (the listed ones' marks are always drawn): a
/// page of a million findings stays one a browser loads at once.
constexpr uint64_t kHtmlUnlistedMarks = 4096;
/// Bytes of the report's lines kept for one finding.
constexpr size_t kHtmlEntryText = 2048;
/// Bytes of the report's lines kept for all findings listed.
constexpr size_t kHtmlTextPool = size_t{1} << 21;
/// Findings of one block whose marks wait for the grid to reach them.
constexpr size_t kHtmlPendingMarks = 65536;
/// A finding listed under the screen.
struct HtmlEntry {
    TextPosition position;
    Reading reading;
    Severity severity;
    uint32_t textAt;      // its lines in the pool
    uint16_t textLength;
    bool cut;             // its lines were longer
    bool placed;          // its mark stands on the screen
    uint32_t markId;      // the entry whose mark stands on its cell (itself, or one before it there)
};

/// A mark that waits for the grid: its place is where the cursor stood at the finding's first byte, and it stands
/// there when the grid reaches the finding's last byte with that row still on it.
struct HtmlPending {
    uint64_t start;
    uint64_t end;
    uint32_t entry;      // kHtmlUnlisted for a finding not listed
    GridMarkKind kind;
    bool placeKnown;     // the grid has passed its first byte (in an earlier block)
    GridPlace place;
    uint32_t order;      // which came first of those that end on one byte: it marks the cell first
};

/// A finding not listed.
constexpr uint32_t kHtmlUnlisted = 0xFFFFFFFFu;

/// Where a sequence still open at a block's end began on the screen.
struct HtmlOpenPlace {
    uint64_t offset;
    GridPlace place;
    bool placed;
};

/// A streamed finding's lines, kept until its end.
struct HtmlStream {
    bool open;
    ReportLine line;  // the finding's own streamed line: another finding between its parts leaves its lines whole
    uint32_t entry;
    char text[kHtmlEntryText];
    size_t length;
    bool cut;
};

/// The places kept at a block's end for findings still to come: each reading's open marks, and for bytes held back
/// after a character cut short, one for each held byte after the first (any of them may begin a finding).
constexpr size_t kHtmlOpenPlaces = 3 * (kOpenMarks + kVtHeldCapacity - 1);

/// What the page owns for a run.
struct HtmlReport {
    Options options;
    ReportSink* sink;
    LinesWork marked;        // where the report's lines of a finding of today's terminals are written from
    ReportSink* detailSink;  // where they are written (kept in collecting)
    Grid grid;
    uint64_t drawEnd;        // bytes from this offset on are not drawn
    bool stopAtEndOfFile;    // a stream: drawing stops at its first 0x1A
    bool charsetDecided;
    InputBlock block;
    BlockStart start;
    BlockStart next;
    ReadingPlace places[3];
    HtmlEntry entries[kHtmlEntries];
    size_t entryCount;
    uint64_t unlisted;
    char pool[kHtmlTextPool];
    size_t poolLength;
    HtmlStream whole;        // a whole finding's lines
    HtmlStream stream;       // a string streamed in parts
    HtmlStream copy;         // a copied text, which goes on over the findings within it
    HtmlStream* collecting;
    HtmlPending pending[kHtmlPendingMarks];
    uint32_t pendingByEnd[kHtmlPendingMarks];  // the pending marks in the order of their last bytes
    size_t pendingCount;
    bool blockFed;           // the grid has drawn the block in hand: a finding known now ends before where it is
    uint64_t marksLost;      // findings of a block past kHtmlPendingMarks: listed without a mark
    uint64_t unlistedMarks[4];  // by kind: marks drawn for findings not listed
    uint64_t marksNotDrawn;     // marked cells drawn plain, past kHtmlUnlistedMarks of their kind
    uint64_t rowsWritten;       // rows of the screen written
    HtmlOpenPlace open[kHtmlOpenPlaces];
    HtmlOpenPlace nextOpen[kHtmlOpenPlaces];
    const ArtSauce* sauce;
};

/// Readies the page for a run: drawn at the SAUCE record's width and up to its end (sauce may be nullptr: 80
/// columns, all of it; for a stream, drawing stops at its first 0x1A); detailSink, which it starts, takes the
/// report's lines of its findings.
void htmlReportStart(HtmlReport& report, const Options& options, const ArtSauce* sauce, bool stream,
                     ReportSink& sink, ReportSink& detailSink);

/// Writes the head of the page (the name as given, the SAUCE fields) and the start of the screen.
void htmlWriteBegin(HtmlReport& report, const char* name);

/// The calls that hand the readings' findings and blocks to the page.
FindingCalls htmlCalls(HtmlReport& report);

/// What the end of the page says.
struct HtmlEnd {
    const char* summary;  // the text report's summary lines (the program's own words and numbers)
    size_t summaryLength;
    bool complete;        // the input was read to its end
    const char* error;    // a read error's message, or nullptr
    const char* reason;   // the system's reason, or nullptr
    int status;
};

/// Writes the rest of the screen, the list of findings and the summary with the status; ends the page.
void htmlReportEnd(HtmlReport& report, const HtmlEnd& end);

/// Writes a whole page for a run that checked nothing (a bad argument, a file not opened or empty): the head with the
/// name as given, the program's message lines (names in them rendered safely already), and status 2.
void htmlWriteFailure(ReportSink& out, const char* name, const char* message, size_t length);

/// Writes length bytes from outside as HTML text at out (room for 8 bytes a byte): <, >, &, " and ' as
/// references, a byte that is not part of well-formed UTF-8 and every control character as U+FFFD; gives the end.
char* htmlPutText(char* out, const char* bytes, size_t length);

/// Whether the page knows how the input's bytes 0x80-0xFF are drawn (UTF-8 or code page 437).
inline bool htmlCharsetDecided(const HtmlReport& report) { return report.charsetDecided; }

#endif
