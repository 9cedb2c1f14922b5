// What each system's half of the seam tells of an open file, for the parts
// of the seam that are the same on every system (platform.cpp). Used only
// inside platform/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace qvd::platform::system {

enum class FileType : std::uint8_t {
    pipe,     // a pipe, FIFO or socket
    regular,  // a file on a disk
    block,    // a block device (a card, a disk)
    other,    // a character device (a tape, /dev/zero, a console) or what cannot be told
};

struct FileFacts {
    FileType type = FileType::other;
    std::optional<std::uint64_t> size;      // in bytes, where the system gives one (0 included)
    std::optional<std::uint64_t> position;  // the stream's offset from the file's start, where it has one
};

// fopen for reading in binary mode, with the path in the system's own form
// (wide characters on Windows).
[[nodiscard]] std::FILE* open_file_for_reading(const std::filesystem::path& path);

// The facts of the file open on `stream`, which is left where it stands.
[[nodiscard]] FileFacts facts_of(std::FILE* stream);

}  // namespace qvd::platform::system
