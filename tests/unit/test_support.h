// Small helpers shared by the unit tests: temporary files and pipes, byte lists.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>
#include <filesystem>

#include "platform/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#else
#include <unistd.h>
#endif

namespace qvd::test {

using Bytes = std::vector<std::uint8_t>;

// A cross build's suite runs under qemu, Wine or another loader, where the
// long random tests cost 30 to 50 times what they cost natively. There they
// take `cross_share` of their cases, from the same seeds; the code under
// test is the same on every host, and the native build runs every case.
#if defined(QVD_CROSS_HOST)
inline constexpr int cross_share_divisor = 8;
#else
inline constexpr int cross_share_divisor = 1;
#endif

// How many of `count` cases a long random test runs on this host.
constexpr int cross_share(int count) { return (count + cross_share_divisor - 1) / cross_share_divisor; }

using File = platform::File;

// A directory opened as a stream, where the system allows it (every read of
// it then fails): null where it does not. Opened past platform::open_input,
// which refuses directories, to test what a failing read does.
inline File directory_stream() {
    return File(std::fopen(std::filesystem::temp_directory_path().string().c_str(), "rb"));
}

// A file opened as the program opens its input; null when it cannot be.
inline File opened(const std::filesystem::path& path) {
    Result<File, platform::OpenFailure> input = platform::open_input(path);
    return input.ok() ? std::move(input.value()) : File();
}

// A temporary file that is gone once closed. On Windows tmpfile makes its
// files in the root folder of the current drive, where many test processes
// at once, or a folder that forbids writing, make it fail; so a file of a
// name of its own in the temporary folder, deleted on close, instead.
inline std::FILE* temporary_file() {
#ifdef _WIN32
    static int made = 0;
    const auto folder = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto path = folder / ("qvd_unit_" + std::to_string(_getpid()) + "_" + std::to_string(made++) + ".tmp");
        const int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                              _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            return _fdopen(fd, "w+b");
        }
    }
    return nullptr;
#else
    return std::tmpfile();
#endif
}

// An anonymous temporary file holding `content`, positioned at its start.
inline File file_holding(const Bytes& content) {
    File file(temporary_file());
    if (!file) {
        throw std::system_error(errno, std::generic_category(), "no temporary file");
    }
    if (!content.empty()) {
        std::fwrite(content.data(), 1, content.size(), file.get());
    }
    std::rewind(file.get());
    return file;
}

// Everything written to `file` so far, from its first byte.
inline Bytes contents_of(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    Bytes bytes;
    std::uint8_t block[65536];
    for (std::size_t got = 0; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        bytes.insert(bytes.end(), block, block + got);
    }
    return bytes;
}

// A pipe whose reading end holds `content` and then ends, as a recorder
// piping its dump would: a thread writes it in while the test reads.
class Pipe {
public:
    explicit Pipe(const Bytes& content) {
        int ends[2] = {-1, -1};
#ifdef _WIN32
        if (_pipe(ends, 65536, _O_BINARY) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe");
        }
        reader_.reset(_fdopen(ends[0], "rb"));
        std::FILE* writer = _fdopen(ends[1], "wb");
#else
        if (::pipe(ends) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe");
        }
        reader_.reset(::fdopen(ends[0], "rb"));
        std::FILE* writer = ::fdopen(ends[1], "wb");
#endif
        writer_ = std::thread([writer, content] {
            if (!content.empty()) {
                std::fwrite(content.data(), 1, content.size(), writer);
            }
            std::fclose(writer);
        });
    }
    // The test has read the pipe to its end by now, so the writer has ended.
    ~Pipe() { writer_.join(); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    Pipe(Pipe&&) = delete;
    Pipe& operator=(Pipe&&) = delete;

    [[nodiscard]] std::FILE* reader() const { return reader_.get(); }

private:
    File reader_;
    std::thread writer_;
};

}  // namespace qvd::test
