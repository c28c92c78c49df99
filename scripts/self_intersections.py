#!/usr/bin/python3
"""Counts the places where a surface mesh crosses itself.

usage: self_intersections.py [-v] mesh.vtk|mesh.obj|mesh.stl ...

Reads triangles and quads (a quad counts as its two triangles on the 0-2
diagonal, as the library's own triangles lie; a crossing between the two
halves of one quad is not counted), with the coordinates the file's own
digits or floats give: an .obj or .vtk file's text read as doubles, an STL
file's 32-bit floats exactly. An STL file lists each triangle's corners
apart; corners with the same three values are one node.
Prints one line per file: "<file> crossings=N folds=M faces=F", where
crossings are pairs of faces that share no node and meet, or that share a
node and meet away from it, or lie on the same three nodes, and folds are
pairs of faces on one edge that lie back to back (the angle between them
around the edge is below 0.1 degree); "collapsed=C" when C triangles have two
corners on one node (in an STL file, two nodes that its floats put at one
place), which take no part in the counts.
Exit status 1 when any file has a crossing or a fold.

Candidate pairs come from a uniform grid of face boxes, so a mesh of a million
faces is checked in seconds. The tests run in doubles with a small tolerance
(touching is not crossing); every pair they flag is then confirmed in exact
rational arithmetic, since the plane of a sliver (a triangle many thousand
times longer than wide, common where a surface is thinner than its mesh size)
is too ill-defined for any tolerance: without the confirmation such pairs
show as crossings where the triangles only meet at their common node.
"""
import re
import sys
from fractions import Fraction
import numpy as np


def read_stl(path):
    """The nodes and triangles of a binary or text STL file: corners with the
    same coordinates become one node."""
    data = open(path, "rb").read()
    n = int.from_bytes(data[80:84], "little") if len(data) >= 84 else -1
    if len(data) == 84 + 50 * n:
        rec = np.frombuffer(data, dtype=np.dtype([("normal", "<f4", 3), ("corners", "<f4", (3, 3)),
                                                  ("attr", "<u2")]), count=n, offset=84)
        corners = rec["corners"].astype(float).reshape(-1, 3)
    else:
        # A text file's coordinates are the digits of floats: read them as
        # floats, as the format holds them.
        values = re.findall(rb"vertex\s+(\S+)\s+(\S+)\s+(\S+)", data)
        corners = np.array(values, dtype=np.float32).astype(float).reshape(-1, 3)
    pts, index = np.unique(corners, axis=0, return_inverse=True)
    index = index.reshape(-1, 3)
    return pts, [(a, b, c, -1) for a, b, c in index]


def read_faces(path):
    if path.lower().endswith(".stl"):
        return read_stl(path)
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


# Exact confirmation of a flagged pair. The coordinates are read as the exact
# rationals that the doubles hold; the two closed triangles are intersected
# (the part of one in the plane of the other, clipped by the other) and the
# pair crosses when that intersection holds a point that is not a common node.

def _sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def _in_plane(T, n, d):
    """The part of triangle T on the plane n.x = d: a list of points, or None when T lies in it."""
    o = [_dot(n, p) - d for p in T]
    if all(v == 0 for v in o):
        return None
    pts = []
    for i in range(3):
        p, q, a, b = T[i], T[(i + 1) % 3], o[i], o[(i + 1) % 3]
        if a == 0:
            pts.append(p)
        if a * b < 0:
            t = a / (a - b)
            pts.append(tuple(p[k] + (q[k] - p[k]) * t for k in range(3)))
    return list(dict.fromkeys(pts))


def _orient2(a, b, c):
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])


def _clip(poly, tri):
    """Convex polygon, segment or point poly (2D) clipped by the closed triangle tri."""
    s = _orient2(*tri)
    for i in range(3):
        a, b = tri[i], tri[(i + 1) % 3]
        side = [_orient2(a, b, p) * s for p in poly]
        out = []
        m = len(poly)
        for k in range(m if m > 2 else m - 1 if m == 2 else 1):
            p, q = poly[k], poly[(k + 1) % m]
            if side[k] >= 0:
                out.append(p)
            if m > 1 and (side[k] < 0) != (side[(k + 1) % m] < 0):
                t = side[k] / (side[k] - side[(k + 1) % m])
                out.append((p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t))
        if m == 2 and side[1] >= 0:
            out.append(poly[1])
        poly = list(dict.fromkeys(out))
        if not poly:
            break
    return poly


def exactly_crosses(A, B):
    """Closed triangles A and B (3 points of doubles each) meet away from their common nodes."""
    A = [tuple(Fraction(float(x)) for x in p) for p in A]
    B = [tuple(Fraction(float(x)) for x in p) for p in B]
    nA = _cross(_sub(A[1], A[0]), _sub(A[2], A[0]))
    nB = _cross(_sub(B[1], B[0]), _sub(B[2], B[0]))
    if nA == (0, 0, 0) or nB == (0, 0, 0):
        return False
    part = _in_plane(A, nB, _dot(nB, B[0]))
    if part == []:
        return False
    axis = max(range(3), key=lambda i: abs(nB[i]))
    keep = [i for i in range(3) if i != axis]

    def flat(p):
        return (p[keep[0]], p[keep[1]])

    met = _clip([flat(p) for p in (A if part is None else part)], [flat(p) for p in B])
    common = [flat(p) for p in A if p in B]
    return any(p not in common for p in met)



def candidate_pairs(P, T):
    """The pairs of faces whose boxes overlap, found through a uniform grid of
    boxes; vectorised, and the grid coarsened until no face spans more than a
    few cells on average, so that slivers and crowded places stay cheap."""
    lo = P[T].min(axis=1)
    hi = P[T].max(axis=1)
    n = len(T)
    ext = (hi - lo).max(axis=1)
    span = max(float(np.ptp(P, axis=0).max()), 1e-300)
    cell = max(float(np.median(ext)), span * 1e-9)
    g0 = P.min(axis=0)
    while True:
        ilo = np.floor((lo - g0) / cell).astype(np.int64)
        ihi = np.floor((hi - g0) / cell).astype(np.int64)
        counts = np.prod(ihi - ilo + 1, axis=1)
        if counts.sum() <= 8 * n + 64 or cell >= span:
            break
        cell *= 2
    # One entry (cell key, face) for every cell a face's box meets.
    face = np.repeat(np.arange(n), counts)
    start = np.cumsum(counts) - counts
    k = np.arange(len(face)) - start[face]
    size = ihi - ilo + 1
    ix = ilo[face, 0] + k % size[face, 0]
    iy = ilo[face, 1] + (k // size[face, 0]) % size[face, 1]
    iz = ilo[face, 2] + k // (size[face, 0] * size[face, 1])
    dims = ihi.max(axis=0) + 2
    key = (ix * dims[1] + iy) * dims[2] + iz
    order = np.lexsort((face, key))
    key, face = key[order], face[order]
    found = []
    d = 1
    while d < len(key):
        same = key[d:] == key[:-d]
        if not same.any():
            break
        a, b = face[:-d][same], face[d:][same]
        ok = np.all(lo[a] <= hi[b], axis=1) & np.all(lo[b] <= hi[a], axis=1)
        a, b = a[ok], b[ok]
        found.append(np.minimum(a, b) * n + np.maximum(a, b))
        d += 1
    if not found:
        return np.zeros((0, 2), np.int64)
    codes = np.unique(np.concatenate(found))
    return np.stack([codes // n, codes % n], axis=1)


def find(path, limit=None):
    """The crossing and fold pairs of a mesh file, its triangles and points, and
    its collapsed triangles (two corners on one node). With a limit, the exact
    confirmation stops after that many crossings."""
    P, faces = read_faces(path)
    T = np.array([f[:3] for f in faces], dtype=np.int64).reshape(-1, 3)
    quad = np.array([f[3] for f in faces], dtype=np.int64)
    pairs = candidate_pairs(P, T) if len(T) else np.zeros((0, 2), np.int64)
    crossings = []
    folds = []
    # Two corners of one triangle on one node: in an STL file, where nodes
    # are their coordinates, two nodes that the floats put at one place (the
    # two sides of a sheet's rim). Such a triangle has no area; it is listed
    # apart and takes no part in the tests below.
    collapsed = (T[:, 0] == T[:, 1]) | (T[:, 1] == T[:, 2]) | (T[:, 2] == T[:, 0])
    pairs = pairs[~(collapsed[pairs[:, 0]] | collapsed[pairs[:, 1]])]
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
        # Two triangles on the same three nodes lie on each other.
        hit |= (nshared == 3) & ~same_quad
        for p in pairs[hit]:
            if limit is not None and len(crossings) >= limit:
                break
            if set(T[p[0]]) == set(T[p[1]]) or exactly_crosses(P[T[p[0]]], P[T[p[1]]]):
                crossings.append(tuple(p))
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
    return crossings, folds, T, P, list(np.nonzero(collapsed)[0])


def check(path, verbose=False):
    crossings, folds, T, P, collapsed = find(path)
    extra = f" collapsed={len(collapsed)}" if collapsed else ""
    print(f"{path} crossings={len(crossings)} folds={len(folds)}{extra} faces={len(T)}")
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
