// The trace-length analysis of one named file, and its answer in words:
// what qvd-probe reports and what qvd's --samples auto relies on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.h"
#include "probe/trace_length.h"

namespace qvd::probe {

// Why a file could not be looked at.
enum class FileFailure : std::uint8_t {
    is_directory,
    cant_open,
    cant_read,
    no_memory,
};

// Opens the file at `path`, reads its chunks as the analysis wants them
// (spread over a file, from the start of a pipe) and analyses them.
[[nodiscard]] Result<ProbeResult, FileFailure> probe_file(const std::filesystem::path& path);

// Why no length is named (r.verdict is none), in words: one line, no
// full stop.
[[nodiscard]] std::string no_answer_text(const ProbeResult& r);

}  // namespace qvd::probe
