// Values shared by the stages of one conversion run: the six console answers
// and the buffer that holds every converted sample.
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

// Every converted sample of a run, in input order, in one contiguous block.
// Element i (0-based) is bytes [4i, 4i + 4): the big-endian IEEE 754 image of
// input sample i. The elements are byte images to be copied to the output,
// never floats to be read back in the host's byte order.
class SampleBuffer {
public:
    // Sized exactly for element_count elements. The memory is left
    // uninitialised: the loader writes every byte, and clearing a
    // gigabyte first would only touch each page twice. Returns nothing when
    // the size does not fit in memory or the allocation fails.
    static std::optional<SampleBuffer> allocate(std::uint64_t element_count);

    [[nodiscard]] std::uint64_t element_count() const { return element_count_; }
    [[nodiscard]] std::span<std::uint8_t> bytes() { return {data_.get(), byte_size()}; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_.get(), byte_size()}; }

    // The elements of trace t (0-based) when each trace holds `samples` elements.
    [[nodiscard]] std::span<const std::uint8_t> trace(std::uint64_t t, std::uint32_t samples) const;

    // Says that bytes [0, byte_offset) will not be read again, so that their
    // memory can go back to the system while the rest is still in use: whole
    // huge pages of a large buffer, on Linux; elsewhere nothing happens.
    // Those bytes may read as zero afterwards.
    void release_front(std::size_t byte_offset);

private:
    struct Release {
        void operator()(std::uint8_t* data) const;
    };
    using Storage = std::unique_ptr<std::uint8_t[], Release>;

    SampleBuffer(Storage data, std::uint64_t element_count, bool page_aligned)
        : data_(std::move(data)), element_count_(element_count), page_aligned_(page_aligned) {}
    [[nodiscard]] std::size_t byte_size() const {
        return static_cast<std::size_t>(element_count_) * sample_image_size;
    }

    Storage data_;
    std::uint64_t element_count_ = 0;
    bool page_aligned_ = false;   // starts on a huge-page boundary
    std::size_t released_ = 0;    // bytes at the front already handed back
};

}  // namespace qvd
