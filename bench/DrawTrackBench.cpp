// The drawing logic's own cost: projection, colours and calls, through a surface that does
// nothing with them.
#include "BenchTrack.h"
#include "DrawTrack.h"

#include <benchmark/benchmark.h>

using namespace pelmora;

namespace {

class NullSurface final : public DrawingSurface
{
public:
    void repaintNow() override {}
    void processPendingMessages() override {}
    void setPenWidth(int width) override { benchmark::DoNotOptimize(width); }
    void setPenColour(Colour colour) override { benchmark::DoNotOptimize(colour); }
    void moveTo(std::int32_t x, std::int32_t y) override { m_sum += x ^ y; }
    void lineTo(std::int32_t x, std::int32_t y) override { m_sum += x ^ y; }
    std::int64_t m_sum = 0;
};

void BM_DrawTrackLogicAtCapacity(benchmark::State &state)
{
    StoreWindingTrack();
    NullSurface surface;
    for (auto _ : state) {
        DrawTrack(surface);
    }
    benchmark::DoNotOptimize(surface.m_sum);
    state.SetItemsProcessed(state.iterations() * TrackCapacity);
}
BENCHMARK(BM_DrawTrackLogicAtCapacity)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
