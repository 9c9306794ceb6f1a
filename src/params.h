// Parameter splitting, and the descriptions of modes and renditions.
#ifndef SEQWARD2_PARAMS_H
#define SEQWARD2_PARAMS_H

#include <cstddef>
#include <cstdint>
#include "capacities.h"
#include "sink.h"

/// Splits a sequence's text (length bytes, final byte last; a NUL ends it early) into at most kMaxParameters values; gives their count.
int splitParameters(const char* text, size_t length, int16_t* values);

/// The Set Mode detail line for a first value.
const Line& setModeLine(int16_t value);

/// The Reset Mode detail line for a first value.
const Line& resetModeLine(int16_t value);

/// The Set Graphics Rendition detail line for one value.
const Line& renditionLine(int16_t value);

#endif
