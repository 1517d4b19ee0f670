#!/usr/bin/env python3
"""Writes the bundled sample tracks, made-up journeys of our own:

- sample-track.txt: a two-hour walk of 2000 points west of 0 degrees and north of the
  equator, about 0.03 by 0.025 degrees, so that it fits the window at the viewer's initial
  scale;
- sample-track-south-east.txt: a five-hour ride of 3000 points east of 0 degrees and south of
  the equator, about 0.2 by 0.15 degrees (some 20 km): too large for the initial scale, so
  the viewer fits it;
- sample-ride.gpx: the same ride as a GPS device would export it, in GPX 1.1 with a
  namespace prefix, elevations, real dates, and the heart rate, cadence and temperature of a
  bike computer in Garmin's TrackPointExtension, with its power as a bare power element (the
  cadence, power and temperature made up as examples/sample-ride.fit has them).

Fields per point: X (longitude) Y (latitude) altitude speed day hour minute second heading.
Each path is a smooth random wander.
"""
import datetime
import math
import random


def write_track(name, seed, count, step_seconds, size, origin, day, start):
    random.seed(seed)
    heading = 0.7
    xs, ys, headings = [0.0], [0.0], [heading]
    for _ in range(count - 1):
        heading += random.gauss(0.0, 0.18) + 0.02 * math.sin(len(xs) / 97.0)
        xs.append(xs[-1] + math.cos(heading))
        ys.append(ys[-1] + math.sin(heading))
        headings.append(heading)

    width, height = size
    sx = width / (max(xs) - min(xs))
    sy = height / (max(ys) - min(ys))
    x0, y0 = origin

    points = []
    with open(name, "w", newline="\n") as out:
        out.write(f"{count}\n")
        for i, (x, y) in enumerate(zip(xs, ys)):
            t = start + int(i * step_seconds)
            extra_days, rest = divmod(t, 86400)
            hour, rest = divmod(rest, 3600)
            minute, second = divmod(rest, 60)
            altitude = 40.0 + 15.0 * math.sin(i / 150.0) + random.uniform(-0.5, 0.5)
            speed = 1.2 + random.uniform(-0.2, 0.2)
            course = math.degrees(headings[i]) % 360.0
            px = x0 + (x - min(xs)) * sx
            py = y0 + (y - min(ys)) * sy
            out.write(f"{px:.6f} {py:.6f} {altitude:.1f} {speed:.2f} "
                      f"{day + extra_days} {hour} {minute} {second} {course:.1f}\n")
            points.append((px, py, altitude, t))
    return points


def write_gpx(name, points, date):
    """points as write_track returns them; date: the ISO date of their day 0."""
    year, month, day = (int(part) for part in date.split("-"))
    start = datetime.datetime(year, month, day, tzinfo=datetime.timezone.utc)
    with open(name, "w", newline="\n") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<gpx:gpx version="1.1" creator="Pelmora sample maker"\n'
                  '    xmlns:gpx="http://www.topografix.com/GPX/1/1"\n'
                  '    xmlns:gpxtpx="http://www.garmin.com/xmlschemas/TrackPointExtension/v2">\n'
                  '  <gpx:metadata><gpx:name>Evening ride</gpx:name></gpx:metadata>\n'
                  '  <gpx:trk>\n    <gpx:name>Evening ride</gpx:name>\n    <gpx:trkseg>\n')
        for i, (px, py, altitude, t) in enumerate(points):
            when = (start + datetime.timedelta(seconds=t)).strftime("%Y-%m-%dT%H:%M:%SZ")
            out.write(f'      <gpx:trkpt lat="{py:.6f}" lon="{px:.6f}">'
                      f'<gpx:ele>{altitude:.1f}</gpx:ele><gpx:time>{when}</gpx:time>'
                      f'<gpx:extensions><power>{140 + (i * 13) % 110}</power>'
                      f'<gpxtpx:TrackPointExtension><gpxtpx:atemp>{26 - i // 500}</gpxtpx:atemp>'
                      f'<gpxtpx:hr>{120 + i % 37}</gpxtpx:hr><gpxtpx:cad>{78 + (i * 7) % 19}'
                      f'</gpxtpx:cad></gpxtpx:TrackPointExtension></gpx:extensions>'
                      f'</gpx:trkpt>\n')
        out.write('    </gpx:trkseg>\n  </gpx:trk>\n</gpx:gpx>\n')


# 09:12:00 on day 17
write_track("sample-track.txt", 20261215, 2000, 3.6, (0.03, 0.025), (-122.4500, 37.7600), 17,
            9 * 3600 + 12 * 60)
# 21:30:00 on day 3, on into the next morning
ride = write_track("sample-track-south-east.txt", 20261216, 3000, 6.0, (0.2, 0.15),
                   (151.1200, -33.9400), 3, 21 * 3600 + 30 * 60)
# The same ride as a device records it, setting off on the evening of 2026-11-25.
write_gpx("sample-ride.gpx", ride, "2026-11-25")

