// The ways of encoding raw samples as big-endian images of each sample
// format: tables and shifts on every host, SSE2 and AVX2 on x86-64, NEON on
// 64-bit ARM, and the one the program calls.
#include "segy/sample_encoding.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/sample_bytes.h"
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
// 256 KiB a format, built once. Copying 4 bytes from it is several times
// quicker than converting and shifting each sample (which compilers also
// vectorise badly), and it is the same on every host.
using SampleImages = std::array<std::array<std::uint8_t, 4>, 65536>;

// The IBM hexadecimal floating-point bits of a 16-bit value, exact: sign,
// a base-16 exponent biased by 64, and a 24-bit fraction whose first hex
// digit is not zero (0 is all zeros).
std::uint32_t ibm_bits(std::int16_t value) {
    if (value == 0) {
        return 0;
    }
    const std::uint32_t sign = value < 0 ? 0x80000000U : 0U;
    std::uint32_t fraction = value < 0 ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(value))
                                       : static_cast<std::uint32_t>(value);
    // IBM's exponent is a power of 16 biased by 64; a 24-bit fraction (six
    // hexadecimal digits) times 16^6 is the value itself, and normalised it
    // has a first hexadecimal digit that is not 0.
    constexpr std::uint32_t exponent_bias = 64;
    constexpr std::uint32_t fraction_digits = 6;
    constexpr std::uint32_t first_digit = 0x00F00000U;
    std::uint32_t exponent = exponent_bias + fraction_digits;
    while ((fraction & first_digit) == 0) {
        fraction <<= 4U;
        --exponent;
    }
    return sign | (exponent << 24U) | fraction;
}

template <typename Image>
SampleImages table_of(Image image) {
    SampleImages table{};
    for (std::size_t bits = 0; bits < table.size(); ++bits) {
        image(static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)), table[bits].data());
    }
    return table;
}

const SampleImages& ieee_images() {
    static const SampleImages images =
        table_of([](std::int16_t value, std::uint8_t* dst) { encode_be_float(static_cast<float>(value), dst); });
    return images;
}

const SampleImages& ibm_images() {
    static const SampleImages images = table_of(
        [](std::int16_t value, std::uint8_t* dst) { encode_be32(static_cast<std::int32_t>(ibm_bits(value)), dst); });
    return images;
}

void encode_from_table(const SampleImages& table, const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto bits = static_cast<std::uint16_t>(sample_from_bytes(raw[2 * i], raw[2 * i + 1]));
        std::memcpy(images + 4 * i, table[bits].data(), 4);
    }
}

// One sample at a time, from the table.
void encode_ieee_portable(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_from_table(ieee_images(), raw, images, count);
}

void encode_ibm_portable(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_from_table(ibm_images(), raw, images, count);
}

// The two bytes of each sample the other way round.
void encode_int16_portable(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        images[2 * i] = raw[2 * i + 1];
        images[2 * i + 1] = raw[2 * i];
    }
}

#if defined(__SSE2__) || defined(QVD_NEON)

// Runs `encode_eight` (raw[0, 16) to images[0, 8 x ImageSize)) over every
// whole block of eight samples; the last few go through a block of eight
// of their own, so that nothing beyond either span is read or written.
template <std::size_t ImageSize, typename EncodeEight>
void encode_by_eights(const std::uint8_t* raw, std::uint8_t* images, std::size_t count, EncodeEight encode_eight) {
    constexpr std::size_t lanes = 8;
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        encode_eight(raw + 2 * i, images + ImageSize * i);
    }
    if (const std::size_t rest = count - i; rest > 0) {
        std::array<std::uint8_t, 2 * lanes> raw_block{};
        std::array<std::uint8_t, ImageSize * lanes> image_block{};
        std::memcpy(raw_block.data(), raw + 2 * i, 2 * rest);
        encode_eight(raw_block.data(), image_block.data());
        std::memcpy(images + ImageSize * i, image_block.data(), ImageSize * rest);
    }
}

#endif

#if defined(__SSE2__)

// The IBM encoders' 16-bit lanes: the shifts that normalise a magnitude,
// the exponent byte of four hex digits (64 + 4) and the sign bit of that byte.
constexpr int ibm_byte_bits = 8;
constexpr int ibm_nibble_bits = 4;
constexpr int ibm_top_nibble_at = 12;
constexpr short ibm_four_digits = 64 + 4;
constexpr short ibm_sign_bit = 0x80;

// Reverses the bytes of each 32-bit lane: SSE2 has no byte shuffle, so the
// bytes of each 16-bit half are swapped with shifts, then the halves.
__m128i byte_swap_32(__m128i lanes) {
    const __m128i halves_swapped = _mm_or_si128(_mm_slli_epi16(lanes, 8), _mm_srli_epi16(lanes, 8));
    constexpr int swap_pairs = _MM_SHUFFLE(2, 3, 0, 1);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(halves_swapped, swap_pairs), swap_pairs);
}

// Eight samples, one in each 16-bit lane, to their IBM images, worked out
// in 16-bit lanes. A magnitude a of n hex digits (1 to 4) has the fraction
// a << (24 - 4n), whose low byte is always 0, so the image is the byte
// sign | (64 + n) and then the 16 bits t = a << (16 - 4n), and a last 0
// byte. t is found by normalising a: shifted 8 bits up where its top byte
// is 0, then 4 where its top nibble is; each shift takes one hex digit off
// n. In memory order, each image is the 16-bit lane of its first two bytes
// and the lane of its last two.
struct IbmHalves {
    __m128i first_two;  // sign | (64 + n), then t's high byte
    __m128i last_two;   // t's low byte, then 0
};

// `shifted` where `fits` is all ones, `value` elsewhere.
__m128i select(__m128i fits, __m128i shifted, __m128i value) {
    return _mm_or_si128(_mm_and_si128(fits, shifted), _mm_andnot_si128(fits, value));
}

IbmHalves ibm_halves(__m128i samples) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i negative = _mm_srai_epi16(samples, 15);
    // -32768 gives 0x8000: its magnitude, unsigned.
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(samples, negative), negative);
    const __m128i top_byte_zero = _mm_cmpeq_epi16(_mm_srli_epi16(magnitude, ibm_byte_bits), zero);
    const __m128i by_byte = select(top_byte_zero, _mm_slli_epi16(magnitude, ibm_byte_bits), magnitude);
    const __m128i top_nibble_zero = _mm_cmpeq_epi16(_mm_srli_epi16(by_byte, ibm_top_nibble_at), zero);
    const __m128i top = select(top_nibble_zero, _mm_slli_epi16(by_byte, ibm_nibble_bits), by_byte);
    // 64 + 4 digits, less two for a byte shifted and one for a nibble (the
    // masks are -1 where they hold); 0 for a magnitude of 0.
    const __m128i exponent = _mm_add_epi16(_mm_add_epi16(top_byte_zero, top_byte_zero),
                                           _mm_add_epi16(top_nibble_zero, _mm_set1_epi16(ibm_four_digits)));
    const __m128i sign = _mm_and_si128(negative, _mm_set1_epi16(ibm_sign_bit));
    const __m128i first = _mm_andnot_si128(_mm_cmpeq_epi16(magnitude, zero), _mm_or_si128(sign, exponent));
    // Little-endian lanes: byte 0 of a lane is its low byte.
    const __m128i low_byte = _mm_set1_epi16(0xFF);
    return {_mm_or_si128(first, _mm_andnot_si128(low_byte, top)), _mm_and_si128(top, low_byte)};
}

// Four sign-extended 32-bit values to their big-endian float images.
void store_ieee(__m128i values, std::uint8_t* dst) {
    const __m128i images = byte_swap_32(_mm_castps_si128(_mm_cvtepi32_ps(values)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), images);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// Eight samples, raw[0, 16) to images[0, 32), through `store`.
template <void (*Store)(__m128i, std::uint8_t*)>
void encode_eight(const std::uint8_t* raw, std::uint8_t* images) {
    // x86 is little-endian, so the loaded 16-bit lanes are the samples.
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    // Each sample into the high half of a 32-bit lane, then shifted down
    // with its sign.
    Store(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16), images);
    Store(_mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16), images + 16);
}

// Eight samples, raw[0, 16) to their big-endian 16-bit images[0, 16).
void encode_eight_int16(const std::uint8_t* raw, std::uint8_t* images) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    const __m128i swapped = _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(images), swapped);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// Eight samples at a time.
void encode_ieee_sse2(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_by_eights<4>(raw, images, count, encode_eight<store_ieee>);
}

void encode_eight_ibm(const std::uint8_t* raw, std::uint8_t* images) {
    // x86 is little-endian, so the loaded 16-bit lanes are the samples.
    const IbmHalves halves = ibm_halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw)));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(images), _mm_unpacklo_epi16(halves.first_two, halves.last_two));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(images + 16), _mm_unpackhi_epi16(halves.first_two, halves.last_two));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

void encode_ibm_sse2(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_by_eights<4>(raw, images, count, encode_eight_ibm);
}

void encode_int16_sse2(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_by_eights<2>(raw, images, count, encode_eight_int16);
}

#endif

#if defined(QVD_NEON)

// Four floats holding whole numbers of at most 16 bits to their IBM bits:
// the float's binary exponent e (value = 0.1f x 2^e) gives the hex exponent
// ceil(e / 4), and the 24-bit fraction shifts right by what that rounds
// up, 0 to 3 bits, which lose nothing for such values.
uint32x4_t ibm_from_floats_neon(float32x4_t floats) {
    const uint32x4_t bits = vreinterpretq_u32_f32(floats);
    const int32x4_t biased = vreinterpretq_s32_u32(vandq_u32(vshrq_n_u32(bits, 23), vdupq_n_u32(0xFF)));
    const int32x4_t binary = vsubq_s32(biased, vdupq_n_s32(126));
    const int32x4_t hex = vshrq_n_s32(vaddq_s32(binary, vdupq_n_s32(3)), 2);
    const int32x4_t shift = vsubq_s32(vshlq_n_s32(hex, 2), binary);
    const uint32x4_t fraction = vorrq_u32(vandq_u32(bits, vdupq_n_u32(0x7FFFFF)), vdupq_n_u32(0x800000));
    const uint32x4_t shifted = vshlq_u32(fraction, vnegq_s32(shift));
    const uint32x4_t sign = vandq_u32(bits, vdupq_n_u32(0x80000000U));
    const uint32x4_t exponent = vshlq_n_u32(vreinterpretq_u32_s32(vaddq_s32(hex, vdupq_n_s32(64))), 24);
    const uint32x4_t ibm = vorrq_u32(sign, vorrq_u32(exponent, shifted));
    return vbicq_u32(ibm, vceqq_s32(biased, vdupq_n_s32(0)));  // 0 stays all zeros
}

// Eight samples, raw[0, 16) to images[0, 32).
template <bool Ibm>
void encode_eight_neon(const std::uint8_t* raw, std::uint8_t* images) {
    // Little-endian, so the loaded 16-bit lanes are the samples.
    const int16x8_t words = vreinterpretq_s16_u8(vld1q_u8(raw));
    const float32x4_t low = vcvtq_f32_s32(vmovl_s16(vget_low_s16(words)));
    const float32x4_t high = vcvtq_f32_s32(vmovl_high_s16(words));
    const uint32x4_t low_bits = Ibm ? ibm_from_floats_neon(low) : vreinterpretq_u32_f32(low);
    const uint32x4_t high_bits = Ibm ? ibm_from_floats_neon(high) : vreinterpretq_u32_f32(high);
    // The bytes of each 32-bit lane reversed: big-endian images.
    vst1q_u8(images, vrev32q_u8(vreinterpretq_u8_u32(low_bits)));
    vst1q_u8(images + 16, vrev32q_u8(vreinterpretq_u8_u32(high_bits)));
}

void encode_eight_int16_neon(const std::uint8_t* raw, std::uint8_t* images) {
    vst1q_u8(images, vrev16q_u8(vld1q_u8(raw)));
}

// Eight samples at a time.
void encode_ieee_neon(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_by_eights<4>(raw, images, count, encode_eight_neon<false>);
}

void encode_ibm_neon(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_by_eights<4>(raw, images, count, encode_eight_neon<true>);
}

void encode_int16_neon(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_by_eights<2>(raw, images, count, encode_eight_int16_neon);
}

#endif

#if defined(QVD_AVX2_AT_RUN_TIME)

bool host_has_avx2() {
    return static_cast<bool>(__builtin_cpu_supports("avx2"));
}

// Sixteen samples to the two halves of their IBM images, as ibm_halves
// does with SSE2; AVX2 has an unsigned maximum that makes each shift's
// choice: where the shift fits, the shifted value is the larger.
struct IbmHalvesAvx2 {
    __m256i first_two;
    __m256i last_two;
};

__attribute__((target("avx2"))) __m256i shifted_up_where(__m256i fits, __m256i shifted, __m256i value) {
    return _mm256_max_epu16(value, _mm256_and_si256(shifted, fits));
}

__attribute__((target("avx2"))) IbmHalvesAvx2 ibm_halves_avx2(__m256i samples) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i magnitude = _mm256_abs_epi16(samples);  // -32768 gives 0x8000, its magnitude unsigned
    const __m256i top_byte_zero = _mm256_cmpeq_epi16(_mm256_srli_epi16(magnitude, ibm_byte_bits), zero);
    const __m256i by_byte = shifted_up_where(top_byte_zero, _mm256_slli_epi16(magnitude, ibm_byte_bits), magnitude);
    const __m256i top_nibble_zero = _mm256_cmpeq_epi16(_mm256_srli_epi16(by_byte, ibm_top_nibble_at), zero);
    const __m256i top = shifted_up_where(top_nibble_zero, _mm256_slli_epi16(by_byte, ibm_nibble_bits), by_byte);
    const __m256i exponent = _mm256_add_epi16(_mm256_add_epi16(top_byte_zero, top_byte_zero),
                                              _mm256_add_epi16(top_nibble_zero, _mm256_set1_epi16(ibm_four_digits)));
    const __m256i sign = _mm256_and_si256(_mm256_srai_epi16(samples, ibm_byte_bits), _mm256_set1_epi16(ibm_sign_bit));
    const __m256i first = _mm256_andnot_si256(_mm256_cmpeq_epi16(magnitude, zero), _mm256_or_si256(sign, exponent));
    const __m256i low_byte = _mm256_set1_epi16(0xFF);
    return {_mm256_or_si256(first, _mm256_andnot_si256(low_byte, top)), _mm256_and_si256(top, low_byte)};
}

// Sixteen samples at a time through ibm_halves_avx2, the last few through
// the SSE2 way.
__attribute__((target("avx2"))) void encode_ibm_avx2(const std::uint8_t* raw, std::uint8_t* images,
                                                     std::size_t count) {
    constexpr std::size_t lanes = 16;
    constexpr int quarters_in_order = _MM_SHUFFLE(3, 1, 2, 0);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        // x86 is little-endian, so the loaded 16-bit lanes are the samples.
        // Their 64-bit quarters reordered 0, 2, 1, 3, so that the in-lane
        // interleaves below give the images in sample order.
        const __m256i samples = _mm256_permute4x64_epi64(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + 2 * i)), quarters_in_order);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        const IbmHalvesAvx2 halves = ibm_halves_avx2(samples);
        const __m256i first = _mm256_unpacklo_epi16(halves.first_two, halves.last_two);
        const __m256i second = _mm256_unpackhi_epi16(halves.first_two, halves.last_two);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(images + 4 * i), first);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(images + 4 * i + 32), second);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    }
    encode_ibm_sse2(raw + 2 * i, images + 4 * i, count - i);
}

// Sixteen samples at a time, the last few through the SSE2 way.
__attribute__((target("avx2"))) void encode_ieee_avx2(const std::uint8_t* raw, std::uint8_t* images,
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
    encode_ieee_sse2(raw + 2 * i, images + 4 * i, count - i);
}

// Thirty-two bytes of samples at a time, the two bytes of each exchanged.
__attribute__((target("avx2"))) void encode_int16_avx2(const std::uint8_t* raw, std::uint8_t* images,
                                                       std::size_t count) {
    const __m256i byte_swap_16 = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                                  1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    constexpr std::size_t lanes = 16;
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + 2 * i));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(images + 2 * i), _mm256_shuffle_epi8(words, byte_swap_16));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    }
    encode_int16_sse2(raw + 2 * i, images + 2 * i, count - i);
}

#endif

using Encode = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

// The ways this build and this processor have for `format`, in the order
// of their speed: the portable one, SSE2, AVX2, NEON.
std::vector<SampleEncoder> available_encoders(SampleFormat format) {
    const auto pick = [format](Encode ieee, Encode ibm, Encode int16) {
        return format == SampleFormat::ibm ? ibm : format == SampleFormat::int16 ? int16 : ieee;
    };
    std::vector<SampleEncoder> encoders{
        {"portable", pick(encode_ieee_portable, encode_ibm_portable, encode_int16_portable)}};
#if defined(__SSE2__)
    encoders.push_back({"sse2", pick(encode_ieee_sse2, encode_ibm_sse2, encode_int16_sse2)});
#endif
#if defined(QVD_AVX2_AT_RUN_TIME)
    if (host_has_avx2()) {
        encoders.push_back({"avx2", pick(encode_ieee_avx2, encode_ibm_avx2, encode_int16_avx2)});
    }
#endif
#if defined(QVD_NEON)
    encoders.push_back({"neon", pick(encode_ieee_neon, encode_ibm_neon, encode_int16_neon)});
#endif
    return encoders;
}

const std::vector<SampleEncoder>& encoders_of(SampleFormat format) {
    static const std::vector<SampleEncoder> ieee = available_encoders(SampleFormat::ieee);
    static const std::vector<SampleEncoder> ibm = available_encoders(SampleFormat::ibm);
    static const std::vector<SampleEncoder> int16 = available_encoders(SampleFormat::int16);
    switch (format) {
        case SampleFormat::ibm: return ibm;
        case SampleFormat::int16: return int16;
        case SampleFormat::ieee_as_1:
        case SampleFormat::ieee: return ieee;
    }
    return ieee;
}

}  // namespace

std::size_t sample_image_size(SampleFormat format) {
    return format == SampleFormat::int16 ? 2 : 4;
}

std::span<const SampleEncoder> sample_encoders(SampleFormat format) {
    return encoders_of(format);
}

void encode_samples(SampleFormat format, const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encoders_of(format).back().encode(raw, images, count);
}

}  // namespace qvd
