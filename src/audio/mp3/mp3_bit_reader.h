#pragma once
// Most-significant-bit-first reader over a byte buffer. Reads past the end deliver zero bits,
// so a damaged frame can ask for any number of bits without reading outside the buffer; the
// bit position keeps counting so callers can tell how far they overran.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace aircaster::mp3 {

class Mp3BitReader {
public:
    Mp3BitReader() = default;
    Mp3BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Moves to an absolute bit position.
    void seekBits(size_t bitPos) {
        next_ = bitPos >> 3;
        cache_ = 0;
        cacheBits_ = 0;
        refill();
        unsigned skip = static_cast<unsigned>(bitPos & 7);
        cache_ <<= skip;
        cacheBits_ -= static_cast<int>(skip);
    }

    size_t bitPosition() const { return next_ * 8 - static_cast<size_t>(cacheBits_); }

    // The next 32 bits without consuming them (zeros past the end).
    uint32_t peek32() {
        if (cacheBits_ < 32) refill();
        return static_cast<uint32_t>(cache_ >> 32);
    }

    // Consumes n bits (n <= 32) that a peek has shown.
    void skip(int n) {
        cache_ <<= n;
        cacheBits_ -= n;
    }

    // Reads n bits, 0 <= n <= 32.
    uint32_t read(int n) {
        if (n == 0) return 0;
        if (cacheBits_ < n) refill();
        uint32_t v = static_cast<uint32_t>(cache_ >> (64 - n));
        cache_ <<= n;
        cacheBits_ -= n;
        return v;
    }

    uint32_t readBit() { return read(1); }

private:
    // Tops the cache up to at least 56 valid bits.
    void refill() {
        if (next_ + 8 <= size_) {
            uint64_t v;
            std::memcpy(&v, data_ + next_, 8);
            v = __builtin_bswap64(v);
            cache_ |= v >> cacheBits_;
            size_t take = static_cast<size_t>((63 - cacheBits_) >> 3);
            next_ += take;
            cacheBits_ += static_cast<int>(take * 8);
            return;
        }
        while (cacheBits_ <= 56) {
            uint64_t byte = next_ < size_ ? data_[next_] : 0;
            cache_ |= byte << (56 - cacheBits_);
            ++next_;
            cacheBits_ += 8;
        }
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t next_ = 0;     // index of the next byte to enter the cache
    uint64_t cache_ = 0;  // valid bits at the top
    int cacheBits_ = 0;
};

}  // namespace aircaster::mp3
