// Filling the header images and trace records from the field tables, and
// writing them.
#include "segy/segy_writer.h"

#include <algorithm>

#include "common/project_identity.h"
#include "segy/big_endian.h"
#include "segy/header_layout.h"
#include "segy/sample_encoding.h"

namespace qvd {
namespace {

using layout::FieldValue;
using layout::HeaderField;

// EBCDIC (code page 037) for the characters the textual header uses; 0 for
// any other character, which the static_asserts below keep out.
constexpr std::uint8_t to_ebcdic(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(0xF0 + (c - '0'));
    if (c >= 'A' && c <= 'I') return static_cast<std::uint8_t>(0xC1 + (c - 'A'));
    if (c >= 'J' && c <= 'R') return static_cast<std::uint8_t>(0xD1 + (c - 'J'));
    if (c >= 'S' && c <= 'Z') return static_cast<std::uint8_t>(0xE2 + (c - 'S'));
    if (c >= 'a' && c <= 'i') return static_cast<std::uint8_t>(0x81 + (c - 'a'));
    if (c >= 'j' && c <= 'r') return static_cast<std::uint8_t>(0x91 + (c - 'j'));
    if (c >= 's' && c <= 'z') return static_cast<std::uint8_t>(0xA2 + (c - 's'));
    switch (c) {
        case ' ': return 0x40;
        case '.': return 0x4B;
        case '+': return 0x4E;
        case '-': return 0x60;
        case '_': return 0x6D;
        case '@': return 0x7C;
        default: return 0x00;
    }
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

static_assert(all_ebcdic(title) && all_ebcdic(author_credit) && all_ebcdic(contact_address));
static_assert(credit_column + author_credit.size() <= card_size);

void put_ebcdic(std::span<std::uint8_t, textual_header_size> image, std::size_t card,
                std::size_t column, std::string_view text) {
    std::uint8_t* dst = image.data() + (card - 1) * card_size + column;
    std::ranges::transform(text, dst, to_ebcdic);
}

// Each card begins "C", then its number in columns 2 and 3; card numbers
// below 10 leave column 2 at 0x00, and column 1 always stays 0x00.
void put_card_labels(std::span<std::uint8_t, textual_header_size> image) {
    for (std::size_t card = 1; card <= card_count; ++card) {
        std::uint8_t* line = image.data() + (card - 1) * card_size;
        line[0] = to_ebcdic('C');
        if (card >= 10) {
            line[2] = static_cast<std::uint8_t>(0xF0 + card / 10);
        }
        line[3] = static_cast<std::uint8_t>(0xF0 + card % 10);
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
    switch (output.format) {
        case SampleFormat::ieee_as_1:
        case SampleFormat::ibm: return {output.traces_per_record, 1, 0, 0};
        case SampleFormat::int16: return {output.traces_per_record, 3, 0, 0};
        case SampleFormat::ieee: return {output.traces_per_record, 5, revision_1, 1};
    }
    return {output.traces_per_record, 1, 0, 0};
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

bool write_bytes(std::FILE* output, std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), output) == bytes.size();
}

}  // namespace

HeaderImages build_header_images(const RunParameters& params, const OutputOptions& output) {
    HeaderImages images;
    put_card_labels(images.textual);
    put_ebcdic(images.textual, title_card, title_column, title);
    put_ebcdic(images.textual, credit_card, credit_column, author_credit);
    put_ebcdic(images.textual, contact_card, contact_column, contact_address.substr(0, contact_length));
    place_fields(images.binary.data(), layout::binary_header_fields,
                 FieldValues{.samples = params.samples, .interval = params.interval, .file = file_numbers_of(output)});
    return images;
}

bool write_textual_header(std::FILE* output, const HeaderImages& images) {
    return write_bytes(output, images.textual);
}

bool write_binary_header(std::FILE* output, const HeaderImages& images) {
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
    return trace_header_size + std::size_t{static_cast<std::uint32_t>(params.samples)} * sample_image_size(format);
}

void fill_trace_record(std::span<std::uint8_t> record, const RunParameters& params, SampleFormat format,
                       const TraceNumbers& numbers, std::span<const std::uint8_t> raw_samples) {
    const std::size_t samples = static_cast<std::uint32_t>(params.samples);
    fill_trace_header(record.first<trace_header_size>(), params, numbers);
    const std::span<std::uint8_t> images = record.subspan(trace_header_size, samples * sample_image_size(format));
    encode_samples(format, raw_samples.first(2 * samples).data(), images.data(), samples);
}

bool write_trace_records(std::FILE* output, std::span<const std::uint8_t> records) {
    return write_bytes(output, records);
}

}  // namespace qvd
