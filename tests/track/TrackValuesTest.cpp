// What a track's measured values come to: the speed its positions and times give where the
// recording has none, whether its times were recorded at all, the summary figures and the
// values' display units.
#include "track/TrackValues.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TrackInvariants.h"
#include "tests/support/TrackText.h"
#include "track/TimeStamp.h"
#include "track/TrackBuilder.h"
#include "track/TrackFile.h"
#include "track/TrackMeasures.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace pelmora;

namespace {

// ExpectSpeeds compares an expected None with std::isnan rather than by value.
constexpr float None = TrackSample::NoValue();
// Load adds this to every time of a dated track; undated tracks count from 0.
constexpr std::int64_t March1st2024 = 19783 * SecondsPerDay; // 2024-03-01T00:00:00Z

// A point on the meridian of Greenwich, where a step of 0.01 degrees is 1111.951 m.
struct Given
{
    // Latitude in degrees; Load sets X to 0 for every point, so a step of 0.01 is 1111.951 m, and
    // 11.11951 m/s is such a step in 100 s.
    float y = 0;
    std::optional<std::int64_t> time = std::nullopt; // seconds from the start, or none
    // Load calls startSegment before adding this point.
    bool startsSegment = false;
    // Every value is None unless a row names it; Load passes each one to sample.set, including the
    // None ones.
    float elevation = None;
    float speed = None;
    float heartRate = None;
    float cadence = None;
    float power = None;
    float temperature = None;
};

// Dated adds March1st2024 to each time. Undated calls setUndated before any point and keeps the
// times from 0.
enum class Dates : std::uint8_t
{
    Dated,
    Undated, // a power-on clock, as a FIT file without dates has
};

// Filled runs FillMissingSpeeds after the build; Left keeps the speeds the builder gave, for tests
// that fill them themselves.
enum class Speeds : std::uint8_t
{
    Filled,
    Left, // as the reader leaves them
};

// The points as a reader gives them, then the speeds a load works out.
void Load(TrackData &store, const std::vector<Given> &points, Dates dates = Dates::Dated,
          Speeds speeds = Speeds::Filled)
{
    TrackBuilder builder(store, TrackFormat::Gpx);
    if (dates == Dates::Undated) {
        builder.setUndated();
    }
    for (const Given &given : points) {
        if (given.startsSegment) {
            builder.startSegment();
        }
        // A new sample for each point, so a point without a time never takes the previous point's
        // time here.
        TrackSample sample;
        sample.x = 0;
        sample.y = given.y;
        if (given.time) {
            sample.time = (dates == Dates::Dated ? March1st2024 : 0) + *given.time;
        }
        sample.set(PointValue::Elevation, given.elevation);
        sample.set(PointValue::Speed, given.speed);
        sample.set(PointValue::HeartRate, given.heartRate);
        sample.set(PointValue::Cadence, given.cadence);
        sample.set(PointValue::Power, given.power);
        sample.set(PointValue::Temperature, given.temperature);
        builder.add(sample);
    }
    // Every build must finish Complete; a failed ASSERT returns from Load only, and the caller's
    // own checks still run.
    ASSERT_EQ(builder.finish({}).outcome, TrackReadResult::Outcome::Complete);
    if (speeds == Speeds::Filled) {
        FillMissingSpeeds(store);
    }
}

// The one pass gives what the passes it joins give, to the bit: the speeds, the length and
// the moving steps' figures. Against the table of speeds above and every file of the tests
// and the examples.
void ExpectTheJoinedPassesOf(const TrackData &loaded)
{
    // Slots 2 and 3, apart from the slot 0 the callers load into, so the copies never overwrite
    // the track being checked.
    TrackData &apart = ScratchStore<2>();
    TrackData &joined = ScratchStore<3>();
    CopyTrack(loaded, apart);
    CopyTrack(loaded, joined);
    FillMissingSpeeds(apart);
    // The joined pass fills the speeds and returns the step totals in the same walk.
    const StepTotals totals = FillMissingSpeedsAndTotal(joined);
    EXPECT_TRUE(TrackSnapshot(joined) == TrackSnapshot(apart));
    // Comparing bit patterns asks for the very same double, so the sums must be made in the same
    // order, not merely come out close.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(totals.length),
              std::bit_cast<std::uint64_t>(TrackLength(apart)));
    // A summary built from the joined totals must equal the one ValueSummary works out on its own.
    EXPECT_EQ(ValueSummary(joined, totals), ValueSummary(apart));
}

// The tracks cover a plain run, a segment break, a time that goes back and then repeats, a
// recorded first speed, recorded speeds with no times, a break with no times, one point and no
// point.
TEST(FillMissingSpeedsAndTotal, GivesWhatThePassesItJoinsGive)
{
    const std::vector<std::vector<Given>> tracks = {
        {{.y = 0, .time = 0}, {.y = 0.01f, .time = 100}, {.y = 0.04f, .time = 300}},
        {{.y = 0, .time = 0},
         {.y = 0.01f, .time = 100},
         {.y = 0.05f, .time = 200, .startsSegment = true},
         {.y = 0.06f, .time = 300},
         {.y = 0.0601f, .time = 400}},
        {{.y = 0, .time = 0},
         {.y = 0.01f, .time = 100},
         {.y = 0.02f, .time = 50},
         {.y = 0.02f, .time = 50},
         {.y = 0.03f, .time = 150}},
        {{.y = 0, .time = 0, .speed = 2.5f}, {.y = 0.01f, .time = 100}, {.y = 0.02f, .time = 200}},
        {{.y = 0, .speed = 1.5f}, {.y = 0.01f}, {.y = 0.02f, .speed = 3.0f}},
        {{.y = 0}, {.y = 0.01f}, {.y = 0.02f, .startsSegment = true}, {.y = 0.5f}},
        {{.y = 0, .time = 0}},
        {},
    };
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        TrackData &store = ScratchStore<0>();
        // Speeds are left, so that both passes start from the reader's speeds.
        Load(store, tracks[t], Dates::Dated, Speeds::Left);
        ExpectTheJoinedPassesOf(store);
    }
    {
        // Points put in a store with no segment made: the length still counts their steps.
        SCOPED_TRACE("no segment");
        // Points appended with no MakeOneSegment, so SegmentCount stays 0.
        TrackData &store = ScratchStore<0>();
        for (int k = 0; k < 4; ++k) {
            AppendTrackPoint(store, {0.0f, 0.01f * float(k), 0, 0, 0, 10 * k, 10 * k});
        }
        ASSERT_EQ(store.SegmentCount, 0);
        ExpectTheJoinedPassesOf(store);
    }
    // Every file in both folders. A file that throws still leaves its kept points, and these are
    // checked like any track.
    for (const char *folder : {PELMORA_FIXTURES, PELMORA_EXAMPLES}) {
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            TrackData &store = ScratchStore<0>();
            try {
                LoadTrackFile(entry.path().string(), store);
            } catch (const TrackFileError &) {
                // What a bad file kept is a track like any other.
            }
            ExpectTheJoinedPassesOf(store);
        }
    }
}

void ExpectSpeeds(const TrackData &store, const std::vector<float> &speeds)
{
    // ASSERT, so a wrong count stops the loop before it indexes past the end of speeds.
    ASSERT_EQ(store.PointCount, static_cast<std::int32_t>(speeds.size()));
    for (std::int32_t i = 0; i < store.PointCount; ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const float want = speeds[static_cast<std::size_t>(i)];
        const float got = store.value(PointValue::Speed, i);
        // A NaN expectation asks for a NaN; EXPECT_NEAR fails whenever either side is NaN.
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else {
            EXPECT_NEAR(got, want, 1e-4);
        }
    }
}

TEST(FillMissingSpeeds, StepsOverTheirTimeWithinSegments)
{
    const struct
    {
        const char *name;
        std::vector<Given> points;
        Dates dates;
        // Whether the store keeps a speed column after the load; speeds are compared only when it
        // does.
        bool keepsSpeed;
        std::vector<float> speeds; // m/s; looked at only when the speed is kept
    } cases[] = {
        {"TheFirstPointHasNoneTheOthersTheirStep",
         {{.y = 0, .time = 0}, {.y = 0.01f, .time = 100}, {.y = 0.04f, .time = 300}},
         Dates::Dated,
         true,
         {None, 11.11951f, 16.67926f}},
        {"EachSegmentStartsWithout",
         {{.y = 0, .time = 0},
          {.y = 0.01f, .time = 100},
          {.y = 0.05f, .time = 200, .startsSegment = true},
          {.y = 0.06f, .time = 300}},
         Dates::Dated,
         true,
         {None, 11.11951f, None, 11.11951f}},
        {"AStepOfNoTimeHasNone",
         {{.y = 0, .time = 0},
          {.y = 0.01f, .time = 100},
          {.y = 0.02f, .time = 100},
          {.y = 0.03f, .time = 200}},
         Dates::Dated,
         true,
         {None, 11.11951f, None, 11.11951f}},
        {"APointWithoutATimeTakesTheOneBeforeSoHasNone",
         {{.y = 0, .time = 0}, {.y = 0.01f}, {.y = 0.02f, .time = 100}},
         Dates::Dated,
         true,
         {None, None, 11.11951f}},
        {"AStepBackInTimeHasNone",
         {{.y = 0, .time = 0},
          {.y = 0.01f, .time = 100},
          {.y = 0.02f, .time = 50},
          {.y = 0.03f, .time = 150}},
         Dates::Dated,
         true,
         {None, 11.11951f, None, 11.11951f}},
        {"RecordedSpeedsStayTheMissingAreWorkedOut",
         {{.y = 0, .time = 0, .speed = 2.5f},
          {.y = 0.01f, .time = 100, .speed = 9.0f},
          {.y = 0.02f, .time = 200}},
         Dates::Dated,
         true,
         {2.5f, 9.0f, 11.11951f}},
        {"AStandingPointMovesAtNoSpeed",
         {{.y = 0, .time = 0}, {.y = 0, .time = 60}},
         Dates::Dated,
         true,
         {None, 0.0f}},
        {"TimesOfAPowerOnClockAreTimes",
         {{.y = 0, .time = 0}, {.y = 0.01f, .time = 100}},
         Dates::Undated,
         true,
         {None, 11.11951f}},
        {"NoTimesGiveNoSpeed", {{.y = 0}, {.y = 0.01f}, {.y = 0.02f}}, Dates::Dated, false, {}},
        {"NoTimesKeepTheRecordedSpeedsAndAddNone",
         {{.y = 0, .speed = 1.5f}, {.y = 0.01f}, {.y = 0.02f, .speed = 3.0f}},
         Dates::Dated,
         true,
         {1.5f, None, 3.0f}},
        {"OnePointHasNoStep", {{.y = 0, .time = 0}}, Dates::Dated, false, {}},
        {"OnlyStepsOfNoTimeGiveNoSpeed",
         {{.y = 0, .time = 5}, {.y = 0.01f, .time = 5}},
         Dates::Dated,
         false,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        Load(store, c.points, c.dates);
        EXPECT_EQ(store.keeps(PointValue::Speed), c.keepsSpeed);
        // An empty string means the store broke none of the checked invariants.
        EXPECT_EQ(BrokenTrackInvariant(store), "");
        if (c.keepsSpeed) {
            ExpectSpeeds(store, c.speeds);
        }
    }
}

// In Record, minute 1 second 40 is 100 s and minute 2 second 30 is 150 s, so the second step is
// 0.01 degrees in 50 s, or 22.23902 m/s.
TEST(FillMissingSpeeds, ATextTrackHasTimesSoItsSpeedIsWorkedOut)
{
    // Loaded as the program loads, 0.01 degrees in 100 s, then in 50 s: the load keeps what
    // the file says, and the speeds are worked out when first wanted.
    TrackData &store = ScratchStore<1>();
    const std::string text = "3\n" + Record("0", "0", 0, 0, 0, 0) +
                             Record("0", "0.01", 0, 0, 1, 40) + Record("0", "0.02", 0, 0, 2, 30);
    MemorySource source(text);
    LoadTrack(source, "walk.txt", store);
    EXPECT_FALSE(store.keeps(PointValue::Speed));
    FillMissingSpeeds(store);
    ASSERT_TRUE(store.keeps(PointValue::Speed));
    ExpectSpeeds(store, {None, 11.11951f, 22.23902f});
}

// The text declares 3 points but its third line is bad, so LoadTrack throws. The two points kept
// before it still get their speeds.
TEST(FillMissingSpeeds, ALoadThatStopsHasTheSpeedOfThePointsItKept)
{
    TrackData &store = ScratchStore<1>();
    const std::string text =
        "3\n" + Record("0", "0", 0, 0, 0, 0) + Record("0", "0.01", 0, 0, 1, 40) + "0 x";
    MemorySource source(text);
    EXPECT_THROW(LoadTrack(source, "cut.txt", store), TrackFileError);
    FillMissingSpeeds(store);
    ASSERT_TRUE(store.keeps(PointValue::Speed));
    ExpectSpeeds(store, {None, 11.11951f});
}

// Two points at the same time give no step with time, so the second load keeps no speed column.
// The third load must then show None at slot 1, where the first load had 11.11951.
TEST(FillMissingSpeeds, ThePreviousTrackAtTheSameSlotsLeavesNoSpeed)
{
    // A track with speeds, then one without times in the same store: its column is not the
    // earlier track's.
    TrackData &store = ScratchStore<0>();
    Load(store, {{.y = 0, .time = 0}, {.y = 0.01f, .time = 100}});
    ASSERT_TRUE(store.keeps(PointValue::Speed));
    Load(store, {{.y = 0, .time = 0}, {.y = 0.01f, .time = 0}});
    EXPECT_FALSE(store.keeps(PointValue::Speed));
    Load(store, {{.y = 0, .time = 0}, {.y = 0.01f, .time = 0}, {.y = 0.02f, .time = 100}});
    ExpectSpeeds(store, {None, None, 11.11951f});
}

// A store made slot by slot, with the times given.
void MakeTimed(TrackData &store, const std::vector<std::int32_t> &times)
{
    // Cleared first, because a scratch store may still hold an earlier test's track.
    ClearTrack(store);
    for (const std::int32_t time : times) {
        TrackPoint point;
        // Second and Time get the same value, as the point appended in StoreOf does.
        point.Second = time;
        point.Time = time;
        AppendTrackPoint(store, point);
    }
    MakeOneSegment(store);
}

// False only when the times just count the slots from 0, or the file's points when the track was
// thinned, on an undated track that is not text. A start of 1, a date, or a Text format makes them
// recorded.
TEST(HasRecordedTimes, AllButATrackTimedByItsOrder)
{
    const struct
    {
        const char *name;
        std::vector<std::int32_t> times;
        TrackFormat format;
        // NoDate, or a day count from 1970: 19783 is 1 March 2024.
        std::int64_t firstDate;
        // 0 for a track that was not thinned.
        std::int32_t thinnedFrom;
        bool recorded;
    } cases[] = {
        {"TimedByItsOrder", {0, 1, 2, 3}, TrackFormat::Gpx, NoDate, 0, false},
        {"NotTheOrder", {0, 1, 2, 4}, TrackFormat::Gpx, NoDate, 0, true},
        {"TheOrderStartingLater", {1, 2, 3}, TrackFormat::Gpx, NoDate, 0, true},
        {"DatedTimesThatLookLikeTheOrder", {0, 1, 2}, TrackFormat::Gpx, 19783, 0, true},
        {"ATextTrackHasTimesWhateverTheyAre", {0, 1, 2}, TrackFormat::Text, NoDate, 0, true},
        // Thinned from 2 * (capacity - 1) + 1 points, slot k was the file's point 2k.
        {"ThinnedAndTimedByTheFileOrder",
         {0, 2, 4},
         TrackFormat::Kml,
         NoDate,
         2 * (TrackCapacity - 1) + 1,
         false},
        {"ThinnedButNotTheFileOrder",
         {0, 1, 2},
         TrackFormat::Kml,
         NoDate,
         2 * (TrackCapacity - 1) + 1,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<2>();
        MakeTimed(store, c.times);
        store.Format = c.format;
        store.FirstDate = c.firstDate;
        store.ThinnedFrom = c.thinnedFrom;
        EXPECT_EQ(HasRecordedTimes(store), c.recorded);
    }
}

using Summary = std::vector<std::pair<std::string, std::string>>;

// Ascent and descent count only changes of at least 5 m: the climb runs from 98.7 to 112, which is
// 13.3, past a 3 m dip. The moving average is 4447.80 m over 300 s, 14.826 m/s or 53.37 km/h. A
// recorded 30 m/s is 108 km/h. Heart rate averages (120 + 141 + 150.5) / 3 = 137.17, leaving out
// the point without one. Cadence counts its zero: (80 + 91 + 0) / 3 = 57. Figures keep a fixed
// order whatever values are present.
TEST(ValueSummary, EachFigureOfTheValuesTheTrackHas)
{
    const struct
    {
        const char *name;
        std::vector<Given> points;
        // Pairs of a key and its text, in the order ValueSummary gives them.
        Summary summary;
    } cases[] = {
        {"NoValuesNoFigures", {{.y = 0}, {.y = 0.01f}}, {}},
        {"ElevationsAsStoredClimbsPastTheThreshold",
         // Level within 5 m (100.5, 103, 98.7), a climb from the low of 98.7 to 112 past a dip
         // of 3 m, then a descent of 12 m to the end.
         {{.elevation = 100.5f},
          {.elevation = 103},
          {.elevation = 98.7f},
          {.elevation = 110},
          {.elevation = 107},
          {.elevation = 112},
          {.elevation = 100}},
         {{"elevation-min-m", "98.7"},
          {"elevation-max-m", "112"},
          {"ascent-m", "13.3"},
          {"descent-m", "12.0"}}},
        {"NoiseWithinTheThresholdClimbsNothing",
         {{.elevation = 100},
          {.elevation = 104},
          {.elevation = 100.5f},
          {.elevation = 104.5f},
          {.elevation = 101}},
         {{"elevation-min-m", "100"},
          {"elevation-max-m", "104.5"},
          {"ascent-m", "0.0"},
          {"descent-m", "0.0"}}},
        {"ARiseOfTheThresholdCounts",
         {{.elevation = 100}, {.elevation = 105}},
         {{"elevation-min-m", "100"},
          {"elevation-max-m", "105"},
          {"ascent-m", "5.0"},
          {"descent-m", "0.0"}}},
        {"ARiseJustShortOfItDoesNot",
         {{.elevation = 100}, {.elevation = 104.9f}},
         {{"elevation-min-m", "100"},
          {"elevation-max-m", "104.9"},
          {"ascent-m", "0.0"},
          {"descent-m", "0.0"}}},
        {"TheGapBetweenSegmentsIsNotClimbed",
         {{.elevation = 100},
          {.elevation = 102},
          {.startsSegment = true, .elevation = 120},
          {.elevation = 123},
          {.elevation = 117}},
         {{"elevation-min-m", "100"},
          {"elevation-max-m", "123"},
          {"ascent-m", "0.0"},
          {"descent-m", "6.0"}}},
        {"PointsWithoutAnElevationAreLeftOut",
         {{.elevation = 100}, {}, {.elevation = 106.3f}},
         {{"elevation-min-m", "100"},
          {"elevation-max-m", "106.3"},
          {"ascent-m", "6.3"},
          {"descent-m", "0.0"}}},
        {"MovingStepsAndTheirAverage",
         // 1111.95 m in 100 s moves; standing 600 s and 111.2 m in 300 s (0.37 m/s) do not;
         // 3335.85 m in 200 s moves: 4447.80 m in 300 s, 53.37 km/h; the fastest 60.05 km/h.
         {{.y = 0, .time = 0},
          {.y = 0.01f, .time = 100},
          {.y = 0.01f, .time = 700},
          {.y = 0.011f, .time = 1000},
          {.y = 0.041f, .time = 1200}},
         {{"speed-max-km-h", "60.0"}, {"speed-avg-km-h", "53.4"}, {"moving-time", "300"}}},
        {"ARecordedSpeedIsTheFastest",
         {{.y = 0, .time = 0}, {.y = 0.01f, .time = 100, .speed = 30.0f}},
         {{"speed-max-km-h", "108.0"}, {"speed-avg-km-h", "40.0"}, {"moving-time", "100"}}},
        {"NeverMoving",
         {{.y = 0, .time = 0}, {.y = 0, .time = 60}},
         {{"speed-max-km-h", "0.0"}, {"speed-avg-km-h", "0.0"}, {"moving-time", "0"}}},
        {"RecordedSpeedsWithoutTimesHaveOnlyTheirFastest",
         {{.y = 0, .speed = 1.5f}, {.y = 0.01f, .speed = 2.75f}},
         {{"speed-max-km-h", "9.9"}}},
        {"HeartRate",
         {{.heartRate = 120}, {.heartRate = 141}, {}, {.heartRate = 150.5f}},
         {{"heart-rate-min", "120"}, {"heart-rate-avg", "137.2"}, {"heart-rate-max", "150.5"}}},
        {"CadenceAndPowerCountTheirZeros",
         {{.cadence = 80, .power = 200},
          {.cadence = 91, .power = 250.5f},
          {.cadence = 0, .power = 0}},
         {{"cadence-avg", "57.0"},
          {"cadence-max", "91"},
          {"power-avg", "150.2"},
          {"power-max", "250.5"}}},
        {"Temperature",
         {{.temperature = 21.25f}, {.temperature = -3.5f}, {.temperature = 0.1f}},
         {{"temperature-min", "-3.5"}, {"temperature-max", "21.25"}}},
        {"EveryValueInItsOrder",
         {{.y = 0,
           .time = 0,
           .elevation = 10,
           .heartRate = 90,
           .cadence = 60,
           .power = 100,
           .temperature = 15},
          {.y = 0.01f,
           .time = 100,
           .elevation = 20,
           .heartRate = 100,
           .cadence = 70,
           .power = 300,
           .temperature = 16}},
         {{"elevation-min-m", "10"},
          {"elevation-max-m", "20"},
          {"ascent-m", "10.0"},
          {"descent-m", "0.0"},
          {"speed-max-km-h", "40.0"},
          {"speed-avg-km-h", "40.0"},
          {"moving-time", "100"},
          {"heart-rate-min", "90"},
          {"heart-rate-avg", "95.0"},
          {"heart-rate-max", "100"},
          {"cadence-avg", "65.0"},
          {"cadence-max", "70"},
          {"power-avg", "200.0"},
          {"power-max", "300"},
          {"temperature-min", "15"},
          {"temperature-max", "16"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        Load(store, c.points);
        EXPECT_EQ(ValueSummary(store), c.summary);
    }
}

// With no points, ValueSummary gives no figure at all.
TEST(ValueSummary, AnEmptyTrackHasNone)
{
    EXPECT_EQ(ValueSummary(ScratchStore<0>()), Summary{});
}

// Halves of a tenth are not tested here. -0.04 reads "0.0" with no minus sign, and 1e9 + 0.07 is
// written out in full, with no exponent.
TEST(OneDecimal, RoundsToTheNearestTenth)
{
    const std::pair<double, const char *> cases[] = {
        {0.04, "0.0"},   {-0.04, "0.0"},      {2.96, "3.0"},
        {-2.96, "-3.0"}, {1234.56, "1234.6"}, {1e9 + 0.07, "1000000000.1"},
        {0.0, "0.0"},    {-7.0, "-7.0"},
    };
    for (const auto &[value, text] : cases) {
        EXPECT_EQ(OneDecimal(value), text) << value;
    }
}

// Only speed changes between stored and shown: metres per second times 3.6, so 10 becomes 36 km/h.
TEST(DisplayValue, TheUnitEachValueIsShownIn)
{
    const struct
    {
        PointValue which;
        double stored;
        double shown;
        const char *unit;
    } cases[] = {
        {PointValue::Elevation, 812.5, 812.5, "m"},
        {PointValue::Speed, 10.0, 36.0, "km/h"},
        {PointValue::HeartRate, 140.0, 140.0, "bpm"},
        {PointValue::Cadence, 88.0, 88.0, "rpm"},
        {PointValue::Power, 250.0, 250.0, "W"},
        {PointValue::Temperature, -4.5, -4.5, "\u00B0C"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_DOUBLE_EQ(DisplayValue(c.which, c.stored), c.shown);
        EXPECT_EQ(DisplayUnit(c.which), c.unit);
    }
}

// The range covers only points that have the value, so the empty second point is left out. A value
// no point has gives an empty optional.
TEST(RangeOfValue, TheLeastAndGreatestOfThePointsThatHaveIt)
{
    TrackData &store = ScratchStore<0>();
    Load(store, {{.heartRate = 131}, {}, {.heartRate = 118.5f}, {.heartRate = 164}});
    const std::optional<ValueRange> range = RangeOfValue(store, PointValue::HeartRate);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->min, 118.5f);
    EXPECT_EQ(range->max, 164.0f);
    EXPECT_FALSE(RangeOfValue(store, PointValue::Power));
}

} // namespace
