// The loops that take a VtReader's events one at a time, for the tests of the
// VT500 reading: a chunk read up to its end, and the end of the input. Each
// counts the calls that broke the interface's promises about *taken.
#ifndef SEQWARD2_TESTS_SUPPORT_VT_PULL_H
#define SEQWARD2_TESTS_SUPPORT_VT_PULL_H

#include <cstddef>

#include "vt.h"

namespace vt_pull {

/// Reads the length bytes at data, each event handed to take in order (which may change the reader's groundText and
/// everyByte between two events); the number of calls whose *taken broke its promise (more than was given, or less
/// than all when no event came).
template <typename Take>
size_t pullVt(VtReader& reader, const unsigned char* data, size_t length, Take&& take) {
    size_t faults = 0;
    for (;;) {
        size_t taken = ~size_t{0};
        const VtEvent* event = vtNext(&reader, data, length, &taken);
        if (taken > length || (event == nullptr && taken != length)) ++faults;
        if (event == nullptr) return faults;
        data += taken < length ? taken : length;
        length -= taken < length ? taken : length;
        take(*event);
    }
}

/// Ends the input, each event handed to take in order; the number of events handed over.
template <typename Take>
size_t finishVt(VtReader& reader, Take&& take) {
    size_t events = 0;
    while (const VtEvent* event = vtFinishNext(&reader)) {
        ++events;
        take(*event);
    }
    return events;
}

}  // namespace vt_pull

#endif
