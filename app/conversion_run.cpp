// One conversion run: its stages in order, the output's clean-up, and the
// windowed conversion for each kind of input.
#include "app/conversion_run.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/console_dialogue.h"
#include "app/record_window.h"
#include "platform/platform.h"
#include "input/raw_sample_reader.h"
#include "segy/segy_signature.h"
#include "segy/segy_writer.h"

namespace qvd {
namespace {

namespace fs = std::filesystem;

// Bytes of trace records the run holds at once, and writes in one go; set,
// with its reasons, in CMakeLists.txt.
constexpr std::size_t window_bytes = QVD_WINDOW_BYTES;

// The most traces a file can hold: trace sequence numbers are signed 32-bit.
constexpr std::int64_t most_traces = std::numeric_limits<std::int32_t>::max();

// The input's first bytes, as many as tell a SEG-Y file: read before the
// output is created, so that a SEG-Y file named as the input (the two paths
// swapped) leaves the file named as the output as it was.
struct InputHead {
    std::array<std::uint8_t, segy_signature_size> bytes{};
    std::uint64_t samples = 0;  // whole samples read into `bytes`: fewer only when the input is shorter

    [[nodiscard]] std::span<const std::uint8_t> read() const {
        return std::span(bytes).first(samples * raw_sample_size);
    }
};

// Reads the input's head into `head`, and puts the stream back where it
// stood when `put_back` (for a file or a block device, which the conversion
// then reads from its start). The failure, if any: a read that fails, or an
// input that is a SEG-Y file already.
std::optional<std::string_view> read_head(std::FILE* input, bool put_back, InputHead& head) {
    const std::optional<std::uint64_t> samples =
        put_back ? peek_samples(input, head.bytes) : load_samples(input, head.bytes);
    if (!samples) {
        return message::cant_read_input;
    }
    head.samples = *samples;
    if (begins_like_segy(head.read())) {
        return message::segy_input;
    }
    return std::nullopt;
}

// A pipe's head is the start of its first window, which must hold it even
// at one sample a trace, the smallest window.
static_assert(window_bytes / (trace_header_size + 4) * raw_sample_size >= segy_signature_size);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// Unbuffered: the run reads whole windows, which go straight into its own
// memory rather than through the stream's.
InputFile open_input(const fs::path& path) {
    InputFile input(platform::open_for_reading(path));
    if (input) {
        std::setvbuf(input.get(), nullptr, _IONBF, 0);
    }
    return input;
}

// True when both paths name one file, however spelled: "./" forms, symbolic
// links and hard links all lead to the same device and inode.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

bool names_a_directory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The output from its creation to its checked close. A run that fails or
// is interrupted in between leaves no half-written file behind: the
// platform's clean-up removes a file the run created and empties one that
// existed before, both after a failure and on a termination signal.
class OutputFile {
public:
    explicit OutputFile(fs::path path) : path_(std::move(path)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;

    // Still open here means unfinished: the file is undone.
    ~OutputFile() {
        if (stream_ != nullptr) {
            platform::close_output(std::exchange(stream_, nullptr), false);
        }
    }

    // Creates (or empties) the file for binary writing, unbuffered: the
    // run hands it whole windows.
    [[nodiscard]] bool create() {
        stream_ = platform::create_output(path_);
        return stream_ != nullptr;
    }

    [[nodiscard]] std::FILE* stream() const { return stream_; }

    // Closes; true only when every byte reached the file. Once it has
    // returned true, no signal undoes the file.
    [[nodiscard]] bool finish() {
        // Flushed and checked first: not every C library's fclose reports a
        // flush that failed.
        if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) {
            return false;  // the destructor undoes it
        }
        return platform::close_output(std::exchange(stream_, nullptr), true);
    }

private:
    const fs::path path_;
    std::FILE* stream_ = nullptr;
};

// The most samples an input may hold: with more, its trace count would pass
// the largest trace sequence number.
std::int64_t most_samples(const RunParameters& params) {
    return (most_traces + 1) * params.samples - 1;
}

// Whole traces held in the window: about window_bytes of records, at least
// one trace, and never more than `at_most`.
std::size_t window_traces(const RunParameters& params, std::int64_t at_most) {
    const std::size_t fitting = std::max<std::size_t>(1, window_bytes / trace_record_size(params));
    return static_cast<std::size_t>(std::clamp<std::int64_t>(at_most, 1, static_cast<std::int64_t>(fitting)));
}

// A conversion under way: its window of traces, the running numbers of the
// next trace header, and what it has read and written so far.
struct Conversion {
    RecordWindow window;
    RunningNumbers numbers;
    std::int64_t total_samples = 0;  // whole samples read, those of no whole trace included
    std::int64_t traces = 0;         // trace records written
};

// Allocates the window for at most `at_most` traces and writes both file
// headers. Nothing in `conversion` when that fails, and the failure's message.
std::optional<std::string_view> begin_output(std::FILE* output, const RunParameters& params, std::int64_t at_most,
                                             std::optional<Conversion>& conversion) {
    std::optional<RecordWindow> window = RecordWindow::allocate(params, window_traces(params, at_most));
    if (!window) {
        return message::no_memory;
    }
    const HeaderImages images = build_header_images(params);
    if (!write_textual_header(output, images) || !write_binary_header(output, images)) {
        return message::cant_write_output;
    }
    conversion.emplace(Conversion{std::move(*window), RunningNumbers{params.ffid0, params.chan0}});
    return std::nullopt;
}

// Lays out the records of the window's first `traces` traces and writes
// them in one go, the samples of an unfinished trace after them counted but
// dropped. False when the write fails.
bool write_window(Conversion& conversion, std::FILE* output, const RunParameters& params, std::size_t traces,
                  std::uint64_t samples_read) {
    RecordWindow& window = conversion.window;
    for (std::size_t i = 0; i < traces; ++i) {
        const auto t = static_cast<std::int32_t>(conversion.traces + static_cast<std::int64_t>(i));
        fill_trace_record(window.record(i), t, params, conversion.numbers, window.raw_trace(i));
    }
    if (!write_trace_records(output, window.records(traces))) {
        return false;
    }
    conversion.total_samples += static_cast<std::int64_t>(samples_read);
    conversion.traces += static_cast<std::int64_t>(traces);
    return true;
}

// A counted input: both file headers, then exactly `trace_count` trace
// records, a window at a time. An input that ends before them has shrunk
// since it was counted: a failure.
std::optional<std::string_view> write_counted_output(std::FILE* input, std::FILE* output, const RunParameters& params,
                                                     std::int64_t trace_count, ProgressLine& progress) {
    std::optional<Conversion> conversion;
    if (const auto failure = begin_output(output, params, trace_count, conversion)) {
        return failure;
    }
    const auto samples = static_cast<std::uint64_t>(params.samples);
    while (conversion->traces < trace_count) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(
            trace_count - conversion->traces, static_cast<std::int64_t>(conversion->window.traces())));
        const std::optional<std::uint64_t> got = load_samples(input, conversion->window.raw(wanted));
        if (!got || *got < wanted * samples) {
            return message::cant_read_input;
        }
        if (!write_window(*conversion, output, params, wanted, *got)) {
            return message::cant_write_output;
        }
        progress.update(conversion->traces);
    }
    return std::nullopt;
}

// A pipe, which has no count: both file headers, then the trace records of
// every whole trace as it arrives, until the input ends; `head` holds what
// was read of it already. What was read and written is left in
// `conversion` for the counts that follow.
std::optional<std::string_view> write_streamed_output(std::FILE* input, const InputHead& head, std::FILE* output,
                                                      const RunParameters& params, ProgressLine& progress,
                                                      std::optional<Conversion>& conversion) {
    if (const auto failure = begin_output(output, params, most_traces, conversion)) {
        return failure;
    }
    const auto samples = static_cast<std::uint64_t>(params.samples);
    const std::size_t wanted = conversion->window.traces();
    std::uint64_t held = head.samples;  // samples at the start of the window already
    std::ranges::copy(head.read(), conversion->window.raw(wanted).begin());
    for (;; held = 0) {
        const std::optional<std::uint64_t> more =
            load_samples(input, conversion->window.raw(wanted).subspan(held * raw_sample_size));
        if (!more) {
            return message::cant_read_input;
        }
        const std::uint64_t got = held + *more;
        const auto traces = static_cast<std::size_t>(got / samples);
        if (conversion->traces + static_cast<std::int64_t>(traces) > most_traces) {
            return message::too_many_traces;
        }
        if (!write_window(*conversion, output, params, traces, got)) {
            return message::cant_write_output;
        }
        progress.update(conversion->traces);
        if (got < wanted * samples) {
            return std::nullopt;  // the input has ended
        }
    }
}

void print_counts(std::ostream& out, std::int64_t total_samples, std::int64_t trace_count) {
    out << "Total samples #" << total_samples << '\n' << "Traces #" << trace_count << '\n' << std::flush;
}

// A counted input, its output created: the counts shown, then exactly its
// whole traces converted from `input`.
std::optional<std::string_view> convert_counted(std::FILE* input, std::FILE* output, std::int64_t total_samples,
                                                const RunParameters& params, std::ostream& out, bool show_progress) {
    const std::int64_t trace_count = total_samples / params.samples;
    print_counts(out, total_samples, trace_count);
    ProgressLine progress(out, show_progress, trace_count);  // erased when the run leaves here
    return write_counted_output(input, output, params, trace_count, progress);
}

// A file or a block device: counted from its size before the output is
// created, so that a recording too long for SEG-Y leaves an existing output
// as it was, then converted from the stream already open.
std::optional<std::string_view> convert_sized(std::FILE* input, const platform::InputDescription& input_is,
                                              OutputFile& output, const RunParameters& params, std::ostream& out,
                                              bool show_progress) {
    const std::int64_t most = most_samples(params);
    const std::optional<std::int64_t> total_samples = count_samples(input, input_is, most);
    if (!total_samples) {
        return message::cant_read_input;
    }
    if (*total_samples > most) {
        return message::too_many_traces;
    }
    InputHead head;
    if (const auto failure = read_head(input, true, head)) {
        return failure;
    }
    if (!output.create()) {
        return message::cant_open_output;
    }
    return convert_counted(input, output.stream(), *total_samples, params, out, show_progress);
}

// A character device, or a file whose size says nothing: read to count
// once the output is created, then opened again, since it starts afresh on
// a new open.
std::optional<std::string_view> convert_device(InputFile& input, const fs::path& input_path,
                                               const platform::InputDescription& input_is, OutputFile& output,
                                               const RunParameters& params, std::ostream& out, bool show_progress) {
    // Its first bytes are read, and looked at, before the output is created;
    // the count goes on from there.
    InputHead head;
    if (const auto failure = read_head(input.get(), false, head)) {
        return failure;
    }
    if (!output.create()) {
        return message::cant_open_output;
    }
    const std::int64_t most = most_samples(params);
    const std::optional<std::int64_t> rest = count_samples(input.get(), input_is, most);
    if (!rest) {
        return message::cant_read_input;
    }
    const std::int64_t total_samples = static_cast<std::int64_t>(head.samples) + *rest;
    // Past the limit the count may have stopped early and knows no total to show.
    if (total_samples > most) {
        return message::too_many_traces;
    }
    // Closed before it is opened again, so that a device that allows one
    // reader at a time (a tape) lets the second one in.
    input.reset();
    input = open_input(input_path);
    if (!input) {
        return message::cant_read_input;
    }
    return convert_counted(input.get(), output.stream(), total_samples, params, out, show_progress);
}

// A pipe, FIFO or socket can be read only once: its first bytes are read
// and looked at before the output is created, then its traces are
// converted as they arrive and the counts are shown once it has ended.
std::optional<std::string_view> convert_stream(std::FILE* input, OutputFile& output, const RunParameters& params,
                                               std::ostream& out, bool show_progress) {
    InputHead head;
    if (const auto failure = read_head(input, false, head)) {
        return failure;
    }
    if (!output.create()) {
        return message::cant_open_output;
    }
    std::optional<Conversion> conversion;
    {
        ProgressLine progress(out, show_progress, std::nullopt);
        if (const auto failure = write_streamed_output(input, head, output.stream(), params, progress, conversion)) {
            return failure;
        }
    }
    print_counts(out, conversion->total_samples, conversion->traces);
    return std::nullopt;
}

// Every stage after the command-line check: the two files, the count, and
// the windowed conversion. Returns the failure message, or nothing on success.
std::optional<std::string_view> convert(const fs::path& input_path, const fs::path& output_path,
                                        const RunParameters& params, std::ostream& out, bool show_progress) {
    // A directory is refused before the output is created, so that an
    // existing output file is not emptied for a run that cannot succeed.
    // Some systems open directories as streams and some refuse; both say so.
    InputFile input = open_input(input_path);
    if (names_a_directory(input_path)) {
        return message::cant_read_input;
    }
    if (!input) {
        return message::cant_open_input;
    }
    if (same_file(input_path, output_path)) {
        return message::same_file;
    }
    // The answers come from standard input: the samples cannot come from
    // there too, whatever path names it (/dev/stdin, /proc/self/fd/0).
    if (platform::is_standard_input(input.get())) {
        return message::standard_input;
    }
    const platform::InputDescription input_is = platform::describe_input(input.get());
    OutputFile output(output_path);
    std::optional<std::string_view> failure;
    switch (input_is.kind) {
        case platform::InputKind::sized:
            failure = convert_sized(input.get(), input_is, output, params, out, show_progress);
            break;
        case platform::InputKind::device:
            failure = convert_device(input, input_path, input_is, output, params, out, show_progress);
            break;
        case platform::InputKind::stream:
            failure = convert_stream(input.get(), output, params, out, show_progress);
            break;
    }
    if (failure) {
        return failure;
    }
    if (!output.finish()) {
        return message::cant_write_output;
    }
    return std::nullopt;
}

// The run from the banner to the exit status, for run_conversion.
int run_dialogue_and_conversion(const std::vector<fs::path>& arguments, std::istream& console_in,
                                std::ostream& console_out, bool show_progress) {
    console_out << banner_text();
    RunParameters params;
    if (const auto failure = ask_run_parameters(console_in, console_out, params)) {
        return report_failure(console_out, *failure);
    }
    if (arguments.size() != 3) {
        return report_failure(console_out, message::no_input_file);
    }
    if (const auto failure = convert(arguments[1], arguments[2], params, console_out, show_progress)) {
        return report_failure(console_out, *failure);
    }
    console_out << message::farewell_1 << '\n' << message::farewell_2 << '\n' << std::flush;
    return 0;
}

}  // namespace

int run_conversion(const std::vector<fs::path>& arguments, std::istream& console_in, std::ostream& console_out,
                   bool show_progress) {
    try {
        return run_dialogue_and_conversion(arguments, console_in, console_out, show_progress);
    } catch (const std::bad_alloc&) {
        // Whatever had been opened or created was released on the way here,
        // and an unfinished output cleaned up.
        return report_failure(console_out, message::no_memory);
    }
}

int run_conversion(int argc, const char* const* argv) {
    platform::let_writes_fail_instead_of_signalling();
    try {
        return run_conversion(platform::program_arguments(argc, argv), std::cin, std::cout,
                              platform::is_terminal(stdout));
    } catch (const std::bad_alloc&) {
        return report_failure(std::cout, message::no_memory);
    }
}

}  // namespace qvd
