#!/usr/bin/python3
"""Writes a corpus of ordinary solids: closed, consistently oriented,
watertight 2-manifold surfaces whose walls and gaps are all far wider than
the sizes they are meshed at, with a manifest of the sizes to mesh them at.

usage: ordinary_shapes.py [--out DIR] [--only NAME,...] [--no-check]

Four kinds:
  smooth   the unit icosphere of 81,920 faces, the torus R 1 r 0.3 of 64 x 192
           nodes and the genus-2 block of 4 cells a unit (node for node the
           benchmarks' fixtures), the sample rounded box (examples/)
  scanned  marching cubes of a sampled implicit solid with some noise, as a
           scanner and a surface reconstruction give: irregular, many faces
           (a bunny-like animal with ears about 70k faces, an armadillo-like
           figure with limbs about 350k, a kitten-like one whose tail makes a
           handle, genus 1)
  rough    scans as a scanner's software hands them over: a reconstruction
           decimated (long skinny triangles where flat, small ones where
           bent, valences 3 to over 10), noise at the triangles' scale,
           slivers, small holes filled by fans, and thin parts (ears, claws,
           spines, a tail's tip) thinner than the sizes, here and there over
           the part (a bunny-like animal of 75k faces, an armadillo-like
           figure of 208k, a dragon-like beast of 500k and of a million)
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


def _crossings(P, T, limit=None):
    """The pairs of faces that cross and those that fold onto each other,
    as self_intersections finds them in the surface written out."""
    with tempfile.TemporaryDirectory() as tmp:
        probe = os.path.join(tmp, "probe.obj")
        write_obj(probe, P, T)
        crossings, folds, _, _, _ = self_intersections.find(probe, limit=limit)
    return crossings, folds


def crossing_problems(P, T):
    """The surface's crossing pairs and folds, as self_intersections finds
    them in it written out: a text for each kind found."""
    crossings, folds = _crossings(P, T, limit=20)
    problems = []
    if crossings:
        problems.append("%d crossing pairs" % len(crossings))
    if folds:
        problems.append("%d folds" % len(folds))
    return problems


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


def _iso_surface(values, lo, spacing):
    """The zero level of the samples (x fastest in memory after the
    transpose) by marching cubes: a vtkPolyData."""
    import vtk
    from vtk.util import numpy_support
    image = vtk.vtkImageData()
    image.SetDimensions(*[int(d) for d in values.shape])
    image.SetOrigin(*lo)
    image.SetSpacing(spacing, spacing, spacing)
    image.GetPointData().SetScalars(
        numpy_support.numpy_to_vtk(np.ascontiguousarray(values.transpose(2, 1, 0)).ravel(), deep=True))
    mc = vtk.vtkMarchingCubes()
    mc.SetInputData(image)
    mc.SetValue(0, 0.0)
    mc.ComputeNormalsOff()
    mc.ComputeGradientsOff()
    mc.ComputeScalarsOff()
    mc.Update()
    return mc.GetOutput()


def marching_cubes(field, lo, hi, spacing, seed, jitter=0.04):
    """The zero surface of field over the box lo..hi sampled every spacing, as
    a surface reconstruction gives it, plus scanner noise: each node moved
    along its normal by up to jitter times the spacing. Samples too near zero
    are pushed off it, so no face of the result is degenerate."""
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
    eps = 0.03 * spacing
    f = np.where(np.abs(f) < eps, np.where(f < 0, -eps, eps), f)
    out = _iso_surface(f, lo, spacing)
    P = numpy_support.vtk_to_numpy(out.GetPoints().GetData()).astype(float)
    T = numpy_support.vtk_to_numpy(out.GetPolys().GetConnectivityArray()).reshape(-1, 3).astype(np.int64)
    P, T = _drop_unused(P, T)
    N = _vertex_normals(P, T)
    P = P + N * (rng.uniform(-1, 1, size=len(P)) * jitter * spacing)[:, None]
    return _orient_outward(P, T)


# ---------------------------------------------------------------- rough scans
#
# What a scanner and its software hand over, rather than a clean marching
# cubes: the reconstruction decimated (long skinny triangles where the
# surface is flat, small ones where it bends, valences from 3 to well over
# 10), noise at the scale of the triangles, slivers where an edge was split
# close to one end, small holes filled by a fan about a middle node, and thin
# parts (ears, fingers, claws, spines, a tail's tip) thinner than the sizes
# the part is meshed at, here and there over the whole part.


class Sculpt:
    """A solid sampled on a grid and built part by part: each part's signed
    distance (negative inside) is worked out only in its own box, widened by
    the blend, and joined to what is there by a smooth union of width k.
    Outside that box the part lies farther than the blend from the grid's
    points, where it changes nothing the union would keep."""

    def __init__(self, spacing, k):
        self.spacing, self.k = spacing, k
        self.parts = []  # (lo, hi, distance function of X)

    def capsule(self, a, b, ra, rb=None):
        rb = ra if rb is None else rb
        r = max(ra, rb)
        a, b = np.asarray(a, float), np.asarray(b, float)
        self.parts.append((np.minimum(a, b) - r, np.maximum(a, b) + r, lambda X: _capsule(X, a, b, ra, rb)))

    def ellipsoid(self, c, r, axes=None):
        """Radii r along the axes (rows of a rotation; the coordinate axes
        when None)."""
        c, r = np.asarray(c, float), np.asarray(r, float)
        R = np.eye(3) if axes is None else np.asarray(axes, float)
        R = R / np.linalg.norm(R, axis=1)[:, None]

        def f(X):
            d = [X[i] - c[i] for i in range(3)]
            q = [(R[j, 0] * d[0] + R[j, 1] * d[1] + R[j, 2] * d[2]) / r[j] for j in range(3)]
            return (np.sqrt(q[0] ** 2 + q[1] ** 2 + q[2] ** 2) - 1.0) * r.min()

        half = np.abs(R.T) @ r
        self.parts.append((c - half, c + half, f))

    def sample(self, bumps=()):
        """The grid over the parts with a margin; bumps (amplitude,
        wavelength, seed) are added near the surface only."""
        s, k = self.spacing, self.k
        lo = np.min([p[0] for p in self.parts], axis=0) - 6 * s - 2 * k
        hi = np.max([p[1] for p in self.parts], axis=0) + 6 * s + 2 * k
        dims = np.ceil((hi - lo) / s).astype(int) + 1
        axes = [lo[i] + s * np.arange(dims[i]) for i in range(3)]
        far = np.float32(8 * (k + s))
        F = np.full(dims, far, np.float32)
        for plo, phi, dist in self.parts:
            i0 = np.maximum(np.floor((plo - 1.5 * k - 2 * s - lo) / s).astype(int), 0)
            i1 = np.minimum(np.ceil((phi + 1.5 * k + 2 * s - lo) / s).astype(int) + 1, dims)
            sub = tuple(slice(i0[i], i1[i]) for i in range(3))
            X = np.meshgrid(*[axes[i][sub[i]] for i in range(3)], indexing="ij")
            d = dist(X)
            a = F[sub].astype(float)
            h = np.clip(0.5 + 0.5 * (d - a) / k, 0.0, 1.0)
            F[sub] = (d + (a - d) * h - k * h * (1.0 - h)).astype(np.float32)
        band = np.nonzero(np.abs(F) < 4 * (k + s) + sum(b[0] for b in bumps))
        X = [axes[i][band[i]] for i in range(3)]
        f = F[band].astype(float)
        for amplitude, wavelength, seed in bumps:
            f = f + _bumps(X, np.random.RandomState(seed), amplitude, wavelength)
        F[band] = f.astype(np.float32)
        eps = np.float32(0.03 * s)
        F = np.where(np.abs(F) < eps, np.where(F < 0, -eps, eps), F).astype(np.float32)
        return lo, F

    def surface(self, bumps=()):
        lo, F = self.sample(bumps)
        return _iso_surface(F, lo, self.spacing)


def _decimated(poly, faces, rng, jitter):
    """The reconstruction cut to about `faces` triangles by collapsing the
    edges whose removal moves the surface least, as a scan's software does:
    flat parts end in large triangles, bent ones keep small ones. Where the
    collapses pinch a pocket shut (two faces on the same three nodes, back
    to back), the pair goes, and so does a face left hanging by one edge."""
    import vtk
    from vtk.util import numpy_support
    clean = vtk.vtkCleanPolyData()
    clean.SetInputData(poly)
    clean.Update()
    poly = clean.GetOutput()
    # The sampling's own noise first (jitter times its edges' length): nodes of a marching cubes lie on the
    # grid's edges, and where the surface runs along a grid plane the
    # removal would fold faces flat in it.
    P0 = numpy_support.vtk_to_numpy(poly.GetPoints().GetData()).astype(float)
    T0 = numpy_support.vtk_to_numpy(poly.GetPolys().GetConnectivityArray()).reshape(-1, 3).astype(np.int64)
    spacing = float(np.median(np.linalg.norm(P0[T0[:, 1]] - P0[T0[:, 0]], axis=1)))
    P0 = P0 + _vertex_normals(P0, T0) * (rng.uniform(-1, 1, size=len(P0)) * jitter * spacing)[:, None]
    points = vtk.vtkPoints()
    points.SetData(numpy_support.numpy_to_vtk(P0, deep=True))
    poly.SetPoints(points)
    have = poly.GetNumberOfPolys()
    if faces < have:
        dec = vtk.vtkQuadricDecimation()
        dec.SetInputData(poly)
        dec.SetTargetReduction(1.0 - faces / have)
        dec.VolumePreservationOn()
        dec.Update()
        poly = dec.GetOutput()
    P = numpy_support.vtk_to_numpy(poly.GetPoints().GetData()).astype(float)
    T = numpy_support.vtk_to_numpy(poly.GetPolys().GetConnectivityArray()).reshape(-1, 3).astype(np.int64)
    key = np.sort(T, axis=1)
    _, first, counts = np.unique(key, axis=0, return_inverse=True, return_counts=True)
    T = T[counts[first.ravel()] == 1]
    # A flap left hanging on one edge (its other two edges on no other
    # face) goes too.
    while True:
        n = int(T.max()) + 1
        directed = np.concatenate([T[:, [0, 1]], T[:, [1, 2]], T[:, [2, 0]]])
        codes = directed[:, 0] * n + directed[:, 1]
        alone = ~np.isin(directed[:, 1] * n + directed[:, 0], codes)
        hanging = alone.reshape(3, -1).sum(axis=0) >= 2
        if not hanging.any():
            break
        T = T[~hanging]
    P, T = _drop_unused(P, T)
    return _untangled(P, T), T


def _untangled(P, T):
    """Where the removal left faces crossing or folded onto their neighbours
    (a flap of faces about one node), the nodes of those faces move to the
    middle of their neighbours, a few times over, as a scan's software
    smooths such spots away."""
    P = P.copy()
    neighbours = None
    for _ in range(12):
        crossings, folds = _crossings(P, T)
        if not crossings and not folds:
            return P
        if neighbours is None:
            neighbours = [set() for _ in range(len(P))]
            for t in T.tolist():
                for k in range(3):
                    neighbours[t[k]] |= {t[(k + 1) % 3], t[(k + 2) % 3]}
        nodes = {v for pair in list(crossings) + list(folds) for f in pair for v in T[f].tolist()}
        nodes |= {u for v in list(nodes) for u in neighbours[v]}
        for v in nodes:
            P[v] = np.mean(P[list(neighbours[v])], axis=0)
    raise RuntimeError("faces still cross after smoothing")


def _edge_faces(T):
    faces = {}
    for f, t in enumerate(T.tolist()):
        for k in range(3):
            faces.setdefault((t[k], t[(k + 1) % 3]), f)
    return faces


def _scan_noise(P, T, rng, share):
    """Each node moved along its normal by up to share times the mean
    length of its edges: the noise of a scan, at the triangles' scale."""
    N = _vertex_normals(P, T)
    length = np.zeros(len(P))
    count = np.zeros(len(P))
    for k in range(3):
        a, b = T[:, k], T[:, (k + 1) % 3]
        e = np.linalg.norm(P[b] - P[a], axis=1)
        np.add.at(length, a, e)
        np.add.at(count, a, 1)
    mean = length / np.maximum(count, 1)
    moved = P + N * (rng.uniform(-1, 1, size=len(P)) * share * mean)[:, None]
    # Where the noise folds the surface onto itself (a thin part's rim, its
    # triangles as wide as the part), the nodes of the faces that meet keep
    # their places: a scan's software takes such folds out.
    for _ in range(8):
        crossings, folds = _crossings(moved, T)
        if not crossings and not folds:
            break
        for f in {f for pair in list(crossings) + list(folds) for f in pair}:
            moved[T[f]] = P[T[f]]
    return moved


def _filled_holes(P, T, rng, count, rings=2, within=40.0):
    """count small holes, each the faces within `rings` rings of a node
    where the surface is nearly flat (their normals within `within`
    degrees of their mean), filled again by a fan about the middle of the
    hole's rim, as a scanner's hole filler leaves them."""
    T = T.tolist()
    P = [tuple(p) for p in P]
    node_faces = {}
    for f, t in enumerate(T):
        for v in t:
            node_faces.setdefault(v, set()).add(f)
    gone_faces, used_nodes, filled = set(), set(), 0
    cos_within = math.cos(math.radians(within))
    for v in rng.permutation(len(P)).tolist():
        if filled == count:
            break
        if v in used_nodes:
            continue
        region, nodes = set(node_faces[v]), {v}
        for _ in range(rings - 1):
            nodes = {u for f in region for u in T[f]}
            region = {g for u in nodes for g in node_faces[u]}
        if region & gone_faces:
            continue
        allnodes = {u for f in region for u in T[f]}
        if allnodes & used_nodes:
            continue
        normals = []
        for f in region:
            a, b, c = (np.asarray(P[u]) for u in T[f])
            n = np.cross(b - a, c - a)
            normals.append(n / np.linalg.norm(n))
        mean = np.mean(normals, axis=0)
        mean /= np.linalg.norm(mean)
        if min(float(n @ mean) for n in normals) < cos_within:
            continue
        directed = {}
        for f in region:
            t = T[f]
            for k in range(3):
                directed[(t[k], t[(k + 1) % 3])] = f
        rim = [e for e in directed if (e[1], e[0]) not in directed]
        starts = [a for a, _ in rim]
        if len(set(starts)) != len(starts):
            continue  # not one simple loop
        nxt = dict(rim)
        loop, a = [rim[0][0]], nxt[rim[0][0]]
        while a != loop[0] and len(loop) <= len(rim):
            loop.append(a)
            a = nxt[a]
        if len(loop) != len(rim):
            continue  # more than one loop
        centre = np.mean([P[u] for u in loop], axis=0)
        # The fan must look the way the hole's faces looked, triangle by
        # triangle: a rim that is not star-shaped about its middle would
        # fold it.
        if min(float(np.cross(np.asarray(P[a]) - centre, np.asarray(P[b]) - centre) @ mean) for a, b in rim) <= 0:
            continue
        c = len(P)
        P.append(tuple(centre))
        for a, b in rim:
            T.append([a, b, c])
        gone_faces |= region
        used_nodes |= allnodes
        filled += 1
    T = [t for f, t in enumerate(T) if f not in gone_faces]
    return _drop_unused(np.array(P, float), np.array(T, np.int64))


def _slivers(P, T, rng, count):
    """count edges split a few hundredths of their length from one end, the
    new node joined to both far corners: two slivers and two ordinary
    triangles in place of two."""
    T = T.tolist()
    P = [tuple(p) for p in P]
    owner = _edge_faces(np.array(T, np.int64))
    touched = set()
    made = 0
    for f in rng.permutation(len(T)).tolist():
        if made == count:
            break
        if f in touched:
            continue
        k = int(rng.randint(3))
        a, b, c = T[f][k], T[f][(k + 1) % 3], T[f][(k + 2) % 3]
        g = owner.get((b, a))
        if g is None or g in touched:
            continue
        d = [u for u in T[g] if u not in (a, b)][0]
        t = rng.uniform(0.01, 0.04)
        m = len(P)
        P.append(tuple(np.asarray(P[a]) + t * (np.asarray(P[b]) - np.asarray(P[a]))))
        T[f] = [a, m, c]
        T.append([m, b, c])
        T[g] = [b, m, d]  # g runs b, a, d
        T.append([m, a, d])
        touched |= {f, g}
        made += 1
    return np.array(P, float), np.array(T, np.int64)


def _frame(along, up=(0.0, 0.0, 1.0)):
    """Rows: the unit direction along, one across it in the plane of up, and
    their normal (a plate's thickness lies along the last)."""
    u = np.asarray(along, float)
    u = u / np.linalg.norm(u)
    w = np.cross(u, np.asarray(up, float))
    if np.linalg.norm(w) < 1e-9:
        w = np.cross(u, (1.0, 0.0, 0.0))
    w /= np.linalg.norm(w)
    v = np.cross(w, u)
    return np.array([u, v, w])


def _plate(sc, a, b, width, thick, up=(0.0, 0.0, 1.0), pieces=4):
    """A flat ear from a to b, width wide, its thickness going from thick[0]
    at a to thick[1] at b: pieces flattened ellipsoids along it."""
    a, b = np.asarray(a, float), np.asarray(b, float)
    axes = _frame(b - a, up)
    length = float(np.linalg.norm(b - a))
    for i in range(pieces):
        t = (i + 0.5) / pieces
        w = width * math.sin(math.pi * (0.15 + 0.7 * t))
        sc.ellipsoid(a + t * (b - a), (0.75 * length / pieces + 0.25 * w, w / 2,
                                       (thick[0] + t * (thick[1] - thick[0])) / 2), axes)


def _digits(sc, base, direction, spread, count, length, radius, claw, up=(0.0, 0.0, 1.0)):
    """count fingers or toes from base fanned over spread (a vector across
    them), each length long and radius thick, with a claw (length, base
    radius, tip radius) at its end."""
    base, direction, spread = (np.asarray(x, float) for x in (base, direction, spread))
    direction = direction / np.linalg.norm(direction)
    for i in range(count):
        s = (i - (count - 1) / 2) / max(count - 1, 1)
        start = base + s * spread
        d = direction + 0.35 * s * spread / max(np.linalg.norm(spread), 1e-9)
        d /= np.linalg.norm(d)
        end = start + length * d
        sc.capsule(start, end, radius, 0.8 * radius)
        tip = end + claw[0] * (d - 0.4 * np.asarray(up, float))
        sc.capsule(end, tip, claw[1], claw[2])


def rough_bunny():
    """A bunny-like animal about 1.2 across: ears of thin plates (0.035 thick
    at the head, 0.012 at the tip), four toes on each paw, a tufted tail."""
    sc = Sculpt(0.004, 0.02)
    sc.ellipsoid((0, 0, 0.30), (0.40, 0.29, 0.30))
    sc.ellipsoid((0.36, 0, 0.64), (0.18, 0.15, 0.16))
    sc.ellipsoid((0.50, 0, 0.59), (0.08, 0.07, 0.06))
    for s in (-1, 1):
        _plate(sc, (0.36, 0.07 * s, 0.76), (0.22, 0.20 * s, 1.12), 0.10, (0.035, 0.012),
               up=(1.0, 0.0, 0.0))
        sc.ellipsoid((-0.15, 0.22 * s, 0.14), (0.21, 0.09, 0.14))
        sc.capsule((0.26, 0.11 * s, 0.20), (0.38, 0.12 * s, 0.04), 0.05, 0.04)
        _digits(sc, (0.40, 0.12 * s, 0.025), (1, 0, -0.1), (0, 0.075, 0), 4, 0.05, 0.011, (0.02, 0.006, 0.002))
        _digits(sc, (0.02, 0.24 * s, 0.02), (1, 0, -0.1), (0, 0.09, 0), 4, 0.06, 0.013, (0.02, 0.006, 0.002))
    sc.ellipsoid((-0.41, 0, 0.36), (0.08, 0.08, 0.08))
    for d in ((-1, 0.3, 0.4), (-1, -0.3, 0.3), (-1, 0, -0.2)):
        d = np.asarray(d) / np.linalg.norm(d)
        sc.capsule((-0.44, 0, 0.36), (-0.44, 0, 0.36) + 0.11 * d, 0.012, 0.005)
    return sc.surface(bumps=((0.004, 0.2, 21), (0.0015, 0.05, 22)))


def rough_armadillo(spacing=0.25):
    """An armadillo-like figure about 125 tall: large flat ears (3 thick at
    the head, 0.8 at the tip), four clawed fingers on each hand, three
    clawed toes on each foot, a tail that ends half a unit thick."""
    sc = Sculpt(spacing, 3.0)
    sc.ellipsoid((0, 0, 62), (20, 15, 26))
    sc.ellipsoid((0, 2, 96), (11, 10, 11))
    sc.capsule((0, 4, 96), (0, 17, 90), 6.0, 3.5)
    for s in (-1, 1):
        _plate(sc, (7 * s, 0, 102), (22 * s, -7, 126), 12.0, (5.0, 2.4), up=(0, 1, 0))
        sc.capsule((17 * s, 0, 78), (32 * s, 8, 62), 6.0, 5.0)
        sc.capsule((32 * s, 8, 62), (36 * s, 20, 48), 5.0, 4.0)
        sc.ellipsoid((37 * s, 23, 44), (6, 5, 4))
        _digits(sc, (39 * s, 27, 41), (0.3 * s, 0.6, -1), (5.5 * s, 2.0, 0), 4, 6.0, 1.0, (3.0, 0.45, 0.12),
                up=(0, -1, 0))
        sc.capsule((10 * s, 0, 42), (16 * s, 4, 22), 9.0, 7.0)
        sc.capsule((16 * s, 4, 22), (17 * s, -2, 5), 7.0, 5.0)
        sc.ellipsoid((17 * s, 5, 3), (7, 11, 3.5))
        _digits(sc, (17 * s, 13, 3), (0, 1, -0.1), (8 * s, 0, 0), 3, 4.0, 1.4, (3.0, 0.55, 0.15))
    sc.capsule((0, -12, 44), (0, -32, 22), 6.0, 2.5)
    sc.capsule((0, -32, 22), (0, -40, 8), 2.5, 0.5)
    return sc.surface(bumps=((0.6, 14.0, 31), (0.25, 5.0, 32), (0.08, 1.2, 33)))


def rough_dragon(spacing=0.0022):
    """A dragon-like beast about 2 long: a body along a curve, a row of
    spines on its back (plates 0.004 thick at the tip), horns, four legs with
    three claws each, a tail that thins to a whip."""
    sc = Sculpt(spacing, 0.012)
    spine = [(-0.95, 0, 0.30), (-0.7, 0.10, 0.24), (-0.45, 0.12, 0.26), (-0.2, 0.05, 0.32), (0.1, -0.03, 0.36),
             (0.35, 0.0, 0.38), (0.55, 0.05, 0.50), (0.66, 0.06, 0.64)]
    radii = [0.012, 0.03, 0.06, 0.10, 0.12, 0.10, 0.06, 0.05]
    for (a, b), (ra, rb) in zip(zip(spine, spine[1:]), zip(radii, radii[1:])):
        sc.capsule(a, b, ra, rb)
    sc.ellipsoid((0.74, 0.06, 0.68), (0.10, 0.06, 0.055))
    sc.capsule((0.74, 0.06, 0.66), (0.86, 0.06, 0.64), 0.04, 0.025)
    for s in (-1, 1):
        sc.capsule((0.70, 0.06 + 0.035 * s, 0.72), (0.60, 0.06 + 0.09 * s, 0.82), 0.014, 0.003)
        _plate(sc, (0.68, 0.06 + 0.05 * s, 0.70), (0.66, 0.06 + 0.10 * s, 0.76), 0.04, (0.010, 0.004),
               up=(1, 0, 0), pieces=2)
    for t in np.linspace(0.08, 0.92, 24):
        i = min(int(t * (len(spine) - 1)), len(spine) - 2)
        u = t * (len(spine) - 1) - i
        p = (1 - u) * np.asarray(spine[i]) + u * np.asarray(spine[i + 1])
        r = (1 - u) * radii[i] + u * radii[i + 1]
        tangent = np.asarray(spine[i + 1]) - np.asarray(spine[i])
        top = p + np.array([0, 0, 0.8 * r])
        _plate(sc, top, top + np.array([-0.3 * r, 0, 0.6 * r + 0.02]), 0.5 * r + 0.02, (0.012, 0.004),
               up=tangent, pieces=2)
    for x, r in ((0.25, 0.09), (-0.25, 0.10)):
        for s in (-1, 1):
            hip = np.array([x, 0.02 + 0.07 * s, 0.33])
            knee = hip + np.array([0.06, 0.08 * s, -0.15])
            foot = knee + np.array([-0.02, 0.02 * s, -0.16])
            sc.capsule(hip, knee, 0.5 * r, 0.4 * r)
            sc.capsule(knee, foot, 0.4 * r, 0.3 * r)
            sc.ellipsoid(foot + np.array([0.03, 0, 0.0]), (0.05, 0.035, 0.02))
            _digits(sc, foot + np.array([0.06, 0, 0]), (1, 0, -0.2), (0, 0.05, 0), 3, 0.025, 0.008,
                    (0.02, 0.004, 0.0015))
    return sc.surface(bumps=((0.002, 0.12, 41), (0.0008, 0.03, 42)))


def rough_scan(make, faces, seed, holes, slivers, jitter, noise=0.12):
    """The reconstruction that make() gives, decimated to about `faces`,
    with noise, filled holes and slivers; oriented outward."""
    rng = np.random.RandomState(seed)
    P, T = _decimated(make(), faces, rng, jitter)
    P = _scan_noise(P, T, rng, noise)
    P, T = _filled_holes(P, T, rng, holes)
    P, T = _slivers(P, T, rng, slivers)
    return _orient_outward(*_largest_part(P, T))


def _largest_part(P, T):
    """The connected part with the most faces: bits a scan cut off (the tip
    of a claw thinner than its sampling) are dropped, as its software does."""
    parent = np.arange(len(P))

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for t in T.tolist():
        for k in (1, 2):
            a, b = find(t[0]), find(t[k])
            if a != b:
                parent[a] = b
    root = np.array([find(v) for v in range(len(P))])
    of_face = root[T[:, 0]]
    keep = of_face == np.bincount(of_face).argmax()
    return _drop_unused(P, T[keep])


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


def lifted(b, loop2, z, axis=2):
    """The builder's points of a 2D loop placed at z along the axis."""
    pts = []
    for x, y in loop2:
        p = [x, y]
        p.insert(axis, z)
        pts.append(p)
    return b.points(pts)


def extrusion(loops, z0, z1, chamfer=0.0, axis=2, builder=None):
    """A profile with holes (outer loop counter-clockwise, holes clockwise, 2D)
    swept from z0 to z1 along the axis; with a chamfer the caps are the loops
    moved chamfer into the material and joined to the sides by slanted bands."""
    b = builder or Builder()

    def lift(loop2, z):
        return lifted(b, loop2, z, axis)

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
    "bunny_rough": ("rough", lambda: rough_scan(rough_bunny, 75400, seed=7, holes=12, slivers=40, jitter=0.04,
                                                noise=0.05), "obj",
                    [0.04, 0.02, 0.01], [0.04, 0.02],
                    "bunny-like animal about 1.2 across, decimated scan: flat ears 0.012 thick at the tip, clawed toes"),
    "armadillo_rough": ("rough", lambda: rough_scan(rough_armadillo, 208000, seed=8, holes=20, slivers=120,
                                                    jitter=0.04, noise=0.05), "obj",
                        [4.0, 2.0, 1.1], [4.0, 2.0],
                        "armadillo-like figure about 135 tall, decimated scan: clawed fingers and toes, a thin tail tip"),
    "dragon_rough": ("rough", lambda: rough_scan(rough_dragon, 500000, seed=9, holes=30, slivers=300, jitter=0.04,
                                                 noise=0.05), "obj",
                     [0.04, 0.02, 0.01], [0.04, 0.02],
                     "dragon-like beast about 1.9 long, decimated scan: a row of thin spines, horns, claws, a whip tail"),
    "dragon_rough_1m": ("rough", lambda: rough_scan(lambda: rough_dragon(0.0016), 1000000, seed=10, holes=40,
                                                    slivers=600, jitter=0.04, noise=0.05), "obj",
                        [0.02, 0.01], [0.04],
                        "the dragon-like beast scanned finer: a million faces"),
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
        problems += crossing_problems(P, T)
    A, V = area(P, T), signed_volume(P, T)
    if V <= 0:
        problems.append("volume %g not positive" % V)
    entry = dict(name=name, file=os.path.basename(path), kind=kind, note=note, nodes=len(P), faces=len(T),
                 genus=genus, parts=parts, bbox=[P.min(axis=0).tolist(), P.max(axis=0).tolist()],
                 area=A, volume=V, h_surface=hs, h_volume=hv,
                 predicted_triangles={str(h): int(2.3 * A / h ** 2) for h in hs},
                 predicted_tets={str(h): int(6 * V / h ** 3) for h in hv})
    return entry, problems


def manifest_arguments(description, default_out):
    """The command line of a corpus script: --out, --only, --no-check."""
    ap = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=default_out)
    ap.add_argument("--only", default="", help="comma-separated names (the manifest keeps the others)")
    ap.add_argument("--no-check", action="store_true", help="skip the crossing check (the slow part)")
    return ap


def open_manifest(out, only):
    """The manifest's path and its entries by name: those already written
    when only some shapes are made again, else none."""
    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, "manifest.json")
    shapes = []
    if only and os.path.exists(path):
        with open(path) as f:
            shapes = json.load(f)["shapes"]
    return path, {e["name"]: e for e in shapes}


def save_manifest(path, entries, order):
    with open(path, "w") as f:
        json.dump({"shapes": [entries[n] for n in order if n in entries]}, f, indent=1)


def main(argv):
    a = manifest_arguments(__doc__, DEFAULT_OUT).parse_args(argv)
    manifest_path, entries = open_manifest(a.out, a.only)
    names = a.only.split(",") if a.only else list(SHAPES)
    failed = False
    for name in names:
        entry, problems = build(name, a.out, check=not a.no_check)
        entries[name] = entry
        print("%-12s %-7s %8d faces  genus %s  area %-10.5g volume %-10.5g %s" % (
            name, entry["kind"], entry["faces"], entry["genus"], entry["area"], entry["volume"],
            "; ".join(problems) if problems else "ok"), flush=True)
        failed |= bool(problems)
    save_manifest(manifest_path, entries, SHAPES)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
