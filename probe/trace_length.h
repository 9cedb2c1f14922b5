// Finding the samples per trace of a raw recording from its samples alone:
// the analysis behind qvd-probe. Library code: it reads nothing and prints
// nothing; the caller hands it the samples it read and reports the result.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qvd::probe {

// A stretch of the recording's samples, as read (little-endian decoded).
struct SampleChunk {
    std::uint64_t offset = 0;  // of its first sample, in samples from the file's start (0-based)
    std::vector<std::int16_t> samples;
};

// What the analysis is given: a few chunks spread over the recording.
struct Recording {
    std::uint64_t bytes = 0;          // bytes in the whole recording, or read when not size_known
    bool size_known = true;           // false for a pipe or a device, of which only the start is read
    bool begins_like_segy = false;    // its first bytes are a SEG-Y file's headers
    std::vector<SampleChunk> chunks;  // in file order, not overlapping
};

enum class Verdict {
    traces,       // a trace length, confirmed
    multiplexed,  // sample-interleaved channels
    none,         // no trace length can be named
};

// Why no trace length is named.
enum class NoAnswer {
    empty,                 // no samples at all
    segy,                  // a SEG-Y file already
    constant,              // every sample the same (zeros included)
    tone,                  // a tone, or a waveform of a few harmonics: periodic, but no trace structure
    no_periodicity,        // nothing recurs at any trace length
    too_few_traces,        // fewer than 16 traces of any length could be read
    not_confirmed,         // a periodicity that no trace boundaries confirm
    size_does_not_divide,  // boundaries, but the size does not confirm them (or is not known)
    other_sample_type,     // 32-bit or 8-bit samples, not 16-bit ones
    two_channels,          // two channels interleaved sample by sample: stereo sound, or a two-channel dump
    boundaries_move,       // boundaries, but not at one phase through the file: headers between records,
                           // or recordings of different trace lengths one after the other
    trace_headers,         // each trace begins with a header of its own (a SEG-Y body)
    recurring_pulse,       // what recurs is a pulse in data with no trace structure (a GPS second, a time break)
    header_unknown,        // boundaries, but where the traces start after a header cannot be told
    byte_order_unknown,    // whether the samples start at an even or an odd byte, and so their byte order,
                           // cannot be told
};

enum class ByteOrder { little_endian, big_endian };

// What was found, by the samples' own numbering: sample i of the reading
// chosen starts at byte 2 i + byte_offset of the file.
struct ProbeResult {
    std::uint64_t total_samples = 0;  // whole samples in the file (read, when not size_known)
    bool size_known = true;
    Verdict verdict = Verdict::none;
    NoAnswer no_answer = NoAnswer::no_periodicity;  // with Verdict::none
    std::uint32_t samples_per_trace = 0;            // with Verdict::traces
    std::uint32_t channels = 0;                     // with Verdict::multiplexed
    std::optional<std::uint32_t> runner_up;         // the next best trace length, where there is one
    std::uint32_t boundary_period = 0;  // with size_does_not_divide or boundaries_move: the boundaries' period
    std::uint32_t boundary_shift = 0;   // with boundaries_move: how far they move, in samples (modulo the period)
    std::uint32_t trace_header_bytes = 0;  // with trace_headers: the header each trace begins with
    std::uint64_t header_bytes = 0;        // before the first trace (with the size not agreeing: modulo a trace)
    std::uint64_t traces = 0;              // with Verdict::traces: whole traces after the header
    std::uint64_t left_over_samples = 0;   // with Verdict::traces: samples after the last whole trace
    bool size_agrees = false;              // with Verdict::traces: no samples are left over
    ByteOrder byte_order = ByteOrder::little_endian;
    bool other_width_is_32 = false;  // with other_sample_type: 32-bit (else 8-bit)
};

// The range of trace lengths looked for, in samples, and the least number
// of whole traces one is named on.
inline constexpr std::uint32_t shortest_trace = 16;
inline constexpr std::uint32_t longest_trace = 65535;
inline constexpr std::uint64_t least_traces = 16;

// Analyses `given`. Allocates (std::bad_alloc when memory runs out).
[[nodiscard]] ProbeResult analyse(const Recording& given);

}  // namespace qvd::probe
