// qvd-probe's console: the command line, one report per file, and the exit
// status. The analysis itself is in probe/ and prints nothing.
#include "programs/qvd-probe/probe_console.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "input/raw_sample_reader.h"
#include "platform/platform.h"
#include "probe/probe_file.h"
#include "probe/trace_length.h"

namespace qvd {
namespace {

namespace fs = std::filesystem;
using probe::ProbeResult;

// Has no newline of its own: the help and the command-line errors each add what follows it.
constexpr std::string_view usage = "usage: qvd-probe [--json | --samples] [--] FILE...";

// Besides the layout, the form decides what counts as an answer: samples asks more of a result
// than text and json do (see run_probe_on).
enum class Form { text, json, samples };

// Each text completes a line that already holds the file's name, as in "qvd-probe: a.raw: is a
// directory". The switch has no default, so a compiler that warns of unhandled enumerators can
// point here when one is added; the return after it serves a value outside the enumeration.
std::string_view file_failure_text(probe::FileFailure failure) {
    switch (failure) {
        case probe::FileFailure::is_directory: return "is a directory";
        case probe::FileFailure::cant_open: return "cannot be opened";
        case probe::FileFailure::cant_read: return "cannot be read";
        case probe::FileFailure::no_memory: return "needs more memory than there is";
    }
    return "cannot be read";
}

// The count is 64-bit, so a 32-bit boundary_shift is widened before it is multiplied. With
// two-byte samples, 500 gives "500 samples (1000 bytes)".
std::string samples_and_bytes(std::uint64_t samples) {
    return std::to_string(samples) + " samples (" + std::to_string(samples * raw_sample_size) + " bytes)";
}

// The JSON "reason": a short fixed key that a script can compare, where print_text gives the
// sentence from probe::no_answer_text. Changing a key changes the output that such scripts read.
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
    // The tests below are independent, so a result can collect several notes, in this order, or
    // none. Both the text and the JSON report take their notes from here.
    std::vector<std::string> notes;
    const bool named = r.verdict == probe::Verdict::traces;
    if (named && r.byte_order == probe::ByteOrder::big_endian) {
        notes.emplace_back("the samples are big-endian: give qvd --byte-order big");
    }
    if (named && r.header_bytes > 0) {
        notes.push_back("a header of " + std::to_string(r.header_bytes) + " bytes comes first: give qvd --skip " +
                        std::to_string(r.header_bytes));
    }
    if (named && !r.size_agrees) {
        notes.push_back("its last " + samples_and_bytes(r.left_over_samples) +
                        " are the start of a trace, which qvd leaves out");
    }
    // A shift of 0 gives no amount to report, so the note is left out then; the verdict still says
    // that the boundaries move.
    if (r.verdict == probe::Verdict::none && r.no_answer == probe::NoAnswer::boundaries_move && r.boundary_shift > 0) {
        notes.push_back("they move by " + samples_and_bytes(r.boundary_shift) +
                        " from one part of the file to the next: a header of that size (modulo a trace) before "
                        "each record?");
    }
    // Applies to every verdict, since total_samples then counts what was read and not the whole
    // recording.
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
    // The first reason found is the one returned. Big-endian samples are tested before a header,
    // so a file with both gets the byte-order text; qvd_options is where the two are combined.
    switch (r.verdict) {
        case probe::Verdict::none: return "cannot tell: " + probe::no_answer_text(r);
        case probe::Verdict::multiplexed:
            return "multiplexed, " + std::to_string(r.channels) + " channels: demultiplex first";
        // Only a named trace length gets past the switch, so samples_per_trace is set in the texts
        // below.
        case probe::Verdict::traces: break;
    }
    if (r.byte_order == probe::ByteOrder::big_endian) {
        return std::to_string(r.samples_per_trace) +
               " samples per trace, but the samples are big-endian: give qvd --byte-order big";
    }
    if (r.header_bytes > 0) {
        return std::to_string(r.samples_per_trace) + " samples per trace, but a header of " +
               std::to_string(r.header_bytes) + " bytes comes first: give qvd --skip " +
               std::to_string(r.header_bytes);
    }
    return std::nullopt;
}

void print_text(std::ostream& out, const fs::path& path, const ProbeResult& r) {
    out << path.string() << '\n';
    out << "  size: " << r.total_samples << " samples" << (r.size_known ? "" : " read") << '\n';
    switch (r.verdict) {
        case probe::Verdict::traces:
            out << "  verdict: " << r.samples_per_trace << " samples per trace"
                << (r.size_agrees ? " (trace boundaries and size agree)" : " (trace boundaries; the file is cut)")
                << '\n';
            // With 16500 samples, no header and 1000 samples per trace, this reads 16 whole traces
            // and 500 samples left over.
            out << "  gives: " << r.traces << " whole traces, " << r.left_over_samples << " samples left over\n";
            // Shown beside a named length only, whereas the JSON report gives a runner-up with any
            // verdict that has one.
            if (r.runner_up) {
                out << "  runner-up: " << *r.runner_up << '\n';
            }
            break;
        case probe::Verdict::multiplexed:
            out << "  verdict: multiplexed, " << r.channels << " channels: demultiplex first\n";
            break;
        case probe::Verdict::none: out << "  verdict: cannot tell: " << probe::no_answer_text(r) << '\n'; break;
    }
    for (const std::string& note : notes_for(r)) {
        out << "  note: " << note << '\n';
    }
}

// Returns the text with its surrounding quotes, so callers add none. Quotes, backslashes and
// control characters are escaped; other bytes, those of UTF-8 sequences included, pass through
// unchanged. A newline in a file name is escaped too, which keeps each object on one line.
std::string json_string(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the test for control
        // characters below and be escaped as such.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (u < ' ') {  // a control character, as JSON writes it: \u00XX
            constexpr std::string_view hex = "0123456789abcdef";
            constexpr unsigned low_digit = 0xFU;
            quoted += "\\u00";
            quoted += hex[u >> 4U];
            quoted += hex[u & low_digit];
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

// The value is evaluated by the caller even when it is not present, so it must be readable either
// way; that is why print_json passes runner_up.value_or(0).
template <typename T>
std::string json_number_or_null(bool present, T value) {
    return present ? std::to_string(value) : "null";
}

// The options that make qvd convert the file as the analysis reads it.
std::string qvd_options(const ProbeResult& r) {
    // Meant for a result with a trace length; print_json calls it for no other. A length of 1000
    // after a 512-byte header in big-endian samples gives "--samples 1000 --skip 512 --byte-order
    // big". A cut last trace adds no option.
    std::string options = "--samples " + std::to_string(r.samples_per_trace);
    if (r.header_bytes > 0) {
        options += " --skip " + std::to_string(r.header_bytes);
    }
    if (r.byte_order == probe::ByteOrder::big_endian) {
        options += " --byte-order big";
    }
    return options;
}

// Writes one object on one line. Every key is present whatever the verdict, with null where a
// field does not apply, so a reader need not test for missing keys. byte_order and header_bytes
// are never null: without a finding they hold the result's defaults.
void print_json(std::ostream& out, const fs::path& path, const ProbeResult& r) {
    const bool traces = r.verdict == probe::Verdict::traces;
    const bool multiplexed = r.verdict == probe::Verdict::multiplexed;
    const bool none = r.verdict == probe::Verdict::none;
    const char* verdict = traces ? "traces" : multiplexed ? "multiplexed" : "none";
    // The period is given only with the reasons that rest on boundaries having been seen, and only
    // when one was recorded; 0 stands for none and becomes null.
    const bool boundaries = none && r.boundary_period > 0 &&
                            (r.no_answer == probe::NoAnswer::size_does_not_divide ||
                             r.no_answer == probe::NoAnswer::boundaries_move ||
                             r.no_answer == probe::NoAnswer::header_unknown);
    // The raw strings carry their own quotes, so that null can go out bare as JSON's null and not
    // as a string.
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
        << ", \"qvd_options\": " << (traces ? json_string(qvd_options(r)) : "null")
        << ", \"reason\": " << (none ? json_string(no_answer_key(r.no_answer)) : "null") << ", \"notes\": [";
    const std::vector<std::string> notes = notes_for(r);
    // The comma goes before each note but the first, so no notes at all give an empty array.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        out << (i > 0 ? ", " : "") << json_string(notes[i]);
    }
    out << "]}\n";
}

void print_help(std::ostream& out) {
    out << usage << "\n\n"
        << "Reads raw recordings of signed 16-bit little-endian samples and names their\n"
        << "samples per trace, or says that it cannot tell and why. It never changes a file.\n\n"
        << "  --json     one JSON object per file, one line each\n"
        << "  --samples  the samples per trace of one file alone, or nothing (status 2)\n"
        << "  --help     this text (also -h)\n"
        << "  --version  the version (also -V)\n"
        << "  --         the end of the options: every word after it is a file\n\n"
        << "Exit status: 0 every file got a trace length, 1 an error, 2 no confident answer.\n";
}

// Reads the whole command line before it opens a file, so a wrong option stops the run with
// nothing probed. Reports go to out and complaints to err, which keeps the JSON lines free of
// messages.
int run_probe_on(const std::vector<fs::path>& arguments, std::ostream& out, std::ostream& err) {
    Form form = Form::text;
    std::vector<fs::path> files;
    bool options_ended = false;
    // Word 0 is the program's name.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string word = arguments[i].string();
        // A lone "-" and an empty word are shorter than two characters and count as files. The
        // path itself is kept, not the string made from it for comparing.
        if (options_ended || word.size() < 2 || word[0] != '-') {
            files.push_back(arguments[i]);
        } else if (word == "--") {
            // Lets a file's name begin with a dash: "-- --json" probes a file called --json. A
            // second "--" is a file as well.
            options_ended = true;
        } else if (word == "--help" || word == "-h") {
            print_help(out);
            return probe_status::answered;
        } else if (word == "--version" || word == "-V") {
            out << "qvd-probe (quorvadel) " << QVD_VERSION << '\n' << std::flush;
            return probe_status::answered;
        } else if (word == "--json" || word == "--samples") {
            // When both are given, the later one wins.
            form = word == "--json" ? Form::json : Form::samples;
        } else {
            err << "qvd-probe: unknown option " << word << '\n' << usage << '\n';
            return probe_status::error;
        }
    }
    // Checked after the loop because options may follow the files. The samples form prints a bare
    // number without a name, so it takes exactly one file.
    if (files.empty() || (form == Form::samples && files.size() != 1)) {
        err << "qvd-probe: " << (files.empty() ? "no file named" : "--samples takes one file") << '\n'
            << usage << '\n';
        return probe_status::error;
    }
    // Covers all the files, and an error outranks a missing answer: an unreadable file sets error
    // whatever came before, and a later file without an answer cannot replace it.
    int status = probe_status::answered;
    for (const fs::path& file : files) {
        const Result<ProbeResult, probe::FileFailure> outcome = probe::probe_file(file);
        if (!outcome.ok()) {
            err << "qvd-probe: " << file.string() << ": " << file_failure_text(outcome.failure()) << '\n';
            status = probe_status::error;
            // The files after it are still probed. The failed one gets no report, so in the JSON
            // form it has no object.
            continue;
        }
        const ProbeResult& result = outcome.value();
        const std::optional<std::string> not_as_it_stands = why_not_as_it_stands(result);
        // A bare number is of use only if qvd needs nothing else, so a big-endian file of 1000
        // samples per trace is no answer with --samples, yet is one in the other two forms. A cut
        // file is an answer in all three.
        const bool answered = form == Form::samples ? !not_as_it_stands : result.verdict == probe::Verdict::traces;
        if (!answered && status == probe_status::answered) {
            status = probe_status::no_answer;
        }
        switch (form) {
            case Form::text: print_text(out, file, result); break;
            case Form::json: print_json(out, file, result); break;
            case Form::samples:
                if (answered) {
                    out << result.samples_per_trace << '\n';
                } else {
                    // In this form, not being answered means that not_as_it_stands holds a reason,
                    // so it can be dereferenced.
                    err << "qvd-probe: " << file.string() << ": " << *not_as_it_stands << '\n';
                }
                break;
        }
    }
    out << std::flush;
    return status;
}

}  // namespace

// The one place where the console's streams are named; the functions above write to the streams
// they are handed.
int run_probe(int argc, const char* const* argv) {
    return run_probe_on(platform::program_arguments(argc, argv), std::cout, std::cerr);
}

}  // namespace qvd
