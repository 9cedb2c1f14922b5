// Reading the raw recording: headerless signed 16-bit little-endian samples,
// traces back to back. Counts the whole samples and reads them in blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "common/result.h"
#include "platform/platform.h"

namespace qvd {

// Bytes in one raw input sample.
inline constexpr std::size_t raw_sample_size = 2;

// Whole 2-byte samples in an input whose size is known (a file or a block
// device, as platform::describe_input gives it): the bytes from the
// stream's position to the end, less `skip` bytes of a header, divided by
// 2, rounded down (a trailing odd byte is no sample). Nothing when the
// input is shorter than the header.
[[nodiscard]] std::optional<std::int64_t> count_from_size(const platform::InputDescription& sized, std::uint64_t skip);

// Why reading the input failed.
enum class ReadFailure : std::uint8_t {
    cant_read,  // a read failed (an I/O error), or a seek (putting the stream back, or at a chunk) did
};

// What reading an input to its end counted.
struct ReadCount {
    std::uint64_t bytes = 0;  // bytes read
    bool too_many = false;    // more than the most allowed were read, and reading stopped there:
                              // `bytes` is then only where it stopped
};

// Counts the bytes from the stream's position to its end by reading it in
// large blocks, for an input whose size is not known (a character device,
// a file that reports size 0, a pipe). Stops once more than `most_bytes`
// have been read, so that an endless input (/dev/zero) ends the count too.
// A failed read ends it as a failure; it never waits on an error for an
// end of file that will not come.
[[nodiscard]] Result<ReadCount, ReadFailure> count_by_reading(std::FILE* input, std::uint64_t most_bytes);

// Where a read leaves the stream.
enum class AfterReading : std::uint8_t {
    stay,      // after what it read
    put_back,  // where it stood before (an input that can seek)
};

// Reads as many bytes as `bytes` has room for, or up to the input's end.
// Returns how many were read.
[[nodiscard]] Result<std::size_t, ReadFailure> read_bytes(std::FILE* input, std::span<std::uint8_t> bytes,
                                                          AfterReading after);

// Reads and drops `count` bytes, for a header to skip where the input
// cannot seek. Returns how many there were (fewer when the input ended
// first).
[[nodiscard]] Result<std::uint64_t, ReadFailure> skip_bytes(std::FILE* input, std::uint64_t count);

// Puts each sample's two bytes the other way round, in place: big-endian
// samples become the little-endian ones the rest of the run reads. A
// permutation of bytes, the same on every host.
void swap_sample_bytes(std::span<std::uint8_t> raw);

// Reads as many whole samples as `raw` has room for (raw.size() / 2) from
// the stream's position into `raw`, as they are. Returns how many it read:
// fewer only when the input ended first (a trailing odd byte is no sample).
[[nodiscard]] Result<std::uint64_t, ReadFailure> load_samples(std::FILE* input, std::span<std::uint8_t> raw);

}  // namespace qvd
