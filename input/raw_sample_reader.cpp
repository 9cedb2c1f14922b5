#include "input/raw_sample_reader.h"

#include <algorithm>
#include <vector>

namespace qvd {
namespace {

// Samples per block read: 128 KiB of input, small enough to stay in cache
// between the read and the conversion, large enough to keep system calls rare.
constexpr std::size_t block_samples = std::size_t{64} * 1024;

// Bytes per block when only counting: nothing is kept, so read big.
constexpr std::size_t count_block_bytes = std::size_t{1024} * 1024;

}  // namespace

std::optional<std::int64_t> count_samples(std::FILE* input) {
    std::vector<std::uint8_t> block(count_block_bytes);
    std::uint64_t byte_count = 0;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), input);
        byte_count += got;
        if (got < block.size()) {
            // A short read means end of file or an error; either ends the count.
            if (std::ferror(input) != 0) {
                return std::nullopt;
            }
            break;
        }
    }
    return static_cast<std::int64_t>(byte_count / raw_sample_size);
}

bool load_samples(std::FILE* input, SampleBuffer& buffer, std::uint64_t count) {
    if (count > buffer.element_count()) {
        return false;
    }
    std::vector<std::uint8_t> block(block_samples * raw_sample_size);
    std::uint8_t* dst = buffer.bytes().data();
    std::uint64_t remaining = count;
    while (remaining > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, block_samples));
        if (std::fread(block.data(), raw_sample_size, want, input) != want) {
            return false;
        }
        convert_samples(block.data(), want, dst);
        dst += want * sample_image_size;
        remaining -= want;
    }
    return true;
}

void convert_samples(const std::uint8_t* raw, std::size_t count, std::uint8_t* dst) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto bits = static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        const auto value = static_cast<std::int16_t>(bits);
        encode_be_float(static_cast<float>(value), dst + 4 * i);
    }
}

}  // namespace qvd
