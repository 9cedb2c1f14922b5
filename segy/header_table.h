// A table of trace header values given by the user (geometry, trace
// identification codes): a CSV file whose header row names trace header
// fields as the field's tools name them, and whose rows give their values,
// one row per trace or one per channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "segy/header_layout.h"

namespace qvd {

// A trace header field a table may set: its names and where it lies.
struct NamedField {
    std::string_view short_name;  // as Seismic Unix names it: "sx"
    std::string_view long_name;   // as segyio names it: "SourceX"
    std::size_t offset;           // 0-based byte in the trace header
    std::size_t width;            // 2 or 4 bytes, signed, big-endian
};

// Why a table was refused, and where: line and column count from 1.
struct TableError {
    enum class Kind : std::uint8_t {
        empty,            // no header row
        unknown_name,     // a name no field has
        qvd_writes,       // a field qvd numbers itself
        repeated_name,    // a field named twice
        not_a_number,     // a value that is no whole number
        out_of_range,     // a value the field's width cannot hold
        wrong_columns,    // a row with more or fewer values than names
    };
    Kind kind = Kind::empty;
    std::size_t line = 0;
    std::size_t column = 0;
};

struct HeaderTable {
    std::vector<const NamedField*> fields;  // the columns
    std::vector<std::int32_t> values;       // rows x columns, row by row
    [[nodiscard]] std::size_t rows() const { return fields.empty() ? 0 : values.size() / fields.size(); }
};

// Reads a table from its text: LF or CR LF line ends, commas between
// values, blanks around them ignored, blank lines ignored. Its names are
// matched without regard to letter case; those of the fields qvd numbers
// itself (the sequence numbers, the sample count and interval) are refused.
[[nodiscard]] Result<HeaderTable, TableError> parse_header_table(std::string_view text);

// Puts row `row`'s values into a 240-byte trace header.
void apply_table_row(std::span<std::uint8_t, trace_header_size> header, const HeaderTable& table, std::size_t row);

}  // namespace qvd
