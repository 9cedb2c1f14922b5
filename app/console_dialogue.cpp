#include "app/console_dialogue.h"

#include <algorithm>
#include <array>
#include <istream>
#include <limits>
#include <ostream>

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
    std::int32_t lowest;
    std::int32_t highest;
    std::string_view out_of_range;  // message when the answer lies outside [lowest, highest]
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

}  // namespace

std::string banner_text() {
    std::string text;
    text += "\t\t\t ###     WELCOME!! ZIV ZAZODUZ!!    ###\n";
    text += "\t\t   \t #     ";
    text += program_name;
    text += " by ";
    text += author_credit;
    text += "    #\n";
    text += "\t\t\t " + centred_contact_frame() + "\n";
    text += "\t\t\t #   qvd [input_file] [output_file]   #\n";
    text += "\t\t\t #          [16bit]       [32bit]     #\n";
    text += "\t\t\t #      IEEE floating point           #\n";
    text += "\t\t\t ######################################\n";
    return text;
}

std::optional<std::int32_t> read_whole_number(std::istream& in) {
    constexpr auto end = std::char_traits<char>::eof();
    int c = in.get();
    while (c != end && is_blank(c)) {
        c = in.get();
    }
    if (c == end) {
        return std::nullopt;
    }
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        c = in.get();
    }
    // The whole word is consumed even when it turns out not to be a number,
    // counting its digits without storing them: leading zeros are allowed.
    constexpr std::int64_t limit = std::int64_t{int32_max} + 1;
    std::int64_t magnitude = 0;
    bool digits_only = true;
    bool any_digit = false;
    for (; c != end && !is_blank(c); c = in.get()) {
        if (c < '0' || c > '9') {
            digits_only = false;
            continue;
        }
        any_digit = true;
        magnitude = std::min(limit + 1, magnitude * 10 + (c - '0'));
    }
    if (!digits_only || !any_digit) {
        return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < int32_min || value > int32_max) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::string> ask_run_parameters(std::istream& in, std::ostream& out,
                                              RunParameters& params) {
    for (const Question& question : questions) {
        out << question.name << ": " << std::flush;
        const auto answer = read_whole_number(in);
        if (!answer) {
            return std::string(question.name) + " must be a whole number!!";
        }
        if (*answer < question.lowest || *answer > question.highest) {
            return std::string(question.out_of_range);
        }
        params.*question.field = *answer;
    }
    return std::nullopt;
}

int report_failure(std::ostream& out, std::string_view failure) {
    out << failure << '\n' << message::usage << '\n' << std::flush;
    return 1;
}

}  // namespace qvd
