// The GeoJSON reader against its floor: nlohmann's own SAX parser over the same bytes, with a
// handler that does nothing. The file is a walk of 100000 points at one a second (about 28
// hours), exported as web mapping tools write a track: one Feature, its properties with the
// time of every coordinate (coordTimes) before its LineString of [longitude, latitude,
// elevation] positions.
#include "track/ByteSource.h"
#include "track/GeoJsonReader.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

using namespace pelmora;

namespace {

constexpr int WalkPointCount = 100000;

const std::string &Walk()
{
    static const std::string text = [] {
        std::string times, coordinates;
        double latitude = 47.3, longitude = 8.5, heading = 0.3;
        std::array<char, 96> item{};
        for (int i = 0; i < WalkPointCount; ++i) {
            const int t = 8 * 3600 + i;
            std::snprintf(item.data(), item.size(), "%s\"2024-06-%02dT%02d:%02d:%02dZ\"",
                          i == 0 ? "" : ",", 1 + t / 86400, t / 3600 % 24, t / 60 % 60, t % 60);
            times += item.data();
            heading += 0.05 * std::sin(i / 40.0);
            latitude += 1.4 * std::cos(heading) / 111000.0;
            longitude += 1.4 * std::sin(heading) / 75000.0;
            std::snprintf(item.data(), item.size(), "%s[%.7f,%.7f,%.1f]", i == 0 ? "" : ",",
                          longitude, latitude, 420.0 + 35.0 * std::sin(i / 900.0));
            coordinates += item.data();
        }
        return R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":)"
               R"({"name":"A day's walk","time":"2024-06-01T08:00:00Z","coordTimes":[)" +
               times + R"(]},"geometry":{"type":"LineString","coordinates":[)" + coordinates +
               "]}}]}\n";
    }();
    return text;
}

TrackData &Scratch()
{
    static TrackData *const store = new TrackData;
    return *store;
}

void ReadGeoJsonFile(benchmark::State &state)
{
    const std::string &bytes = Walk();
    for (auto _ : state) {
        MemorySource source(bytes);
        TrackData &store = Scratch();
        const TrackReadResult result = ReadGeoJson(source, store);
        if (result.outcome != TrackReadResult::Outcome::Complete ||
            store.PointCount != WalkPointCount) {
            state.SkipWithError("the bench file did not load whole");
        }
        benchmark::DoNotOptimize(store.PointCount);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(ReadGeoJsonFile)->Unit(benchmark::kMillisecond);

// Takes every event and does nothing with it.
struct IgnoreAll
{
    using Json = nlohmann::json;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t &) { return true; }
    bool string(Json::string_t &) { return true; }
    bool binary(Json::binary_t &) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(Json::string_t &) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        return false;
    }
};

// The floor: the same parser over the same bytes, all in memory, doing nothing with what it
// finds.
void GeoJsonSaxFloor(benchmark::State &state)
{
    const std::string &bytes = Walk();
    for (auto _ : state) {
        IgnoreAll handler;
        if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &handler)) {
            state.SkipWithError("the bench file is not well formed");
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(GeoJsonSaxFloor)->Unit(benchmark::kMillisecond);

} // namespace
