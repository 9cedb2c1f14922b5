// The time a trace header holds (revision 0): year, day of the year, hour,
// minute and second, in UTC, whole seconds only.
#pragma once

#include <cstdint>

namespace qvd {

struct TraceTime {
    std::int32_t year = 0;
    std::int32_t day_of_year = 0;  // 1 for 1 January
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
};

// The time basis code for UTC, as SEG-Y revision 1 defines it (2 is GMT in
// revision 0); the one set_headers.py writes too.
inline constexpr std::int32_t utc_time_basis = 4;

inline constexpr std::int64_t seconds_per_minute = 60;
inline constexpr std::int64_t minutes_per_hour = 60;
inline constexpr std::int64_t seconds_per_hour = 3600;
inline constexpr std::int64_t hours_per_day = 24;
inline constexpr std::int64_t seconds_per_day = 86400;
inline constexpr int months_per_year = 12;

// The fields of the moment `seconds` after 1970-01-01T00:00:00Z (negative:
// before), in the proleptic Gregorian calendar.
[[nodiscard]] TraceTime trace_time_of(std::int64_t seconds);

// Days after 1970-01-01 of the given day (month 1 to 12, day 1 to 31;
// negative: before), in the proleptic Gregorian calendar.
[[nodiscard]] std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

}  // namespace qvd
