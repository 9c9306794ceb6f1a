// A byte source over memory, shared by the unit tests, the fuzz target and
// the benchmarks: it hands the scanner the bytes of a buffer, whole or in
// reads of chosen or varying sizes, and can fail at a chosen place.
#ifndef SEQWARD2_MEMORY_SOURCE_H
#define SEQWARD2_MEMORY_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan.h"

namespace memory_source {

constexpr size_t kNever = static_cast<size_t>(-1);

/// The bytes to give, and how: at most chunk a read (1 to chunk, in an order fixed by pattern, when pattern is not 0); a read at or after failAt fails.
struct MemorySource {
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    size_t chunk = kNever;
    size_t failAt = kNever;
    uint32_t pattern = 0;
};

/// ByteSource::read over a MemorySource.
inline long readMemory(void* context, unsigned char* buffer, size_t size) {
    MemorySource& source = *static_cast<MemorySource*>(context);
    if (source.position >= source.failAt) return -1;
    size_t take = source.size - source.position;
    if (take > size) take = size;
    size_t chunk = source.chunk;
    if (source.pattern != 0 && chunk != kNever) {
        source.pattern = source.pattern * 1103515245u + 12345u;
        chunk = 1 + (source.pattern >> 16) % chunk;
    }
    if (take > chunk) take = chunk;
    if (source.failAt != kNever && source.position + take > source.failAt) take = source.failAt - source.position;
    std::memcpy(buffer, source.data + source.position, take);
    source.position += take;
    return static_cast<long>(take);
}

/// The ByteSource that reads source.
inline ByteSource bytesOf(MemorySource& source) { return ByteSource{readMemory, &source}; }

}  // namespace memory_source

#endif
