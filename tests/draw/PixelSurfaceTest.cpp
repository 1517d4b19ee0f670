#include "draw/PixelSurface.h"
#include "draw/DrawTrack.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

using namespace pelmora;

namespace {

constexpr Pixel Ground = 0xFFD4D0C8;

// Pixels as the window's canvas holds them, row after row.
struct Image
{
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;
    [[nodiscard]] Pixel pixel(int x, int y) const
    {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    void setPixel(int x, int y, Pixel value)
    {
        pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = value;
    }
    [[nodiscard]] Image copy(int left, int top, int w, int h) const
    {
        Image part{w, h, {}};
        for (int y = top; y < top + h; ++y) {
            for (int x = left; x < left + w; ++x) {
                part.pixels.push_back(pixel(x, y));
            }
        }
        return part;
    }
    friend bool operator==(const Image &, const Image &) = default;
};

Image Blank(int width = 60, int height = 40, Pixel ground = Ground)
{
    return {width, height, std::vector<Pixel>(std::size_t(width) * std::size_t(height), ground)};
}

int CountPixels(const Image &image, Pixel colour)
{
    return int(std::count(image.pixels.begin(), image.pixels.end(), colour));
}

Pixel Rgb(int red, int green, int blue)
{
    return 0xFF000000u | Pixel(red) << 16 | Pixel(green) << 8 | Pixel(blue);
}

// The pixel surface over an image, as the window's surface is over its canvas: what it has
// painted is told to the box when the messages may run.
class CanvasSurface : public PixelSurface
{
public:
    explicit CanvasSurface(Image &image, Pixel background = Ground, PaintedBox *painted = nullptr)
        : PixelSurface(image.pixels.data(), image.width, image.height, image.width, background,
                       painted)
    {
    }
    void processPendingMessages() override { publishPainted(); }
};

TEST(PixelSurface, RepaintFillsWithTheBackground)
{
    Image image = Blank();
    image.setPixel(3, 3, Rgb(1, 2, 3));
    CanvasSurface(image).repaintNow();
    EXPECT_EQ(CountPixels(image, Ground), 60 * 40);
}

TEST(PixelSurface, AFivePixelPenDrawsFiveRowsWithRoundEnds)
{
    Image image = Blank();
    CanvasSurface surface(image);
    surface.setPenWidth(5);
    surface.setPenColour(0x000000FF); // red, as 0x00BBGGRR
    surface.moveTo(10, 20);
    surface.lineTo(40, 20);
    const Pixel red = Rgb(255, 0, 0);
    for (int y = 18; y <= 22; ++y) {
        EXPECT_EQ(image.pixel(25, y), red) << y;
    }
    EXPECT_EQ(image.pixel(25, 17), Ground);
    EXPECT_EQ(image.pixel(25, 23), Ground);
    // Round ends reach 2 pixels past each end on the line, less off it.
    EXPECT_EQ(image.pixel(8, 20), red);
    EXPECT_EQ(image.pixel(7, 20), Ground);
    EXPECT_EQ(image.pixel(8, 18), Ground);
    EXPECT_EQ(image.pixel(42, 20), red);
}

TEST(PixelSurface, ATurnLeavesNoNotchAtTheJoin)
{
    Image image = Blank();
    CanvasSurface surface(image);
    surface.setPenWidth(5);
    surface.setPenColour(0);
    surface.moveTo(10, 30);
    surface.lineTo(30, 30);
    surface.lineTo(30, 10);
    // Outside corner of the right angle: covered by the round join within the pen's radius.
    EXPECT_EQ(image.pixel(31, 31), Rgb(0, 0, 0));
    EXPECT_EQ(image.pixel(32, 31), Rgb(0, 0, 0));
    EXPECT_EQ(image.pixel(30, 32), Rgb(0, 0, 0));
}

TEST(PixelSurface, AZeroLengthLineIsARoundDot)
{
    Image image = Blank();
    CanvasSurface surface(image);
    surface.setPenWidth(5);
    surface.setPenColour(0);
    surface.moveTo(20, 20);
    surface.lineTo(20, 20);
    EXPECT_EQ(CountPixels(image, Rgb(0, 0, 0)), 21); // the pixels within 2.5 of the centre
}

TEST(PixelSurface, LinesFarOutsideAreClippedWhereTheyRun)
{
    Image image = Blank();
    CanvasSurface surface(image);
    surface.setPenWidth(5);
    surface.setPenColour(0x00FF0000); // blue
    // A line on y = x through the image from far up-left to far down-right.
    surface.moveTo(-2000000000, -2000000000);
    surface.lineTo(2000000000, 2000000000);
    EXPECT_EQ(image.pixel(5, 5), Rgb(0, 0, 255));
    EXPECT_EQ(image.pixel(39, 39), Rgb(0, 0, 255));
    EXPECT_EQ(image.pixel(39, 5), Ground);
    // Wholly outside: nothing.
    Image untouched = Blank();
    CanvasSurface other(untouched);
    other.setPenWidth(5);
    other.moveTo(-100, -100);
    other.lineTo(2000000000, -50);
    EXPECT_EQ(CountPixels(untouched, Ground), 60 * 40);
}

// Lines 1 to 3 pixels outside each edge: the 5-pixel stroke of the nearer ones reaches in, and
// must be drawn exactly as on a larger canvas, however the surface skips lines that miss.
TEST(PixelSurface, LinesJustOutsideAnEdgeDrawWhatTheirStrokeReachesIn)
{
    constexpr int Width = 60, Height = 40, Margin = 10;
    struct Line
    {
        int ax, ay, bx, by;
    };
    std::vector<Line> lines;
    for (int d = 1; d <= 3; ++d) {
        lines.push_back({-d, 5, -d, 30});                         // left of the canvas
        lines.push_back({Width - 1 + d, 5, Width - 1 + d, 30});   // right
        lines.push_back({5, -d, 50, -d});                         // above
        lines.push_back({5, Height - 1 + d, 50, Height - 1 + d}); // below
    }
    for (const Line &line : lines) {
        SCOPED_TRACE(std::to_string(line.ax) + "," + std::to_string(line.ay));
        Image image = Blank(Width, Height);
        CanvasSurface surface(image);
        surface.setPenWidth(5);
        surface.moveTo(line.ax, line.ay);
        surface.lineTo(line.bx, line.by);

        Image larger = Blank(Width + 2 * Margin, Height + 2 * Margin);
        CanvasSurface reference(larger);
        reference.setPenWidth(5);
        reference.moveTo(line.ax + Margin, line.ay + Margin);
        reference.lineTo(line.bx + Margin, line.by + Margin);
        EXPECT_EQ(image, larger.copy(Margin, Margin, Width, Height));
        const bool reachesIn = std::abs(line.ax - line.bx) + std::abs(line.ay - line.by) > 0 &&
                               CountPixels(image, Ground) < Width * Height;
        const int distance =
            std::max({-line.ax, line.ax - (Width - 1), -line.ay, line.ay - (Height - 1)});
        EXPECT_EQ(reachesIn, distance <= 2) << distance;
        EXPECT_EQ(surface.paintedAnything(), distance <= 2);
    }
}

TEST(PixelSurface, APanShiftsEveryPixel)
{
    Image plain = Blank(), panned = Blank();
    CanvasSurface still(plain), moved(panned);
    moved.setPan({7, -3});
    for (CanvasSurface *surface : {&still, &moved}) {
        surface->setPenWidth(5);
        surface->setPenColour(0x0000FF00);
        surface->moveTo(10, 20);
        surface->lineTo(30, 25);
    }
    EXPECT_EQ(panned.copy(7, 0, 53, 37), plain.copy(0, 3, 53, 37));
}

// The same surface told to take every line: the drawing as it was before any was left out.
class EveryLineSurface : public CanvasSurface
{
public:
    using CanvasSurface::CanvasSurface;
    [[nodiscard]] DrawingArea areaThatCanShowAnything() const override { return {}; }
};

// Tracks that leave the canvas and come back, drawn with the lines that miss it left out and
// with every line: pixel for pixel the same, panned or not, at every scale.
TEST(PixelSurface, LeavingOutTheLinesThatMissTheCanvasChangesNoPixel)
{
    std::mt19937 random(11);
    std::normal_distribution<double> turn(0.0, 0.3);
    for (int round = 0; round < 24; ++round) {
        TrackData &store = ScratchStore<0>();
        double heading = 0, x = 0, y = 0;
        const double step = round % 3 == 0 ? 2e-5 : round % 3 == 1 ? 3e-4 : 4e-3;
        for (int i = 0; i < 10000; ++i) {
            heading += turn(random);
            x += std::cos(heading) * step;
            y += std::sin(heading) * step;
            AppendTrackPoint(store, {float(x), float(y), 0, 0, 0, i, i});
        }
        store.DrawScale = round % 2 ? 50000 : 15000;
        const PanOffset pan{round % 4 == 0 ? 0 : std::int64_t(random() % 4000) - 2000,
                            round % 4 == 0 ? 0 : std::int64_t(random() % 4000) - 2000};
        Image culled = Blank(557, 460), full = Blank(557, 460);
        CanvasSurface culling(culled);
        EveryLineSurface everything(full);
        DrawTrack(culling, store, DrawView{pan});
        DrawTrack(everything, store, DrawView{pan});
        ASSERT_EQ(culled, full) << "round " << round;
        EXPECT_EQ(culling.paintedAnything(), everything.paintedAnything());
    }
}

// Lines running along the canvas's edges a few pixels outside and in: those whose pen just
// reaches in must not be left out.
TEST(PixelSurface, LinesHuggingTheEdgesAreNotLeftOut)
{
    const int width = 557, height = 460;
    TrackData &store = ScratchStore<0>();
    // With the bounds' corner at (0, 0), pixel (25, 65) is X = 0, Y = 0, and 1/16384 is one
    // pixel at scale 16384, exactly.
    const auto at = [&](int px, int py) {
        AppendTrackPoint(store, {float(px - 25) / 16384.0f, float(65 - py) / 16384.0f, 0, 0, 0,
                                 store.PointCount, store.PointCount});
    };
    at(25, 65);
    for (int offset = -5; offset <= 4; ++offset) {
        at(-offset - 1, 0), at(-offset - 1, height - 1);        // left edge
        at(width + offset, 0), at(width + offset, height - 1);  // right edge
        at(0, -offset - 1), at(width - 1, -offset - 1);         // top edge
        at(0, height + offset), at(width - 1, height + offset); // bottom edge
    }
    store.DrawScale = 16384;
    store.MinX = 0.0f;
    store.MaxY = 0.0f;
    Image culled = Blank(width, height), full = Blank(width, height);
    CanvasSurface culling(culled);
    EveryLineSurface everything(full);
    DrawTrack(culling, store);
    DrawTrack(everything, store);
    EXPECT_EQ(culled, full);
}

} // namespace

namespace {

// The window's canvas outlives its drawings, and a clear touches only what they painted: each
// drawing on it must be what a drawing on a fresh canvas is, whatever came before. The lines
// run to every edge and past it, with pens of every width, so that a box a pixel too small
// shows.
TEST(PixelSurface, ADrawingOnTheSameCanvasLeavesNothingOfTheOnesBefore)
{
    constexpr int Width = 80, Height = 60;
    std::mt19937 random(17);
    Image kept = Blank(Width, Height);
    PaintedBox painted;
    Pixel background = Ground;
    for (int drawing = 0; drawing < 300; ++drawing) {
        SCOPED_TRACE(drawing);
        if (drawing % 50 == 49) {
            background = Rgb(int(random() % 256), 200, 100); // the palette changed
        }
        const int pen = 1 + int(random() % 9);
        const PanOffset pan{std::int64_t(random() % 21) - 10, std::int64_t(random() % 21) - 10};
        std::vector<std::pair<int, int>> ends;
        const int lines = 1 + int(random() % 4);
        for (int i = 0; i <= lines; ++i) {
            ends.emplace_back(int(random() % (Width + 20)) - 10,
                              int(random() % (Height + 20)) - 10);
        }
        const auto draw = [&](Image &image, PaintedBox *box) {
            CanvasSurface surface(image, background, box);
            surface.repaintNow();
            surface.setPan(pan);
            surface.setPenWidth(pen);
            surface.setPenColour(0x00336699);
            surface.moveTo(ends[0].first, ends[0].second);
            for (std::size_t i = 1; i < ends.size(); ++i) {
                surface.lineTo(ends[i].first, ends[i].second);
                if (i == 2) {
                    surface.processPendingMessages(); // the box is told in two parts
                }
            }
        };
        draw(kept, &painted);
        Image fresh = Blank(Width, Height);
        draw(fresh, nullptr);
        ASSERT_EQ(kept, fresh);
    }
}

} // namespace
