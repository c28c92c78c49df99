#!/usr/bin/python3
"""Writes a corpus of ordinary solids: closed, consistently oriented,
watertight 2-manifold surfaces whose walls and gaps are all far wider than
the sizes they are meshed at, with a manifest of the sizes to mesh them at.

usage: ordinary_shapes.py [--out DIR] [--only NAME,...] [--no-check]

Three kinds:
  smooth   the unit icosphere of 81,920 faces, the torus R 1 r 0.3 of 64 x 192
           nodes and the genus-2 block of 4 cells a unit (node for node the
           benchmarks' fixtures), the sample rounded box (examples/)
  scanned  marching cubes of a sampled implicit solid with some noise, as a
           scanner and a surface reconstruction give: irregular, many faces
           (a bunny-like animal with ears about 70k faces, an armadillo-like
           figure with limbs about 350k, a kitten-like one whose tail makes a
           handle, genus 1)
  cad      flat faces triangulated with long skinny triangles and sharp edges,
           as a STEP export gives, written as binary STL: a fandisk-like part
           (chamfers and a concave curved face), a block with a boss and a
           drilled through hole (2 x 1 x 0.9), an L-shaped bracket about 50
           across with a hole (genus 1) and a plate 1 x 0.5 x 0.01 with two
           round holes (thin on purpose: meshed with skip_nodes=1 as it is)

manifest.json beside the files lists per shape: file, kind, faces, genus,
bounding box, area, volume, the sizes h for the surface methods (h_surface)
and for the volume methods (h_volume), coarse to fine, with the predicted
output counts (2.3 area / h^2 triangles, 6 volume / h^3 tetrahedra).

Every shape is checked as written (the file's own coordinates): each directed
edge once and its reverse once, every node's faces one fan, no unused or
coincident nodes, no zero-area face, positive volume, and no crossing or fold
(self_intersections.py, confirmed in exact arithmetic). A failed check stops
the script with status 1. Deterministic: the same files every time.
"""
import argparse
import json
import math
import os
import shutil
import struct
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import self_intersections  # noqa: E402

DEFAULT_OUT = "/work/corpus/shapes"


# ---------------------------------------------------------------- smooth


def icosphere(radius=1.0, levels=6):
    """The benchmarks' icosphere, node for node (the same doubles)."""
    t = (1.0 + math.sqrt(5.0)) / 2.0
    pts = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
           (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    tris = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
            (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
            (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]

    def on_sphere(p):
        s = radius / math.sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2])
        return (p[0] * s, p[1] * s, p[2] * s)

    pts = [on_sphere(tuple(float(x) for x in p)) for p in pts]
    for _ in range(levels):
        middle = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in middle:
                middle[key] = len(pts)
                p, q = pts[a], pts[b]
                pts.append(on_sphere(((p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2)))
            return middle[key]

        finer = []
        for a, b, c in tris:
            ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
            finer += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        tris = finer
    return np.array(pts, float), np.array(tris, np.int64)


def torus(R=1.0, r=0.3, around=64, along=192):
    """The benchmarks' torus about the z axis, node for node."""
    pts = []
    for j in range(along):
        for i in range(around):
            u = 2.0 * math.pi * j / along
            v = 2.0 * math.pi * i / around
            rr = R + r * math.cos(v)
            pts.append((rr * math.cos(u), rr * math.sin(u), r * math.sin(v)))
    tris = []
    for j in range(along):
        for i in range(around):
            a, b = j * around + i, j * around + (i + 1) % around
            c, d = ((j + 1) % along) * around + (i + 1) % around, ((j + 1) % along) * around + i
            tris += [(a, d, c), (a, c, b)]
    return np.array(pts, float), np.array(tris, np.int64)


def genus2_block(n=4):
    """The benchmarks' genus-2 block: [0,5] x [0,3] x [0,1] with two square
    holes along z, unit cubes of n^3 cells, node for node."""
    cells = (5 * n, 3 * n, n)

    def solid(x, y, z):
        if min(x, y, z) < 0 or x >= cells[0] or y >= cells[1] or z >= cells[2]:
            return False
        ux, uy = x // n, y // n
        return not (uy == 1 and ux in (1, 3))

    index, pts, tris = {}, [], []

    def node(g):
        key = tuple(g)
        if key not in index:
            index[key] = len(pts)
            pts.append((g[0] / n, g[1] / n, g[2] / n))
        return index[key]

    sides = [(0, 2, 1, 0), (0, 1, 2, 1), (1, 0, 2, 0), (1, 2, 0, 1), (2, 1, 0, 0), (2, 0, 1, 1)]
    for z in range(cells[2]):
        for y in range(cells[1]):
            for x in range(cells[0]):
                if not solid(x, y, z):
                    continue
                c = (x, y, z)
                for across_axis, u, v, at in sides:
                    across = list(c)
                    across[across_axis] += 1 if at == 1 else -1
                    if solid(*across):
                        continue

                    def corner(a, b):
                        g = list(c)
                        g[across_axis] += at
                        g[u] += a
                        g[v] += b
                        return node(g)

                    p00, p10, p11, p01 = corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)
                    tris += [(p00, p10, p11), (p00, p11, p01)]
    return np.array(pts, float), np.array(tris, np.int64)


# ---------------------------------------------------------------- scanned


def _smin(fields, k):
    """Smooth union of signed fields (negative inside), blending over about k."""
    F = np.stack(fields)
    m = F.min(axis=0)
    return m - k * np.log(np.exp(-(F - m) / k).sum(axis=0))


def _ellipsoid(X, c, r):
    q = [(X[i] - c[i]) / r[i] for i in range(3)]
    return (np.sqrt(q[0] ** 2 + q[1] ** 2 + q[2] ** 2) - 1.0) * min(r)


def _capsule(X, a, b, ra, rb=None):
    """A round-ended cylinder from a to b, its radius going from ra to rb."""
    rb = ra if rb is None else rb
    a, b = np.asarray(a, float), np.asarray(b, float)
    d = b - a
    L2 = float(d @ d)
    t = np.clip(((X[0] - a[0]) * d[0] + (X[1] - a[1]) * d[1] + (X[2] - a[2]) * d[2]) / L2, 0, 1)
    dist = np.sqrt(sum((X[i] - (a[i] + t * d[i])) ** 2 for i in range(3)))
    return dist - (ra + t * (rb - ra))


def _bumps(X, rng, amplitude, wavelength, count=16):
    """Smooth noise: a sum of plane waves of random directions and phases."""
    out = 0.0
    for _ in range(count):
        d = rng.normal(size=3)
        d /= np.linalg.norm(d)
        w = 2 * math.pi / (wavelength * rng.uniform(0.6, 1.4))
        out = out + np.sin(w * (d[0] * X[0] + d[1] * X[1] + d[2] * X[2]) + rng.uniform(0, 2 * math.pi))
    return out * (amplitude / math.sqrt(count))


def bunny_field(X, rng):
    body = _ellipsoid(X, (0, 0, 0.36), (0.46, 0.34, 0.35))
    head = _ellipsoid(X, (0.42, 0, 0.76), (0.21, 0.18, 0.19))
    snout = _ellipsoid(X, (0.58, 0, 0.70), (0.09, 0.08, 0.07))
    parts = [body, head, snout]
    for s in (-1, 1):
        parts.append(_capsule(X, (0.40, 0.08 * s, 0.88), (0.30, 0.16 * s, 1.28), 0.050, 0.036))  # ear
        parts.append(_ellipsoid(X, (-0.18, 0.26 * s, 0.16), (0.24, 0.10, 0.16)))  # haunch
        parts.append(_capsule(X, (0.30, 0.13 * s, 0.22), (0.46, 0.14 * s, 0.05), 0.06, 0.05))  # front leg
    parts.append(_ellipsoid(X, (-0.48, 0, 0.42), (0.10, 0.10, 0.10)))  # tail
    return _smin(parts, 0.035) + _bumps(X, rng, 0.006, 0.25)


def armadillo_field(X, rng):
    """A figure about 120 tall with arms, legs, large ears, a snout and a tail."""
    parts = [
        _ellipsoid(X, (0, 0, 62), (20, 15, 26)),  # torso
        _ellipsoid(X, (0, 2, 96), (11, 10, 11)),  # head
        _capsule(X, (0, 4, 96), (0, 17, 90), 6.0, 3.5),  # snout
    ]
    for s in (-1, 1):
        parts += [
            _capsule(X, (6 * s, 0, 104), (18 * s, -6, 122), 5.0, 3.0),  # ear
            _capsule(X, (17 * s, 0, 78), (32 * s, 8, 62), 6.0, 5.0),  # upper arm
            _capsule(X, (32 * s, 8, 62), (36 * s, 20, 48), 5.0, 4.0),  # forearm
            _ellipsoid(X, (37 * s, 23, 44), (6, 5, 4)),  # hand
            _capsule(X, (10 * s, 0, 42), (16 * s, 4, 22), 9.0, 7.0),  # thigh
            _capsule(X, (16 * s, 4, 22), (17 * s, -2, 5), 7.0, 5.0),  # shin
            _ellipsoid(X, (17 * s, 5, 3), (7, 11, 3.5)),  # foot
        ]
    parts.append(_capsule(X, (0, -12, 44), (0, -32, 22), 6.0, 2.5))  # tail
    return _smin(parts, 2.5) + _bumps(X, rng, 0.6, 14.0) + _bumps(X, rng, 0.25, 5.0)


def kitten_field(X, rng):
    """A sitting cat whose tail bends back into its flank: genus 1."""
    parts = [
        _ellipsoid(X, (0, 0, 0.32), (0.30, 0.26, 0.34)),  # body
        _ellipsoid(X, (0.10, 0, 0.78), (0.20, 0.19, 0.17)),  # head
    ]
    for s in (-1, 1):
        parts.append(_capsule(X, (0.10, 0.10 * s, 0.88), (0.07, 0.15 * s, 1.04), 0.06, 0.025))  # ear
        parts.append(_capsule(X, (0.18, 0.10 * s, 0.30), (0.26, 0.10 * s, 0.03), 0.06, 0.055))  # front leg
        parts.append(_ellipsoid(X, (-0.08, 0.20 * s, 0.14), (0.22, 0.09, 0.14)))  # haunch
    # The tail leaves the back, swings out and comes back into the side.
    arc = [(-0.26, 0.0, 0.18), (-0.46, 0.05, 0.22), (-0.56, 0.20, 0.40), (-0.44, 0.34, 0.58),
           (-0.22, 0.30, 0.62), (-0.10, 0.22, 0.55)]
    for a, b in zip(arc, arc[1:]):
        parts.append(_capsule(X, a, b, 0.05))
    return _smin(parts, 0.03) + _bumps(X, rng, 0.004, 0.2)


def marching_cubes(field, lo, hi, spacing, seed, jitter=0.04):
    """The zero surface of field over the box lo..hi sampled every spacing, as
    a surface reconstruction gives it, plus scanner noise: each node moved
    along its normal by up to jitter times the spacing. Samples too near zero
    are pushed off it, so no face of the result is degenerate."""
    import vtk
    from vtk.util import numpy_support

    rng = np.random.RandomState(seed)

    def sample(lo, hi, step):
        dims = np.ceil((hi - lo) / step).astype(int) + 1
        axes = [lo[i] + step * np.arange(dims[i]) for i in range(3)]
        return axes, field(np.meshgrid(*axes, indexing="ij"), np.random.RandomState(seed + 1))

    # A coarse look over the box given finds where the solid is; the fine
    # sampling covers that with a margin, so the surface never meets its side.
    lo, hi = np.asarray(lo, float), np.asarray(hi, float)
    axes, f = sample(lo, hi, 4 * spacing)
    inside = f < 8 * spacing
    for i in range(3):
        along = inside.any(axis=tuple(k for k in range(3) if k != i))
        if along[0] or along[-1]:
            raise RuntimeError("the solid reaches the side of the box given")
        idx = np.nonzero(along)[0]
        lo[i], hi[i] = axes[i][idx[0]] - 4 * spacing, axes[i][idx[-1]] + 4 * spacing
    axes, f = sample(lo, hi, spacing)
    dims = np.array([len(a) for a in axes])
    eps = 0.03 * spacing
    f = np.where(np.abs(f) < eps, np.where(f < 0, -eps, eps), f)
    image = vtk.vtkImageData()
    image.SetDimensions(*[int(d) for d in dims])
    image.SetOrigin(*lo)
    image.SetSpacing(spacing, spacing, spacing)
    arr = numpy_support.numpy_to_vtk(np.ascontiguousarray(f.transpose(2, 1, 0)).ravel(), deep=True)
    image.GetPointData().SetScalars(arr)
    mc = vtk.vtkMarchingCubes()
    mc.SetInputData(image)
    mc.SetValue(0, 0.0)
    mc.ComputeNormalsOff()
    mc.ComputeGradientsOff()
    mc.ComputeScalarsOff()
    mc.Update()
    out = mc.GetOutput()
    P = numpy_support.vtk_to_numpy(out.GetPoints().GetData()).astype(float)
    T = numpy_support.vtk_to_numpy(out.GetPolys().GetConnectivityArray()).reshape(-1, 3).astype(np.int64)
    P, T = _drop_unused(P, T)
    N = _vertex_normals(P, T)
    P = P + N * (rng.uniform(-1, 1, size=len(P)) * jitter * spacing)[:, None]
    return _orient_outward(P, T)


# ---------------------------------------------------------------- cad


class Builder:
    """Points and triangles of a surface put together face by face; the
    orientation is made consistent at the end."""

    def __init__(self):
        self.P = []
        self.T = []

    def points(self, pts):
        start = len(self.P)
        self.P.extend(tuple(float(x) for x in p) for p in pts)
        return list(range(start, len(self.P)))

    def band(self, a, b, closed=True):
        """The quads between two rows of the same length, each split in two."""
        n = len(a)
        for i in range(n if closed else n - 1):
            j = (i + 1) % n
            self.T += [(a[i], a[j], b[j]), (a[i], b[j], b[i])]

    def planar(self, loops, axis):
        """A flat face bounded by loops of point ids (the outer and its holes)
        in a plane across the axis (0, 1, 2), triangulated as a polygon with
        holes (ear clipping: the long skinny triangles of a CAD export)."""
        import vtk
        keep = [i for i in range(3) if i != axis]
        pts, lines = vtk.vtkPoints(), vtk.vtkCellArray()
        ids = []
        for loop in loops:
            first = len(ids)
            for k, pid in enumerate(loop):
                p = self.P[pid]
                pts.InsertNextPoint(p[keep[0]], p[keep[1]], 0.0)
                ids.append(pid)
            for k in range(len(loop)):
                line = vtk.vtkLine()
                line.GetPointIds().SetId(0, first + k)
                line.GetPointIds().SetId(1, first + (k + 1) % len(loop))
                lines.InsertNextCell(line)
        poly = vtk.vtkPolyData()
        poly.SetPoints(pts)
        poly.SetLines(lines)
        out = vtk.vtkCellArray()
        if not vtk.vtkContourTriangulator.TriangulateContours(poly, 0, poly.GetNumberOfLines(), out,
                                                               (0.0, 0.0, 1.0)):
            raise RuntimeError("a flat face could not be triangulated")
        out.InitTraversal()
        cell = vtk.vtkIdList()
        while out.GetNextCell(cell):
            if cell.GetNumberOfIds() != 3:
                raise RuntimeError("a flat face gave a polygon that is not a triangle")
            self.T.append(tuple(ids[cell.GetId(k)] for k in range(3)))

    def mesh(self):
        P = np.array(self.P, float)
        T = _orient_consistently(np.array(self.T, np.int64))
        return _orient_outward(P, T)


def _circle(cx, cy, r, z, n, start=0.0):
    return [(cx + r * math.cos(start + 2 * math.pi * k / n), cy + r * math.sin(start + 2 * math.pi * k / n), z)
            for k in range(n)]


def _arc(cx, cy, r, a0, a1, n):
    """n + 1 points from angle a0 to a1 (degrees) about (cx, cy)."""
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * k / n)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * k / n))) for k in range(n + 1)]


def _inset(loop, c):
    """A closed 2D polyline moved c to its left (into the material when the
    outer loop runs counter-clockwise and the holes clockwise)."""
    L = np.asarray(loop, float)
    prev, nxt = np.roll(L, 1, axis=0), np.roll(L, -1, axis=0)
    d1 = L - prev
    d2 = nxt - L
    n1 = np.stack([-d1[:, 1], d1[:, 0]], axis=1) / np.linalg.norm(d1, axis=1)[:, None]
    n2 = np.stack([-d2[:, 1], d2[:, 0]], axis=1) / np.linalg.norm(d2, axis=1)[:, None]
    s = n1 + n2
    return L + c * s / (1 + np.einsum("ij,ij->i", n1, n2))[:, None]


def extrusion(loops, z0, z1, chamfer=0.0, axis=2, builder=None):
    """A profile with holes (outer loop counter-clockwise, holes clockwise, 2D)
    swept from z0 to z1 along the axis; with a chamfer the caps are the loops
    moved chamfer into the material and joined to the sides by slanted bands."""
    b = builder or Builder()

    def lift(loop2, z):
        pts = []
        for x, y in loop2:
            p = [x, y]
            p.insert(axis, z)
            pts.append(p)
        return b.points(pts)

    rings = []
    for loop in loops:
        if chamfer:
            inner = _inset(loop, chamfer)
            rows = [lift(inner, z0), lift(loop, z0 + chamfer), lift(loop, z1 - chamfer), lift(inner, z1)]
        else:
            rows = [lift(loop, z0), lift(loop, z1)]
        for r0, r1 in zip(rows, rows[1:]):
            b.band(r0, r1)
        rings.append((rows[0], rows[-1]))
    b.planar([r[0] for r in rings], axis)
    b.planar([r[1] for r in rings], axis)
    return b


def fandisk(n_arc=640):
    """A fandisk-like part: a profile of flats, chamfers and a concave curved
    face swept 1.6 along y; about 3 x 1.6 x 1.5."""
    arc_c = (1.95, 2.35)  # the concave face between x 2.7 and 1.2 at z 1.1, 0.19 deep
    arc_r = math.hypot(2.7 - arc_c[0], 1.1 - arc_c[1])
    a0 = math.degrees(math.atan2(1.1 - arc_c[1], 2.7 - arc_c[0]))
    a1 = math.degrees(math.atan2(1.1 - arc_c[1], 1.2 - arc_c[0]))
    profile = [(0.0, 0.0), (3.0, 0.0), (3.0, 0.8), (2.7, 1.1)]
    profile += _arc(arc_c[0], arc_c[1], arc_r, a0, a1, n_arc)[1:]
    profile += [(1.0, 1.5), (0.35, 1.5), (0.0, 1.15)]
    # (x, z) counter-clockwise seen from -y; the sweep runs along y.
    return extrusion([profile], 0.0, 1.6, axis=1).mesh()


def boss_block(n=600):
    """A block 2 x 1 x 0.5 with a round boss 0.4 high (radius 0.32, a fillet
    0.06 at its foot) and a hole of radius 0.16 drilled through the boss and
    the block, its top edge chamfered 0.04: 2 x 1 x 0.9, genus 1."""
    b = Builder()
    cx, cy = 1.35, 0.5
    zt, ztop = 0.5, 0.9
    rb, rf, rh, ch = 0.32, 0.06, 0.16, 0.04
    bottom = b.points([(0, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0)])
    top = b.points([(0, 0, zt), (2, 0, zt), (2, 1, zt), (0, 1, zt)])
    b.band(bottom, top)
    hole0 = b.points(_circle(cx, cy, rh, 0.0, n))
    b.planar([bottom, hole0[::-1]], 2)
    fillet = []
    for k in range(7):  # quarter circle from the block's top to the boss's side
        a = math.pi / 2 * k / 6
        r = rb + rf - rf * math.sin(a)
        z = zt + rf - rf * math.cos(a)
        fillet.append(b.points(_circle(cx, cy, r, z, n)))
    b.planar([top, fillet[0][::-1]], 2)
    for r0, r1 in zip(fillet, fillet[1:]):
        b.band(r0, r1)
    boss_top = b.points(_circle(cx, cy, rb, ztop, n))
    b.band(fillet[-1], boss_top)
    chamfer_top = b.points(_circle(cx, cy, rh + ch, ztop, n))
    b.band(boss_top, chamfer_top)
    chamfer_low = b.points(_circle(cx, cy, rh, ztop - ch, n))
    b.band(chamfer_top, chamfer_low)
    b.band(chamfer_low, hole0)
    return b.mesh()


def bracket(n_hole=256, n_round=48):
    """An L-shaped bracket about 51 x 34 x 16, rounded corners (an inner
    fillet of radius 6), a hole of radius 3.5 through the long leg and
    chamfered top and bottom edges: genus 1."""
    outline = [(0.0, 0.0)]
    outline += _arc(48.0, 3.0, 3.0, -90, 0, n_round // 4)  # corner (51, 0)
    outline += _arc(48.0, 11.0, 3.0, 0, 90, n_round // 4)  # corner (51, 14)
    outline += _arc(20.0, 20.0, 6.0, 270, 180, n_round // 2)  # inner fillet at (14, 14)
    outline += _arc(11.0, 31.0, 3.0, 0, 90, n_round // 4)  # corner (14, 34)
    outline += [(0.0, 34.0)]
    hole = [(36 + 3.5 * math.cos(-2 * math.pi * k / n_hole), 7 + 3.5 * math.sin(-2 * math.pi * k / n_hole))
            for k in range(n_hole)]
    return extrusion([outline, hole], 0.0, 16.0, chamfer=1.0).mesh()


def plate(n_hole=256):
    """A plate 1 x 0.5 x 0.01 with two holes of radius 0.1."""
    outline = [(0.0, 0.0), (1.0, 0.0), (1.0, 0.5), (0.0, 0.5)]
    holes = [[(cx + 0.1 * math.cos(-2 * math.pi * k / n_hole), 0.25 + 0.1 * math.sin(-2 * math.pi * k / n_hole))
              for k in range(n_hole)] for cx in (0.25, 0.75)]
    return extrusion([outline] + holes, 0.0, 0.01).mesh()


# ---------------------------------------------------------------- mesh helpers


def _drop_unused(P, T):
    used = np.zeros(len(P), bool)
    used[T.ravel()] = True
    remap = np.cumsum(used) - 1
    return P[used], remap[T]


def _vertex_normals(P, T):
    n = np.cross(P[T[:, 1]] - P[T[:, 0]], P[T[:, 2]] - P[T[:, 0]])
    N = np.zeros_like(P)
    for k in range(3):
        np.add.at(N, T[:, k], n)
    return N / np.maximum(np.linalg.norm(N, axis=1), 1e-300)[:, None]


def signed_volume(P, T):
    p = P[T]
    return float(np.einsum("ij,ij->i", p[:, 0], np.cross(p[:, 1], p[:, 2])).sum() / 6)


def _orient_outward(P, T):
    return (P, T) if signed_volume(P, T) > 0 else (P, T[:, ::-1].copy())


def _orient_consistently(T):
    """Turns faces so that neighbours agree, face by face from the first of
    each connected part."""
    edge_faces = {}
    for f, t in enumerate(T.tolist()):
        for k in range(3):
            a, b = t[k], t[(k + 1) % 3]
            edge_faces.setdefault((min(a, b), max(a, b)), []).append(f)
    T = T.copy()
    seen = np.zeros(len(T), bool)
    for start in range(len(T)):
        if seen[start]:
            continue
        seen[start] = True
        stack = [start]
        while stack:
            f = stack.pop()
            t = T[f].tolist()
            for k in range(3):
                a, b = t[k], t[(k + 1) % 3]
                for g in edge_faces[(min(a, b), max(a, b))]:
                    if g == f or seen[g]:
                        continue
                    u = T[g].tolist()
                    same = any(u[m] == a and u[(m + 1) % 3] == b for m in range(3))
                    if same:
                        T[g] = T[g][::-1]
                    seen[g] = True
                    stack.append(g)
    return T


def topology(P, T):
    """Checks a closed oriented 2-manifold; returns (problems, genus, parts)."""
    problems = []
    n = len(P)
    if T.min() < 0 or T.max() >= n:
        return ["face index out of range"], None, None
    used = np.zeros(n, bool)
    used[T.ravel()] = True
    if not used.all():
        problems.append("%d unused nodes" % (~used).sum())
    uniq = np.unique(P, axis=0)
    if len(uniq) != n:
        problems.append("%d coincident nodes" % (n - len(uniq)))
    if np.any((T[:, 0] == T[:, 1]) | (T[:, 1] == T[:, 2]) | (T[:, 0] == T[:, 2])):
        problems.append("a face repeats a node")
    area2 = np.linalg.norm(np.cross(P[T[:, 1]] - P[T[:, 0]], P[T[:, 2]] - P[T[:, 0]]), axis=1)
    if (area2 <= 0).any():
        problems.append("%d zero-area faces" % (area2 <= 0).sum())
    d = np.concatenate([T[:, [0, 1]], T[:, [1, 2]], T[:, [2, 0]]])
    code = d[:, 0] * n + d[:, 1]
    codes, counts = np.unique(code, return_counts=True)
    if (counts > 1).any():
        problems.append("%d directed edges used twice (orientation or non-manifold)" % (counts > 1).sum())
    rev = d[:, 1] * n + d[:, 0]
    missing = ~np.isin(rev, codes)
    if missing.any():
        problems.append("%d edges without a face across (open or inconsistently oriented)" % missing.sum())
    if problems:
        return problems, None, None
    # Every node's faces form one fan: the links around it make one cycle.
    succ = {}
    for a, b, c in T.tolist():
        succ[(a, b)] = c
        succ[(b, c)] = a
        succ[(c, a)] = b
    degree = np.bincount(T.ravel(), minlength=n)
    start = {}
    for (v, a) in succ:
        start.setdefault(v, a)
    bad = 0
    for v, a in start.items():
        steps, x = 0, a
        while True:
            x = succ[(v, x)]
            steps += 1
            if x == a or steps > degree[v]:
                break
        bad += steps != degree[v]
    if bad:
        return ["%d nodes whose faces are not one fan" % bad], None, None
    # Connected parts (union-find over the edges) and the genus.
    parent = np.arange(n)

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for a, b in d.tolist():
        ra, rb = find(a), find(b)
        if ra != rb:
            parent[ra] = rb
    parts = len({find(v) for v in range(n)})
    edges = len(codes) // 2
    chi = n - edges + len(T)
    genus = (2 * parts - chi) // 2
    return [], genus, parts


def write_obj(path, P, T):
    with open(path, "w") as f:
        f.write("".join("v %.17g %.17g %.17g\n" % tuple(p) for p in P))
        f.write("".join("f %d %d %d\n" % (t[0] + 1, t[1] + 1, t[2] + 1) for t in T))


def write_stl(path, P, T, name="part"):
    """Binary STL (32-bit coordinates); returns the points as the file holds them."""
    P32 = P.astype(np.float32)
    n = np.cross(P[T[:, 1]] - P[T[:, 0]], P[T[:, 2]] - P[T[:, 0]])
    n = (n / np.linalg.norm(n, axis=1)[:, None]).astype(np.float32)
    rec = np.zeros(len(T), dtype=[("n", "<f4", 3), ("v", "<f4", (3, 3)), ("attr", "<u2")])
    rec["n"] = n
    rec["v"] = P32[T]
    with open(path, "wb") as f:
        f.write(("%s written by ordinary_shapes.py" % name).encode().ljust(80, b" ")[:80])
        f.write(struct.pack("<I", len(T)))
        f.write(rec.tobytes())
    return P32.astype(float)


# ---------------------------------------------------------------- the corpus


def _rounded_box():
    import meshio
    src = os.path.join(HERE, "..", "examples", "rounded_box.stl")
    m = meshio.read(src)
    P = np.asarray(m.points, float)
    T = np.asarray(m.cells_dict["triangle"], np.int64)
    return P, T, src


# name: (kind, builder, file type, surface sizes, volume sizes, note)
SHAPES = {
    "sphere": ("smooth", lambda: icosphere(1.0, 6), "obj",
               [0.1, 0.05, 0.011, 0.0049], [0.1, 0.05, 0.04],
               "the unit icosphere of 81,920 faces (the benchmarks' sphere)"),
    "torus": ("smooth", lambda: torus(1.0, 0.3, 64, 192), "obj",
              [0.1, 0.04, 0.01], [0.1, 0.04, 0.03],
              "torus R 1, r 0.3, 64 x 192 nodes (the benchmarks' torus)"),
    "genus2": ("smooth", lambda: genus2_block(4), "obj",
               [0.5, 0.2, 0.05, 0.02], [0.2, 0.1, 0.06],
               "5 x 3 x 1 block with two square through holes, 4 cells a unit (the benchmarks' genus-2 block)"),
    "rounded_box": ("smooth", None, "stl",
                    [0.2, 0.1, 0.05, 0.02], [0.2, 0.1, 0.05],
                    "the sample rounded box 4 x 3 x 2 (examples/rounded_box.stl)"),
    "bunny": ("scanned", lambda: marching_cubes(bunny_field, (-0.9, -0.7, -0.3), (1.0, 0.7, 1.6),
                                                0.011, seed=11), "obj",
              [0.16, 0.04, 0.02, 0.008], [0.08, 0.04, 0.02],
              "bunny-like animal, ears 0.07 thick, about 1.3 across, marching cubes with noise"),
    "armadillo": ("scanned", lambda: marching_cubes(armadillo_field, (-70, -50, -30), (70, 50, 150),
                                                    0.385, seed=12), "obj",
                  [11.0, 4.0, 2.0, 1.1], [4.0, 2.0, 1.1],
                  "armadillo-like figure about 125 tall with arms, legs, ears and a tail, marching cubes with noise"),
    "kitten": ("scanned", lambda: marching_cubes(kitten_field, (-0.9, -0.6, -0.3), (0.7, 0.7, 1.4),
                                                 0.013, seed=13), "obj",
               [0.1, 0.04, 0.015], [0.06, 0.03, 0.015],
               "kitten-like figure whose tail comes back into its flank (genus 1), marching cubes with noise"),
    "fandisk": ("cad", fandisk, "stl",
                [0.1, 0.04, 0.015], [0.1, 0.07, 0.05],
                "fandisk-like part 3 x 1.6 x 1.5: flats, chamfers and a concave curved face"),
    "boss_block": ("cad", boss_block, "stl",
                   [0.1, 0.04, 0.016071], [0.08, 0.04, 0.016071],
                   "block 2 x 1 x 0.9 with a filleted boss and a chamfered hole drilled through it"),
    "bracket": ("cad", bracket, "stl",
                [4.0, 2.0, 1.0, 0.5877], [2.0, 1.0, 0.5877],
                "L-shaped bracket 51 x 34 x 16 with a hole, chamfered edges, genus 1"),
    "plate": ("cad", plate, "stl",
              [0.05, 0.022, 0.01, 0.005], [0.02, 0.01, 0.005],
              "plate 1 x 0.5 x 0.01 with two holes of radius 0.1 (thin: for skip_nodes=1)"),
}


def area(P, T):
    return float(np.linalg.norm(np.cross(P[T[:, 1]] - P[T[:, 0]], P[T[:, 2]] - P[T[:, 0]]), axis=1).sum() / 2)


def build(name, out_dir, check=True):
    kind, make, ftype, hs, hv, note = SHAPES[name]
    path = os.path.join(out_dir, name + "." + ftype)
    if make is None:
        P, T, src = _rounded_box()
        shutil.copyfile(src, path)
    else:
        P, T = make()
        if ftype == "obj":
            write_obj(path, P, T)
        else:
            P = write_stl(path, P, T, name)
    problems, genus, parts = topology(P, T)
    if check and not problems:
        with tempfile.TemporaryDirectory() as tmp:
            probe = os.path.join(tmp, "probe.obj")
            write_obj(probe, P, T)
            crossings, folds, _, _, _ = self_intersections.find(probe, limit=20)
        if crossings:
            problems.append("%d crossing pairs" % len(crossings))
        if folds:
            problems.append("%d folds" % len(folds))
    A, V = area(P, T), signed_volume(P, T)
    if V <= 0:
        problems.append("volume %g not positive" % V)
    entry = dict(name=name, file=os.path.basename(path), kind=kind, note=note, nodes=len(P), faces=len(T),
                 genus=genus, parts=parts, bbox=[P.min(axis=0).tolist(), P.max(axis=0).tolist()],
                 area=A, volume=V, h_surface=hs, h_volume=hv,
                 predicted_triangles={str(h): int(2.3 * A / h ** 2) for h in hs},
                 predicted_tets={str(h): int(6 * V / h ** 3) for h in hv})
    return entry, problems


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--only", default="", help="comma-separated names (the manifest keeps the others)")
    ap.add_argument("--no-check", action="store_true", help="skip the crossing check (the slow part)")
    a = ap.parse_args(argv)
    os.makedirs(a.out, exist_ok=True)
    manifest_path = os.path.join(a.out, "manifest.json")
    manifest = {"shapes": []}
    if a.only and os.path.exists(manifest_path):
        with open(manifest_path) as f:
            manifest = json.load(f)
    names = a.only.split(",") if a.only else list(SHAPES)
    entries = {e["name"]: e for e in manifest["shapes"]}
    failed = False
    for name in names:
        entry, problems = build(name, a.out, check=not a.no_check)
        entries[name] = entry
        print("%-12s %-7s %8d faces  genus %s  area %-10.5g volume %-10.5g %s" % (
            name, entry["kind"], entry["faces"], entry["genus"], entry["area"], entry["volume"],
            "; ".join(problems) if problems else "ok"), flush=True)
        failed |= bool(problems)
    manifest["shapes"] = [entries[n] for n in SHAPES if n in entries]
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=1)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
