// One conversion run: its stages in order, the output's clean-up, and the
// windowed conversion for each kind of input.
#include "programs/qvd/conversion_run.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "programs/qvd/console_dialogue.h"
#include "programs/qvd/record_window.h"
#include "programs/qvd/run_outcome.h"
#include "input/raw_sample_reader.h"
#include "platform/platform.h"
#include "segy/segy_recognition.h"
#include "segy/segy_writer.h"

namespace qvd {
namespace {

namespace fs = std::filesystem;

// Bytes of trace records the run holds at once, and writes in one go; set,
// with its reasons, in CMakeLists.txt.
constexpr std::size_t window_bytes = QVD_WINDOW_BYTES;

// The most traces a file can hold: trace sequence numbers are signed 32-bit.
constexpr std::int64_t most_traces = std::numeric_limits<std::int32_t>::max();

// A pipe's head is the start of its first window, which must hold it even
// at one sample a trace, the smallest window.
static_assert(window_bytes / (trace_header_size + 4) * raw_sample_size >= segy_head_size);

// True when both paths name one file, however spelled: "./" forms, symbolic
// links and hard links all lead to the same device and inode.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

// The output's own failures, as the run names them.
Failure failure_of(platform::OutputFailure failure) {
    switch (failure) {
        case platform::OutputFailure::cant_open: return Failure::cant_open_output;
        case platform::OutputFailure::standard_input: return Failure::output_is_standard_input;
        case platform::OutputFailure::cant_write: return Failure::cant_write_output;
        case platform::OutputFailure::cant_publish: return Failure::cant_publish_output;
    }
    return Failure::cant_open_output;  // not reached: every failure is named above
}

// The input's first bytes, as many as tell a SEG-Y file: read before the
// output is created, so that a SEG-Y file named as the input (the two paths
// swapped) leaves the file named as the output as it was. Always the
// file's own first bytes, whatever header is skipped.
struct InputHead {
    std::array<std::uint8_t, segy_head_size> bytes{};
    std::size_t size = 0;  // bytes read into `bytes`: fewer only when the input is shorter

    [[nodiscard]] std::span<const std::uint8_t> read() const { return std::span(bytes).first(size); }
};

// What has been written so far: the samples read and trace records written.
struct Written {
    std::int64_t total_samples = 0;  // whole samples read, those of no whole trace included
    std::int64_t traces = 0;         // trace records written
};

// What the run was asked to do: built once in `convert`, then only read.
struct Job {
    fs::path input_path;
    fs::path output_path;
    RunParameters params;
    RunOptions options;
    Console console;
};

// What the run has opened and done so far: the input and what it is, the
// output once opened, and once the output is begun its window and what it
// has written.
struct State {
    platform::File input;
    platform::InputDescription input_description;
    std::optional<platform::Output> output;  // put in place when the run is done
    std::optional<RecordWindow> window;
    Written written;
};

// The most samples an input may hold: with more, its trace count would pass
// the largest trace sequence number.
std::int64_t most_samples(const RunParameters& params) {
    return (most_traces + 1) * params.samples - 1;
}

// The most bytes an input read to count may hold, its skipped header
// included: one more, and it holds more than most_samples.
std::uint64_t most_bytes(const Job& job) {
    return static_cast<std::uint64_t>(most_samples(job.params)) * raw_sample_size + 1 + job.options.layout.skip_bytes;
}

// Whole traces held in the window: about window_bytes of records, at least
// one trace, and never more than `at_most`.
std::size_t window_traces(const RunParameters& params, SampleFormat format, std::int64_t at_most) {
    const std::size_t fitting = std::max<std::size_t>(1, window_bytes / trace_record_size(params, format));
    return static_cast<std::size_t>(std::clamp<std::int64_t>(at_most, 1, static_cast<std::int64_t>(fitting)));
}

// Opens the input and describes it, refusing what can be no recording here:
// a directory (before the output is created, so that an existing output is
// not emptied for a run that cannot succeed; some systems open directories
// as streams and some refuse, both say so), the output itself, and the
// standard input, from which the answers come, whatever path names it.
Step open_input(const Job& job, State& state) {
    Result<platform::File, platform::OpenFailure> opened = platform::open_input(job.input_path);
    if (!opened.ok()) {
        return opened.failure() == platform::OpenFailure::is_directory ? Failure::cant_read_input
                                                                        : Failure::cant_open_input;
    }
    state.input = std::move(opened.value());
    if (same_file(job.input_path, job.output_path)) {
        return Failure::same_file;
    }
    if (platform::is_standard_input(state.input.get())) {
        return Failure::standard_input;
    }
    state.input_description = platform::describe_input(state.input.get());
    return {};
}

// True for an input counted from its size, which is read again from its
// start and can seek; other inputs are read on as they come.
bool is_sized(const State& state) {
    return state.input_description.kind == platform::InputKind::sized;
}

// Reads the input's head into `head`, and puts the stream back where it
// stood for a sized input (a file or a block device, which the conversion
// then reads from its start). Fails on a read that fails, or an input that
// is a SEG-Y file already.
Step read_head(State& state, InputHead& head) {
    const AfterReading after = is_sized(state) ? AfterReading::put_back : AfterReading::stay;
    const Result<std::size_t, ReadFailure> got = read_bytes(state.input.get(), head.bytes, after);
    if (!got.ok()) {
        return Failure::cant_read_input;
    }
    head.size = got.value();
    const std::optional<std::uint64_t> size =
        is_sized(state) ? std::optional(state.input_description.bytes_to_end) : std::nullopt;
    return looks_like_segy(head.read(), size) ? Step{Failure::segy_input} : Step{};
}

// Creates the output; a dry run creates none.
Step create_output(const Job& job, State& state) {
    if (job.options.dry_run) {
        return {};
    }
    Result<platform::Output, platform::OutputFailure> opened = platform::Output::open(job.output_path);
    if (!opened.ok()) {
        return failure_of(opened.failure());
    }
    state.output.emplace(std::move(opened).value());
    return {};
}

// The order every kind of input keeps: its head read and a SEG-Y file
// refused before the output is created, so that swapped paths leave the
// file named as the output as it was.
Step read_head_then_create_output(const Job& job, State& state, InputHead& head) {
    if (const Step step = read_head(state, head); !step.ok()) {
        return step;
    }
    return create_output(job, state);
}

// Leaves out the header to skip from a stream at its start, by seeking a
// sized input and by reading any other. An input shorter than the header
// holds no recording.
Step skip_header(const Job& job, State& state) {
    const std::uint64_t skip = job.options.layout.skip_bytes;
    if (skip == 0) {
        return {};
    }
    if (is_sized(state)) {
        return platform::seek_input(state.input.get(), skip).ok() ? Step{} : Step{Failure::cant_read_input};
    }
    const Result<std::uint64_t, ReadFailure> skipped = skip_bytes(state.input.get(), skip);
    if (!skipped.ok()) {
        return Failure::cant_read_input;
    }
    return skipped.value() < skip ? Step{Failure::shorter_than_skip} : Step{};
}

// Allocates the window for at most `at_most` traces and writes both file
// headers.
Step begin_output(const Job& job, State& state, std::int64_t at_most) {
    const SampleFormat format = job.options.output.format;
    state.window = RecordWindow::allocate(job.params, format, window_traces(job.params, format, at_most));
    if (!state.window) {
        return Failure::no_memory;
    }
    const HeaderImages images = build_header_images(job.params, job.options.output);
    if (!write_textual_header(state.output->stream(), images).ok() ||
        !write_binary_header(state.output->stream(), images).ok()) {
        return Failure::cant_write_output;
    }
    state.written = Written{};
    return {};
}

// True when the header table has one row a channel: records of as many
// traces as it has rows.
bool table_is_per_channel(const Job& job) {
    const auto per_record = static_cast<std::size_t>(job.options.output.traces_per_record);
    return per_record > 0 && job.options.table->rows() == per_record;
}

// The table row of trace t: t itself, or with records of as many traces
// as the table has rows, t's channel within its record. Nothing past the
// table's end.
std::optional<std::size_t> table_row(const Job& job, std::int64_t t) {
    const auto trace = static_cast<std::size_t>(t);
    if (table_is_per_channel(job)) {
        return trace % job.options.table->rows();
    }
    return trace < job.options.table->rows() ? std::optional(trace) : std::nullopt;
}

// Before any trace is written, a counted input's header table must have
// a row for every trace or one for every channel.
Step check_table_rows(const Job& job, std::int64_t trace_count) {
    const HeaderTable* table = job.options.table;
    if (table == nullptr) {
        return {};
    }
    return table_is_per_channel(job) || table->rows() == static_cast<std::size_t>(trace_count) ? Step{}
                                                                                               : Step{Failure::table_rows};
}

// Lays out the records of the window's first `traces` traces and writes
// them in one go, the samples of an unfinished trace after them counted but
// dropped. Big-endian samples are put in the little-endian order first.
Step write_window(const Job& job, State& state, std::size_t traces, std::uint64_t samples_read) {
    RecordWindow& window = *state.window;
    Written& written = state.written;
    if (job.options.layout.big_endian) {
        swap_sample_bytes(window.raw(traces));
    }
    const HeaderTable* table = job.options.table;
    for (std::size_t i = 0; i < traces; ++i) {
        const std::int64_t t = written.traces + static_cast<std::int64_t>(i);
        fill_trace_record(window.record(i), job.params, job.options.output.format,
                          numbers_of(t, job.params, job.options.output), window.raw_trace(i));
        if (table != nullptr) {
            const std::optional<std::size_t> row = table_row(job, t);
            if (!row) {
                return Failure::table_rows;
            }
            apply_table_row(window.record(i).first<trace_header_size>(), *table, *row);
        }
    }
    if (!write_trace_records(state.output->stream(), window.records(traces)).ok()) {
        return Failure::cant_write_output;
    }
    written.total_samples += static_cast<std::int64_t>(samples_read);
    written.traces += static_cast<std::int64_t>(traces);
    return {};
}

void print_counts(std::ostream& out, std::int64_t total_samples, std::int64_t trace_count) {
    out << "Total samples #" << total_samples << '\n' << "Traces #" << trace_count << '\n' << std::flush;
}

// The samples after the last whole trace, which are not converted: said on
// the warnings' stream, which the transcript does not share.
void warn_of_left_over(const Job& job, std::int64_t total_samples) {
    const std::int64_t left_over = total_samples % job.params.samples;
    if (left_over > 0) {
        job.console.warnings << "qvd: warning: the last " << left_over << " samples are no whole trace of "
                     << job.params.samples << " and are not converted\n"
                     << std::flush;
    }
}

// What a dry run tells instead of writing: the counts, what is left over,
// and the size the output would have.
void print_dry_run(const Job& job, std::int64_t total_samples) {
    const std::int64_t traces = total_samples / job.params.samples;
    print_counts(job.console.out, total_samples, traces);
    warn_of_left_over(job, total_samples);
    const std::uint64_t bytes =
        textual_header_size + binary_header_size + static_cast<std::uint64_t>(traces) *
                                                                 trace_record_size(job.params, job.options.output.format);
    job.console.out << "Samples left over #" << total_samples % job.params.samples << '\n'
            << "Output bytes #" << bytes << '\n'
            << "Dry run: no output written\n"
            << std::flush;
}

// A counted input, its output created: the counts shown, then both file
// headers and exactly its whole traces, a window at a time, from the
// stream. An input that ends before them has shrunk since it was counted.
Step convert_counted(const Job& job, State& state, std::int64_t total_samples) {
    if (job.options.dry_run) {
        print_dry_run(job, total_samples);
        return {};
    }
    const std::int64_t trace_count = total_samples / job.params.samples;
    print_counts(job.console.out, total_samples, trace_count);
    warn_of_left_over(job, total_samples);
    ProgressLine progress(job.console.out, job.console.show_progress, trace_count);  // erased when the run leaves here
    if (const Step begun = begin_output(job, state, trace_count); !begun.ok()) {
        return begun;
    }
    const std::uint64_t samples = job.params.sample_count();
    while (state.written.traces < trace_count) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(
            trace_count - state.written.traces, static_cast<std::int64_t>(state.window->traces())));
        const Result<std::uint64_t, ReadFailure> got = load_samples(state.input.get(), state.window->raw(wanted));
        if (!got.ok() || got.value() < wanted * samples) {
            return Failure::cant_read_input;
        }
        if (const Step step = write_window(job, state, wanted, got.value()); !step.ok()) {
            return step;
        }
        progress.update(state.written.traces);
    }
    return {};
}

// A file or a block device: counted from its size and its head looked at
// before the output is created, so that a recording too long for SEG-Y or
// a SEG-Y file leaves an existing output as it was, then converted from
// the stream already open, past any header to skip.
Step convert_sized(const Job& job, State& state) {
    const std::optional<std::int64_t> total_samples =
        count_from_size(state.input_description, job.options.layout.skip_bytes);
    if (!total_samples) {
        return Failure::shorter_than_skip;
    }
    if (*total_samples > most_samples(job.params)) {
        return Failure::too_many_traces;
    }
    if (const Step fits = check_table_rows(job, *total_samples / job.params.samples); !fits.ok()) {
        return fits;
    }
    InputHead head;
    if (const Step step = read_head_then_create_output(job, state, head); !step.ok()) {
        return step;
    }
    if (const Step step = skip_header(job, state); !step.ok()) {
        return step;
    }
    return convert_counted(job, state, *total_samples);
}

// A character device, or a file whose size says nothing: its head read and
// looked at before the output is created, the rest read to count once it
// is, then opened again, since it starts afresh on a new open.
Step convert_device(const Job& job, State& state) {
    InputHead head;
    if (const Step step = read_head_then_create_output(job, state, head); !step.ok()) {
        return step;
    }
    const Result<ReadCount, ReadFailure> rest = count_by_reading(state.input.get(), most_bytes(job));
    if (!rest.ok()) {
        return Failure::cant_read_input;
    }
    // Past the limit the count has stopped early and knows no total to show.
    const std::uint64_t bytes = head.size + rest.value().bytes;
    if (rest.value().too_many || bytes > most_bytes(job)) {
        return Failure::too_many_traces;
    }
    const std::uint64_t skip = job.options.layout.skip_bytes;
    if (bytes < skip) {
        return Failure::shorter_than_skip;
    }
    const auto total_samples = static_cast<std::int64_t>((bytes - skip) / raw_sample_size);
    if (const Step fits = check_table_rows(job, total_samples / job.params.samples); !fits.ok()) {
        return fits;
    }
    if (job.options.dry_run) {
        print_dry_run(job, total_samples);
        return {};
    }
    // Closed before it is opened again, so that a device that allows one
    // reader at a time (a tape) lets the second one in.
    state.input.reset();
    Result<platform::File, platform::OpenFailure> again = platform::open_input(job.input_path);
    if (!again.ok()) {
        return Failure::cant_read_input;
    }
    state.input = std::move(again.value());
    if (const Step step = skip_header(job, state); !step.ok()) {
        return step;
    }
    return convert_counted(job, state, total_samples);
}

// The recording's first bytes, from a stream whose head is read already:
// the head past the header to skip, or, for a header longer than the head,
// nothing once the rest of the header has been read and dropped. An odd
// count is made whole with one more byte, so that the window starts on a
// sample. `data` gets the bytes, `size` how many.
Step recording_start(const Job& job, State& state, const InputHead& head, std::array<std::uint8_t, segy_head_size + 1>& data,
                     std::size_t& size) {
    const std::uint64_t skip = job.options.layout.skip_bytes;
    size = 0;
    if (skip >= head.size) {
        const Result<std::uint64_t, ReadFailure> skipped = skip_bytes(state.input.get(), skip - head.size);
        if (!skipped.ok()) {
            return Failure::cant_read_input;
        }
        return skipped.value() < skip - head.size ? Step{Failure::shorter_than_skip} : Step{};
    }
    const std::span<const std::uint8_t> past = head.read().subspan(static_cast<std::size_t>(skip));
    std::ranges::copy(past, data.begin());
    size = past.size();
    if (size % raw_sample_size != 0 && head.size == head.bytes.size()) {
        const Result<std::size_t, ReadFailure> one =
            read_bytes(state.input.get(), std::span(data).subspan(size, 1), AfterReading::stay);
        if (!one.ok()) {
            return Failure::cant_read_input;
        }
        size += one.value();
    }
    size -= size % raw_sample_size;
    return {};
}

// A pipe, which has no count: both file headers, then the trace records of
// every whole trace as it arrives, until the input ends; `start` holds what
// was read of the recording already.
Step write_streamed(const Job& job, State& state, std::span<const std::uint8_t> start, ProgressLine& progress) {
    if (const Step begun = begin_output(job, state, most_traces); !begun.ok()) {
        return begun;
    }
    const std::uint64_t samples = job.params.sample_count();
    const std::size_t wanted = state.window->traces();
    std::uint64_t held = start.size() / raw_sample_size;  // samples at the start of the window already
    std::ranges::copy(start, state.window->raw(wanted).begin());
    for (;; held = 0) {
        const Result<std::uint64_t, ReadFailure> more =
            load_samples(state.input.get(), state.window->raw(wanted).subspan(held * raw_sample_size));
        if (!more.ok()) {
            return Failure::cant_read_input;
        }
        const std::uint64_t got = held + more.value();
        const auto traces = static_cast<std::size_t>(got / samples);
        if (state.written.traces + static_cast<std::int64_t>(traces) > most_traces) {
            return Failure::too_many_traces;
        }
        if (const Step step = write_window(job, state, traces, got); !step.ok()) {
            return step;
        }
        progress.update(state.written.traces);
        if (got < wanted * samples) {
            return {};  // the input has ended
        }
    }
}

// A dry run on a stream: the rest read to count it, nothing written.
Step count_stream(const Job& job, State& state, std::size_t start_size) {
    const Result<ReadCount, ReadFailure> rest = count_by_reading(state.input.get(), most_bytes(job));
    if (!rest.ok()) {
        return Failure::cant_read_input;
    }
    const std::uint64_t bytes = start_size + rest.value().bytes;
    if (rest.value().too_many || bytes > most_bytes(job)) {
        return Failure::too_many_traces;
    }
    const auto total_samples = static_cast<std::int64_t>(bytes / raw_sample_size);
    if (const Step fits = check_table_rows(job, total_samples / job.params.samples); !fits.ok()) {
        return fits;
    }
    print_dry_run(job, total_samples);
    return {};
}

// A pipe, FIFO or socket can be read only once: its first bytes are read
// and looked at before the output is created, then its traces are
// converted as they arrive and the counts are shown once it has ended.
Step convert_stream(const Job& job, State& state) {
    InputHead head;
    if (const Step step = read_head_then_create_output(job, state, head); !step.ok()) {
        return step;
    }
    std::array<std::uint8_t, segy_head_size + 1> start{};
    std::size_t start_size = 0;
    if (const Step step = recording_start(job, state, head, start, start_size); !step.ok()) {
        return step;
    }
    if (job.options.dry_run) {
        return count_stream(job, state, start_size);
    }
    {
        ProgressLine progress(job.console.out, job.console.show_progress, std::nullopt);
        if (const Step step = write_streamed(job, state, std::span(start).first(start_size), progress); !step.ok()) {
            return step;
        }
    }
    // A table of a row a trace must have ended with the recording.
    if (const Step fits = check_table_rows(job, state.written.traces); !fits.ok()) {
        return fits;
    }
    print_counts(job.console.out, state.written.total_samples, state.written.traces);
    warn_of_left_over(job, state.written.total_samples);
    return {};
}

}  // namespace

Step convert(const fs::path& input_path, const fs::path& output_path, const RunParameters& params,
             const RunOptions& options, const Console& console) {
    const Job job{input_path, output_path, params, options, console};
    State state;
    if (const Step opened = open_input(job, state); !opened.ok()) {
        return opened;
    }
    Step converted;
    switch (state.input_description.kind) {
        case platform::InputKind::sized: converted = convert_sized(job, state); break;
        case platform::InputKind::device: converted = convert_device(job, state); break;
        case platform::InputKind::stream: converted = convert_stream(job, state); break;
    }
    if (!converted.ok() || options.dry_run) {
        return converted;  // the output, not put in place, goes with the run
    }
    if (const auto published = state.output->publish(platform::Durability::on_disk); !published.ok()) {
        return failure_of(published.failure());
    }
    return {};
}

}  // namespace qvd
