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
#include "segy/header_layout.h"

namespace qvd {

// The two file-header images of a run.
struct HeaderImages {
    std::array<std::uint8_t, textual_header_size> textual{};
    std::array<std::uint8_t, binary_header_size> binary{};
};

// Both images, whole: the textual one's card letters and numbers, title,
// credit and contact; the binary one's line 1, reel 1, format code 1,
// measurement system 1 and the low 16 bits of `interval` and `samples`.
// Every other byte is 0x00.
[[nodiscard]] HeaderImages build_header_images(const RunParameters& params);

// Write the 3200 textual bytes (card 1 first), or the 400 binary bytes.
// False when the write fails.
[[nodiscard]] bool write_textual_header(std::FILE* output, const HeaderImages& images);
[[nodiscard]] bool write_binary_header(std::FILE* output, const HeaderImages& images);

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

// Bytes in the record of one trace: its header and its samples' images.
[[nodiscard]] std::size_t trace_record_size(const RunParameters& params);

// Lays out trace t's record in `record` (trace_record_size bytes) as the
// file holds it: its header, then the images of the trace's `samples` raw
// samples in `raw_samples` (2 bytes each, little-endian, as read). Afterwards `numbers` has grown by
// ffid_inc and chan_inc, wrapping around in two's complement.
void fill_trace_record(std::span<std::uint8_t> record, std::int32_t t, const RunParameters& params,
                       RunningNumbers& numbers, std::span<const std::uint8_t> raw_samples);

// Writes whole trace records, laid out by fill_trace_record, back to back in
// one write. False when the write fails.
[[nodiscard]] bool write_trace_records(std::FILE* output, std::span<const std::uint8_t> records);

}  // namespace qvd
