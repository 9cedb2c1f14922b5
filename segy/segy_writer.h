// Writing the SEG-Y revision 0 output: the 3200-byte EBCDIC textual header,
// the 400-byte binary header, then for every trace a 240-byte trace header
// followed by its samples. Every number is big-endian whatever the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/run_types.h"

namespace qvd {

inline constexpr std::size_t textual_header_size = 3200;  // 40 cards of 80 bytes
inline constexpr std::size_t binary_header_size = 400;
inline constexpr std::size_t trace_header_size = 240;

// Store the low 16 bits, or all 32 bits, of a two's complement value most
// significant byte first into dst. dst need not be aligned.
inline void encode_be16(std::int32_t value, std::uint8_t* dst) {
    const auto bits = static_cast<std::uint32_t>(value);
    dst[0] = static_cast<std::uint8_t>(bits >> 8);
    dst[1] = static_cast<std::uint8_t>(bits);
}

inline void encode_be32(std::int32_t value, std::uint8_t* dst) {
    const auto bits = static_cast<std::uint32_t>(value);
    dst[0] = static_cast<std::uint8_t>(bits >> 24);
    dst[1] = static_cast<std::uint8_t>(bits >> 16);
    dst[2] = static_cast<std::uint8_t>(bits >> 8);
    dst[3] = static_cast<std::uint8_t>(bits);
}

// The two file-header images of a run, zero-filled until built.
struct HeaderImages {
    std::array<std::uint8_t, textual_header_size> textual{};
    std::array<std::uint8_t, binary_header_size> binary{};
};

// Fills the textual image (card letters and numbers, title, credit, contact)
// and the binary header's constant fields (line 1, reel 1, format code 1,
// measurement system 1). Everything else stays 0x00.
[[nodiscard]] HeaderImages build_header_images();

// Writes the 3200 textual bytes, card 1 first. False when the write fails.
[[nodiscard]] bool write_textual_header(std::FILE* output, const HeaderImages& images);

// Stores the low 16 bits of `interval` and `samples` into the binary image,
// then writes its 400 bytes. False when the write fails.
[[nodiscard]] bool write_binary_header(std::FILE* output, HeaderImages& images,
                                       const RunParameters& params);

// The running numbers carried from one trace header to the next.
struct RunningNumbers {
    std::int32_t ffid = 0;  // field file identifier of the next trace
    std::int32_t chan = 0;  // channel number of the next trace
};

// Fills the 240-byte header of trace t (0-based): sequence numbers and energy
// source point t + 1, the given field file identifier and channel, and the
// low 16 bits of `samples` and `interval`. Every other byte is set to 0x00.
void fill_trace_header(std::span<std::uint8_t, trace_header_size> header, std::int32_t t,
                       const RunParameters& params, RunningNumbers numbers);

// Writes trace t's header and then its data: `samples` elements, already
// big-endian images, as the window holds them. Afterwards `numbers` has
// grown by ffid_inc and chan_inc, wrapping around in two's complement.
// False when a write fails.
[[nodiscard]] bool write_trace_record(std::FILE* output, std::int32_t t, const RunParameters& params,
                                      RunningNumbers& numbers, std::span<const std::uint8_t> trace_data);

}  // namespace qvd
