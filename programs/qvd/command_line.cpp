// Reading qvd's command line into answers, a layout and flags.
#include "programs/qvd/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <utility>
#include <system_error>

#include "segy/trace_time.h"

namespace qvd {
namespace {

namespace fs = std::filesystem;

// The program's own name for each option, whichever way it was spelled. An option exists in two
// places that must agree: a row in `spellings`, by which a word is recognised, and a case in
// `apply`, which carries it out.
enum class Option {
    samples,
    interval,
    ffid,
    channel,
    traces_per_record,
    start,
    format,
    text_header,
    headers,
    skip,
    byte_order,
    dry_run,
    quiet,
    help,
    version,
};

// One row of the option table: how an option is written, and whether a value belongs to it.
// `takes_value` decides whether the parser may consume the following word.
struct OptionSpelling {
    std::string_view long_name;  // without its "--"
    char short_name;             // 0: none
    Option option;
    bool takes_value;
};

// Searched from the front by long or short name, so the names must be unique while the order of
// rows is free. The size is written out: a row too many does not compile, but a row too few does,
// and leaves a blank entry at the end.
constexpr std::array<OptionSpelling, 15> spellings{{
    {"samples", 's', Option::samples, true},
    {"interval", 'i', Option::interval, true},
    {"ffid", 0, Option::ffid, true},
    {"channel", 0, Option::channel, true},
    {"traces-per-record", 0, Option::traces_per_record, true},
    {"start", 0, Option::start, true},
    {"format", 0, Option::format, true},
    {"text-header", 0, Option::text_header, true},
    {"headers", 0, Option::headers, true},
    {"skip", 0, Option::skip, true},
    {"byte-order", 0, Option::byte_order, true},
    {"dry-run", 0, Option::dry_run, false},
    {"quiet", 'q', Option::quiet, false},
    {"help", 'h', Option::help, false},
    {"version", 'V', Option::version, false},
}};

// One option word split up: its spelling, and the value written into it
// ("--name=VALUE", "-sVALUE"), if any.
struct OptionWord {
    // Points into `spellings`, which lives as long as the program, so copies of an OptionWord stay
    // valid.
    const OptionSpelling* spelling = nullptr;
    // Empty text and no value differ here: "--samples=" holds an empty string, which is then
    // checked as the answer, while "--samples" holds nothing and takes the next word.
    std::optional<std::string> inline_value;
};

// Matches a word that starts with "-" against the table and cuts off a value written into it.
// Returns nothing for an unknown name. Whether a long option may have a value is left to the
// caller, which has a message of its own for that.
std::optional<OptionWord> find_option(std::string_view word) {
    if (word.starts_with("--")) {
        const std::string_view body = word.substr(2);
        const std::size_t equals = body.find('=');
        // Without an "=", `equals` is npos and the name is the whole body. With several, the first
        // one splits: "--headers=a=b.csv" gives the name "headers" and the value "a=b.csv".
        const std::string_view name = body.substr(0, equals);
        const auto* found = std::ranges::find(spellings, name, &OptionSpelling::long_name);
        if (found == spellings.end()) {
            return std::nullopt;
        }
        OptionWord split{found, std::nullopt};
        if (equals != std::string_view::npos) {
            split.inline_value = std::string(body.substr(equals + 1));
        }
        return split;
    }
    // Options without a short name hold 0 in the table, so a search for '\0' would land on the
    // first of them. The test for 0 below turns that match into an unknown option.
    const auto* found = std::ranges::find(spellings, word.size() >= 2 ? word[1] : '\0', &OptionSpelling::short_name);
    if (found == spellings.end() || found->short_name == 0) {
        return std::nullopt;
    }
    OptionWord split{found, std::nullopt};
    if (word.size() > 2) {
        if (!found->takes_value) {
            return std::nullopt;  // "-qV": flags are not bundled
        }
        // Everything after the letter is the value, an "=" included: "-s500" gives "500", but
        // "-s=500" gives "=500", which is then refused as not a whole number.
        split.inline_value = std::string(word.substr(2));
    }
    return split;
}

// FIRST[,STEP] into the answers for `first` and `step`.
Check read_progression(std::string_view value, std::size_t first, std::size_t step, CommandLine& line,
                       std::vector<std::size_t>& steps_left_out) {
    // "1001,2" gives 1001 to `first` and 2 to `step`. With "1001," the step is present but empty,
    // so it is refused as not a whole number and does not count as left out.
    const std::size_t comma = value.find(',');
    const Result<std::int32_t, std::string> start = check_answer(first, value.substr(0, comma));
    if (!start.ok()) {
        return start.failure();
    }
    line.answers.at(first) = start.value();
    if (comma == std::string_view::npos) {
        // Only noted here, because whether the step becomes 1 or is asked depends on options that
        // may still follow. `settle_left_out_steps` decides once all words are read.
        steps_left_out.push_back(step);
        return {};
    }
    const Result<std::int32_t, std::string> increment = check_answer(step, value.substr(comma + 1));
    if (!increment.ok()) {
        return increment.failure();
    }
    line.answers.at(step) = increment.value();
    return {};
}

// Stores the number of bytes to leave out before the samples. The type is unsigned and from_chars
// skips no white space and takes no plus sign, so "-1", "+1" and " 1" are all refused, as is a
// number too large for 64 bits.
Check read_skip(std::string_view value, CommandLine& line) {
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), bytes);
    // from_chars stops quietly at the first character that is no digit, so "12k" would read as 12.
    // Comparing `end` with the end of the text is what refuses it.
    if (value.empty() || error != std::errc{} || end != value.data() + value.size()) {
        return std::string(message::bad_skip);
    }
    line.layout.skip_bytes = bytes;
    return {};
}

// A whole number of `digits` digits at the start of `text`, taken off it.
std::optional<int> take_digits(std::string_view& text, std::size_t digits) {
    // On failure `text` is left as it was, since the prefix is removed only after every digit has
    // passed. `parse_start` and `take_zone` never ask for more than four digits, so the value
    // cannot overflow an int.
    int value = 0;
    if (text.size() < digits) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        constexpr int decimal = 10;
        value = value * decimal + (text[i] - '0');
    }
    text.remove_prefix(digits);
    return value;
}

// Takes `c` off the front of `text` if it stands there; otherwise leaves `text` alone and returns
// false. Callers chain calls with || to accept alternatives, which works because a failed attempt
// consumes nothing.
bool take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

// Needs a month from 1 to 12: any other makes `days.at` throw. `parse_start` therefore tests the
// month before it calls this.
int days_in_month(int year, int month) {
    // The Gregorian calendar's own numbers.
    // NOLINTBEGIN(readability-magic-numbers,cppcoreguidelines-avoid-magic-numbers)
    constexpr std::array<int, months_per_year> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 is a leap year, 1900 is not (divisible by 100 but not by 400), and 2000 is.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days.at(static_cast<std::size_t>(month - 1));
    // NOLINTEND(readability-magic-numbers,cppcoreguidelines-avoid-magic-numbers)
}

// The last hour, minute and second of a clock's reading.
constexpr int last_hour = hours_per_day - 1;
constexpr int last_minute = minutes_per_hour - 1;
constexpr int last_second = seconds_per_minute - 1;

// The zone of an ISO 8601 time: "Z", "+HH:MM", "-HH:MM", "+HHMM", or none
// (UTC). Seconds east of UTC.
std::optional<std::int64_t> take_zone(std::string_view& text) {
    if (text.empty() || take(text, 'Z') || take(text, 'z')) {
        return 0;
    }
    // The sign must be looked at before the next line takes it off the text.
    const bool east = text.front() == '+';
    if (!take(text, '+') && !take(text, '-')) {
        return std::nullopt;
    }
    const std::optional<int> hours = take_digits(text, 2);
    // The result is ignored because the colon is optional: "+02:00" and "+0200" both give 7200.
    // Hours alone, as in "+02", fail on the missing minutes.
    take(text, ':');
    const std::optional<int> minutes = take_digits(text, 2);
    if (!hours || !minutes || *hours > last_hour || *minutes > last_minute) {
        return std::nullopt;
    }
    const std::int64_t offset = std::int64_t{*hours} * seconds_per_hour + std::int64_t{*minutes} * seconds_per_minute;
    return east ? offset : -offset;
}

// YYYY-MM-DDTHH:MM:SS, a zone or none (UTC), and at most a fraction of
// zeros: seconds after 1970-01-01T00:00:00Z. The trace header holds whole
// seconds, so a fraction that is not zero is refused rather than dropped.
std::optional<std::int64_t> parse_start(std::string_view text) {
    // The parts are taken strictly from left to right, each call shortening `text`. All the calls
    // run even after one has failed, and the results are tested together below, so no part may be
    // used before that test.
    const std::optional<int> year = take_digits(text, 4);
    const bool dash1 = take(text, '-');
    const std::optional<int> month = take_digits(text, 2);
    const bool dash2 = take(text, '-');
    const std::optional<int> day = take_digits(text, 2);
    const bool t = take(text, 'T') || take(text, 't') || take(text, ' ');
    const std::optional<int> hour = take_digits(text, 2);
    const bool colon1 = take(text, ':');
    const std::optional<int> minute = take_digits(text, 2);
    const bool colon2 = take(text, ':');
    const std::optional<int> second = take_digits(text, 2);
    if (!year || !month || !day || !hour || !minute || !second || !dash1 || !dash2 || !t || !colon1 || !colon2) {
        return std::nullopt;
    }
    if (take(text, '.')) {
        // A point needs at least one digit after it, so "02:00:00." is refused. In "02:00:00.000Z"
        // the loop below eats the zeros and leaves "Z" for the zone, while "02:00:00.050Z" stops
        // at the 5 and is refused.
        if (text.empty() || text.front() < '0' || text.front() > '9') {
            return std::nullopt;
        }
        while (take(text, '0')) {
        }
        if (!text.empty() && text.front() >= '1' && text.front() <= '9') {
            return std::nullopt;
        }
    }
    const std::optional<std::int64_t> zone = take_zone(text);
    // Text left over after the zone makes the whole time wrong. The order of the tests matters:
    // the month's range comes before `days_in_month`, which must not see a month outside it. A
    // leap second, written as second 60, is refused.
    if (!zone || !text.empty() || *month < 1 || *month > months_per_year || *day < 1 ||
        *day > days_in_month(*year, *month) || *hour > last_hour || *minute > last_minute || *second > last_second) {
        return std::nullopt;
    }
    const std::int64_t days =
        days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // The zone is subtracted because a clock east of UTC runs ahead of it:
    // 1970-01-01T02:00:00+02:00 is 0 days and 7200 seconds, less 7200, which is 0. The sums are
    // made in 64 bits.
    return days * seconds_per_day + std::int64_t{*hour} * seconds_per_hour + std::int64_t{*minute} * seconds_per_minute +
           *second - *zone;
}

// Carries out one option on `line`, checking its value first. A wrong value returns its message
// and ends the parse. For a flag, `value` is empty and not looked at.
Check apply(Option option, std::string_view value, CommandLine& line,
            std::vector<std::size_t>& steps_left_out) {
    switch (option) {
        case Option::samples: {
            if (value == "auto") {
                line.samples_auto = true;
                // "auto" and a number replace each other, so the last --samples on the line wins.
                // Clearing the answer here, and the flag in the numeric case, keeps both from
                // being set at once.
                line.answers.at(question::samples).reset();
                return {};
            }
            const Result<std::int32_t, std::string> samples = check_answer(question::samples, value);
            if (!samples.ok()) {
                return samples.failure();
            }
            line.samples_auto = false;
            line.answers.at(question::samples) = samples.value();
            return {};
        }
        case Option::interval: {
            const Result<std::int32_t, std::string> interval = check_answer(question::interval, value);
            if (!interval.ok()) {
                return interval.failure();
            }
            line.answers.at(question::interval) = interval.value();
            return {};
        }
        case Option::ffid: return read_progression(value, question::ffid0, question::ffid_inc, line, steps_left_out);
        case Option::channel:
            return read_progression(value, question::chan0, question::chan_inc, line, steps_left_out);
        case Option::traces_per_record: {
            constexpr std::uint32_t most = 65535;  // the binary header's field is 16 bits
            std::uint32_t n = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            // Reading into an unsigned number already refuses a minus sign, and the range test
            // refuses 0 and 65536.
            if (value.empty() || error != std::errc{} || end != value.data() + value.size() || n < 1 || n > most) {
                return std::string(message::bad_traces_per_record);
            }
            line.output.traces_per_record = static_cast<std::int32_t>(n);
            return {};
        }
        case Option::start: {
            const std::optional<std::int64_t> start = parse_start(value);
            if (!start) {
                return std::string(message::bad_start);
            }
            line.output.start = start;
            return {};
        }
        case Option::format: {
            constexpr std::array<std::pair<std::string_view, SampleFormat>, 4> formats{{
                {"ieee-as-1", SampleFormat::ieee_as_1},
                {"ibm", SampleFormat::ibm},
                {"ieee", SampleFormat::ieee},
                {"int16", SampleFormat::int16},
            }};
            const auto* found = std::ranges::find(formats, value, &std::pair<std::string_view, SampleFormat>::first);
            if (found == formats.end()) {
                return std::string(message::bad_format);
            }
            line.output.format = found->second;
            return {};
        }
        // Only the name is kept here; the file is not opened, so one that does not exist is no
        // error of the command line.
        case Option::text_header: line.text_header = fs::path(value); return {};
        case Option::headers: line.headers = fs::path(value); return {};
        case Option::skip: return read_skip(value, line);
        case Option::byte_order:
            if (value != "little" && value != "big") {
                return std::string(message::bad_byte_order);
            }
            line.layout.big_endian = value == "big";
            return {};
        case Option::dry_run: line.dry_run = true; return {};
        case Option::quiet: line.quiet = true; return {};
        // Help and version only set a flag and parsing goes on, so a wrong word after --help still
        // makes the whole parse fail.
        case Option::help: line.help = true; return {};
        case Option::version: line.version = true; return {};
    }
    return {};
}

// A STEP left out is 1 when it is the only kind of answer missing, so that
// a run given everything else asks nothing; otherwise it is asked.
void settle_left_out_steps(CommandLine& line, const std::vector<std::size_t>& steps_left_out) {
    // Looks for a question that is neither answered nor a left-out step; finding one means the
    // dialogue has to run anyway, so the steps stay open and are asked too. With "-s auto -i 2000
    // --ffid 1 --channel 1,1" only the ffid step is missing, and it becomes 1. Without the "-i
    // 2000" nothing is filled in.
    for (std::size_t i = 0; i < question_count; ++i) {
        const bool known = line.answers.at(i).has_value() || (i == question::samples && line.samples_auto);
        const bool a_left_out_step = std::ranges::find(steps_left_out, i) != steps_left_out.end();
        if (!known && !a_left_out_step) {
            return;
        }
    }
    for (const std::size_t step : steps_left_out) {
        // A step may be listed and still have a value, when the option was given twice and one of
        // them named the step. That value is kept, and a step listed twice does no harm.
        if (!line.answers.at(step)) {
            line.answers.at(step) = 1;
        }
    }
}

}  // namespace

// Walks the words once, sorting them into files and options, and stops at the first wrong one. It
// does not check how many files there are; the caller gets them all, in order.
Result<CommandLine, std::string> parse_command_line(const std::vector<fs::path>& arguments) {
    CommandLine line;
    std::vector<std::size_t> steps_left_out;
    bool options_ended = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string word = arguments[i].string();
        if (options_ended || word.size() < 2 || word[0] != '-') {
            line.files.push_back(arguments[i]);  // "-" alone is a name too
            continue;
        }
        // Set before the test for "--", so that word alone also counts as an option.
        line.any_option = true;
        if (word == "--") {
            options_ended = true;
            continue;
        }
        const std::optional<OptionWord> found = find_option(word);
        if (!found) {
            return "Unknown option " + word + "!!";
        }
        const OptionSpelling& spelling = *found->spelling;
        std::string value;
        if (!spelling.takes_value) {
            if (found->inline_value) {
                return "Option --" + std::string(spelling.long_name) + " takes no value!!";
            }
        } else if (found->inline_value) {
            value = *found->inline_value;
        } else if (i + 1 < arguments.size()) {
            // The next word is taken as the value whatever it looks like, which lets "--ffid -5"
            // give a negative number. Advancing `i` keeps the loop from reading that word again as
            // an option or a file.
            value = arguments[++i].string();
        } else {
            return "Option --" + std::string(spelling.long_name) + " needs a value!!";
        }
        if (const Check applied = apply(spelling.option, value, line, steps_left_out); !applied.ok()) {
            return applied.failure();
        }
    }
    // Has to come after the loop, since an option near the end of the line can supply the last
    // answer that was missing.
    settle_left_out_steps(line, steps_left_out);
    return line;
}

// The ranges and format names are plain text here, not built from the table or the checks, so a
// change to an option must be made here by hand as well.
std::string help_text() {
    return "usage: qvd [OPTION]... INPUT OUTPUT\n"
           "\n"
           "Converts a raw recording of signed 16-bit little-endian samples into a SEG-Y\n"
           "revision 0 file. An answer not given as an option is asked on standard input.\n"
           "\n"
           "  -s, --samples N|auto        samples per trace, 1 to 65535; auto: found as qvd-probe finds it\n"
           "  -i, --interval US           sample interval in microseconds, 0 to 65535\n"
           "      --ffid FIRST[,STEP]     field record number of the first trace, and its step per trace\n"
           "      --channel FIRST[,STEP]  channel number of the first trace, and its step per trace\n"
           "      --traces-per-record N   records of N traces: field record numbers step per record,\n"
           "                              channel numbers per trace within each record\n"
           "      --start TIME            the first record's start, ISO 8601 (2026-03-14T02:00:00Z; no zone: UTC)\n"
           "      --format FORMAT         ieee-as-1 (the default: IEEE samples under format code 1), ibm (code 1),\n"
           "                              ieee (code 5, revision 1) or int16 (code 3, two bytes a sample)\n"
           "      --text-header FILE      the textual header's cards from FILE: up to 40 lines of printable ASCII\n"
           "      --headers TABLE         trace header fields from a CSV file: a row a trace, or a row a channel\n"
           "      --skip BYTES            leave out a header of BYTES bytes before the samples\n"
           "      --byte-order ORDER      little (the default) or big\n"
           "      --dry-run               check and count the input, say what the output would be, write nothing\n"
           "  -q, --quiet                 print nothing on success, only the failure's message otherwise\n"
           "  -h, --help                  this text\n"
           "  -V, --version               the version\n"
           "      --                      the end of the options: every word after it is a file\n"
           "\n"
           "A STEP left out is 1 when every other answer is given as an option, and asked otherwise.\n"
           "Exit status: 0 when the output is complete (or, with --dry-run, would be), 1 otherwise.\n";
}

// The first literal is made a std::string so that + joins text; QVD_VERSION is a macro and must
// expand to something a string can be joined with.
std::string version_text() {
    return std::string("qvd (quorvadel) ") + QVD_VERSION + "\n";
}

}  // namespace qvd
