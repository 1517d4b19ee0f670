// The profile pane's redraw of a million-point walk against the map's own redraw of the same
// walk, fitted to the window, both onto the pixel surface the window's canvas is made of; and
// the making of the profile's layout, which a resize costs.
#include "bench/BenchTrack.h"
#include "draw/DrawTrack.h"
#include "draw/PixelSurface.h"
#include "draw/ProfileGraph.h"
#include "draw/TrackView.h"
#include "track/TimeStamp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

using namespace pelmora;

namespace {

constexpr int ClientWidth = 557; // the window's client size, as RedrawBench has it
constexpr int ClientHeight = 460;
constexpr int PaneHeight = 150;
constexpr Pixel Ground = 0xFFF0F0F0;
constexpr Pixel PaneGround = 0xFFFFFFFF;
constexpr std::int32_t MillionPoints = 1000000;

// The walk of RedrawBench, one point a second from a morning in June, with an elevation that
// rises and falls over the hills and wavers a little from second to second.
void StoreMillionPointWalkWithElevation()
{
    StoreWindingTrack(MillionPoints, InitialDrawScale);
    TrackData &store = TrackStore;
    store.FirstDate = DaysFromCivil({2024, 6, 1});
    auto &elevation = store.Values[static_cast<std::size_t>(PointValue::Elevation)];
    for (std::int32_t i = 0; i < store.PointCount; ++i) {
        const double hills = 300.0 * std::sin(double(i) / 20000.0);
        const double waver = 1.5 * std::sin(double(i) * 0.7);
        elevation[static_cast<std::size_t>(i)] = static_cast<float>(600.0 + hills + waver);
    }
    store.KeptValues = static_cast<std::uint8_t>(1u << int(PointValue::Elevation));
}

// A canvas of rows of pixels that outlives each drawing, as the window's does.
struct Canvas
{
    Canvas(int canvasWidth, int canvasHeight, Pixel background)
        : width(canvasWidth), height(canvasHeight), ground(background),
          pixels(std::size_t(canvasWidth) * std::size_t(canvasHeight), background)
    {
    }

    int width;
    int height;
    Pixel ground;
    std::vector<Pixel> pixels;
    PaintedBox painted;
};

// The profile's drawing on a pixel surface: its lines with the surface's pen; no text, which
// the surface has no glyphs for.
class ProfileOnPixels : public ProfileSurface
{
public:
    explicit ProfileOnPixels(DrawingSurface &surface) : m_surface(surface)
    {
        m_surface.setPenWidth(1);
    }

    void line(ProfileInk ink, ProfilePoint from, ProfilePoint to) override
    {
        useInk(ink);
        m_surface.moveTo(from.x, from.y);
        m_surface.lineTo(to.x, to.y);
    }
    void polyline(ProfileInk ink, std::span<const ProfilePoint> points) override
    {
        if (points.empty()) {
            return;
        }
        useInk(ink);
        m_surface.moveTo(points.front().x, points.front().y);
        if (points.size() == 1) {
            m_surface.lineTo(points.front().x, points.front().y);
        }
        for (const ProfilePoint &point : points.subspan(1)) {
            m_surface.lineTo(point.x, point.y);
        }
    }
    void dot(ProfileInk ink, ProfilePoint at) override { line(ink, at, at); }
    void frame(const ProfilePlot &plot) override
    {
        useInk(ProfileInk::Grid);
        m_surface.moveTo(plot.left, plot.top);
        m_surface.lineTo(plot.right(), plot.top);
        m_surface.lineTo(plot.right(), plot.bottom());
        m_surface.lineTo(plot.left, plot.bottom());
        m_surface.lineTo(plot.left, plot.top);
    }
    void text(const ProfileLabel &label) override { static_cast<void>(label); }

private:
    void useInk(ProfileInk ink)
    {
        switch (ink) {
        case ProfileInk::Grid:
            m_surface.setPenColour(PackColour(228, 228, 228));
            break;
        case ProfileInk::Curve:
            m_surface.setPenColour(PackColour(16, 48, 140));
            break;
        case ProfileInk::Marker:
            m_surface.setPenColour(PackColour(255, 0, 0));
            break;
        }
    }

    DrawingSurface &m_surface;
};

void BM_ProfileRedrawMillionPointWalk(benchmark::State &state)
{
    StoreMillionPointWalkWithElevation();
    ProfileTrack track(TrackStore, TrackClock{TrackStore.FirstDate, 0});
    const auto axis = static_cast<ProfileAxis>(state.range(0));
    const ProfileLayout layout(track, PointValue::Elevation, axis, ClientWidth, PaneHeight,
                               TextMeasure{});
    Canvas canvas(ClientWidth, PaneHeight, PaneGround);
    for (auto _ : state) {
        PixelSurface pixels(canvas.pixels.data(), canvas.width, canvas.height, canvas.width,
                            canvas.ground, &canvas.painted);
        pixels.repaintNow();
        ProfileOnPixels surface(pixels);
        DrawProfile(surface, layout, MillionPoints / 2);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    std::size_t points = 0;
    for (std::size_t k = 0; k < layout.runCount(); ++k) {
        points += layout.run(k).size();
    }
    state.counters["curve_points"] = double(points);
    state.SetLabel(axis == ProfileAxis::Distance ? "distance" : "clock");
}
BENCHMARK(BM_ProfileRedrawMillionPointWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The map's redraw the profile's is measured against: the same walk, fitted to the window,
// its steps at that scale kept from one drawing to the next.
void BM_ProfileTrackRedrawMillionPointWalkFitted(benchmark::State &state)
{
    StoreMillionPointWalkWithElevation();
    const TrackFit fit = FitTrack(TrackStore, ClientWidth, ClientHeight);
    TrackStore.DrawScale = fit.scale;
    Canvas canvas(ClientWidth, ClientHeight, Ground);
    DrawnSteps steps;
    for (auto _ : state) {
        PixelSurface surface(canvas.pixels.data(), canvas.width, canvas.height, canvas.width,
                             canvas.ground, &canvas.painted);
        DrawTrack(surface, TrackStore, DrawView{fit.pan}, steps);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    state.counters["steps"] = double(steps.slots.size());
}
BENCHMARK(BM_ProfileTrackRedrawMillionPointWalkFitted)->Unit(benchmark::kMicrosecond);

// A resize: the layout made again at a new width from the same track (whose distances along,
// for the distance axis, were worked out once before).
void BM_ProfileLayoutMillionPointWalk(benchmark::State &state)
{
    StoreMillionPointWalkWithElevation();
    ProfileTrack track(TrackStore, TrackClock{TrackStore.FirstDate, 0});
    const auto axis = static_cast<ProfileAxis>(state.range(0));
    static_cast<void>(track.distances());
    int width = ClientWidth;
    for (auto _ : state) {
        width = width == ClientWidth ? ClientWidth + 1 : ClientWidth;
        const ProfileLayout layout(track, PointValue::Elevation, axis, width, PaneHeight,
                                   TextMeasure{});
        benchmark::DoNotOptimize(layout.runCount());
    }
    state.SetLabel(axis == ProfileAxis::Distance ? "distance" : "clock");
}
BENCHMARK(BM_ProfileLayoutMillionPointWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The distances along a million points, worked out once a track for the distance axis.
void BM_ProfileDistancesMillionPointWalk(benchmark::State &state)
{
    StoreMillionPointWalkWithElevation();
    for (auto _ : state) {
        ProfileTrack track(TrackStore, TrackClock{});
        benchmark::DoNotOptimize(track.distances()->back());
    }
}
BENCHMARK(BM_ProfileDistancesMillionPointWalk)->Unit(benchmark::kMillisecond);

} // namespace
