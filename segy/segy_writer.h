// Writing the SEG-Y revision 0 output: the 3200-byte EBCDIC textual header,
// the 400-byte binary header, then for every trace a 240-byte trace header
// followed by its samples. Every number is big-endian whatever the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "common/result.h"
#include "common/run_types.h"
#include "segy/header_layout.h"
#include "segy/trace_time.h"

namespace qvd {

// The two file-header images of a run.
struct HeaderImages {
    std::array<std::uint8_t, textual_header_size> textual{};
    std::array<std::uint8_t, binary_header_size> binary{};
};

// Columns of a card that its label ("C", its number) takes.
inline constexpr std::size_t card_label_width = 4;

// True when a line of the user's textual header begins with card `card`'s
// own label (1-based): "C", blanks or zeros, the card's number, then a
// blank or the line's end, within the first four columns ("C 1", "C01 ",
// "C40"). Such a line is written as it stands; any other gets the label.
[[nodiscard]] bool starts_with_card_label(std::string_view line, std::size_t card);

// Both images, whole: the textual one's card letters and numbers, title,
// credit and contact (or, given text lines, those, each card padded with
// EBCDIC blanks); the binary one's line 1, reel 1, measurement system
// 1, the low 16 bits of `interval` and `samples`, and from `output` the
// data traces per record and the format code (1, or 3 for 16-bit
// integers, or 5 for IEEE with the revision 1 and fixed-length fields
// that code 5 comes with). Every other byte is 0x00.
[[nodiscard]] HeaderImages build_header_images(const RunParameters& params, const OutputOptions& output = {});

// Why bytes did not all go to the output.
enum class WriteFailure : std::uint8_t {
    cant_write,  // the stream took fewer bytes than it was given: a full disk, a closed pipe, an I/O error
};

// Write the 3200 textual bytes (card 1 first), or the 400 binary bytes.
[[nodiscard]] Result<void, WriteFailure> write_textual_header(std::FILE* output, const HeaderImages& images);
[[nodiscard]] Result<void, WriteFailure> write_binary_header(std::FILE* output, const HeaderImages& images);

// What one trace header numbers its trace by.
struct TraceNumbers {
    std::int32_t sequence = 0;      // t + 1: the sequence numbers within line and reel
    std::int32_t ffid = 0;          // field file identifier
    std::int32_t chan = 0;          // channel number
    std::int32_t source_point = 0;  // energy source point number
    std::optional<TraceTime> time;  // the record's start, when a start is given
};

// The numbers of trace t (0-based). Without records, the dialogue's
// progressions per trace: field file identifier ffid0 + t x ffid_inc and
// channel chan0 + t x chan_inc, source point t + 1. With records of N
// traces, trace t is trace t mod N of record k = t / N: field file
// identifier ffid0 + k x ffid_inc, channel chan0 + (t mod N) x chan_inc,
// source point k + 1. Sums wrap around in two's complement; sequence
// numbers are t + 1 either way. A start gives record k the time start +
// k x samples x interval microseconds, which the caller has made whole
// seconds.
[[nodiscard]] TraceNumbers numbers_of(std::int64_t t, const RunParameters& params, const OutputOptions& records);

// Fills a 240-byte trace header: `numbers`, and the low 16 bits of
// `samples` and `interval`. Every other byte is set to 0x00.
void fill_trace_header(std::span<std::uint8_t, trace_header_size> header, const RunParameters& params,
                       const TraceNumbers& numbers);

// Bytes in the record of one trace: its header and its samples' images.
[[nodiscard]] std::size_t trace_record_size(const RunParameters& params, SampleFormat format);

// Lays out a trace's record in `record` (trace_record_size bytes) as the
// file holds it: its header, then the images in `format` of the trace's
// `samples` raw samples in `raw_samples` (2 bytes each, little-endian, as
// read).
void fill_trace_record(std::span<std::uint8_t> record, const RunParameters& params, SampleFormat format,
                       const TraceNumbers& numbers, std::span<const std::uint8_t> raw_samples);

// Writes whole trace records, laid out by fill_trace_record, back to back in
// one write.
[[nodiscard]] Result<void, WriteFailure> write_trace_records(std::FILE* output, std::span<const std::uint8_t> records);

}  // namespace qvd
