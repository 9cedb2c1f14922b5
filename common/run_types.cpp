/*
 * Allocates a buffer of sample images, reporting failure as an empty optional, and gives read-only
 * views of its back-to-back traces.
 */
#include "common/run_types.h"

#include <limits>
#include <new>

namespace qvd {

std::optional<SampleBuffer> SampleBuffer::allocate(std::uint64_t element_count) {
    // Dividing the limit keeps the product below from wrapping to a small size.
    if (element_count > std::numeric_limits<std::size_t>::max() / sample_image_size) {
        return std::nullopt;
    }
    const auto byte_count = static_cast<std::size_t>(element_count) * sample_image_size;
    // Default-initialised on purpose, see the declaration.
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[byte_count]);
    if (!data) {
        return std::nullopt;
    }
    return SampleBuffer(std::move(data), element_count);
}

std::span<const std::uint8_t> SampleBuffer::trace(std::uint64_t i, std::uint32_t samples) const {
    const std::size_t trace_bytes = std::size_t{samples} * sample_image_size;
    // With 100 samples, trace 2 starts at element 200; the caller keeps i in range.
    return bytes().subspan(static_cast<std::size_t>(i) * trace_bytes, trace_bytes);
}

}  // namespace qvd
