// Big-endian encoders: exact bytes whatever the host, at any alignment, and
// every way of encoding samples giving every 16-bit value its IEEE image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "segy/big_endian.h"
#include "segy/sample_encoding.h"
#include "test_support.h"

namespace qvd {
namespace {

using test::Bytes;

// Encodes into a guarded buffer at `offset` and returns the bytes
// written at `offset`; fails the test if a byte outside them changed.
template <typename Encode>
Bytes encode_at(std::size_t offset, std::size_t width, Encode encode) {
    constexpr std::uint8_t guard = 0xA5;
    std::array<std::uint8_t, 12> area{};
    area.fill(guard);
    encode(area.data() + offset);
    for (std::size_t i = 0; i < area.size(); ++i) {
        if (i < offset || i >= offset + width) {
            EXPECT_EQ(area[i], guard) << "byte " << i << " outside the field was changed";
        }
    }
    return {area.begin() + static_cast<std::ptrdiff_t>(offset),
            area.begin() + static_cast<std::ptrdiff_t>(offset + width)};
}

struct IntCase {
    std::int32_t value;
    Bytes be16;  // low 16 bits
    Bytes be32;
};

TEST(IntegerEncoding, MostSignificantByteFirstAtAnyAlignment) {
    const IntCase cases[] = {
        {0, {0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
        {250, {0x00, 0xFA}, {0x00, 0x00, 0x00, 0xFA}},
        {-1, {0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {-2, {0xFF, 0xFE}, {0xFF, 0xFF, 0xFF, 0xFE}},
        {0x9C40, {0x9C, 0x40}, {0x00, 0x00, 0x9C, 0x40}},
        {0x01020304, {0x03, 0x04}, {0x01, 0x02, 0x03, 0x04}},
        {32767, {0x7F, 0xFF}, {0x00, 0x00, 0x7F, 0xFF}},
        {-32768, {0x80, 0x00}, {0xFF, 0xFF, 0x80, 0x00}},
        {std::numeric_limits<std::int32_t>::max(), {0xFF, 0xFF}, {0x7F, 0xFF, 0xFF, 0xFF}},
        {std::numeric_limits<std::int32_t>::min(), {0x00, 0x00}, {0x80, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            SCOPED_TRACE(testing::Message() << "value " << c.value << " at offset " << offset);
            EXPECT_EQ(encode_at(offset, 2, [&](std::uint8_t* dst) { encode_be16(c.value, dst); }), c.be16);
            EXPECT_EQ(encode_at(offset, 4, [&](std::uint8_t* dst) { encode_be32(c.value, dst); }), c.be32);
        }
    }
}

struct FloatCase {
    float value;
    Bytes image;
};

TEST(FloatEncoding, IeeeSingleMostSignificantByteFirst) {
    const FloatCase cases[] = {
        {0.0F, {0x00, 0x00, 0x00, 0x00}},   {-0.0F, {0x80, 0x00, 0x00, 0x00}},
        {1.0F, {0x3F, 0x80, 0x00, 0x00}},   {-1.0F, {0xBF, 0x80, 0x00, 0x00}},
        {-2.0F, {0xC0, 0x00, 0x00, 0x00}},  {1.5F, {0x3F, 0xC0, 0x00, 0x00}},
        {255.0F, {0x43, 0x7F, 0x00, 0x00}}, {32767.0F, {0x46, 0xFF, 0xFE, 0x00}},
        {-32768.0F, {0xC7, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            SCOPED_TRACE(testing::Message() << "value " << c.value << " at offset " << offset);
            EXPECT_EQ(encode_at(offset, 4, [&](std::uint8_t* dst) { encode_be_float(c.value, dst); }),
                      c.image);
        }
    }
}

// Raw little-endian input bytes of the worked values and the images they become.
const Bytes worked_raw = {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                          0x00, 0x00, 0x01, 0x64, 0x00, 0xFF, 0x7F, 0x00, 0x80};
const Bytes worked_images = {
    0x00, 0x00, 0x00, 0x00,  // 0
    0x3F, 0x80, 0x00, 0x00,  // 1
    0xBF, 0x80, 0x00, 0x00,  // -1
    0xC0, 0x00, 0x00, 0x00,  // -2
    0x43, 0x7F, 0x00, 0x00,  // 255
    0x43, 0x80, 0x00, 0x00,  // 256
    0x42, 0xC8, 0x00, 0x00,  // 100
    0x46, 0xFF, 0xFE, 0x00,  // 32767
    0xC7, 0x00, 0x00, 0x00,  // -32768
};

// Every way this host has of encoding samples of `format`, and the one the
// program calls (by the same name, through a function of its own).
template <SampleFormat Format>
void program_encoder(const std::uint8_t* raw, std::uint8_t* images, std::size_t count) {
    encode_samples(Format, raw, images, count);
}

template <SampleFormat Format>
std::vector<SampleEncoder> paths_of() {
    std::vector<SampleEncoder> all(sample_encoders(Format).begin(), sample_encoders(Format).end());
    all.push_back({"encode_samples", program_encoder<Format>});
    return all;
}

TEST(SampleEncoding, TheProgramTakesTheFastestWayOfItsHost) {
    for (const SampleFormat format : {SampleFormat::ieee_as_1, SampleFormat::ibm, SampleFormat::ieee,
                                      SampleFormat::int16}) {
        const std::span<const SampleEncoder> encoders = sample_encoders(format);
        ASSERT_FALSE(encoders.empty());
        EXPECT_STREQ(encoders.front().name, "portable");
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        EXPECT_STREQ(encoders.back().name, "neon");
#elif defined(__x86_64__)
        EXPECT_STREQ(encoders.back().name, __builtin_cpu_supports("avx2") ? "avx2" : "sse2");
#endif
    }
}

Bytes be32_bytes(std::uint32_t bits) {
    return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

std::uint32_t magnitude_of(std::int16_t value) {
    return value < 0 ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(value)) : static_cast<std::uint32_t>(value);
}

// The big-endian IEEE 754 single-precision image of a 16-bit value, worked
// out with integers alone: sign, then the exponent of the highest set bit
// (biased by 127), then the bits below it as the fraction.
Bytes ieee_image_of(std::int16_t value) {
    std::uint32_t bits = 0;
    if (value != 0) {
        const std::uint32_t magnitude = magnitude_of(value);
        std::uint32_t exponent = 0;
        while ((magnitude >> (exponent + 1)) != 0) {
            ++exponent;
        }
        const std::uint32_t fraction = (magnitude << (23 - exponent)) & 0x7FFFFF;
        bits = (value < 0 ? 0x80000000U : 0U) | ((127 + exponent) << 23) | fraction;
    }
    return be32_bytes(bits);
}

// The big-endian IBM image of a 16-bit value, worked out from its hex
// digits: the exponent is the number of hex digits of the magnitude
// (biased by 64), the fraction those digits from the top of 24 bits.
Bytes ibm_image_of(std::int16_t value) {
    if (value == 0) {
        return be32_bytes(0);
    }
    const std::uint32_t magnitude = magnitude_of(value);
    std::uint32_t digits = 0;
    while ((magnitude >> (4 * digits)) != 0) {
        ++digits;
    }
    const std::uint32_t fraction = magnitude << (24 - 4 * digits);
    return be32_bytes((value < 0 ? 0x80000000U : 0U) | ((64 + digits) << 24) | fraction);
}

// A 16-bit two's complement value, most significant byte first.
Bytes int16_image_of(std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    return {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

struct FormatCase {
    const char* name;
    std::vector<SampleEncoder> paths;
    std::size_t image_size;
    Bytes (*oracle)(std::int16_t);
};

const std::vector<FormatCase>& format_cases() {
    static const std::vector<FormatCase> cases = {
        {"ieee-as-1", paths_of<SampleFormat::ieee_as_1>(), 4, ieee_image_of},
        {"ieee", paths_of<SampleFormat::ieee>(), 4, ieee_image_of},
        {"ibm", paths_of<SampleFormat::ibm>(), 4, ibm_image_of},
        {"int16", paths_of<SampleFormat::int16>(), 2, int16_image_of},
    };
    return cases;
}

TEST(SampleEncoding, TheOraclesAgreeWithKnownImages) {
    // Worked by hand: IBM 1 is 0x41100000, -32768 is 0xC4800000, 100 is
    // 0x42640000; IEEE -32768 is 0xC7000000.
    EXPECT_EQ(ibm_image_of(1), (Bytes{0x41, 0x10, 0x00, 0x00}));
    EXPECT_EQ(ibm_image_of(-32768), (Bytes{0xC4, 0x80, 0x00, 0x00}));
    EXPECT_EQ(ibm_image_of(100), (Bytes{0x42, 0x64, 0x00, 0x00}));
    EXPECT_EQ(ibm_image_of(-1), (Bytes{0xC1, 0x10, 0x00, 0x00}));
    for (std::size_t k = 0; k < worked_images.size() / 4; ++k) {
        const auto value = static_cast<std::int16_t>(worked_raw[2 * k] | (worked_raw[2 * k + 1] << 8));
        EXPECT_EQ(ieee_image_of(value), Bytes(worked_images.begin() + static_cast<std::ptrdiff_t>(4 * k),
                                              worked_images.begin() + static_cast<std::ptrdiff_t>(4 * k + 4)));
    }
    EXPECT_EQ(int16_image_of(-2), (Bytes{0xFF, 0xFE}));
    EXPECT_EQ(sample_image_size(SampleFormat::int16), 2U);
    EXPECT_EQ(sample_image_size(SampleFormat::ibm), 4U);
}

TEST(SampleEncoding, EveryPathGivesEveryValueItsImage) {
    // All 65536 raw values in one block, in an order that puts each value
    // in every lane of a vector at some point.
    constexpr std::size_t count = 65536;
    Bytes raw(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto bits = static_cast<std::uint16_t>(i * 40503);  // odd: every value once
        raw[2 * i] = static_cast<std::uint8_t>(bits);
        raw[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    for (const FormatCase& format : format_cases()) {
        for (const SampleEncoder& path : format.paths) {
            SCOPED_TRACE(testing::Message() << format.name << ", " << path.name);
            const std::size_t size = format.image_size;
            Bytes images(size * count, 0xEE);
            path.encode(raw.data(), images.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const auto value = static_cast<std::int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
                const Bytes image(images.begin() + static_cast<std::ptrdiff_t>(size * i),
                                  images.begin() + static_cast<std::ptrdiff_t>(size * (i + 1)));
                ASSERT_EQ(image, format.oracle(value)) << "raw value " << value;
            }
        }
    }
}

// Lengths around the vector widths, at every misalignment of input and
// output, against the oracles; nothing outside the images may change.
TEST(SampleEncoding, EveryFormatOnUnalignedAndOddLengthSpans) {
    constexpr std::uint8_t guard = 0xA5;
    for (const FormatCase& format : format_cases()) {
        const std::size_t size = format.image_size;
        for (const SampleEncoder& path : format.paths) {
            for (const std::size_t count : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
                for (std::size_t offset = 0; offset < 4; ++offset) {
                    SCOPED_TRACE(testing::Message() << format.name << ", " << path.name << ", " << count
                                                    << " samples at offset " << offset);
                    Bytes raw(offset + 2 * count);
                    Bytes want;
                    for (std::size_t i = 0; i < count; ++i) {
                        const std::size_t k = (i * 5) % 9;
                        raw[offset + 2 * i] = worked_raw[2 * k];
                        raw[offset + 2 * i + 1] = worked_raw[2 * k + 1];
                        const Bytes image = format.oracle(
                            static_cast<std::int16_t>(worked_raw[2 * k] | (worked_raw[2 * k + 1] << 8)));
                        want.insert(want.end(), image.begin(), image.end());
                    }
                    Bytes out(offset + size * count + 4, guard);
                    path.encode(raw.data() + offset, out.data() + offset, count);
                    EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(offset), out.end() - 4), want);
                    EXPECT_EQ(std::count(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(offset), guard),
                              static_cast<std::ptrdiff_t>(offset));
                    EXPECT_EQ(std::count(out.end() - 4, out.end(), guard), 4);
                }
            }
        }
    }
}

}  // namespace
}  // namespace qvd
