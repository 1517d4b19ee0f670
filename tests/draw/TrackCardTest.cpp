// What the track card and the pointer's readout say, and which point the pointer is over.
#include "draw/TrackCard.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackFile.h"

#include <gtest/gtest.h>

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
    const TrackCard card = DescribeTrack(store, Fixture("walk.gpx"), utc);
    EXPECT_EQ(card.title, "walk.gpx");
    EXPECT_EQ(card.rows, (Rows{{"points", "5"},
                               {"start", "2024-01-31 23:58:00"},
                               {"end", "2024-02-01 00:02:00"},
                               {"duration", "0:04:00"},
                               {"length", "830 m"}}));
    EXPECT_EQ(Labels(card),
              (std::vector<std::string>{"23:58", "23:59", "00:00", "00:01", "00:02"}));
    ASSERT_TRUE(card.hasRamp);
    EXPECT_EQ(card.along(card.ticks[2].time), 0.5);

    // Sydney in summer is eleven hours ahead.
    const TrackCard sydney = DescribeTrack(store, "walk.gpx", {store.FirstDate, 11 * 3600});
    EXPECT_EQ(sydney.rows[1].second, "2024-02-01 10:58:00");
    EXPECT_EQ(sydney.rows[2].second, "2024-02-01 11:02:00");
    EXPECT_EQ(Labels(sydney).front(), "10:58");
}

TEST(TrackCard, SaysWhatATextTrackIsByDayAndClock)
{
    TrackData &store = ScratchStore<0>();
    LoadTrackFile(Fixture("walk-as-text.txt"), store);
    const TrackCard card = DescribeTrack(store, "walk-as-text.txt", TrackClock::LocalOf(store));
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
    EXPECT_EQ(DescribeTrack(store, "big.gpx", {}).rows.front().second, "5, thinned from 25000");

    const TrackCard empty = DescribeTrack(ScratchStore<1>(), "empty.txt", {});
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
              "x 151.2031, y -33.8625\n406 m along the track");
    EXPECT_EQ(PointReadout(store, 0, {store.FirstDate, 0}),
              "point 1 of 5\n2024-01-31 23:58:00\n0:00:00 from the start\n"
              "x 151.2, y -33.86\n0 m along the track");
}

} // namespace
