// Reading a table of trace header values and putting a row into a header.
#include "segy/header_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "segy/big_endian.h"

namespace qvd {
namespace {

// The trace header fields of revision 0 besides those qvd numbers, by the
// short names of Seismic Unix and the names of segyio.
constexpr std::array<NamedField, 47> named_fields{{
    {"fldr", "FieldRecord", 8, 4},
    {"tracf", "TraceNumber", 12, 4},
    {"ep", "EnergySourcePoint", 16, 4},
    {"cdp", "CDP", 20, 4},
    {"cdpt", "CDP_TRACE", 24, 4},
    {"trid", "TraceIdentificationCode", 28, 2},
    {"nvs", "NSummedTraces", 30, 2},
    {"nhs", "NStackedTraces", 32, 2},
    {"duse", "DataUse", 34, 2},
    {"offset", "offset", 36, 4},
    {"gelev", "ReceiverGroupElevation", 40, 4},
    {"selev", "SourceSurfaceElevation", 44, 4},
    {"sdepth", "SourceDepth", 48, 4},
    {"gdel", "ReceiverDatumElevation", 52, 4},
    {"sdel", "SourceDatumElevation", 56, 4},
    {"swdep", "SourceWaterDepth", 60, 4},
    {"gwdep", "GroupWaterDepth", 64, 4},
    {"scalel", "ElevationScalar", 68, 2},
    {"scalco", "SourceGroupScalar", 70, 2},
    {"sx", "SourceX", 72, 4},
    {"sy", "SourceY", 76, 4},
    {"gx", "GroupX", 80, 4},
    {"gy", "GroupY", 84, 4},
    {"counit", "CoordinateUnits", 88, 2},
    {"wevel", "WeatheringVelocity", 90, 2},
    {"swevel", "SubWeatheringVelocity", 92, 2},
    {"sut", "SourceUpholeTime", 94, 2},
    {"gut", "GroupUpholeTime", 96, 2},
    {"sstat", "SourceStaticCorrection", 98, 2},
    {"gstat", "GroupStaticCorrection", 100, 2},
    {"tstat", "TotalStaticApplied", 102, 2},
    {"laga", "LagTimeA", 104, 2},
    {"lagb", "LagTimeB", 106, 2},
    {"delrt", "DelayRecordingTime", 108, 2},
    {"muts", "MuteTimeStart", 110, 2},
    {"mute", "MuteTimeEND", 112, 2},
    {"gain", "GainType", 118, 2},
    {"igc", "InstrumentGainConstant", 120, 2},
    {"igi", "InstrumentInitialGain", 122, 2},
    {"corr", "Correlated", 124, 2},
    {"year", "YearDataRecorded", 156, 2},
    {"day", "DayOfYear", 158, 2},
    {"hour", "HourOfDay", 160, 2},
    {"minute", "MinuteOfHour", 162, 2},
    {"sec", "SecondOfMinute", 164, 2},
    {"timbas", "TimeBaseCode", 166, 2},
    {"grnors", "GeophoneGroupNumberRoll1", 170, 2},
}};

// The names above and the trace header's field table agree: each field
// a table may set is either a field of that table, of the same offset and
// width, or lies within one of its runs of zeros; and none of them is a
// field that qvd numbers itself.
constexpr bool agrees_with_the_layout() {
    using layout::FieldValue;
    for (const NamedField& named : named_fields) {
        for (const layout::HeaderField& row : layout::trace_header_fields) {
            // Both spans are half-open, so neighbours do not overlap: cdp (20, width 4) misses the
            // row at 16 of width 4, since 20 < 20 is false, but meets the row at 20 of width 94.
            const bool overlaps = named.offset < row.offset + row.width && row.offset < named.offset + named.width;
            const bool same = named.offset == row.offset && named.width == row.width;
            const bool within_zeros = row.value == FieldValue::zero && named.offset >= row.offset &&
                                      named.offset + named.width <= row.offset + row.width;
            // The ffid, chan, source_point and time rows are left out on purpose: a table may
            // replace them, as fldr does with the ffid row at offset 8.
            const bool numbered_by_qvd = row.value == FieldValue::trace_number || row.value == FieldValue::samples ||
                                         row.value == FieldValue::interval;
            if (overlaps && (numbered_by_qvd || !(same || within_zeros))) {
                return false;
            }
        }
    }
    return true;
}
// Checked at compile time because apply_table_row writes at these offsets without a check of its
// own. Changing a layout row so that it cuts across a named field stops the build.
static_assert(agrees_with_the_layout());

// The fields qvd numbers itself, which a table may not set.
constexpr std::array<std::string_view, 10> qvd_fields{
    "tracl", "TRACE_SEQUENCE_LINE", "tracr", "TRACE_SEQUENCE_FILE", "ns", "TRACE_SAMPLE_COUNT",
    "dt", "TRACE_SAMPLE_INTERVAL", "sequence", "samples",
};

bool same_name(std::string_view a, std::string_view b) {
    // The sizes must be compared first: this form of std::equal reads as many characters from b as
    // a has. Only A to Z are folded, so the match does not depend on the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Returns a view into the caller's text, with no copy. One pair of quotes is removed after the
// outer blanks, and blanks inside the quotes stay, so a quoted number with a space in it is later
// refused by whole_number.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// The cells of one line, split at commas.
std::vector<std::string_view> cells_of(std::string_view line) {
    std::vector<std::string_view> cells;
    for (;;) {
        const std::size_t comma = line.find(',');
        // Without a comma the count is npos and substr takes the rest of the line. Empty cells are
        // kept: "1,,3," gives four cells, the second and fourth empty. Quotes do not protect a
        // comma.
        cells.push_back(trimmed(line.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return cells;
        }
        line.remove_prefix(comma + 1);
    }
}

std::optional<std::int64_t> whole_number(std::string_view cell) {
    // std::from_chars accepts a leading minus but not a plus, so the plus is dropped first.
    if (!cell.empty() && cell.front() == '+') {
        cell.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    // The parse must use up the whole cell: "12.5" stops at the point and is refused. A number too
    // large for 64 bits also ends here, so it is reported as not_a_number, not out_of_range.
    if (cell.empty() || error != std::errc{} || end != cell.data() + cell.size()) {
        return std::nullopt;
    }
    return value;
}

// Ranges are signed: 40000 is refused for a 2-byte field, although 16 unsigned bits could hold it.
bool fits(std::int64_t value, std::size_t width) {
    if (width == 2) {
        return value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max();
    }
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// Appends to table.fields in column order, which is the order the values of each later row follow.
// It stops at the first bad name, leaving the table partly filled, so the caller must drop it on
// an error.
std::optional<TableError> read_names(const std::vector<std::string_view>& names, std::size_t line, HeaderTable& table) {
    for (std::size_t c = 0; c < names.size(); ++c) {
        const TableError here{TableError::Kind::unknown_name, line, c + 1};
        // Tested before the lookup, because these names are missing from named_fields and would
        // otherwise be reported as unknown_name.
        if (std::ranges::any_of(qvd_fields, [&](std::string_view q) { return same_name(q, names[c]); })) {
            return TableError{TableError::Kind::qvd_writes, line, c + 1};
        }
        const auto* found = std::ranges::find_if(named_fields, [&](const NamedField& f) {
            return same_name(f.short_name, names[c]) || same_name(f.long_name, names[c]);
        });
        if (found == named_fields.end()) {
            return here;
        }
        // Compares addresses of entries in named_fields, not spellings, so "sx" and "SourceX" in
        // one line count as a repeat.
        if (std::ranges::find(table.fields, found) != table.fields.end()) {
            return TableError{TableError::Kind::repeated_name, line, c + 1};
        }
        table.fields.push_back(found);
    }
    return std::nullopt;
}

}  // namespace

// The first line that is not blank gives the names, and each later one appends a row to
// table.values, row after row. Blank lines are skipped but still counted, so an error gives the
// line's place in the text.
Result<HeaderTable, TableError> parse_header_table(std::string_view text) {
    HeaderTable table;
    bool named = false;
    for (std::size_t line = 1; !text.empty(); ++line) {
        const std::size_t end = text.find('\n');
        std::string_view row = text.substr(0, end);
        // A last line without a newline uses up the whole text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!row.empty() && row.back() == '\r') {
            row.remove_suffix(1);
        }
        if (trimmed(row).empty()) {
            continue;
        }
        const std::vector<std::string_view> cells = cells_of(row);
        if (!named) {
            if (std::optional<TableError> wrong = read_names(cells, line, table)) {
                return *wrong;
            }
            named = true;
            continue;
        }
        // Points at the first missing or first surplus cell: with 3 names, a row of 2 cells
        // reports column 3 and a row of 5 reports column 4.
        if (cells.size() != table.fields.size()) {
            return TableError{TableError::Kind::wrong_columns, line, std::min(cells.size(), table.fields.size()) + 1};
        }
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::optional<std::int64_t> value = whole_number(cells[c]);
            if (!value) {
                return TableError{TableError::Kind::not_a_number, line, c + 1};
            }
            if (!fits(*value, table.fields[c]->width)) {
                return TableError{TableError::Kind::out_of_range, line, c + 1};
            }
            // The cast loses nothing, since fits has already limited the value to 32 bits or
            // fewer.
            table.values.push_back(static_cast<std::int32_t>(*value));
        }
    }
    // Reached with no names when the text is empty or all blank. A names line without rows is
    // accepted and leaves table.values empty.
    if (!named) {
        return TableError{TableError::Kind::empty, 1, 1};
    }
    return table;
}

// Overwrites only the bytes of the table's fields; the rest of the header keeps what it held. The
// row is 0-based and not checked, so the caller must keep it below the number of rows read.
void apply_table_row(std::span<std::uint8_t, trace_header_size> header, const HeaderTable& table, std::size_t row) {
    const std::size_t columns = table.fields.size();
    for (std::size_t c = 0; c < columns; ++c) {
        const NamedField& field = *table.fields[c];
        // Values lie row by row: with 3 columns, row 2 and c = 1 give index 2 * 3 + 1 = 7.
        const std::int32_t value = table.values[row * columns + c];
        if (field.width == 2) {
            encode_be16(value, header.data() + field.offset);
        } else {
            encode_be32(value, header.data() + field.offset);
        }
    }
}

}  // namespace qvd
