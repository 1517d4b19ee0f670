// The GPX reader against its floor: expat parsing the same bytes, in the same blocks, with
// handlers that do nothing. The file is a 100000-point track of about 10 MB, as a day's
// recording at one point a second comes out of a device, so the reader also thins it.
#include "track/ByteSource.h"
#include "track/GpxReader.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace pelmora;

namespace {

constexpr int PointCount = 100000;
constexpr std::size_t BlockSize = std::size_t{64} * 1024;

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

// Made, not static: a program's static data must stay within 2 GB, and the store is 1 GB.
TrackData &Scratch()
{
    static TrackData *const store = new TrackData;
    return *store;
}

void ReadGpxFile(benchmark::State &state)
{
    const std::string &bytes = DeviceTrack();
    for (auto _ : state) {
        MemorySource source(bytes);
        TrackData &store = Scratch();
        store.PointCount = 0;
        const TrackReadResult result = ReadGpx(source, store);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(store.PointCount);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(ReadGpxFile)->Unit(benchmark::kMillisecond);

void XMLCALL IgnoreStart(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL IgnoreEnd(void *, const XML_Char *) {}
void XMLCALL IgnoreText(void *, const XML_Char *, int) {}

// The floor: the same parser, namespace-aware as ours is, over the same bytes in the same
// blocks, doing nothing with what it finds.
void ExpatEmptyHandlers(benchmark::State &state)
{
    const std::string &bytes = DeviceTrack();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
        XML_SetElementHandler(parser, IgnoreStart, IgnoreEnd);
        XML_SetCharacterDataHandler(parser, IgnoreText);
        bool ok = true;
        for (std::size_t at = 0; ok && at < bytes.size(); at += BlockSize) {
            const std::size_t count = std::min(BlockSize, bytes.size() - at);
            void *buffer = XML_GetBuffer(parser, int(count));
            std::copy_n(bytes.data() + at, count, static_cast<char *>(buffer));
            ok = XML_ParseBuffer(parser, int(count), at + count == bytes.size()) == XML_STATUS_OK;
        }
        if (!ok) {
            state.SkipWithError("the bench file is not well formed");
        }
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(ExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
