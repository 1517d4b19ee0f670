/*
 * Turns ISO 8601 date-times into seconds since 1970-01-01T00:00:00Z, and converts between day
 * counts and calendar dates. A 20-byte text in the exact form YYYY-MM-DDThh:mm:ssZ is checked
 * eight bytes at a time on little-endian machines, and any other text goes through a
 * character-by-character parse. IsoTimeReader::read keeps the last valid date and its midnight, so
 * a run of times from the same day only parses each clock. A text is refused (nothing returned)
 * when its date does not exist, its clock is out of range, or it has text left after the time.
 */
#include "track/TimeStamp.h"

#include <bit>
#include <cstring>

namespace pelmora {

namespace {

bool IsLeapYear(std::int64_t year)
{
    // Negative years work too, because -4 % 4 is 0. For example, 1900 is not a leap year and 2000
    // is.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

std::int32_t DaysInMonth(std::int32_t year, std::int32_t month)
{
    constexpr std::int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, since it indexes days. Every caller checks the month range before it
    // calls this.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Reads exactly count digits at text[at...]; advances at.
std::optional<std::int32_t> Digits(std::string_view text, std::size_t &at, int count)
{
    // On failure, at is left where it was.
    if (text.size() < at + std::size_t(count)) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[at + std::size_t(i)];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Four digits give at most 9999, so value cannot overflow.
        value = value * 10 + (c - '0');
    }
    at += std::size_t(count);
    return value;
}

bool Expect(std::string_view text, std::size_t &at, char wanted)
{
    if (at < text.size() && text[at] == wanted) {
        ++at;
        return true;
    }
    return false;
}

// The times as nearly every device writes them, YYYY-MM-DDThh:mm:ssZ and nothing else, read a
// word at a time; any other text is left to the full reading below, which takes or refuses it.
constexpr std::uint64_t EachByte = 0x0101'0101'0101'0101;

// The bytes of word that are not as its shape has them, 0 where all are: a digit where digits
// has a byte, and where fixed has one, the byte of marks.
constexpr std::uint64_t Misfits(std::uint64_t word, std::uint64_t digits, std::uint64_t fixed,
                                std::uint64_t marks)
{
    // A digit less '0' (by its bits, as '0' is 0x30) is 0 to 9: no bit above the low four, and
    // none there once 6 is added. A byte that carries into the next has high bits of its own.
    const std::uint64_t less = (word ^ (EachByte * 0x30)) & digits;
    // Example: '7' (0x37) gives 0x07, then 0x0D, which has no high bits, so it fits. ':' (0x3A)
    // gives 0x0A, then 0x10, which is flagged. '/' (0x2F) gives 0x1F, which is flagged at once.
    return ((less | (less + (EachByte * 0x06 & digits))) & (EachByte * 0xF0)) |
           ((word & fixed) ^ marks);
}

constexpr std::int32_t DigitAt(std::uint64_t word, int at)
{
    // This is the low four bits of the byte at offset at. The byte at memory offset at sits at bit
    // 8*at only on a little-endian machine, which is why UtcTimeAsWritten requires one.
    return static_cast<std::int32_t>(word >> (8 * at) & 0x0F);
}

// Days since 1970 of the date YYYY-MM-DD and the T after it, the eleven bytes at at.
std::optional<std::int64_t> DateAsWritten(const char *at)
{
    std::uint64_t head = 0; // YYYY-MM-
    std::uint32_t tail = 0; // -DDT
    std::memcpy(&head, at, sizeof head);
    // tail starts at byte 7, so it overlaps head's last byte. The two loads cover the eleven bytes
    // without reading past them.
    std::memcpy(&tail, at + 7, sizeof tail);
    if ((Misfits(head, 0x00FF'FF00'FFFF'FFFF, 0xFF00'00FF'0000'0000, 0x2D00'002D'0000'0000) |
         Misfits(tail, 0x00FF'FF00, 0xFF00'00FF, 0x5400'002D)) != 0) {
        return std::nullopt;
    }
    const std::int32_t year =
        DigitAt(head, 0) * 1000 + DigitAt(head, 1) * 100 + DigitAt(head, 2) * 10 + DigitAt(head, 3);
    const std::int32_t month = DigitAt(head, 5) * 10 + DigitAt(head, 6);
    const std::int32_t day = DigitAt(tail, 1) * 10 + DigitAt(tail, 2);
    // An impossible date such as 2023-02-29 fails here. ParseIsoTime's full reading then refuses
    // it too.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return std::nullopt;
    }
    return DaysFromCivil({year, month, day});
}

// Seconds since midnight of the clock hh:mm:ss and the Z after it, the nine bytes at at.
std::optional<std::int32_t> ClockAsWritten(const char *at)
{
    std::uint64_t clock = 0;
    std::memcpy(&clock, at, sizeof clock);
    if (Misfits(clock, 0xFFFF'00FF'FF00'FFFF, 0x0000'FF00'00FF'0000, 0x0000'3A00'003A'0000) != 0 ||
        at[8] != 'Z') {
        return std::nullopt;
    }
    const std::int32_t hour = DigitAt(clock, 0) * 10 + DigitAt(clock, 1);
    const std::int32_t minute = DigitAt(clock, 3) * 10 + DigitAt(clock, 4);
    const std::int32_t second = DigitAt(clock, 6) * 10 + DigitAt(clock, 7);
    // A second of 60 is accepted. 23:59:60 gives 86400, which is the next midnight.
    if (hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(hour * SecondsPerHour + minute * SecondsPerMinute + second);
}

constexpr std::size_t TimeAsWrittenLength = 20;
constexpr std::size_t DateAsWrittenLength = 11; // YYYY-MM-DDT

std::optional<std::int64_t> UtcTimeAsWritten(std::string_view text)
{
    // Any length other than exactly 20 (a fraction, an offset, whitespace) is left to the full
    // reading.
    if (std::endian::native != std::endian::little || text.size() != TimeAsWrittenLength) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> days = DateAsWritten(text.data());
    const std::optional<std::int32_t> clock =
        days ? ClockAsWritten(text.data() + DateAsWrittenLength) : std::nullopt;
    if (!clock) {
        return std::nullopt;
    }
    // Example: 1970-01-02T00:00:10Z gives 1*86400 + 10 = 86410.
    return *days * SecondsPerDay + *clock;
}

} // namespace

std::int64_t DaysFromCivil(CivilDate date)
{
    // Counted in eras of 400 years from 0000-03-01, so that the leap day ends each year.
    const std::int64_t year = std::int64_t{date.year} - (date.month <= 2);
    // This rounds down for negative years: year -1 gives era -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear =
        (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Trace for 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080. That
    // gives 4*146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(std::int64_t days)
{
    days += 719468;
    // Rounds down, as for year in DaysFromCivil, so days before the shifted origin fall in era -1.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<std::int32_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const auto month =
        static_cast<std::int32_t>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February close a March-based year, so they belong to the next calendar year.
    const auto year = static_cast<std::int32_t>(yearOfEra + era * 400 + (month <= 2));
    return {year, month, day};
}

std::optional<std::int64_t> DaysFromValidCivil(CivilDate date)
{
    if (date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > DaysInMonth(date.year, date.month)) {
        return std::nullopt;
    }
    return DaysFromCivil(date);
}

std::optional<std::int64_t> ParseIsoTime(std::string_view text)
{
    // When the fast form is refused, the same text is parsed again below.
    if (const std::optional<std::int64_t> quick = UtcTimeAsWritten(text)) {
        return quick;
    }
    // XML may surround the value with whitespace.
    while (!text.empty() &&
           (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) {
        text.remove_suffix(1);
    }
    std::size_t at = 0;
    const auto year = Digits(text, at, 4);
    if (!year || !Expect(text, at, '-')) {
        return std::nullopt;
    }
    const auto month = Digits(text, at, 2);
    if (!month || !Expect(text, at, '-')) {
        return std::nullopt;
    }
    const auto day = Digits(text, at, 2);
    if (!day || !(Expect(text, at, 'T') || Expect(text, at, 't'))) {
        return std::nullopt;
    }
    const auto hour = Digits(text, at, 2);
    if (!hour || !Expect(text, at, ':')) {
        return std::nullopt;
    }
    const auto minute = Digits(text, at, 2);
    if (!minute || !Expect(text, at, ':')) {
        return std::nullopt;
    }
    const auto second = Digits(text, at, 2);
    // The month is checked before DaysInMonth is called, and the && stops there, which keeps its
    // index in range.
    if (!second || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month) ||
        *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    // The fraction's digits are skipped and dropped, but at least one is required, so "12:00:00."
    // is refused.
    if (Expect(text, at, '.') || Expect(text, at, ',')) {
        const std::size_t fraction = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        if (at == fraction) {
            return std::nullopt;
        }
    }
    std::int64_t offset = 0;
    // Z leaves offset at 0. A time with neither Z nor an offset is also taken as UTC.
    if (Expect(text, at, 'Z') || Expect(text, at, 'z')) {
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        const auto offsetHours = Digits(text, at, 2);
        if (!offsetHours) {
            return std::nullopt;
        }
        std::int32_t offsetMinutes = 0;
        // "+05" ends the text and stands alone. Otherwise an optional colon must be followed by
        // two digits, so "+0530" and "+05:30" are read but "+05:3" is refused.
        if (at < text.size()) {
            Expect(text, at, ':');
            const auto minutes = Digits(text, at, 2);
            if (!minutes) {
                return std::nullopt;
            }
            offsetMinutes = *minutes;
        }
        if (*offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // The offset is subtracted below, so 10:00+02:00 gives 08:00 UTC.
        offset = sign * (std::int64_t{*offsetHours} * SecondsPerHour +
                         std::int64_t{offsetMinutes} * SecondsPerMinute);
    }
    // Anything left, such as a second offset or stray letters, refuses the whole text.
    if (at != text.size()) {
        return std::nullopt;
    }
    const std::int64_t days = DaysFromCivil({*year, *month, *day});
    return days * SecondsPerDay + std::int64_t{*hour} * SecondsPerHour +
           std::int64_t{*minute} * SecondsPerMinute + *second - offset;
}

std::optional<std::int64_t> IsoTimeReader::read(std::string_view text)
{
    if (std::endian::native == std::endian::little && text.size() == TimeAsWrittenLength) {
        // Only the eleven date bytes are compared, so a new day or a first call parses the date
        // again.
        if (!m_haveDate || std::memcmp(text.data(), m_date.data(), m_date.size()) != 0) {
            const std::optional<std::int64_t> days = DateAsWritten(text.data());
            if (!days) {
                return ParseIsoTime(text);
            }
            // The cache is updated only after the date has been checked, so m_date always holds a
            // real date while m_haveDate is set.
            std::memcpy(m_date.data(), text.data(), m_date.size());
            m_midnight = *days * SecondsPerDay;
            m_haveDate = true;
        }
        if (const std::optional<std::int32_t> clock =
                ClockAsWritten(text.data() + DateAsWrittenLength)) {
            // A matching date whose clock is refused (a lowercase z, for example) falls through to
            // the full reading.
            return m_midnight + *clock;
        }
    }
    return ParseIsoTime(text);
}

} // namespace pelmora
