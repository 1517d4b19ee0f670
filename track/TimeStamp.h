#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// Calendar arithmetic for track times: proleptic Gregorian, UTC, no leap seconds.
namespace pelmora {

inline constexpr std::int64_t SecondsPerMinute = 60;
inline constexpr std::int64_t SecondsPerHour = 60 * SecondsPerMinute;
inline constexpr std::int64_t SecondsPerDay = 24 * SecondsPerHour;

struct CivilDate
{
    std::int32_t year;
    std::int32_t month; // 1 to 12
    std::int32_t day;   // 1 to 31
};

// value / by rounded down, for by > 0: the day of a time before 1970 is the day before.
constexpr std::int64_t FloorDivide(std::int64_t value, std::int64_t by)
{
    return value / by - (value % by < 0);
}

// Days since 1970-01-01 of a date, and back.
std::int64_t DaysFromCivil(CivilDate date);
// DaysFromCivil of a date that exists; nothing for one that does not (a 30th of February).
std::optional<std::int64_t> DaysFromValidCivil(CivilDate date);
CivilDate CivilFromDays(std::int64_t days);

// Seconds since 1970-01-01T00:00:00Z of an ISO 8601 date and time as GPX writes them:
// YYYY-MM-DDThh:mm:ss, an optional fraction (dropped), then Z, an offset (+hh:mm, +hhmm,
// +hh) or nothing (taken as UTC). Nothing when the text is not such a time.
std::optional<std::int64_t> ParseIsoTime(std::string_view text);

// ParseIsoTime over the times of one file, read in order: a time of the same date as the one
// before, written as nearly every device writes it (YYYY-MM-DDThh:mm:ssZ), costs its clock alone.
class IsoTimeReader
{
public:
    std::optional<std::int64_t> read(std::string_view text);

private:
    std::array<char, 11> m_date{}; // YYYY-MM-DDT of the last time read so, where m_haveDate
    std::int64_t m_midnight = 0;   // of that date, in seconds since 1970
    bool m_haveDate = false;
};

} // namespace pelmora
