// The CSV reader against its floors: a loop that only finds the line ends (memchr for the line
// feed, or a look at every byte) over the same bytes, in the same blocks. The file is a walk of
// 100000 points at one a second (about 28 hours) as a logging app exports it: an ISO 8601 time,
// latitude, longitude, elevation and heart rate a row.
#include "bench/BenchReaders.h"
#include "track/ByteSource.h"
#include "track/CsvReader.h"
#include "track/TimeStamp.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace pelmora;

namespace {

constexpr int WalkPointCount = 100000;

const std::string &Walk()
{
    static const std::string text = [] {
        std::string table = "time,lat,lon,ele,hr\n";
        double latitude = 47.3, longitude = 8.5, heading = 0.3;
        std::array<char, 96> row{};
        for (int i = 0; i < WalkPointCount; ++i) {
            const int t = 8 * 3600 + i;
            heading += 0.05 * std::sin(i / 40.0);
            latitude += 1.4 * std::cos(heading) / 111000.0;
            longitude += 1.4 * std::sin(heading) / 75000.0;
            std::snprintf(row.data(), row.size(),
                          "2024-06-%02dT%02d:%02d:%02dZ,%.7f,%.7f,%.1f,%d\n", 1 + t / 86400,
                          t / 3600 % 24, t / 60 % 60, t % 60, latitude, longitude,
                          420.0 + 35.0 * std::sin(i / 900.0), 95 + i % 40);
            table += row.data();
        }
        return table;
    }();
    return text;
}

void ReadCsvFile(benchmark::State &state)
{
    TimeWholeRead(state, Walk(), BenchStore(), ReadCsv, WalkPointCount,
                  "the bench file did not load whole");
}
BENCHMARK(ReadCsvFile)->Unit(benchmark::kMillisecond);

// The floors: the same source and blocks, each line end found and counted, nothing else, by
// memchr or byte by byte.
template<std::int64_t (*CountLines)(const std::string &, std::span<char>)>
void CsvLineEnds(benchmark::State &state)
{
    const std::string &bytes = Walk();
    std::array<char, BenchBlockSize> buffer{};
    for (auto _ : state) {
        const std::int64_t lines = CountLines(bytes, buffer);
        if (lines != WalkPointCount + 1) {
            state.SkipWithError("the bench file's lines were not all found");
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
void CsvLineEndsByMemchr(benchmark::State &state)
{
    CsvLineEnds<CountLineEnds>(state);
}
BENCHMARK(CsvLineEndsByMemchr)->Unit(benchmark::kMillisecond);
void CsvLineEndsByteLoop(benchmark::State &state)
{
    CsvLineEnds<CountLineEndsByteByByte>(state);
}
BENCHMARK(CsvLineEndsByteLoop)->Unit(benchmark::kMillisecond);

// A yardstick beside the floor: only the conversions a row needs, of fields found beforehand
// in memory: from_chars over its four numbers and ParseIsoTime over its time.
void CsvConversionsAlone(benchmark::State &state)
{
    const std::string &bytes = Walk();
    std::vector<std::string_view> fields;
    std::string_view rest(bytes);
    rest.remove_prefix(rest.find('\n') + 1);
    while (!rest.empty()) {
        const std::string_view row = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), row.size() + 1));
        for (std::size_t at = 0; at <= row.size();) {
            const std::size_t comma = std::min(row.find(',', at), row.size());
            fields.push_back(row.substr(at, comma - at));
            at = comma + 1;
        }
    }
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t f = 0; f + 5 <= fields.size(); f += 5) {
            sum += double(ParseIsoTime(fields[f]).value_or(0));
            for (std::size_t k = 1; k < 5; ++k) {
                float value = 0;
                std::from_chars(fields[f + k].data(), fields[f + k].data() + fields[f + k].size(),
                                value);
                sum += double(value);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(CsvConversionsAlone)->Unit(benchmark::kMillisecond);

} // namespace
