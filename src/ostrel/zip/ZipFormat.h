#pragma once
// Record signatures, sizes and little-endian field access shared by the zip writer and reader.
#include <cstddef>
#include <cstdint>

namespace Ostrel {
namespace zipfmt {

const uint32_t kLocalSignature = 0x04034B50u;
const uint32_t kCentralSignature = 0x02014B50u;
const uint32_t kDataDescriptorSignature = 0x08074B50u;
const uint32_t kEndSignature = 0x06054B50u;

// Fixed parts of the records, before their variable-length texts.
const std::size_t kLocalHeaderSize = 30;
const std::size_t kCentralRecordSize = 46;
const std::size_t kEndRecordSize = 22;

inline void put16(unsigned char* p, uint32_t n) {
    p[0] = static_cast<unsigned char>(n & 0xFF);
    p[1] = static_cast<unsigned char>((n >> 8) & 0xFF);
}

inline void put32(unsigned char* p, uint32_t n) {
    put16(p, n & 0xFFFF);
    put16(p + 2, (n >> 16) & 0xFFFF);
}

inline uint32_t get16(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

inline uint32_t get32(const unsigned char* p) {
    return get16(p) | (get16(p + 2) << 16);
}

}  // namespace zipfmt
}  // namespace Ostrel
