// How times, durations and lengths read, and where the ticks of a time scale fall.
#include "track/TrackTimes.h"
#include "track/TimeStamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelmora;

namespace {

// Times here are seconds, the unit FormatTime, FormatDuration and TimeTicks take.
constexpr std::int64_t Minute = 60;
constexpr std::int64_t Hour = 3600;
constexpr std::int64_t Day = 86400;

// A default clock. FormatTime reads its times as a day number and a clock time counted from zero,
// with no date.
const TrackClock TextClock{};
// The first date comes from DaysFromCivil for 31 January 2024. The second field is an offset in
// seconds from UTC, as the later rows with 11 and -5 hours show, so time 0 reads as midnight of
// that date.
const TrackClock Utc31Jan{DaysFromCivil({2024, 1, 31}), 0};

// With 11 hours ahead, 23:58 becomes 34:58, which is 10:58 on 1 February. With 5 hours behind,
// 01:00 becomes 20:00 on 30 January. 29 days after 31 January is 29 February, since 2024 is a leap
// year.
TEST(TrackTimes, TimesReadAsDayAndClockOrAsLocalDates)
{
    const struct
    {
        const char *name = nullptr;
        TrackClock clock;
        std::int64_t time = 0;
        const char *text = nullptr;
    } cases[] = {
        {"TextTrack", TextClock, 17 * Day + 9 * Hour + 12 * Minute, "day 17, 09:12:00"},
        {"TextTrackDayZero", TextClock, 59, "day 0, 00:00:59"},
        {"UtcMidnight", Utc31Jan, 0, "2024-01-31 00:00:00"},
        {"AheadIntoNextDay",
         {Utc31Jan.firstDate, 11 * 3600},
         23 * Hour + 58 * Minute,
         "2024-02-01 10:58:00"},
        {"BehindIntoDayBefore", {Utc31Jan.firstDate, -5 * 3600}, Hour, "2024-01-30 20:00:00"},
        {"LeapDay", Utc31Jan, 29 * Day + 1, "2024-02-29 00:00:01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatTime(c.clock, c.time), c.text);
    }
}

// Under a day the hours are not padded. From a day on, the days come first with two-digit hours,
// and a negative duration gets a leading minus.
TEST(TrackTimes, DurationsAndLengths)
{
    EXPECT_EQ(FormatDuration(0), "0:00:00");
    EXPECT_EQ(FormatDuration(45), "0:00:45");
    EXPECT_EQ(FormatDuration(Hour + 2 * Minute + 3), "1:02:03");
    EXPECT_EQ(FormatDuration(3 * Day + Hour + 2 * Minute + 3), "3 d 01:02:03");
    EXPECT_EQ(FormatDuration(-45), "-0:00:45");

    EXPECT_EQ(FormatLength(0), "0 m");
    EXPECT_EQ(FormatLength(830.26), "830 m");
    EXPECT_EQ(FormatLength(999.4), "999 m");
    // 999.6 rounds to 1000 m, so it shows in kilometres rather than as "1000 m"; at 123456 m no
    // decimal is shown.
    EXPECT_EQ(FormatLength(999.6), "1.0 km");
    EXPECT_EQ(FormatLength(14175.26), "14.2 km");
    EXPECT_EQ(FormatLength(123456), "123 km");
}

// Ticks fall on whole multiples of a step chosen from the span. 100 to 3700 s takes quarter hours,
// so the first tick is at 900. Labels show seconds only when the step is under a minute. In
// "DatedDays", 31 January 2024 is day 19753 from 1970, so 2-day ticks fall on the even days 19754
// (1 Feb) onward. In "AcrossNewYear", 1 December 2023 is day 19692, and 8 days on is 19700, a
// multiple of 20.
TEST(TrackTimes, TicksFallOnRoundTimes)
{
    const struct
    {
        const char *name;
        TrackClock clock;
        std::int64_t first, last;
        std::vector<TimeTick> ticks;
    } cases[] = {
        {"FourMinutesByMinute",
         TextClock,
         0,
         240,
         {{0, "00:00"}, {60, "00:01"}, {120, "00:02"}, {180, "00:03"}, {240, "00:04"}}},
        {"AnHourByQuarters",
         TextClock,
         100,
         3700,
         {{900, "00:15"}, {1800, "00:30"}, {2700, "00:45"}, {3600, "01:00"}}},
        {"ThreeSecondsBySeconds",
         TextClock,
         10,
         12,
         {{10, "00:00:10"}, {11, "00:00:11"}, {12, "00:00:12"}}},
        {"NoSpan", TextClock, 5, 5, {{5, "00:00:05"}}},
        {"TextDays",
         TextClock,
         3 * Day + 5,
         13 * Day,
         {{4 * Day, "day 4"},
          {6 * Day, "day 6"},
          {8 * Day, "day 8"},
          {10 * Day, "day 10"},
          {12 * Day, "day 12"}}},
        {"DatedDays",
         Utc31Jan,
         0,
         10 * Day,
         {{Day, "1 Feb"},
          {3 * Day, "3 Feb"},
          {5 * Day, "5 Feb"},
          {7 * Day, "7 Feb"},
          {9 * Day, "9 Feb"}}},
        // Whole hours of local time, not of UTC: 05:30 to 11:30 in India.
        {"LocalHours",
         {Utc31Jan.firstDate, 5 * 3600 + 1800},
         0,
         6 * Hour,
         {{1800, "06:00"}, {2 * Hour + 1800, "08:00"}, {4 * Hour + 1800, "10:00"}}},
        // From 1 December 2023 for 76 days: 20-day steps from 1970, with years.
        {"AcrossNewYear",
         {DaysFromCivil({2023, 12, 1}), 0},
         0,
         76 * Day,
         {{8 * Day, "9 Dec 2023"},
          {28 * Day, "29 Dec 2023"},
          {48 * Day, "18 Jan 2024"},
          {68 * Day, "7 Feb 2024"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimeTicks(c.clock, c.first, c.last), c.ticks);
    }
}

TEST(TrackTimes, EverySpanGetsThreeToSixTicks)
{
    // Spans grow by about a quarter each pass; the +1 is what moves small spans on, as 2 * 5 / 4
    // is 2 in integer division.
    for (std::int64_t span = 2; span < 200 * Day; span = span * 5 / 4 + 1) {
        // The start of 13 h 17 s is on no round time, so ticks cannot simply begin at the start.
        for (const std::int64_t start : {std::int64_t{0}, std::int64_t{7}, 13 * Hour + 17}) {
            const std::vector<TimeTick> ticks = TimeTicks(Utc31Jan, start, start + span);
            SCOPED_TRACE(span);
            EXPECT_GE(ticks.size(), 3u);
            EXPECT_LE(ticks.size(), 6u);
            for (const TimeTick &tick : ticks) {
                // Every tick must lie within the span, start and end included.
                EXPECT_GE(tick.time, start);
                EXPECT_LE(tick.time, start + span);
            }
        }
    }
}

} // namespace
