// What the track card and the pointer's readout say, and which point the pointer is over.
#include "draw/TrackCard.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace pelmora;

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> Labels(const TrackCard &card)
{
    std::vector<std::string> labels;
    for (const TimeTick &tick : card.ticks) {
        labels.push_back(tick.label);
    }
    return labels;
}

// A walk of five points a minute apart across midnight UTC, 830.26 m long by the haversine
// on the single-precision coordinates, worked out apart from the program.
TEST(TrackCard, SaysWhatAGpxTrackIsInLocalTime)
{
    TrackData &store = ScratchStore<0>();
    LoadTrackFile(Fixture("walk.gpx"), store);
    const TrackClock utc{store.FirstDate, 0};
    const TrackCard card = DescribeTrack(store, Fixture("walk.gpx"), utc, ColourBy::Time);
    EXPECT_EQ(card.title, "walk.gpx");
    EXPECT_EQ(card.rows, (Rows{{"points", "5"},
                               {"start", "2024-01-31 23:58:00"},
                               {"end", "2024-02-01 00:02:00"},
                               {"duration", "0:04:00"},
                               {"length", "830 m"},
                               // A rise of 2 m is within the noise a climb must pass.
                               {"elevation", "12 to 14 m"},
                               {"ascent", "0.0 m"},
                               {"descent", "0.0 m"}}));
    EXPECT_EQ(Labels(card),
              (std::vector<std::string>{"23:58", "23:59", "00:00", "00:01", "00:02"}));
    ASSERT_TRUE(card.hasRamp);
    EXPECT_EQ(card.along(card.ticks[2].time), 0.5);

    // Sydney in summer is eleven hours ahead.
    const TrackCard sydney =
        DescribeTrack(store, "walk.gpx", {store.FirstDate, 11 * 3600}, ColourBy::Time);
    EXPECT_EQ(sydney.rows[1].second, "2024-02-01 10:58:00");
    EXPECT_EQ(sydney.rows[2].second, "2024-02-01 11:02:00");
    EXPECT_EQ(Labels(sydney).front(), "10:58");
}

TEST(TrackCard, SaysWhatATextTrackIsByDayAndClock)
{
    TrackData &store = ScratchStore<0>();
    LoadTrackFile(Fixture("walk-as-text.txt"), store);
    const TrackCard card =
        DescribeTrack(store, "walk-as-text.txt", TrackClock::LocalOf(store), ColourBy::Time);
    EXPECT_EQ(card.rows, (Rows{{"points", "5"},
                               {"start", "day 0, 23:58:00"},
                               {"end", "day 1, 00:02:00"},
                               {"duration", "0:04:00"},
                               {"length", "830 m"}}));
    EXPECT_EQ(Labels(card),
              (std::vector<std::string>{"23:58", "23:59", "00:00", "00:01", "00:02"}));
}

TEST(TrackCard, ThinnedAndEmptyTracks)
{
    TrackData &store = ScratchStore<0>();
    LoadTrackFile(Fixture("walk.gpx"), store);
    store.ThinnedFrom = 25000;
    EXPECT_EQ(DescribeTrack(store, "big.gpx", {}, ColourBy::Time).rows.front().second,
              "5, thinned from 25000");

    const TrackCard empty = DescribeTrack(ScratchStore<1>(), "empty.txt", {}, ColourBy::Time);
    EXPECT_EQ(empty.rows, (Rows{{"points", "0"}}));
    EXPECT_FALSE(empty.hasRamp);
    EXPECT_TRUE(empty.ticks.empty());
}

TEST(TrackCard, TitleIsTheFileNameAlone)
{
    EXPECT_EQ(CardTitle("/home/me/tracks/walk.gpx"), "walk.gpx");
    EXPECT_EQ(CardTitle("walk.gpx"), "walk.gpx");
    EXPECT_EQ(CardTitle("-"), "standard input");
    EXPECT_EQ(CardTitle("/tracks/today/"), "today");
    EXPECT_EQ(CardTitle("/"), "/");
}

TEST(TrackCard, ReadoutOfAPoint)
{
    TrackData &store = ScratchStore<0>();
    LoadTrackFile(Fixture("walk.gpx"), store);
    EXPECT_EQ(PointReadout(store, 2, {store.FirstDate, 0}),
              "point 3 of 5\n2024-02-01 00:00:00\n0:02:00 from the start\n"
              "x 151.2031, y -33.8625\n406 m along the track\nelevation 13 m");
    EXPECT_EQ(PointReadout(store, 0, {store.FirstDate, 0}),
              "point 1 of 5\n2024-01-31 23:58:00\n0:00:00 from the start\n"
              "x 151.2, y -33.86\n0 m along the track\nelevation 12 m");
}

// Five points of a ride with every value, the third without a heart rate: speeds 5 to 7 m/s.
TrackData &Ride()
{
    TrackData &store = ScratchStore<0>();
    LoadTrackFile(Fixture("walk.gpx"), store);
    const float values[PointValueCount][5] = {
        {100, 110, 104, 120, 100}, // elevation, m
        {5, 6, 7, 6.5f, 5.25f},    // speed, m/s
        {120, 130, NAN, 150, 140}, // heart rate
        {80, 90, 85, 95, 0},       // cadence
        {150, 250, 200, 300, 100}, // power
        {18.5f, 18, 17.5f, 17, 17} // temperature
    };
    for (int v = 0; v < PointValueCount; ++v) {
        for (int i = 0; i < 5; ++i) {
            store.Values[std::size_t(v)][std::size_t(i)] = values[v][i];
        }
    }
    store.KeptValues = (1 << PointValueCount) - 1;
    return store;
}

TEST(TrackCard, FiguresOfEachValueAndTheRampOfTheOneThatColours)
{
    const TrackData &store = Ride();
    const TrackCard card = DescribeTrack(store, "ride.gpx", {store.FirstDate, 0}, ColourBy::Power);
    // After the five rows of every track. Climbs: 100 up to 110 (10 m), down to 104 (6 m), up to
    // 120 (16 m), down to 100 (20 m). The moving speed is the distance over the moving time.
    EXPECT_EQ(Rows(card.rows.begin() + 5, card.rows.end()),
              (Rows{{"elevation", "100 to 120 m"},
                    {"ascent", "26.0 m"},
                    {"descent", "26.0 m"},
                    {"top speed", "25.2 km/h"},
                    {"moving speed", "12.5 km/h"},
                    {"moving time", "0:04:00"},
                    {"heart rate", "min 120, avg 135.0, max 150 bpm"},
                    {"cadence", "avg 70.0, max 95 rpm"},
                    {"power", "avg 200.0, max 300 W"},
                    {"temperature", "17 to 18.5 °C"}}));
    ASSERT_TRUE(card.valueRamp);
    EXPECT_EQ(card.valueRamp->unit, "W");
    EXPECT_EQ(card.valueRamp->min, 100);
    EXPECT_EQ(card.valueRamp->max, 300);
    EXPECT_TRUE(card.ticks.empty());
    // Coloured by a value the track lacks, or by time: the time ramp.
    const TrackCard byTime = DescribeTrack(store, "walk.gpx", {store.FirstDate, 0}, ColourBy::Time);
    EXPECT_FALSE(byTime.valueRamp);
    EXPECT_FALSE(byTime.ticks.empty());

    EXPECT_EQ(PointReadout(store, 2, {store.FirstDate, 0}),
              "point 3 of 5\n2024-02-01 00:00:00\n0:02:00 from the start\n"
              "x 151.2031, y -33.8625\n406 m along the track\nelevation 104 m\n"
              "speed 25.2 km/h\ncadence 85 rpm\npower 200 W\ntemperature 17.5 °C");
}

} // namespace
