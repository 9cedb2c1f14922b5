// The two bytes of a raw 16-bit sample, as the recording stores them: the
// least significant first (little-endian), two's complement. Byte order is
// put right with shifts, the same on every host.
#pragma once

#include <cstdint>

namespace qvd {

// The sample whose low byte comes first in the recording.
constexpr std::int16_t sample_from_bytes(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8U)));
}

// A 16-bit value with its two bytes the other way round: a big-endian
// sample read as a little-endian one, and back.
constexpr std::uint16_t swap_bytes(std::uint16_t value) {
    return static_cast<std::uint16_t>((value << 8U) | (value >> 8U));
}

constexpr std::uint8_t low_byte(std::int16_t sample) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample));  // the conversion keeps the low 8 bits
}

constexpr std::uint8_t high_byte(std::int16_t sample) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8U);
}

}  // namespace qvd
