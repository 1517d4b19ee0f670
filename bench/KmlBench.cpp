// The KML reader against its floor: expat parsing the same bytes, in the same blocks, with
// handlers that do nothing. The file is a ride of 100000 points at one a second (about 28
// hours) as a phone's tracker exports it: a gx:Track of whens and coords, with heart rates,
// cadences and speeds as ExtendedData arrays, a new track every hour in a gx:MultiTrack.
#include "bench/BenchReaders.h"
#include "track/ByteSource.h"
#include "track/KmlReader.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

constexpr int RidePoints = 100000;
constexpr int TrackPoints = 3600;

const std::string &Ride()
{
    static const std::string text = [] {
        std::string kml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
            "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
            "<Document>\n<name>A day out</name>\n"
            "<Schema id=\"ride\">\n"
            "<gx:SimpleArrayField name=\"heartrate\" type=\"int\"/>\n"
            "<gx:SimpleArrayField name=\"cadence\" type=\"int\"/>\n"
            "<gx:SimpleArrayField name=\"speed\" type=\"float\"/>\n"
            "</Schema>\n"
            "<Placemark>\n<name>A day out</name>\n<gx:MultiTrack>\n"
            "<altitudeMode>absolute</altitudeMode>\n<gx:interpolate>1</gx:interpolate>\n";
        double latitude = 47.3, longitude = 8.5, heading = 0.3;
        char line[256];
        std::vector<double> speeds;
        for (int first = 0; first < RidePoints; first += TrackPoints) {
            const int last = std::min(RidePoints, first + TrackPoints);
            kml += "<gx:Track>\n";
            for (int i = first; i < last; ++i) {
                const int t = 6 * 3600 + i;
                std::snprintf(line, sizeof line, "<when>2024-06-%02dT%02d:%02d:%02d.000Z</when>\n",
                              1 + t / 86400, t / 3600 % 24, t / 60 % 60, t % 60);
                kml += line;
            }
            speeds.clear();
            for (int i = first; i < last; ++i) {
                const double speed = 7.0 + 2.0 * std::sin(i / 300.0);
                heading += 0.02 * std::sin(i / 45.0);
                latitude += speed * std::cos(heading) / 111000.0;
                longitude += speed * std::sin(heading) / 75000.0;
                speeds.push_back(speed);
                std::snprintf(line, sizeof line, "<gx:coord>%.6f %.6f %.1f</gx:coord>\n", longitude,
                              latitude, 450.0 + 80.0 * std::sin(i / 1800.0));
                kml += line;
            }
            kml += "<ExtendedData>\n<SchemaData schemaUrl=\"#ride\">\n"
                   "<gx:SimpleArrayData name=\"heartrate\">\n";
            for (int i = first; i < last; ++i) {
                kml += "<gx:value>" + std::to_string(130 + i % 40) + "</gx:value>\n";
            }
            kml += "</gx:SimpleArrayData>\n<gx:SimpleArrayData name=\"cadence\">\n";
            for (int i = first; i < last; ++i) {
                kml += "<gx:value>" + std::to_string(85 + i % 9) + "</gx:value>\n";
            }
            kml += "</gx:SimpleArrayData>\n<gx:SimpleArrayData name=\"speed\">\n";
            for (const double speed : speeds) {
                std::snprintf(line, sizeof line, "<gx:value>%.2f</gx:value>\n", speed);
                kml += line;
            }
            kml += "</gx:SimpleArrayData>\n</SchemaData>\n</ExtendedData>\n</gx:Track>\n";
        }
        kml += "</gx:MultiTrack>\n</Placemark>\n</Document>\n</kml>\n";
        return kml;
    }();
    return text;
}

void KmlReadRide(benchmark::State &state)
{
    // The program's own store: a store is too large to have two.
    TimeWholeRead(state, Ride(), TrackStore, ReadKml, RidePoints,
                  "the bench file did not load whole");
}
BENCHMARK(KmlReadRide)->Unit(benchmark::kMillisecond);

// The floor: expat with empty handlers over the same bytes.
void KmlExpatEmptyHandlers(benchmark::State &state)
{
    TimeExpatEmptyHandlers(state, Ride());
}
BENCHMARK(KmlExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

} // namespace
