// qvd's command line: the options that answer the dialogue's questions
// beforehand, those that change how the input is read or what the run
// prints, and the two file names. A stable interface, written in the man
// page and in `help_text`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/qvd/console_dialogue.h"
#include "common/result.h"
#include "common/run_types.h"

namespace qvd {

struct CommandLine {
    std::vector<std::filesystem::path> files;  // the words that are no option, in order
    GivenAnswers answers;                       // the dialogue's answers given as options
    bool samples_auto = false;                  // --samples auto: found by the trace-length analysis
    InputLayout layout;                         // --skip, --byte-order
    OutputOptions output;                       // --traces-per-record, --start, --format
    std::optional<std::filesystem::path> text_header;  // --text-header: read by the console
    std::optional<std::filesystem::path> headers;      // --headers: read by the console
    bool dry_run = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool any_option = false;  // any option at all: the file names are then checked before any question
};

// Reads `arguments` (arguments[0], the program, unused), GNU style: long
// options as `--name VALUE` or `--name=VALUE`, short ones as `-s VALUE` or
// `-sVALUE`, `--` ending the options. A value is checked by the same rule,
// and gets the same message, as the answer typed in the dialogue. A STEP
// left out of --ffid or --channel is 1 when every other answer is given,
// and asked otherwise. Returns the message of the first wrong word.
[[nodiscard]] Result<CommandLine, std::string> parse_command_line(const std::vector<std::filesystem::path>& arguments);

// The usage and every option, as --help prints it.
[[nodiscard]] std::string help_text();

// "qvd (quorvadel) VERSION", as --version prints it.
[[nodiscard]] std::string version_text();

}  // namespace qvd
