// qvd's console: the command line, the banner and the dialogue, the
// warnings, the samples per trace found for --samples auto, and the exit
// status. The conversion itself is conversion_run's.
#include "programs/qvd/qvd_console.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>

#include "programs/qvd/command_line.h"
#include "programs/qvd/console_dialogue.h"
#include "programs/qvd/conversion_run.h"
#include "platform/platform.h"
#include "probe/probe_file.h"
#include "segy/segy_writer.h"

namespace qvd {
namespace {

namespace fs = std::filesystem;

// Where --quiet sends what it does not print.
class Discard : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

constexpr std::int32_t microseconds_per_millisecond = 1000;
// Shortest interval, in microseconds, that no one types for milliseconds.
constexpr std::int32_t least_likely_microseconds = 10;
constexpr std::int64_t microseconds_per_second = 1000000;
// Readers that take the samples-per-trace field as signed refuse above it.
constexpr std::int32_t most_signed_samples = 32767;

// Answers that convert as given but that readers mishandle.
void warn_of_answers(std::ostream& warnings, const RunParameters& params) {
    if (params.interval == 0) {
        warnings << "qvd: warning: a sample interval of 0: readers take it as unknown, and many then assume "
                    "4000 us\n";
    } else if (params.interval < least_likely_microseconds) {
        warnings << "qvd: warning: a sample interval of " << params.interval << " us: were " << params.interval
                 << " ms (" << params.interval * microseconds_per_millisecond << " us) meant?\n";
    }
    if (params.samples > most_signed_samples) {
        warnings << "qvd: warning: " << params.samples
                 << " samples per trace: readers that take the field as signed (segyio among them) refuse the "
                    "file or crash above 32767\n";
    }
    warnings << std::flush;
}

// The lines of the textual header file at `path`, checked: at most 40,
// each printable ASCII, at most 80 characters with its own card label and
// 76 without (the label takes the first four columns). Line ends may be
// LF or CR LF.
Result<std::vector<std::string>, std::string> read_text_lines(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::string(message::cant_read_text_header);
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t number = lines.size() + 1;
        if (number > card_count) {
            return std::string(message::text_header_too_long);
        }
        const std::string which = "Line " + std::to_string(number) + " of the textual header";
        if (!std::ranges::all_of(line, [](char c) { return c >= ' ' && c <= '~'; })) {
            return which + " holds a character that is not printable ASCII!!";
        }
        const bool labelled = starts_with_card_label(line, number);
        const std::size_t room = labelled ? card_size : card_size - card_label_width;
        if (line.size() > room) {
            return which + " is longer than " + std::to_string(room) + " characters" +
                   (labelled ? "" : " after its card label") + "!!";
        }
        lines.push_back(std::move(line));
    }
    if (file.bad()) {
        return std::string(message::cant_read_text_header);
    }
    return lines;
}

std::string_view table_error_text(TableError::Kind kind) {
    switch (kind) {
        case TableError::Kind::empty: return "it names no field";
        case TableError::Kind::unknown_name: return "no trace header field has that name";
        case TableError::Kind::qvd_writes: return "qvd numbers that field itself";
        case TableError::Kind::repeated_name: return "that field is named twice";
        case TableError::Kind::not_a_number: return "not a whole number";
        case TableError::Kind::out_of_range: return "out of the field's range";
        case TableError::Kind::wrong_columns: return "not one value for each field named";
    }
    return "";
}

// The header table at `path`, read whole (its memory is the table's, not
// the recording's) and parsed.
Result<HeaderTable, std::string> read_header_table(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::string(message::cant_read_table);
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        return std::string(message::cant_read_table);
    }
    Result<HeaderTable, TableError> table = parse_header_table(text);
    if (!table.ok()) {
        const TableError wrong = table.failure();
        return "Line " + std::to_string(wrong.line) + ", column " + std::to_string(wrong.column) +
               " of the header table: " + std::string(table_error_text(wrong.kind)) + "!!";
    }
    return std::move(table).value();
}

std::string cannot_be_told(const std::string& why) {
    return "The samples per trace can't be told: " + why + "!!";
}

// Whether the analysis's answer, taken as it stands, converts the input as
// laid out by `layout`: passes when it does, says why not otherwise.
Check mismatch(const probe::ProbeResult& r, const InputLayout& layout) {
    if (r.header_bytes != layout.skip_bytes) {
        if (layout.skip_bytes == 0) {
            return cannot_be_told("a header of " + std::to_string(r.header_bytes) + " bytes comes first: give --skip " +
                                  std::to_string(r.header_bytes));
        }
        return cannot_be_told("the traces start after " + std::to_string(r.header_bytes) + " bytes, not after the " +
                              std::to_string(layout.skip_bytes) + " of --skip");
    }
    const bool big = r.byte_order == probe::ByteOrder::big_endian;
    if (big != layout.big_endian) {
        return cannot_be_told(big ? "the samples are big-endian: give --byte-order big"
                                  : "the samples are little-endian, not big");
    }
    return {};
}

// --samples auto: the samples per trace of the file at `input`, as
// qvd-probe names them, when they convert it right as `layout` reads it.
Result<std::int32_t, std::string> samples_found(const fs::path& input, const InputLayout& layout) {
    std::error_code error;
    const fs::file_type type = fs::status(input, error).type();
    if (!error && type != fs::file_type::regular && type != fs::file_type::block &&
        type != fs::file_type::directory) {
        return std::string(message::samples_only_in_a_file);
    }
    const Result<probe::ProbeResult, probe::FileFailure> probed = probe::probe_file(input);
    if (!probed.ok()) {
        switch (probed.failure()) {
            case probe::FileFailure::cant_open: return std::string(message::cant_open_input);
            case probe::FileFailure::no_memory: return std::string(message::no_memory);
            case probe::FileFailure::is_directory:
            case probe::FileFailure::cant_read: return std::string(message::cant_read_input);
        }
    }
    const probe::ProbeResult& r = probed.value();
    if (!r.size_known) {
        return std::string(message::samples_only_in_a_file);
    }
    switch (r.verdict) {
        case probe::Verdict::none: return cannot_be_told(probe::no_answer_text(r));
        case probe::Verdict::multiplexed:
            return cannot_be_told("multiplexed, " + std::to_string(r.channels) + " channels: demultiplex first");
        case probe::Verdict::traces: break;
    }
    if (const Check agrees = mismatch(r, layout); !agrees.ok()) {
        return agrees.failure();
    }
    return static_cast<std::int32_t>(r.samples_per_trace);
}

// The run from the command line to the exit status, for run_conversion.
int run_command_line(const std::vector<fs::path>& arguments, std::istream& console_in, std::ostream& console_out,
                     std::ostream& console_err, bool show_progress) {
    const Result<CommandLine, std::string> parsed = parse_command_line(arguments);
    if (!parsed.ok()) {
        return report_failure(console_out, parsed.failure());
    }
    const CommandLine& line = parsed.value();
    if (line.help || line.version) {
        console_out << (line.help ? help_text() : version_text()) << std::flush;
        return 0;
    }
    Discard discard;
    std::ostream quiet_stream(&discard);
    std::ostream& out = line.quiet ? quiet_stream : console_out;
    std::ostream& warnings = line.quiet ? quiet_stream : console_err;
    const auto fail = [&](std::string_view message) { return report_failure(console_out, message, line.quiet); };
    // With options, a script runs: its file names are checked before any
    // question. Without, the dialogue comes first, as it always has.
    if (line.any_option && line.files.size() != 2) {
        return fail(message::no_input_file);
    }
    out << banner_text();
    GivenAnswers given = line.answers;
    if (line.samples_auto) {
        const Result<std::int32_t, std::string> found = samples_found(line.files[0], line.layout);
        if (!found.ok()) {
            return fail(found.failure());
        }
        given.at(question::samples) = found.value();
        out << "Samples per trace found: " << found.value() << '\n';
    }
    OutputOptions output = line.output;
    if (line.text_header && line.output.format == SampleFormat::ieee_as_1) {
        return fail(message::text_header_needs_format);
    }
    if (line.text_header) {
        Result<std::vector<std::string>, std::string> text = read_text_lines(*line.text_header);
        if (!text.ok()) {
            return fail(text.failure());
        }
        output.text_lines = std::move(text).value();
    }
    std::optional<HeaderTable> table;
    if (line.headers) {
        Result<HeaderTable, std::string> read = read_header_table(*line.headers);
        if (!read.ok()) {
            return fail(read.failure());
        }
        table = std::move(read).value();
    }
    RunParameters params;
    if (const Check asked = ask_run_parameters(console_in, out, params, given); !asked.ok()) {
        return fail(asked.failure());
    }
    if (line.files.size() != 2) {
        return fail(message::no_input_file);
    }
    if (line.output.start && std::int64_t{params.samples} * params.interval % microseconds_per_second != 0) {
        return fail(message::start_between_seconds);
    }
    warn_of_answers(warnings, params);
    const RunOptions options{line.layout, output, line.dry_run, table ? &*table : nullptr};
    const Console console{out, warnings, show_progress && !line.quiet};
    if (const Step step = convert(line.files[0], line.files[1], params, options, console); !step.ok()) {
        return fail(message_for(step.failure()));
    }
    if (!line.dry_run) {
        out << message::farewell_1 << '\n' << message::farewell_2 << '\n';
    }
    out << std::flush;
    return 0;
}

// Runs `run` and returns its exit status, or reports running out of memory
// where an allocation threw: the one place that catches it. Whatever had
// been opened or created was released on the way here, and an unfinished
// output cleaned up.
template <typename Runner>
int reporting_no_memory(std::ostream& console_out, Runner&& run) {
    try {
        return std::forward<Runner>(run)();
    } catch (const std::bad_alloc&) {
        return report_failure(console_out, message_for(Failure::no_memory));
    }
}

}  // namespace

int run_conversion(const std::vector<fs::path>& arguments, std::istream& console_in, std::ostream& console_out,
                   std::ostream& console_err, bool show_progress) {
    return reporting_no_memory(console_out, [&] {
        return run_command_line(arguments, console_in, console_out, console_err, show_progress);
    });
}

int run_conversion(int argc, const char* const* argv) {
    platform::let_writes_fail_instead_of_signalling();
    return reporting_no_memory(std::cout, [&] {
        return run_command_line(platform::program_arguments(argc, argv), std::cin, std::cout, std::cerr,
                                platform::is_terminal(stdout));
    });
}

}  // namespace qvd
