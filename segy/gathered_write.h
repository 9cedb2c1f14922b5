// Writing several byte ranges to a stream as if one after another, with as
// few system calls as the host allows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace qvd {

// Writes `pieces` in order. On POSIX hosts the stream is flushed and the
// pieces go straight from their own memory to the file in gathered writes,
// without passing through the stream's buffer; elsewhere they go through
// fwrite. Earlier writes through the stream are flushed first, so the
// order of the bytes in the file is kept; the stream's own idea of its
// position (ftell) is not. False when any byte could not be written.
[[nodiscard]] bool write_gathered(std::FILE* output, std::span<const std::span<const std::uint8_t>> pieces);

}  // namespace qvd
