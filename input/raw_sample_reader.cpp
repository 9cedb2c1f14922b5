// Counting raw samples (from the size, or by reading) and reading them in blocks.
#include "input/raw_sample_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/sample_bytes.h"

namespace qvd {
namespace {

// Bytes per block when only counting: nothing is kept, so read big.
constexpr std::size_t count_block_bytes = std::size_t{1024} * 1024;

}  // namespace

std::optional<std::int64_t> count_from_size(const platform::InputDescription& sized, std::uint64_t skip) {
    if (skip > sized.bytes_to_end) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>((sized.bytes_to_end - skip) / raw_sample_size);
}

Result<ReadCount, ReadFailure> count_by_reading(std::FILE* input, std::uint64_t most_bytes) {
    std::vector<std::uint8_t> block(count_block_bytes);
    std::uint64_t byte_count = 0;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), input);
        byte_count += got;
        if (got < block.size()) {
            // A short read means end of file or an error; either ends the count.
            if (std::ferror(input) != 0) {
                return ReadFailure::cant_read;
            }
            return ReadCount{byte_count, byte_count > most_bytes};
        }
        if (byte_count > most_bytes) {
            return ReadCount{byte_count, true};
        }
    }
}

Result<std::size_t, ReadFailure> read_bytes(std::FILE* input, std::span<std::uint8_t> bytes, AfterReading after) {
    const bool put_back = after == AfterReading::put_back;
    std::fpos_t start{};
    if (put_back && std::fgetpos(input, &start) != 0) {
        return ReadFailure::cant_read;
    }
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), input);
    if (got < bytes.size() && std::ferror(input) != 0) {
        return ReadFailure::cant_read;
    }
    if (put_back && std::fsetpos(input, &start) != 0) {
        return ReadFailure::cant_read;
    }
    return got;
}

Result<std::uint64_t, ReadFailure> skip_bytes(std::FILE* input, std::uint64_t count) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(count, count_block_bytes)));
    std::uint64_t skipped = 0;
    while (skipped < count) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count - skipped, block.size()));
        const std::size_t got = std::fread(block.data(), 1, wanted, input);
        skipped += got;
        if (got < wanted && std::ferror(input) != 0) {
            return ReadFailure::cant_read;
        }
        if (got < wanted) {
            return skipped;
        }
    }
    return skipped;
}

// Each pair's bytes exchanged by a rotation of the 16-bit value they make in
// the host's own order: the same exchange on any host, and a loop the
// compiler turns into vector instructions, so that big-endian input keeps
// the plain conversion's speed.
void swap_sample_bytes(std::span<std::uint8_t> raw) {
    std::uint8_t* const bytes = raw.data();
    const std::size_t samples = raw.size() / raw_sample_size;
    for (std::size_t i = 0; i < samples; ++i) {
        std::uint16_t pair = 0;
        std::memcpy(&pair, bytes + i * raw_sample_size, raw_sample_size);
        pair = swap_bytes(pair);
        std::memcpy(bytes + i * raw_sample_size, &pair, raw_sample_size);
    }
}

Result<std::uint64_t, ReadFailure> load_samples(std::FILE* input, std::span<std::uint8_t> raw) {
    const std::size_t wanted = raw.size() / raw_sample_size;
    const std::size_t got = wanted > 0 ? std::fread(raw.data(), raw_sample_size, wanted, input) : 0;
    if (got < wanted && std::ferror(input) != 0) {
        return ReadFailure::cant_read;
    }
    return std::uint64_t{got};
}

}  // namespace qvd
