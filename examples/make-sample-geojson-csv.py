#!/usr/bin/env python3
"""Writes the sample ride of sample-ride.gpx in two more formats, point for point:

- sample-ride.geojson: a FeatureCollection of one Feature, its properties (a name, the start
  time and the time of every coordinate in coordTimes) before its LineString geometry of
  [longitude, latitude, elevation] positions, as web mapping tools export a track;
- sample-ride.csv: a header line and a row a point: time (ISO 8601, UTC), lat, lon, ele and
  the heart rate in hr, as a spreadsheet or a logging app exports one.

Run it from any folder after make-sample-track.py: it reads and writes beside itself. Only the
standard library is used.
"""
import csv
import json
import os
import xml.etree.ElementTree as ElementTree

GPX = "{http://www.topografix.com/GPX/1/1}"
TPX = "{http://www.garmin.com/xmlschemas/TrackPointExtension/v2}"
HEART_RATE = f"{TPX}TrackPointExtension/{TPX}hr"


def read_ride(path):
    root = ElementTree.parse(path).getroot()
    name = root.findtext(f"{GPX}trk/{GPX}name", default="")
    points = []
    for point in root.iter(f"{GPX}trkpt"):
        points.append({
            # The GPX text itself, so that every format holds the same numerals.
            "lat": point.get("lat"),
            "lon": point.get("lon"),
            "ele": point.findtext(f"{GPX}ele"),
            "time": point.findtext(f"{GPX}time"),
            "hr": point.findtext(f"{GPX}extensions/{HEART_RATE}"),
        })
    return name, points


def write_geojson(path, name, points):
    properties = {"name": name, "time": points[0]["time"],
                  "coordTimes": [p["time"] for p in points]}
    position = ",\n        ".join(f"[{p['lon']}, {p['lat']}, {p['ele']}]" for p in points)
    with open(path, "w", newline="\n") as out:
        out.write('{"type": "FeatureCollection", "features": [\n')
        out.write('  {"type": "Feature",\n')
        out.write(f'    "properties": {json.dumps(properties)},\n')
        out.write('    "geometry": {"type": "LineString", "coordinates": [\n')
        out.write(f"        {position}\n")
        out.write("    ]}}\n]}\n")


def write_csv(path, points):
    with open(path, "w", newline="") as out:
        table = csv.writer(out, lineterminator="\n")
        table.writerow(["time", "lat", "lon", "ele", "hr"])
        for p in points:
            table.writerow([p["time"], p["lat"], p["lon"], p["ele"], p["hr"]])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    name, points = read_ride(os.path.join(here, "sample-ride.gpx"))
    write_geojson(os.path.join(here, "sample-ride.geojson"), name, points)
    write_csv(os.path.join(here, "sample-ride.csv"), points)


if __name__ == "__main__":
    main()
