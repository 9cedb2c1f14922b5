// Everything qvd says at the console: the banner, the six questions, and the
// fixed texts of its messages.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "programs/qvd/run_outcome.h"
#include "common/result.h"
#include "common/run_types.h"

namespace qvd {

namespace message {
inline constexpr std::string_view usage = "Digit->     qvd [input_file] [output_file]";
inline constexpr std::string_view no_input_file = "No input file!!";
inline constexpr std::string_view cant_open_input = "I can't open input file!!";
inline constexpr std::string_view cant_open_output = "I can't open output file!!";
inline constexpr std::string_view cant_read_input = "I can't read input file!!";
inline constexpr std::string_view cant_write_output = "I can't write output file!!";
inline constexpr std::string_view same_file = "Input and output are the same file!!";
inline constexpr std::string_view segy_input = "The input is a SEG-Y file already!!";
inline constexpr std::string_view standard_input = "The input can't be the standard input!!";
inline constexpr std::string_view output_is_standard_input = "The output can't be the standard input!!";
inline constexpr std::string_view cant_publish_output = "I can't put the output file in place!!";
inline constexpr std::string_view too_many_traces = "Too many traces for SEG-Y!!";
inline constexpr std::string_view no_memory = "Not enough memory for the samples!!";
inline constexpr std::string_view bad_samples = "Samples must be from 1 to 65535!!";
inline constexpr std::string_view bad_interval = "Sample interval must be from 0 to 65535!!";
inline constexpr std::string_view shorter_than_skip = "The input is shorter than the bytes to skip!!";
inline constexpr std::string_view bad_skip = "Bytes to skip must be a whole number from 0 up!!";
inline constexpr std::string_view bad_byte_order = "Byte order must be little or big!!";
inline constexpr std::string_view bad_traces_per_record = "Traces per record must be from 1 to 65535!!";
inline constexpr std::string_view bad_start =
    "The start must be a time such as 2026-03-14T02:00:00Z, in whole seconds!!";
inline constexpr std::string_view start_between_seconds =
    "Records would start between two seconds, which the trace header cannot hold!!";
inline constexpr std::string_view bad_format = "The format must be ieee-as-1, ibm, ieee or int16!!";
inline constexpr std::string_view cant_read_text_header = "I can't read the textual header file!!";
inline constexpr std::string_view text_header_too_long = "The textual header has more than 40 lines!!";
inline constexpr std::string_view text_header_needs_format =
    "A textual header of your own needs a --format: IEEE samples under code 1 are known by qvd's own!!";
inline constexpr std::string_view table_rows =
    "The header table has neither a row for every trace nor one for every channel!!";
inline constexpr std::string_view cant_read_table = "I can't read the header table!!";
inline constexpr std::string_view samples_only_in_a_file = "The samples per trace can be found only in a file!!";
inline constexpr std::string_view farewell_1 = "bye bye";
inline constexpr std::string_view farewell_2 = "mandi mandi";
}  // namespace message

// The seven banner lines, each ending in a newline.
[[nodiscard]] std::string banner_text();

// Reads one answer the way "%d" would (white space skipped, an optional sign,
// digits), but only a whole word of that form counts: "12abc" is no answer.
// Returns nothing for a word that is not a whole number, or when the input
// has ended. A number beyond the signed 32-bit range comes back as some
// value beyond that range, not as itself.
[[nodiscard]] std::optional<std::int64_t> read_whole_number(std::istream& in);

// The six questions, by their place in the order they are asked.
inline constexpr std::size_t question_count = 6;
namespace question {
inline constexpr std::size_t samples = 0;
inline constexpr std::size_t interval = 1;
inline constexpr std::size_t ffid0 = 2;
inline constexpr std::size_t ffid_inc = 3;
inline constexpr std::size_t chan0 = 4;
inline constexpr std::size_t chan_inc = 5;
}  // namespace question

// Answers known before the dialogue (given on the command line), by
// question: those given are not asked.
using GivenAnswers = std::array<std::optional<std::int32_t>, question_count>;

// A check of what the user gave that passed, or the message that says
// what is wrong, as the console prints it.
using Check = Result<void, std::string>;

// Checks `text` as the answer to question `index` would be checked when
// typed: one whole number, in the question's range. Returns the value, or
// the same message the typed answer gets.
[[nodiscard]] Result<std::int32_t, std::string> check_answer(std::size_t index, std::string_view text);

// Asks the questions not in `given`, in order, each prompt flushed before
// its answer is read, and stores every answer, given or typed, in `params`. Stops at the first question
// the input ends before ("No answer for <prompt>: the input ended!!"), or
// whose answer is not a whole number or is out of range, and returns the
// message that names the problem ("<prompt> must be a whole number!!", or
// the answer's range); passes when all six were accepted.
[[nodiscard]] Check ask_run_parameters(std::istream& in, std::ostream& out, RunParameters& params,
                                       const GivenAnswers& given = {});

// One line of progress for a long write on a terminal: "Writing traces:
// N of M (P%)", or "Writing traces: N" while the total is not known (an
// input read from a pipe). It appears once the write has taken more than a second, is
// redrawn in place at most four times a second, and is erased again before
// anything else is printed, so the screen ends as a transcript would. When
// not enabled it prints nothing at all.
class ProgressLine {
public:
    ProgressLine(std::ostream& out, bool enabled, std::optional<std::int64_t> total);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ProgressLine(ProgressLine&&) = delete;
    ProgressLine& operator=(ProgressLine&&) = delete;

    // `done` of the total are written; cheap enough to call once per window.
    void update(std::int64_t done);

    // Blanks the line if it was shown and puts the cursor back at its start.
    void erase();

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& out_;
    bool enabled_;
    std::optional<std::int64_t> total_;
    Clock::time_point started_ = Clock::now();
    Clock::time_point last_drawn_{};
    std::size_t shown_width_ = 0;  // characters on screen; 0: nothing shown
};

// The message that names `failure`.
[[nodiscard]] std::string_view message_for(Failure failure);

// Prints a failure line and, unless `quiet`, the usage line; returns exit
// status 1.
int report_failure(std::ostream& out, std::string_view failure, bool quiet = false);

}  // namespace qvd
