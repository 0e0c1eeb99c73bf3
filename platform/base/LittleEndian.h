// Little-endian loads and stores for on-disk structures (FAT boot sectors,
// directory entries, WAV headers, host attribute records). Every field is
// read and written through these at a named offset, never through a packed
// struct laid over the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// The 16-bit little-endian value at p.
inline uint16_t load16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The 32-bit little-endian value at p.
inline uint32_t load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The values at offset at of bytes read as text; the bytes must be there.
inline uint16_t load16(std::string_view bytes, size_t at) {
    return load16(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}
inline uint32_t load32(std::string_view bytes, size_t at) {
    return load32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// The 32-bit big-endian value at p (the VHD footer is big-endian).
inline uint32_t load32be(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[0]) << 24;
}

// Stores v at p, little-endian.
inline void store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Stores v at p, little-endian.
inline void store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace platform
