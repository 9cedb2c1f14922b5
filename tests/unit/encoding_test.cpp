// Big-endian encoders: exact bytes whatever the host, at any alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "input/raw_sample_reader.h"
#include "segy/segy_writer.h"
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

// The worked values: raw little-endian input bytes and the element each becomes.
TEST(SampleConversion, WorkedValuesIntoAnUnalignedDestination) {
    const Bytes raw = {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                       0x00, 0x00, 0x01, 0x64, 0x00, 0xFF, 0x7F, 0x00, 0x80};
    const Bytes expected = {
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
    Bytes out(expected.size() + 2, 0xA5);
    std::copy(raw.begin(), raw.end(), out.begin() + 1);
    convert_samples_in_place(out.data() + 1, raw.size() / 2);
    EXPECT_EQ(Bytes(out.begin() + 1, out.end() - 1), expected);
    EXPECT_EQ(out.front(), 0xA5);
    EXPECT_EQ(out.back(), 0xA5);
}

}  // namespace
}  // namespace qvd
