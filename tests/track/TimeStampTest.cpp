// ISO 8601 times as track files write them: the form nearly every device writes, read a word at
// a time, against the full reading, and the reader of a file's times that keeps the date of the
// time before.
#include "track/TimeStamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

constexpr std::int64_t June1st2024At8 = 1717228800; // 2024-06-01T08:00:00Z

struct TimeCase
{
    const char *name;
    std::string text;
    std::optional<std::int64_t> seconds; // since 1970; nothing where the text is refused
};

const std::vector<TimeCase> TimeCases = {
    {"AsWritten", "2024-06-01T08:00:00Z", June1st2024At8},
    {"LeapDayAtItsLastSecond", "2000-02-29T23:59:59Z", 951868799},
    {"LeapSecond", "2024-06-01T07:59:60Z", June1st2024At8},
    {"BeforeTheEpoch", "1969-12-31T23:59:59Z", -1},
    {"FirstYear", "0001-01-01T00:00:00Z", -62135596800},
    {"LastYear", "9999-12-31T23:59:59Z", 253402300799},
    // Twenty bytes as well, but not as written: the full reading takes them.
    {"LowerCaseT", "2024-06-01t08:00:00Z", June1st2024At8},
    {"LowerCaseZ", "2024-06-01T08:00:00z", June1st2024At8},
    {"NoZoneAfterASpace", " 2024-06-01T08:00:00", June1st2024At8},
    {"OffsetAndFraction", "2024-06-01T10:00:00.5+02:00", June1st2024At8},
    {"HourPastTheDay", "2024-06-01T24:00:00Z", std::nullopt},
    {"MinutePastTheHour", "2024-06-01T08:60:00Z", std::nullopt},
    {"SecondPastTheLeap", "2024-06-01T08:00:61Z", std::nullopt},
    {"MonthZero", "2024-00-01T08:00:00Z", std::nullopt},
    {"MonthThirteen", "2024-13-01T08:00:00Z", std::nullopt},
    {"DayZero", "2024-06-00T08:00:00Z", std::nullopt},
    {"JuneThirtyFirst", "2024-06-31T08:00:00Z", std::nullopt},
    {"FebruaryTwentyNinthOfACommonYear", "2023-02-29T08:00:00Z", std::nullopt},
    {"SlashesForDashes", "2024/06/01T08:00:00Z", std::nullopt},
    {"DashForColon", "2024-06-01T08-00:00Z", std::nullopt},
    {"SpaceForT", "2024-06-01 08:00:00Z", std::nullopt},
    {"OtherZone", "2024-06-01T08:00:00X", std::nullopt},
    {"LetterForDigit", "2024-06-01T0a:00:00Z", std::nullopt},
    {"ColonForDigit", "2024-06-01T0::00:00Z", std::nullopt},       // ':' is '9' + 1
    {"SlashForDigit", "2024-0/-01T08:00:00Z", std::nullopt},       // '/' is '0' - 1
    {"HighByteForDigit", "2024-06-01T0\xFA:00:00Z", std::nullopt}, // carries when 6 is added
    {"NulForDigit", std::string("2024-06-01T08:00:0\0Z", 20), std::nullopt},
};

TEST(TimeStamp, TheWrittenFormReadsAsTheFullReading)
{
    for (const TimeCase &c : TimeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseIsoTime(c.text), c.seconds);
    }
}

TEST(TimeStamp, OneReaderOfAllTheTimesReadsEachAsAlone)
{
    // One reader through all the rows, each date after another: a kept date is never one it is
    // not, whatever comes after it.
    IsoTimeReader reader;
    for (const TimeCase &c : TimeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader.read(c.text), c.seconds);
    }
}

TEST(TimeStamp, TheDateKeptIsTheOneOfTheTimeBefore)
{
    const struct
    {
        const char *name;
        std::vector<std::string> times; // read in order
        std::vector<std::optional<std::int64_t>> seconds;
    } cases[] = {
        {"SameDate",
         {"2024-06-01T08:00:00Z", "2024-06-01T08:00:01Z", "2024-06-01T07:00:02Z"},
         {June1st2024At8, June1st2024At8 + 1, June1st2024At8 - 3600 + 2}},
        {"NextDateAndBack",
         {"2024-06-01T08:00:00Z", "2024-06-02T00:00:00Z", "2024-06-01T08:00:04Z"},
         {June1st2024At8, 1717286400, June1st2024At8 + 4}},
        {"DateDiffersInItsFirstByte",
         {"2024-06-01T08:00:00Z", "3024-06-01T08:00:00Z"},
         {June1st2024At8, June1st2024At8 + 31556908800}},
        {"BadClockOnAKeptDate",
         {"2024-06-01T08:00:00Z", "2024-06-01T24:00:00Z", "2024-06-01T08:00:0xZ",
          "2024-06-01T08:00:01Z"},
         {June1st2024At8, std::nullopt, std::nullopt, June1st2024At8 + 1}},
        {"OtherFormsOnAKeptDate",
         {"2024-06-01T08:00:00Z", "2024-06-01T09:00:00+01:00", "2024-06-01T08:00:01.5Z",
          "2024-06-01T08:00:02z"},
         {June1st2024At8, June1st2024At8, June1st2024At8 + 1, June1st2024At8 + 2}},
        {"BadDateIsNotKept",
         {"2023-02-29T00:00:00Z", "2023-02-29T00:00:01Z", "2023-02-28T00:00:01Z"},
         {std::nullopt, std::nullopt, 1677542401}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IsoTimeReader reader;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            SCOPED_TRACE(c.times[i]);
            EXPECT_EQ(reader.read(c.times[i]), c.seconds[i]);
            EXPECT_EQ(ParseIsoTime(c.times[i]), c.seconds[i]);
        }
    }
}

} // namespace
