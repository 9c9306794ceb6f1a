// Parameter splitting, and the descriptions of modes and renditions.
#ifndef SEQWARD2_PARAMS_H
#define SEQWARD2_PARAMS_H

#include <cstddef>
#include <cstdint>
#include "capacities.h"
#include "sink.h"

/// Splits a sequence's text (length bytes, final byte last; a NUL ends it early) into at most kMaxParameters values; gives their count, *cut telling whether one was lost: more values followed, or one was past 64 signed bits (it wraps).
int splitParameters(const char* text, size_t length, int64_t* values, bool* cut);

/// A value as the classic console takes it: its low 16 bits, signed.
inline int16_t classicValue(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

/// The Set Mode detail line for a first value.
const Line& setModeLine(int16_t value);

/// The Reset Mode detail line for a first value.
const Line& resetModeLine(int16_t value);

/// The Set Graphics Rendition detail line for one value.
const Line& renditionLine(int16_t value);

#endif
