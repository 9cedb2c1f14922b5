// The six console answers and how the input is laid out, which every
// stage of a run reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvd {

// The six answers typed at the console, in the order they are asked.
// None of them changes once it has been read.
struct RunParameters {
    std::int32_t samples = 0;   // samples per trace; the run accepts 1 to 65535
    std::int32_t interval = 0;  // sample interval, written as typed; SEG-Y reads it as microseconds
    std::int32_t ffid0 = 0;     // field file identifier of the first trace
    std::int32_t ffid_inc = 0;  // added to the field file identifier after each trace
    std::int32_t chan0 = 0;     // channel number of the first trace
    std::int32_t chan_inc = 0;  // added to the channel number after each trace

    // The samples per trace as a count, for sizes and loops: the one place
    // the signed answer becomes one (checked answers are never negative).
    [[nodiscard]] constexpr std::size_t sample_count() const { return static_cast<std::uint32_t>(samples); }
};

// Where the samples start and how their bytes are ordered: options of the
// command line. The default is the plain recording, little-endian samples
// from the first byte.
struct InputLayout {
    std::uint64_t skip_bytes = 0;  // bytes before the first sample, left out
    bool big_endian = false;       // each sample's high byte first
};

// How the output's samples are stored, with the format code that says it.
enum class SampleFormat : std::uint8_t {
    ieee_as_1,  // IEEE single precision under format code 1, as qvd has always written them
    ibm,        // IBM hexadecimal floating point, code 1: what revision-0 readers assume
    ieee,       // IEEE single precision under code 5, with the revision and fixed-length fields set
    int16,      // 16-bit two's complement integers, code 3: two bytes a sample
};

// What the output holds beyond the answers: how traces make records, when
// the records start, and the sample format: options of the command line.
// The default numbers every trace as the dialogue's answers say, holds no
// time, and writes IEEE samples under code 1.
struct OutputOptions {
    std::int32_t traces_per_record = 0;  // 0: not given; each trace numbered on from the one before
    std::optional<std::int64_t> start;   // the first record's start, in seconds after 1970-01-01T00:00:00Z
    SampleFormat format = SampleFormat::ieee_as_1;
    // The user's textual header: at most 40 lines of printable ASCII, each
    // at most 80 characters (76 when its card label is added). None: the
    // program's own cards.
    std::optional<std::vector<std::string>> text_lines;
};

}  // namespace qvd
