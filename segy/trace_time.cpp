// Calendar arithmetic for the trace header's time fields: whole days
// counted from 1970-01-01 in the proleptic Gregorian calendar, by the
// well-known era-of-400-years method, which needs no table and no library.
#include "segy/trace_time.h"

namespace qvd {
namespace {


// Year, month (1 to 12) and day (1 to 31) of day `z` counted from 1970-01-01.
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Howard Hinnant's algorithms (chrono-Compatible Low-Level Date
// Algorithms): the proleptic Gregorian calendar in eras of 400 years, each
// 146097 days, counted from 0000-03-01, which is 719468 days before
// 1970-01-01; their other numbers are the calendar's own, as the paper
// derives them.
// NOLINTBEGIN(readability-magic-numbers,cppcoreguidelines-avoid-magic-numbers)
CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

}  // namespace

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
// NOLINTEND(readability-magic-numbers,cppcoreguidelines-avoid-magic-numbers)

TraceTime trace_time_of(std::int64_t seconds) {
    std::int64_t days = seconds / seconds_per_day;
    std::int64_t of_day = seconds % seconds_per_day;
    if (of_day < 0) {
        of_day += seconds_per_day;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    const std::int64_t first_of_january = days_from_civil(date.year, 1, 1);
    return TraceTime{static_cast<std::int32_t>(date.year), static_cast<std::int32_t>(days - first_of_january + 1),
                     static_cast<std::int32_t>(of_day / seconds_per_hour),
                     static_cast<std::int32_t>(of_day / seconds_per_minute % minutes_per_hour),
                     static_cast<std::int32_t>(of_day % seconds_per_minute)};
}

}  // namespace qvd
