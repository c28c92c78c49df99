#!/usr/bin/python3
"""Writes a corpus of CAD-like parts as a STEP export and a mesher give them:
sharp edges, fillets and chamfers, holes and slots, planar faces triangulated
either as regular grids of squares (each split on a diagonal: four corners on
one circle) or by ear clipping (fans of long skinny triangles), long straight
sides in one long triangle pair, parts turned by odd angles and moved far from
the origin, written as binary STL (32-bit coordinates: planar faces a hair off
their planes), with a manifest of the sizes to mesh them at.

usage: cad_shapes.py [--out DIR] [--only NAME,...] [--no-check] [--fixture STL]

The parts (about 2 to 130 across, genus 0 to 9):
  flange      a disc with a filleted hub, a bore and six bolt holes (genus 7)
  plate9      a plate with rounded corners, a notch, slots and holes, filleted
              on top and chamfered below, turned and moved far (genus 9)
  block       a block whose sides are regular square grids, two holes through
              it, turned (genus 2)
  nut         a hexagon nut 2.4 across with chamfers and a bore: 120 degree
              edges between grid sides (genus 1)
  shaft       a stepped shaft of revolution with fillets, end chamfers and an
              axial bore: sides in strips 35 times longer than wide (genus 1)
  channel     a U channel with filleted inside corners, its flat faces as
              square grids, moved far (genus 0)
  plate9_m, flange_m
              plate9 and flange drawn in metres (a hundredth of their size):
              parts about a unit across, whose cells are far smaller than one
  perforated1 .. perforated6
              plates of random outline and thickness with five to nine
              random holes and slots (some faceted), filleted or chamfered,
              in millimetres, centimetres or metres, turned and moved
              (seeds 1 to 6; genus 5 to 9)
  fixture     with --fixture (or when the shared fixture file exists): that
              STL as it is, referenced by its path (genus 1)

manifest.json beside the files (the format of ordinary_shapes.py, read by
ordinary_sweep.py) lists per part: file, kind "cad", faces, genus, bounding
box, area, volume, no surface sizes, and at least ten volume sizes h_volume,
coarse to fine: geometric from a 25th of the bounding-box diagonal down to the
size at which 6 volume / h^3 is about a million tetrahedra (at least a 120th
of the diagonal), with the predicted counts.

Each part is checked as written, as ordinary_shapes.py checks its shapes:
each directed edge once and its reverse once, every node's faces one fan, no
unused or coincident nodes, no zero-area face, positive volume, the genus
asked for, and no crossing or fold (self_intersections.py, in exact
arithmetic). A failed check stops the script with status 1. Deterministic.

Sweep them, for example, with
  ordinary_sweep.py run --corpus DIR --methods tet_orto,hex --no-parametric --plain \\
      --build new=PATH --build base=PATH --jobs 2 --timeout 1200
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from ordinary_shapes import (Builder, _arc, _inset, area, crossing_problems, lifted, manifest_arguments,  # noqa: E402
                             open_manifest, save_manifest, signed_volume, topology, write_stl)

DEFAULT_OUT = "/work/corpus/cad"
DEFAULT_FIXTURE = os.path.join(HERE, "..", "..", "shared", "fixtures", "cad_part_genus1.stl")


# ---------------------------------------------------------------- profiles


def circle2(cx, cy, r, n, start=0.0, clockwise=False):
    s = -1.0 if clockwise else 1.0
    return [(cx + r * math.cos(start + s * 2 * math.pi * k / n), cy + r * math.sin(start + s * 2 * math.pi * k / n))
            for k in range(n)]


def rounded_rect(x0, y0, x1, y1, r, n_corner):
    """Counter-clockwise; corners rounded with radius r in n_corner steps."""
    loop = []
    loop += _arc(x1 - r, y0 + r, r, -90, 0, n_corner)
    loop += _arc(x1 - r, y1 - r, r, 0, 90, n_corner)
    loop += _arc(x0 + r, y1 - r, r, 90, 180, n_corner)
    loop += _arc(x0 + r, y0 + r, r, 180, 270, n_corner)
    return loop


def slot(cx, cy, length, r, n_end, angle=0.0):
    """An obround hole, clockwise: two half circles joined by straight sides."""
    half = length / 2 - r
    pts = _arc(half, 0.0, r, -90, 90, n_end) + _arc(-half, 0.0, r, 90, 270, n_end)
    c, s = math.cos(angle), math.sin(angle)
    pts = [(cx + c * x - s * y, cy + s * x + c * y) for x, y in pts]
    return pts[::-1]


def resample(loop, step):
    """A closed 2D loop with every side longer than step split into equal
    parts no longer than step (the corners kept)."""
    out = []
    n = len(loop)
    for i in range(n):
        (x0, y0), (x1, y1) = loop[i], loop[(i + 1) % n]
        k = max(1, int(math.ceil(math.hypot(x1 - x0, y1 - y0) / step - 1e-9)))
        out += [(x0 + (x1 - x0) * j / k, y0 + (y1 - y0) * j / k) for j in range(k)]
    return out


def edge_rows(kind, size, steps):
    """The rows that round or cut the edge where a side meets a cap: pairs of
    (inset into the material, distance from the cap), from the cap to the side."""
    if kind == "fillet":
        return [(size - size * math.sin(math.pi / 2 * k / steps), size - size * math.cos(math.pi / 2 * k / steps))
                for k in range(steps + 1)]
    if kind == "chamfer":
        return [(size, 0.0), (0.0, size)]
    return [(0.0, 0.0)]


def _cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def _segments_cross(p, q, r, s):
    """Whether the closed segments p-q and r-s meet, sharing no end."""
    if p in (r, s) or q in (r, s):
        return False
    d1, d2 = _cross(p, q, r), _cross(p, q, s)
    d3, d4 = _cross(r, s, p), _cross(r, s, q)
    return (d1 * d2 <= 0) and (d3 * d4 <= 0)


def ear_clip(loops):
    """Triangles (as indices into the loops' points) of a polygon with holes:
    loops[0] the outer loop counter-clockwise, the others holes clockwise,
    each a list of (x, y, id). Each hole is joined to the polygon by the
    shortest segment that crosses nothing, then ears are cut off, the
    sharpest convex corner holding no other point first: the fans of long
    skinny triangles a CAD export gives."""
    poly = list(loops[0])
    holes = sorted(loops[1:], key=lambda h: -max(p[0] for p in h))
    for hole in holes:
        others = [h for h in holes if h is not hole]
        edges = [(poly[k], poly[(k + 1) % len(poly)]) for k in range(len(poly))]
        edges += [(h[k], h[(k + 1) % len(h)]) for h in others + [hole] for k in range(len(h))]
        best = None
        for i, m in enumerate(hole):
            for j, v in enumerate(poly):
                d = (v[0] - m[0]) ** 2 + (v[1] - m[1]) ** 2
                if best is not None and d >= best[0]:
                    continue
                a, c = poly[j - 1], poly[(j + 1) % len(poly)]
                # the bridge must leave v into the polygon's inside
                inside = _cross(a, v, c) > 0 and _cross(a, v, m) > 0 and _cross(v, c, m) > 0 or \
                    _cross(a, v, c) <= 0 and not (_cross(a, v, m) <= 0 and _cross(v, c, m) <= 0)
                if inside and not any(_segments_cross(m[:2], v[:2], e[0][:2], e[1][:2]) for e in edges):
                    best = (d, i, j)
        if best is None:
            raise RuntimeError("a hole could not be joined to its face")
        _, i, j = best
        poly = poly[:j + 1] + hole[i:] + hole[:i + 1] + poly[j:]
    tris = []
    while len(poly) > 3:
        n = len(poly)
        pick = None
        for k in range(n):
            a, v, c = poly[k - 1], poly[k], poly[(k + 1) % n]
            area2 = _cross(a, v, c)
            if area2 <= 1e-12 * max(1.0, abs(v[0]), abs(v[1])) ** 2:
                continue
            corners = {a[2], v[2], c[2]}
            if any(p[2] not in corners and _cross(a, v, p) >= 0 and _cross(v, c, p) >= 0 and _cross(c, a, p) >= 0
                   for p in poly):
                continue
            # the sharpest ear first: the cosine of its angle at v
            u1 = (a[0] - v[0], a[1] - v[1])
            u2 = (c[0] - v[0], c[1] - v[1])
            cos = (u1[0] * u2[0] + u1[1] * u2[1]) / math.sqrt((u1[0] ** 2 + u1[1] ** 2) * (u2[0] ** 2 + u2[1] ** 2))
            if pick is None or cos > pick[0]:
                pick = (cos, k)
        if pick is None:
            raise RuntimeError("no ear left in a face")
        k = pick[1]
        tris.append((poly[k - 1][2], poly[k][2], poly[(k + 1) % n][2]))
        del poly[k]
    tris.append(tuple(p[2] for p in poly))
    return tris


def planar(b, loops, axis):
    """The flat face across the axis bounded by loops of point ids (the outer
    first, then the holes), ear clipped."""
    keep = [i for i in range(3) if i != axis]
    pts = [[(b.P[i][keep[0]], b.P[i][keep[1]], i) for i in loop] for loop in loops]
    # each loop as the algorithm wants it, the outer counter-clockwise (the
    # faces are turned outward at the end)
    for k, loop in enumerate(pts):
        twice = sum(_cross((0, 0), loop[j], loop[(j + 1) % len(loop)]) for j in range(len(loop)))
        if (twice > 0) != (k == 0):
            pts[k] = loop[::-1]
    b.T += ear_clip(pts)


def prism(b, loops, z0, z1, bottom=("", 0.0, 1), top=("", 0.0, 1), rows=1, axis=2):
    """The profile (outer loop counter-clockwise, holes clockwise) swept from
    z0 to z1 along the axis, its edges at each cap rounded or cut as the
    (kind, size, steps) say, the straight part of the sides in rows bands;
    the caps ear clipped."""

    def lift(loop2, z):
        return lifted(b, loop2, z, axis)

    lo = edge_rows(*bottom)
    hi = edge_rows(*top)
    caps = ([], [])
    for loop in loops:
        ring = [lift(_inset(loop, c) if c else loop, z0 + d) for c, d in lo]
        zs = z0 + lo[-1][1], z1 - hi[-1][1]
        for k in range(1, rows):
            ring.append(lift(loop, zs[0] + (zs[1] - zs[0]) * k / rows))
        ring += [lift(_inset(loop, c) if c else loop, z1 - d) for c, d in reversed(hi)]
        for r0, r1 in zip(ring, ring[1:]):
            b.band(r0, r1)
        caps[0].append(ring[0])
        caps[1].append(ring[-1])
    for cap in caps:
        planar(b, cap, axis)
    return b


def turned(P, degrees, shift):
    """Turned about x, then y, then z by the angles and moved by shift."""
    ax, ay, az = [math.radians(t) for t in degrees]

    def rot(axis, t):
        c, s = math.cos(t), math.sin(t)
        m = np.eye(3)
        i, j = [(1, 2), (0, 2), (0, 1)][axis]
        m[i, i] = c
        m[j, j] = c
        m[i, j] = -s
        m[j, i] = s
        return m

    M = rot(2, az) @ rot(1, ay) @ rot(0, ax)
    return P @ M.T + np.asarray(shift, float)


# ---------------------------------------------------------------- the parts


def flange(n=144):
    """A disc of radius 40, 10 thick (its bottom rim chamfered 1.5, its top rim
    filleted 2), a hub of radius 16 rising to 32 with a fillet of 4 at its foot
    and a chamfered top, a bore of radius 8 and six bolt holes of radius 3.5
    on a circle of 28: genus 7, moved to (120, 260, -35)."""
    b = Builder()
    R, T, rh, H, rb, rbolt, pc = 40.0, 10.0, 16.0, 32.0, 8.0, 3.5, 28.0
    outer = circle2(0, 0, R, n)
    bolts = [circle2(pc * math.cos(k * math.pi / 3), pc * math.sin(k * math.pi / 3), rbolt, 32, clockwise=True)
             for k in range(6)]
    bore = circle2(0, 0, rb, 64, clockwise=True)
    rows = [b.points([(x, y, 0.0) for x, y in _inset(outer, 1.5)])]
    rows.append(b.points([(x, y, 1.5) for x, y in outer]))
    for c, d in reversed(edge_rows("fillet", 2.0, 4)):
        rows.append(b.points([(x, y, T - d) for x, y in (_inset(outer, c) if c else outer)]))
    for r0, r1 in zip(rows, rows[1:]):
        b.band(r0, r1)
    bolt_rings = []
    for loop in bolts:
        lo = b.points([(x, y, 0.0) for x, y in loop])
        hi = b.points([(x, y, T) for x, y in loop])
        b.band(lo, hi)
        bolt_rings.append((lo, hi))
    # The hub: a fillet from the disc's top to its side, the side, a chamfer.
    hub = []
    rf = 4.0
    for k in range(7):
        a = math.pi / 2 * k / 6
        r = rh + rf - rf * math.sin(a)
        z = T + rf - rf * math.cos(a)
        hub.append(b.points([(x, y, z) for x, y in circle2(0, 0, r, n)]))
    hub.append(b.points([(x, y, H - 1.0) for x, y in circle2(0, 0, rh, n)]))
    hub.append(b.points([(x, y, H) for x, y in circle2(0, 0, rh - 1.0, n)]))
    for r0, r1 in zip(hub, hub[1:]):
        b.band(r0, r1)
    bore_top = b.points([(x, y, H) for x, y in bore])
    bore_low = b.points([(x, y, 0.0) for x, y in bore])
    b.band(bore_top, bore_low)
    planar(b, [rows[0]] + [lo for lo, _ in bolt_rings] + [bore_low], 2)
    planar(b, [rows[-1]] + [hi for _, hi in bolt_rings] + [hub[0][::-1]], 2)
    planar(b, [hub[-1], bore_top], 2)
    P, Tr = b.mesh()
    return turned(P, (0, 0, 17), (120, 260, -35)), Tr


def plate9():
    """A plate 120 x 70 x 12 with corners of radius 8, a notch 30 x 14 in one
    long side, four corner holes of radius 4, two slots 24 x 7, a hole of
    radius 12 and two of radius 2.5; its top edges filleted 2 and its bottom
    edges chamfered 1: genus 9, the straight sides one long band, turned and
    moved to (310, -140, 75)."""
    outer = []
    outer += _arc(112.0, 8.0, 8.0, -90, 0, 6)
    outer += _arc(112.0, 62.0, 8.0, 0, 90, 6)
    outer += [(75.0, 70.0), (75.0, 56.0), (45.0, 56.0), (45.0, 70.0)]
    outer += _arc(8.0, 62.0, 8.0, 90, 180, 6)
    outer += _arc(8.0, 8.0, 8.0, 180, 270, 6)
    holes = [circle2(x, y, 4.0, 24, clockwise=True) for x, y in ((12, 12), (108, 12), (12, 58), (108, 58))]
    holes += [slot(30.0, 22.0, 24.0, 3.5, 8), slot(88.0, 38.0, 24.0, 3.5, 8, angle=math.pi / 2)]
    holes += [circle2(60.0, 30.0, 12.0, 48, clockwise=True)]
    holes += [circle2(28.0, 48.0, 2.5, 16, clockwise=True), circle2(100.0, 30.0, 2.5, 16, clockwise=True)]
    b = prism(Builder(), [outer] + holes, 0.0, 12.0, bottom=("chamfer", 1.0, 1), top=("fillet", 2.0, 3))
    P, T = b.mesh()
    return turned(P, (23, -11, 38), (310, -140, 75)), T


def block(step=2.0):
    """A block 48 x 32 x 20 whose four sides are regular grids of 2 x 2
    squares, with holes of radius 6 and 4 through it (top and bottom ear
    clipped around them), turned (31, 19, -7) about the origin: genus 2."""
    outer = resample([(0.0, 0.0), (48.0, 0.0), (48.0, 32.0), (0.0, 32.0)], step)
    holes = [circle2(14.0, 16.0, 6.0, 48, clockwise=True), circle2(34.0, 12.0, 4.0, 40, clockwise=True)]
    P, T = prism(Builder(), [outer] + holes, 0.0, 20.0, rows=10).mesh()
    return turned(P, (31, 19, -7), (0, 0, 0)), T


def nut(per_side=7):
    """A hexagon nut 2.4 across its flats and 1.2 thick, chamfered 0.15 at both
    caps, with a bore of radius 0.65: its six sides regular grids of squares
    meeting at 120 degrees (rectangles about 0.2 a side); genus 1, moved to
    (3, -2, 11)."""
    s = 2.4 / math.sqrt(3)
    hexagon = [(s * math.cos(math.pi / 3 * k), s * math.sin(math.pi / 3 * k)) for k in range(6)]
    outer = resample(hexagon, s / per_side * 1.000001)
    bore = circle2(0.0, 0.0, 0.65, 48, clockwise=True)
    rows = round(0.9 / (s / per_side))
    b = prism(Builder(), [outer, bore], 0.0, 1.2, bottom=("chamfer", 0.15, 1), top=("chamfer", 0.15, 1), rows=rows)
    P, T = b.mesh()
    return turned(P, (0, 0, 0), (3, -2, 11)), T


def shaft(n=96):
    """A stepped shaft of revolution about x, 120 long: radii 10, 14, 18 and 12
    with fillets of 1.5 at the steps, chamfers of 1 at the ends and an axial
    bore of radius 4; its sides strips up to 35 times longer than wide:
    genus 1, turned about y and z."""
    # The profile (x, r) from the left end to the right, then back along the
    # bore; the last point joins the first across the left end face.
    def step_up(x, r0, r1, f):
        # a concave fillet from the side into the step's face, then its corner
        return [(x - f + f * math.sin(math.pi / 8 * k), r0 + f - f * math.cos(math.pi / 8 * k))
                for k in range(1, 5)] + [(x, r1)]

    prof = [(0.0, 9.0), (1.0, 10.0), (30.0, 10.0)] + step_up(31.5, 10.0, 14.0, 1.5)
    prof += [(60.0, 14.0)] + step_up(61.5, 14.0, 18.0, 1.5)
    prof += [(90.0, 18.0), (90.0, 13.5)]
    prof += [(91.5 - 1.5 * math.cos(math.pi / 8 * k), 13.5 - 1.5 * math.sin(math.pi / 8 * k)) for k in range(1, 5)]
    prof += [(119.0, 12.0), (120.0, 11.0), (120.0, 4.0), (0.0, 4.0)]
    b = Builder()
    rings = []
    for x, r in prof:
        rings.append(b.points([(x, r * math.cos(2 * math.pi * k / n), r * math.sin(2 * math.pi * k / n))
                               for k in range(n)]))
    for i in range(len(rings)):
        b.band(rings[i], rings[(i + 1) % len(rings)])
    P, T = b.mesh()
    return turned(P, (0, 27, 41), (-20, 15, 5)), T


def channel(step=2.5):
    """A U channel 100 long: a base 60 wide and 10 thick with two walls 8
    thick rising to 40, filleted 5 inside, the outer base edges chamfered 2;
    the long flat faces regular grids of 2.5 squares, both ends flat and ear
    clipped: genus 0, moved to (-400, 80, 600)."""
    # (x, z) profile counter-clockwise, swept along y; the straight sides
    # resampled so that the swept faces are square grids.
    prof = [(2.0, 0.0), (58.0, 0.0), (60.0, 2.0), (60.0, 40.0), (52.0, 40.0)]
    prof += [(52.0, 15.0)] + _arc(47.0, 15.0, 5.0, 0, -90, 6)[1:-1] + [(47.0, 10.0), (13.0, 10.0)]
    prof += _arc(13.0, 15.0, 5.0, 270, 180, 6)[1:-1] + [(8.0, 15.0), (8.0, 40.0), (0.0, 40.0), (0.0, 2.0)]
    b = prism(Builder(), [resample(prof, step)], 0.0, 100.0, rows=40, axis=1)
    P, T = b.mesh()
    return turned(P, (0, 0, 0), (-400, 80, 600)), T


def perforated(seed):
    """A plate of a random outline (a rounded rectangle 60 to 140 by 40 to 90,
    its corners of radius 2 to 12) and thickness (6 to 20), with five to nine
    holes of random sizes and places, round (8 to 48 sides: some faceted) or
    slots, every wall between them and the outline at least 4 and at least a
    third of the thickness; its top edges filleted or chamfered (0.3 to 1.5)
    and its bottom edges chamfered or left sharp; drawn in millimetres, in
    centimetres or in metres, turned by random angles and moved up to 300
    units away. The seed picks all of it."""
    rng = np.random.default_rng(seed)
    W, H = rng.uniform(60, 140), rng.uniform(40, 90)
    thick = rng.uniform(6, 20)
    r_corner = rng.uniform(2, 12)
    outer = rounded_rect(0.0, 0.0, W, H, r_corner, int(rng.integers(2, 9)))
    wall = max(4.0, thick / 3)
    placed = []  # (x, y, reach) of each hole
    holes = []
    want = int(rng.integers(5, 10))
    for _ in range(400):
        if len(holes) == want:
            break
        if rng.uniform() < 0.25:
            length, r = rng.uniform(10, 30), rng.uniform(2, 6)
            reach = length / 2
        else:
            length, r = 0.0, rng.uniform(1.5, 0.15 * min(W, H))
            reach = r
        x, y = rng.uniform(reach + wall, W - reach - wall), rng.uniform(reach + wall, H - reach - wall)
        if any(math.hypot(x - px, y - py) < reach + pr + wall for px, py, pr in placed):
            continue
        placed.append((x, y, reach))
        if length:
            holes.append(slot(x, y, length, r, int(rng.integers(3, 9)), angle=rng.uniform(0, math.pi)))
        else:
            holes.append(circle2(x, y, r, int(rng.choice([8, 12, 16, 24, 32, 48])), start=rng.uniform(0, 1),
                                 clockwise=True))
    edge = min(1.5, wall / 3, thick / 5)
    top = ("fillet", rng.uniform(0.3, edge), int(rng.integers(2, 5))) if rng.uniform() < 0.6 else \
        ("chamfer", rng.uniform(0.3, edge), 1)
    bottom = ("chamfer", rng.uniform(0.3, edge), 1) if rng.uniform() < 0.5 else ("", 0.0, 1)
    P, T = prism(Builder(), [outer] + holes, 0.0, thick, bottom=bottom, top=top).mesh()
    unit = float(rng.choice([1.0, 0.1, 0.01]))
    shift = rng.uniform(-300, 300, 3) * unit
    return turned(P * unit, rng.uniform(0, 360, 3), shift), T


def scaled(make, factor):
    """A part drawn in other units: every coordinate times the factor."""
    def build():
        P, T = make()
        return P * factor, T
    return build


# name: (builder, genus (None: as many holes as it drew), note)
SHAPES = {
    "flange": (flange, 7, "disc with a filleted hub, a bore and six bolt holes, moved far"),
    "plate9": (plate9, 9, "plate with a notch, slots and holes, filleted and chamfered, turned and moved far"),
    "block": (block, 2, "block with square-grid sides and two holes through, turned"),
    "nut": (nut, 1, "hexagon nut 2.4 across, chamfered, square-grid sides at 120 degrees"),
    "shaft": (shaft, 1, "stepped shaft of revolution with fillets and a bore, long strips, turned"),
    "channel": (channel, 0, "U channel with filleted inside corners, square-grid faces, moved far"),
    "plate9_m": (scaled(plate9, 0.01), 9, "plate9 in metres: 1.2 across, fillets of 0.02"),
    "flange_m": (scaled(flange, 0.01), 7, "flange in metres: 0.8 across"),
}
for _seed in range(1, 7):
    SHAPES["perforated%d" % _seed] = (lambda seed=_seed: perforated(seed), None,
                                      "random perforated plate, seed %d" % _seed)


def sizes(P, V, extra=()):
    """Eleven sizes or more, coarse to fine: geometric from a 25th of the
    diagonal to the size of about a million tetrahedra (at least a 120th of
    the diagonal), with any extra sizes among them."""
    diag = float(np.linalg.norm(P.max(axis=0) - P.min(axis=0)))
    fine = min(diag / 120.0, (6.0 * V / 1.0e6) ** (1.0 / 3.0))
    coarse = diag / 25.0
    hs = [float("%.4g" % (coarse * (fine / coarse) ** (k / 10.0))) for k in range(11)]
    return sorted(set(hs) | set(extra), reverse=True)


def check(P, T, genus):
    problems, g, parts = topology(P, T)
    if not problems:
        if genus is not None and g != genus:
            problems.append("genus %s, not %d" % (g, genus))
        problems += crossing_problems(P, T)
    return problems, g, parts


def entry(name, path, P, T, genus, note, do_check, extra=()):
    problems, g, parts = check(P, T, genus) if do_check else (topology(P, T)[0], genus, 1)
    A, V = area(P, T), signed_volume(P, T)
    if V <= 0:
        problems.append("volume %g not positive" % V)
    hv = sizes(P, V, extra)
    return dict(name=name, file=path, kind="cad", note=note, nodes=len(P), faces=len(T), genus=g, parts=parts,
                bbox=[P.min(axis=0).tolist(), P.max(axis=0).tolist()], area=A, volume=V, h_surface=[],
                h_volume=hv, predicted_triangles={}, predicted_tets={str(h): int(6 * V / h ** 3) for h in hv}), problems


def read_stl(path):
    import meshio
    m = meshio.read(path)
    P = np.asarray(m.points, float)
    T = np.asarray(m.cells_dict["triangle"], np.int64)
    # STL repeats a corner for every face: merge them by their floats.
    key, inverse = np.unique(P, axis=0, return_inverse=True)
    return key, inverse.reshape(-1)[T]


def main(argv):
    ap = manifest_arguments(__doc__, DEFAULT_OUT)
    ap.add_argument("--fixture", default=DEFAULT_FIXTURE, help="an STL part taken as it is ('' for none)")
    a = ap.parse_args(argv)
    manifest_path, entries = open_manifest(a.out, a.only)
    names = list(SHAPES) + (["fixture"] if a.fixture and os.path.exists(a.fixture) else [])
    if a.only:
        names = [n for n in a.only.split(",") if n in names]
    failed = False
    for name in names:
        if name == "fixture":
            P, T = read_stl(a.fixture)
            e, problems = entry(name, os.path.abspath(a.fixture), P, T, 1, "the shared CAD part, as it is",
                                not a.no_check, extra=(0.5877, 0.4898))
        else:
            make, genus, note = SHAPES[name]
            P, T = make()
            path = os.path.join(a.out, name + ".stl")
            P = write_stl(path, P, T, name)
            e, problems = entry(name, os.path.basename(path), P, T, genus, note, not a.no_check)
        entries[name] = e
        print("%-8s %7d faces  genus %s  area %-10.5g volume %-10.5g h %s .. %s  %s" % (
            name, e["faces"], e["genus"], e["area"], e["volume"], e["h_volume"][0], e["h_volume"][-1],
            "; ".join(problems) if problems else "ok"), flush=True)
        failed |= bool(problems)
    save_manifest(manifest_path, entries, list(SHAPES) + ["fixture"])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
