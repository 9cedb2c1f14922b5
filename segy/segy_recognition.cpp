// The evidence that a file is SEG-Y, from its textual header, its binary
// header, its first trace header and its size.
#include "segy/segy_recognition.h"

#include <algorithm>
#include <array>

namespace qvd {
namespace {

enum class Evidence : std::uint8_t { weak, moderate, strong };

// Cards out of 40 that must agree for the textual header to count: a few
// may be damaged or blank.
constexpr std::size_t agreeing_cards = 36;

// Where the binary header says what the layout checks need (0-based,
// within the binary header), big-endian as every SEG-Y number.
constexpr std::size_t samples_at = 20;
constexpr std::size_t format_at = 24;
constexpr std::size_t extended_headers_at = 304;  // revision 1: extended textual headers that follow
// And where the trace header says its samples.
constexpr std::size_t trace_samples_at = 114;

// The most extended textual headers a file is taken to have.
constexpr std::int32_t most_extended_headers = 100;

std::uint32_t be16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 8U | bytes[at + 1];
}

bool is_blank(std::uint8_t byte) {
    return byte == 0x40 || byte == 0x20 || byte == 0x00;  // EBCDIC and ASCII blanks, NUL
}


// The digit a byte is, in EBCDIC or ASCII; nothing for any other byte.
std::optional<unsigned> digit_of(std::uint8_t byte) {
    constexpr std::uint8_t ebcdic_zero = 0xF0;
    constexpr std::uint8_t ebcdic_nine = 0xF9;
    if (byte >= ebcdic_zero && byte <= ebcdic_nine) {
        return byte - unsigned{ebcdic_zero};
    }
    if (byte >= '0' && byte <= '9') {
        return byte - unsigned{'0'};
    }
    return std::nullopt;
}

// True when `card` carries the number `number` after its first column:
// blanks or NULs, then the number's digits, and no digit after them.
bool carries_number(std::span<const std::uint8_t> card, unsigned number) {
    constexpr std::size_t last_column = 4;  // the number ends by column 4 (0-based)
    std::size_t i = 1;
    while (i <= last_column && is_blank(card[i])) {
        ++i;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    for (; i <= last_column; ++i, ++digits) {
        const std::optional<unsigned> digit = digit_of(card[i]);
        if (!digit) {
            break;
        }
        constexpr unsigned decimal = 10;
        value = value * decimal + *digit;
    }
    return digits > 0 && value == number && !digit_of(card[i]).has_value();
}

// What each byte value is as text: bit 0 printable ASCII, bit 1 printable
// EBCDIC (code page 037's letters, digits, blank and punctuation), bit 2
// a blank or NUL.
constexpr std::uint8_t ascii_text = 1;
constexpr std::uint8_t ebcdic_text = 2;
constexpr std::uint8_t blank_text = 4;

constexpr std::array<std::uint8_t, 256> text_classes = [] {
    std::array<std::uint8_t, 256> classes{};
    constexpr std::array<std::array<int, 2>, 13> ebcdic_ranges{{
        {0x40, 0x40}, {0x4A, 0x50}, {0x5A, 0x61}, {0x6A, 0x6F}, {0x79, 0x7F}, {0x81, 0x89}, {0x91, 0x99},
        {0xA1, 0xA9}, {0xC0, 0xC9}, {0xD0, 0xD9}, {0xE0, 0xE0}, {0xE2, 0xE9}, {0xF0, 0xF9},
    }};
    for (int byte = ' '; byte <= '~'; ++byte) {
        classes.at(static_cast<std::size_t>(byte)) |= ascii_text;
    }
    for (const auto& [first, last] : ebcdic_ranges) {
        for (int byte = first; byte <= last; ++byte) {
            classes.at(static_cast<std::size_t>(byte)) |= ebcdic_text;
        }
    }
    for (const std::uint8_t byte : {0x00, 0x20, 0x40}) {
        classes.at(byte) |= blank_text;
    }
    return classes;
}();

Evidence textual_evidence(std::span<const std::uint8_t> text) {
    std::size_t numbered = 0;
    std::size_t ebcdic_c = 0;
    std::size_t ascii_c = 0;
    for (std::size_t k = 0; k < card_count; ++k) {
        const std::span<const std::uint8_t> card = text.subspan(k * card_size, card_size);
        numbered += carries_number(card, static_cast<unsigned>(k + 1)) ? 1 : 0;
        constexpr std::uint8_t ebcdic_capital_c = 0xC3;
        constexpr std::uint8_t ebcdic_small_c = 0x83;
        ebcdic_c += card[0] == ebcdic_capital_c || card[0] == ebcdic_small_c ? 1 : 0;
        ascii_c += card[0] == 'C' || card[0] == 'c' ? 1 : 0;
    }
    if (numbered >= agreeing_cards) {
        return Evidence::strong;
    }
    std::array<std::size_t, 3> counts{};  // ASCII, EBCDIC, blank
    for (const std::uint8_t byte : text) {
        const std::uint8_t classes = text_classes.at(byte);
        counts[0] += classes & ascii_text;
        counts[1] += (classes & ebcdic_text) >> 1U;
        counts[2] += (classes & blank_text) >> 2U;
    }
    const std::size_t nine_in_ten = text.size() * 9 / 10;
    const bool blank = counts[2] == text.size();
    const bool printable = counts[0] >= nine_in_ten || counts[1] >= nine_in_ten;
    return ebcdic_c >= agreeing_cards || ascii_c >= agreeing_cards || blank || printable ? Evidence::moderate
                                                                                         : Evidence::weak;
}

// Bytes of one sample for each format code from 1 to 8, 0 for none.
std::uint32_t bytes_per_sample(std::uint32_t format) {
    constexpr std::array<std::uint32_t, 9> sizes{0, 4, 4, 2, 4, 4, 8, 3, 1};
    return format < sizes.size() ? sizes.at(format) : 0;
}

Evidence binary_evidence(std::span<const std::uint8_t> head, std::optional<std::uint64_t> file_size) {
    const std::span<const std::uint8_t> binary = head.subspan(textual_header_size, binary_header_size);
    const std::uint32_t samples = be16(binary, samples_at);
    const std::uint32_t sample_bytes = bytes_per_sample(be16(binary, format_at));
    if (samples == 0 || sample_bytes == 0) {
        return Evidence::weak;
    }
    const auto extended = static_cast<std::int16_t>(be16(binary, extended_headers_at));
    const std::uint64_t first_trace =
        textual_header_size + binary_header_size +
        std::uint64_t{textual_header_size} * (extended > 0 && extended <= most_extended_headers ? extended : 0);
    const std::uint64_t record = trace_header_size + std::uint64_t{samples} * sample_bytes;
    const bool size_fits = file_size && *file_size >= first_trace && (*file_size - first_trace) % record == 0;
    const bool trace_agrees =
        head.size() >= first_trace + trace_header_size && be16(head, first_trace + trace_samples_at) == samples;
    if (trace_agrees && (size_fits || !file_size)) {
        return Evidence::strong;
    }
    return trace_agrees || size_fits ? Evidence::moderate : Evidence::weak;
}

}  // namespace

bool looks_like_segy(std::span<const std::uint8_t> head, std::optional<std::uint64_t> file_size) {
    if (head.size() < textual_header_size) {
        return false;
    }
    const Evidence text = textual_evidence(head.first(textual_header_size));
    const Evidence binary =
        head.size() >= textual_header_size + binary_header_size ? binary_evidence(head, file_size) : Evidence::weak;
    return text == Evidence::strong || binary == Evidence::strong ||
           (text == Evidence::moderate && binary == Evidence::moderate);
}

}  // namespace qvd
