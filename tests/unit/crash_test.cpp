// A crash while the output is being written still cleans it up: the
// clean-up runs on a stack of its own, so even a stack overflow, which
// leaves no room on the ordinary stack, removes the half-written file's
// temporary name. (An unnamed file needs no clean-up: it goes with the
// process whatever ends it.)
#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "platform/platform.h"

namespace qvd {
namespace {

// Recurses until the stack is gone; `depth` never reaches the bound, which
// only keeps the compiler from calling it endless.
std::size_t use_the_stack(std::size_t depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth == static_cast<std::size_t>(-1)) {
        return 0;
    }
    return use_the_stack(depth + 1) + static_cast<std::size_t>(frame[0]);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

TEST(CrashDuringTheWrite, AStackOverflowRemovesTheTemporaryName) {
    if (sanitized) {
        GTEST_SKIP() << "the sanitizer takes SIGSEGV for its own report";
    }
    // Forked where the test stands, not run again from the start: a build
    // for another machine, run under an emulator, cannot start itself anew.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::filesystem::path folder = std::filesystem::absolute("qvd-crash-test");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    EXPECT_EXIT(
        {
            auto output = platform::Output::open(folder / "out.sgy", platform::Naming::temporary_name);
            const bool named = std::distance(std::filesystem::directory_iterator(folder),
                                             std::filesystem::directory_iterator()) == 1;
            if (!output.ok() || !named || std::fputs("half a file", output.value().stream()) < 0) {
                std::_Exit(3);
            }
            std::_Exit(static_cast<int>(use_the_stack(0) % 2));
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "neither the output nor its temporary name is left";
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qvd
#endif
