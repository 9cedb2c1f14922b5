// Counting and loading raw samples: sizes, odd bytes, block boundaries,
// short and unreadable inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "input/raw_sample_reader.h"
#include "test_support.h"

namespace qvd {
namespace {

using test::Bytes;

// Counted as the run counts: described once, then counted from the size
// where it is known, by reading where it is not.
// More than `most` whole samples: past the limit.
struct SampleCount {
    std::int64_t samples = 0;
    bool too_many = false;
};

std::optional<SampleCount> count(std::FILE* input, std::int64_t most) {
    const platform::InputDescription described = platform::describe_input(input);
    if (described.kind == platform::InputKind::sized) {
        const std::int64_t samples = count_from_size(described, 0).value_or(0);
        return SampleCount{samples, samples > most};
    }
    const Result<ReadCount, ReadFailure> read = count_by_reading(input, 2 * static_cast<std::uint64_t>(most) + 1);
    if (!read.ok()) {
        return std::nullopt;
    }
    return SampleCount{static_cast<std::int64_t>(read.value().bytes / raw_sample_size), read.value().too_many};
}

// The samples load_samples read, or nothing when it failed.
std::optional<std::uint64_t> samples_loaded(std::FILE* input, std::span<std::uint8_t> room) {
    const Result<std::uint64_t, ReadFailure> got = load_samples(input, room);
    return got.ok() ? std::optional(got.value()) : std::nullopt;
}

// What describe_input tells of each kind of input, and what the count then
// gives: a file from where the stream stands, which it leaves there.
TEST(DescribeInput, KindBytesToEndAndTheCount) {
    struct Case {
        const char* what;
        std::size_t bytes;
        long position;  // where the stream stands
        platform::InputKind kind;
        std::uint64_t bytes_to_end;
        std::int64_t samples;
    };
    const Case cases[] = {
        {"a file, from its start", 1001, 0, platform::InputKind::sized, 1001, 500},
        {"a file, from byte 100", 1001, 100, platform::InputKind::sized, 901, 450},
        {"a file of size 0, which says nothing (as /proc files)", 0, 0, platform::InputKind::device, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::File file = test::file_holding(Bytes(c.bytes, 0x5A));
        ASSERT_EQ(std::fseek(file.get(), c.position, SEEK_SET), 0);
        const platform::InputDescription described = platform::describe_input(file.get());
        EXPECT_EQ(described.kind, c.kind);
        EXPECT_EQ(described.bytes_to_end, c.bytes_to_end);
        EXPECT_EQ(std::ftell(file.get()), c.position) << "left where it stood";
        const std::optional<SampleCount> counted = count(file.get(), 1000);
        ASSERT_TRUE(counted.has_value());
        EXPECT_EQ(counted->samples, c.samples);
    }
    const test::Pipe pipe(Bytes(10, 0x5A));
    EXPECT_EQ(platform::describe_input(pipe.reader()).kind, platform::InputKind::stream);
    std::array<std::uint8_t, 10> drained{};
    EXPECT_EQ(std::fread(drained.data(), 1, drained.size(), pipe.reader()), drained.size());
}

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
        EXPECT_EQ(count(file.get(), c.samples).value_or(SampleCount{}).samples, c.samples);
        EXPECT_EQ(std::ftell(file.get()), 0);
        // Anything else is counted by reading it to its end.
        const test::Pipe pipe(Bytes(c.bytes, 0x5A));
        const std::optional<SampleCount> read = count(pipe.reader(), c.samples);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->samples, c.samples);
        EXPECT_FALSE(read->too_many);
        EXPECT_NE(std::feof(pipe.reader()), 0) << "the count reads to the end";
    }
}

TEST(CountSamples, AReadErrorEndsTheCountAsAFailure) {
    // Opening a directory for reading succeeds here; every read then fails.
    const test::File dir = test::directory_stream();
    if (!dir) {
        GTEST_SKIP() << "this system does not open directories as streams";
    }
    EXPECT_FALSE(count(dir.get(), 1000).has_value());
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
    std::optional<SampleCount> counted;
    if (!made) {
        // Closed before it is removed: Windows removes no file that is open.
        const test::File file = test::opened(path);
        ASSERT_TRUE(file);
        counted = count(file.get(), std::int64_t{2147483649});
    }
    std::filesystem::remove(path, error);
    if (made) {
        GTEST_SKIP() << "cannot make a sparse 4 GiB file here";
    }
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(counted->samples, std::int64_t{2147483649});
    EXPECT_FALSE(counted->too_many);
}

TEST(CountSamples, StopsSoonAfterPassingTheMost) {
    // An endless input: the count must end, saying it passed the most
    // allowed, having read little more than that.
    const test::File zeros(std::fopen("/dev/zero", "rb"));
    if (!zeros) {
        GTEST_SKIP() << "no /dev/zero here";
    }
    const std::int64_t most = 3 * 512 * 1024 + 7;  // not a whole number of read blocks
    const auto counted = count(zeros.get(), most);
    ASSERT_TRUE(counted.has_value());
    EXPECT_TRUE(counted->too_many);
    EXPECT_GT(counted->samples, most);
    EXPECT_LE(counted->samples, most + 2 * 512 * 1024) << "read at most two blocks too many";

    // Exactly the most is still a full count, from a size or by reading.
    for (const bool by_reading : {false, true}) {
        SCOPED_TRACE(by_reading ? "by reading" : "from the size");
        const test::Pipe exact_pipe(Bytes(2 * 1000, 0x11));
        const test::File exact_file = test::file_holding(Bytes(2 * 1000, 0x11));
        const auto exact = count(by_reading ? exact_pipe.reader() : exact_file.get(), 1000);
        EXPECT_EQ(exact.value_or(SampleCount{}).samples, 1000);
        EXPECT_FALSE(exact.value_or(SampleCount{0, true}).too_many);
        const test::Pipe longer_pipe(Bytes(2 * 1001, 0x11));
        const test::File longer_file = test::file_holding(Bytes(2 * 1001, 0x11));
        EXPECT_TRUE(count(by_reading ? longer_pipe.reader() : longer_file.get(), 1000).value_or(SampleCount{}).too_many);
        if (!by_reading) {
            // The pipes not read here are drained, so that their writers end.
            std::array<std::uint8_t, 4096> drained{};
            while (std::fread(drained.data(), 1, drained.size(), exact_pipe.reader()) > 0) {}
            while (std::fread(drained.data(), 1, drained.size(), longer_pipe.reader()) > 0) {}
        }
    }
}

TEST(LoadSamples, WholeSamplesAsTheyAre) {
    struct Case {
        const char* what;
        std::size_t file_bytes;
        std::size_t room;  // samples the caller has room for
        std::uint64_t got;
        long position_after;
    };
    const Case cases[] = {
        {"as many as there is room for", 20, 10, 10, 20},
        {"only as many as asked, the rest left", 21, 4, 4, 8},
        {"an input that ends first, with an odd byte", 19, 12, 9, 19},
        {"an input at its end", 0, 12, 0, 0},
        {"no room asked for", 20, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes raw(c.file_bytes);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            raw[i] = static_cast<std::uint8_t>(i * 37 + 1);
        }
        const test::File file = test::file_holding(raw);
        Bytes room(2 * c.room, 0xEE);
        EXPECT_EQ(samples_loaded(file.get(), room), c.got);
        EXPECT_EQ(Bytes(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(2 * c.got)),
                  Bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(2 * c.got)));
        EXPECT_EQ(std::ftell(file.get()), c.position_after);
    }
}

TEST(LoadSamples, EachCallGoesOnWhereTheLastStopped) {
    // 200000 samples through a window of 30000, as the run reads them: six
    // full windows and a short seventh, and the samples come back in order.
    constexpr std::size_t count = 200000;
    constexpr std::size_t window = 30000;
    Bytes raw(2 * count);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
    }
    const test::File file = test::file_holding(raw);
    Bytes room(2 * window);
    Bytes loaded;
    for (std::size_t done = 0; done < count; done += window) {
        const std::size_t n = std::min(window, count - done);
        ASSERT_EQ(samples_loaded(file.get(), room), n);
        loaded.insert(loaded.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(2 * n));
    }
    EXPECT_TRUE(loaded == raw);
    EXPECT_EQ(samples_loaded(file.get(), room), 0U) << "nothing more once it has ended";
}

TEST(LoadSamples, AReadErrorIsNoEnd) {
    const test::File dir = test::directory_stream();
    if (!dir) {
        GTEST_SKIP() << "this system does not open directories as streams";
    }
    Bytes room(8);
    EXPECT_EQ(samples_loaded(dir.get(), room), std::nullopt);
}

}  // namespace
}  // namespace qvd
