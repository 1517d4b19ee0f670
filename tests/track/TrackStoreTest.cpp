// The store's bounds and counts as loads and resets leave them.
#include "track/TrackStore.h"
#include "tests/support/TrackText.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

using TrackStoreTest = FreshStore;

// ResetBounds returns the five bounds to their Reset constants and DeclaredCount to 0, but keeps
// the points, PointCount and DrawScale.
TEST_F(TrackStoreTest, ResetBoundsKeepsThePointsTheCountAndTheScale)
{
    // Set before the load, so the check at the end shows that neither the load nor the reset
    // changed it.
    store.DrawScale = 777;
    // Record takes day, hour, minute and second after X and Y. The first point is at hour 1 (3600
    // s) and the second at day 1 (86400 s), which gives MaxTime 86400 and Time[0] 3600.
    load("2\n" + Record("-1.5", "40", 0, 1, 0, 0) + Record("2.5", "95", 1, 0, 0, 0));
    // ASSERT rather than EXPECT: if the load had not set the bounds, the checks after the reset
    // would prove nothing.
    ASSERT_EQ(store.MinX, -1.5f);
    ASSERT_EQ(store.MaxTime, 86400);

    ResetBounds(store);

    EXPECT_EQ(store.MinX, ResetMinX);
    EXPECT_EQ(store.MaxY, ResetMaxY);
    EXPECT_EQ(store.MinY, ResetMinY);
    EXPECT_EQ(store.MaxTime, ResetMaxTime);
    EXPECT_EQ(store.MinTime, ResetMinTime);
    // The count goes to 0 while PointCount, on the next line, keeps its 2.
    EXPECT_EQ(store.DeclaredCount, 0);
    EXPECT_EQ(store.PointCount, 2);
    // The stored values survive as loaded: Y[1] is the second record's 95 and Time[0] the first
    // record's 3600 s.
    EXPECT_EQ(store.Y[1], 95.0f);
    EXPECT_EQ(store.Time[0], 3600);
    EXPECT_EQ(store.DrawScale, 777);
}

// One row: a track text and the bounds its load must leave in the store.
struct BoundsCase
{
    const char *name;
    std::string text;
    // Only these three coordinate bounds are checked.
    float minX, maxY, minY;
    int maxTime, minTime;
};

// Google Test prints a parameter through PrintTo in failure messages; printing only the name keeps
// the long track text out of them.
void PrintTo(const BoundsCase &row, std::ostream *out)
{
    *out << row.name;
}

// FreshStore gives each test its store and load, and WithParamInterface gives it one BoundsCase.
class TrackBounds : public FreshStore, public ::testing::WithParamInterface<BoundsCase>
{
};

// The bounds are the track's own extremes wherever on the globe it lies and whatever its times.
TEST_P(TrackBounds, AreTheExtremesOfThePoints)
{
    const BoundsCase &c = GetParam();
    load(c.text);
    EXPECT_EQ(store.MinX, c.minX);
    EXPECT_EQ(store.MaxY, c.maxY);
    EXPECT_EQ(store.MinY, c.minY);
    EXPECT_EQ(store.MaxTime, c.maxTime);
    EXPECT_EQ(store.MinTime, c.minTime);
}

// Each row becomes its own test, named by the lambda after the row's name. In the first row, 1200
// * 86400 + 5 = 103680005 s is past 100000000. The "0\n" row loads no point, so every bound keeps
// its Reset value.
INSTANTIATE_TEST_SUITE_P(
    Track, TrackBounds,
    ::testing::Values(
        // Past every seed (X at or below 0, Y at or above 0 and at or below 90, times from 0
        // to 100000000 or beyond): the same bounds as folding into the seeds gave.
        BoundsCase{"PastEverySeedAsBefore",
                   "3\n" + Record("-3", "95", 0, 0, 0, 0) + Record("-4", "-20", 0, 0, 1, 0) +
                       Record("0.5", "10", 1200, 0, 0, 5),
                   -4.0f, 95.0f, -20.0f, 1200 * 86400 + 5, 0},
        BoundsCase{"EastOfZero",
                   "2\n" + Record("3", "10", 0, 0, 0, 0) + Record("4", "20", 0, 0, 0, 1), 3.0f,
                   20.0f, 10.0f, 1, 0},
        BoundsCase{"SouthOfTheEquator",
                   "2\n" + Record("-1", "-10", 0, 0, 0, 0) + Record("-1", "-20", 0, 0, 0, 1), -1.0f,
                   -10.0f, -20.0f, 1, 0},
        BoundsCase{"AboveNinety",
                   "2\n" + Record("-1", "95", 0, 0, 0, 0) + Record("-1", "100", 0, 0, 0, 1), -1.0f,
                   100.0f, 95.0f, 1, 0},
        BoundsCase{"NegativeTimes",
                   "2\n" + Record("-1", "1", -1, 0, 0, 0) + Record("-1", "1", 0, -1, 0, 0), -1.0f,
                   1.0f, 1.0f, -3600, -86400},
        BoundsCase{"TimesAboveTheOldSeed",
                   "2\n" + Record("-1", "1", 2000, 0, 0, 0) + Record("-1", "1", 3000, 0, 0, 0),
                   -1.0f, 1.0f, 1.0f, 3000 * 86400, 2000 * 86400},
        BoundsCase{"OnePoint", "1\n" + Record("151.25", "-33.75", 0, 9, 0, 0), 151.25f, -33.75f,
                   -33.75f, 9 * 3600, 9 * 3600},
        BoundsCase{"NoPointKeepsTheResetValues", "0\n", ResetMinX, ResetMaxY, ResetMinY,
                   ResetMaxTime, ResetMinTime}),
    [](const auto &info) { return std::string(info.param.name); });

// A one-point load over a three-point one writes only slot 0. X[2] still holds -3, and PointCount
// 1 is what marks the end of the track.
TEST_F(TrackStoreTest, AShorterTrackLeavesTheLongerOnesLaterSlotsOutsideTheTrack)
{
    load("3\n" + Record("-1", "1", 0, 0, 0, 1) + Record("-2", "2", 0, 0, 0, 2) +
         Record("-3", "3", 0, 0, 0, 3));
    load("1\n" + Record("-9", "9", 0, 0, 0, 9));
    EXPECT_EQ(store.PointCount, 1);
    EXPECT_EQ(store.X[0], -9.0f);
    EXPECT_EQ(store.X[2], -3.0f); // kept, but not part of the track
    // The bounds equal the one new point's values: X of -9 and time 9.
    EXPECT_EQ(store.MinX, -9.0f);
    EXPECT_EQ(store.MaxTime, 9);
}

// DrawScale keeps its value across a load followed by a reset.
TEST_F(TrackStoreTest, TheDrawScaleSurvivesLoadsAndResets)
{
    store.DrawScale = 500;
    load("1\n" + Record("-1", "1", 0, 0, 0, 0));
    ResetBounds(store);
    EXPECT_EQ(store.DrawScale, 500);
}

} // namespace
