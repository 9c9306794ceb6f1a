// The sizes of the buffers a run's owners hold and the limits of what is
// kept, in one place, with the rules that tie them together. Nothing is
// allocated while a file is scanned. A size that only one module uses (a
// search step, a piece of the safe rendering) stays in that module.
#ifndef SEQWARD2_CAPACITIES_H
#define SEQWARD2_CAPACITIES_H

#include <cstddef>
#include <cstdint>

/// An input offset that stands for none.
constexpr uint64_t kNoOffset = ~uint64_t{0};

/// Bytes read from the input at a time.
constexpr size_t kReadBlock = size_t{1} << 17;

/// The text kept of one sequence: at most kKeptText bytes and a NUL.
constexpr size_t kSequenceCapacity = 1024;
/// Bytes kept of a sequence's text: the first kKeptText - 1 and its final byte.
constexpr size_t kKeptText = kSequenceCapacity - 1;

/// Parameter values kept of one sequence.
constexpr int kMaxParameters = 50;

/// A key or character name, its terminator included ("<Attempted Nul character>").
constexpr size_t kKeyNameSize = 26;

/// The longest name the safe rendering gives one byte ("<Backspace>").
constexpr size_t kSafeByteMax = 11;

/// A rendered replacement, its terminator included. A kept text of
/// kKeptText bytes renders to at most kSafeByteMax bytes for each of its
/// bytes (a quoted control byte); a code takes at least one byte of text and
/// its name at most kKeyNameSize - 1, so no rendering is ever cut.
constexpr size_t kReplacementCapacity = kKeptText * kSafeByteMax + kKeyNameSize + 1;

/// Bytes of an undecodable reassignment's text that its note shows.
constexpr size_t kNoteTextBytes = 60;

/// The longest report of one classic sequence: a key reassignment's heading,
/// its redefinition line with the longest rendering, and its note. Every other
/// row prints far less (at most kMaxParameters detail lines of under 60 bytes).
constexpr size_t kSequenceReportMax =
    64 + kKeyNameSize + kReplacementCapacity + 256 + kNoteTextBytes * kSafeByteMax;

/// The report's output buffer, handed to the operating system when full.
constexpr size_t kReportCapacity = size_t{1} << 18;

/// Sequences of at most this many bytes have their report kept for replay;
/// their bytes are read whole as the key.
constexpr size_t kShortText = 16;
/// Places in the table of kept reports: the first it uses, and all it may
/// grow to (4 MiB) where a file's short sequences seldom repeat within the
/// first (a screen's cursor positions, thousands of colour triples).
constexpr size_t kCacheSlotsFirst = 512;
constexpr size_t kCacheSlots = 16384;
/// The longest report the table keeps.
constexpr size_t kCachedReportMax = 224;

/// The upcased file name that messages show (the longest single argument
/// Linux passes, 128 KiB); a longer name is shown cut.
constexpr size_t kNameCapacity = 131072 + 1;

/// The system's words for why a file could not be opened or read, their NUL included.
constexpr size_t kReasonCapacity = 256;

/// The reading of today's terminals (/A): private markers, intermediate bytes,
/// parameter bytes and numeric parameters kept of one sequence.
constexpr size_t kVtMarkerCapacity = 4;
constexpr size_t kVtIntermediateCapacity = 4;
constexpr size_t kVtParamByteCapacity = 128;
constexpr size_t kVtParamCapacity = 32;
/// The last bytes of a chunk a reader keeps until the next tells what they are: a byte 0x80-0x9F inside an
/// unfinished character and the byte after it, and, when the next chunk is one byte long, that byte too.
constexpr size_t kVtHeldCapacity = 3;
/// The events of the VT500 reading that one step of it may complete, which it hands over one a call: a string's last
/// data, its end and what the same byte begins or does (an OSC, a control; after an ESC in a string, the bytes read to
/// no effect and what follows), three at most, with room for one more.
constexpr size_t kVtQueueCapacity = 4;
/// The text the restarting console keeps of one sequence, its NUL included: as the classic scanner keeps it, so
/// that the same decoder reads both.
constexpr size_t kConsoleTextCapacity = kSequenceCapacity;
/// Bytes of a string's text the /A report shows where it shows the first bytes only.
constexpr size_t kShownStringBytes = 60;
/// Bytes kept of the last window title and icon label the file set.
constexpr size_t kTitleCapacity = 256;

static_assert(kMaxParameters * 60 + 64 < kSequenceReportMax, "a row's report fits the reserve");
static_assert(kReportCapacity >= 4 * kSequenceReportMax, "the report buffer holds several whole reports");
static_assert(kShortText <= kKeptText, "a short text is kept whole");
static_assert(kShortText == 16, "a short text's key is two 64-bit words");
static_assert(kCachedReportMax < kSequenceReportMax, "a kept report is a whole report");
static_assert(kKeptText < 65536, "a kept length fits 16 bits");
static_assert(kReplacementCapacity >= kKeptText * kSafeByteMax, "no rendering is cut");
static_assert(kConsoleTextCapacity == kSequenceCapacity, "a console sequence fits the decoder's text");
static_assert(kShownStringBytes * kSafeByteMax + 256 < kSequenceReportMax, "a shown string fits a line's reserve");
static_assert(kShownStringBytes < 256 && kTitleCapacity < 65536, "the shown lengths fit their counts");

#endif
