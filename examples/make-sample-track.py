#!/usr/bin/env python3
"""Writes sample-track.txt: a made-up two-hour walk of 2000 points, our own data.

Fields per point: X Y altitude speed day hour minute second heading. The path is a smooth
random wander, scaled to about 0.03 by 0.025 coordinate units so that it fits the window at
the viewer's initial scale.
"""
import math
import random

random.seed(20261215)
COUNT = 2000
STEP_SECONDS = 3.6

heading = 0.7
xs, ys, headings = [0.0], [0.0], [heading]
for _ in range(COUNT - 1):
    heading += random.gauss(0.0, 0.18) + 0.02 * math.sin(len(xs) / 97.0)
    xs.append(xs[-1] + math.cos(heading))
    ys.append(ys[-1] + math.sin(heading))
    headings.append(heading)

width, height = 0.03, 0.025
sx = width / (max(xs) - min(xs))
sy = height / (max(ys) - min(ys))
x0, y0 = -122.4500, 37.7600

with open("sample-track.txt", "w", newline="\n") as out:
    out.write(f"{COUNT}\n")
    start = 9 * 3600 + 12 * 60  # 09:12:00 on day 17
    for i, (x, y) in enumerate(zip(xs, ys)):
        t = start + int(i * STEP_SECONDS)
        day, rest = 17, t
        hour, rest = divmod(rest, 3600)
        minute, second = divmod(rest, 60)
        altitude = 40.0 + 15.0 * math.sin(i / 150.0) + random.uniform(-0.5, 0.5)
        speed = 1.2 + random.uniform(-0.2, 0.2)
        course = math.degrees(headings[i]) % 360.0
        px = x0 + (x - min(xs)) * sx
        py = y0 + (y - min(ys)) * sy
        out.write(f"{px:.6f} {py:.6f} {altitude:.1f} {speed:.2f} "
                  f"{day} {hour} {minute} {second} {course:.1f}\n")
