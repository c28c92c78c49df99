#!/usr/bin/python3
"""Closed, outward, self-intersection-free thin solids as triangle meshes.

usage: thin_shapes.py FAMILY key=value ... out.obj

Families and their keys (defaults in brackets):
  ring     r0 [0.45] r1 [0.5] t [1e-4] n [48]     flat ring between radii r0 and r1
  tube     r0 [0.4999] r1 [0.5] height [1] n [64]  thin-walled open tube (an annulus swept up)
  cone     length [1] r [1/600] n [12]            cone on a flat base, apex on top
  needle   length [1] r [1e-3] n [16]             cylinder between two conical tips
  sheet    a [1] b [1] t [1e-9]                   box of 12 triangles, a x b x t
  coin     r [0.5] t [1e-3] n [32]                cylinder of radius r and height t
  hbox     a [1] w [0.02]                         hollow box: outer side a, wall w
  hsphere  r [0.5] w [1e-2] n [24]                hollow sphere: outer radius r, wall w
  cup      r [0.5] height [0.6] w [4e-4] n [32]   thin-walled cup: outer radius r, wall and bottom w
  ribbon   length [1] width [0.2] t [2e-4] turns [3] m [90]
                                                  ribbon of width x t twisted turns half turns
                                                  about its axis, in m sections
  blocks   a [1] g [1e-5]                         two blocks a x a/2 x a/2 end to end, g apart
  wedge    angle [0.1] length [1] depth [0.5]     knife wedge: its edge angle in degrees
  slot     s [1e-3] width [1] height [0.5] d [0.4] depth [0.5]
                                                  block with a slot s wide, d deep, cut from its top
Every family also takes rot=<degrees> (turns the shape about a fixed oblique
axis) and at=x,y,z (moves it there). Used by thin_sweep.py, which imports it.
"""
import math
import sys

import numpy as np


def _orient_outward(points, tris):
    """Turns the triangles of one closed shell so that its volume is positive."""
    p = points[tris]
    vol = np.einsum("ij,ij->i", p[:, 0], np.cross(p[:, 1], p[:, 2])).sum()
    return tris if vol > 0 else tris[:, ::-1].copy()


def revolve(profile, n, closed_loop=False):
    """The surface of revolution of a polyline (r, z) about the z axis.

    Points with r = 0 become one pole node. A closed loop (the profile does not
    touch the axis) gives a torus-like shell. Returns one shell, outward."""
    pts, index = [], {}
    ang = [2 * math.pi * k / n for k in range(n)]

    def node(i, k):
        r, z = profile[i]
        key = (i, 0) if r == 0 else (i, k % n)
        if key not in index:
            c, s = (1.0, 0.0) if r == 0 else (math.cos(ang[k % n]), math.sin(ang[k % n]))
            index[key] = len(pts)
            pts.append((r * c, r * s, z))
        return index[key]

    tris = []
    m = len(profile)
    segs = m if closed_loop else m - 1
    for i in range(segs):
        j = (i + 1) % m
        for k in range(n):
            a, b, c, d = node(i, k), node(j, k), node(j, k + 1), node(i, k + 1)
            if a != d:
                tris.append((a, b, d))
            if b != c:
                tris.append((b, c, d))
    points = np.array(pts, float)
    return points, _orient_outward(points, np.array(tris, int))


def box(a, b, c):
    pts = np.array([(x, y, z) for z in (0, c) for y in (0, b) for x in (0, a)], float)
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    tris = []
    for q in quads:
        tris += [(q[0], q[1], q[2]), (q[0], q[2], q[3])]
    return pts, _orient_outward(pts, np.array(tris, int))


def icosphere(r, level):
    t = (1 + 5 ** 0.5) / 2
    v = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
         (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    f = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
         (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
         (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    v = [np.array(p, float) / np.linalg.norm(p) for p in v]
    for _ in range(level):
        mid, nf = {}, []

        def m(i, j):
            k = (min(i, j), max(i, j))
            if k not in mid:
                p = v[i] + v[j]
                mid[k] = len(v)
                v.append(p / np.linalg.norm(p))
            return mid[k]
        for a, b, c in f:
            ab, bc, ca = m(a, b), m(b, c), m(c, a)
            nf += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        f = nf
    pts = np.array(v) * r
    return pts, _orient_outward(pts, np.array(f, int))


def extrude(polygon, triangles, depth):
    """The prism of a simple polygon (x, y points in counter-clockwise order)
    between z = 0 and z = depth; triangles is a triangulation of the polygon
    by its own points. Returns one shell, outward."""
    n = len(polygon)
    pts = np.array([(x, y, z) for z in (0.0, depth) for x, y in polygon], float)
    tris = [(c, b, a) for a, b, c in triangles] + [(a + n, b + n, c + n) for a, b, c in triangles]
    for i in range(n):
        j = (i + 1) % n
        tris += [(i, j, j + n), (i, j + n, i + n)]
    return pts, _orient_outward(pts, np.array(tris, int))


def ribbon(length, width, t, turns, m):
    """A ribbon of cross-section width x t along z, twisted by turns half
    turns about its axis, in m sections, closed at both ends."""
    pts, tris = [], []
    corners = [(-width / 2, -t / 2), (width / 2, -t / 2), (width / 2, t / 2), (-width / 2, t / 2)]
    for i in range(m + 1):
        a = math.pi * turns * i / m
        c, s_ = math.cos(a), math.sin(a)
        pts += [(x * c - y * s_, x * s_ + y * c, length * i / m) for x, y in corners]
    for i in range(m):
        for e in range(4):
            a0, a1 = 4 * i + e, 4 * i + (e + 1) % 4
            b0, b1 = a0 + 4, a1 + 4
            # The two wide sides split on parallel diagonals: crossed ones
            # would bow the sides through each other as the section turns.
            tris += [(a0, a1, b1), (a0, b1, b0)] if e < 2 else [(a0, a1, b0), (a1, b1, b0)]
    top = 4 * m
    tris += [(0, 2, 1), (0, 3, 2), (top, top + 1, top + 2), (top, top + 2, top + 3)]
    points = np.array(pts, float)
    return points, _orient_outward(points, np.array(tris, int))


def join(*shells):
    """One mesh of several shells: (points, tris, inward) each."""
    pts, tris, off = [], [], 0
    for p, t, inward in shells:
        pts.append(p)
        tris.append((t[:, ::-1] if inward else t) + off)
        off += len(p)
    return np.vstack(pts), np.vstack(tris)


def shape(family, **kw):
    g = lambda k, d: float(kw.get(k, d))
    n = int(kw.get("n", 0)) or None
    if family == "ring":
        r0, r1, t = g("r0", 0.45), g("r1", 0.5), g("t", 1e-4)
        return revolve([(r0, 0), (r1, 0), (r1, t), (r0, t)], n or 48, closed_loop=True)
    if family == "tube":
        r0, r1, h = g("r0", 0.4999), g("r1", 0.5), g("height", 1)
        return revolve([(r0, 0), (r1, 0), (r1, h), (r0, h)], n or 64, closed_loop=True)
    if family == "cone":
        L, r = g("length", 1), g("r", 1 / 600)
        return revolve([(0, 0), (r, 0), (0, L)], n or 12)
    if family == "needle":
        L, r = g("length", 1), g("r", 1e-3)
        tip = min(L / 4, 10 * r)
        return revolve([(0, 0), (r, tip), (r, L - tip), (0, L)], n or 16)
    if family == "sheet":
        return box(g("a", 1), g("b", 1), g("t", 1e-9))
    if family == "coin":
        r, t = g("r", 0.5), g("t", 1e-3)
        return revolve([(0, 0), (r, 0), (r, t), (0, t)], n or 32)
    if family == "hbox":
        a, w = g("a", 1), g("w", 0.02)
        po, to = box(a, a, a)
        pi, ti = box(a - 2 * w, a - 2 * w, a - 2 * w)
        return join((po, to, False), (pi + w, ti, True))
    if family == "hsphere":
        r, w = g("r", 0.5), g("w", 1e-2)
        k = n or 12
        prof = lambda rad: [(rad * math.sin(math.pi * i / k), -rad * math.cos(math.pi * i / k))
                            for i in range(k + 1)]
        fix = lambda pr: [(0.0 if i in (0, k) else x, y) for i, (x, y) in enumerate(pr)]
        po, to = revolve(fix(prof(r)), 2 * k)
        pi, ti = revolve(fix(prof(r - w)), 2 * k)
        return join((po, to, False), (pi, ti, True))
    if family == "cup":
        r, h, w = g("r", 0.5), g("height", 0.6), g("w", 4e-4)
        return revolve([(0, 0), (r, 0), (r, h), (r - w, h), (r - w, w), (0, w)], n or 32)
    if family == "ribbon":
        return ribbon(g("length", 1), g("width", 0.2), g("t", 2e-4), g("turns", 3), int(kw.get("m", 90)))
    if family == "blocks":
        a, gap = g("a", 1), g("g", 1e-5)
        p1, t1 = box(a, a / 2, a / 2)
        p2, t2 = box(a, a / 2, a / 2)
        return join((p1, t1, False), (p2 + np.array([a + gap, 0, 0]), t2, False))
    if family == "wedge":
        half = math.tan(math.radians(g("angle", 0.1)) / 2) * g("length", 1)
        return extrude([(0, 0), (g("length", 1), -half), (g("length", 1), half)], [(0, 1, 2)], g("depth", 0.5))
    if family == "slot":
        s_, w, h, d = g("s", 1e-3), g("width", 1), g("height", 0.5), g("d", 0.4)
        xl, xr = (w - s_) / 2, (w + s_) / 2
        u = [(0, 0), (w, 0), (w, h), (xr, h), (xr, h - d), (xl, h - d), (xl, h), (0, h)]
        return extrude(u, [(1, 2, 3), (1, 3, 4), (0, 1, 4), (0, 4, 5), (0, 5, 6), (0, 6, 7)], g("depth", 0.5))
    raise ValueError("unknown family " + family)


def place(points, rot=0.0, at=(0.0, 0.0, 0.0)):
    """Turns the points by rot degrees about the axis (1, 2, 3) and moves them to at."""
    if rot:
        k = np.array([1.0, 2.0, 3.0]) / math.sqrt(14)
        th = math.radians(rot)
        K = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
        R = np.eye(3) + math.sin(th) * K + (1 - math.cos(th)) * K @ K
        points = points @ R.T
    return points + np.asarray(at, float)


def write_obj(path, points, tris):
    with open(path, "w") as f:
        for p in points:
            f.write("v %.17g %.17g %.17g\n" % tuple(p))
        for t in tris:
            f.write("f %d %d %d\n" % (t[0] + 1, t[1] + 1, t[2] + 1))


def signed_volume(points, tris):
    p = points[tris]
    return np.einsum("ij,ij->i", p[:, 0], np.cross(p[:, 1], p[:, 2])).sum() / 6


def make(family, params):
    """The placed shape of a family from a dict of its keys (values as text or numbers)."""
    kw = dict(params)
    rot = float(kw.pop("rot", 0))
    at = kw.pop("at", (0, 0, 0))
    if isinstance(at, str):
        at = tuple(float(x) for x in at.split(","))
    pts, tris = shape(family, **kw)
    return place(pts, rot, at), tris


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    family, out = argv[1], argv[-1]
    params = dict(a.split("=", 1) for a in argv[2:-1])
    pts, tris = make(family, params)
    write_obj(out, pts, tris)
    print("%s: %d nodes, %d triangles, volume %.6g" % (out, len(pts), len(tris),
                                                     signed_volume(pts, tris)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
