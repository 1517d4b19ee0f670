// A pan step with a map under the track, every tile at hand, against the same pan step without
// one, in one run: the track drawn as the window draws it, the map made for the view the
// drawing shows, its attribution on it, and the track laid over it as the window shows it.
#include "app/map/MapLayer.h"
#include "bench/BenchTrack.h"
#include "draw/DrawTrack.h"
#include "draw/PixelSurface.h"
#include "tests/support/TilePattern.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QString>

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
    StoreWindingTrack(std::int32_t(state.range(0)), 15000);
    PanningCanvas canvas;
    QImage map(ClientWidth, ClientHeight, QImage::Format_RGB32);
    QImage shown(ClientWidth, ClientHeight, QImage::Format_RGB32);
    std::map<TileKey, QImage> cached; // every tile the pan needs, made once
    const auto tileAt = [&cached](const TileKey &key) {
        auto found = cached.find(key);
        if (found == cached.end()) {
            found = cached.emplace(key, testing::PatternTile(key.column, key.row)).first;
        }
        return found->second;
    };
    const QString attribution = QStringLiteral("\u00a9 OpenStreetMap contributors");
    for (auto _ : state) {
        const DrawView view = canvas.drawNext();
        const CanvasPlane plane(DrawingFrame::Of(TrackStore, view, MapProjection::Degrees));
        ComposeMap(map, plane, TileLevelForScale(plane.scale()), tileAt, Ground);
        PaintAttribution(map, attribution);
        LayTrackOverMap(canvas.track, map, Ground, shown);
        benchmark::DoNotOptimize(shown.constBits());
    }
    state.counters["tiles"] = double(cached.size());
}
BENCHMARK(BM_PanStepWithMap)->Arg(WalkPoints)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace
