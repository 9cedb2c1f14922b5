// The sizes of the SEG-Y revision 0 headers, and the field tables of its
// binary file header and trace header: the one place that says where each
// field is. Each row is one field: where it starts (0-based byte offset
// within its header), how many bytes it spans, and what the program writes
// there; the comment names it. Rows wider than 4 bytes are runs of fields
// that are all zero.
#pragma once

#include <array>
#include <cstddef>

namespace qvd {

// The sizes of SEG-Y revision 0's three headers, in bytes.
inline constexpr std::size_t textual_header_size = 3200;  // 40 cards of 80 bytes
inline constexpr std::size_t binary_header_size = 400;
inline constexpr std::size_t trace_header_size = 240;

// The textual header's cards: 80-byte lines, each beginning with the letter C.
inline constexpr std::size_t card_size = 80;
inline constexpr std::size_t card_count = 40;
static_assert(card_size * card_count == textual_header_size);

}  // namespace qvd

namespace qvd::layout {

// What a field receives. 16-bit fields take the low 16 bits of a value.
enum class FieldValue {
    zero,          // 0
    one,           // the constant 1
    samples,       // RunParameters::samples
    interval,      // RunParameters::interval
    trace_number,  // t + 1, trace t counted from 0
    ffid,          // the trace's field file identifier
    chan,          // the trace's channel number
    source_point,  // t + 1, or with records of N traces the record's k + 1 (k = t / N)
    traces_per_record,  // OutputOptions::traces_per_record (0 when not given)
    year,          // the trace's record's start, UTC (0 when no start is given)
    day_of_year,
    hour,
    minute,
    second,
    time_basis,    // 4 (UTC) when a start is given, otherwise 0
    format_code,   // 1 (IEEE or IBM samples), 3 (16-bit integers) or 5 (IEEE, revision 1)
    revision,      // 0x0100 with format code 5, which revision 1 defines; otherwise 0
    fixed_length,  // 1 with format code 5 (every trace has the binary header's samples); otherwise 0
};

struct HeaderField {
    std::size_t offset;
    std::size_t width;
    FieldValue value;
};

// The rows name their values without FieldValue::; only the two tables are
// taken out of this namespace, so that the enumerators (zero, samples...)
// do not become names of the layout's own.
namespace rows {
using enum FieldValue;

inline constexpr std::array binary_header_fields{
    HeaderField{0, 4, zero},           // job identification number
    HeaderField{4, 4, one},            // line number
    HeaderField{8, 4, one},            // reel number
    HeaderField{12, 2, traces_per_record},  // data traces per record
    HeaderField{14, 2, zero},          // auxiliary traces per record
    HeaderField{16, 2, interval},      // sample interval
    HeaderField{18, 2, zero},          // sample interval of the original field recording
    HeaderField{20, 2, samples},       // samples per data trace
    HeaderField{22, 2, zero},          // samples per trace of the original field recording
    // Format code 1 by default although the samples are IEEE: readers of
    // these files rely on it.
    HeaderField{24, 2, format_code},   // data sample format code
    HeaderField{26, 2, zero},          // CDP fold
    HeaderField{28, 2, zero},          // trace sorting code
    HeaderField{30, 2, zero},          // vertical sum code
    HeaderField{32, 2, zero},          // sweep frequency at start
    HeaderField{34, 2, zero},          // sweep frequency at end
    HeaderField{36, 2, zero},          // sweep length
    HeaderField{38, 2, zero},          // sweep type code
    HeaderField{40, 2, zero},          // trace number of sweep channel
    HeaderField{42, 2, zero},          // sweep trace taper length at start
    HeaderField{44, 2, zero},          // sweep trace taper length at end
    HeaderField{46, 2, zero},          // taper type
    HeaderField{48, 2, zero},          // correlated data traces
    HeaderField{50, 2, zero},          // binary gain recovered
    HeaderField{52, 2, zero},          // amplitude recovery method
    HeaderField{54, 2, one},           // measurement system (1 = metres)
    HeaderField{56, 2, zero},          // impulse signal polarity
    HeaderField{58, 2, zero},          // vibratory polarity code
    HeaderField{60, 240, zero},        // unassigned
    HeaderField{300, 2, revision},     // SEG-Y format revision number (revision 1 and later)
    HeaderField{302, 2, fixed_length},  // fixed length trace flag (revision 1 and later)
    HeaderField{304, 96, zero},        // extended textual headers (0) and unassigned
};

inline constexpr std::array trace_header_fields{
    HeaderField{0, 4, trace_number},   // trace sequence number within line
    HeaderField{4, 4, trace_number},   // trace sequence number within reel
    HeaderField{8, 4, ffid},           // original field record number
    HeaderField{12, 4, chan},          // trace number within the original field record
    HeaderField{16, 4, source_point},  // energy source point number
    HeaderField{20, 94, zero},         // CDP ensemble number to mute time end (trace identification code 0)
    HeaderField{114, 2, samples},      // number of samples in this trace
    HeaderField{116, 2, interval},     // sample interval for this trace
    HeaderField{118, 38, zero},        // gain type of field instruments to low-cut slope
    HeaderField{156, 2, year},         // year data recorded
    HeaderField{158, 2, day_of_year},  // day of year
    HeaderField{160, 2, hour},         // hour of day (24-hour clock)
    HeaderField{162, 2, minute},       // minute of hour
    HeaderField{164, 2, second},       // second of minute
    HeaderField{166, 2, time_basis},   // time basis code
    HeaderField{168, 12, zero},        // trace weighting factor to over travel
    HeaderField{180, 60, zero},        // unassigned
};

}  // namespace rows

using rows::binary_header_fields;
using rows::trace_header_fields;

// True when the rows follow one another without gap or overlap from byte 0
// to byte `size`, and every row that carries a value is 2 or 4 bytes wide.
template <std::size_t N>
constexpr bool tiles_exactly(const std::array<HeaderField, N>& fields, std::size_t size) {
    std::size_t next = 0;
    for (const auto& field : fields) {
        const bool storable = field.width == 2 || field.width == 4;
        if (field.offset != next || (field.value != FieldValue::zero && !storable)) {
            return false;
        }
        next += field.width;
    }
    return next == size;
}

static_assert(tiles_exactly(binary_header_fields, binary_header_size));
static_assert(tiles_exactly(trace_header_fields, trace_header_size));

}  // namespace qvd::layout
