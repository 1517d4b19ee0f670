// A full redraw at capacity, through DrawTrack and the window's surface into a canvas of the
// window's client size, against the toolkit's floor for the same geometry: one single-colour
// drawLines call with a 5-pixel flat-cap pen.
#include "app/CanvasSurface.h"
#include "bench/BenchTrack.h"
#include "draw/DrawTrack.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

using namespace pelmora;

namespace {

const QSize ClientSize(557, 460);
const QColor Ground(240, 240, 240);

// Redraws the store into a canvas of the client size, as the window does, once an iteration:
// the canvas, what it knows of its painted pixels and the track's steps at its scale outlive
// each drawing.
void RedrawEachIteration(benchmark::State &state)
{
    QImage canvas(ClientSize, QImage::Format_RGB32);
    PaintedBox painted;
    DrawnSteps steps;
    for (auto _ : state) {
        CanvasSurface surface(canvas, Ground, nullptr, {}, &painted);
        DrawTrack(surface, TrackStore, steps);
    }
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
    QImage canvas(ClientSize, QImage::Format_RGB32);
    PaintedBox painted;
    DrawnSteps steps;
    PanOffset pan;
    int step = 0;
    for (auto _ : state) {
        ++step;
        pan.x = (step % 100) * 3 - 150;
        pan.y = (step % 70) * 2 - 70;
        CanvasSurface surface(canvas, Ground, nullptr, pan, &painted);
        DrawTrack(surface, TrackStore, steps);
    }
}
BENCHMARK(BM_RedrawPanStep)->Unit(benchmark::kMicrosecond);

// A track ten times larger at the slider's right end: nearly every line lies off the canvas.
void BM_RedrawMostlyOffCanvas(benchmark::State &state)
{
    StoreWindingTrack(WalkPoints, 50000, 10.0);
    RedrawEachIteration(state);
    const auto visible = ClientSize.width() * ClientSize.height() / (0.3 * 50000 * 0.25 * 50000);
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
    QImage canvas(ClientSize, QImage::Format_RGB32);
    PaintedBox painted;
    for (auto _ : state) {
        DrawnSteps steps;
        CanvasSurface surface(canvas, Ground, nullptr, {}, &painted);
        DrawTrack(surface, TrackStore, steps);
    }
}
BENCHMARK(BM_FirstDrawingOfAMillionPointWalkAtAScale)->Unit(benchmark::kMicrosecond);

// The same lines, as DrawTrack projects them, in one call.
class LineCollector final : public DrawingSurface
{
public:
    void repaintNow() override {}
    void processPendingMessages() override {}
    void setPenWidth(int) override {}
    void setPenColour(Colour) override {}
    void moveTo(std::int32_t x, std::int32_t y) override { m_at = QPoint(x, y); }
    void lineTo(std::int32_t x, std::int32_t y) override
    {
        lines.emplace_back(m_at, QPoint(x, y));
        m_at = QPoint(x, y);
    }
    std::vector<QLine> lines;

private:
    QPoint m_at;
};

void BM_ToolkitFloor(benchmark::State &state)
{
    StoreWindingTrack(WalkPoints, std::int32_t(state.range(0)));
    LineCollector collector;
    DrawTrack(collector);
    QImage canvas(ClientSize, QImage::Format_RGB32);
    for (auto _ : state) {
        canvas.fill(Ground);
        QPainter painter(&canvas);
        painter.setPen(QPen(Qt::red, 5, Qt::SolidLine, Qt::FlatCap));
        painter.drawLines(collector.lines.data(), int(collector.lines.size()));
    }
    state.SetLabel("scale " + std::to_string(state.range(0)));
}
BENCHMARK(BM_ToolkitFloor)->Arg(15000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
