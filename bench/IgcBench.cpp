// The IGC reader against its floors: the same bytes from the same source, in the same 64 KB
// blocks, with only the line ends found (by memchr for '\n', and by a loop over every byte). The
// file is a flight of 100000 B records at one a second (some 28 hours), each with the accuracy and
// satellite extensions its I record declares, as a flight recorder writes it: about 4.3 MB.
#include "bench/BenchReaders.h"
#include "track/ByteSource.h"
#include "track/IgcReader.h"
#include "track/LineScanner.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

constexpr int FlightSeconds = 100000;

const std::string &Flight()
{
    static const std::string text = [] {
        std::string igc = "AXXXABC FLIGHT RECORDER\r\n"
                          "HFDTEDATE:010624,01\r\n"
                          "HFPLTPILOTINCHARGE:A. Pilot\r\n"
                          "HFGTYGLIDERTYPE:Paraglider\r\n"
                          "HFDTM100GPSDATUM:WGS-1984\r\n"
                          "I023638FXA3940SIU\r\n";
        char line[160];
        double latitude = 46.5, longitude = 7.9, heading = 0.3, altitude = 1800.0;
        for (int i = 0; i < FlightSeconds; ++i) {
            const double speed = 9.0 + 3.0 * std::sin(i / 120.0); // m/s
            heading += 0.08 * std::sin(i / 30.0);
            latitude += speed * std::cos(heading) / 111000.0;
            longitude += speed * std::sin(heading) / 76000.0;
            altitude += 1.5 * std::sin(i / 200.0);
            const int t = 9 * 3600 + i;
            const long north = std::lround(latitude * 60000.0),
                       east = std::lround(longitude * 60000.0);
            std::snprintf(line, sizeof line,
                          "B%02d%02d%02d%02ld%05ldN%03ld%05ldEA%05d%05d%03d%02d\r\n", t / 3600 % 24,
                          t / 60 % 60, t % 60, north / 60000, north % 60000, east / 60000,
                          east % 60000, int(altitude) - 30, int(altitude), 5 + i % 20, 6 + i % 7);
            igc += line;
        }
        igc += "LXXXEND OF FLIGHT\r\nGABCDEF0123456789\r\n";
        return igc;
    }();
    return text;
}

void ReadIgcFlight(benchmark::State &state)
{
    TimeWholeRead(state, Flight(), BenchStore(), ReadIgc, FlightSeconds,
                  "the bench flight did not load whole");
}
BENCHMARK(ReadIgcFlight)->Unit(benchmark::kMillisecond);

// The floors: the same source and blocks, only the line ends found, by memchr or byte by byte.
template<std::int64_t (*CountLines)(const std::string &, std::span<char>)>
void IgcLineEnds(benchmark::State &state)
{
    const std::string &bytes = Flight();
    std::vector<char> buffer(BenchBlockSize);
    for (auto _ : state) {
        const std::int64_t lines = CountLines(bytes, buffer);
        if (lines < FlightSeconds) {
            state.SkipWithError("the bench flight has too few lines");
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
void IgcLineEndsByMemchr(benchmark::State &state)
{
    IgcLineEnds<CountLineEnds>(state);
}
BENCHMARK(IgcLineEndsByMemchr)->Unit(benchmark::kMillisecond);
void IgcLineEndsByteLoop(benchmark::State &state)
{
    IgcLineEnds<CountLineEndsByteByByte>(state);
}
BENCHMARK(IgcLineEndsByteLoop)->Unit(benchmark::kMillisecond);

// A yardstick beside the floors: the reader's line scanner handing each line to a visit that
// only counts the B records.
void IgcScanLinesAlone(benchmark::State &state)
{
    const std::string &bytes = Flight();
    for (auto _ : state) {
        MemorySource source(bytes);
        std::int64_t fixes = 0;
        linescan::ScanLines(source, [&fixes](const linescan::Line &line) {
            fixes += line.text.starts_with('B') ? 1 : 0;
            return true;
        });
        if (fixes != FlightSeconds) {
            state.SkipWithError("the bench flight's B records were not all found");
        }
        benchmark::DoNotOptimize(fixes);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(IgcScanLinesAlone)->Unit(benchmark::kMillisecond);

} // namespace
