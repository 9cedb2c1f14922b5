#include "app/conversion_run.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/console_dialogue.h"
#include "input/raw_sample_reader.h"
#include "segy/segy_writer.h"

namespace qvd {
namespace {

namespace fs = std::filesystem;

// The output stream's buffer. Trace records bypass it where the system can
// gather them (see write_gathered); elsewhere it keeps their writes large.
constexpr std::size_t output_buffer_size = std::size_t{1024} * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

InputFile open_input(const char* path) {
    return InputFile(std::fopen(path, "rb"));
}

// True when both paths name one file, however spelled: "./" forms, symbolic
// links and hard links all lead to the same device and inode.
bool same_file(const char* a, const char* b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

bool is_directory(const char* path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The output from its creation to its checked close. A run that fails in
// between leaves no half-written file behind: the destructor closes the
// stream and removes the file, but only if it was a regular file when
// created, so that devices such as /dev/full are never touched.
class OutputFile {
public:
    explicit OutputFile(const char* path) : path_(path) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;

    ~OutputFile() {
        if (stream_ != nullptr) {
            std::fclose(stream_);
        }
        if (created_ && !finished_ && regular_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

    // Creates (or empties) the file for binary writing.
    [[nodiscard]] bool create() {
        stream_ = std::fopen(path_, "wb");
        if (stream_ == nullptr) {
            return false;
        }
        created_ = true;
        std::error_code error;
        regular_ = fs::is_regular_file(fs::symlink_status(path_, error));
        buffer_ = std::unique_ptr<char[]>(new (std::nothrow) char[output_buffer_size]);
        if (buffer_) {
            std::setvbuf(stream_, buffer_.get(), _IOFBF, output_buffer_size);
        }
        return true;
    }

    [[nodiscard]] std::FILE* stream() const { return stream_; }

    // Flushes and closes; true only when every byte reached the file.
    [[nodiscard]] bool finish() {
        const bool flushed = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        finished_ = flushed && closed;
        return finished_;
    }

private:
    const char* path_;
    std::FILE* stream_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // the stream's buffer; freed only after ~OutputFile has closed it
    bool created_ = false;
    bool regular_ = false;
    bool finished_ = false;
};

// Every stage after the command-line check: the two files, the count, the
// load and the write. Returns the failure message, or nothing on success.
std::optional<std::string_view> convert(const char* input_path, const char* output_path,
                                        const RunParameters& params, std::ostream& out) {
    InputFile input = open_input(input_path);
    if (!input) {
        return message::cant_open_input;
    }
    // Refused before the output is created, so that an existing output
    // file is not emptied for a run that cannot succeed.
    if (is_directory(input_path)) {
        return message::cant_read_input;
    }
    if (same_file(input_path, output_path)) {
        return message::same_file;
    }
    OutputFile output(output_path);
    if (!output.create()) {
        return message::cant_open_output;
    }

    const std::optional<std::int64_t> total_samples = count_samples(input.get());
    if (!total_samples) {
        return message::cant_read_input;
    }
    const std::int64_t trace_count = *total_samples / params.samples;
    out << "Total samples #" << *total_samples << '\n' << "Traces #" << trace_count << '\n'
        << std::flush;
    // Trace sequence numbers are signed 32-bit fields counting from 1.
    if (trace_count > std::numeric_limits<std::int32_t>::max()) {
        return message::too_many_traces;
    }

    // Closed before it is opened again, so that a pipe's writer meets the
    // second reader rather than the first.
    input.reset();
    input = open_input(input_path);
    if (!input) {
        return message::cant_read_input;
    }
    const auto element_count =
        static_cast<std::uint64_t>(trace_count) * static_cast<std::uint64_t>(params.samples);
    std::optional<SampleBuffer> buffer = SampleBuffer::allocate(element_count);
    if (!buffer) {
        return message::no_memory;
    }
    if (!load_samples(input.get(), *buffer, element_count)) {
        return message::cant_read_input;
    }
    input.reset();

    if (!write_segy_file(output.stream(), params, static_cast<std::int32_t>(trace_count), std::move(*buffer)) ||
        !output.finish()) {
        return message::cant_write_output;
    }
    return std::nullopt;
}

}  // namespace

int run_conversion(int argc, const char* const* argv, std::istream& console_in,
                   std::ostream& console_out) {
    console_out << banner_text();
    RunParameters params;
    if (const auto failure = ask_run_parameters(console_in, console_out, params)) {
        return report_failure(console_out, *failure);
    }
    if (argc != 3) {
        return report_failure(console_out, message::no_input_file);
    }
    if (const auto failure = convert(argv[1], argv[2], params, console_out)) {
        return report_failure(console_out, *failure);
    }
    console_out << message::farewell_1 << '\n' << message::farewell_2 << '\n' << std::flush;
    return 0;
}

int run_conversion(int argc, const char* const* argv) {
    return run_conversion(argc, argv, std::cin, std::cout);
}

}  // namespace qvd
