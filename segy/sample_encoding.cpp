// The ways of encoding raw samples as big-endian IEEE images: a table on
// every host, SSE2 and AVX2 on x86-64, NEON on 64-bit ARM, and the one the
// program calls.
#include "segy/sample_encoding.h"

#include <array>
#include <cstring>
#include <vector>

#include "segy/big_endian.h"

// The ways this build can have besides the table: SSE2 on every x86-64 (and
// x86 built for it), AVX2 on x86-64 where the processor has it (asked at run
// time), NEON on 64-bit ARM. A big-endian aarch64 build keeps the table: its
// vector lanes load the other way round.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QVD_AVX2_AT_RUN_TIME
#endif
#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QVD_NEON
#endif

#if defined(QVD_AVX2_AT_RUN_TIME)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#elif defined(QVD_NEON)
#include <arm_neon.h>
#endif

namespace qvd {
namespace {

// The image of every possible sample, indexed by the sample's 16 raw bits:
// 256 KiB, built once with encode_be_float. Copying 4 bytes from it is
// several times quicker than converting and shifting each sample (which
// compilers also vectorise badly), and it is the same on every host.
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

// One sample at a time, from the table.
void encode_samples_portable(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    const SampleImages& table = sample_images();
    for (std::size_t i = 0; i < count; ++i) {
        const auto bits = static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        std::memcpy(images + 4 * i, table[bits].data(), sample_image_size);
    }
}

#if defined(__SSE2__) || defined(QVD_NEON)

// Runs `encode_eight` (raw[0, 16) to images[0, 32)) over every whole block
// of eight samples; the last few go through a block of eight of their own,
// so that nothing beyond either span is read or written.
template <typename EncodeEight>
void encode_by_eights(const std::uint8_t* raw, std::uint8_t* images, std::size_t count, EncodeEight encode_eight) {
    constexpr std::size_t lanes = 8;
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        encode_eight(raw + 2 * i, images + 4 * i);
    }
    if (const std::size_t rest = count - i; rest > 0) {
        std::array<std::uint8_t, 2 * lanes> raw_block{};
        std::array<std::uint8_t, sample_image_size * lanes> image_block{};
        std::memcpy(raw_block.data(), raw + 2 * i, 2 * rest);
        encode_eight(raw_block.data(), image_block.data());
        std::memcpy(images + 4 * i, image_block.data(), sample_image_size * rest);
    }
}

#endif

#if defined(__SSE2__)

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

// Eight samples, raw[0, 16) to images[0, 32).
void encode_eight(const std::uint8_t* raw, std::uint8_t* images) {
    // x86 is little-endian, so the loaded 16-bit lanes are the samples.
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    // Each sample into the high half of a 32-bit lane, then shifted down
    // with its sign.
    store_images(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16), images);
    store_images(_mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16), images + 16);
}

// Eight samples at a time.
void encode_samples_sse2(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_by_eights(raw, images, count, encode_eight);
}

#endif

#if defined(QVD_NEON)

// Eight samples, raw[0, 16) to images[0, 32).
void encode_eight_neon(const std::uint8_t* raw, std::uint8_t* images) {
    // Little-endian, so the loaded 16-bit lanes are the samples.
    const int16x8_t words = vreinterpretq_s16_u8(vld1q_u8(raw));
    const float32x4_t low = vcvtq_f32_s32(vmovl_s16(vget_low_s16(words)));
    const float32x4_t high = vcvtq_f32_s32(vmovl_high_s16(words));
    // The bytes of each 32-bit lane reversed: big-endian images.
    vst1q_u8(images, vrev32q_u8(vreinterpretq_u8_f32(low)));
    vst1q_u8(images + 16, vrev32q_u8(vreinterpretq_u8_f32(high)));
}

// Eight samples at a time.
void encode_samples_neon(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_by_eights(raw, images, count, encode_eight_neon);
}

#endif

#if defined(QVD_AVX2_AT_RUN_TIME)

bool host_has_avx2() {
    return static_cast<bool>(__builtin_cpu_supports("avx2"));
}

// Sixteen samples at a time, the last few through the SSE2 way.
__attribute__((target("avx2"))) void encode_samples_avx2(const std::uint8_t* raw, std::uint8_t* images,
                                                         std::size_t count) {
    // Reverses the bytes of each 32-bit lane.
    const __m256i byte_swap_32 = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                                  3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    constexpr std::size_t lanes = 8;
    std::size_t i = 0;
    for (; i + 2 * lanes <= count; i += 2 * lanes) {
        for (std::size_t half = 0; half < 2; ++half) {
            const std::size_t at = i + half * lanes;
            // x86 is little-endian, so the loaded 16-bit lanes are the samples.
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * at));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
            const __m256 values = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(words));
            const __m256i images_be = _mm256_shuffle_epi8(_mm256_castps_si256(values), byte_swap_32);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(images + 4 * at), images_be);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        }
    }
    encode_samples_sse2(raw + 2 * i, images + 4 * i, count - i);
}

#endif

// The ways this build and this processor have, in the order of their speed.
std::vector<SampleEncoder> available_encoders() {
    std::vector<SampleEncoder> encoders{{"portable", encode_samples_portable}};
#if defined(__SSE2__)
    encoders.push_back({"sse2", encode_samples_sse2});
#endif
#if defined(QVD_AVX2_AT_RUN_TIME)
    if (host_has_avx2()) {
        encoders.push_back({"avx2", encode_samples_avx2});
    }
#endif
#if defined(QVD_NEON)
    encoders.push_back({"neon", encode_samples_neon});
#endif
    return encoders;
}

}  // namespace

std::span<const SampleEncoder> sample_encoders() {
    static const std::vector<SampleEncoder> encoders = available_encoders();
    return encoders;
}

void encode_samples(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    static const auto fastest = sample_encoders().back().encode;
    fastest(raw, images, count);
}

}  // namespace qvd
