// Counting raw samples (from the size, or by reading) and reading them in blocks.
#include "input/raw_sample_reader.h"

#include <vector>

namespace qvd {
namespace {

// Bytes per block when only counting: nothing is kept, so read big.
constexpr std::size_t count_block_bytes = std::size_t{1024} * 1024;

}  // namespace

std::int64_t count_from_size(const platform::InputDescription& sized) {
    return static_cast<std::int64_t>(sized.bytes_to_end / raw_sample_size);
}

std::optional<ReadCount> count_by_reading(std::FILE* input, std::int64_t most) {
    std::vector<std::uint8_t> block(count_block_bytes);
    std::uint64_t byte_count = 0;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), input);
        byte_count += got;
        const auto samples = static_cast<std::int64_t>(byte_count / raw_sample_size);
        if (got < block.size()) {
            // A short read means end of file or an error; either ends the count.
            if (std::ferror(input) != 0) {
                return std::nullopt;
            }
            return ReadCount{samples, samples > most};
        }
        if (samples > most) {
            return ReadCount{samples, true};
        }
    }
}

std::optional<std::uint64_t> load_samples(std::FILE* input, std::span<std::uint8_t> raw) {
    const std::size_t wanted = raw.size() / raw_sample_size;
    const std::size_t got = wanted > 0 ? std::fread(raw.data(), raw_sample_size, wanted, input) : 0;
    if (got < wanted && std::ferror(input) != 0) {
        return std::nullopt;
    }
    return got;
}

std::optional<std::uint64_t> peek_samples(std::FILE* input, std::span<std::uint8_t> raw) {
    std::fpos_t start{};
    if (std::fgetpos(input, &start) != 0) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> got = load_samples(input, raw);
    if (std::fsetpos(input, &start) != 0) {
        return std::nullopt;
    }
    return got;
}

}  // namespace qvd
