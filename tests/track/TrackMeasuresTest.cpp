// Lengths on the sphere and durations, against values worked out by hand.
#include "track/TrackMeasures.h"
#include "tests/support/ScratchStore.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace pelmora;

namespace {

TrackData &StoreOf(const std::vector<std::array<float, 3>> &points)
{
    TrackData &store = ScratchStore<0>();
    for (const auto &[x, y, time] : points) {
        AppendTrackPoint(store, {x, y, 0, 0, 0, std::int32_t(time), std::int32_t(time)});
    }
    MakeOneSegment(store);
    return store;
}

TEST(TrackMeasures, LengthsAreGreatCircleDistancesAddedUp)
{
    // One degree of a great circle is 6371008.8 * pi / 180 = 111195.08 m; along the 60th
    // parallel a degree of longitude spans 2 R asin(cos 60 sin 0.5 degrees) = 55597.01 m.
    const struct
    {
        const char *name;
        std::vector<std::array<float, 3>> points;
        double metres;
    } cases[] = {
        {"Empty", {}, 0},
        {"OnePoint", {{5, 5, 0}}, 0},
        {"OneDegreeNorth", {{0, 0, 0}, {0, 1, 1}}, 111195.08},
        {"OneDegreeEastOnTheEquator", {{0, 0, 0}, {1, 0, 1}}, 111195.08},
        {"OneDegreeEastAtSixty", {{0, 60, 0}, {1, 60, 1}}, 55597.01},
        {"ThereAndBack", {{0, 0, 0}, {0, 1, 1}, {0, 0, 2}}, 2 * 111195.08},
        {"ThreePointExample",
         {{-122.5f, 37.8f, 0}, {-122.45f, 37.75f, 1800}, {-122.4f, 37.7f, 3600}},
         14175.26}, // the single-precision values of the decimals
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TrackData &store = StoreOf(c.points);
        EXPECT_NEAR(pelmora::TrackLength(store), c.metres, 0.05);
        EXPECT_EQ(pelmora::DistanceAlong(store, 0), 0);
        EXPECT_NEAR(pelmora::DistanceAlong(store, store.PointCount - 1), c.metres, 0.05);
    }
}

TEST(TrackMeasures, TheGapsBetweenSegmentsAreNotTravelled)
{
    // One degree north, a gap of one degree east, one degree north again, and a point alone.
    TrackData &store = StoreOf({{0, 0, 0}, {0, 1, 1}, {1, 1, 2}, {1, 2, 3}, {5, 5, 4}});
    store.SegmentCount = 3;
    store.SegmentStart[1] = 2;
    store.SegmentStart[2] = 4;
    EXPECT_NEAR(pelmora::DistanceAlong(store, 1), 111195.08, 0.05);
    EXPECT_NEAR(pelmora::DistanceAlong(store, 2), 111195.08, 0.05);
    EXPECT_NEAR(pelmora::DistanceAlong(store, 3), 2 * 111195.08, 0.05);
    EXPECT_NEAR(pelmora::TrackLength(store), 2 * 111195.08, 0.05);
}

TEST(TrackMeasures, DurationAndLargestX)
{
    const TrackData &store = StoreOf({{3, 0, 100}, {7.5f, 0, 40}, {-2, 0, 400}});
    EXPECT_EQ(pelmora::TrackDuration(store), 360);
    EXPECT_EQ(pelmora::MaxX(store), 7.5f);
    const TrackData &empty = ScratchStore<1>();
    EXPECT_EQ(pelmora::TrackDuration(empty), 0);
    EXPECT_FALSE(pelmora::MaxX(empty));
}

} // namespace
