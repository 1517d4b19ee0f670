/*
 * Turns track times into the text a person reads and picks round tick times for a span.
 * TrackClock::shown maps a track time to seconds since a midnight of the shown clock, and each
 * formatter and label splits those shown seconds into a day or date part and a clock part.
 * TimeTicks searches TickSteps for a step, lays the ticks out with TicksOfStep, labels each with
 * TickLabel and maps it back to a track time.
 */
#include "track/TrackTimes.h"

#include "track/TimeStamp.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

namespace pelmora {

namespace {

constexpr std::int64_t Minute = SecondsPerMinute;
constexpr std::int64_t Hour = SecondsPerHour;
constexpr std::int64_t Day = SecondsPerDay;

// The remainder that goes with FloorDivide; for a positive divisor it stays in [0, by), so -1 with
// by = Day gives 86399 and a time just before midnight reads 23:59:59.
std::int64_t FloorModulo(std::int64_t value, std::int64_t by)
{
    return value - FloorDivide(value, by) * by;
}

std::string ClockText(std::int64_t seconds, bool withSeconds)
{
    const std::int64_t ofDay = FloorModulo(seconds, Day);
    // Sixteen bytes hold "HH:MM:SS" and its terminator, since ofDay / Hour is at most 23.
    std::array<char, 16> text{};
    if (withSeconds) {
        std::snprintf(text.data(), text.size(), "%02d:%02d:%02d", int(ofDay / Hour),
                      int(ofDay % Hour / Minute), int(ofDay % Minute));
    } else {
        std::snprintf(text.data(), text.size(), "%02d:%02d", int(ofDay / Hour),
                      int(ofDay % Hour / Minute));
    }
    return text.data();
}

std::string DateText(std::int64_t shownSeconds)
{
    // For a dated track shown seconds count from 1970, so their day number is a calendar day.
    const CivilDate date = CivilFromDays(FloorDivide(shownSeconds, Day));
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", date.year, date.month, date.day);
    return text.data();
}

std::string DayText(std::int64_t shownSeconds)
{
    // A text track's day number, for example shown 90000 gives "day 1".
    return "day " + std::to_string(FloorDivide(shownSeconds, Day));
}

// The round steps ticks can take. Each is at most twice the one before: a span that gives
// more than six ticks at one step then gives at least three at the next.
constexpr std::array<std::int64_t, 38> TickSteps = {
    1,           2,           3,          5,          10,         15,          20,
    30,          Minute,      2 * Minute, 3 * Minute, 5 * Minute, 10 * Minute, 15 * Minute,
    20 * Minute, 30 * Minute, Hour,       2 * Hour,   3 * Hour,   6 * Hour,    12 * Hour,
    Day,         2 * Day,     3 * Day,    5 * Day,    10 * Day,   20 * Day,    30 * Day,
    50 * Day,    100 * Day,   200 * Day,  300 * Day,  500 * Day,  1000 * Day,  2000 * Day,
    3000 * Day,  5000 * Day,  10000 * Day};

struct TickRun
{
    std::int64_t firstShown; // the first round time at or after the start
    std::int64_t count;
};

// From is the ceiling and to the floor of the ends over step, so only multiples of step inside the
// span are counted: firstShown 100, lastShown 400, step 60 gives from 2, to 6, five ticks from
// 120. With no multiple inside, the count is 0.
TickRun TicksOfStep(std::int64_t firstShown, std::int64_t lastShown, std::int64_t step)
{
    const std::int64_t from = -FloorDivide(-firstShown, step); // ceiling
    const std::int64_t to = FloorDivide(lastShown, step);
    return {from * step, to < from ? 0 : to - from + 1};
}

std::string TickLabel(const TrackClock &clock, std::int64_t shown, std::int64_t step,
                      bool yearsDiffer)
{
    // The step sets the precision: below a minute the seconds show, below a day hours and minutes,
    // and from a day up the date or the day number.
    if (step < Minute) {
        return ClockText(shown, true);
    }
    if (step < Day) {
        return ClockText(shown, false);
    }
    if (!clock.dated()) {
        return DayText(shown);
    }
    static constexpr std::array<const char *, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const CivilDate date = CivilFromDays(FloorDivide(shown, Day));
    std::string label = std::to_string(date.day) + ' ' + months[std::size_t(date.month - 1)];
    // The year is added only when the first and last ticks fall in different years.
    if (yearsDiffer) {
        label += ' ' + std::to_string(date.year);
    }
    return label;
}

} // namespace

TrackClock TrackClock::LocalOf(const TrackData &store)
{
    TrackClock clock{store.FirstDate, 0};
    if (!clock.dated()) {
        return clock;
    }
    // With utcOffset still 0, shown gives UTC seconds since 1970, which is what localtime_r takes;
    // a track with no points is looked up at time 0. If the lookup fails the offset stays 0.
    const std::int64_t start = clock.shown(store.PointCount > 0 ? store.MinTime : 0);
    const auto asTime = static_cast<std::time_t>(start);
    std::tm local{};
    if (localtime_r(&asTime, &local) != nullptr) {
        clock.utcOffset = static_cast<std::int32_t>(local.tm_gmtoff);
    }
    return clock;
}

std::int64_t TrackClock::shown(std::int64_t time) const
{
    // The date is turned into seconds: firstDate 1, time 3600 and offset 3600 give 86400 + 7200.
    return dated() ? firstDate * Day + time + utcOffset : time;
}

std::string FormatTime(const TrackClock &clock, std::int64_t time)
{
    const std::int64_t shown = clock.shown(time);
    return (clock.dated() ? DateText(shown) + ' ' : DayText(shown) + ", ") + ClockText(shown, true);
}

std::string FormatDuration(std::int64_t seconds)
{
    const std::string sign = seconds < 0 ? "-" : "";
    const std::int64_t magnitude = seconds < 0 ? -seconds : seconds;
    std::array<char, 48> text{};
    // Days appear only from one whole day up, and hours are not padded: 3723 gives "1:02:03",
    // 90061 gives "1 d 01:01:01".
    const std::int64_t days = magnitude / Day, ofDay = magnitude % Day;
    const int hours = int(ofDay / Hour), minutes = int(ofDay % Hour / Minute),
              rest = int(ofDay % Minute);
    if (days > 0) {
        std::snprintf(text.data(), text.size(), "%lld d %02d:%02d:%02d",
                      static_cast<long long>(days), hours, minutes, rest);
    } else {
        std::snprintf(text.data(), text.size(), "%d:%02d:%02d", hours, minutes, rest);
    }
    return sign + text.data();
}

std::string FormatLength(double metres)
{
    std::array<char, 48> text{};
    if (!std::isfinite(metres)) {
        return "unknown";
    }
    // The test uses the rounded value, so 999.6 m reads "1.0 km", not "1000 m".
    if (std::llround(metres) < 1000) {
        std::snprintf(text.data(), text.size(), "%lld m", std::llround(metres));
    } else if (metres < 99950) {
        std::snprintf(text.data(), text.size(), "%.1f km", metres / 1000);
    } else {
        std::snprintf(text.data(), text.size(), "%.0f km", metres / 1000);
    }
    return text.data();
}

std::vector<TimeTick> TimeTicks(const TrackClock &clock, std::int64_t first, std::int64_t last)
{
    const std::int64_t firstShown = clock.shown(first), lastShown = clock.shown(last);
    // The fewest ticks that still read as a scale, then a sixth if need be; a span too short
    // for three gets what its seconds give.
    std::optional<std::int64_t> chosen;
    // Steps are tried smallest first, so the first pass takes the finest step giving 3 to 5 ticks
    // and only then allows 6.
    for (const std::int64_t most : {5, 6}) {
        for (const std::int64_t step : TickSteps) {
            const std::int64_t count = TicksOfStep(firstShown, lastShown, step).count;
            if (count >= 3 && count <= most) {
                chosen = step;
                break;
            }
        }
        if (chosen) {
            break;
        }
    }
    // With no step giving three ticks, the finest step giving at most six is used, else the
    // largest: from 10 to 11 with no offset, step 1 gives two ticks.
    if (!chosen) {
        chosen = TickSteps.back();
        for (const std::int64_t step : TickSteps) {
            if (TicksOfStep(firstShown, lastShown, step).count <= 6) {
                chosen = step;
                break;
            }
        }
    }
    const TickRun run = TicksOfStep(firstShown, lastShown, *chosen);
    const std::int64_t lastTick = run.firstShown + (run.count - 1) * *chosen;
    // Guarded by the count because lastTick means nothing when the run is empty.
    const bool yearsDiffer =
        run.count > 0 && CivilFromDays(FloorDivide(run.firstShown, Day)).year !=
                             CivilFromDays(FloorDivide(lastTick, Day)).year;
    std::vector<TimeTick> ticks;
    for (std::int64_t i = 0; i < run.count; ++i) {
        const std::int64_t shown = run.firstShown + i * *chosen;
        // Shown time is the track time plus a constant, so the tick's offset from firstShown is
        // added back to first.
        ticks.push_back(
            {first + (shown - firstShown), TickLabel(clock, shown, *chosen, yearsDiffer)});
    }
    return ticks;
}

} // namespace pelmora
