// Values shared by the stages of one conversion run: the six console answers
// and the window of converted samples on their way to the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace qvd {

// The six answers typed at the console, in the order they are asked.
// None of them changes once it has been read.
struct RunParameters {
    std::int32_t samples = 0;   // samples per trace; the run accepts 1 to 65535
    std::int32_t interval = 0;  // sample interval, written as typed; SEG-Y reads it as microseconds
    std::int32_t ffid0 = 0;     // field file identifier of the first trace
    std::int32_t ffid_inc = 0;  // added to the field file identifier after each trace
    std::int32_t chan0 = 0;     // channel number of the first trace
    std::int32_t chan_inc = 0;  // added to the channel number after each trace
};

// Bytes in one SampleBuffer element: a big-endian IEEE 754 single-precision image.
inline constexpr std::size_t sample_image_size = 4;

// A window of converted samples: the samples of a few whole traces, in input
// order, in one contiguous block that the run fills and writes out again and
// again. Element i (0-based) is bytes [4i, 4i + 4): the big-endian IEEE 754
// image of the i-th sample loaded into the window. The elements are byte
// images to be copied to the output, never floats to be read back in the
// host's byte order.
class SampleBuffer {
public:
    // Room for element_count elements, left uninitialised: the loader writes
    // every byte it hands on. Returns nothing when the size does not fit in
    // memory or the allocation fails.
    static std::optional<SampleBuffer> allocate(std::uint64_t element_count);

    [[nodiscard]] std::uint64_t element_count() const { return element_count_; }
    [[nodiscard]] std::span<std::uint8_t> bytes() { return {data_.get(), byte_size()}; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_.get(), byte_size()}; }

    // The elements of the window's trace i (0-based within the window) when
    // each trace holds `samples` elements.
    [[nodiscard]] std::span<const std::uint8_t> trace(std::uint64_t i, std::uint32_t samples) const;

private:
    SampleBuffer(std::unique_ptr<std::uint8_t[]> data, std::uint64_t element_count)
        : data_(std::move(data)), element_count_(element_count) {}
    [[nodiscard]] std::size_t byte_size() const {
        return static_cast<std::size_t>(element_count_) * sample_image_size;
    }

    std::unique_ptr<std::uint8_t[]> data_;
    std::uint64_t element_count_ = 0;
};

}  // namespace qvd
