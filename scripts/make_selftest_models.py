#!/usr/bin/python3
"""Writes the models of the console's self-tests under examples/files_direct/in/
and the empty output folders under examples/files_direct/out/ (each kept in the
repository by a .gitkeep file, since the console writes files, not folders).

Surfaces are legacy ASCII VTK POLYDATA files with a POLYGONS section of
triangles, outward oriented; test_02_tets.vtk is an UNSTRUCTURED_GRID of
tetrahedra (CELLS and CELL_TYPES 10) of positive volume. Each model is small
for the size h its test meshes it with, so that a run takes seconds.

Two kinds of closed surfaces are built:
- blocks made of boxes on an axis-aligned grid (an L, a block with a through
  hole, a channel section): the faces between a filled and an empty grid cell,
  so neighbouring faces share their corners exactly;
- bodies of revolution of a profile (r, z) that starts and ends on the axis
  (a many-sided prism, a stepped shaft, a flanged housing).

Run with the standard library only:  /usr/bin/python3 scripts/make_selftest_models.py
"""

import math
import os

ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples", "files_direct")

TEST_FOLDERS = (
    "test_01_call_interface",
    "test_02_call_interface",
    "test_03_call_interface",
    "test_04_parsurface",
    "test_05_lsize",
    "test_06_fixed",
    "test_07_meshing",
)


class Surface:
    """Triangles over shared points; equal coordinates give one point."""

    def __init__(self):
        self.points = []
        self.index = {}
        self.triangles = []

    def point(self, xyz):
        key = tuple(float(c) for c in xyz)
        if key not in self.index:
            self.index[key] = len(self.points)
            self.points.append(key)
        return self.index[key]

    def triangle(self, a, b, c):
        ids = (self.point(a), self.point(b), self.point(c))
        if len(set(ids)) == 3:  # a ring on the axis collapses to one point
            self.triangles.append(ids)

    def quad(self, a, b, c, d):
        self.triangle(a, b, c)
        self.triangle(a, c, d)

    def volume(self):
        total = 0.0
        for a, b, c in self.triangles:
            p, q, r = self.points[a], self.points[b], self.points[c]
            total += (p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) +
                      p[2] * (q[0] * r[1] - q[1] * r[0]))
        return total / 6.0

    def orient_outward(self):
        if self.volume() < 0:
            self.triangles = [(a, c, b) for a, b, c in self.triangles]

    def check_closed(self, name):
        """Every edge must be used once in each direction: closed and consistently oriented."""
        edges = {}
        for tri in self.triangles:
            for k in range(3):
                edge = (tri[k], tri[(k + 1) % 3])
                edges[edge] = edges.get(edge, 0) + 1
        for (a, b), count in edges.items():
            if count != 1 or edges.get((b, a)) != 1:
                raise SystemExit(f"{name}: edge {a}-{b} is not shared by exactly two triangles")


def grid_block(xs, ys, zs, filled):
    """The boundary of the grid cells (i, j, k) for which filled(i, j, k) holds."""
    surface = Surface()
    size = (len(xs) - 1, len(ys) - 1, len(zs) - 1)
    coords = (xs, ys, zs)

    def inside(cell):
        return all(0 <= cell[k] < size[k] for k in range(3)) and filled(*cell)

    for i in range(size[0]):
        for j in range(size[1]):
            for k in range(size[2]):
                cell = (i, j, k)
                if not inside(cell):
                    continue
                for axis in range(3):
                    u, v = (axis + 1) % 3, (axis + 2) % 3  # e_u x e_v = e_axis
                    for step in (-1, 1):
                        neighbour = list(cell)
                        neighbour[axis] += step
                        if inside(tuple(neighbour)):
                            continue
                        plane = cell[axis] + (1 if step > 0 else 0)
                        corners = []
                        for du, dv in ((0, 0), (1, 0), (1, 1), (0, 1)):
                            p = [0.0, 0.0, 0.0]
                            p[axis] = coords[axis][plane]
                            p[u] = coords[u][cell[u] + du]
                            p[v] = coords[v][cell[v] + dv]
                            corners.append(p)
                        if step < 0:  # the low face looks the other way
                            corners.reverse()
                        surface.quad(*corners)
    return surface


def revolved(profile, sectors, centre, axis=2):
    """The body swept by the profile of (r, z) pairs around the given axis
    through centre; the profile starts and ends at r = 0."""
    surface = Surface()
    u, v = (axis + 1) % 3, (axis + 2) % 3

    def at(r, z, s):
        angle = 2.0 * math.pi * (s % sectors) / sectors  # the seam meets its start exactly
        p = list(centre)
        p[u] += r * math.cos(angle)
        p[v] += r * math.sin(angle)
        p[axis] += z
        return p

    for (r0, z0), (r1, z1) in zip(profile, profile[1:]):
        for s in range(sectors):
            surface.quad(at(r0, z0, s), at(r1, z1, s), at(r1, z1, s + 1), at(r0, z0, s + 1))
    return surface


def write_surface(surface, path, name):
    surface.orient_outward()
    surface.check_closed(name)
    lines = ["# vtk DataFile Version 3.0", name, "ASCII", "DATASET POLYDATA",
             f"POINTS {len(surface.points)} double"]
    lines += [" ".join(repr(c) for c in p) for p in surface.points]
    lines.append(f"POLYGONS {len(surface.triangles)} {4 * len(surface.triangles)}")
    lines += [f"3 {a} {b} {c}" for a, b, c in surface.triangles]
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
    return len(surface.triangles)


def write_tets(path, name, cubes, edge):
    """cubes^3 cubes of the given edge, six tetrahedra each around the main
    diagonal, so the faces of neighbouring cubes match."""
    n = cubes + 1

    def node(i, j, k):
        return (i * n + j) * n + k

    points = [(i * edge, j * edge, k * edge) for i in range(n) for j in range(n) for k in range(n)]
    # Corner offsets of the six paths from (0,0,0) to (1,1,1) through the cube.
    paths = []
    for first in range(3):
        for second in range(3):
            if second != first:
                paths.append((first, second))
    tets = []
    for i in range(cubes):
        for j in range(cubes):
            for k in range(cubes):
                for first, second in paths:
                    a = [i, j, k]
                    b = list(a)
                    b[first] += 1
                    c = list(b)
                    c[second] += 1
                    d = [i + 1, j + 1, k + 1]
                    tet = [node(*a), node(*b), node(*c), node(*d)]
                    if signed_volume([points[t] for t in tet]) < 0:
                        tet[1], tet[2] = tet[2], tet[1]
                    tets.append(tet)
    lines = ["# vtk DataFile Version 3.0", name, "ASCII", "DATASET UNSTRUCTURED_GRID",
             f"POINTS {len(points)} double"]
    lines += [" ".join(repr(float(c)) for c in p) for p in points]
    lines.append(f"CELLS {len(tets)} {5 * len(tets)}")
    lines += ["4 " + " ".join(str(t) for t in tet) for tet in tets]
    lines.append(f"CELL_TYPES {len(tets)}")
    lines += ["10"] * len(tets)
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
    return len(tets)


def signed_volume(p):
    e = [[p[m][k] - p[0][k] for k in range(3)] for m in (1, 2, 3)]
    return (e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
            e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0])) / 6.0


# The models. Sizes follow the h each test uses (in brackets).

def box():
    """A closed 1 x 1 x 0.5 box of 32 triangles (buffer round trip)."""
    return grid_block([0.0, 0.5, 1.0], [0.0, 0.5, 1.0], [0.0, 0.5], lambda i, j, k: True)


def l_block():
    """An L-shaped block 0.4 x 0.4 x 0.15 (h 0.0345)."""
    return grid_block([0.0, 0.2, 0.4], [0.0, 0.2, 0.4], [0.0, 0.15], lambda i, j, k: not (i == 1 and j == 1))


def cubit():
    """A block 0.4 x 0.4 x 0.3 with a square through hole of 0.14 at the
    origin; its corner (-0.2, -0.2, -0.2) lies 0.3 from the centre of the
    first sizing scenario's source (h 0.0345)."""
    return grid_block([-0.2, -0.07, 0.07, 0.2], [-0.2, -0.07, 0.07, 0.2], [-0.2, 0.1],
                      lambda i, j, k: not (i == 1 and j == 1))


def shveller():
    """A channel section 6000 wide and 2000 high with walls of 400, 4000 long
    along z, where the second sizing scenario's sources sit (h 260)."""
    return grid_block([-3000.0, -2600.0, 2600.0, 3000.0], [9500.0, 9900.0, 11500.0], [1800.0, 5800.0],
                      lambda i, j, k: j == 0 or i != 1)


def cson():
    """A 24-sided prism of radius 2500 and length 2000 around (0, 5600, 0) (h 460)."""
    return revolved([(0.0, -1000.0), (2500.0, -1000.0), (2500.0, 1000.0), (0.0, 1000.0)], 24, (0.0, 5600.0, 0.0))


def pump():
    """A housing 25 across: a flange, a body and a neck (h 2.3)."""
    profile = [(0.0, 0.0), (12.5, 0.0), (12.5, 3.0), (9.0, 3.0), (9.0, 15.0), (5.0, 15.0), (5.0, 21.0), (0.0, 21.0)]
    return revolved(profile, 24, (0.0, 0.0, 0.0))


def journal():
    """A stepped shaft 100 long along x with sharp shoulders (h 9 and 10)."""
    profile = [(0.0, 0.0), (10.0, 0.0), (10.0, 20.0), (15.0, 20.0), (15.0, 40.0), (20.0, 40.0), (20.0, 60.0),
               (15.0, 60.0), (15.0, 80.0), (10.0, 80.0), (10.0, 100.0), (0.0, 100.0)]
    return revolved(profile, 16, (0.0, 0.0, 0.0), axis=0)


SURFACES = (
    ("test_01_call_interface", "test_01_tris", box),
    ("test_03_call_interface", "test_03", l_block),
    ("test_05_lsize", "cubit", cubit),
    ("test_05_lsize", "shveller", shveller),
    ("test_05_lsize", "cson", cson),
    ("test_06_fixed", "journal", journal),
    ("test_07_meshing", "shveller", shveller),
    ("test_07_meshing", "cson", cson),
    ("test_07_meshing", "pump", pump),
    ("test_07_meshing", "journal", journal),
)


def main():
    for folder in TEST_FOLDERS:
        out = os.path.join(ROOT, "out", folder)
        os.makedirs(out, exist_ok=True)
        open(os.path.join(out, ".gitkeep"), "w").close()
    for folder, name, make in SURFACES:
        os.makedirs(os.path.join(ROOT, "in", folder), exist_ok=True)
        path = os.path.join(ROOT, "in", folder, name + ".vtk")
        print(f"{path}: {write_surface(make(), path, name)} triangles")
    folder = os.path.join(ROOT, "in", "test_02_call_interface")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "test_02_tets.vtk")
    print(f"{path}: {write_tets(path, 'test_02_tets', 2, 0.5)} tetrahedra")


if __name__ == "__main__":
    main()
