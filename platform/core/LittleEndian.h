// Little-endian integers in byte buffers: the one coder of the 16-, 32- and 64-bit fields of every
// file format we read or write (table, memo and index files, bitmaps, metafiles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::le {

inline std::uint16_t get16(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline void put16(void* at, std::uint16_t v) {
    auto* p = static_cast<unsigned char*>(at);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(void* at, std::uint32_t v) {
    auto* p = static_cast<unsigned char*>(at);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put64(void* at, std::uint64_t v) {
    auto* p = static_cast<unsigned char*>(at);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The same at an offset of a byte string; the caller has checked that the bytes are there.
inline std::uint16_t get16(const std::string& b, std::size_t off) {
    return get16(b.data() + off);
}
inline std::uint32_t get32(const std::string& b, std::size_t off) {
    return get32(b.data() + off);
}
inline void put16(std::string& b, std::size_t off, std::uint16_t v) {
    put16(b.data() + off, v);
}
inline void put32(std::string& b, std::size_t off, std::uint32_t v) {
    put32(b.data() + off, v);
}
inline void put64(std::string& b, std::size_t off, std::uint64_t v) {
    put64(b.data() + off, v);
}

// Appended to the end of b.
inline void append16(std::string& b, std::uint16_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
}
inline void append32(std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace plat::le
