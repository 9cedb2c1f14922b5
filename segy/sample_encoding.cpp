#include "segy/sample_encoding.h"

#include "segy/big_endian.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvd {

void encode_samples_portable(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto bits = static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        encode_be_float(static_cast<float>(static_cast<std::int16_t>(bits)), images + 4 * i);
    }
}

#if defined(__SSE2__)

namespace {

// Reverses the bytes of each 32-bit lane: SSE2 has no byte shuffle, so the
// bytes of each 16-bit half are swapped with shifts, then the halves.
__m128i byte_swap_32(__m128i lanes) {
    const __m128i halves_swapped = _mm_or_si128(_mm_slli_epi16(lanes, 8), _mm_srli_epi16(lanes, 8));
    constexpr int swap_pairs = _MM_SHUFFLE(2, 3, 0, 1);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(halves_swapped, swap_pairs), swap_pairs);
}

// Four sign-extended 32-bit values to their big-endian float images.
void store_images(__m128i values, std::uint8_t* dst) {
    const __m128i images = byte_swap_32(_mm_castps_si128(_mm_cvtepi32_ps(values)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), images);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

}  // namespace

void encode_samples_sse2(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // x86 is little-endian, so the loaded 16-bit lanes are the samples.
        const __m128i words =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * i));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        // Each sample into the high half of a 32-bit lane, then shifted down
        // with its sign.
        store_images(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16), images + 4 * i);
        store_images(_mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16), images + 4 * i + 16);
    }
    encode_samples_portable(raw + 2 * i, images + 4 * i, count - i);
}

void encode_samples(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_samples_sse2(raw, images, count);
}

#else

void encode_samples(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_samples_portable(raw, images, count);
}

#endif

}  // namespace qvd
