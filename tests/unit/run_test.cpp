// A whole run with its memory running out: every allocation the run makes is
// made to fail in turn, and each such run must end either as if nothing had
// happened or with "Not enough memory for the samples!!", the usage line,
// exit status 1 and no output file; never with a crash or an abort.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "programs/qvd/qvd_console.h"
#include "test_support.h"

namespace {

// The allocation counter behind this test binary's operator new. While
// armed it counts allocations, and from the `fail_from`-th on (1-based)
// it fails every one of them.
struct AllocationFailures {
    bool armed = false;
    long seen = 0;
    long fail_from = 0;  // 0: none fails
};
AllocationFailures failures;

void* allocate(std::size_t size) {
    if (failures.armed) {
        ++failures.seen;
        if (failures.fail_from > 0 && failures.seen >= failures.fail_from) {
            throw std::bad_alloc();
        }
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {  // NOLINT(cppcoreguidelines-no-malloc)
        return p;
    }
    throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* p) noexcept { std::free(p); }    // NOLINT(cppcoreguidelines-no-malloc)
void operator delete[](void* p) noexcept { std::free(p); }  // NOLINT(cppcoreguidelines-no-malloc)
void operator delete(void* p, std::size_t) noexcept { std::free(p); }    // NOLINT(cppcoreguidelines-no-malloc)
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }  // NOLINT(cppcoreguidelines-no-malloc)

namespace qvd {
namespace {

namespace fs = std::filesystem;

// A console transcript in a fixed array, so that writing it never allocates.
class FixedTranscript : public std::streambuf {
public:
    FixedTranscript() { setp(text_.data(), text_.data() + text_.size()); }
    [[nodiscard]] std::string text() const { return {pbase(), pptr()}; }

private:
    std::array<char, 16384> text_{};
};

struct RunResult {
    int status = 0;
    std::string transcript;
    bool output_exists = false;
    test::Bytes output;
};

class RunOutOfMemory : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("qvd_oom_" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
        // 4 traces of 300 samples and one odd byte.
        std::ofstream raw(input(), std::ios::binary);
        for (int i = 0; i < 1201; ++i) {
            raw.put(static_cast<char>(i * 7));
            raw.put(static_cast<char>(i >> 3));
        }
        raw.put('x');
    }
    void TearDown() override { fs::remove_all(folder_); }

    [[nodiscard]] fs::path input() const { return folder_ / "in.raw"; }
    [[nodiscard]] fs::path output() const { return folder_ / "out.sgy"; }

    // One run, with allocations failing from the fail_from-th on (0: none).
    RunResult run(long fail_from) {
        std::error_code ignored;
        fs::remove(output(), ignored);
        const std::vector<fs::path> arguments = {"qvd", input(), output()};
        std::istringstream answers("300 250 1 1 5 0\n");
        FixedTranscript transcript;
        std::ostream console(&transcript);

        failures = {true, 0, fail_from};
        const int status = run_conversion(arguments, answers, console, console);
        allocations_made_ = failures.seen;
        failures = {};

        RunResult result{status, transcript.text(), fs::exists(output()), {}};
        if (result.output_exists) {
            std::ifstream out(output(), std::ios::binary);
            result.output.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
        }
        return result;
    }

    long allocations_made_ = 0;

private:
    fs::path folder_;
};

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

TEST_F(RunOutOfMemory, EveryFailedAllocationEndsTheRunCleanly) {
    const RunResult whole = run(0);
    ASSERT_EQ(whole.status, 0) << whole.transcript;
    ASSERT_EQ(whole.output.size(), 3600U + 4 * (240 + 4 * 300));
    const long allocations = allocations_made_;
    ASSERT_GT(allocations, 0);

    long failed_runs = 0;
    for (long k = 1; k <= allocations; ++k) {
        SCOPED_TRACE(testing::Message() << "allocations fail from the " << k << "th of " << allocations);
        const RunResult result = run(k);
        if (result.status == 0) {
            // An allocation the run can do without, such as the output's own buffer.
            EXPECT_EQ(result.transcript, whole.transcript);
            EXPECT_TRUE(result.output == whole.output);
            continue;
        }
        ++failed_runs;
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(ends_with(result.transcript,
                              "Not enough memory for the samples!!\nDigit->     qvd [input_file] [output_file]\n"))
            << result.transcript;
        EXPECT_FALSE(result.output_exists) << "no partial output is left";
    }
    EXPECT_GT(failed_runs, 0) << "some allocation must be one the run cannot do without";
}

}  // namespace
}  // namespace qvd
