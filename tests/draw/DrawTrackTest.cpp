#include "draw/DrawTrack.h"
#include "draw/SoftExtended.h"
#include "tests/draw/RecordingSurface.h"
#include "track/TrackStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace pelmora;

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Point
{
    float x, y;
    std::int32_t time;
};

// Puts a track in the store with its bounds folded as a load leaves them.
void StoreTrack(const std::vector<Point> &points, std::int32_t scale = 15000)
{
    ClearTrack(TrackStore);
    for (const Point &p : points) {
        AppendTrackPoint(TrackStore, {p.x, p.y, 0, 0, 0, p.time, p.time});
    }
    MakeOneSegment(TrackStore);
    TrackStore.DrawScale = scale;
}

std::vector<std::string> Draw()
{
    RecordingSurface surface;
    DrawTrack(surface, TrackStore);
    return surface.calls;
}

const std::vector<Point> ThreePoints = {
    {-122.5f, 37.8f, 0}, {-122.45f, 37.75f, 1800}, {-122.4f, 37.7f, 3600}};

struct ScaleCase
{
    const char *name;
    std::int32_t scale;
    std::vector<std::string> calls;
};

void PrintTo(const ScaleCase &row, std::ostream *out)
{
    *out << row.name;
}

class ThreePointExample : public ::testing::TestWithParam<ScaleCase>
{
};

// The stored singles of -122.4 and 37.8 lie just below those decimals and that of 37.7 just
// above, so the last point lands one pixel short of (1525, 1565) at 15000.
TEST_P(ThreePointExample, DrawsCallForCall)
{
    StoreTrack(ThreePoints, GetParam().scale);
    EXPECT_THAT(Draw(), ElementsAreArray(GetParam().calls));
}

INSTANTIATE_TEST_SUITE_P(
    Scales, ThreePointExample,
    ::testing::Values(ScaleCase{"Initial15000",
                                15000,
                                {"repaint", "messages", "width 5", "move 25, 65",
                                 "colour (0, 0, 0)", "line 25, 65", "colour (128, 255, 0)",
                                 "line 775, 814", "colour (255, 255, 255)", "line 1524, 1564"}},
                      ScaleCase{"SliderLeftEnd500",
                                500,
                                {"repaint", "messages", "width 5", "move 25, 65",
                                 "colour (0, 0, 0)", "line 25, 65", "colour (128, 255, 0)",
                                 "line 50, 89", "colour (255, 255, 255)", "line 74, 114"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DrawTrack, AnEmptyStoreClearsAndMovesToSlotZeroOnly)
{
    ClearTrack(TrackStore);
    EXPECT_THAT(Draw(), ElementsAre("repaint", "messages", "width 5", "move 25, 65"));
}

TEST(DrawTrack, ASinglePointIsOneBlackZeroLengthLine)
{
    StoreTrack({{-1.0f, 2.0f, 500}}, 1000);
    // x = (-1 - -1) * 1000 + 25; y = (2 - 2) * 1000 - (2 - 2) * 1000 + 65
    EXPECT_THAT(Draw(), ElementsAre("repaint", "messages", "width 5", "move 25, 65",
                                    "colour (0, 0, 0)", "line 25, 65"));
}

TEST(DrawTrack, PointsThatShareOneTimeAreAllBlack)
{
    StoreTrack({{-0.01f, 1.0f, 42}, {-0.02f, 1.01f, 42}, {-0.03f, 1.02f, 42}});
    const auto calls = Draw();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "colour (0, 0, 0)"), 3);
}

TEST(DrawTrack, ReadsTheStoreOnlyAfterWaitingCommandsHaveRun)
{
    StoreTrack({{-5.0f, 5.0f, 0}});
    RecordingSurface surface;
    // A waiting Open and slider change replace the track and the scale.
    surface.onPendingMessages = [] { StoreTrack(ThreePoints, 500); };
    DrawTrack(surface, TrackStore);
    EXPECT_THAT(surface.calls,
                ElementsAre("repaint", "messages", "width 5", "move 25, 65", "colour (0, 0, 0)",
                            "line 25, 65", "colour (128, 255, 0)", "line 50, 89",
                            "colour (255, 255, 255)", "line 74, 114"));
}

TEST(DrawTrack, AValueNoIntegerHoldsStopsTheDrawingBeforeThatPointsColour)
{
    const float huge = std::numeric_limits<float>::max();
    StoreTrack({{0.0f, 1.0f, 0}, {-huge, 1.0f, 10}, {0.0f, 1.0f, 20}}, 50000);
    TrackStore.MinX = 0.0f; // the first point at x = 25; the second far to the left of 2^63
    RecordingSurface surface;
    try {
        DrawTrack(surface, TrackStore);
        FAIL() << "no error";
    } catch (const FloatingPointError &error) {
        EXPECT_STREQ(error.what(), "Invalid floating point operation");
    }
    EXPECT_THAT(surface.calls, ElementsAre("repaint", "messages", "width 5", "move 25, 65",
                                           "colour (0, 0, 0)", "line 25, 65"));
}

TEST(DrawTrack, AnUnconvertibleSlotZeroStopsEvenAnEmptyTrack)
{
    StoreTrack({});
    TrackStore.X[0] = std::numeric_limits<float>::max(); // left over from an earlier track
    RecordingSurface surface;
    EXPECT_THROW(DrawTrack(surface, TrackStore), FloatingPointError);
    EXPECT_THAT(surface.calls, ElementsAre("repaint", "messages", "width 5"));
}

TEST(DrawTrack, ProjectionTruncatesTowardZeroOnBothSides)
{
    // At scale 2 with the bounds at 0 these land on halves: x = -3.5 and 3.5, y = 67.5 and 62.5.
    StoreTrack({{-14.25f, -1.25f, 0}, {-10.75f, 1.25f, 1}}, 2);
    TrackStore.MinX = 0.0f;
    TrackStore.MaxY = 0.0f;
    TrackStore.MinY = 0.0f;
    EXPECT_THAT(Draw(),
                ElementsAre("repaint", "messages", "width 5", "move -3, 67", "colour (0, 0, 0)",
                            "line -3, 67", "colour (255, 255, 255)", "line 3, 62"));
}

// The pixels of the formulas in extended precision (long double where that is the x87 format,
// our soft type elsewhere), truncated by a plain conversion.
using Reference = std::conditional_t<std::numeric_limits<long double>::digits == 64 &&
                                         std::numeric_limits<long double>::max_exponent == 16384,
                                     long double, SoftExtended>;
[[maybe_unused]] std::int32_t Truncate(long double value)
{
    return static_cast<std::int32_t>(value);
}
[[maybe_unused]] std::int32_t Truncate(const SoftExtended &value)
{
    return static_cast<std::int32_t>(value.truncated());
}

std::string ReferencePixel(const TrackData &s, std::int32_t slot)
{
    const Reference scale = s.DrawScale;
    const Reference x = (Reference(s.X[slot]) - s.MinX) * scale + Reference(25.0);
    const Reference y = (Reference(s.MaxY) - s.MinY) * scale -
                        (Reference(s.Y[slot]) - s.MinY) * scale + Reference(65.0);
    return RecordingSurface::At(Truncate(x), Truncate(y));
}

// Most pixels are worked out in double where that provably gives the same result; points that
// land on or next to a pixel boundary must still come out as the extended formulas give them.
TEST(DrawTrack, PixelsMatchTheExtendedProjectionOnAndNearPixelBoundaries)
{
    std::mt19937 random(42);
    const std::int32_t scales[] = {500, 512, 1000, 1024, 3000, 15000, 16384, 37501, 50000};
    for (int round = 0; round < 300; ++round) {
        const std::int32_t scale = scales[round % std::size(scales)];
        const float minX = -float(random() % 200) - float(random() % 1024) / 1024.0f;
        const float minY = float(random() % 80) + float(random() % 1024) / 1024.0f;
        std::vector<Point> points;
        for (int i = 0; i < 200; ++i) {
            // Steps of 1/8 and 1/16 land exactly on pixels and half pixels at many scales;
            // the small nudges land just beside them.
            const float step = (random() % 2) ? 0.125f : 0.0625f;
            const float nudge =
                (random() % 3 == 0) ? 0.0f : float(int(random() % 201) - 100) * 1e-7f;
            const float x = minX + step * float(random() % 64) + nudge;
            const float y = minY + step * float(random() % 64) - nudge;
            points.push_back({std::max(x, minX), std::max(y, minY), i});
        }
        StoreTrack(points, scale);
        const auto calls = Draw();
        ASSERT_EQ(calls.size(), 4 + 2 * points.size());
        ASSERT_EQ(calls[3], "move " + ReferencePixel(TrackStore, 0));
        for (std::int32_t i = 0; i < TrackStore.PointCount; ++i) {
            ASSERT_EQ(calls[5 + 2 * i], "line " + ReferencePixel(TrackStore, i))
                << "scale " << scale << ", point " << i;
        }
    }
}

TEST(DrawTrack, AValueJustShortOfAPixelBoundaryTruncatesDown)
{
    // x = (-2^-60 + 0.125) * 8 + 25 = 26 - 2^-57 and y = (1 + 0.125) * 8 - (2^-60 + 0.125) * 8
    // + 65 = 73 - 2^-57: extended precision holds both just short of the integer, where
    // double precision would round them onto it.
    StoreTrack({{-0x1p-60f, 0x1p-60f, 0}}, 8);
    TrackStore.MinX = -0.125f;
    TrackStore.MinY = -0.125f;
    TrackStore.MaxY = 1.0f;
    EXPECT_THAT(Draw(), ElementsAre("repaint", "messages", "width 5", "move 25, 72",
                                    "colour (0, 0, 0)", "line 25, 72"));
}

// Tiny bounds against large coordinates: the vertical formula's two large products cancel, and
// double precision lands a fraction of a millionth below a whole pixel where extended
// precision lands on it. Only the bound on double's rounding sends these down the extended path.
TEST(DrawTrack, CancellingTermsTruncateAsInExtendedPrecision)
{
    const struct
    {
        float y, minY, maxY;
        std::int32_t scale;
        std::int32_t pixelY;
    } cases[] = {
        {0x1p+16f, 0x1.e147aep-18f, 0x1.000018p+16f, 31040, 2975},
        {-0x1.379dp+15f, -0x1.4cccccp-32f, -0x1.379ccp+15f, 26920, 3430},
        {0x1.325abep+18f, 0x1.916874p-28f, 0x1.325adep+18f, 27382, 13756},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scale);
        StoreTrack({{0.3f, c.y, 0}}, c.scale); // x well clear of a pixel boundary
        TrackStore.MinX = 0.0f;
        TrackStore.MinY = c.minY;
        TrackStore.MaxY = c.maxY;
        const auto calls = Draw();
        ASSERT_EQ(calls.size(), 6u);
        EXPECT_EQ(calls[5], "line " + ReferencePixel(TrackStore, 0));
        EXPECT_TRUE(calls[5].ends_with(", " + std::to_string(c.pixelY))) << calls[5];
    }
}

// Slope of a recorded "line x, y" from (25, 65).
double SlopeFromOrigin(const std::string &call)
{
    long long x = 0, y = 0;
    std::sscanf(call.c_str(), "line %lld, %lld", &x, &y);
    return double(y - 65) / double(x - 25);
}

TEST(DrawTrack, ALineToAPointBeyondThePixelRangeKeepsItsDirection)
{
    // (MinX, MaxY) at (25, 65); the second point 3e5 units right and 1e5 down: at 50000 that
    // is (1.5e10 + 25, 5e9 + 65), beyond 32 bits but well inside 2^63.
    StoreTrack({{-300000.0f, 0.0f, 0}, {0.0f, -100000.0f, 10}}, 50000);
    const auto calls = Draw();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[3], "move 25, 65");
    EXPECT_EQ(calls[5], "line 25, 65");
    EXPECT_EQ(calls[6], "colour (255, 255, 255)");
    EXPECT_TRUE(calls[7].starts_with("line 214748364")) << calls[7]; // at the edge of the range
    EXPECT_NEAR(SlopeFromOrigin(calls[7]), 1.0 / 3.0, 1e-9);
}

TEST(DrawTrack, ALineComingBackIntoThePixelRangeStartsWithAMoveToWhereItEnters)
{
    // Out to (1.5e10 + 25, 65) and back to (25 + 25000, 65 + 25000).
    StoreTrack({{-300000.0f, 0.0f, 0}, {0.0f, 0.0f, 10}, {-299999.5f, -0.5f, 20}}, 50000);
    const auto calls = Draw();
    ASSERT_EQ(calls.size(), 11u) << ::testing::PrintToString(calls);
    EXPECT_TRUE(calls[7].starts_with("line 214748364")) << calls[7]; // out along y = 65
    EXPECT_TRUE(calls[7].ends_with(", 65")) << calls[7];
    EXPECT_EQ(calls[8], "colour (255, 255, 255)"); // the third point: no move of its own
    EXPECT_TRUE(calls[9].starts_with("move 214748364")) << calls[9];
    EXPECT_EQ(calls[10], "line 25025, 25065");
}

TEST(DrawTrack, ALineWhollyBeyondThePixelRangeDrawsNothing)
{
    StoreTrack({{-300000.0f, 0.0f, 0}, {0.0f, 0.0f, 10}, {0.0f, -100000.0f, 20}}, 50000);
    const auto calls = Draw();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string &call) { return call.starts_with("line"); }),
              2); // the zero-length start and the line out to the edge of the range
    EXPECT_EQ(calls.back(), "colour (255, 255, 255)");
}

} // namespace
