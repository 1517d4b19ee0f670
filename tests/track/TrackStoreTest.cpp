#include "TrackStore.h"
#include "TempFile.h"
#include "TrackFile.h"
#include "TrackText.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using TrackStoreTest = FreshStore;

TEST(TrackStoreStart, HoldsTheInitialValuesWithNoAllocation)
{
    static constinit TrackData start; // the same definition as the process-wide store's
    EXPECT_EQ(start.PointCount, 0);
    EXPECT_EQ(start.DeclaredCount, 0);
    EXPECT_EQ(start.DrawScale, 15000);
    EXPECT_EQ(start.MinX, 0.0f);
    EXPECT_EQ(start.MaxY, 0.0f);
    EXPECT_EQ(start.MinY, 90.0f);
    EXPECT_EQ(start.MaxTime, 0);
    EXPECT_EQ(start.MinTime, 100000000);
    const auto zero = [](auto value) { return value == 0; };
    EXPECT_TRUE(std::all_of(start.X.begin(), start.X.end(), zero));
    EXPECT_TRUE(std::all_of(start.Time.begin(), start.Time.end(), zero));
    EXPECT_EQ(TrackStore.X.size(), 10000u);
}

TEST_F(TrackStoreTest, ResetBoundsKeepsThePointsTheCountAndTheScale)
{
    const TempFile file("2\n" + Record("-1.5", "40", 0, 1, 0, 0) + Record("2.5", "95", 1, 0, 0, 0));
    TrackStore.DrawScale = 777;
    LoadTrackFile(file.path());
    ASSERT_EQ(TrackStore.MinX, -1.5f);
    ASSERT_EQ(TrackStore.MaxTime, 86400);

    ResetBounds();

    EXPECT_EQ(TrackStore.MinX, 0.0f);
    EXPECT_EQ(TrackStore.MaxY, 0.0f);
    EXPECT_EQ(TrackStore.MinY, 90.0f);
    EXPECT_EQ(TrackStore.MaxTime, 0);
    EXPECT_EQ(TrackStore.MinTime, 100000000);
    EXPECT_EQ(TrackStore.DeclaredCount, 0);
    EXPECT_EQ(TrackStore.PointCount, 2);
    EXPECT_EQ(TrackStore.Y[1], 95.0f);
    EXPECT_EQ(TrackStore.Time[0], 3600);
    EXPECT_EQ(TrackStore.DrawScale, 777);
}

struct BoundsCase
{
    const char *name;
    std::string text;
    float minX, maxY, minY;
    int maxTime, minTime;
};

void PrintTo(const BoundsCase &row, std::ostream *out)
{
    *out << row.name;
}

class SeededBounds : public FreshStore, public ::testing::WithParamInterface<BoundsCase>
{
};

// The bounds are running extremes seeded by fixed values, not the track's own extremes.
TEST_P(SeededBounds, FoldEveryPointIntoItsSeed)
{
    const BoundsCase &c = GetParam();
    const TempFile file(c.text);
    LoadTrackFile(file.path());
    EXPECT_EQ(TrackStore.MinX, c.minX);
    EXPECT_EQ(TrackStore.MaxY, c.maxY);
    EXPECT_EQ(TrackStore.MinY, c.minY);
    EXPECT_EQ(TrackStore.MaxTime, c.maxTime);
    EXPECT_EQ(TrackStore.MinTime, c.minTime);
}

INSTANTIATE_TEST_SUITE_P(
    Track, SeededBounds,
    ::testing::Values(
        BoundsCase{"InsideAllSeedsGivesOwnExtremes",
                   "2\n" + Record("-3", "10", 0, 0, 0, 5) + Record("-4", "20", 0, 0, 1, 0), -4.0f,
                   20.0f, 10.0f, 60, 5},
        BoundsCase{"PositiveXKeepsMinXAtZero",
                   "2\n" + Record("3", "10", 0, 0, 0, 0) + Record("4", "20", 0, 0, 0, 1), 0.0f,
                   20.0f, 10.0f, 1, 0},
        BoundsCase{"NegativeYKeepsMaxYAtZero",
                   "2\n" + Record("-1", "-10", 0, 0, 0, 0) + Record("-1", "-20", 0, 0, 0, 1), -1.0f,
                   0.0f, -20.0f, 1, 0},
        BoundsCase{"YAboveNinetyKeepsMinYAtNinety",
                   "2\n" + Record("-1", "95", 0, 0, 0, 0) + Record("-1", "100", 0, 0, 0, 1), -1.0f,
                   100.0f, 90.0f, 1, 0},
        BoundsCase{"NegativeTimesKeepMaxTimeAtZero",
                   "2\n" + Record("-1", "1", -1, 0, 0, 0) + Record("-1", "1", 0, -1, 0, 0), -1.0f,
                   1.0f, 1.0f, 0, -86400},
        BoundsCase{"TimesAboveTheSeedKeepMinTimeAtIt",
                   "2\n" + Record("-1", "1", 2000, 0, 0, 0) + Record("-1", "1", 3000, 0, 0, 0),
                   -1.0f, 1.0f, 1.0f, 3000 * 86400, 100000000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrackStoreTest, AShorterTrackLeavesTheLongerOnesLaterSlotsOutsideTheTrack)
{
    const TempFile longer("3\n" + Record("-1", "1", 0, 0, 0, 1) + Record("-2", "2", 0, 0, 0, 2) +
                          Record("-3", "3", 0, 0, 0, 3));
    const TempFile shorter("1\n" + Record("-9", "9", 0, 0, 0, 9));
    LoadTrackFile(longer.path());
    LoadTrackFile(shorter.path());
    EXPECT_EQ(TrackStore.PointCount, 1);
    EXPECT_EQ(TrackStore.X[0], -9.0f);
    EXPECT_EQ(TrackStore.X[2], -3.0f); // kept, but not part of the track
    EXPECT_EQ(TrackStore.MinX, -9.0f);
    EXPECT_EQ(TrackStore.MaxTime, 9);
}

TEST_F(TrackStoreTest, TheDrawScaleSurvivesLoadsAndResets)
{
    TrackStore.DrawScale = 500;
    const TempFile file("1\n" + Record("-1", "1", 0, 0, 0, 0));
    LoadTrackFile(file.path());
    ResetBounds();
    EXPECT_EQ(TrackStore.DrawScale, 500);
}

} // namespace
