// The drawing logic's own cost: projection, colours and calls, through a surface that does
// nothing with them; and the pointer's search for the nearest drawn point, and the card's
// description, at capacity.
#include "bench/BenchTrack.h"
#include "draw/DrawTrack.h"
#include "draw/PointerIndex.h"
#include "draw/TrackCard.h"
#include "draw/TrackView.h"
#include "tests/support/NullSurface.h"

#include <benchmark/benchmark.h>

using namespace pelmora;

namespace {

// Keeps a sum of the places, so that the drawing is not optimised away.
class SummingSurface final : public NullSurface
{
public:
    void moveTo(std::int32_t x, std::int32_t y) override { m_sum += x ^ y; }
    void lineTo(std::int32_t x, std::int32_t y) override { m_sum += x ^ y; }
    std::int64_t m_sum = 0;
};

void BM_DrawTrackLogicAtCapacity(benchmark::State &state)
{
    StoreWindingTrack();
    SummingSurface surface;
    for (auto _ : state) {
        DrawTrack(surface, TrackStore);
    }
    benchmark::DoNotOptimize(surface.m_sum);
    state.SetItemsProcessed(state.iterations() * WalkPoints);
}
BENCHMARK(BM_DrawTrackLogicAtCapacity)->Unit(benchmark::kMicrosecond);

// The readout at the store's capacity: a pointer move over a walk of 2^24 points, through the
// index made once (its making is timed apart).
void BM_PointerReadoutAtFullCapacity(benchmark::State &state)
{
    StoreWindingTrack(TrackCapacity, 15000);
    PointerIndex index(TrackStore);
    index.nearest(TrackStore, {}, 0, 0, 8); // the cells, once a scale
    std::int64_t step = 0, found = 0;
    for (auto _ : state) {
        ++step;
        const double x = 25.0 + double(step * 37 % 420), y = 65.0 + double(step * 53 % 330);
        const auto nearest = index.nearest(TrackStore, {}, x, y, 8);
        if (nearest) {
            benchmark::DoNotOptimize(index.distanceAlong(TrackStore, *nearest));
            ++found;
        }
    }
    state.counters["found"] = double(found) / double(step);
}
BENCHMARK(BM_PointerReadoutAtFullCapacity)->Unit(benchmark::kMicrosecond);

void BM_PointerIndexMadeAtFullCapacity(benchmark::State &state)
{
    StoreWindingTrack(TrackCapacity, 15000);
    for (auto _ : state) {
        PointerIndex index(TrackStore);
        benchmark::DoNotOptimize(index.nearest(TrackStore, {}, 100, 100, 8));
    }
}
BENCHMARK(BM_PointerIndexMadeAtFullCapacity)->Unit(benchmark::kMillisecond)->Iterations(1);

// The readout asks this at each pointer rest: it must answer well within a frame.
void BM_NearestDrawnPointAtCapacity(benchmark::State &state)
{
    StoreWindingTrack();
    double x = 0;
    for (auto _ : state) {
        x = x < 550 ? x + 7.3 : 0;
        benchmark::DoNotOptimize(NearestDrawnPoint(TrackStore, {}, x, 230, 8));
    }
}
BENCHMARK(BM_NearestDrawnPointAtCapacity)->Unit(benchmark::kMicrosecond);

// Once a load: the card's text, the length and the ticks.
void BM_DescribeTrackAtCapacity(benchmark::State &state)
{
    StoreWindingTrack();
    for (auto _ : state) {
        benchmark::DoNotOptimize(DescribeTrack(TrackStore, "track.txt", {}, ColourBy::Time));
    }
}
BENCHMARK(BM_DescribeTrackAtCapacity)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
