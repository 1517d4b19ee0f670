// The profile of a track's value: its axes (the clock and its midnights, the distance without
// the gaps), the value's range in the unit it is shown in, the curve reduced to columns with
// its gaps kept, and the pointer's slot and the marker's column.
#include "draw/ProfileGraph.h"
#include "tests/support/ScratchStore.h"
#include "track/TimeStamp.h"
#include "track/TrackBuilder.h"
#include "track/TrackMeasures.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// Midnight UTC at the start of that civil day, in seconds since 1970: the day count times the
// seconds in a day. The tests add whole hours and minutes to it, so every clock label they expect
// is read from this base.
const std::int64_t June1st2024 = DaysFromCivil({2024, 6, 1}) * SecondsPerDay;
// A quiet NaN marks a point that lacks the value. The tests expect such a point to lift the pen on
// the curve and to be passed over by the pointer, while it keeps its column for the marker.
constexpr float None = std::numeric_limits<float>::quiet_NaN();
constexpr std::int64_t Hour = SecondsPerHour;

// One point as a test states it, brace-initialised in field order. So {t, 120, true} is a point at
// time t, valued 120, that starts a segment.
struct Given
{
    std::int64_t time = 0; // seconds since 1970, or since day 0 of an undated track
    float value = None;
    bool startsSegment = false;
    // Stays 0 except in the distance test, which spaces its points along the equator by this
    // value.
    float x = 0;
};

// The points as a reader gives them, with value which.
void Load(TrackData &store, PointValue which, const std::vector<Given> &points, bool dated = true)
{
    // Every point goes through the builder exactly as a GPX reader's would, so slots, segments and
    // dates come out as they would for a read file.
    TrackBuilder builder(store, TrackFormat::Gpx);
    // Without a date, times count from day 0; the clock axis then labels its midnight "day 1"
    // instead of a calendar date.
    if (!dated) {
        builder.setUndated();
    }
    for (const Given &given : points) {
        // startSegment comes before the add, so this point is the first of the new segment. The
        // first point of the track needs no flag.
        if (given.startsSegment) {
            builder.startSegment();
        }
        TrackSample sample;
        sample.x = given.x;
        sample.time = given.time;
        // Only the value asked for is set on each sample. A profile of any other value finds none,
        // which the note test relies on.
        sample.set(which, given.value);
        builder.add(sample);
    }
    // An ASSERT in a void helper returns only from Load, not from the calling test. The test then
    // goes on with whatever the builder left in the store.
    ASSERT_EQ(builder.finish({}).outcome, TrackReadResult::Outcome::Complete);
}

// Points every step seconds from start with the values given.
std::vector<Given> Timed(std::int64_t start, std::int64_t step, const std::vector<float> &values)
{
    // The i-th value is placed at start + i × step. For example, Timed(June1st2024 + 10 × Hour,
    // 60, {100, 110, 105}) gives 10:00:00, 10:01:00 and 10:02:00, all in one segment.
    std::vector<Given> points;
    for (std::size_t i = 0; i < values.size(); ++i) {
        points.push_back({start + std::int64_t(i) * step, values[i]});
    }
    return points;
}

// Formats a point as "x,y", the form every recorded call uses for its coordinates.
std::string At(ProfilePoint point)
{
    return std::to_string(point.x) + "," + std::to_string(point.y);
}

const char *InkName(ProfileInk ink)
{
    switch (ink) {
    case ProfileInk::Grid:
        return "grid";
    case ProfileInk::Curve:
        return "curve";
    case ProfileInk::Marker:
        return "marker";
    }
    // Reached only for a value outside the three enumerators listed.
    return "?";
}

// Writes down every call of a drawing, one readable line each.
class ProfileRecorder : public ProfileSurface
{
public:
    // Kept in call order, so a test compares the whole drawing sequence, not just the set of
    // calls.
    std::vector<std::string> calls;

    void line(ProfileInk ink, ProfilePoint from, ProfilePoint to) override
    {
        calls.push_back(std::string("line ") + InkName(ink) + " " + At(from) + " " + At(to));
    }
    void polyline(ProfileInk ink, std::span<const ProfilePoint> points) override
    {
        std::string call = std::string("polyline ") + InkName(ink);
        for (const ProfilePoint &point : points) {
            call += " " + At(point);
        }
        calls.push_back(call);
    }
    void dot(ProfileInk ink, ProfilePoint at) override
    {
        calls.push_back(std::string("dot ") + InkName(ink) + " " + At(at));
    }
    void frame(const ProfilePlot &plot) override
    {
        // Records the plot's top-left corner and its size as widthxheight.
        calls.push_back("frame " + At({plot.left, plot.top}) + " " + std::to_string(plot.width) +
                        "x" + std::to_string(plot.height));
    }
    void text(const ProfileLabel &label) override
    {
        calls.push_back("text \"" + label.text + "\" " + At({label.x, label.y}));
    }
};

// Records each run of the layout as a curve polyline, without DrawProfile. Only the curve's pieces
// are compared, not the grid, labels or marker.
std::vector<std::string> Curve(const ProfileLayout &layout)
{
    ProfileRecorder recorder;
    for (std::size_t k = 0; k < layout.runCount(); ++k) {
        recorder.polyline(ProfileInk::Curve, layout.run(k));
    }
    return recorder.calls;
}

bool HasLabel(const ProfileLayout &layout, const ProfileLabel &wanted)
{
    // Order-independent: only requires some label equal to the wanted one, so its text and both
    // coordinates must match.
    return std::find(layout.labels().begin(), layout.labels().end(), wanted) !=
           layout.labels().end();
}

// With these sizes, the plot's top of 18 seen throughout is one 12-pixel title line plus half of a
// 12-pixel tick label.
const TextMeasure Measure; // 12 pixels a line, 6 a character

TEST(ProfileGraph, ThreePointsDrawAsTheirTwoLinesWithGridLabelsAndMarker)
{
    TrackData &store = ScratchStore<0>();
    // Three points a minute apart from 10:00 UTC, valued 100, 110 and 105.
    Load(store, PointValue::Elevation, Timed(June1st2024 + 10 * Hour, 60, {100, 110, 105}));
    ProfileTrack track(store, TrackClock{store.FirstDate, 0});
    const ProfileLayout layout(track, PointValue::Elevation, ProfileAxis::ClockTime, 200, 100,
                               Measure);
    // Labels of 3 characters left of the plot, half an 8-character label right of it, the
    // title's line and half a tick label above, a line of tick labels below.
    EXPECT_EQ(layout.plot(), (ProfilePlot{25, 18, 148, 63}));
    ProfileRecorder recorder;
    // Slot 1 is marked: a line down its column from its point to the plot's bottom, then a dot on
    // the point (99,18, the middle point at the top value).
    DrawProfile(recorder, layout, 1);
    // The plot spans rows 18 to 80 (18 + 63 − 1) and columns 25 to 172. Value 100 sits on the
    // bottom row and 110 on the top, so 105 falls halfway at 49. Each time label is 8 × 6 = 48
    // pixels wide and centred on its column: 25 − 24 = 1, 99 − 24 = 75, 172 − 24 = 148. Value
    // labels sit half a line above their grid row, 80 − 6 = 74.
    const std::vector<std::string> picture = {
        "line grid 25,80 172,80",
        "line grid 25,49 172,49",
        "line grid 25,18 172,18",
        "line grid 25,18 25,80",
        "line grid 62,18 62,80",
        "line grid 99,18 99,80",
        "line grid 135,18 135,80",
        "line grid 172,18 172,80",
        "frame 25,18 148x63",
        "text \"Elevation (m)\" 25,0",
        "text \"100\" 3,74",
        "text \"105\" 3,43",
        "text \"110\" 3,12",
        // Each other label would touch its neighbour: only its grid line shows.
        "text \"10:00:00\" 1,85",
        "text \"10:01:00\" 75,85",
        "text \"10:02:00\" 148,85",
        "polyline curve 25,80 99,18 172,49",
        "line marker 99,18 99,80",
        "dot marker 99,18",
    };
    // Exact equality of the two vectors: drawing order, grid lines before frame, text before curve
    // and marker last, is part of what is checked.
    EXPECT_EQ(recorder.calls, picture);
}

TEST(ProfileGraph, ClockAxisTicksAtRoundTimesAndDatesAtMidnights)
{
    const struct
    {
        const char *name;
        std::vector<Given> points;
        bool dated;
        // Seconds added to UTC for the local clock the axis reads. In MidnightOfTheLocalClock,
        // 21:00 UTC plus 2 hours reads 23:00, so it expects the same ticks as the UTC case.
        std::int32_t utcOffset;
        ProfilePlot plot;
        // Ticks pair a column with its label. In AcrossMidnightUtc, 23:00 to 01:00 spans columns
        // 25 to 366, so midnight falls halfway at 25 + 341 / 2 = 195.5, rounded to 196.
        std::vector<ProfileTick> ticks, midnights;
        // A date label is centred under its midnight: "2024-06-02" is 10 × 6 = 60 pixels wide, so
        // it starts at 196 − 30 = 166.
        std::vector<ProfileLabel> midnightLabels;
    } cases[] = {
        {"AcrossMidnightUtc",
         Timed(June1st2024 + 23 * Hour, Hour / 2, {100, 110, 120, 130, 140}),
         true,
         0,
         {25, 18, 342, 101},
         {{25, "23:00"}, {110, "23:30"}, {196, "00:00"}, {281, "00:30"}, {366, "01:00"}},
         {{196, "2024-06-02"}},
         {{"2024-06-02", 166, 135}}},
        {"MidnightOfTheLocalClock",
         Timed(June1st2024 + 21 * Hour, Hour / 2, {100, 110, 120, 130, 140}),
         true,
         2 * 3600,
         {25, 18, 342, 101},
         {{25, "23:00"}, {110, "23:30"}, {196, "00:00"}, {281, "00:30"}, {366, "01:00"}},
         {{196, "2024-06-02"}},
         {{"2024-06-02", 166, 135}}},
        {"NoLocalMidnightThoughUtcHasOne",
         Timed(June1st2024 + 23 * Hour, Hour / 2, {100, 110, 120, 130, 140}),
         true,
         2 * 3600,
         {25, 18, 357, 113},
         {{25, "01:00"}, {114, "01:30"}, {203, "02:00"}, {292, "02:30"}, {381, "03:00"}},
         {},
         {}},
        {"DayOfAnUndatedTrack",
         Timed(23 * Hour, Hour / 2, {100, 110, 120, 130, 140}),
         false,
         0,
         {25, 18, 357, 101},
         {{25, "23:00"}, {114, "23:30"}, {203, "00:00"}, {292, "00:30"}, {381, "01:00"}},
         {{203, "day 1"}},
         {{"day 1", 188, 135}}},
        {"TicksThatNameTheDays",
         Timed(June1st2024 + 12 * Hour, 24 * Hour, {100, 110, 120, 130}),
         true,
         0,
         {25, 18, 357, 113},
         {{84, "2 Jun"}, {203, "3 Jun"}, {322, "4 Jun"}},
         {},
         {}},
    };
    // Cases without a midnight get a plot 113 high instead of 101: no extra 12-pixel line of date
    // labels below. In TicksThatNameTheDays, daily noon points make the ticks themselves name the
    // days, at 25 + 356 × 12 / 72 ≈ 84 and so on, and no separate midnight is listed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        Load(store, PointValue::Elevation, c.points, c.dated);
        ProfileTrack track(store, TrackClock{store.FirstDate, c.utcOffset});
        const ProfileLayout layout(track, PointValue::Elevation, ProfileAxis::ClockTime, 400, 150,
                                   Measure);
        EXPECT_EQ(layout.plot(), c.plot);
        EXPECT_EQ(layout.horizontalTicks(), c.ticks);
        EXPECT_EQ(layout.midnights(), c.midnights);
        for (const ProfileLabel &label : c.midnightLabels) {
            EXPECT_TRUE(HasLabel(layout, label)) << label.text;
        }
        // The first and last points stand at the plot's ends.
        EXPECT_EQ(layout.columnOf(0), c.plot.left);
        // plot.right() is the last column, left + width − 1, as the cases' last ticks show (25 +
        // 342 − 1 = 366).
        EXPECT_EQ(layout.columnOf(store.PointCount - 1), c.plot.right());
    }
}

TEST(ProfileGraph, DistanceAxisCountsNoGapBetweenSegments)
{
    const struct
    {
        const char *name;
        std::vector<float> firstSegment, secondSegment; // longitudes on the equator
        ProfilePlot plot;
        std::vector<std::pair<double, std::string>> ticks; // metres along, label
    } cases[] = {
        {"MetresForAShortTrack",
         {0, 0.002f, 0.004f},
         {1, 1.003f},
         {25, 18, 357, 113},
         {{0, "0 m"}, {200, "200 m"}, {400, "400 m"}, {600, "600 m"}}},
        {"KilometresForALongerOne",
         {0, 0.01f, 0.02f},
         {1, 1.01f},
         {25, 18, 360, 113},
         {{0, "0 km"}, {1000, "1 km"}, {2000, "2 km"}, {3000, "3 km"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        std::vector<Given> points;
        float elevation = 100;
        // Each segment's first point is flagged to start a segment. Points are a minute apart and
        // climb 10 m each, so only the x positions differ between the two cases.
        for (const auto *segment : {&c.firstSegment, &c.secondSegment}) {
            for (std::size_t i = 0; i < segment->size(); ++i) {
                points.push_back({June1st2024 + std::int64_t(points.size()) * 60, elevation, i == 0,
                                  (*segment)[i]});
                elevation += 10;
            }
        }
        Load(store, PointValue::Elevation, points);
        // The builder must keep both segments, or the gap between them would not be tested.
        ASSERT_EQ(store.SegmentCount, 2);
        ProfileTrack track(store, TrackClock{store.FirstDate, 0});
        // The profile's cached distances must equal DistanceAlong exactly, slot for slot, not
        // merely within a tolerance.
        const std::vector<double> &along = *track.distances();
        ASSERT_EQ(along.size(), points.size());
        for (std::int32_t slot = 0; slot < store.PointCount; ++slot) {
            EXPECT_EQ(along[std::size_t(slot)], DistanceAlong(store, slot)) << slot;
        }
        const ProfileLayout layout(track, PointValue::Elevation, ProfileAxis::Distance, 400, 150,
                                   Measure);
        const double length = TrackLength(store);
        EXPECT_EQ(layout.horizontalFirst(), 0.0);
        // The axis runs from 0 to the full track length, so the last slot lands on the plot's
        // right column.
        EXPECT_EQ(layout.horizontalLast(), length);
        EXPECT_EQ(layout.plot(), c.plot);
        std::vector<ProfileTick> ticks;
        for (const auto &[metres, label] : c.ticks) {
            // A tick's column is linear in metres along: a tick at half the length on a plot 357
            // wide lands at 25 + round(0.5 × 356) = 203.
            ticks.push_back(
                {c.plot.left + std::int32_t(std::lround(metres / length * (c.plot.width - 1))),
                 label});
        }
        EXPECT_EQ(layout.horizontalTicks(), ticks);
        EXPECT_TRUE(layout.midnights().empty());
        // The second segment starts where the first ended, and the track ends at the right.
        const auto secondStart = std::int32_t(c.firstSegment.size());
        // Nothing is added across the jump from the first segment's end to the second's start, so
        // both share one column.
        EXPECT_EQ(layout.columnOf(secondStart), layout.columnOf(secondStart - 1));
        EXPECT_EQ(layout.columnOf(store.PointCount - 1), c.plot.right());
        EXPECT_EQ(layout.columnOf(0), c.plot.left);
    }
}

TEST(ProfileGraph, VerticalRangeAndTicksInTheDisplayUnit)
{
    const struct
    {
        const char *name;
        PointValue which;
        std::vector<float> stored;
        double min, max;
        std::string title;
        std::vector<ProfileTick> ticks; // rows, bottom to top
        std::vector<std::int32_t> rows; // of the points
    } cases[] = {
        {"SpeedInKilometresAnHour",
         PointValue::Speed,
         {2.5f, 5, 10},
         9,
         36,
         "Speed (km/h)",
         {{126, "10"}, {84, "20"}, {43, "30"}},
         {130, 93, 18}},
        {"Elevation",
         PointValue::Elevation,
         {97.3f, 143.8f, 120},
         97.3f,
         143.8f,
         "Elevation (m)",
         {{123, "100"}, {99, "110"}, {75, "120"}, {51, "130"}, {27, "140"}},
         {130, 18, 75}},
        {"TemperatureBelowZero",
         PointValue::Temperature,
         {-5, 5, 0},
         -5,
         5,
         "Temperature (\u00B0C)",
         {{119, "-4"}, {96, "-2"}, {74, "0"}, {52, "2"}, {29, "4"}},
         {130, 18, 74}},
        {"OneValueInTheMiddle",
         PointValue::HeartRate,
         {120, 120, 120},
         120,
         120,
         "Heart rate (bpm)",
         {{74, "120"}},
         {74, 74, 74}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        Load(store, c.which, Timed(June1st2024, 60, c.stored));
        ProfileTrack track(store, TrackClock{store.FirstDate, 0});
        const ProfileLayout layout(track, c.which, ProfileAxis::ClockTime, 400, 150, Measure);
        ASSERT_TRUE(layout.hasGraph());
        // The range is the stored values themselves, compared as floats widened to double, not
        // rounded to the ticks: 97.3f to 143.8f.
        EXPECT_DOUBLE_EQ(layout.valueMin(), c.min);
        EXPECT_DOUBLE_EQ(layout.valueMax(), c.max);
        EXPECT_EQ(layout.plot().top, 18);
        EXPECT_EQ(layout.plot().height, 113);
        EXPECT_EQ(layout.verticalTicks(), c.ticks);
        EXPECT_TRUE(HasLabel(layout, {c.title, layout.plot().left, 0}));
        std::vector<std::int32_t> rows, curveRows;
        for (std::int32_t slot = 0; slot < store.PointCount; ++slot) {
            // A slot without a point would show as row −1 here, so the comparison catches it.
            rows.push_back(layout.pointOf(slot).value_or(ProfilePoint{0, -1}).y);
        }
        ASSERT_EQ(layout.runCount(), 1u);
        for (const ProfilePoint &point : layout.run(0)) {
            curveRows.push_back(point.y);
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(curveRows, c.rows);
    }
}

TEST(ProfileGraph, PointerSlotAndMarkerColumn)
{
    const struct
    {
        const char *name;
        std::vector<Given> points;
        std::vector<std::optional<std::int32_t>> columns; // of each slot, from the plot's left
        std::vector<std::optional<std::int32_t>> nearest; // at each column of the plot
    } cases[] = {
        // Slots two columns apart: the column between two is as near each, and the earlier wins.
        {"HalfwayGoesToTheEarlier", Timed(June1st2024, 1, {1, 2, 3}), {0, 2, 4}, {0, 0, 1, 1, 2}},
        {"SameTimeGoesToTheEarlier",
         {{June1st2024, 1}, {June1st2024 + 2, 2}, {June1st2024 + 2, 3}, {June1st2024 + 4, 1}},
         {0, 2, 2, 4},
         {0, 0, 1, 1, 3}},
        // A slot without the value still has its column for the marker, but the pointer
        // finds the slots that are drawn.
        {"PointWithoutTheValueIsPassedOver",
         Timed(June1st2024, 1, {1, None, 3}),
         {0, 2, 4},
         {0, 0, 0, 2, 2}},
        {"NearestOfMany",
         Timed(June1st2024, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
         {0, 1, 1, 2, 2, 3, 3, 4, 4},
         {0, 2, 4, 6, 8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        Load(store, PointValue::Elevation, c.points);
        ProfileTrack track(store, TrackClock{store.FirstDate, 0});
        // The margins do not change with the width: a plot five columns wide.
        const std::int32_t margins = 400 - ProfileLayout(track, PointValue::Elevation,
                                                         ProfileAxis::ClockTime, 400, 150, Measure)
                                               .plot()
                                               .width;
        const ProfileLayout layout(track, PointValue::Elevation, ProfileAxis::ClockTime,
                                   margins + 5, 150, Measure);
        const ProfilePlot &plot = layout.plot();
        ASSERT_EQ(plot.width, 5);
        for (std::int32_t slot = 0; slot < store.PointCount; ++slot) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            const std::optional<std::int32_t> column = layout.columnOf(slot);
            ASSERT_TRUE(column.has_value());
            EXPECT_EQ(*column - plot.left, c.columns[std::size_t(slot)]);
        }
        for (std::int32_t x = 0; x < plot.width; ++x) {
            EXPECT_EQ(layout.nearestSlot(plot.left + x), c.nearest[std::size_t(x)]) << x;
            // Each slot the pointer finds is marked where the pointer is nearest it.
            if (const std::optional<std::int32_t> slot = layout.nearestSlot(plot.left + x)) {
                // The round trip must hold: the column of a found slot leads back to that same
                // slot.
                EXPECT_EQ(layout.nearestSlot(*layout.columnOf(*slot)), slot);
            }
        }
        // Just outside the plot on either side, and for slots −1 and PointCount, there is no
        // answer.
        EXPECT_EQ(layout.nearestSlot(plot.left - 1), std::nullopt);
        EXPECT_EQ(layout.nearestSlot(plot.right() + 1), std::nullopt);
        EXPECT_EQ(layout.columnOf(-1), std::nullopt);
        EXPECT_EQ(layout.columnOf(store.PointCount), std::nullopt);
    }
}

TEST(ProfileGraph, PenLiftedAtAPointWithoutTheValueAndAtASegmentStart)
{
    const struct
    {
        const char *name;
        std::vector<Given> points;
        std::vector<std::string> curve;
    } cases[] = {
        {"Unbroken",
         Timed(June1st2024, 10, {100, 110, 120, 130, 140}),
         {"polyline curve 25,130 112,102 199,74 285,46 372,18"}},
        {"PointWithoutTheValue",
         Timed(June1st2024, 10, {100, 110, None, 130, 140}),
         {"polyline curve 25,130 112,102", "polyline curve 285,46 372,18"}},
        {"SegmentStart",
         {{June1st2024, 100},
          {June1st2024 + 10, 110},
          {June1st2024 + 20, 120, true},
          {June1st2024 + 30, 130},
          {June1st2024 + 40, 140}},
         {"polyline curve 25,130 112,102", "polyline curve 199,74 285,46 372,18"}},
        // A point alone between two gaps is a dot.
        {"BothAroundAPointAlone",
         {{June1st2024, 100},
          {June1st2024 + 10, None},
          {June1st2024 + 20, 120},
          {June1st2024 + 30, 130, true},
          {June1st2024 + 40, 140}},
         {"polyline curve 25,130", "polyline curve 199,74", "polyline curve 285,46 372,18"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        Load(store, PointValue::Elevation, c.points);
        ProfileTrack track(store, TrackClock{store.FirstDate, 0});
        const ProfileLayout layout(track, PointValue::Elevation, ProfileAxis::ClockTime, 400, 150,
                                   Measure);
        // The plot does not change between these cases, so the expected curve coordinates are
        // comparable across them.
        EXPECT_EQ(layout.plot(), (ProfilePlot{25, 18, 348, 113}));
        EXPECT_EQ(Curve(layout), c.curve);
    }
}

TEST(ProfileGraph, TrackWithoutTheValueShowsANoteAlone)
{
    const struct
    {
        const char *name;
        PointValue kept, asked;
        std::string note;
        // (400 − 26 × 6) / 2 = 122 for the 26 characters of the elevation note. Its row is (150 −
        // 12) / 2 = 69.
        std::int32_t left; // the note centred: 6 pixels a character
    } cases[] = {
        {"Elevation", PointValue::Speed, PointValue::Elevation, "No elevation in this track", 122},
        {"HeartRate", PointValue::Elevation, PointValue::HeartRate, "No heart rate in this track",
         119},
        {"Temperature", PointValue::Power, PointValue::Temperature, "No temperature in this track",
         116},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        // The track holds only the kept value, so asking for another leaves the layout with no
        // graph.
        Load(store, c.kept, Timed(June1st2024, 10, {1, 2, 3}));
        ProfileTrack track(store, TrackClock{store.FirstDate, 0});
        const ProfileLayout layout(track, c.asked, ProfileAxis::ClockTime, 400, 150, Measure);
        EXPECT_FALSE(layout.hasGraph());
        EXPECT_EQ(layout.note(), c.note);
        ProfileRecorder recorder;
        DrawProfile(recorder, layout, 1);
        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"text \"" + c.note + "\" " +
                                                            std::to_string(c.left) + ",69"}));
        // Without a graph, the pointer, column and point queries all give nothing.
        EXPECT_EQ(layout.nearestSlot(200), std::nullopt);
        EXPECT_EQ(layout.columnOf(1), std::nullopt);
        EXPECT_EQ(layout.pointOf(1), std::nullopt);
    }
    // No track at all: nothing to say.
    TrackData &store = ScratchStore<0>();
    ProfileTrack track(store, TrackClock{});
    const ProfileLayout layout(track, PointValue::Elevation, ProfileAxis::Distance, 400, 150,
                               Measure);
    ProfileRecorder recorder;
    // With no points, DrawProfile makes no call at all, not even the note.
    DrawProfile(recorder, layout, 0);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(layout.note(), "");
}

// A long recording on a few hundred columns: each column's span on the curve reaches the
// highest and lowest of the points that fall in it, and the curve costs its columns.
TEST(ProfileGraph, ColumnsKeepTheExtremesOfTheirPoints)
{
    const struct
    {
        const char *name;
        std::int32_t gapEvery;     // every n-th point has no value (0: none)
        std::int32_t segmentEvery; // every n-th point starts a segment (0: one segment)
        std::size_t mostRuns;      // 0: one a column
    } cases[] = {
        {"OneSegment", 0, 0, 1},
        {"EveryOtherPointWithoutTheValue", 2, 0, 0},
        {"ManySegments", 0, 997, 101},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        std::mt19937 random(11);
        std::normal_distribution<float> step(0, 1);
        std::vector<Given> points;
        float elevation = 500;
        // A random walk of 100000 points one second apart. On a plot a few hundred columns wide,
        // hundreds of points fall in each column.
        for (std::int32_t i = 0; i < 100000; ++i) {
            elevation += step(random);
            // With gapEvery 2, every odd slot lacks the value, so each valued point stands between
            // two gaps.
            const bool gap = c.gapEvery > 0 && i % c.gapEvery == 1;
            points.push_back({June1st2024 + i, gap ? None : elevation,
                              c.segmentEvery > 0 && i % c.segmentEvery == 0});
        }
        Load(store, PointValue::Elevation, points);
        ProfileTrack track(store, TrackClock{store.FirstDate, 0});
        const ProfileLayout layout(track, PointValue::Elevation, ProfileAxis::ClockTime, 400, 150,
                                   Measure);
        const auto columns = static_cast<std::size_t>(layout.plot().width);
        std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> ofPoints, ofCurve;
        // Folds points into a lowest and highest row per column. try_emplace seeds a new column
        // with the point's own row, then min and max widen it.
        const auto fold = [](auto &extremes, ProfilePoint point) {
            const auto [entry, added] = extremes.try_emplace(point.x, point.y, point.y);
            entry->second.first = std::min(entry->second.first, point.y);
            entry->second.second = std::max(entry->second.second, point.y);
        };
        for (std::int32_t slot = 0; slot < store.PointCount; ++slot) {
            if (const std::optional<ProfilePoint> point = layout.pointOf(slot)) {
                fold(ofPoints, *point);
            }
        }
        std::size_t curvePoints = 0;
        for (std::size_t k = 0; k < layout.runCount(); ++k) {
            for (const ProfilePoint &point : layout.run(k)) {
                fold(ofCurve, point);
                ++curvePoints;
            }
        }
        // Equal maps mean the reduced curve reaches each column's extremes and adds no row beyond
        // them.
        EXPECT_EQ(ofCurve, ofPoints);
        EXPECT_EQ(ofPoints.size(), columns); // a point in every column
        // With mostRuns 0, the bound is one run a column. This is needed when every valued point
        // stands alone between gaps.
        EXPECT_LE(layout.runCount(), c.mostRuns > 0 ? c.mostRuns : columns);
        // At most a column's first, least, greatest and last of each run.
        EXPECT_LE(curvePoints, 4 * (columns + layout.runCount()));
    }
}

} // namespace
