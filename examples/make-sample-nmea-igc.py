#!/usr/bin/env python3
"""Writes the evening ride of sample-ride.gpx (made by make-sample-track.py) again as a GPS
receiver and a flight recorder would log it:

- sample-ride.nmea: an NMEA 0183 log, each fix as RMC (date, time, position, speed over
  ground in knots, course), GGA (position, fix quality, satellites, altitude) and GSA, with
  checksums and CRLF line ends; the date changes at midnight UTC, as the ride goes on;
- sample-ride.igc: an IGC file, an A record, the headers with the flight's date (HFDTE), an
  I record declaring a fix accuracy extension, then a B record per fix with pressure and
  GNSS altitudes.

Positions are rounded as the formats write them: to 1/10000 of a minute in NMEA and to
1/1000 of a minute in IGC. Run it in this folder: python3 make-sample-nmea-igc.py
"""
import datetime
import math
import xml.etree.ElementTree as ElementTree

GPX = "{http://www.topografix.com/GPX/1/1}"


def read_ride(name):
    """(time, latitude, longitude, elevation) of each trkpt, in file order."""
    points = []
    for point in ElementTree.parse(name).getroot().iter(GPX + "trkpt"):
        when = datetime.datetime.strptime(point.find(GPX + "time").text, "%Y-%m-%dT%H:%M:%SZ")
        points.append((when.replace(tzinfo=datetime.timezone.utc), float(point.get("lat")),
                       float(point.get("lon")), float(point.find(GPX + "ele").text)))
    return points


def distance_and_course(a, b):
    """Metres and degrees from north, from point a to point b, on a sphere."""
    earth = 6371000.0
    lat1, lon1, lat2, lon2 = (math.radians(v) for v in (a[1], a[2], b[1], b[2]))
    x = (lon2 - lon1) * math.cos((lat1 + lat2) / 2)
    y = lat2 - lat1
    return earth * math.hypot(x, y), math.degrees(math.atan2(x, y)) % 360.0


def angle(value, minute_decimals, positive, negative):
    """Whole degrees, the minutes in units of 10^-minute_decimals, and the hemisphere."""
    scale = 10 ** minute_decimals
    degrees, minutes = divmod(round(abs(value) * 60 * scale), 60 * scale)
    return degrees, minutes, negative if value < 0 else positive


def sentence(body):
    checksum = 0
    for byte in body.encode("ascii"):
        checksum ^= byte
    return f"${body}*{checksum:02X}\r\n"


def write_nmea(name, points):
    with open(name, "w", newline="") as out:
        for i, (when, lat, lon, ele) in enumerate(points):
            # The speed and course of the way here (for the first fix, of the way on).
            before, after = (points[i - 1], points[i]) if i > 0 else (points[0], points[1])
            metres, course = distance_and_course(before, after)
            knots = metres / (after[0] - before[0]).total_seconds() * 3600.0 / 1852.0
            d, m, ns = angle(lat, 4, "N", "S")
            latitude = f"{d:02d}{m // 10000:02d}.{m % 10000:04d},{ns}"
            d, m, ew = angle(lon, 4, "E", "W")
            longitude = f"{d:03d}{m // 10000:02d}.{m % 10000:04d},{ew}"
            clock = when.strftime("%H%M%S") + ".00"
            satellites = 7 + i % 5
            out.write(sentence(f"GPRMC,{clock},A,{latitude},{longitude},{knots:.2f},"
                               f"{course:.1f},{when.strftime('%d%m%y')},,,A"))
            out.write(sentence(f"GPGGA,{clock},{latitude},{longitude},1,{satellites:02d},"
                               f"{0.8 + i % 7 * 0.1:.1f},{ele:.1f},M,21.7,M,,"))
            out.write(sentence("GPGSA,A,3,02,05,07,13,15,18,20,23,,,,,1.9,1.0,1.6"))


def write_igc(name, points):
    with open(name, "w", newline="") as out:
        out.write("AXPMSAMPLE Pelmora sample maker\r\n")
        out.write(f"HFDTEDATE:{points[0][0].strftime('%d%m%y')},01\r\n")
        out.write("HFPLTPILOTINCHARGE:Sample Rider\r\n"
                  "HFGTYGLIDERTYPE:None, a bicycle\r\n"
                  "HFDTMGPSDATUM:WGS84\r\n"
                  "I013638FXA\r\n")
        for i, (when, lat, lon, ele) in enumerate(points):
            d, m, ns = angle(lat, 3, "N", "S")
            latitude = f"{d:02d}{m:05d}{ns}"
            d, m, ew = angle(lon, 3, "E", "W")
            longitude = f"{d:03d}{m:05d}{ew}"
            pressure = round(ele) - 12  # a barometer set a little off, as they are
            out.write(f"B{when.strftime('%H%M%S')}{latitude}{longitude}A"
                      f"{pressure:05d}{round(ele):05d}{4 + i % 9:03d}\r\n")
        out.write("LPMSEND OF RIDE\r\n")


ride = read_ride("sample-ride.gpx")
write_nmea("sample-ride.nmea", ride)
write_igc("sample-ride.igc", ride)
