// A pan step with a map under the track, every tile at hand, against the same pan step without
// one, in one run: the track drawn as the window draws it, then the picture the window shows,
// the map (moved with the pan, the strips uncovered made) under the track's pixels, with its
// attribution.
#include "app/map/MapLayer.h"
#include "bench/BenchTrack.h"
#include "draw/DrawTrack.h"
#include "draw/PixelSurface.h"
#include "tests/support/TilePattern.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <map>

using namespace pelmora;

namespace {

constexpr int ClientWidth = 557;
constexpr int ClientHeight = 460;
constexpr Pixel Ground = 0xFFEFEFEF;

struct PanningCanvas
{
    QImage track{ClientWidth, ClientHeight, QImage::Format_RGB32};
    PaintedBox painted;
    DrawnSteps steps;
    int step = 0;

    PanningCanvas() { track.fill(Ground); }

    // The next pan of a drag, drawn.
    DrawView drawNext()
    {
        ++step;
        const DrawView view{{(step % 100) * 3 - 150, (step % 70) * 2 - 70}};
        PixelSurface surface(reinterpret_cast<Pixel *>(track.bits()), ClientWidth, ClientHeight,
                             ClientWidth, Ground, &painted);
        DrawTrack(surface, TrackStore, view, steps);
        return view;
    }
};

// The attribution's text takes Qt's fonts, and so an application; never a display.
void NeedFonts()
{
    static int argc = 1;
    static char name[] = "redraw_bench";
    static char *argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static const QGuiApplication application(argc, argv);
}

void BM_PanStepWithoutMap(benchmark::State &state)
{
    StoreWindingTrack(std::int32_t(state.range(0)), 15000);
    PanningCanvas canvas;
    for (auto _ : state) {
        canvas.drawNext();
        benchmark::DoNotOptimize(canvas.track.constBits());
    }
}
BENCHMARK(BM_PanStepWithoutMap)->Arg(WalkPoints)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_PanStepWithMap(benchmark::State &state)
{
    NeedFonts();
    StoreWindingTrack(std::int32_t(state.range(0)), 15000);
    PanningCanvas canvas;
    QImage shown(ClientWidth, ClientHeight, QImage::Format_RGB32);
    std::map<TileKey, QImage> cached; // every tile the pan needs, made once
    // Made before the timing, as a window's tiles at hand were decoded before the drag: the
    // pans repeat after 700 steps.
    for (int step = 1; step <= 700; ++step) {
        const DrawView view{{(step % 100) * 3 - 150, (step % 70) * 2 - 70}};
        const DrawingFrame frame = DrawingFrame::Of(TrackStore, view);
        for (const TileKey &key : TilesNeeded(CanvasPlane(frame), ClientWidth, ClientHeight,
                                              TileLevelForScale(frame.scale))) {
            if (!cached.contains(key)) {
                cached.emplace(key, testing::PatternTile(key.column, key.row));
            }
        }
    }
    const auto tileAt = [&cached](const TileKey &key) {
        auto found = cached.find(key);
        if (found == cached.end()) {
            found = cached.emplace(key, testing::PatternTile(key.column, key.row)).first;
        }
        return found->second;
    };
    const QString attribution = QStringLiteral("\u00a9 OpenStreetMap contributors");
    MapUnderlay underlay; // the window's: kept from one pan step to the next
    for (auto _ : state) {
        const DrawView view = canvas.drawNext();
        const DrawingFrame frame = DrawingFrame::Of(TrackStore, view);
        underlay.update(frame, shown.size(), TileLevelForScale(frame.scale), tileAt, Ground, {}, 0);
        underlay.layTrackOver(canvas.track, canvas.painted, Ground, shown);
        PaintAttribution(shown, attribution, &canvas.track, Ground);
        benchmark::DoNotOptimize(shown.constBits());
    }
    state.counters["tiles"] = double(cached.size());
}
BENCHMARK(BM_PanStepWithMap)->Arg(WalkPoints)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace
