// The NMEA reader against its floors: the same bytes from the same source, in the same 64 KB
// blocks, with only the line ends found (by memchr for '\n', and by a loop over every byte). Two
// logs of a 100000-second walk, one fix a second: a receiver's whole output (RMC, GGA, GSA, three
// GSV and VTG each second, about 47 MB), and the fixes alone (RMC and GGA, about 14 MB).
#include "bench/BenchReaders.h"
#include "track/ByteSource.h"
#include "track/NmeaReader.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <span>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

constexpr int WalkSeconds = 100000;

void AppendSentence(std::string &log, const char *body)
{
    unsigned sum = 0;
    for (const char *at = body; *at != '\0'; ++at) {
        sum ^= static_cast<unsigned char>(*at);
    }
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "*%02X\r\n", sum);
    log += '$';
    log += body;
    log += checksum;
}

// ddmm.mmmm and its hemisphere, as a receiver writes an angle.
struct Angle
{
    int degrees;
    double minutes;
    char hemisphere;
};

Angle ToAngle(double value, char positive, char negative)
{
    const double magnitude = std::fabs(value);
    const int degrees = static_cast<int>(magnitude);
    return {degrees, (magnitude - degrees) * 60.0, value < 0 ? negative : positive};
}

std::string Walk(bool wholeOutput)
{
    std::string log;
    char body[160];
    double latitude = 47.3, longitude = 8.5, heading = 0.3;
    for (int i = 0; i < WalkSeconds; ++i) {
        const double speed = 1.4 + 0.3 * std::sin(i / 97.0); // m/s
        heading += 0.05 * std::sin(i / 45.0);
        latitude += speed * std::cos(heading) / 111000.0;
        longitude += speed * std::sin(heading) / 75000.0;
        const double altitude = 430.0 + 25.0 * std::sin(i / 900.0);
        const int t = 8 * 3600 + i, day = 1 + t / 86400;
        const int hour = t / 3600 % 24, minute = t / 60 % 60, second = t % 60;
        const Angle lat = ToAngle(latitude, 'N', 'S'), lon = ToAngle(longitude, 'E', 'W');
        const double knots = speed * 3600.0 / 1852.0;
        const double course = std::fmod(heading * 180.0 / std::numbers::pi + 360.0, 360.0);
        std::snprintf(body, sizeof body,
                      "GPRMC,%02d%02d%02d.00,A,%02d%07.4f,%c,%03d%07.4f,%c,%.3f,%.2f,%02d0624,,,A",
                      hour, minute, second, lat.degrees, lat.minutes, lat.hemisphere, lon.degrees,
                      lon.minutes, lon.hemisphere, knots, course, day);
        AppendSentence(log, body);
        std::snprintf(
            body, sizeof body,
            "GPGGA,%02d%02d%02d.00,%02d%07.4f,%c,%03d%07.4f,%c,1,%02d,%.1f,%.1f,M,47.9,M,,", hour,
            minute, second, lat.degrees, lat.minutes, lat.hemisphere, lon.degrees, lon.minutes,
            lon.hemisphere, 7 + i % 5, 0.8 + (i % 7) * 0.1, altitude);
        AppendSentence(log, body);
        if (!wholeOutput) {
            continue;
        }
        AppendSentence(log, "GPGSA,A,3,04,05,09,12,17,24,25,29,,,,,1.8,0.9,1.5");
        AppendSentence(log, "GPGSV,3,1,11,04,47,284,41,05,22,074,38,09,11,189,32,12,67,137,45");
        AppendSentence(log, "GPGSV,3,2,11,17,32,046,40,24,15,320,35,25,58,212,44,29,08,131,29");
        AppendSentence(log, "GPGSV,3,3,11,31,04,356,,32,02,248,,33,30,198,36");
        std::snprintf(body, sizeof body, "GPVTG,%.2f,T,,M,%.3f,N,%.3f,K,A", course, knots,
                      speed * 3.6);
        AppendSentence(log, body);
    }
    return log;
}

const std::string &Log(bool wholeOutput)
{
    static const std::string whole = Walk(true), fixes = Walk(false);
    return wholeOutput ? whole : fixes;
}

void ReadNmeaLog(benchmark::State &state, bool wholeOutput)
{
    TimeWholeRead(state, Log(wholeOutput), BenchStore(), ReadNmea, WalkSeconds,
                  "the bench log did not load whole");
}

// The floors: the same source and blocks, only the line ends found, by memchr or byte by byte.
template<std::int64_t (*CountLines)(const std::string &, std::span<char>)>
void NmeaLineEnds(benchmark::State &state, bool wholeOutput)
{
    const std::string &bytes = Log(wholeOutput);
    std::vector<char> buffer(BenchBlockSize);
    for (auto _ : state) {
        const std::int64_t lines = CountLines(bytes, buffer);
        if (lines < WalkSeconds) {
            state.SkipWithError("the bench log has too few lines");
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void NmeaLineEndsByMemchr(benchmark::State &state, bool wholeOutput)
{
    NmeaLineEnds<CountLineEnds>(state, wholeOutput);
}
void NmeaLineEndsByteLoop(benchmark::State &state, bool wholeOutput)
{
    NmeaLineEnds<CountLineEndsByteByByte>(state, wholeOutput);
}

BENCHMARK_CAPTURE(ReadNmeaLog, ReceiverOutput, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NmeaLineEndsByMemchr, ReceiverOutput, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NmeaLineEndsByteLoop, ReceiverOutput, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadNmeaLog, FixesOnly, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NmeaLineEndsByMemchr, FixesOnly, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NmeaLineEndsByteLoop, FixesOnly, false)->Unit(benchmark::kMillisecond);

} // namespace
