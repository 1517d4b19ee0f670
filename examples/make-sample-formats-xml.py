#!/usr/bin/env python3
"""Writes the sample ride of sample-ride.gpx in the other XML formats the viewer reads:

- sample-ride.tcx: a Training Center activity of one lap, with elevations, heart rates and
  the speeds a device works out, in the activity extension;
- sample-ride.kml: a gx:Track of the ride with its heart rates and speeds as ExtendedData
  arrays, and a placemark at the start, as a phone's tracker exports it;
- sample-ride.kmz: the same KML as doc.kml in a zip archive.

Places, times and elevations are copied as the GPX writes them, so that each file loads as
the same ride. Run it in examples/ after make-sample-track.py; it needs only the standard
library.
"""
import datetime
import math
import xml.etree.ElementTree as ElementTree
import zipfile

GPX = "{http://www.topografix.com/GPX/1/1}"
HEART_RATE = "{http://www.garmin.com/xmlschemas/TrackPointExtension/v2}"


def read_ride(name):
    """The points of the GPX track: (lat, lon, ele, time) as written, and the heart rate."""
    points = []
    for point in ElementTree.parse(name).getroot().iter(GPX + "trkpt"):
        points.append({
            "lat": point.get("lat"),
            "lon": point.get("lon"),
            "ele": point.findtext(GPX + "ele"),
            "time": point.findtext(GPX + "time"),
            "hr": point.findtext(f"{GPX}extensions/{HEART_RATE}TrackPointExtension/{HEART_RATE}hr"),
        })
    return points


def seconds(time):
    return datetime.datetime.strptime(time, "%Y-%m-%dT%H:%M:%SZ").replace(
        tzinfo=datetime.timezone.utc).timestamp()


def metres_between(a, b):
    """Great-circle distance on a sphere of the Earth's mean radius."""
    lat1, lon1, lat2, lon2 = (math.radians(float(v))
                              for v in (a["lat"], a["lon"], b["lat"], b["lon"]))
    h = (math.sin((lat2 - lat1) / 2) ** 2 +
         math.cos(lat1) * math.cos(lat2) * math.sin((lon2 - lon1) / 2) ** 2)
    return 2 * 6371008.8 * math.asin(math.sqrt(h))


def add_motion(points):
    """The distance so far and the speed over the last step, as a device records them."""
    distance = 0.0
    for i, point in enumerate(points):
        speed = 0.0
        if i > 0:
            step = metres_between(points[i - 1], point)
            distance += step
            speed = step / max(1.0, seconds(point["time"]) - seconds(points[i - 1]["time"]))
        point["distance"] = f"{distance:.2f}"
        point["speed"] = f"{speed:.3f}"


def write_tcx(name, points):
    start, end = points[0]["time"], points[-1]["time"]
    with open(name, "w", newline="\n") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<TrainingCenterDatabase '
                  'xmlns="http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2" '
                  'xmlns:ns3="http://www.garmin.com/xmlschemas/ActivityExtension/v2">\n'
                  ' <Activities>\n  <Activity Sport="Biking">\n'
                  f'   <Id>{start}</Id>\n   <Lap StartTime="{start}">\n'
                  f'    <TotalTimeSeconds>{seconds(end) - seconds(start):.0f}</TotalTimeSeconds>\n'
                  f'    <DistanceMeters>{points[-1]["distance"]}</DistanceMeters>\n'
                  '    <Calories>0</Calories>\n    <Intensity>Active</Intensity>\n'
                  '    <TriggerMethod>Manual</TriggerMethod>\n    <Track>\n')
        for p in points:
            out.write(f'     <Trackpoint><Time>{p["time"]}</Time><Position>'
                      f'<LatitudeDegrees>{p["lat"]}</LatitudeDegrees>'
                      f'<LongitudeDegrees>{p["lon"]}</LongitudeDegrees></Position>'
                      f'<AltitudeMeters>{p["ele"]}</AltitudeMeters>'
                      f'<DistanceMeters>{p["distance"]}</DistanceMeters>'
                      f'<HeartRateBpm><Value>{p["hr"]}</Value></HeartRateBpm>'
                      f'<Extensions><ns3:TPX><ns3:Speed>{p["speed"]}</ns3:Speed></ns3:TPX>'
                      f'</Extensions></Trackpoint>\n')
        out.write('    </Track>\n   </Lap>\n  </Activity>\n </Activities>\n'
                  '</TrainingCenterDatabase>\n')


def kml_text(points):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<kml xmlns="http://www.opengis.net/kml/2.2" '
             'xmlns:gx="http://www.google.com/kml/ext/2.2">',
             '<Document>',
             '  <name>Evening ride</name>',
             '  <Schema id="ride">',
             '    <gx:SimpleArrayField name="heartrate" type="int">'
             '<displayName>Heart rate</displayName></gx:SimpleArrayField>',
             '    <gx:SimpleArrayField name="speed" type="float">'
             '<displayName>Speed</displayName></gx:SimpleArrayField>',
             '  </Schema>',
             '  <Placemark>',
             '    <name>Start</name>',
             f'    <Point><coordinates>{points[0]["lon"]},{points[0]["lat"]},'
             f'{points[0]["ele"]}</coordinates></Point>',
             '  </Placemark>',
             '  <Placemark>',
             '    <name>Evening ride</name>',
             '    <gx:Track>',
             '      <altitudeMode>absolute</altitudeMode>']
    lines += [f'      <when>{p["time"]}</when>' for p in points]
    lines += [f'      <gx:coord>{p["lon"]} {p["lat"]} {p["ele"]}</gx:coord>' for p in points]
    lines += ['      <ExtendedData>',
              '        <SchemaData schemaUrl="#ride">',
              '          <gx:SimpleArrayData name="heartrate">']
    lines += [f'            <gx:value>{p["hr"]}</gx:value>' for p in points]
    lines += ['          </gx:SimpleArrayData>',
              '          <gx:SimpleArrayData name="speed">']
    lines += [f'            <gx:value>{p["speed"]}</gx:value>' for p in points]
    lines += ['          </gx:SimpleArrayData>',
              '        </SchemaData>',
              '      </ExtendedData>',
              '    </gx:Track>',
              '  </Placemark>',
              '</Document>',
              '</kml>',
              '']
    return "\n".join(lines)


def write_kml(name, text):
    with open(name, "w", newline="\n") as out:
        out.write(text)


def write_kmz(name, text):
    # A fixed date, so that the archive is the same byte for byte each time it is made.
    entry = zipfile.ZipInfo("doc.kml", date_time=(2026, 11, 26, 0, 0, 0))
    entry.compress_type = zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(name, "w") as archive:
        archive.writestr(entry, text.encode("utf-8"))


ride = read_ride("sample-ride.gpx")
add_motion(ride)
write_tcx("sample-ride.tcx", ride)
kml = kml_text(ride)
write_kml("sample-ride.kml", kml)
write_kmz("sample-ride.kmz", kml)
