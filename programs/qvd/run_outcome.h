// What a step of a conversion run comes to: done, or the failure that ends
// the run. The console layer alone turns a failure into its message.
#pragma once

#include <cstdint>

#include "common/result.h"

namespace qvd {

// Every way a conversion can fail once its answers are in.
enum class Failure : std::uint8_t {
    cant_open_input,       // the input cannot be opened
    cant_read_input,       // a directory, a read that fails, an input that shrank
    same_file,             // input and output name one file
    standard_input,        // the input is the standard input, where the answers come from
    segy_input,            // the input is a SEG-Y file already
    cant_open_output,      // the output cannot be created or written, or is the standard output
    output_is_standard_input,  // the output is the standard input, where the answers come from
    too_many_traces,       // more traces than SEG-Y can number
    no_memory,             // the run's memory cannot be had
    cant_write_output,     // a write, flush or close of the output fails
    cant_publish_output,   // the complete output could not take its name
    shorter_than_skip,     // the input ends within the header to skip
    table_rows,            // the header table's rows are neither one a trace nor one a channel
};

// A step that carried on, or the failure that stopped it.
using Step = Result<void, Failure>;

}  // namespace qvd
