#include "common/run_types.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qvd {
namespace {

// Large buffers are aligned to, and sized in, 2 MiB steps, so that Linux can
// back them with huge pages: a gigabyte touched for the first time then
// costs a few hundred page faults instead of a quarter of a million.
constexpr std::size_t large_page_size = std::size_t{2} * 1024 * 1024;
constexpr std::size_t huge_page_threshold = 8 * large_page_size;
constexpr std::size_t small_alignment = 64;

// Asks for huge pages where the system has them; elsewhere a no-op.
void prefer_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(data, size, MADV_HUGEPAGE);  // only a hint: ignored where unsupported
#endif
}

// Hands whole pages back to the system; their contents read as zero after.
void return_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_DONTNEED)
    madvise(data, size, MADV_DONTNEED);
#endif
}

}  // namespace

void SampleBuffer::Release::operator()(std::uint8_t* data) const {
    std::free(data);  // NOLINT(cppcoreguidelines-no-malloc): pairs with aligned_alloc
}

std::optional<SampleBuffer> SampleBuffer::allocate(std::uint64_t element_count) {
    constexpr std::size_t largest = std::numeric_limits<std::size_t>::max() - large_page_size;
    if (element_count > largest / sample_image_size) {
        return std::nullopt;
    }
    const auto byte_count = static_cast<std::size_t>(element_count) * sample_image_size;
    if (byte_count == 0) {
        return SampleBuffer(Storage(nullptr), 0, false);
    }
    // Small buffers keep their own size: rounding them up to a huge page
    // would only clear memory that is never used.
    const bool large = byte_count >= huge_page_threshold;
    const std::size_t alignment = large ? large_page_size : small_alignment;
    const std::size_t rounded = (byte_count + alignment - 1) / alignment * alignment;
    // Left uninitialised on purpose, see the declaration.
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): aligned, uninitialised and freed by Release
    Storage data(static_cast<std::uint8_t*>(std::aligned_alloc(alignment, rounded)));
    if (!data) {
        return std::nullopt;
    }
    if (large) {
        prefer_huge_pages(data.get(), rounded);
    }
    return SampleBuffer(std::move(data), element_count, large);
}

void SampleBuffer::release_front(std::size_t byte_offset) {
    if (!page_aligned_) {
        return;
    }
    const std::size_t whole_pages = std::min(byte_offset, byte_size()) / large_page_size * large_page_size;
    if (whole_pages > released_) {
        return_pages(data_.get() + released_, whole_pages - released_);
        released_ = whole_pages;
    }
}

std::span<const std::uint8_t> SampleBuffer::trace(std::uint64_t t, std::uint32_t samples) const {
    const std::size_t trace_bytes = std::size_t{samples} * sample_image_size;
    return bytes().subspan(static_cast<std::size_t>(t) * trace_bytes, trace_bytes);
}

}  // namespace qvd
