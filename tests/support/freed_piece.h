// A piece of input in a buffer of its own, as a caller that frees or reuses
// its buffer after each call hands it to the library: once the call has
// returned, the bytes are overwritten and the buffer freed, so that the
// address sanitizer stops any later read of it and, without the sanitizer,
// such a read finds other bytes. The buffer comes from malloc, which the
// tests' count of allocations (operator new) leaves out.
#ifndef SEQWARD2_FREED_PIECE_H
#define SEQWARD2_FREED_PIECE_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace freed_piece {

/// The byte a freed piece is overwritten with.
constexpr unsigned char kOverwritten = 0xA5;

/// length bytes copied from data into a buffer of their own, overwritten and freed when the piece goes.
class FreedPiece {
public:
    FreedPiece(const void* data, size_t length)
        : bytes_(static_cast<unsigned char*>(std::malloc(length != 0 ? length : 1))), length_(length) {
        if (bytes_ == nullptr) throw std::bad_alloc();
        if (length != 0) std::memcpy(bytes_, data, length);
    }
    ~FreedPiece() {
        std::memset(bytes_, kOverwritten, length_);
        std::free(bytes_);
    }
    FreedPiece(const FreedPiece&) = delete;
    FreedPiece& operator=(const FreedPiece&) = delete;
    /// The piece's bytes, valid while the piece lives.
    const unsigned char* bytes() const { return bytes_; }
    /// How many.
    size_t length() const { return length_; }

private:
    unsigned char* bytes_;
    size_t length_;
};

}  // namespace freed_piece

#endif
