#include "input/raw_sample_reader.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/platform.h"

namespace qvd {
namespace {

// Bytes per block when only counting: nothing is kept, so read big.
constexpr std::size_t count_block_bytes = std::size_t{1024} * 1024;

// The element for every possible sample, indexed by the sample's 16 raw
// bits. There are only 65536 of them, so samples are converted by copying
// 4 bytes each from this 256 KiB table, which stays in cache; that is
// several times quicker than converting each value on the way.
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

std::optional<std::int64_t> count_samples(std::FILE* input, std::int64_t most) {
    if (const auto bytes = platform::bytes_to_end(input)) {
        return static_cast<std::int64_t>(*bytes / raw_sample_size);
    }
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
        if (byte_count / raw_sample_size > static_cast<std::uint64_t>(most)) {
            break;
        }
    }
    return static_cast<std::int64_t>(byte_count / raw_sample_size);
}

std::optional<std::uint64_t> load_samples(std::FILE* input, SampleBuffer& buffer, std::uint64_t count) {
    if (count > buffer.element_count()) {
        return std::nullopt;
    }
    // The raw samples land in the front half of the window and are widened
    // where they lie, so no other buffer is needed.
    const auto n = static_cast<std::size_t>(count);
    std::uint8_t* data = buffer.bytes().data();
    const std::size_t got = n > 0 ? std::fread(data, raw_sample_size, n, input) : 0;
    if (got < n && std::ferror(input) != 0) {
        return std::nullopt;
    }
    convert_samples_in_place(data, got);
    return got;
}

void convert_samples_in_place(std::uint8_t* data, std::size_t count) {
    const SampleImages& images = sample_images();
    // Last sample first: element i covers raw samples 2i and 2i + 1, which
    // lie at or after sample i and have been converted already, so every
    // raw sample is read before its bytes are overwritten.
    for (std::size_t i = count; i-- > 0;) {
        const auto bits = static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        std::memcpy(data + 4 * i, images[bits].data(), sample_image_size);
    }
}

}  // namespace qvd
