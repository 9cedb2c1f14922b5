// Filling the header images and trace records from the field tables, and
// writing them.
#include "segy/segy_writer.h"

#include <algorithm>
#include <string>

#include "common/project_identity.h"
#include "segy/big_endian.h"
#include "segy/header_layout.h"
#include "segy/sample_encoding.h"

namespace qvd {
namespace {

using layout::FieldValue;
using layout::HeaderField;

// EBCDIC (code page 037) for printable ASCII, ' ' (0x20) to '~' (0x7E);
// 0 for any other character, which the callers keep out.
constexpr std::array<std::uint8_t, 95> ebcdic_of_printable{
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,  //  !"#$%&'()*+,-./
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,  // 0-9 :;<=>?
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,  // @A-O
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D,  // P-Z [\]^_
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,  // `a-o
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1,        // p-z {|}~
};

constexpr std::uint8_t to_ebcdic(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= ' ' && u <= '~' ? ebcdic_of_printable.at(u - unsigned{' '}) : std::uint8_t{0};
}

constexpr bool all_ebcdic(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return to_ebcdic(c) != 0x00; });
}

// What the textual header carries besides its card letters and numbers.
// Cards count from 1, columns (byte positions within a card) from 0.
constexpr std::string_view title = "QUORVADELS";
constexpr std::size_t title_card = 6, title_column = 6;
constexpr std::size_t credit_card = 8, credit_column = 6;
constexpr std::size_t contact_card = 9, contact_column = 8, contact_length = 6;
// Any format but the default says itself on card 7, so that qvd's own
// textual header, byte for byte, stays the mark of IEEE samples under
// code 1 that readers and the example scripts go by.
constexpr std::size_t format_card = 7, format_column = 6;

constexpr std::string_view format_card_text(SampleFormat format) {
    switch (format) {
        case SampleFormat::ieee_as_1: return {};
        case SampleFormat::ibm: return "SAMPLES IBM FLOAT";
        case SampleFormat::ieee: return "SAMPLES IEEE FLOAT";
        case SampleFormat::int16: return "SAMPLES 16-BIT INTEGER";
    }
    return {};
}

static_assert(all_ebcdic(title) && all_ebcdic(author_credit) && all_ebcdic(contact_address));
static_assert(credit_column + author_credit.size() <= card_size);

void put_ebcdic(std::span<std::uint8_t, textual_header_size> image, std::size_t card,
                std::size_t column, std::string_view text) {
    std::uint8_t* dst = image.data() + (card - 1) * card_size + column;
    std::ranges::transform(text, dst, to_ebcdic);
}

// Each card begins "C", then its number in columns 2 and 3; card numbers
// below 10 leave column 2 at 0x00, and column 1 always stays 0x00.
void put_card_label(std::span<std::uint8_t, textual_header_size> image, std::size_t card) {
    std::uint8_t* line = image.data() + (card - 1) * card_size;
    constexpr std::size_t decimal = 10;
    line[0] = to_ebcdic('C');
    if (card >= decimal) {
        line[2] = static_cast<std::uint8_t>(to_ebcdic('0') + card / decimal);
    }
    line[3] = static_cast<std::uint8_t>(to_ebcdic('0') + card % decimal);
}

void put_card_labels(std::span<std::uint8_t, textual_header_size> image) {
    for (std::size_t card = 1; card <= card_count; ++card) {
        put_card_label(image, card);
    }
}

// The user's cards: a line that begins with its own card's label is
// written as it stands; any other gets the label first, as cards are
// usually labelled ("C 1 ", "C40 "), its text from column 4. The rest of
// each card is EBCDIC blanks.
void put_user_cards(std::span<std::uint8_t, textual_header_size> image, const std::vector<std::string>& lines) {
    std::ranges::fill(image, to_ebcdic(' '));
    for (std::size_t card = 1; card <= card_count; ++card) {
        const std::string_view line = card <= lines.size() ? std::string_view(lines[card - 1]) : std::string_view{};
        if (starts_with_card_label(line, card)) {
            put_ebcdic(image, card, 0, line.substr(0, card_size));
        } else {
            const std::string label = (card < 10 ? "C " : "C") + std::to_string(card) + " ";
            put_ebcdic(image, card, 0, label);
            put_ebcdic(image, card, card_label_width, line.substr(0, card_size - card_label_width));
        }
    }
}

// What the fields of one header receive: the run's answers and, in a trace
// header, the trace's own numbers.
struct FileNumbers {
    std::int32_t traces_per_record = 0;
    std::int32_t format_code = 0;
    std::int32_t revision = 0;
    std::int32_t fixed_length = 0;
};

struct FieldValues {
    std::int32_t samples = 0;
    std::int32_t interval = 0;
    TraceNumbers numbers{};
    FileNumbers file{};
};

FileNumbers file_numbers_of(const OutputOptions& output) {
    constexpr std::int32_t revision_1 = 0x0100;
    // The binary header's data sample format codes.
    constexpr std::int32_t ibm_code = 1;
    constexpr std::int32_t int16_code = 3;
    constexpr std::int32_t ieee_code = 5;
    switch (output.format) {
        case SampleFormat::ieee_as_1:
        case SampleFormat::ibm: return {output.traces_per_record, ibm_code, 0, 0};
        case SampleFormat::int16: return {output.traces_per_record, int16_code, 0, 0};
        case SampleFormat::ieee: return {output.traces_per_record, ieee_code, revision_1, 1};
    }
    return {output.traces_per_record, ibm_code, 0, 0};
}

std::int32_t time_field(FieldValue value, const TraceTime& time) {
    switch (value) {
        case FieldValue::year: return time.year;
        case FieldValue::day_of_year: return time.day_of_year;
        case FieldValue::hour: return time.hour;
        case FieldValue::minute: return time.minute;
        case FieldValue::second: return time.second;
        default: return utc_time_basis;
    }
}

std::int32_t value_of(FieldValue value, const FieldValues& values) {
    const TraceNumbers& n = values.numbers;
    switch (value) {
        case FieldValue::zero: return 0;
        case FieldValue::one: return 1;
        case FieldValue::samples: return values.samples;
        case FieldValue::interval: return values.interval;
        case FieldValue::trace_number: return n.sequence;
        case FieldValue::ffid: return n.ffid;
        case FieldValue::chan: return n.chan;
        case FieldValue::source_point: return n.source_point;
        case FieldValue::traces_per_record: return values.file.traces_per_record;
        case FieldValue::format_code: return values.file.format_code;
        case FieldValue::revision: return values.file.revision;
        case FieldValue::fixed_length: return values.file.fixed_length;
        case FieldValue::year:
        case FieldValue::day_of_year:
        case FieldValue::hour:
        case FieldValue::minute:
        case FieldValue::second:
        case FieldValue::time_basis: return n.time ? time_field(value, *n.time) : 0;
    }
    return 0;
}

// Places the value of every field of a table that is not all zero; the
// zero fields are left as the caller zero-filled them.
template <std::size_t N>
void place_fields(std::uint8_t* header, const std::array<HeaderField, N>& fields, const FieldValues& values) {
    for (const HeaderField& field : fields) {
        if (field.value == FieldValue::zero) {
            continue;
        }
        const std::int32_t value = value_of(field.value, values);
        if (field.width == 2) {
            encode_be16(value, header + field.offset);
        } else {
            encode_be32(value, header + field.offset);
        }
    }
}

// a + b x c in two's complement, as repeated 32-bit additions would give.
std::int32_t wrapping_step(std::int32_t a, std::int64_t b, std::int32_t c) {
    const auto times = static_cast<std::uint32_t>(static_cast<std::uint64_t>(b));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + times * static_cast<std::uint32_t>(c));
}

Result<void, WriteFailure> write_bytes(std::FILE* output, std::span<const std::uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), output) != bytes.size()) {
        return WriteFailure::cant_write;
    }
    return {};
}

}  // namespace

bool starts_with_card_label(std::string_view line, std::size_t card) {
    if (line.empty() || (line[0] != 'C' && line[0] != 'c')) {
        return false;
    }
    std::size_t at = 1;
    while (at < card_label_width && at < line.size() && (line[at] == ' ' || line[at] == '0')) {
        ++at;
    }
    std::size_t number = 0;
    const std::size_t digits_from = at;
    while (at < line.size() && at < card_label_width && line[at] >= '0' && line[at] <= '9') {
        constexpr std::size_t decimal = 10;
        number = number * decimal + static_cast<std::size_t>(line[at] - '0');
        ++at;
    }
    const bool ends = at == line.size() || line[at] == ' ';
    return at > digits_from && number == card && ends;
}

HeaderImages build_header_images(const RunParameters& params, const OutputOptions& output) {
    HeaderImages images;
    if (!output.text_lines) {
        put_card_labels(images.textual);
        put_ebcdic(images.textual, title_card, title_column, title);
        put_ebcdic(images.textual, credit_card, credit_column, author_credit);
        put_ebcdic(images.textual, contact_card, contact_column, contact_address.substr(0, contact_length));
        put_ebcdic(images.textual, format_card, format_column, format_card_text(output.format));
    } else {
        put_user_cards(images.textual, *output.text_lines);
    }
    place_fields(images.binary.data(), layout::binary_header_fields,
                 FieldValues{.samples = params.samples, .interval = params.interval, .file = file_numbers_of(output)});
    return images;
}

Result<void, WriteFailure> write_textual_header(std::FILE* output, const HeaderImages& images) {
    return write_bytes(output, images.textual);
}

Result<void, WriteFailure> write_binary_header(std::FILE* output, const HeaderImages& images) {
    return write_bytes(output, images.binary);
}

TraceNumbers numbers_of(std::int64_t t, const RunParameters& params, const OutputOptions& records) {
    TraceNumbers numbers;
    numbers.sequence = wrapping_step(1, t, 1);
    const std::int64_t n = records.traces_per_record;
    const std::int64_t record = n > 0 ? t / n : t;
    const std::int64_t within = n > 0 ? t % n : t;
    numbers.ffid = wrapping_step(params.ffid0, record, params.ffid_inc);
    numbers.chan = wrapping_step(params.chan0, within, params.chan_inc);
    numbers.source_point = wrapping_step(1, record, 1);
    if (records.start) {
        constexpr std::int64_t microseconds = 1000000;
        const std::int64_t record_seconds = std::int64_t{params.samples} * params.interval / microseconds;
        numbers.time = trace_time_of(*records.start + record * record_seconds);
    }
    return numbers;
}

void fill_trace_header(std::span<std::uint8_t, trace_header_size> header, const RunParameters& params,
                       const TraceNumbers& numbers) {
    std::ranges::fill(header, std::uint8_t{0});
    place_fields(header.data(), layout::trace_header_fields,
                 FieldValues{.samples = params.samples, .interval = params.interval, .numbers = numbers});
}

std::size_t trace_record_size(const RunParameters& params, SampleFormat format) {
    return trace_header_size + params.sample_count() * sample_image_size(format);
}

void fill_trace_record(std::span<std::uint8_t> record, const RunParameters& params, SampleFormat format,
                       const TraceNumbers& numbers, std::span<const std::uint8_t> raw_samples) {
    const std::size_t samples = params.sample_count();
    fill_trace_header(record.first<trace_header_size>(), params, numbers);
    const std::span<std::uint8_t> images = record.subspan(trace_header_size, samples * sample_image_size(format));
    encode_samples(format, raw_samples.first(2 * samples).data(), images.data(), samples);
}

Result<void, WriteFailure> write_trace_records(std::FILE* output, std::span<const std::uint8_t> records) {
    return write_bytes(output, records);
}

}  // namespace qvd
