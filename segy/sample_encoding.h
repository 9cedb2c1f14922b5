// Raw samples as SEG-Y stores them: each signed 16-bit little-endian input
// sample becomes the 4-byte big-endian image of the IEEE 754 single-precision
// value equal to it. Every 16-bit value is exact as a float, and 0 becomes
// positive zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qvd {

// Bytes in one encoded sample image.
inline constexpr std::size_t sample_image_size = 4;

// Encodes `count` raw samples at raw[0, 2 * count) into `count` images at
// images[0, 4 * count). The two ranges must not overlap; neither need be
// aligned. The fastest way this build and this processor have: the last of
// sample_encoders().
void encode_samples(const std::uint8_t* raw, std::uint8_t* images, std::size_t count);

// One way of encoding samples, as encode_samples does, by name.
struct SampleEncoder {
    const char* name;  // "portable", "sse2", "avx2" or "neon"
    void (*encode)(const std::uint8_t* raw, std::uint8_t* images, std::size_t count);
};

// Every way this build and this processor have: the portable one (a table,
// on every host) first, the fastest, which encode_samples takes, last.
[[nodiscard]] std::span<const SampleEncoder> sample_encoders();

}  // namespace qvd
