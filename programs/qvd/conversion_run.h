// One conversion run, once its answers are in: the input opened, looked at
// and counted, the output written whole and put in place, or, for a dry
// run, what it would be said.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "programs/qvd/run_outcome.h"
#include "common/run_types.h"
#include "segy/header_table.h"

namespace qvd {

// What the command line changes in a run besides the answers.
struct RunOptions {
    InputLayout layout;     // a header to skip, the samples' byte order
    OutputOptions output;   // traces per record, the first record's start, the sample format
    bool dry_run = false;   // check and count the input, say what the output would be, write nothing
    // Trace header values to put over each trace's own, one row per trace
    // or, with records of as many traces as rows, one per channel; none
    // when not given. The caller keeps it.
    const HeaderTable* table = nullptr;
};

// Where a run reports: the transcript (the counts) on `out`, warnings on
// `warnings`; with `show_progress` (the console is a terminal), a long
// write shows a progress line that is gone again before the farewell.
struct Console {
    std::ostream& out;
    std::ostream& warnings;
    bool show_progress = false;
};

// Converts the recording at `input_path` into the SEG-Y file at
// `output_path`. After a failure the output is as it was: a new one is
// never put in place unless complete.
[[nodiscard]] Step convert(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                           const RunParameters& params, const RunOptions& options, const Console& console);

}  // namespace qvd
