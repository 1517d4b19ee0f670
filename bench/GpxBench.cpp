// The GPX reader against its floor: expat parsing the same bytes, in the same blocks, with
// handlers that do nothing. The file is a 100000-point track of about 10 MB, as a day's
// recording at one point a second comes out of a device, so the reader also thins it.
#include "bench/BenchReaders.h"
#include "track/ByteSource.h"
#include "track/GpxReader.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace pelmora;

namespace {

constexpr int PointCount = 100000;

const std::string &DeviceTrack()
{
    static const std::string text = [] {
        std::string gpx =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gpx version=\"1.1\" creator=\"bench\" "
            "xmlns=\"http://www.topografix.com/GPX/1/1\" "
            "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">\n"
            "<trk><name>A day out</name><trkseg>\n";
        char line[320];
        for (int i = 0; i < PointCount; ++i) {
            const int t = 8 * 3600 + i;
            std::snprintf(line, sizeof line,
                          "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele>"
                          "<time>2024-06-01T%02d:%02d:%02dZ</time></trkpt>\n",
                          47.3 + (i % 977) * 1e-5, 8.5 + (i % 613) * 1e-5, 400.0 + i % 130 * 0.1,
                          t / 3600 % 24, t / 60 % 60, t % 60);
            gpx += line;
        }
        gpx += "</trkseg></trk>\n</gpx>\n";
        return gpx;
    }();
    return text;
}

void ReadGpxFile(benchmark::State &state)
{
    const std::string &bytes = DeviceTrack();
    for (auto _ : state) {
        MemorySource source(bytes);
        TrackData &store = BenchStore();
        store.PointCount = 0;
        const TrackReadResult result = ReadGpx(source, store);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(store.PointCount);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(ReadGpxFile)->Unit(benchmark::kMillisecond);

// The floor: expat with empty handlers over the same bytes.
void ExpatEmptyHandlers(benchmark::State &state)
{
    TimeExpatEmptyHandlers(state, DeviceTrack());
}
BENCHMARK(ExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
