// Reading numbers out of a mapped table file. The file is little-endian in its
// headers and big-endian inside the compressed blocks; nothing in it is
// guaranteed to be aligned, so every read goes through memcpy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Brenvik {

inline uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Big-endian number of `bytes` bytes (4 or 8) at data[offset], where only the
// first `size` bytes of data exist; bytes past that read as zero. Decoding
// legitimately looks a few bytes beyond the last symbol it needs, and at the
// end of the last block those bytes are not part of the table.
inline uint64_t readBeBounded(const uint8_t* data, size_t size, size_t offset, int bytes) {
    if (offset <= size && size - offset >= size_t(bytes)) {
        if (bytes == 8) {
            uint64_t v;
            std::memcpy(&v, data + offset, 8);
            return __builtin_bswap64(v);
        }
        uint32_t v;
        std::memcpy(&v, data + offset, 4);
        return __builtin_bswap32(v);
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | (offset + size_t(i) < size ? data[offset + size_t(i)] : 0u);
    return v;
}

}  // namespace Brenvik
