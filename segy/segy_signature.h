// Telling a SEG-Y file from a raw recording by its first bytes, so that a
// SEG-Y file named as the input (the two paths swapped) is refused before
// anything is written over the raw recording named as the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "segy/header_layout.h"

namespace qvd {

// Bytes of a file's beginning that tell whether it is a SEG-Y file: its
// textual and binary file headers.
inline constexpr std::size_t segy_signature_size = textual_header_size + binary_header_size;

// True when `head`, a file's first bytes, holds both file headers and every
// one of the 40 cards of the textual header begins with the letter C, in
// EBCDIC (0xC3, as revision 0 writes it) or in ASCII (0x43, as later
// revisions allow). A raw 16-bit recording practically never has one byte
// value at 40 places 80 bytes apart, so all 40 are looked at.
[[nodiscard]] constexpr bool begins_like_segy(std::span<const std::uint8_t> head) {
    if (head.size() < segy_signature_size) {
        return false;
    }
    constexpr std::uint8_t ebcdic_c = 0xC3;
    constexpr std::uint8_t ascii_c = 0x43;
    for (std::size_t card = 0; card < card_count; ++card) {
        const std::uint8_t first = head[card * card_size];
        if (first != ebcdic_c && first != ascii_c) {
            return false;
        }
    }
    return true;
}

}  // namespace qvd
