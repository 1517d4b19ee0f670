// Where the drawing sits: the fit, the wheel's steps and zooming about a pixel.
#include "draw/TrackView.h"
#include "draw/DrawTrack.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LineEnds.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

using namespace pelmora;

namespace {

struct Point
{
    float x, y;
};

TrackData &StoreOf(const std::vector<Point> &points)
{
    TrackData &store = ScratchStore<0>();
    std::int32_t time = 0;
    for (const Point &p : points) {
        AppendTrackPoint(store, {p.x, p.y, 0, 0, 0, time, time});
        ++time;
    }
    MakeOneSegment(store);
    return store;
}

// The extremes of every pixel a drawing moves or draws to.
class ExtentSurface : public NullSurface
{
public:
    void moveTo(std::int32_t x, std::int32_t y) override { take(x, y); }
    void lineTo(std::int32_t x, std::int32_t y) override { take(x, y); }

    std::int64_t left = std::numeric_limits<std::int64_t>::max(), top = left;
    std::int64_t right = std::numeric_limits<std::int64_t>::min(), bottom = right;

private:
    void take(std::int64_t x, std::int64_t y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

struct FitCase
{
    const char *name;
    std::vector<Point> points;
    std::int32_t scale;
    PanOffset pan;
    bool insideCanvas; // every line of the fitted drawing, pen included, lies on the canvas
};

void PrintTo(const FitCase &row, std::ostream *out)
{
    *out << row.name;
}

class Fit : public ::testing::TestWithParam<FitCase>
{
};

// The canvas: 557 x 460 leaves 507 x 370 inside the margins.
constexpr int Width = 557, Height = 460;

TEST_P(Fit, ChoosesTheLargestScaleThatFitsAndCentresTheTrack)
{
    const FitCase &c = GetParam();
    TrackData &store = StoreOf(c.points);
    const TrackFit fit = FitTrack(store, Width, Height);
    EXPECT_EQ(fit.scale, c.scale);
    EXPECT_EQ(fit.pan, c.pan);
    if (!c.insideCanvas) {
        return;
    }
    store.DrawScale = fit.scale;
    ExtentSurface surface;
    DrawTrack(surface, store);
    const double pen = TrackPenWidth / 2.0;
    EXPECT_GE(double(surface.left + fit.pan.x) - pen, 0);
    EXPECT_GE(double(surface.top + fit.pan.y) - pen, 0);
    EXPECT_LE(double(surface.right + fit.pan.x) + pen, Width);
    EXPECT_LE(double(surface.bottom + fit.pan.y) + pen, Height);
    // Centred: the room left over is shared, to within a pixel.
    const auto leftRoom = surface.left + fit.pan.x - 25;
    const auto rightRoom = Width - 25 - (surface.right + fit.pan.x);
    const auto topRoom = surface.top + fit.pan.y - 65;
    const auto bottomRoom = Height - 25 - (surface.bottom + fit.pan.y);
    EXPECT_LE(std::abs(leftRoom - rightRoom), 2);
    EXPECT_LE(std::abs(topRoom - bottomRoom), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, Fit,
    ::testing::Values(
        // 507 / 0.125 = 4056 exactly: the width is the limit, with no room to spare.
        FitCase{"Wide", {{0, 0}, {0.125f, 0.0625f}}, 4056, {0, 58}, true},
        FitCase{"Tall", {{0, 0}, {0.0625f, 0.25f}}, 1480, {207, 0}, true},
        // Below the slider's least: 507 / 10 = 50.7, and 507 / 359 = 1.4; wider still than the
        // canvas at 1 pixel a degree, the least a fit takes.
        FitCase{"HugeBelowTheSlidersLeast", {{0, 0}, {10, 0}}, 50, {3, 185}, true},
        FitCase{"NearlyTheWorldAtOne", {{-179.5f, 0}, {179.5f, 0}}, 1, {74, 185}, true},
        FitCase{"WiderThanTheCanvasAtTheLeast", {{0, 0}, {1000, 0}}, 1, {-247, 185}, false},
        FitCase{"TinyAtTheLargestScale", {{0, 0}, {1e-6f, 1e-6f}}, 50000, {253, 184}, true},
        FitCase{"OnePoint", {{151.25f, -33.75f}}, 50000, {253, 185}, true},
        FitCase{"Empty", {}, 50000, {253, 185}, true},
        // 370 / 0.07 = 5285.7: the height is the limit.
        FitCase{"EastAndSouth",
                {{151.2f, -33.8f}, {151.23f, -33.82f}, {151.21f, -33.87f}},
                5285,
                {174, 0},
                true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Wheel, StepsByAQuarterANotchWithinTheSlidersRangeOrInFromAFitBelowIt)
{
    const struct
    {
        std::int32_t scale;
        double notches;
        std::int32_t after;
    } cases[] = {
        {15000, 1, 18750},
        {15000, -1, 12000},
        {15000, 2, 23438},
        {15000, 0.5, 16771},
        {49000, 1, 50000},
        {600, -1, 500},
        {50000, 3, 50000},
        {500, -4, 500},
        // From a fit below the slider's least: in as anywhere, never further out.
        {300, 1, 375},
        {300, -1, 300},
        {400, 1, 500},
        {1, 1, 2},
        {2, 1, 3},
        {1, -1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " by " + std::to_string(c.notches));
        EXPECT_EQ(ScaleAfterWheel(c.scale, c.notches), c.after);
    }
}

TEST(ZoomAbout, KeepsThePixelUnderThePointerWhereItIs)
{
    // From 1000 to 2000 about (125, 165): that pixel is 100 px right of and below the
    // origin (25, 65), which then moves 100 px further away from it.
    EXPECT_EQ(PanForZoomAbout({0, 0}, 1000, 2000, 125, 165), (PanOffset{-100, -100}));
    EXPECT_EQ(PanForZoomAbout({-100, -100}, 2000, 1000, 125, 165), (PanOffset{0, 0}));
    // About the origin itself nothing moves.
    EXPECT_EQ(PanForZoomAbout({10, 20}, 1000, 4000, 35, 85), (PanOffset{10, 20}));
}

TEST(NearestDrawnPoint, FindsThePointUnderThePointerWithinEightPixels)
{
    TrackData &store = ScratchStore<0>();
    LoadTrackFile(Fixture("walk.gpx"), store);
    store.DrawScale = 20000;
    LineEndsSurface drawn;
    DrawTrack(drawn, store);
    ASSERT_EQ(drawn.ends.size(), 5u);
    const DrawView view{{-37, 12}};
    for (std::int32_t slot = 0; slot < 5; ++slot) {
        SCOPED_TRACE(slot);
        // The centre of the point's pixel on the panned canvas.
        const double x = drawn.ends[std::size_t(slot)].first + double(view.pan.x) + 0.5;
        const double y = drawn.ends[std::size_t(slot)].second + double(view.pan.y) + 0.5;
        EXPECT_EQ(NearestDrawnPoint(store, view, x, y, 8), slot);
        EXPECT_EQ(NearestDrawnPoint(store, view, x + 4.5, y - 6.5, 8), slot); // 7.9 px away
        // Far from the track to the left and below, the next point is farther still.
        EXPECT_EQ(NearestDrawnPoint(store, view, x - 6, y + 6, 8), std::nullopt);
        // Unpanned, the same place is over nothing.
        EXPECT_EQ(NearestDrawnPoint(store, {}, x, y, 8), std::nullopt);
    }
    EXPECT_EQ(NearestDrawnPoint(ScratchStore<1>(), {}, 0, 0, 8), std::nullopt);
}

} // namespace
