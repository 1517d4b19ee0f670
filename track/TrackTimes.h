#pragma once

#include "track/TrackStore.h"

#include <cstdint>
#include <string>
#include <vector>

// How a track's times, durations and lengths read to a person, and where round time ticks
// fall on the span of a track.
namespace pelmora {

// What a track time means. A text track's times are day and clock with no calendar; a GPX
// track's are seconds from midnight UTC of its first date, shown in local time.
struct TrackClock
{
    std::int64_t firstDate = NoDate; // days since 1970-01-01 of time 0, or NoDate
    std::int32_t utcOffset = 0;      // seconds local time is ahead of UTC (dated tracks only)

    // The clock of store's times, in the system's local time zone at the track's start.
    static TrackClock LocalOf(const TrackData &store);
    [[nodiscard]] bool dated() const { return firstDate != NoDate; }
    // Seconds since a midnight of the shown clock: local time since 1970 for a dated
    // track, the time itself (day 0 at 00:00:00) for a text track.
    [[nodiscard]] std::int64_t shown(std::int64_t time) const;
};

// "2024-01-31 09:12:00" for a dated track, "day 17, 09:12:00" for a text track.
std::string FormatTime(const TrackClock &clock, std::int64_t time);

// A span of seconds as clock time: "0:00:45", "1:02:03", "3 d 01:02:03".
std::string FormatDuration(std::int64_t seconds);

// A length in metres: whole metres below 1 km, then km with one decimal below 100 km.
std::string FormatLength(double metres);

struct TimeTick
{
    std::int64_t time; // a track time
    std::string label;
    friend bool operator==(const TimeTick &, const TimeTick &) = default;
};

// Ticks at round times of the shown clock (whole seconds, minutes, hours or days, as the span
// suits) from first to last, both included: 3 to 6 of them where the span allows, each
// labelled as its step reads best.
std::vector<TimeTick> TimeTicks(const TrackClock &clock, std::int64_t first, std::int64_t last);

} // namespace pelmora
