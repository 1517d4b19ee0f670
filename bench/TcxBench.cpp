// The TCX reader against its floor: expat parsing the same bytes, in the same blocks, with
// handlers that do nothing. The file is a ride of 100000 Trackpoints at one a second (about 28
// hours), laid out as Garmin's exports are, one element a line, every point with its time,
// position, elevation, distance, heart rate, cadence, and the extension's speed and power, a
// lap every 10 minutes.
#include "bench/BenchReaders.h"
#include "track/ByteSource.h"
#include "track/TcxReader.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace pelmora;

namespace {

constexpr int RidePoints = 100000;

const std::string &Ride()
{
    static const std::string text = [] {
        std::string tcx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<TrainingCenterDatabase "
                          "xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\" "
                          "xmlns:ns3=\"http://www.garmin.com/xmlschemas/ActivityExtension/v2\">\n"
                          "  <Activities>\n    <Activity Sport=\"Biking\">\n"
                          "      <Id>2024-06-01T06:00:00.000Z</Id>\n";
        double latitude = 47.3, longitude = 8.5, heading = 0.3, distance = 0;
        char point[1024];
        for (int i = 0; i < RidePoints; ++i) {
            if (i % 600 == 0) {
                if (i > 0) {
                    tcx += "        </Track>\n      </Lap>\n";
                }
                tcx += "      <Lap StartTime=\"2024-06-01T06:00:00.000Z\">\n"
                       "        <TotalTimeSeconds>600.0</TotalTimeSeconds>\n"
                       "        <Intensity>Active</Intensity>\n"
                       "        <TriggerMethod>Distance</TriggerMethod>\n"
                       "        <Track>\n";
            }
            const double speed = 7.0 + 2.0 * std::sin(i / 300.0);
            heading += 0.02 * std::sin(i / 45.0);
            latitude += speed * std::cos(heading) / 111000.0;
            longitude += speed * std::sin(heading) / 75000.0;
            distance += speed;
            const int t = 6 * 3600 + i;
            std::snprintf(point, sizeof point,
                          "          <Trackpoint>\n"
                          "            <Time>2024-06-%02dT%02d:%02d:%02d.000Z</Time>\n"
                          "            <Position>\n"
                          "              <LatitudeDegrees>%.14f</LatitudeDegrees>\n"
                          "              <LongitudeDegrees>%.14f</LongitudeDegrees>\n"
                          "            </Position>\n"
                          "            <AltitudeMeters>%.12f</AltitudeMeters>\n"
                          "            <DistanceMeters>%.2f</DistanceMeters>\n"
                          "            <HeartRateBpm>\n"
                          "              <Value>%d</Value>\n"
                          "            </HeartRateBpm>\n"
                          "            <Cadence>%d</Cadence>\n"
                          "            <Extensions>\n"
                          "              <ns3:TPX>\n"
                          "                <ns3:Speed>%.3f</ns3:Speed>\n"
                          "                <ns3:Watts>%d</ns3:Watts>\n"
                          "              </ns3:TPX>\n"
                          "            </Extensions>\n"
                          "          </Trackpoint>\n",
                          1 + t / 86400, t / 3600 % 24, t / 60 % 60, t % 60, latitude, longitude,
                          450.0 + 80.0 * std::sin(i / 1800.0), distance, 130 + i % 40, 85 + i % 9,
                          speed, 150 + i % 150);
            tcx += point;
        }
        tcx += "        </Track>\n      </Lap>\n    </Activity>\n  </Activities>\n"
               "</TrainingCenterDatabase>\n";
        return tcx;
    }();
    return text;
}

void TcxReadRide(benchmark::State &state)
{
    // The program's own store: a store is too large to have two.
    TimeWholeRead(state, Ride(), TrackStore, ReadTcx, RidePoints,
                  "the bench file did not load whole");
}
BENCHMARK(TcxReadRide)->Unit(benchmark::kMillisecond);

// The floor: expat with empty handlers over the same bytes.
void TcxExpatEmptyHandlers(benchmark::State &state)
{
    TimeExpatEmptyHandlers(state, Ride());
}
BENCHMARK(TcxExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

} // namespace
