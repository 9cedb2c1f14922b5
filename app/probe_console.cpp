// qvd-probe's console: the command line, one report per file, and the exit
// status. The analysis itself is in probe/ and prints nothing.
#include "app/probe_console.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "input/raw_sample_reader.h"
#include "platform/platform.h"
#include "probe/recording_reader.h"
#include "probe/trace_length.h"

namespace qvd {
namespace {

namespace fs = std::filesystem;
using probe::ProbeResult;

// Printed after every command-line error as well as at the head of the help text.
constexpr std::string_view usage = "usage: qvd-probe [--json | --samples] FILE...";

// How the results are written; run_probe also lets the samples form apply a stricter test of what
// counts as an answer.
enum class Form { text, json, samples };

// Lets unique_ptr close the stream on every way out of probe_file, exceptions included. unique_ptr
// does not call its deleter for a null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// What happened to one file: its result, or why it could not be read.
struct Outcome {
    // Empty exactly when probe_file failed; run_probe tests this, not the text, to tell the two
    // cases apart.
    std::optional<ProbeResult> result;
    // A view of a string literal in each case, so it stays valid after probe_file has returned.
    std::string_view error;  // with no result
};

// Turns each failure it foresees into an Outcome instead of throwing, so that one bad file does
// not keep the files after it from being reported.
Outcome probe_file(const fs::path& path) {
    // With an error code the directory test does not throw for a path that cannot be examined: it
    // gives false, and the open below then decides what is reported.
    std::error_code code;
    if (fs::is_directory(path, code)) {
        return {std::nullopt, "is a directory"};
    }
    const std::unique_ptr<std::FILE, FileCloser> input(platform::open_for_reading(path));
    if (!input) {
        return {std::nullopt, "cannot be opened"};
    }
    const platform::InputDescription description = platform::describe_input(input.get());
    // Both reading and analysing may run out of memory. Caught here, per file, the failure costs
    // only this file's report: the recording and the stream are released before the next file is
    // tried.
    try {
        const std::optional<probe::Recording> recording = probe::read_recording(input.get(), description);
        if (!recording) {
            return {std::nullopt, "cannot be read"};
        }
        return {probe::analyse(*recording), {}};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, "needs more memory than there is"};
    }
}

// Gives a length in both units, since a user cuts a file by bytes while the verdicts count
// samples: with 16-bit samples, 500 becomes "500 samples (1000 bytes)".
std::string samples_and_bytes(std::uint64_t samples) {
    return std::to_string(samples) + " samples (" + std::to_string(samples * raw_sample_size) + " bytes)";
}

// Why no length is named, in words: one line.
std::string no_answer_text(const ProbeResult& r) {
    // Built before the reason is known, and so also for results that have no period; only the
    // cases that speak of boundaries use it.
    const std::string every = "trace boundaries every " + std::to_string(r.boundary_period) + " samples";
    // No default label, so that a compiler can warn when a new NoAnswer has no text here;
    // no_answer_key needs the same addition.
    switch (r.no_answer) {
        case probe::NoAnswer::empty: return "the file holds no samples";
        case probe::NoAnswer::segy: return "it is a SEG-Y file already";
        case probe::NoAnswer::constant: return "every sample is the same";
        case probe::NoAnswer::tone: return "a pure tone, which is no trace structure";
        case probe::NoAnswer::no_periodicity: return "nothing recurs at any trace length from 16 to 65535 samples";
        case probe::NoAnswer::too_few_traces: return "fewer than 16 traces of any length";
        case probe::NoAnswer::not_confirmed: return "a periodicity that no trace boundaries confirm";
        case probe::NoAnswer::size_does_not_divide:
            return every + (r.size_known ? ", but the file's size does not confirm them"
                                         : ", but the size is not known to confirm them");
        case probe::NoAnswer::other_sample_type:
            return r.other_width_is_32 ? "the samples look 32-bit (integers or floats), not 16-bit"
                                       : "the samples look 8-bit, not 16-bit";
        case probe::NoAnswer::two_channels:
            return "two channels interleaved sample by sample: stereo sound, or a two-channel dump";
        case probe::NoAnswer::boundaries_move:
            return every + ", but not at one place through the file: headers between records, or recordings "
                           "of other trace lengths";
        case probe::NoAnswer::trace_headers:
            return "every trace begins with a header of " + std::to_string(r.trace_header_bytes) +
                   " bytes (a SEG-Y body, or another format's trace headers): not a raw recording";
        case probe::NoAnswer::recurring_pulse:
            return "a pulse recurs every " + std::to_string(r.boundary_period) +
                   " samples and nothing else with it: a marker in a continuous recording, not trace boundaries";
        case probe::NoAnswer::header_unknown:
            return every + ", but where the traces begin after the header at the start cannot be told";
        case probe::NoAnswer::byte_order_unknown:
            return "read from its first or its second byte, in one byte order or the other, the file looks "
                   "alike: which is right cannot be told";
    }
    // Reached only by a value that is none of the enumerators; it keeps the function from ending
    // without a return.
    return "";
}

// The short form of the reason for the JSON "reason" field. It is kept apart from no_answer_text
// so that the sentences can be reworded without changing what a program reading the JSON compares
// with.
std::string_view no_answer_key(probe::NoAnswer why) {
    switch (why) {
        case probe::NoAnswer::empty: return "empty";
        case probe::NoAnswer::segy: return "segy";
        case probe::NoAnswer::constant: return "constant";
        case probe::NoAnswer::tone: return "tone";
        case probe::NoAnswer::no_periodicity: return "no periodicity";
        case probe::NoAnswer::too_few_traces: return "too few traces";
        case probe::NoAnswer::not_confirmed: return "not confirmed";
        case probe::NoAnswer::size_does_not_divide: return "size does not divide";
        case probe::NoAnswer::other_sample_type: return "other sample type";
        case probe::NoAnswer::two_channels: return "two channels";
        case probe::NoAnswer::boundaries_move: return "boundaries move";
        case probe::NoAnswer::trace_headers: return "trace headers";
        case probe::NoAnswer::recurring_pulse: return "recurring pulse";
        case probe::NoAnswer::header_unknown: return "header unknown";
        case probe::NoAnswer::byte_order_unknown: return "byte order unknown";
    }
    return "";
}

// What the result means for converting the file, beside its verdict: each
// a short sentence, none that the verdict line or a JSON field says already.
std::vector<std::string> notes_for(const ProbeResult& r) {
    std::vector<std::string> notes;
    // The advice on byte order, header and left-over samples applies only once a trace length is
    // named; for the other verdicts those notes are left out.
    const bool named = r.verdict == probe::Verdict::traces;
    if (named && r.byte_order == probe::ByteOrder::big_endian) {
        notes.emplace_back("the samples are big-endian: swap the bytes first");
    }
    if (named && r.header_bytes > 0) {
        notes.push_back("a header of " + std::to_string(r.header_bytes) + " bytes comes first: cut it off first");
    }
    // For example, 2500 samples at 1000 per trace are 2 whole traces with 500 samples left over,
    // and the note gives those 500 samples as 1000 bytes.
    if (named && !r.size_agrees) {
        notes.push_back("its last " + samples_and_bytes(r.left_over_samples) +
                        " are the start of a trace, which qvd leaves out");
    }
    // A shift of 0 gives no note; print_json puts null in "boundary_shift" on the same condition,
    // so the two must change together.
    if (r.verdict == probe::Verdict::none && r.no_answer == probe::NoAnswer::boundaries_move && r.boundary_shift > 0) {
        notes.push_back("they move by " + samples_and_bytes(r.boundary_shift) +
                        " from one part of the file to the next: a header of that size (modulo a trace) before "
                        "each record?");
    }
    if (!r.size_known) {
        notes.push_back("not a file of known size: only its first " + std::to_string(r.total_samples) +
                        " samples were looked at");
    }
    return notes;
}

// Why qvd, given the trace length alone, would not convert the file right
// as it stands; nothing when it would. A cut last trace is no reason: qvd
// converts the whole traces and leaves the rest out.
std::optional<std::string> why_not_as_it_stands(const ProbeResult& r) {
    switch (r.verdict) {
        case probe::Verdict::none: return "cannot tell: " + no_answer_text(r);
        case probe::Verdict::multiplexed:
            return "multiplexed, " + std::to_string(r.channels) + " channels: demultiplex first";
        // The only verdict that goes on to the checks below; the other two have returned their
        // reason already.
        case probe::Verdict::traces: break;
    }
    if (r.byte_order == probe::ByteOrder::big_endian) {
        return std::to_string(r.samples_per_trace) +
               " samples per trace, but the samples are big-endian: swap the bytes first";
    }
    if (r.header_bytes > 0) {
        return std::to_string(r.samples_per_trace) + " samples per trace, but a header of " +
               std::to_string(r.header_bytes) + " bytes comes first: cut it off first";
    }
    return std::nullopt;
}

// The report for people: the path, then indented lines for size, verdict and notes. The size line
// ends in "read" when the file's size is unknown, because the number is then only what was looked
// at.
void print_text(std::ostream& out, const fs::path& path, const ProbeResult& r) {
    out << path.string() << '\n';
    out << "  size: " << r.total_samples << " samples" << (r.size_known ? "" : " read") << '\n';
    switch (r.verdict) {
        case probe::Verdict::traces:
            out << "  verdict: " << r.samples_per_trace << " samples per trace"
                << (r.size_agrees ? " (trace boundaries and size agree)" : " (trace boundaries; the file is cut)")
                << '\n';
            out << "  gives: " << r.traces << " whole traces, " << r.left_over_samples << " samples left over\n";
            // Printed only when the analysis kept a second candidate.
            if (r.runner_up) {
                out << "  runner-up: " << *r.runner_up << '\n';
            }
            break;
        case probe::Verdict::multiplexed:
            out << "  verdict: multiplexed, " << r.channels << " channels: demultiplex first\n";
            break;
        case probe::Verdict::none: out << "  verdict: cannot tell: " << no_answer_text(r) << '\n'; break;
    }
    for (const std::string& note : notes_for(r)) {
        out << "  note: " << note << '\n';
    }
}

std::string json_string(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative: it would pass for a control
        // character below and give a negative index into the digits.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (u < 0x20) {
            constexpr std::string_view hex = "0123456789abcdef";
            quoted += "\\u00";
            quoted += hex[u >> 4U];
            quoted += hex[u & 0xFU];
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

// The value is evaluated even when it is not present, so the caller must pass something that can
// be read either way; that is why the runner-up goes through value_or(0).
template <typename T>
std::string json_number_or_null(bool present, T value) {
    return present ? std::to_string(value) : "null";
}

// Writes one object on one line with the same keys for every verdict. A number that does not apply
// to the verdict is null, not 0, so a reader need not know which fields go with which verdict.
void print_json(std::ostream& out, const fs::path& path, const ProbeResult& r) {
    const bool traces = r.verdict == probe::Verdict::traces;
    const bool multiplexed = r.verdict == probe::Verdict::multiplexed;
    const bool none = r.verdict == probe::Verdict::none;
    const char* verdict = traces ? "traces" : multiplexed ? "multiplexed" : "none";
    // The period is given only for the reasons that take it for real trace boundaries. A recurring
    // pulse has a period too, but its text says that it marks no boundaries, so its field stays
    // null.
    const bool boundaries = none && r.boundary_period > 0 &&
                            (r.no_answer == probe::NoAnswer::size_does_not_divide ||
                             r.no_answer == probe::NoAnswer::boundaries_move ||
                             r.no_answer == probe::NoAnswer::header_unknown);
    // The two words carry their own quotes, because null must be written without any.
    const char* confidence = !traces ? "null" : r.size_agrees ? R"("high")" : R"("boundaries")";
    out << R"({"file": )" << json_string(path.string()) << R"(, "verdict": ")" << verdict << '"'
        << ", \"samples\": " << r.total_samples << ", \"size_known\": " << (r.size_known ? "true" : "false")
        << ", \"samples_per_trace\": " << json_number_or_null(traces, r.samples_per_trace)
        << ", \"channels\": " << json_number_or_null(multiplexed, r.channels) << R"(, "confidence": )" << confidence
        << ", \"runner_up\": " << json_number_or_null(r.runner_up.has_value(), r.runner_up.value_or(0))
        << ", \"traces\": " << json_number_or_null(traces, r.traces)
        << ", \"left_over_samples\": " << json_number_or_null(traces, r.left_over_samples)
        << ", \"boundary_period\": " << json_number_or_null(boundaries, r.boundary_period)
        << ", \"boundary_shift\": "
        << json_number_or_null(none && r.no_answer == probe::NoAnswer::boundaries_move && r.boundary_shift > 0,
                               r.boundary_shift)
        << ", \"trace_header_bytes\": "
        << json_number_or_null(none && r.no_answer == probe::NoAnswer::trace_headers, r.trace_header_bytes)
        << R"(, "byte_order": ")" << (r.byte_order == probe::ByteOrder::big_endian ? "big-endian" : "little-endian")
        << '"' << ", \"header_bytes\": " << r.header_bytes
        << ", \"reason\": " << (none ? json_string(no_answer_key(r.no_answer)) : "null") << ", \"notes\": [";
    const std::vector<std::string> notes = notes_for(r);
    // The separator goes before each note but the first, so that no notes give an empty list and
    // no comma is left at the end.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        out << (i > 0 ? ", " : "") << json_string(notes[i]);
    }
    // The line break ends the object: several files give one object a line, not one JSON array.
    out << "]}\n";
}

void print_help(std::ostream& out) {
    out << usage << "\n\n"
        << "Reads raw recordings of signed 16-bit little-endian samples and names their\n"
        << "samples per trace, or says that it cannot tell and why. It never changes a file.\n\n"
        << "  --json     one JSON object per file, one line each\n"
        << "  --samples  the samples per trace of one file alone, or nothing (status 2)\n"
        << "  --help     this text\n\n"
        << "Exit status: 0 every file got a trace length, 1 an error, 2 no confident answer.\n";
}

}  // namespace

// Reads the whole command line before it opens a file, so a mistake in the last word stops the run
// before any report. Results go to `out`, and errors and refusals to `err`.
int run_probe(const std::vector<fs::path>& arguments, std::ostream& out, std::ostream& err) {
    Form form = Form::text;
    std::vector<fs::path> files;
    // Starts at 1, past the program's own name.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string word = arguments[i].string();
        // Acts at once, whatever follows it; an unknown option that stands before it is reported
        // first.
        if (word == "--help") {
            print_help(out);
            return probe_status::answered;
        }
        if (word == "--json" || word == "--samples") {
            // When both options are given, the later one decides the form.
            form = word == "--json" ? Form::json : Form::samples;
        } else if (word.starts_with("--")) {
            // Only words with two dashes are taken for options. A file whose name begins that way
            // can be given as "./--name".
            err << "qvd-probe: unknown option " << word << '\n' << usage << '\n';
            return probe_status::error;
        } else {
            files.push_back(arguments[i]);
        }
    }
    // The samples form prints a bare number with no file name, so with several files nobody could
    // tell which number belongs to which.
    if (files.empty() || (form == Form::samples && files.size() != 1)) {
        err << "qvd-probe: " << (files.empty() ? "no file named" : "--samples takes one file") << '\n'
            << usage << '\n';
        return probe_status::error;
    }
    // The status only gets worse: an error outranks a missing answer, which outranks success. With
    // one file answered, one unreadable and one without a verdict, the run ends as an error.
    int status = probe_status::answered;
    for (const fs::path& file : files) {
        const Outcome outcome = probe_file(file);
        if (!outcome.result) {
            err << "qvd-probe: " << file.string() << ": " << outcome.error << '\n';
            status = probe_status::error;
            // The remaining files are still probed and reported.
            continue;
        }
        const ProbeResult& result = *outcome.result;
        const std::optional<std::string> not_as_it_stands = why_not_as_it_stands(result);
        // For text and JSON a named trace length is an answer, since the notes tell what to do
        // first. The samples form shows no notes, so there a big-endian file or one with a header
        // counts as unanswered.
        const bool answered = form == Form::samples ? !not_as_it_stands : result.verdict == probe::Verdict::traces;
        // Replaces success only, so that an error from an earlier file is not hidden.
        if (!answered && status == probe_status::answered) {
            status = probe_status::no_answer;
        }
        switch (form) {
            case Form::text: print_text(out, file, result); break;
            case Form::json: print_json(out, file, result); break;
            case Form::samples:
                if (answered) {
                    // The number alone, so that a script can take the output as it is; a refusal
                    // goes to `err` and leaves the output empty.
                    out << result.samples_per_trace << '\n';
                } else {
                    // The reason is present here, because in this form unanswered means that
                    // why_not_as_it_stands returned one.
                    err << "qvd-probe: " << file.string() << ": " << *not_as_it_stands << '\n';
                }
                break;
        }
    }
    out << std::flush;
    return status;
}

}  // namespace qvd
