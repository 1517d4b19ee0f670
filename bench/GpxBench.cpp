// The GPX reader against its floor: expat parsing the same bytes, in the same blocks, with
// handlers that do nothing. The files are a 100000-point track of about 10 MB, as a day's
// recording at one point a second comes out of a device, and one of a million points.
#include "bench/BenchReaders.h"
#include "track/ByteSource.h"
#include "track/GpxReader.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

using namespace pelmora;

namespace {

// The track of pointCount points, made once for the whole run.
const std::string &DeviceTrack(int pointCount)
{
    static std::map<int, std::string> made;
    auto [at, added] = made.try_emplace(pointCount);
    if (!added) {
        return at->second;
    }
    at->second = [pointCount] {
        std::string gpx =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gpx version=\"1.1\" creator=\"bench\" "
            "xmlns=\"http://www.topografix.com/GPX/1/1\" "
            "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">\n"
            "<trk><name>A day out</name><trkseg>\n";
        char line[320];
        for (int i = 0; i < pointCount; ++i) {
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
    return at->second;
}

// Read from start to end on one thread, as a file is that cannot be read anywhere (a pipe).
void ReadGpxFile(benchmark::State &state)
{
    const auto pointCount = std::int32_t(state.range(0));
    TimeWholeRead(
        state, DeviceTrack(pointCount), BenchStore(),
        [](ByteSource &source, TrackData &store) { return ReadGpx(source, store, {.pieces = 1}); },
        pointCount, "the GPX file did not load whole");
}
BENCHMARK(ReadGpxFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Read in pieces on as many threads as the machine has, as a large regular file is: real time,
// as the threads' work is not the benchmark's thread's.
void ReadGpxFileInPieces(benchmark::State &state)
{
    const auto pointCount = std::int32_t(state.range(0));
    TimeWholeRead(
        state, DeviceTrack(pointCount), BenchStore(),
        [](ByteSource &source, TrackData &store) { return ReadGpx(source, store); }, pointCount,
        "the GPX file did not load whole");
}
BENCHMARK(ReadGpxFileInPieces)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: expat with empty handlers over the same bytes.
void ExpatEmptyHandlers(benchmark::State &state)
{
    TimeExpatEmptyHandlers(state, DeviceTrack(int(state.range(0))));
}
BENCHMARK(ExpatEmptyHandlers)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
