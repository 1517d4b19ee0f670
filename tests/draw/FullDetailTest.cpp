// Segments and long recordings in the drawing: the pen is lifted between segments, and the
// lines a window's drawing leaves out (those that miss the canvas, and those from the pen's
// pixel to itself that a later line paints over) change no pixel of it.
#include "draw/DrawTrack.h"
#include "draw/PixelSurface.h"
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

// The pixel surface as a window's is, counting its lines; or, told to, one that asks for every
// line, as the drawing is defined.
class CountingSurface : public PixelSurface
{
public:
    CountingSurface(std::vector<Pixel> &pixels, bool everyLine)
        : PixelSurface(pixels.data(), Width, Height, Width, Ground), m_everyLine(everyLine)
    {
    }
    void lineTo(std::int32_t x, std::int32_t y) override
    {
        ++lines;
        PixelSurface::lineTo(x, y);
    }
    [[nodiscard]] DrawingArea areaThatCanShowAnything() const override
    {
        return m_everyLine ? DrawingArea{} : PixelSurface::areaThatCanShowAnything();
    }
    long lines = 0;

private:
    bool m_everyLine;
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
                SCOPED_TRACE(std::string(c.name) + " by " + std::string(ColouringName(colouring)));
                const TrackData &store = Walk(seed, c.count, c.step, c.starts);
                std::vector<Pixel> quick(std::size_t(Width) * Height),
                    every(std::size_t(Width) * Height);
                CountingSurface leaving(quick, false), all(every, true);
                const DrawView view{c.pan, colouring};
                DrawTrack(leaving, store, view);
                DrawTrack(all, store, view);
                ASSERT_TRUE(quick == every) << "seed " << seed;
                EXPECT_LE(leaving.lines, all.lines);
                // Through the steps, made by the first drawing and kept for the next: the same
                // pixels and the same lines.
                DrawnSteps steps;
                for (const bool made : {false, true}) {
                    std::vector<Pixel> stepped(std::size_t(Width) * Height);
                    CountingSurface visiting(stepped, false);
                    DrawTrack(visiting, store, view, steps);
                    ASSERT_TRUE(stepped == every)
                        << "seed " << seed << (made ? ", steps kept" : "");
                    EXPECT_EQ(visiting.lines, leaving.lines);
                    EXPECT_TRUE(steps.madeFor(store));
                }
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
