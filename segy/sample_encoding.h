// Raw samples as SEG-Y stores them: each signed 16-bit little-endian input
// sample becomes the big-endian image of the same value in the output's
// sample format: IEEE 754 single precision (4 bytes), IBM hexadecimal
// floating point (4 bytes) or a 16-bit two's complement integer (2 bytes).
// Every 16-bit value is exact in each, and 0 becomes positive zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/run_types.h"

namespace qvd {

// Bytes in one encoded sample image of `format`.
[[nodiscard]] std::size_t sample_image_size(SampleFormat format);

// Encodes `count` raw samples at raw[0, 2 * count) into `count` images at
// images[0, sample_image_size(format) * count). The two ranges must not
// overlap; neither need be aligned. The fastest way this build and this
// processor have: the last of sample_encoders(format).
void encode_samples(SampleFormat format, const std::uint8_t* raw, std::uint8_t* images, std::size_t count);

// One way of encoding samples, as encode_samples does, by name.
struct SampleEncoder {
    const char* name;  // "portable", "sse2", "avx2" or "neon"
    void (*encode)(const std::uint8_t* raw, std::uint8_t* images, std::size_t count);
};

// Every way this build and this processor have for `format`: the portable
// one (a table or a loop of shifts, on every host) first, the fastest,
// which encode_samples takes, last.
[[nodiscard]] std::span<const SampleEncoder> sample_encoders(SampleFormat format);

}  // namespace qvd
