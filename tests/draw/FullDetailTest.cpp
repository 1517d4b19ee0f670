// Segments and long recordings in the drawing: the pen is lifted between segments, and the
// lines a window's drawing leaves out (those that miss the canvas, and those from the pen's
// pixel to itself that a later line paints over) change no pixel of it.
#include "draw/DrawTrack.h"
#include "draw/PixelSurface.h"
#include "draw/TrackView.h"
#include "tests/draw/RecordingSurface.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace pelmora;
using ::testing::ElementsAre;

namespace {

constexpr int Width = 557, Height = 460;
constexpr Pixel Ground = 0xFFF0F0F0u;

// The pixel surface as a window's is, counting its lines and runs; or, told to, one that asks
// for every line, as the drawing is defined, or one that takes lines only, never a run.
class CountingSurface : public PixelSurface
{
public:
    CountingSurface(std::vector<Pixel> &pixels, bool everyLine, bool takesRuns = true,
                    int width = Width, int height = Height)
        : PixelSurface(pixels.data(), width, height, width, Ground), m_everyLine(everyLine),
          m_takesRuns(takesRuns)
    {
    }
    void lineTo(std::int32_t x, std::int32_t y) override
    {
        ++lines;
        PixelSurface::lineTo(x, y);
    }
    [[nodiscard]] bool fillsRuns() const override { return m_takesRuns; }
    void fillRun(std::int32_t y, std::int32_t first, std::int32_t last, Colour colour) override
    {
        ++runs;
        PixelSurface::fillRun(y, first, last, colour);
    }
    [[nodiscard]] DrawingArea areaThatCanShowAnything() const override
    {
        return m_everyLine ? DrawingArea{} : PixelSurface::areaThatCanShowAnything();
    }
    long lines = 0;
    long runs = 0;

private:
    bool m_everyLine;
    bool m_takesRuns;
};

// A walk of count points of steps pixels' length at scale 15000, in segments begun at the
// given slots.
TrackData &Walk(unsigned seed, int count, double step, const std::vector<std::int32_t> &starts)
{
    TrackData &store = ScratchStore<0>();
    std::mt19937 random(seed);
    std::normal_distribution<double> turn(0.0, 0.4);
    double heading = 0, x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        heading += turn(random);
        x += std::cos(heading) * step / 15000;
        y += std::sin(heading) * step / 15000;
        AppendTrackPoint(store, {float(x), float(y), 0, 0, 0, i, i});
        // An elevation that climbs and falls, missing at some points.
        store.Values[std::size_t(PointValue::Elevation)][std::size_t(i)] =
            i % 97 == 5 ? NAN : float(400 + 50 * std::sin(i / 300.0));
    }
    store.KeptValues = 1 << int(PointValue::Elevation);
    store.SegmentCount = 0;
    for (const std::int32_t start : starts) {
        store.SegmentStart[store.SegmentCount++] = start;
    }
    store.DrawScale = 15000;
    return store;
}

// The walk moved by degrees north, bounds and all.
TrackData &MovedNorth(TrackData &store, float degrees)
{
    for (std::int32_t i = 0; i < store.PointCount; ++i) {
        store.Y[std::size_t(i)] += degrees;
    }
    store.MinY += degrees;
    store.MaxY += degrees;
    return store;
}

// Draws store in view leaving lines out, drawing every line, through steps made by the first
// drawing and kept for the next on a surface that takes only lines, and from the steps' tiles:
// the same pixels; through the steps the same lines, and from the tiles none.
void ExpectTheSamePixelsEveryWay(const TrackData &store, const DrawView &view)
{
    std::vector<Pixel> quick(std::size_t(Width) * Height), every(std::size_t(Width) * Height);
    CountingSurface leaving(quick, false, false), all(every, true);
    DrawTrack(leaving, store, view);
    DrawTrack(all, store, view);
    ASSERT_TRUE(quick == every);
    EXPECT_LE(leaving.lines, all.lines);
    DrawnSteps steps, tiled;
    for (const bool made : {false, true}) {
        SCOPED_TRACE(made ? "steps kept" : "steps made");
        std::vector<Pixel> stepped(std::size_t(Width) * Height),
            painted(std::size_t(Width) * Height);
        CountingSurface visiting(stepped, false, false), filling(painted, false);
        DrawTrack(visiting, store, view, steps);
        DrawTrack(filling, store, view, tiled);
        ASSERT_TRUE(stepped == every);
        EXPECT_EQ(visiting.lines, leaving.lines);
        EXPECT_TRUE(steps.madeFor(store, view.projection));
        ASSERT_TRUE(painted == every);
        EXPECT_TRUE(tiled.tiles.usable);
        // The first drawing at the scale by the lines, the next from the tiles.
        EXPECT_EQ(filling.lines, made ? 0 : leaving.lines);
    }
}

TEST(FullDetail, LeavingLinesOutChangesNoPixel)
{
    const struct
    {
        const char *name;
        int count;
        double step; // pixels a point
        std::vector<std::int32_t> starts;
        PanOffset pan;
    } cases[] = {
        {"DenseOnePixelManyPoints", 20000, 0.05, {0}, {}},
        {"DenseWithSegmentsInsideSamePixelRuns", 20000, 0.05, {0, 7, 8, 4001, 4002, 19999}, {}},
        {"Sparse", 3000, 6.0, {0, 1500}, {}},
        {"LeavingAndReEntering", 20000, 1.5, {0, 2500, 9000}, {-400, 300}},
        {"OnePointSegments", 50, 3.0, {0, 1, 2, 3, 10, 49}, {}},
        {"MostlyOffTheCanvas", 20000, 0.4, {0, 10000}, {-3000, 2500}},
    };
    for (const auto &c : cases) {
        for (const ColourBy colouring : {ColourBy::Time, ColourBy::Elevation}) {
            for (unsigned seed = 1; seed <= 3; ++seed) {
                SCOPED_TRACE(std::string(c.name) + " by " + std::string(ColouringName(colouring)) +
                             ", seed " + std::to_string(seed));
                ExpectTheSamePixelsEveryWay(Walk(seed, c.count, c.step, c.starts),
                                            DrawView{c.pan, colouring});
            }
        }
    }
    // The dense walk paints few pixels: most of its lines are left out.
    const TrackData &dense = Walk(1, 20000, 0.05, {0});
    std::vector<Pixel> pixels(std::size_t(Width) * Height);
    CountingSurface leaving(pixels, false), all(pixels, true);
    DrawTrack(leaving, dense);
    DrawTrack(all, dense);
    EXPECT_LT(leaving.lines * 10, all.lines);
}

// A redraw paints the steps' pixels from tiles made as they are first needed and kept: at every
// pan of a drag across the track, tile edges crossing it anywhere, the same pixels as every
// line drawn; whichever the colouring, from the same tiles; at device pixels too, where every
// line is worked out by the general path (so its pixels must not depend on where it lies); and
// with lines far longer than a tile, and a canvas larger than one.
TEST(FullDetail, TilesPaintTheLinesPixelsAtEveryPan)
{
    const struct
    {
        const char *name;
        int count;
        double step;
        std::vector<std::int32_t> starts;
        std::int32_t scale, ratio, width, height;
    } cases[] = {
        {"DenseZoomedIn", 20000, 0.05, {0, 7, 8, 4001, 19999}, 60000, 1, Width, Height},
        {"LongLines", 300, 90.0, {0, 150}, 15000, 1, Width, Height},
        {"AtTwiceTheDevicePixels", 6000, 0.8, {0, 3000}, 15000, 2, 2 * Width, 2 * Height},
        {"AtThriceOnALargeCanvas", 3000, 1.5, {0}, 20000, 3, 1700, 1500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = Walk(9, c.count, c.step, c.starts);
        store.DrawScale = c.scale;
        DrawnSteps steps;
        const std::size_t size = std::size_t(c.width) * std::size_t(c.height);
        for (int move = 0; move < 12; ++move) {
            // Back and forth and far off the track, to tiles kept and to new ones.
            const PanOffset pan{(move % 6) * -173 + (move / 6) * 61, (move % 4) * -131 + 40};
            const ColourBy colouring = move % 3 == 2 ? ColourBy::Elevation : ColourBy::Time;
            const DrawView view{pan, colouring, MapProjection::Degrees, c.ratio};
            SCOPED_TRACE("move " + std::to_string(move));
            std::vector<Pixel> painted(size), every(size);
            CountingSurface filling(painted, false, true, c.width, c.height);
            CountingSurface all(every, true, true, c.width, c.height);
            DrawTrack(filling, store, view, steps);
            DrawTrack(all, store, view);
            ASSERT_TRUE(painted == every);
            EXPECT_EQ(filling.lines == 0, move > 0);
            EXPECT_EQ(filling.paintedAnything(), all.paintedAnything());
        }
        EXPECT_TRUE(steps.tiles.usable);
        EXPECT_GT(steps.tiles.tiles.size(), 4u) << "the drag visits several tiles";
    }
}

// In "mercator", near Helsinki, where its rows lie twice as far apart as in "degrees", and
// beyond the map's northern limit, where every point is held on one row.
TEST(FullDetail, LeavingLinesOutChangesNoPixelInMercator)
{
    const struct
    {
        const char *name;
        int count;
        double step;
        std::vector<std::int32_t> starts;
        PanOffset pan;
        float movedNorth;
    } cases[] = {
        {"DenseWithSegments", 20000, 0.05, {0, 7, 8, 4001, 4002, 19999}, {}, 60.2f},
        {"Sparse", 3000, 6.0, {0, 1500}, {}, 60.2f},
        {"LeavingAndReEntering", 20000, 1.5, {0, 2500, 9000}, {-400, 300}, 60.2f},
        {"MostlyOffTheCanvas", 20000, 0.4, {0, 10000}, {-3000, 2500}, -45.0f},
        {"PastTheNorthLimit", 5000, 1.5, {0, 2500}, {}, 85.2f},
    };
    for (const auto &c : cases) {
        for (unsigned seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            ExpectTheSamePixelsEveryWay(
                MovedNorth(Walk(seed, c.count, c.step, c.starts), c.movedNorth),
                DrawView{c.pan, ColourBy::Elevation, MapProjection::Mercator});
        }
    }
}

// Steps made in one projection place the points as that one does: the other makes its own.
TEST(FullDetail, StepsFollowTheProjection)
{
    TrackData &store = MovedNorth(Walk(6, 8000, 0.6, {0, 3000}), 60.2f);
    DrawnSteps steps;
    const struct
    {
        MapProjection projection;
        std::int32_t scale;
    } drawings[] = {
        {MapProjection::Degrees, 15000},  {MapProjection::Mercator, 15000},
        {MapProjection::Mercator, 15000}, {MapProjection::Degrees, 15000},
        {MapProjection::Mercator, 30000}, {MapProjection::Degrees, 30000},
    };
    for (const auto &d : drawings) {
        const bool mercator = d.projection == MapProjection::Mercator;
        SCOPED_TRACE(std::string(mercator ? "mercator" : "degrees") + " at " +
                     std::to_string(d.scale));
        store.DrawScale = d.scale;
        const DrawView view{{}, ColourBy::Time, d.projection};
        std::vector<Pixel> stepped(std::size_t(Width) * Height), every(std::size_t(Width) * Height);
        CountingSurface visiting(stepped, false), all(every, true);
        DrawTrack(visiting, store, view, steps);
        DrawTrack(all, store, view);
        ASSERT_TRUE(stepped == every);
        EXPECT_EQ(steps.projection, d.projection);
        EXPECT_TRUE(steps.madeFor(store, d.projection));
        EXPECT_FALSE(
            steps.madeFor(store, mercator ? MapProjection::Degrees : MapProjection::Mercator));
    }
}

// The ordinates worked out at the first drawing in "mercator" serve the track's later drawings
// at any scale, and a new track gets its own.
TEST(FullDetail, MercatorOrdinatesAreKeptForTheTrackAndMadeAgainForANewOne)
{
    const DrawView view{{}, ColourBy::Time, MapProjection::Mercator};
    const auto draw = [&view](const TrackData &store, DrawnSteps *steps) {
        std::vector<Pixel> pixels(std::size_t(Width) * Height);
        CountingSurface surface(pixels, false);
        if (steps != nullptr) {
            DrawTrack(surface, store, view, *steps);
        } else {
            DrawTrack(surface, store, view);
        }
        return pixels;
    };
    TrackData &store = MovedNorth(Walk(7, 3000, 2.0, {0}), 60.2f);
    DrawnSteps steps;
    ASSERT_TRUE(draw(store, &steps) == draw(store, nullptr));
    ASSERT_EQ(steps.mercator.values.size(), std::size_t(store.PointCount));
    // Kept: an ordinate changed by hand moves its point in the next drawing, at a new scale.
    store.DrawScale = 20000;
    std::int32_t shown = 1500; // a point well inside the canvas
    for (;; ++shown) {
        ASSERT_LT(shown, store.PointCount);
        const auto centre = DrawnCentreOf(store, view, shown);
        if (centre->x > 20 && centre->x < Width - 20 && centre->y > 20 && centre->y < Height - 20) {
            break;
        }
    }
    steps.mercator.values[std::size_t(shown)] =
        MercatorOrdinate<DrawingExtended>(store.Y[std::size_t(shown)] + 0.002f);
    EXPECT_FALSE(draw(store, &steps) == draw(store, nullptr));
    EXPECT_EQ(steps.scale, 20000);
    // A new track, though its steps are kept by the same holder: its own ordinates.
    for (const int count : {3000, 2500}) { // as many points as the last track, then fewer
        TrackData &next = MovedNorth(Walk(8, count, 2.0, {0}), 59.0f);
        SCOPED_TRACE(count);
        EXPECT_TRUE(draw(next, &steps) == draw(next, nullptr));
        EXPECT_TRUE(steps.mercator.madeFor(next));
    }
}

TEST(FullDetail, StepsFollowTheScaleAndBoundsAndStandAsideForAnError)
{
    TrackData &store = Walk(5, 5000, 0.3, {0, 2000});
    DrawnSteps steps;
    for (const std::int32_t scale : {15000, 50000, 15000, 500}) {
        store.DrawScale = scale;
        std::vector<Pixel> stepped(std::size_t(Width) * Height), every(std::size_t(Width) * Height);
        CountingSurface visiting(stepped, false), all(every, true);
        DrawTrack(visiting, store, DrawView{}, steps);
        DrawTrack(all, store);
        ASSERT_TRUE(stepped == every) << scale;
        EXPECT_EQ(steps.scale, scale);
    }
    // A track with a point no integer can hold (new steps for it): the drawing stops there,
    // with the lines before it, as without steps.
    store.X[3000] = 3e38f;
    steps = DrawnSteps{};
    std::vector<Pixel> stepped(std::size_t(Width) * Height), plain(std::size_t(Width) * Height);
    CountingSurface visiting(stepped, false), leaving(plain, false);
    EXPECT_THROW(DrawTrack(visiting, store, DrawView{}, steps), FloatingPointError);
    EXPECT_THROW(DrawTrack(leaving, store), FloatingPointError);
    EXPECT_TRUE(stepped == plain);
    EXPECT_FALSE(steps.usable);
}

// A redraw tells a block of steps off the canvas by the bounds kept with the steps: they must
// be those of every point from the block's first step to its last, segment by segment.
TEST(FullDetail, EachBlockOfStepsKeepsTheBoundsOfThePointsItSpans)
{
    const TrackData &store = Walk(4, 9000, 0.7, {0, 7, 8, 3001, 8999});
    std::vector<Pixel> pixels(std::size_t(Width) * Height);
    CountingSurface surface(pixels, false);
    DrawnSteps steps;
    DrawTrack(surface, store, DrawView{}, steps);
    ASSERT_TRUE(steps.usable);
    std::size_t block = 0;
    for (std::size_t k = 0; k < steps.segmentEnds.size(); ++k) {
        const std::int32_t from = k == 0 ? 0 : steps.segmentEnds[k - 1];
        for (std::int32_t first = from; first < steps.segmentEnds[k];
             first += DrawnSteps::BlockLength) {
            const std::int32_t last =
                std::min(first + DrawnSteps::BlockLength, steps.segmentEnds[k]) - 1;
            DrawnSteps::BlockBounds expected{store.X[std::size_t(steps.slots[std::size_t(first)])],
                                             0, 0, 0, true};
            expected.highX = expected.lowX;
            expected.lowY = expected.highY = store.Y[std::size_t(steps.slots[std::size_t(first)])];
            for (std::int32_t slot = steps.slots[std::size_t(first)];
                 slot <= steps.slots[std::size_t(last)]; ++slot) {
                expected.lowX = std::min(expected.lowX, store.X[std::size_t(slot)]);
                expected.highX = std::max(expected.highX, store.X[std::size_t(slot)]);
                expected.lowY = std::min(expected.lowY, store.Y[std::size_t(slot)]);
                expected.highY = std::max(expected.highY, store.Y[std::size_t(slot)]);
            }
            SCOPED_TRACE("segment " + std::to_string(k) + ", steps from " + std::to_string(first));
            ASSERT_LT(block, steps.blocks.size());
            const DrawnSteps::BlockBounds &kept = steps.blocks[block++];
            EXPECT_EQ(kept.lowX, expected.lowX);
            EXPECT_EQ(kept.highX, expected.highX);
            EXPECT_EQ(kept.lowY, expected.lowY);
            EXPECT_EQ(kept.highY, expected.highY);
            EXPECT_TRUE(kept.ordered);
        }
    }
    EXPECT_EQ(block, steps.blocks.size());
    EXPECT_GT(steps.blocks.size(), steps.segmentEnds.size()); // segments of several blocks
}

TEST(FullDetail, ThePenIsLiftedBetweenSegments)
{
    TrackData &store = ScratchStore<0>();
    for (const auto &[x, y] :
         {std::pair{0.0f, 0.0f}, {0.001f, 0.0f}, {0.002f, -0.001f}, {0.003f, -0.001f}}) {
        AppendTrackPoint(store, {x, y, 0, 0, 0, store.PointCount, store.PointCount});
    }
    store.SegmentCount = 3; // {0, 1}, {2}, {3}: the middle one a point alone
    store.SegmentStart[0] = 0;
    store.SegmentStart[1] = 2;
    store.SegmentStart[2] = 3;
    RecordingSurface surface;
    DrawTrack(surface, store);
    EXPECT_THAT(surface.calls,
                ElementsAre("repaint", "messages", "width 5", "move 25, 65", "colour (0, 0, 0)",
                            "line 25, 65", "colour (0, 255, 170)", "line 40, 65", "move 55, 80",
                            "colour (255, 85, 0)", "line 55, 80", "move 70, 80",
                            "colour (255, 255, 255)", "line 70, 80"));
}

TEST(FullDetail, NoPixelLiesOnTheLineAcrossAGap)
{
    TrackData &store = ScratchStore<0>();
    // Two strokes 300 pixels apart on one row; the gap between them is never travelled.
    for (const float x : {0.0f, 0.002f, 0.022f, 0.024f}) {
        AppendTrackPoint(store, {x, 0.0f, 0, 0, 0, store.PointCount, store.PointCount});
    }
    store.SegmentCount = 2;
    store.SegmentStart[0] = 0;
    store.SegmentStart[1] = 2;
    std::vector<Pixel> pixels(std::size_t(Width) * Height);
    CountingSurface surface(pixels, false);
    DrawTrack(surface, store);
    const int row = 65;
    EXPECT_NE(pixels[std::size_t(row) * Width + 30], Ground); // on the first stroke
    for (int x = 25 + 30 + 4; x < 25 + 330 - 3; ++x) {
        ASSERT_EQ(pixels[std::size_t(row) * Width + std::size_t(x)], Ground) << x;
    }
    EXPECT_NE(pixels[std::size_t(row) * Width + 25 + 340], Ground); // on the second
}

} // namespace
