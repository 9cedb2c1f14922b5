// Big-endian byte images of the numbers SEG-Y stores: 16- and 32-bit two's
// complement integers and IEEE 754 single-precision floats. Bytes are put
// with shifts, so the result is the same on every host, and the destination
// need not be aligned.
#pragma once

#include <bit>
#include <cstdint>

namespace qvd {

// Stores the low 16 bits of a two's complement value into dst[0..1], most
// significant byte first.
inline void encode_be16(std::int32_t value, std::uint8_t* dst) {
    const auto bits = static_cast<std::uint32_t>(value);
    dst[0] = static_cast<std::uint8_t>(bits >> 8);
    dst[1] = static_cast<std::uint8_t>(bits);
}

// Stores a 32-bit two's complement value into dst[0..3], most significant
// byte first.
inline void encode_be32(std::int32_t value, std::uint8_t* dst) {
    const auto bits = static_cast<std::uint32_t>(value);
    dst[0] = static_cast<std::uint8_t>(bits >> 24);
    dst[1] = static_cast<std::uint8_t>(bits >> 16);
    dst[2] = static_cast<std::uint8_t>(bits >> 8);
    dst[3] = static_cast<std::uint8_t>(bits);
}

// Stores the IEEE 754 single-precision bits of `value` into dst[0..3], most
// significant byte (sign and high exponent bits) first.
inline void encode_be_float(float value, std::uint8_t* dst) {
    encode_be32(std::bit_cast<std::int32_t>(value), dst);
}

}  // namespace qvd
