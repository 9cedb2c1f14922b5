// Reading the raw recording: headerless signed 16-bit little-endian samples,
// traces back to back. Counts the whole samples and reads them in blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "platform/platform.h"

namespace qvd {

// Bytes in one raw input sample.
inline constexpr std::size_t raw_sample_size = 2;

// Number of whole 2-byte samples from the stream's position to its end: the
// byte count divided by 2, rounded down (a trailing odd byte is no sample).
// An input of a known size (`input_is`, from platform::describe_input) is
// counted from that size, nothing is read and the stream stays where it is,
// for the conversion to read from there. Anything else is read in large
// blocks to its end; that stops early, returning some number above `most`,
// once more than `most` samples have been seen, so that an endless input (a
// device) still ends the count. Returns nothing when a read fails; it never
// waits on an error for an end of file that will not come.
[[nodiscard]] std::optional<std::int64_t> count_samples(std::FILE* input, const platform::InputDescription& input_is,
                                                        std::int64_t most);

// Reads as many whole samples as `raw` has room for (raw.size() / 2) from
// the stream's position into `raw`, as they are. Returns how many it read:
// fewer only when the input ended first (a trailing odd byte is no sample).
// Returns nothing when a read fails.
[[nodiscard]] std::optional<std::uint64_t> load_samples(std::FILE* input, std::span<std::uint8_t> raw);

// Reads like load_samples, then puts the stream back where it stood, so that
// the conversion still starts at the first sample. For an input that can
// seek: a file or a block device. Nothing when a read or the seek fails.
[[nodiscard]] std::optional<std::uint64_t> peek_samples(std::FILE* input, std::span<std::uint8_t> raw);

}  // namespace qvd
