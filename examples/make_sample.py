#!/usr/bin/python3
"""Writes examples/rounded_box.stl, the sample closed surface: a 4 x 3 x 2 box
whose edges and corners are rounded with radius 0.5, as a binary STL file of
3744 triangles, outward oriented.

Each side of the box is a grid of squares of 1/6, two triangles each. Every
grid point is moved onto the rounded surface: the nearest point q of the inner
box (the box shrunk by the radius) plus the radius along the direction from q.
Points of the flat parts stay where they are. A grid point shared by two sides
is computed once, so neighbouring triangles carry bit-equal corners.

Run with the standard library only:  /usr/bin/python3 examples/make_sample.py
"""

import math
import os
import struct

HALF = (2.0, 1.5, 1.0)  # half extents of the box
RADIUS = 0.5
STEPS = (24, 18, 12)    # grid intervals along x, y, z (spacing 1/6)
HEADER = b"Zentrav sample surface: rounded box 4 x 3 x 2, radius 0.5"


def surface_point(lattice):
    """The rounded-surface point of the grid point with integer coordinates."""
    p = [-HALF[k] + 2.0 * HALF[k] * lattice[k] / STEPS[k] for k in range(3)]
    q = [min(max(p[k], -HALF[k] + RADIUS), HALF[k] - RADIUS) for k in range(3)]
    d = [p[k] - q[k] for k in range(3)]
    length = math.sqrt(sum(c * c for c in d))
    return tuple(q[k] + RADIUS * d[k] / length for k in range(3))


def triangles():
    """Corner lattice points of every triangle, counter-clockwise from outside."""
    for axis in range(3):
        u, v = (axis + 1) % 3, (axis + 2) % 3  # e_u x e_v = e_axis
        for side in (0, STEPS[axis]):
            for i in range(STEPS[u]):
                for j in range(STEPS[v]):
                    corners = []
                    for di, dj in ((0, 0), (1, 0), (1, 1), (0, 1)):
                        point = [0, 0, 0]
                        point[axis], point[u], point[v] = side, i + di, j + dj
                        corners.append(tuple(point))
                    if side == 0:  # the low side looks the other way
                        corners.reverse()
                    yield corners[0], corners[1], corners[2]
                    yield corners[0], corners[2], corners[3]


def normal(a, b, c):
    e1 = [b[k] - a[k] for k in range(3)]
    e2 = [c[k] - a[k] for k in range(3)]
    n = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0])
    length = math.sqrt(sum(x * x for x in n))
    return tuple(x / length for x in n)


def main():
    points = {}
    records = []
    for corners in triangles():
        xyz = [points.setdefault(c, surface_point(c)) for c in corners]
        # Rounded to single precision first, so the normal matches the stored corners.
        xyz = [struct.unpack("<3f", struct.pack("<3f", *p)) for p in xyz]
        records.append(struct.pack("<12fH", *normal(*xyz), *xyz[0], *xyz[1], *xyz[2], 0))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rounded_box.stl")
    with open(path, "wb") as out:
        out.write(HEADER.ljust(80, b" "))
        out.write(struct.pack("<I", len(records)))
        out.write(b"".join(records))
    print(f"{path}: {len(records)} triangles, {len(points)} points")


if __name__ == "__main__":
    main()
