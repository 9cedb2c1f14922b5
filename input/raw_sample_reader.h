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

// Whole 2-byte samples in an input whose size is known (a file or a block
// device, as platform::describe_input gives it): the bytes from the
// stream's position to the end, divided by 2, rounded down (a trailing odd
// byte is no sample).
[[nodiscard]] std::int64_t count_from_size(const platform::InputDescription& sized);

// What reading an input to its end counted.
struct ReadCount {
    std::int64_t samples = 0;  // whole samples read
    bool too_many = false;     // more than the most allowed were read, and reading stopped there:
                               // `samples` is then only where it stopped
};

// Counts the whole samples from the stream's position to its end by
// reading it in large blocks, for an input whose size is not known (a
// character device, a file that reports size 0). Stops once more than
// `most` samples have been read, so that an endless input (/dev/zero) ends
// the count too. Nothing when a read fails; it never waits on an error for
// an end of file that will not come.
[[nodiscard]] std::optional<ReadCount> count_by_reading(std::FILE* input, std::int64_t most);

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
