// Telling a SEG-Y file from a raw recording by its headers, so that a SEG-Y
// file named as the input (the two paths swapped) is refused before
// anything is written over the raw recording named as the output, while a
// raw recording that merely happens to hold a few header-like bytes
// converts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "segy/header_layout.h"

namespace qvd {

// Bytes of a file's beginning that are looked at: both file headers and the
// trace header that follows them.
inline constexpr std::size_t segy_head_size = textual_header_size + binary_header_size + trace_header_size;

// True when a file that begins with `head` (its first segy_head_size bytes,
// fewer only when the file is shorter), of `file_size` bytes where that is
// known, is a SEG-Y file. Two kinds of evidence, each strong, moderate or
// weak:
//   - the textual header (its first 3200 bytes): strong when 36 or more of
//     its 40 cards carry their own number near their start ("C 1", "C01",
//     qvd's "C" NUL NUL "1"), in EBCDIC or ASCII; moderate when 36 or more
//     begin with the letter C or c in one encoding, when it is all blanks
//     or NULs, or when nine in ten of its bytes are printable text;
//   - the binary header and the size: strong when the format code is one
//     of 1 to 8, the samples per trace 1 or more, the size is what that
//     layout gives for whole traces (after any extended textual headers
//     the binary header names) or is not known, and the first trace
//     header says the same samples per trace; moderate when the format
//     code and samples per trace are such and either the size or the first
//     trace header agrees.
// Refused on strong evidence from either, or moderate evidence from both.
[[nodiscard]] bool looks_like_segy(std::span<const std::uint8_t> head, std::optional<std::uint64_t> file_size);

}  // namespace qvd
