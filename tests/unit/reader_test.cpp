// Counting and loading raw samples: sizes, odd bytes, block boundaries,
// short and unreadable inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "common/platform.h"
#include "input/raw_sample_reader.h"
#include "test_support.h"

namespace qvd {
namespace {

using test::Bytes;

TEST(CountSamples, WholeTwoByteSamplesOnly) {
    struct Case {
        std::size_t bytes;
        std::int64_t samples;
    };
    // Sizes around the reader's 1 MiB block as well as the small ones.
    const Case cases[] = {
        {0, 0},   {1, 0},   {2, 1},   {3, 1},
        {607, 303},
        {1024 * 1024 - 1, 512 * 1024 - 1},
        {1024 * 1024, 512 * 1024},
        {1024 * 1024 + 1, 512 * 1024},
        {3 * 1024 * 1024 + 3, 3 * 512 * 1024 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes");
        // A file is counted from its size and left where it was, for the
        // conversion to read from there.
        const test::File file = test::file_holding(Bytes(c.bytes, 0x5A));
        EXPECT_EQ(count_samples(file.get(), c.samples), c.samples);
        EXPECT_EQ(std::ftell(file.get()), 0);
        // Anything else is counted by reading it to its end.
        const test::Pipe pipe(Bytes(c.bytes, 0x5A));
        EXPECT_EQ(count_samples(pipe.reader(), c.samples), c.samples);
        EXPECT_NE(std::feof(pipe.reader()), 0) << "the count reads to the end";
    }
}

TEST(CountSamples, AFileFromWhereTheStreamStands) {
    const test::File file = test::file_holding(Bytes(1001, 0x5A));
    ASSERT_EQ(std::fseek(file.get(), 100, SEEK_SET), 0);
    EXPECT_EQ(count_samples(file.get(), 1000), 450);
    EXPECT_EQ(std::ftell(file.get()), 100);
}

TEST(CountSamples, AReadErrorEndsTheCountAsAFailure) {
    // Opening a directory for reading succeeds here; every read then fails.
    const test::File dir(platform::open_for_reading(std::filesystem::temp_directory_path()));
    if (!dir) {
        GTEST_SKIP() << "this system does not open directories as streams";
    }
    EXPECT_EQ(count_samples(dir.get(), 1000), std::nullopt);
}

TEST(CountSamples, BeyondFourGibibytes) {
    // A sparse file: 4 GiB and 3 bytes that take no disk space. Memory-backed
    // where there is such a folder, since reading holes from it is quickest.
    std::error_code error;
    const std::filesystem::path shm = "/dev/shm";
    const auto folder = std::filesystem::is_directory(shm, error) ? shm : std::filesystem::temp_directory_path();
    const auto path = folder / ("qvd_count_beyond_4gib_" + std::to_string(std::random_device{}()) + ".raw");
    { const std::ofstream create(path, std::ios::binary); }
    std::error_code made;
    std::filesystem::resize_file(path, (std::uint64_t{1} << 32) + 3, made);
    std::optional<std::int64_t> counted;
    if (!made) {
        // Closed before it is removed: Windows removes no file that is open.
        const test::File file(platform::open_for_reading(path));
        ASSERT_TRUE(file);
        counted = count_samples(file.get(), std::int64_t{2147483649});
    }
    std::filesystem::remove(path, error);
    if (made) {
        GTEST_SKIP() << "cannot make a sparse 4 GiB file here";
    }
    EXPECT_EQ(counted, std::int64_t{2147483649});
}

TEST(CountSamples, StopsSoonAfterPassingTheMost) {
    // An endless input: the count must end, with a number above the most
    // allowed, having read little more than that.
    const test::File zeros(std::fopen("/dev/zero", "rb"));
    if (!zeros) {
        GTEST_SKIP() << "no /dev/zero here";
    }
    const std::int64_t most = 3 * 512 * 1024 + 7;  // not a whole number of read blocks
    const auto counted = count_samples(zeros.get(), most);
    ASSERT_TRUE(counted.has_value());
    EXPECT_GT(*counted, most);
    EXPECT_LE(*counted, most + 2 * 512 * 1024) << "read at most two blocks too many";

    // Exactly the most is still a full count.
    const test::File file = test::file_holding(Bytes(2 * 1000, 0x11));
    EXPECT_EQ(count_samples(file.get(), 1000), 1000);
    const test::File longer = test::file_holding(Bytes(2 * 1001, 0x11));
    EXPECT_GT(count_samples(longer.get(), 1000).value_or(0), 1000);
}

// Raw bytes of the worked values and the elements they become.
const Bytes worked_raw = {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                          0x00, 0x00, 0x01, 0x64, 0x00, 0xFF, 0x7F, 0x00, 0x80};
const Bytes worked_elements = {0x00, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00, 0xBF, 0x80, 0x00, 0x00,
                               0xC0, 0x00, 0x00, 0x00, 0x43, 0x7F, 0x00, 0x00, 0x43, 0x80, 0x00, 0x00,
                               0x42, 0xC8, 0x00, 0x00, 0x46, 0xFF, 0xFE, 0x00, 0xC7, 0x00, 0x00, 0x00};

Bytes buffer_bytes(const SampleBuffer& buffer) {
    return {buffer.bytes().begin(), buffer.bytes().end()};
}

TEST(LoadSamples, ConvertsEachSampleInOrder) {
    const test::File file = test::file_holding(worked_raw);
    auto buffer = SampleBuffer::allocate(9);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(load_samples(file.get(), *buffer, 9), 9U);
    EXPECT_EQ(buffer_bytes(*buffer), worked_elements);
}

TEST(LoadSamples, ReadsOnlyTheSamplesAskedFor) {
    Bytes raw = worked_raw;
    raw.push_back(0x01);  // a trailing odd byte, and samples beyond the count
    const test::File file = test::file_holding(raw);
    auto buffer = SampleBuffer::allocate(4);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(load_samples(file.get(), *buffer, 4), 4U);
    EXPECT_EQ(buffer_bytes(*buffer), Bytes(worked_elements.begin(), worked_elements.begin() + 16));
    EXPECT_EQ(std::ftell(file.get()), 8) << "nothing past the last sample asked for is taken";
}

TEST(LoadSamples, EachCallFillsTheWindowAgainFromWhereTheLastStopped) {
    // 200000 samples of 1 with -32768 at a few marked places, loaded through
    // a window of 30000 elements as the run does: 6 full windows and a short
    // seventh. Marks sit at window edges and at the very end.
    constexpr std::size_t count = 200000;
    constexpr std::size_t window_size = 30000;
    Bytes raw(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        raw[2 * i] = 0x01;
    }
    const std::size_t marked[] = {0, 29999, 30000, 59999, 180000, count - 1};
    for (const std::size_t i : marked) {
        raw[2 * i] = 0x00;
        raw[2 * i + 1] = 0x80;  // -32768
    }
    const test::File file = test::file_holding(raw);
    auto window = SampleBuffer::allocate(window_size);
    ASSERT_TRUE(window);
    Bytes loaded;
    for (std::size_t done = 0; done < count; done += window_size) {
        const std::size_t n = std::min(window_size, count - done);
        ASSERT_EQ(load_samples(file.get(), *window, n), n);
        const Bytes bytes = buffer_bytes(*window);
        loaded.insert(loaded.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(4 * n));
    }
    ASSERT_EQ(loaded.size(), 4 * count);
    std::size_t next_marked = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const bool is_marked = next_marked < std::size(marked) && marked[next_marked] == i;
        const Bytes want = is_marked ? Bytes{0xC7, 0x00, 0x00, 0x00} : Bytes{0x3F, 0x80, 0x00, 0x00};
        next_marked += is_marked ? 1 : 0;
        ASSERT_EQ(Bytes(loaded.begin() + static_cast<std::ptrdiff_t>(4 * i),
                        loaded.begin() + static_cast<std::ptrdiff_t>(4 * i + 4)),
                  want)
            << "element " << i;
    }
}

TEST(ConvertSamples, InPlaceEveryValue) {
    // All 65536 raw values in one block, widened where they lie, against
    // the value each must become.
    constexpr std::size_t count = 65536;
    Bytes data(4 * count, 0xEE);
    for (std::size_t i = 0; i < count; ++i) {
        data[2 * i] = static_cast<std::uint8_t>(i);
        data[2 * i + 1] = static_cast<std::uint8_t>(i >> 8);
    }
    convert_samples_in_place(data.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(i));
        std::uint8_t want[4];
        encode_be_float(static_cast<float>(value), want);
        ASSERT_EQ(Bytes(data.begin() + static_cast<std::ptrdiff_t>(4 * i),
                        data.begin() + static_cast<std::ptrdiff_t>(4 * i + 4)),
                  Bytes(want, want + 4))
            << "raw value " << value;
    }
}

TEST(LoadSamples, AnInputThatEndsEarlyGivesTheWholeSamplesItHad) {
    Bytes raw = worked_raw;  // 9 samples and an odd byte
    raw.push_back(0x42);
    const test::File file = test::file_holding(raw);
    auto buffer = SampleBuffer::allocate(12);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(load_samples(file.get(), *buffer, 12), 9U);
    EXPECT_EQ(Bytes(buffer->bytes().begin(), buffer->bytes().begin() + 36), worked_elements);
    EXPECT_EQ(load_samples(file.get(), *buffer, 12), 0U) << "nothing more once it has ended";
}

TEST(LoadSamples, AReadErrorIsNoEnd) {
    const test::File dir(platform::open_for_reading(std::filesystem::temp_directory_path()));
    if (!dir) {
        GTEST_SKIP() << "this system does not open directories as streams";
    }
    auto buffer = SampleBuffer::allocate(4);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(load_samples(dir.get(), *buffer, 4), std::nullopt);
}

TEST(LoadSamples, RefusesACountBeyondTheBuffer) {
    const test::File file = test::file_holding(worked_raw);
    auto buffer = SampleBuffer::allocate(3);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(load_samples(file.get(), *buffer, 4), std::nullopt);
}

TEST(LoadSamples, NothingToReadForNoTraces) {
    const test::File file = test::file_holding({});
    auto buffer = SampleBuffer::allocate(0);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(load_samples(file.get(), *buffer, 0), 0U);
}

TEST(SampleBufferAllocation, ASizeBeyondMemoryIsAValueNotACrash) {
    EXPECT_FALSE(SampleBuffer::allocate(std::uint64_t{1} << 60).has_value());  // 4 EiB
    EXPECT_FALSE(SampleBuffer::allocate(std::uint64_t{1} << 62).has_value());  // 2^64 bytes
    EXPECT_FALSE(SampleBuffer::allocate(~std::uint64_t{0}).has_value());
}

TEST(SampleBufferAllocation, TracesAreConsecutiveSlices) {
    auto buffer = SampleBuffer::allocate(12);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->trace(0, 3).data(), buffer->bytes().data());
    EXPECT_EQ(buffer->trace(2, 3).data(), buffer->bytes().data() + 24);
    EXPECT_EQ(buffer->trace(2, 3).size(), 12U);
}

}  // namespace
}  // namespace qvd
