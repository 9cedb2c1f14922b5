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
    std::uint64_t total_samples = 0;  // whole samples in the whole recording, or read when not size_known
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
    empty,           // no samples at all
    segy,            // a SEG-Y file already
    constant,        // every sample the same (zeros included)
    tone,            // one pure tone: periodic, but no trace structure
    no_periodicity,  // nothing recurs at any trace length
    too_few_traces,  // fewer than 8 traces of any length could be read
    not_confirmed,         // a periodicity that no seams confirm
    size_does_not_divide,  // seams, but the size does not divide by their period (or is not known)
};

enum class ByteOrder { little_endian, big_endian };

struct ProbeResult {
    std::uint64_t total_samples = 0;  // as in Recording
    bool size_known = true;
    Verdict verdict = Verdict::none;
    NoAnswer no_answer = NoAnswer::no_periodicity;  // with Verdict::none
    std::uint32_t samples_per_trace = 0;            // with Verdict::traces
    std::uint32_t channels = 0;                     // with Verdict::multiplexed
    std::optional<std::uint32_t> runner_up;         // the next best trace length, where there is one
    std::uint32_t seam_period = 0;                  // with NoAnswer::size_does_not_divide: the seams' period
    std::uint64_t header_samples = 0;               // samples before the first trace (a header), from the seams
    std::uint64_t traces = 0;                       // with Verdict::traces: whole traces after the header
    ByteOrder byte_order = ByteOrder::little_endian;
};

// The least number of traces a trace length is named on.
inline constexpr std::uint64_t least_traces = 8;
// The range of trace lengths looked for, in samples.
inline constexpr std::uint32_t shortest_trace = 16;
inline constexpr std::uint32_t longest_trace = 65535;

// Analyses `given`. Allocates (std::bad_alloc when memory runs out).
[[nodiscard]] ProbeResult analyse(const Recording& given);

// The fold statistic F(P) = sum over j >= 1 of rho(j P), for every P from
// `shortest` to `longest`, over the autocorrelation `rho`, whose element i
// is rho at lag i x `lag_step` (rho at lags in between by straight lines;
// lags past its end count for nothing). Element P - shortest is F(P).
[[nodiscard]] std::vector<double> fold_statistic(const std::vector<double>& rho, std::uint32_t lag_step,
                                                 std::uint32_t shortest, std::uint32_t longest);

}  // namespace qvd::probe
