// Header images and trace records: every field at its offset with its width,
// checked against whole expected images built from a table of literal bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>

#include "common/project_identity.h"
#include "segy/segy_writer.h"
#include "test_support.h"

namespace qvd {
namespace {

using test::Bytes;

// Offset within a header -> the bytes expected there; all others are 0x00.
using FieldBytes = std::map<std::size_t, Bytes>;

Bytes image_from(std::size_t size, const FieldBytes& fields) {
    Bytes image(size, 0x00);
    for (const auto& [offset, bytes] : fields) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return image;
}

// EBCDIC as the tests know it, written out independently of the program's table.
std::uint8_t ebcdic_of(char c) {
    static const std::map<char, std::uint8_t> table = [] {
        std::map<char, std::uint8_t> t{{' ', 0x40}, {'.', 0x4B}, {'@', 0x7C}, {'-', 0x60},
                                       {'_', 0x6D}, {'+', 0x4E}};
        const std::string_view lower[] = {"abcdefghi", "jklmnopqr", "stuvwxyz"};
        const std::string_view upper[] = {"ABCDEFGHI", "JKLMNOPQR", "STUVWXYZ"};
        const std::uint8_t lower_start[] = {0x81, 0x91, 0xA2};
        const std::uint8_t upper_start[] = {0xC1, 0xD1, 0xE2};
        for (int row = 0; row < 3; ++row) {
            for (std::size_t i = 0; i < lower[row].size(); ++i) {
                t[lower[row][i]] = static_cast<std::uint8_t>(lower_start[row] + i);
                t[upper[row][i]] = static_cast<std::uint8_t>(upper_start[row] + i);
            }
        }
        for (char d = '0'; d <= '9'; ++d) {
            t[d] = static_cast<std::uint8_t>(0xF0 + (d - '0'));
        }
        return t;
    }();
    return table.at(c);
}

void put_text(Bytes& image, int card, int column, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        image.at(static_cast<std::size_t>((card - 1) * 80 + column) + i) = ebcdic_of(text[i]);
    }
}

// The first four bytes of each card, as the format documents them: "C", a
// NUL, and the card's number in EBCDIC digits (the tens left NUL below 10).
constexpr std::array<std::array<std::uint8_t, 4>, 40> card_labels{{
        {0xC3, 0x00, 0x00, 0xF1}, {0xC3, 0x00, 0x00, 0xF2}, {0xC3, 0x00, 0x00, 0xF3}, {0xC3, 0x00, 0x00, 0xF4},
        {0xC3, 0x00, 0x00, 0xF5}, {0xC3, 0x00, 0x00, 0xF6}, {0xC3, 0x00, 0x00, 0xF7}, {0xC3, 0x00, 0x00, 0xF8},
        {0xC3, 0x00, 0x00, 0xF9}, {0xC3, 0x00, 0xF1, 0xF0}, {0xC3, 0x00, 0xF1, 0xF1}, {0xC3, 0x00, 0xF1, 0xF2},
        {0xC3, 0x00, 0xF1, 0xF3}, {0xC3, 0x00, 0xF1, 0xF4}, {0xC3, 0x00, 0xF1, 0xF5}, {0xC3, 0x00, 0xF1, 0xF6},
        {0xC3, 0x00, 0xF1, 0xF7}, {0xC3, 0x00, 0xF1, 0xF8}, {0xC3, 0x00, 0xF1, 0xF9}, {0xC3, 0x00, 0xF2, 0xF0},
        {0xC3, 0x00, 0xF2, 0xF1}, {0xC3, 0x00, 0xF2, 0xF2}, {0xC3, 0x00, 0xF2, 0xF3}, {0xC3, 0x00, 0xF2, 0xF4},
        {0xC3, 0x00, 0xF2, 0xF5}, {0xC3, 0x00, 0xF2, 0xF6}, {0xC3, 0x00, 0xF2, 0xF7}, {0xC3, 0x00, 0xF2, 0xF8},
        {0xC3, 0x00, 0xF2, 0xF9}, {0xC3, 0x00, 0xF3, 0xF0}, {0xC3, 0x00, 0xF3, 0xF1}, {0xC3, 0x00, 0xF3, 0xF2},
        {0xC3, 0x00, 0xF3, 0xF3}, {0xC3, 0x00, 0xF3, 0xF4}, {0xC3, 0x00, 0xF3, 0xF5}, {0xC3, 0x00, 0xF3, 0xF6},
        {0xC3, 0x00, 0xF3, 0xF7}, {0xC3, 0x00, 0xF3, 0xF8}, {0xC3, 0x00, 0xF3, 0xF9}, {0xC3, 0x00, 0xF4, 0xF0},
}};

TEST(TextualHeader, CardsTitleCreditContactAndZeroElsewhere) {
    Bytes expected(3200, 0x00);
    for (std::size_t card = 0; card < card_labels.size(); ++card) {
        std::copy(card_labels[card].begin(), card_labels[card].end(), expected.begin() + static_cast<std::ptrdiff_t>(card * 80));
    }
    const Bytes title = {0xD8, 0xE4, 0xD6, 0xD9, 0xE5, 0xC1, 0xC4, 0xC5, 0xD3, 0xE2};
    std::copy(title.begin(), title.end(), expected.begin() + 5 * 80 + 6);
    put_text(expected, 8, 6, author_credit);
    put_text(expected, 9, 8, contact_address.substr(0, 6));

    const HeaderImages images = build_header_images(RunParameters{100, 250, 1, 1, 5, 0});
    EXPECT_EQ(Bytes(images.textual.begin(), images.textual.end()), expected);
}

TEST(BinaryHeader, EveryFieldAtItsOffsetWithItsWidth) {
    RunParameters params;
    params.samples = 0x9C40;   // above 32767: the 16-bit field holds 9C 40
    params.interval = 0x0102;  // told apart from samples by its bytes
    params.ffid0 = params.ffid_inc = params.chan0 = params.chan_inc = -1;  // none of them goes here
    const HeaderImages images = build_header_images(params);

    const Bytes expected = image_from(400, {
                                               {4, {0x00, 0x00, 0x00, 0x01}},  // line number
                                               {8, {0x00, 0x00, 0x00, 0x01}},  // reel number
                                               {16, {0x01, 0x02}},             // sample interval
                                               {20, {0x9C, 0x40}},             // samples per trace
                                               {24, {0x00, 0x01}},             // format code 1
                                               {54, {0x00, 0x01}},             // measurement system
                                           });
    EXPECT_EQ(Bytes(images.binary.begin(), images.binary.end()), expected);
}

TEST(TraceHeader, EveryFieldAtItsOffsetWithItsWidth) {
    RunParameters params;
    params.samples = 3;
    params.interval = 250;
    std::array<std::uint8_t, 240> header{};
    header.fill(0xAA);  // whatever was there before must not survive
    TraceNumbers numbers;
    numbers.sequence = 0x9C40;
    numbers.ffid = -2;
    numbers.chan = 0x01020304;
    numbers.source_point = 0x9C40;
    fill_trace_header(header, params, numbers);

    const Bytes expected = image_from(240, {
                                               {0, {0x00, 0x00, 0x9C, 0x40}},   // sequence in line
                                               {4, {0x00, 0x00, 0x9C, 0x40}},   // sequence in reel
                                               {8, {0xFF, 0xFF, 0xFF, 0xFE}},   // field record
                                               {12, {0x01, 0x02, 0x03, 0x04}},  // channel
                                               {16, {0x00, 0x00, 0x9C, 0x40}},  // energy source point
                                               {114, {0x00, 0x03}},             // samples
                                               {116, {0x00, 0xFA}},             // interval
                                           });
    EXPECT_EQ(Bytes(header.begin(), header.end()), expected);
}

TEST(TraceRecord, HeaderThenItsOwnSamplesAndNumbersMoveOn) {
    RunParameters params;
    params.samples = 2;
    params.interval = 250;
    params.ffid_inc = 1;
    params.chan_inc = -2;
    params.ffid0 = std::numeric_limits<std::int32_t>::max() - 1;
    params.chan0 = 2;
    const Bytes raw = {0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x00, 0x80};  // 1, 2 | -1, -32768
    ASSERT_EQ(trace_record_size(params, SampleFormat::ieee_as_1), 248U);
    Bytes records(2 * 248, 0xAA);  // whatever was there before must not survive
    const std::span<const std::uint8_t> raw_samples(raw);
    // Traces 1 and 2: the numbers step on per trace, wrapping around in
    // two's complement.
    fill_trace_record(std::span(records).first(248), params, SampleFormat::ieee_as_1, numbers_of(1, params, {}), raw_samples.first(4));
    fill_trace_record(std::span(records).subspan(248), params, SampleFormat::ieee_as_1, numbers_of(2, params, {}), raw_samples.subspan(4));

    const FieldBytes first = {
        {0, {0x00, 0x00, 0x00, 0x02}},   {4, {0x00, 0x00, 0x00, 0x02}},
        {8, {0x7F, 0xFF, 0xFF, 0xFF}},   {12, {0x00, 0x00, 0x00, 0x00}},
        {16, {0x00, 0x00, 0x00, 0x02}},  {114, {0x00, 0x02}},
        {116, {0x00, 0xFA}},
        {240, {0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}},  // samples 1.0 and 2.0
    };
    const FieldBytes second = {
        {0, {0x00, 0x00, 0x00, 0x03}},   {4, {0x00, 0x00, 0x00, 0x03}},
        {8, {0x80, 0x00, 0x00, 0x00}},   {12, {0xFF, 0xFF, 0xFF, 0xFE}},
        {16, {0x00, 0x00, 0x00, 0x03}},  {114, {0x00, 0x02}},
        {116, {0x00, 0xFA}},
        {240, {0xBF, 0x80, 0x00, 0x00, 0xC7, 0x00, 0x00, 0x00}},  // samples -1.0 and -32768.0
    };
    Bytes expected = image_from(248, first);
    const Bytes then = image_from(248, second);
    expected.insert(expected.end(), then.begin(), then.end());
    EXPECT_EQ(records, expected);
}

OutputOptions records_of(std::int32_t per_record, std::optional<std::int64_t> start = std::nullopt) {
    OutputOptions output;
    output.traces_per_record = per_record;
    output.start = start;
    return output;
}

// Records of N traces: the field record number steps per record, the
// channel per trace within it, the source point is the record's; without
// records, both step per trace as the dialogue's answers say.
TEST(TraceNumbers, PerTraceOrPerRecord) {
    const RunParameters params{.samples = 10, .interval = 100000, .ffid0 = 7, .ffid_inc = 2, .chan0 = 5, .chan_inc = 3};
    struct Case {
        std::int32_t per_record;
        std::int64_t t;
        std::int32_t ffid, chan, source_point;
    };
    const Case cases[] = {
        {0, 0, 7, 5, 1},      {0, 4, 15, 17, 5},     {3, 0, 7, 5, 1},  {3, 2, 7, 11, 1},
        {3, 3, 9, 5, 2},      {3, 7, 11, 8, 3},      {1, 5, 17, 5, 6},
        // Past the signed 32-bit range: two's complement, as 32-bit sums give.
        {0, 2147483647, static_cast<std::int32_t>(7U + 2U * 2147483647U), static_cast<std::int32_t>(5U + 3U * 2147483647U),
         std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) {
        const TraceNumbers n = numbers_of(c.t, params, records_of(c.per_record));
        EXPECT_EQ(std::tuple(n.ffid, n.chan, n.source_point, n.sequence),
                  std::tuple(c.ffid, c.chan, c.source_point, static_cast<std::int32_t>(static_cast<std::uint32_t>(c.t) + 1U)))
            << "N " << c.per_record << ", trace " << c.t;
        EXPECT_FALSE(n.time.has_value());
    }
}

// Each record's start: the first start plus k records of samples x
// interval, across a day, a leap day and a year's end.
TEST(TraceNumbers, RecordStartsInUtc) {
    // 2024-12-31T23:59:58Z, records of 10 samples at 100 ms: a second each.
    constexpr std::int64_t start = 1735689598;
    const RunParameters params{.samples = 10, .interval = 100000, .ffid0 = 1, .ffid_inc = 1, .chan0 = 1, .chan_inc = 1};
    struct Case {
        std::int32_t per_record;
        std::int64_t t;
        TraceTime time;
    };
    const Case cases[] = {
        {0, 0, {2024, 366, 23, 59, 58}},  // 2024 is a leap year: 31 December is day 366
        {0, 1, {2024, 366, 23, 59, 59}},
        {0, 2, {2025, 1, 0, 0, 0}},
        {4, 7, {2024, 366, 23, 59, 59}},  // trace 7 is in record 1
        {4, 8, {2025, 1, 0, 0, 0}},
        {0, 86400 * 59 + 2, {2025, 60, 0, 0, 0}},  // 1 March 2025
    };
    for (const Case& c : cases) {
        const TraceNumbers n = numbers_of(c.t, params, records_of(c.per_record, start));
        ASSERT_TRUE(n.time.has_value());
        EXPECT_EQ(std::tuple(n.time->year, n.time->day_of_year, n.time->hour, n.time->minute, n.time->second),
                  std::tuple(c.time.year, c.time.day_of_year, c.time.hour, c.time.minute, c.time.second))
            << "trace " << c.t;
    }
    EXPECT_EQ(trace_time_of(0).year, 1970);
    EXPECT_EQ(trace_time_of(-1).day_of_year, 365);  // 1969-12-31T23:59:59Z
    EXPECT_EQ(trace_time_of(951782400).day_of_year, 60);  // 2000-02-29, a leap day of a year divisible by 400
    EXPECT_EQ(days_from_civil(2100, 3, 1) - days_from_civil(2100, 2, 28), 1);  // 2100 is no leap year
}

// The time fields and the time basis at their offsets, and the binary
// header's traces per record.
TEST(TraceNumbers, TimeFieldsAndTracesPerRecordInTheImages) {
    const RunParameters params{.samples = 3, .interval = 250, .ffid0 = 1, .ffid_inc = 0, .chan0 = 1, .chan_inc = 1};
    TraceNumbers numbers = numbers_of(0, params, {});
    numbers.time = TraceTime{2026, 73, 2, 30, 59};
    std::array<std::uint8_t, 240> header{};
    fill_trace_header(header, params, numbers);
    const FieldBytes time_fields = {
        {156, {0x07, 0xEA}}, {158, {0x00, 0x49}}, {160, {0x00, 0x02}},
        {162, {0x00, 0x1E}}, {164, {0x00, 0x3B}}, {166, {0x00, 0x04}},
    };
    for (const auto& [offset, bytes] : time_fields) {
        EXPECT_EQ(Bytes(header.begin() + static_cast<std::ptrdiff_t>(offset),
                        header.begin() + static_cast<std::ptrdiff_t>(offset + bytes.size())),
                  bytes)
            << "offset " << offset;
    }
    const HeaderImages images = build_header_images(params, records_of(96));
    EXPECT_EQ(Bytes(images.binary.begin() + 12, images.binary.begin() + 14), (Bytes{0x00, 0x60}));
}

}  // namespace
}  // namespace qvd
