// Reading what the trace-length analysis looks at: a fixed budget of a
// recording's samples, as a few chunks spread over the file, so that its
// time and memory stay the same however large the file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/result.h"
#include "input/raw_sample_reader.h"
#include "platform/platform.h"
#include "probe/trace_length.h"

namespace qvd::probe {

// Samples read at most (8 MiB), and in one chunk (1 MiB: 8 traces of the
// longest trace length fit in it).
inline constexpr std::uint64_t budget_samples = std::uint64_t{4} * 1024 * 1024;
inline constexpr std::uint64_t chunk_samples = std::uint64_t{512} * 1024;

// Reads the recording open on `input`, described by `description`: a file
// or block device of at most the budget whole, a larger one as chunks
// spread evenly from its start to its end; a pipe or character device from
// its start, up to the budget (its size then unknown).
[[nodiscard]] Result<Recording, ReadFailure> read_recording(std::FILE* input,
                                                            const platform::InputDescription& description);

}  // namespace qvd::probe
