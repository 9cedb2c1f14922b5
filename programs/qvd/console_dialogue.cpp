// The banner, the six questions with their range checks, and the progress line.
#include "programs/qvd/console_dialogue.h"

#include <algorithm>
#include <array>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "common/project_identity.h"

namespace qvd {
namespace {

// Visible width of the banner's frame, from its first "#" to its last.
constexpr std::size_t frame_width = 38;

// "#", the address centred between blanks, "#": the frame's width in all.
std::string centred_contact_frame() {
    const std::size_t inner = frame_width - 2;
    const std::size_t padding = inner > contact_address.size() ? inner - contact_address.size() : 0;
    const std::size_t left = padding / 2;
    std::string line = "#";
    line.append(left, ' ');
    line.append(contact_address);
    line.append(padding - left, ' ');
    line += '#';
    return line;
}

struct Question {
    std::string_view name;  // the prompt without its ": "
    std::int32_t RunParameters::*field;
    std::int64_t lowest;
    std::int64_t highest;
    std::string_view out_of_range;  // message when the answer lies outside [lowest, highest];
                                    // empty: "<name> must be from <lowest> to <highest>!!"
};

constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

// The six questions in the order they are asked. Samples per trace and the
// interval go into 16-bit header fields; 0 samples would also leave the
// trace count undefined.
constexpr std::array<Question, 6> questions{{
    {"Samples", &RunParameters::samples, 1, 65535, message::bad_samples},
    {"Sample interval", &RunParameters::interval, 0, 65535, message::bad_interval},
    {"ffid0", &RunParameters::ffid0, int32_min, int32_max, {}},
    {"ffid+", &RunParameters::ffid_inc, int32_min, int32_max, {}},
    {"chan0", &RunParameters::chan0, int32_min, int32_max, {}},
    {"chan+", &RunParameters::chan_inc, int32_min, int32_max, {}},
}};

// The white space that "%d" skips.
bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips the white space before the next answer. False when the input ends
// first: the question got no answer at all.
bool skip_to_next_answer(std::istream& in) {
    constexpr auto end = std::char_traits<char>::eof();
    int c = in.peek();
    while (c != end && is_blank(c)) {
        in.get();
        c = in.peek();
    }
    return c != end;
}

}  // namespace

std::string banner_text() {
    std::string text;
    text += "\t\t\t ###     WELCOME!! ZIV ZAZODUZ!!    ###\n";
    text += "\t\t   \t #     ";
    text += program_name;
    text += " by ";
    text += banner_author;
    text += "    #\n";
    text += "\t\t\t " + centred_contact_frame() + "\n";
    text += "\t\t\t #   qvd [input_file] [output_file]   #\n";
    text += "\t\t\t #          [16bit]       [32bit]     #\n";
    text += "\t\t\t #      IEEE floating point           #\n";
    text += "\t\t\t ######################################\n";
    return text;
}

std::optional<std::int64_t> read_whole_number(std::istream& in) {
    constexpr auto end = std::char_traits<char>::eof();
    if (!skip_to_next_answer(in)) {
        return std::nullopt;
    }
    int c = in.get();
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        c = in.get();
    }
    // The whole word is consumed even when it turns out not to be a number.
    // Its value stops growing just past the signed 32-bit range, which is
    // all a caller needs to know of it; leading zeros are allowed.
    constexpr std::int64_t beyond = std::int64_t{int32_max} + 2;
    std::int64_t magnitude = 0;
    bool digits_only = true;
    bool any_digit = false;
    for (; c != end && !is_blank(c); c = in.get()) {
        if (c < '0' || c > '9') {
            digits_only = false;
            continue;
        }
        any_digit = true;
        constexpr std::int64_t decimal = 10;
        magnitude = std::min(beyond, magnitude * decimal + (c - '0'));
    }
    if (!digits_only || !any_digit) {
        return std::nullopt;
    }
    return negative ? -magnitude : magnitude;
}

namespace {

// Passes when `answer` to `q` is in range; the message for it otherwise.
Check out_of_range(const Question& q, std::int64_t answer) {
    if (answer >= q.lowest && answer <= q.highest) {
        return {};
    }
    if (!q.out_of_range.empty()) {
        return std::string(q.out_of_range);
    }
    return std::string(q.name) + " must be from " + std::to_string(q.lowest) + " to " + std::to_string(q.highest) +
           "!!";
}

}  // namespace

Result<std::int32_t, std::string> check_answer(std::size_t index, std::string_view text) {
    const Question& q = questions.at(index);
    std::istringstream in{std::string(text)};
    const std::optional<std::int64_t> answer = read_whole_number(in);
    if (!answer || skip_to_next_answer(in)) {
        return std::string(q.name) + " must be a whole number!!";
    }
    if (const Check in_range = out_of_range(q, *answer); !in_range.ok()) {
        return in_range.failure();
    }
    return static_cast<std::int32_t>(*answer);
}

Check ask_run_parameters(std::istream& in, std::ostream& out, RunParameters& params, const GivenAnswers& given) {
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const Question& q = questions.at(i);
        if (given.at(i)) {
            params.*q.field = *given.at(i);
            continue;
        }
        out << q.name << ": " << std::flush;
        if (!skip_to_next_answer(in)) {
            return "No answer for " + std::string(q.name) + ": the input ended!!";
        }
        const auto answer = read_whole_number(in);
        if (!answer) {
            return std::string(q.name) + " must be a whole number!!";
        }
        if (Check in_range = out_of_range(q, *answer); !in_range.ok()) {
            return in_range;
        }
        params.*q.field = static_cast<std::int32_t>(*answer);
    }
    return {};
}

ProgressLine::ProgressLine(std::ostream& out, bool enabled, std::optional<std::int64_t> total)
    : out_(out), enabled_(enabled), total_(total) {}

ProgressLine::~ProgressLine() {
    erase();
}

void ProgressLine::update(std::int64_t done) {
    using namespace std::chrono_literals;
    if (!enabled_ || (total_ && *total_ <= 0)) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now - started_ < 1s || (shown_width_ > 0 && now - last_drawn_ < 250ms)) {
        return;
    }
    last_drawn_ = now;
    std::string text = "Writing traces: " + std::to_string(done);
    if (total_) {
        constexpr std::int64_t percent = 100;
        text += " of " + std::to_string(*total_) + " (" + std::to_string(done * percent / *total_) + "%)";
    }
    // Padded to the width already on screen, so that no old character stays.
    out_ << '\r' << text << std::string(shown_width_ > text.size() ? shown_width_ - text.size() : 0, ' ')
         << std::flush;
    shown_width_ = std::max(shown_width_, text.size());
}

void ProgressLine::erase() {
    if (shown_width_ > 0) {
        out_ << '\r' << std::string(shown_width_, ' ') << '\r' << std::flush;
        shown_width_ = 0;
    }
}

std::string_view message_for(Failure failure) {
    switch (failure) {
        case Failure::cant_open_input: return message::cant_open_input;
        case Failure::cant_read_input: return message::cant_read_input;
        case Failure::same_file: return message::same_file;
        case Failure::standard_input: return message::standard_input;
        case Failure::segy_input: return message::segy_input;
        case Failure::cant_open_output: return message::cant_open_output;
        case Failure::too_many_traces: return message::too_many_traces;
        case Failure::no_memory: return message::no_memory;
        case Failure::cant_write_output: return message::cant_write_output;
        case Failure::output_is_standard_input: return message::output_is_standard_input;
        case Failure::cant_publish_output: return message::cant_publish_output;
        case Failure::shorter_than_skip: return message::shorter_than_skip;
        case Failure::table_rows: return message::table_rows;
    }
    return message::no_memory;  // not reached: every failure has its message above
}

int report_failure(std::ostream& out, std::string_view failure, bool quiet) {
    out << failure << '\n';
    if (!quiet) {
        out << message::usage << '\n';
    }
    out << std::flush;
    return 1;
}

}  // namespace qvd
