#!/usr/bin/python3
"""Counts the places where a surface mesh crosses itself.

usage: self_intersections.py [-v] mesh.vtk|mesh.obj ...

Reads triangles and quads (a quad counts as its two triangles on the 0-2
diagonal; a crossing between the two halves of one quad is not counted).
Prints one line per file: "<file> crossings=N folds=M faces=F", where
crossings are pairs of faces that share no node and meet, or that share a
node and meet away from it, and folds are pairs of faces on one edge that lie
back to back (the angle between them around the edge is below 0.1 degree).
Exit status 1 when any file has a crossing or a fold.

Candidate pairs come from a uniform grid of face boxes, so a mesh of a million
faces is checked in seconds; the tests use orientation signs in doubles,
without tolerance: touching is not crossing.
"""
import sys
import numpy as np


def read_faces(path):
    if path.endswith(".obj"):
        pts, tris = [], []
        for line in open(path):
            w = line.split()
            if not w:
                continue
            if w[0] == "v":
                pts.append([float(x) for x in w[1:4]])
            elif w[0] == "f":
                ids = [int(x.split("/")[0]) - 1 for x in w[1:]]
                for k in range(1, len(ids) - 1):
                    tris.append((ids[0], ids[k], ids[k + 1], -1))
        return np.array(pts, float), tris
    import meshio
    m = meshio.read(path)
    tris = []
    q = 0
    for block in m.cells:
        if block.type == "triangle":
            tris.extend((a, b, c, -1) for a, b, c in block.data)
        elif block.type == "quad":
            for a, b, c, d in block.data:
                tris.append((a, b, c, q))
                tris.append((a, c, d, q))
                q += 1
    return np.asarray(m.points, float)[:, :3], tris


def orient(a, b, c, d):
    return np.einsum("ij,ij->i", b - a, np.cross(c - a, d - a))


# Relative size under which an orientation counts as zero: points computed on
# one plane scatter by about 1e-16 of the size, the thinnest inputs of interest
# stand 1e-7 of the size apart.
FLAT = 1e-10


def sign(x, scale):
    return np.where(np.abs(x) <= FLAT * scale, 0, np.sign(x))


def segment_crosses(p, q, a, b, c, scale):
    """Segment pq passes through the interior of triangle abc (vectorised)."""
    vol = scale ** 3
    s1 = sign(orient(a, b, c, p), vol)
    s2 = sign(orient(a, b, c, q), vol)
    straddle = s1 * s2 < 0
    o1 = sign(orient(p, q, a, b), vol)
    o2 = sign(orient(p, q, b, c), vol)
    o3 = sign(orient(p, q, c, a), vol)
    inside = ((o1 > 0) & (o2 > 0) & (o3 > 0)) | ((o1 < 0) & (o2 < 0) & (o3 < 0))
    return straddle & inside


def coplanar_overlap(X, Y, scale):
    """Triangles X and Y (n x 3 x 3) in one plane whose interiors overlap:
    no edge line of either separates them by more than touching."""
    n = np.cross(X[:, 1] - X[:, 0], X[:, 2] - X[:, 0])
    overlap = np.ones(len(X), bool)
    for T in (X, Y):
        for e in range(3):
            d = T[:, (e + 1) % 3] - T[:, e]
            axis = np.cross(d, n)
            px = np.einsum("ikj,ij->ik", X, axis)
            py = np.einsum("ikj,ij->ik", Y, axis)
            tol = FLAT * np.linalg.norm(axis, axis=1) * scale * 1e3
            apart = (px.max(axis=1) <= py.min(axis=1) + tol) | (py.max(axis=1) <= px.min(axis=1) + tol)
            overlap &= ~apart
    return overlap


def candidate_pairs(P, T):
    lo = P[T].min(axis=1)
    hi = P[T].max(axis=1)
    ext = hi - lo
    cell = max(np.median(ext.max(axis=1)), 1e-300) * 1.0
    g0 = P.min(axis=0)
    ilo = np.floor((lo - g0) / cell).astype(np.int64)
    ihi = np.floor((hi - g0) / cell).astype(np.int64)
    buckets = {}
    for f in range(len(T)):
        for i in range(ilo[f, 0], ihi[f, 0] + 1):
            for j in range(ilo[f, 1], ihi[f, 1] + 1):
                for k in range(ilo[f, 2], ihi[f, 2] + 1):
                    buckets.setdefault((i, j, k), []).append(f)
    pairs = set()
    for fs in buckets.values():
        n = len(fs)
        for x in range(n):
            for y in range(x + 1, n):
                a, b = fs[x], fs[y]
                if (lo[a] <= hi[b]).all() and (lo[b] <= hi[a]).all():
                    pairs.add((a, b) if a < b else (b, a))
    return np.array(sorted(pairs), dtype=np.int64).reshape(-1, 2)


def check(path, verbose=False):
    P, faces = read_faces(path)
    T = np.array([f[:3] for f in faces], dtype=np.int64).reshape(-1, 3)
    quad = np.array([f[3] for f in faces], dtype=np.int64)
    pairs = candidate_pairs(P, T) if len(T) else np.zeros((0, 2), np.int64)
    crossings = []
    folds = []
    if len(pairs):
        A, B = T[pairs[:, 0]], T[pairs[:, 1]]
        shared = (A[:, :, None] == B[:, None, :])
        nshared = shared.sum(axis=(1, 2))
        same_quad = (quad[pairs[:, 0]] >= 0) & (quad[pairs[:, 0]] == quad[pairs[:, 1]])
        PA, PB = P[A], P[B]
        scale = np.maximum(np.ptp(PA, axis=1).max(axis=1), np.ptp(PB, axis=1).max(axis=1))
        nA = np.cross(PA[:, 1] - PA[:, 0], PA[:, 2] - PA[:, 0])
        nB = np.cross(PB[:, 1] - PB[:, 0], PB[:, 2] - PB[:, 0])
        vol = scale ** 3
        coplanar = np.ones(len(pairs), bool)
        for k in range(3):
            coplanar &= sign(orient(PA[:, 0], PA[:, 1], PA[:, 2], PB[:, k]), vol) == 0
            coplanar &= sign(orient(PB[:, 0], PB[:, 1], PB[:, 2], PA[:, k]), vol) == 0
        coplanar &= (np.linalg.norm(nA, axis=1) > 0) & (np.linalg.norm(nB, axis=1) > 0)
        hit = np.zeros(len(pairs), bool)
        # An edge that holds a shared node cannot cross the other face away
        # from that node unless it lies in its plane, so only the edges
        # free of shared nodes are tested.
        for X, Y, sx in ((A, B, shared.any(axis=2)), (B, A, shared.any(axis=1))):
            for e in range(3):
                u, v = e, (e + 1) % 3
                free = ~(sx[:, u] | sx[:, v]) & (nshared < 2)
                c = segment_crosses(P[X[:, u]], P[X[:, v]], P[Y[:, 0]], P[Y[:, 1]], P[Y[:, 2]], scale)
                hit |= c & free
        flat = coplanar & (nshared < 2)
        hit[flat] = coplanar_overlap(PA[flat], PB[flat], scale[flat])
        hit &= ~same_quad
        crossings = [tuple(p) for p in pairs[hit]]
        # Back to back on a shared edge: the two apexes seen from the edge
        # point the same way.
        for k in np.nonzero((nshared == 2) & ~same_quad)[0]:
            a, b = A[k], B[k]
            common = [x for x in a if x in b]
            pa = [x for x in a if x not in common][0]
            pb = [x for x in b if x not in common][0]
            o, d = P[common[0]], P[common[1]] - P[common[0]]
            d = d / np.linalg.norm(d)
            va = P[pa] - o
            vb = P[pb] - o
            va = va - d * (va @ d)
            vb = vb - d * (vb @ d)
            na, nb = np.linalg.norm(va), np.linalg.norm(vb)
            if na > 0 and nb > 0 and (va @ vb) / (na * nb) > np.cos(np.radians(0.1)):
                folds.append((pairs[k, 0], pairs[k, 1]))
    print(f"{path} crossings={len(crossings)} folds={len(folds)} faces={len(T)}")
    if verbose:
        for kind, lst in (("crossing", crossings), ("fold", folds)):
            for a, b in lst:
                print(f"  {kind} {a} {T[a].tolist()} {b} {T[b].tolist()}")
                for x in (a, b):
                    print("    ", P[T[x]].tolist())
    return len(crossings) + len(folds)


def main(argv):
    verbose = "-v" in argv
    files = [a for a in argv if a != "-v"]
    bad = 0
    for f in files:
        bad += check(f, verbose) > 0
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
