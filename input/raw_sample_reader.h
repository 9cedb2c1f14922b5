// Reading the raw recording: headerless signed 16-bit little-endian samples,
// traces back to back. Counts the whole samples and turns them into
// big-endian IEEE 754 single-precision images.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "common/run_types.h"

namespace qvd {

// Bytes in one raw input sample.
inline constexpr std::size_t raw_sample_size = 2;

// Number of whole 2-byte samples from the stream's position to its end: the
// byte count divided by 2, rounded down (a trailing odd byte is no sample).
// A regular file is counted from its size and left where it is, for the
// conversion to read from there. Anything else is read in large blocks to
// its end; that stops early, returning some number above `most`, once more
// than `most` samples have been seen, so that an endless input (a device)
// still ends the count. Returns nothing when a read fails; it never waits on
// an error for an end of file that will not come.
[[nodiscard]] std::optional<std::int64_t> count_samples(std::FILE* input, std::int64_t most);

// Reads up to `count` samples from the stream's position and stores the
// image of the i-th sample read in element i of `buffer`; the run calls it
// once per window. Returns how many whole samples it read: fewer than
// `count` only when the input ended first (a trailing odd byte is no
// sample). Returns nothing when a read fails, or when the buffer is too small.
[[nodiscard]] std::optional<std::uint64_t> load_samples(std::FILE* input, SampleBuffer& buffer, std::uint64_t count);

// Stores the IEEE 754 single-precision bits of `value` into dst[0..3], most
// significant byte (sign and high exponent bits) first, whatever the host's
// byte order. dst need not be aligned.
inline void encode_be_float(float value, std::uint8_t* dst) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    dst[0] = static_cast<std::uint8_t>(bits >> 24);
    dst[1] = static_cast<std::uint8_t>(bits >> 16);
    dst[2] = static_cast<std::uint8_t>(bits >> 8);
    dst[3] = static_cast<std::uint8_t>(bits);
}

// Converts `count` raw samples at data[0, 2 * count) (2 bytes each,
// little-endian signed) in place into `count` elements at data[0, 4 * count)
// (4 bytes each). Every 16-bit value is exact as a float, and 0 becomes
// positive zero. `data` must have room for the elements.
void convert_samples_in_place(std::uint8_t* data, std::size_t count);

}  // namespace qvd
