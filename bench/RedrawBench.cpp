// Redraws through DrawTrack and the pixel surface the window's canvas is made of, into a
// canvas of the window's client size, with no window library: the window's surface is this
// surface over its image's pixels.
#include "bench/BenchTrack.h"
#include "draw/DrawTrack.h"
#include "draw/PixelSurface.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

constexpr int ClientWidth = 557;
constexpr int ClientHeight = 460;
constexpr Pixel Ground = 0xFFF0F0F0; // the window's light grey

// The window's canvas: rows of pixels of the client size, and what it knows of its painted
// pixels, both outliving each drawing.
struct Canvas
{
    std::vector<Pixel> pixels =
        std::vector<Pixel>(std::size_t{ClientWidth} * std::size_t{ClientHeight}, Ground);
    PaintedBox painted;

    void draw(DrawnSteps &steps, PanOffset pan = {}, ColourBy colouring = ColourBy::Time,
              MapProjection projection = MapProjection::Degrees)
    {
        PixelSurface surface(pixels.data(), ClientWidth, ClientHeight, ClientWidth, Ground,
                             &painted);
        DrawTrack(surface, TrackStore, DrawView{pan, colouring, projection}, steps);
    }
};

// Redraws the store into the canvas, as the window does, once an iteration: the track's steps
// at its scale outlive each drawing too. "steps" is how many slots a redraw may visit.
void RedrawEachIteration(benchmark::State &state)
{
    Canvas canvas;
    DrawnSteps steps;
    for (auto _ : state) {
        canvas.draw(steps);
    }
    state.counters["steps"] = double(steps.slots.size());
}

void BM_RedrawAtCapacity(benchmark::State &state)
{
    StoreWindingTrack(WalkPoints, std::int32_t(state.range(0)));
    RedrawEachIteration(state);
    state.SetLabel("scale " + std::to_string(state.range(0)));
}
// At 15000 the whole track is on the canvas; at 50000 about a third of it is, and the rest
// goes through the path that leaves out what cannot show.
BENCHMARK(BM_RedrawAtCapacity)->Arg(15000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// A track three times the canvas's size at the starting scale: it leaves the canvas and comes
// back again and again, so blocks of points lie partly on it.
void BM_RedrawLeavingAndReentering(benchmark::State &state)
{
    StoreWindingTrack(WalkPoints, 15000, 3.0);
    RedrawEachIteration(state);
}
BENCHMARK(BM_RedrawLeavingAndReentering)->Unit(benchmark::kMicrosecond);

// One step of a drag: the drawing redrawn a few pixels on from the last, as the window does
// for each mouse move.
void BM_RedrawPanStep(benchmark::State &state)
{
    StoreWindingTrack(WalkPoints, 15000);
    Canvas canvas;
    DrawnSteps steps;
    PanOffset pan;
    int step = 0;
    for (auto _ : state) {
        ++step;
        pan.x = (step % 100) * 3 - 150;
        pan.y = (step % 70) * 2 - 70;
        canvas.draw(steps, pan);
    }
}
BENCHMARK(BM_RedrawPanStep)->Unit(benchmark::kMicrosecond);

// A track ten times larger at the slider's right end: nearly every line lies off the canvas.
void BM_RedrawMostlyOffCanvas(benchmark::State &state)
{
    StoreWindingTrack(WalkPoints, 50000, 10.0);
    RedrawEachIteration(state);
    const auto visible = ClientWidth * ClientHeight / (0.3 * 50000 * 0.25 * 50000);
    state.counters["visible_fraction"] = visible;
}
BENCHMARK(BM_RedrawMostlyOffCanvas)->Unit(benchmark::kMicrosecond);

// A walk of a million points, one a second, against the same walk thinned to ten thousand:
// fitted to the window (15000) and at the slider's right end (50000). The first drawing at a
// scale, which makes the steps, is timed apart.
void BM_RedrawMillionPointWalk(benchmark::State &state)
{
    StoreWindingTrack(1000000, std::int32_t(state.range(0)));
    RedrawEachIteration(state);
    state.SetLabel("scale " + std::to_string(state.range(0)));
}
BENCHMARK(BM_RedrawMillionPointWalk)->Arg(15000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_RedrawSameWalkThinnedTo10000(benchmark::State &state)
{
    StoreEveryNth(1000000, 100, std::int32_t(state.range(0)));
    RedrawEachIteration(state);
    state.SetLabel("scale " + std::to_string(state.range(0)));
}
BENCHMARK(BM_RedrawSameWalkThinnedTo10000)->Arg(15000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_FirstDrawingOfAMillionPointWalkAtAScale(benchmark::State &state)
{
    StoreWindingTrack(1000000, 15000);
    Canvas canvas;
    for (auto _ : state) {
        DrawnSteps steps;
        canvas.draw(steps);
    }
}
BENCHMARK(BM_FirstDrawingOfAMillionPointWalkAtAScale)->Unit(benchmark::kMicrosecond);

// The same redraw coloured by the track's time and by its elevation (a value at every point,
// some missing), of the 10000-point walk, where the colours weigh most against the lines, and
// of the million-point walk, both fitted.
void BM_RedrawColouredBy(benchmark::State &state)
{
    StoreWindingTrack(std::int32_t(state.range(0)), 15000);
    auto &elevation = TrackStore.Values[std::size_t(PointValue::Elevation)];
    for (std::int32_t i = 0; i < TrackStore.PointCount; ++i) {
        elevation[std::size_t(i)] = i % 500 == 7 ? NAN : float(300 + 80 * std::sin(i / 2000.0));
    }
    TrackStore.KeptValues = 1 << int(PointValue::Elevation);
    const auto colouring = state.range(1) == 0 ? ColourBy::Time : ColourBy::Elevation;
    Canvas canvas;
    DrawnSteps steps;
    for (auto _ : state) {
        canvas.draw(steps, {}, colouring);
    }
    TrackStore.KeptValues = 0;
    state.SetLabel(std::string(ColouringName(colouring)));
}
BENCHMARK(BM_RedrawColouredBy)
    ->Args({WalkPoints, 0})
    ->Args({WalkPoints, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMicrosecond);

MapProjection ProjectionOf(std::int64_t arg)
{
    return arg == 0 ? MapProjection::Degrees : MapProjection::Mercator;
}

// The same redraws in either projection: the 10000-point walk and the million-point one, fitted
// (15000) and at the slider's right end (50000). "mercator" reads each step's ordinate, worked
// out at the track's first drawing in it and kept with the steps, where "degrees" reads the
// latitude. Near 38 N, where the walk lies, "mercator" draws it a quarter taller, with more
// steps; moved to the equator, where both draw the same pixels, what is left between them is
// the cost of the projection itself.
void BM_RedrawInProjection(benchmark::State &state)
{
    StoreWindingTrack(std::int32_t(state.range(0)), std::int32_t(state.range(1)));
    const bool atTheEquator = state.range(3) != 0;
    if (atTheEquator) {
        for (std::int32_t i = 0; i < TrackStore.PointCount; ++i) {
            TrackStore.Y[std::size_t(i)] -= 37.76f;
        }
        TrackStore.MinY -= 37.76f;
        TrackStore.MaxY -= 37.76f;
    }
    const MapProjection projection = ProjectionOf(state.range(2));
    Canvas canvas;
    DrawnSteps steps;
    canvas.draw(steps, {}, ColourBy::Time, projection); // the first, timed apart below
    for (auto _ : state) {
        canvas.draw(steps, {}, ColourBy::Time, projection);
    }
    state.counters["steps"] = double(steps.slots.size());
    state.SetLabel(std::string(projection == MapProjection::Mercator ? "mercator" : "degrees") +
                   " at " + std::to_string(state.range(1)) + (atTheEquator ? ", equator" : ""));
}
BENCHMARK(BM_RedrawInProjection)
    ->Args({WalkPoints, 15000, 0, 0})
    ->Args({WalkPoints, 15000, 1, 0})
    ->Args({WalkPoints, 50000, 0, 0})
    ->Args({WalkPoints, 50000, 1, 0})
    ->Args({1000000, 15000, 0, 0})
    ->Args({1000000, 15000, 1, 0})
    ->Args({1000000, 50000, 0, 0})
    ->Args({1000000, 50000, 1, 0})
    ->Args({1000000, 15000, 0, 1})
    ->Args({1000000, 15000, 1, 1})
    ->Args({1000000, 50000, 0, 1})
    ->Args({1000000, 50000, 1, 1})
    ->Unit(benchmark::kMicrosecond);

// The first drawing of the million-point walk in either projection, steps made and, in
// "mercator", every point's ordinate worked out; and the first at a new scale (a zoom), where
// the ordinates are kept and only the steps are made again.
void BM_FirstDrawingOfAMillionPointWalkInProjection(benchmark::State &state)
{
    StoreWindingTrack(1000000, 15000);
    const MapProjection projection = ProjectionOf(state.range(0));
    const bool zoom = state.range(1) != 0;
    Canvas canvas;
    DrawnSteps kept;
    canvas.draw(kept, {}, ColourBy::Time, projection);
    for (auto _ : state) {
        if (zoom) {
            TrackStore.DrawScale = TrackStore.DrawScale == 15000 ? 15001 : 15000;
            canvas.draw(kept, {}, ColourBy::Time, projection);
        } else {
            DrawnSteps steps;
            canvas.draw(steps, {}, ColourBy::Time, projection);
        }
    }
    state.SetLabel(std::string(projection == MapProjection::Mercator ? "mercator" : "degrees") +
                   (zoom ? ", at a new scale" : ", a new track"));
}
BENCHMARK(BM_FirstDrawingOfAMillionPointWalkInProjection)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
