#include "input/raw_sample_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace qvd {
namespace {

// Samples per block read: 128 KiB of input, small enough to stay in cache
// between the read and the conversion, large enough to keep system calls rare.
constexpr std::size_t block_samples = std::size_t{64} * 1024;

// Bytes per block when only counting: nothing is kept, so read big.
constexpr std::size_t count_block_bytes = std::size_t{1024} * 1024;

// The element for every possible sample, indexed by the sample's 16 raw
// bits. There are only 65536 of them, so a gigabyte of samples is converted
// by copying 4 bytes each from this 256 KiB table, which stays in cache; that
// is several times quicker than converting each value on the way.
using SampleImages = std::array<std::array<std::uint8_t, sample_image_size>, 65536>;

const SampleImages& sample_images() {
    static const SampleImages images = [] {
        SampleImages table{};
        for (std::size_t bits = 0; bits < table.size(); ++bits) {
            const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
            encode_be_float(static_cast<float>(value), table[bits].data());
        }
        return table;
    }();
    return images;
}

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
    const SampleImages& images = sample_images();
    for (std::size_t i = 0; i < count; ++i) {
        const auto bits = static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        std::memcpy(dst + 4 * i, images[bits].data(), sample_image_size);
    }
}

}  // namespace qvd
