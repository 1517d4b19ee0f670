// A drawing at a pixel ratio above 1, for a Hi-DPI screen: the same drawing at device pixels,
// each point ratio times its logical place, the pen ratio times as wide.
#include "draw/DrawTrack.h"
#include "draw/PixelSurface.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// Every call as data, with the pan the drawing gave, so that a test can place each point.
class PlacingSurface : public DrawingSurface
{
public:
    struct Call
    {
        char kind; // 'm'ove, 'l'ine, 'c'olour, 'w'idth
        std::int64_t x = 0, y = 0;
        Colour colour = 0;
        int width = 0;
    };
    std::vector<Call> calls;
    PanOffset pan;

    void repaintNow() override {}
    void processPendingMessages() override {}
    void setPan(PanOffset given) override { pan = given; }
    void setPenWidth(int width) override { calls.push_back({'w', 0, 0, 0, width}); }
    void setPenColour(Colour colour) override { calls.push_back({'c', 0, 0, colour, 0}); }
    // Placed on the canvas: the pan added, as the window's surface adds it.
    void moveTo(std::int32_t x, std::int32_t y) override
    {
        calls.push_back({'m', x + pan.x, y + pan.y});
    }
    void lineTo(std::int32_t x, std::int32_t y) override
    {
        calls.push_back({'l', x + pan.x, y + pan.y});
    }
};

// A wandering walk of count points, step pixels apart at scale, in one segment.
TrackData &Walk(unsigned seed, int count, double step, std::int32_t scale)
{
    TrackData &store = ScratchStore<0>();
    std::mt19937 random(seed);
    std::normal_distribution<double> turn(0.0, 0.4);
    double heading = 0, x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        heading += turn(random);
        x += std::cos(heading) * step / scale;
        y += std::sin(heading) * step / scale;
        AppendTrackPoint(store, {float(-3.25 + x), float(51.5 + y), 0, 0, 0, i, i});
    }
    MakeOneSegment(store);
    store.DrawScale = scale;
    return store;
}

TEST(PixelRatio, EachPointLandsRatioTimesItsLogicalPixelPlusLessThanOneLogicalPixel)
{
    const struct
    {
        const char *name = "";
        std::int32_t ratio = 1;
        std::int32_t scale = InitialDrawScale;
        double step = 1;
        PanOffset pan;
    } cases[] = {
        {"TwiceAtTheFirstScale", 2, 15000, 1.3, {}},
        {"TwiceFineSteps", 2, 37501, 0.37, {-211, 97}},
        {"ThreeTimesPanned", 3, 15000, 2.1, {40, -300}},
        {"ThreeTimesSmallScale", 3, 523, 0.9, {3, 5}},
        {"FourTimesLargestScale", 4, MaxDrawScale, 0.6, {-1000, -1000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const TrackData &store = Walk(seed, 3000, c.step, c.scale);
            PlacingSurface logical, device;
            DrawTrack(logical, store, DrawView{c.pan, ColourBy::Time, MapProjection::Degrees, 1});
            DrawTrack(device, store,
                      DrawView{c.pan, ColourBy::Time, MapProjection::Degrees, c.ratio});
            ASSERT_EQ(device.calls.size(), logical.calls.size());
            std::vector<int> subPixels(std::size_t(c.ratio), 0);
            for (std::size_t k = 0; k < logical.calls.size(); ++k) {
                const PlacingSurface::Call &one = logical.calls[k], &at = device.calls[k];
                ASSERT_EQ(at.kind, one.kind) << k;
                if (one.kind == 'w') {
                    EXPECT_EQ(one.width, TrackPenWidth);
                    EXPECT_EQ(at.width, TrackPenWidth * c.ratio);
                } else if (one.kind == 'c') {
                    ASSERT_EQ(at.colour, one.colour) << k;
                } else {
                    const std::int64_t dx = at.x - c.ratio * one.x, dy = at.y - c.ratio * one.y;
                    ASSERT_TRUE(dx >= 0 && dx < c.ratio && dy >= 0 && dy < c.ratio)
                        << "call " << k << ": (" << at.x << ", " << at.y << ") against (" << one.x
                        << ", " << one.y << ")";
                    ++subPixels[std::size_t(dx)];
                    ++subPixels[std::size_t(dy)];
                }
            }
            // The walk reaches every place within the logical pixel.
            for (std::int32_t part = 0; part < c.ratio; ++part) {
                EXPECT_GT(subPixels[std::size_t(part)], 0) << part;
            }
        }
    }
}

constexpr int Width = 300, Height = 200;
constexpr Pixel Ground = 0xFFEFEFEFu;

// The pixel surface over a canvas of the ratio's device pixels; or, told to, one that asks for
// every line, as the drawing is defined.
class DeviceCanvas : public PixelSurface
{
public:
    DeviceCanvas(std::vector<Pixel> &pixels, std::int32_t ratio, bool everyLine)
        : PixelSurface(Resized(pixels, ratio), Width * ratio, Height * ratio,
                       std::ptrdiff_t{Width} * ratio, Ground),
          m_everyLine(everyLine)
    {
    }
    [[nodiscard]] DrawingArea areaThatCanShowAnything() const override
    {
        return m_everyLine ? DrawingArea{} : PixelSurface::areaThatCanShowAnything();
    }

private:
    static Pixel *Resized(std::vector<Pixel> &pixels, std::int32_t ratio)
    {
        pixels.assign(std::size_t(Width * ratio) * std::size_t(Height * ratio), Ground);
        return pixels.data();
    }
    bool m_everyLine;
};

// The steps of a redraw (the points that land on a pixel of their own) are those of the
// device pixels: steps made at one ratio would leave out points that another tells apart.
TEST(PixelRatio, ARedrawAtAnotherRatioMakesItsOwnSteps)
{
    const struct
    {
        const char *name = "";
        double step = 1; // logical pixels a point
        PanOffset pan;
    } cases[] = {
        {"DenseWithinLogicalPixels", 0.3, {}},
        {"PartlyOffTheCanvas", 0.45, {-140, 60}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TrackData &store = Walk(7, 20000, c.step, 15000);
        DrawnSteps steps;
        for (const std::int32_t ratio : {1, 2, 1, 3, 2}) {
            SCOPED_TRACE("ratio " + std::to_string(ratio));
            const DrawView view{c.pan, ColourBy::Time, MapProjection::Degrees, ratio};
            std::vector<Pixel> stepped, every;
            DeviceCanvas visiting(stepped, ratio, false), all(every, ratio, true);
            DrawTrack(visiting, store, view, steps);
            DrawTrack(all, store, view);
            EXPECT_TRUE(steps.madeFor(store, MapProjection::Degrees, ratio));
            ASSERT_TRUE(stepped == every);
            ASSERT_TRUE(visiting.paintedAnything());
        }
    }
}

} // namespace
