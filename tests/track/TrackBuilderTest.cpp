// What every reader's points become in the store: times from the first timed point's date,
// leading untimed points, a track timed by its order, segments, values, and the end of a
// track whose times the store cannot hold.
#include "track/TrackBuilder.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TrackInvariants.h"
#include "track/TimeStamp.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

using namespace pelmora;

namespace {

constexpr std::int64_t March1st2024 = 19783 * SecondsPerDay; // 2024-03-01T00:00:00Z

struct Given
{
    std::optional<std::int64_t> time;
    bool startsSegment = false;
    float heartRate = TrackSample::NoValue();
};

TrackReadResult Build(TrackData &store, const std::vector<Given> &points)
{
    TrackBuilder builder(store, TrackFormat::Csv);
    float x = 0;
    for (const Given &given : points) {
        if (given.startsSegment) {
            builder.startSegment();
        }
        TrackSample sample;
        sample.x = x++;
        sample.y = 1;
        sample.time = given.time;
        sample.set(PointValue::HeartRate, given.heartRate);
        builder.add(sample);
    }
    return builder.finish({});
}

TEST(TrackBuilder, TimesSegmentsAndValues)
{
    const struct
    {
        const char *name;
        std::vector<Given> points;
        std::vector<std::int32_t> times;
        std::vector<std::int32_t> segmentStarts;
        std::int64_t firstDate;
        bool keepsHeartRate;
    } cases[] = {
        {"TimesFromMidnightOfTheFirstDate",
         {{March1st2024 + 3600}, {March1st2024 + 86400 + 5}},
         {3600, 86405},
         {0},
         19783,
         false},
        {"LeadingPointsTakeTheFirstTimeAndGapsTheOneBefore",
         {{}, {}, {March1st2024 + 60}, {}, {March1st2024 + 70}},
         {60, 60, 60, 60, 70},
         {0},
         19783,
         false},
        {"NoTimeAtAllGoesByOrder", {{}, {}, {}}, {0, 1, 2}, {0}, NoDate, false},
        {"BeforeNineteenSeventy", {{-1}, {0}}, {86399, 86400}, {0}, -1, false},
        {"SegmentsWherePointsStartThem",
         {{0, true}, {1}, {2, true}, {3, true}, {4}},
         {0, 1, 2, 3, 4},
         {0, 2, 3},
         0,
         false},
        {"AValueFromItsFirstPointOn",
         {{0, false, TrackSample::NoValue()}, {1, false, 120.0f}, {2}},
         {0, 1, 2},
         {0},
         0,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        EXPECT_EQ(Build(store, c.points).outcome, TrackReadResult::Outcome::Complete);
        EXPECT_EQ(TrackSnapshot(store).time, c.times);
        EXPECT_EQ(TrackSnapshot(store).segmentStart, c.segmentStarts);
        EXPECT_EQ(store.FirstDate, c.firstDate);
        EXPECT_EQ(store.keeps(PointValue::HeartRate), c.keepsHeartRate);
        EXPECT_EQ(store.Format, TrackFormat::Csv);
        EXPECT_EQ(store.DeclaredCount, std::int32_t(c.points.size()));
        EXPECT_EQ(BrokenTrackInvariant(store), "");
    }
    TrackData &store = ScratchStore<0>();
    Build(store, {{0, false, TrackSample::NoValue()}, {1, false, 120.0f}});
    EXPECT_TRUE(std::isnan(store.value(PointValue::HeartRate, 0)));
    EXPECT_EQ(store.value(PointValue::HeartRate, 1), 120.0f);
}

TEST(TrackBuilder, ATrackEndsBeforeATimeTheStoreCannotHold)
{
    TrackData &store = ScratchStore<0>();
    const std::int64_t seventyYears = std::int64_t{70} * 365 * SecondsPerDay;
    // The heart rate is only on the points past the end: the track does not have one.
    const TrackReadResult result =
        Build(store, {{0}, {10}, {seventyYears, true, 100.0f}, {seventyYears + 1, false, 101.0f}});
    EXPECT_EQ(result.outcome, TrackReadResult::Outcome::Stopped);
    EXPECT_EQ(result.problem,
              "the times of point 3 and the first point lie more than 68 years apart");
    EXPECT_EQ(store.PointCount, 2);
    EXPECT_EQ(store.SegmentCount, 1);
    EXPECT_EQ(store.MaxTime, 10);
    EXPECT_EQ(store.MinX, 0.0f);
    EXPECT_FALSE(store.keeps(PointValue::HeartRate));
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

TEST(TrackBuilder, ClocksAcrossMinutesDaysAndTheEdgesOfTheStore)
{
    const std::int64_t edge = March1st2024 + INT32_MAX; // the last second the store holds
    const struct
    {
        const char *name;
        std::vector<std::int64_t> times;
        std::vector<std::int32_t> hours, minutes, seconds, days;
        std::int32_t pointCount;
    } cases[] = {
        {"OnByTheSecondOverAMinuteAndAnHour",
         {March1st2024 + 3598, March1st2024 + 3599, March1st2024 + 3600, March1st2024 + 3659,
          March1st2024 + 3660},
         {0, 0, 1, 1, 1},
         {59, 59, 0, 0, 1},
         {58, 59, 0, 59, 0},
         {0, 0, 0, 0, 0},
         5},
        {"BackwardsOverMidnightAndAWholeDayOn",
         {March1st2024 + 30, March1st2024 - 1, March1st2024 + 29, March1st2024 + 86400 + 31},
         {0, 23, 0, 0},
         {0, 59, 0, 0},
         {30, 59, 29, 31},
         {0, -1, 0, 1},
         4},
        {"TheLastSecondTheStoreHolds",
         {March1st2024, edge},
         {0, 3},
         {0, 14},
         {0, 7},
         {0, 24855},
         2},
        {"OneSecondPastIt", {March1st2024, edge + 1}, {0}, {0}, {0}, {0}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        std::vector<Given> points;
        for (const std::int64_t time : c.times) {
            points.push_back({time});
        }
        Build(store, points);
        ASSERT_EQ(store.PointCount, c.pointCount);
        const TrackSnapshot snapshot(store);
        EXPECT_EQ(snapshot.hour, c.hours);
        EXPECT_EQ(snapshot.minute, c.minutes);
        EXPECT_EQ(snapshot.second, c.seconds);
        EXPECT_EQ(snapshot.day, c.days);
        EXPECT_EQ(BrokenTrackInvariant(store), "");
    }
}

// Runs of points in the last minute the store holds and just after its first second: each
// point's clock is its own, though the first second is 2^32 less a few after that minute's (as
// 32 bits count them, a few seconds into it). Runs of 7 and 8, so that the points of the second
// are the clocks of one vector after a slot of the first.
TEST(TrackBuilder, ClocksAtBothEndsOfTheStore)
{
    const std::int64_t first = March1st2024 + INT32_MIN, last = March1st2024 + INT32_MAX;
    std::vector<Given> points = {{March1st2024}};
    for (int run = 0; run < 4; ++run) {
        for (int k = 0; k < 7; ++k) {
            points.push_back({last - k});
        }
        for (int k = 0; k < 8; ++k) {
            points.push_back({first + 10 + k});
        }
    }
    TrackData &store = ScratchStore<0>();
    EXPECT_EQ(Build(store, points).outcome, TrackReadResult::Outcome::Complete);
    EXPECT_EQ(store.PointCount, static_cast<std::int32_t>(points.size()));
    EXPECT_EQ(BrokenTrackInvariant(store), "");
    EXPECT_EQ(store.MinTime, INT32_MIN + 10);
    EXPECT_EQ(store.MaxTime, INT32_MAX);
}

// A track of more points than a stage of the builder holds, each a second after the one
// before, with gaps, segments and a value that starts late: every point's clock, the bounds
// and the value's absence before its first point, as the invariants of the store say.
TEST(TrackBuilder, ALongTrackKeepsEveryPointAsTheStoreHoldsIt)
{
    TrackData &store = ScratchStore<0>();
    std::vector<Given> points;
    std::int64_t time = March1st2024 + 86000;
    for (int i = 0; i < 5000; ++i) {
        time += i % 700 == 699 ? 3700 : 1;
        points.push_back({i % 1500 == 10 ? std::nullopt : std::optional(time), i % 2000 == 1999,
                          i >= 3000 ? 100.0f + float(i % 50) : TrackSample::NoValue()});
    }
    EXPECT_EQ(Build(store, points).outcome, TrackReadResult::Outcome::Complete);
    EXPECT_EQ(store.PointCount, 5000);
    EXPECT_EQ(BrokenTrackInvariant(store), "");
    EXPECT_EQ(TrackSnapshot(store).segmentStart, (std::vector<std::int32_t>{0, 1999, 3999}));
    EXPECT_TRUE(std::isnan(store.value(PointValue::HeartRate, 2999)));
    EXPECT_EQ(store.value(PointValue::HeartRate, 3001), 101.0f);
    EXPECT_EQ(store.MinTime, 86001);
    EXPECT_EQ(store.MaxTime, 86000 + 5000 + 7 * 3699);
    EXPECT_EQ(store.Time[10], store.Time[9]); // a point without a time takes the one before
}

} // namespace
