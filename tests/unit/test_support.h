// Small helpers shared by the unit tests: temporary streams and byte lists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace qvd::test {

using Bytes = std::vector<std::uint8_t>;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// An anonymous temporary file holding `content`, positioned at its start.
inline File file_holding(const Bytes& content) {
    File file(std::tmpfile());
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

}  // namespace qvd::test
