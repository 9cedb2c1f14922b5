// Raw samples as SEG-Y stores them: each signed 16-bit little-endian input
// sample becomes the 4-byte big-endian image of the IEEE 754 single-precision
// value equal to it. Every 16-bit value is exact as a float, and 0 becomes
// positive zero.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvd {

// Bytes in one encoded sample image.
inline constexpr std::size_t sample_image_size = 4;

// Encodes `count` raw samples at raw[0, 2 * count) into `count` images at
// images[0, 4 * count). The two ranges must not overlap; neither need be
// aligned. This is the one the program calls: the fastest way this host has.
void encode_samples(const std::uint8_t* raw, std::uint8_t* images, std::size_t count);

// The way every host has: one sample at a time, from a table of every
// sample's image.
void encode_samples_portable(const std::uint8_t* raw, std::uint8_t* images, std::size_t count);

#if defined(__SSE2__)
// x86 with SSE2 (every x86-64): eight samples at a time.
void encode_samples_sse2(const std::uint8_t* raw, std::uint8_t* images, std::size_t count);
#endif

#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QVD_NEON
// 64-bit ARM, where NEON is always there: eight samples at a time. (A
// big-endian aarch64 build keeps the table: its vector lanes load the other
// way round.)
void encode_samples_neon(const std::uint8_t* raw, std::uint8_t* images, std::size_t count);
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QVD_AVX2_AT_RUN_TIME
// x86-64 processors with AVX2, as host_has_avx2 tells at run time: sixteen
// samples at a time, the last few through the SSE2 way.
void encode_samples_avx2(const std::uint8_t* raw, std::uint8_t* images, std::size_t count);
[[nodiscard]] bool host_has_avx2();
#endif

}  // namespace qvd
