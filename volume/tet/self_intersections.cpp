#include "volume/tet/self_intersections.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include "core/elements.h"
#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_measure.h"
#include "services/out_log.h"
#include "volume/grid/orto_fill.h"
#include "volume/grid/orto_mesh.h"

namespace fc_mesh3 {

namespace {

// The intersection hash only chooses candidate pairs, so its cell size is
// free: it starts at 4 x size and doubles while the grid would not fit. A
// grid fits when its cells are countable in an int32 and not far more
// numerous than the faces; a surface of a few huge and many tiny triangles
// would otherwise ask for billions of cells (and an index map of gigabytes)
// where a coarser grid gives the same count.
double intersectionCellSize(Facet<R3>& surface, double size, std::uint64_t faceCount) {
  const rect<R3> box = surface.box3();
  double cell = 4.0 * size;
  if (!(cell > 0.0) || !std::isfinite(cell)) {
    // No usable mean edge: one cell across the surface's largest extent.
    const double extent = std::max({box.hi.x - box.lo.x, box.hi.y - box.lo.y, box.hi.z - box.lo.z});
    cell = extent > 0.0 ? extent : 1.0;
  }
  const std::int64_t budget = std::max<std::int64_t>(std::int64_t{1} << 18, 64 * std::int64_t(faceCount));
  for (;;) {
    const std::int64_t cells = HashOrtoMesh<R3>::plannedCellCount(box, cell);
    if (cells >= 0 && cells <= budget) return cell;
    cell *= 2.0;
    if (!std::isfinite(cell)) fc_out_log::fail();  // a box no grid can cover
  }
}

bool shareNode(const Face<R3>& a, const Face<R3>& b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (a.cornerNode(i) == b.cornerNode(j)) return true;
  return false;
}

// A face whose corners all lie on one side of a triangle's plane, each
// farther from it than a millionth of its reach, comes nowhere near the
// triangle, and its distances need not be measured (a face around a needle
// turned across the axes finds thousands of others in its box, nearly all
// of them behind it).
constexpr double kClearOfPlane = 1e-6;

// The incidences of face h with the candidates its box finds.
std::uint32_t incidencesOf(HashOrtoMesh<R3>& hash, Face<R3>& h, HandleSet& candidates) {
  rect<R3> box = h.box3();
  const double m = std::max({std::fabs(box.lo.x), std::fabs(box.lo.y), std::fabs(box.lo.z), std::fabs(box.hi.x),
                             std::fabs(box.hi.y), std::fabs(box.hi.z)});
  box.inflate(5e-9 * std::max(1.0, m));
  hash.findElementsInBox(box, de::typeMaskOf(IDT_FACE), candidates);
  const R3 triangle[3] = {h.cornerPoint(0), h.cornerPoint(1), h.cornerPoint(2)};
  const R3 normal = fc_math::cross(fc_math::sub(triangle[1], triangle[0]), fc_math::sub(triangle[2], triangle[0]));
  const double normalSum = std::fabs(normal.x) + std::fabs(normal.y) + std::fabs(normal.z);
  std::uint32_t count = 0;
  for (const DEHandle& candidate : candidates) {
    if (candidate.object == &h) continue;
    const Face<R3>& v = *static_cast<const Face<R3>*>(candidate.object);
    int across = -1;
    for (int k = 0; k < 3 && across < 0; ++k)
      if (h.neighbours[k].face == &v) across = k;
    if (across >= 0) {
      // A neighbour counts only when folded back onto h: the two triangles
      // closed like a book, and its far corner in h's plane. The cheap
      // test goes first: most neighbours lie nearly flat, where the
      // determinant would take its slow exact path.
      double cosine = 0.0;
      if (fc_geom_measure::faceEdgeDihedralCosine(h, across, cosine) && cosine > 0.99 &&
          fc_geom::tetraDeterminant(triangle[0], triangle[1], triangle[2],
                                    v.cornerPoint((h.neighbours[across].edge + 2) % 3)) == 0.0)
        ++count;
      continue;
    }
    if (shareNode(h, v)) continue;
    const R3 corners[3] = {v.cornerPoint(0), v.cornerPoint(1), v.cornerPoint(2)};
    const R3* const away[3] = {&corners[0], &corners[1], &corners[2]};
    if (fc_geom_classify::clearlyOneSide(triangle[0], normal, normalSum, away, 3, kClearOfPlane)) continue;
    for (int e = 0; e < 3; ++e) {
      const R3 p = v.cornerPoint(e), q = v.cornerPoint((e + 1) % 3);
      // A segment that touches the triangle meets its box, widened as the
      // query's: the distance can come out exactly 0 a few rounding steps
      // outside the box itself.
      if (std::max(p.x, q.x) < box.lo.x || std::min(p.x, q.x) > box.hi.x || std::max(p.y, q.y) < box.lo.y ||
          std::min(p.y, q.y) > box.hi.y || std::max(p.z, q.z) < box.lo.z || std::min(p.z, q.z) > box.hi.z)
        continue;
      if (fc_geom_measure::segmentTriangleDistance(p, q, triangle) == 0.0) ++count;
    }
  }
  return count;
}

// Runs the pass with the intersection hash of the surface's faces hung on
// the surface; not when the surface has no face, or the run was
// interrupted while the hash was filled (the caller's next check ends it).
template <class Pass> void withFaceHash(Facet<R3>* surface, double size, Pass pass) {
  if (surface == nullptr || surface->grid != nullptr) fc_out_log::fail();
  const de_list* faces = surface->faces->children();
  if (faces == nullptr || faces->count == 0) return;
  const double cell = intersectionCellSize(*surface, size, faces->count);
  std::unique_ptr<HashOrtoMesh<R3>> hash(fc_orto_mesh::createIntersectionHash(surface, cell));
  if (!hash) return;
  surface->grid = hash.get();
  struct Unhang {
    Facet<R3>* surface;
    ~Unhang() { surface->grid = nullptr; }
  } unhang{surface};
  hash->acceptedTypes = de::typeMaskOf(IDT_FACE);
  hash->insertTree(surface);
  pass(*hash, *faces);
}

// What a node brings to the thin-sheet count.
struct SheetCorner {
  double longest = 0.0;  // its longest edge
  R3 facing{};           // the sum of its faces' unit normals
  double depth = std::numeric_limits<double>::infinity();  // behind the nearest face across the solid
};

// How far p lies behind face g (on the inner side of its plane), within the
// triangle, the two facing each other; infinity when it does not.
double depthBehind(const R3& p, const R3& facing, const Face<R3>& g) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  R3 n;
  if (!g.unitNormal(n) || !(fc_math::dot(facing, n) < 0.0)) return kNone;
  const double depth = -fc_math::dot(fc_math::sub(p, g.cornerPoint(0)), n);
  if (!(depth > 0.0)) return kNone;
  for (int k = 0; k < 3; ++k) {
    const R3 from = g.cornerPoint(k), to = g.cornerPoint((k + 1) % 3);
    if (fc_math::dot(fc_math::cross(fc_math::sub(to, from), fc_math::sub(p, from)), n) < 0.0) return kNone;
  }
  return depth;
}

double shortestEdge(const Face<R3>& f) {
  double shortest = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; ++i)
    shortest = std::min(shortest, fc_math::length(fc_math::sub(f.cornerPoint((i + 1) % 3), f.cornerPoint(i))));
  return shortest;
}

}  // namespace

std::uint32_t countSurfaceSelfIntersections(Facet<R3>* surface, double size) {
  try {
    std::uint32_t count = 0;
    withFaceHash(surface, size, [&](HashOrtoMesh<R3>& hash, const de_list& faces) {
      HandleSet candidates;
      for (DE* child : faces) count += incidencesOf(hash, *static_cast<Face<R3>*>(child), candidates);
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.124553983");
  }
}

std::uint64_t countThinSheetFaces(Facet<R3>* surface, double size, double opening) {
  std::uint64_t count = 0;
  withFaceHash(surface, size, [&](HashOrtoMesh<R3>& hash, const de_list& faces) {
    std::unordered_map<const Node<R3>*, SheetCorner> corners;
    for (DE* child : faces) {
      const Face<R3>& f = *static_cast<const Face<R3>*>(child);
      R3 n{};
      const bool hasNormal = f.unitNormal(n);
      for (int i = 0; i < 3; ++i) {
        SheetCorner& c = corners[f.cornerNode(i)];
        const double before = fc_math::length(fc_math::sub(f.cornerPoint(i), f.cornerPoint((i + 2) % 3)));
        const double after = fc_math::length(fc_math::sub(f.cornerPoint((i + 1) % 3), f.cornerPoint(i)));
        c.longest = std::max({c.longest, before, after});
        if (hasNormal) c.facing = fc_math::add(c.facing, n);
      }
    }
    // A face's shortest edge is at most the longest edge at any of its
    // corners: no depth that could count lies beyond that reach.
    HandleSet candidates;
    for (auto& [node, corner] : corners) {
      const double reach = opening * corner.longest;
      if (!(reach > 0.0)) continue;
      rect<R3> box(node->point, node->point);
      box.inflate(reach);
      hash.findElementsInBox(box, de::typeMaskOf(IDT_FACE), candidates);
      for (const DEHandle& h : candidates) {
        const Face<R3>& g = *static_cast<const Face<R3>*>(h.object);
        if (g.cornerNode(0) == node || g.cornerNode(1) == node || g.cornerNode(2) == node) continue;
        corner.depth = std::min(corner.depth, depthBehind(node->point, corner.facing, g));
      }
    }
    for (DE* child : faces) {
      const Face<R3>& f = *static_cast<const Face<R3>*>(child);
      const double reach = opening * shortestEdge(f);
      if (corners[f.cornerNode(0)].depth <= reach && corners[f.cornerNode(1)].depth <= reach &&
          corners[f.cornerNode(2)].depth <= reach)
        ++count;
    }
  });
  return count;
}

std::uint64_t countFacesThinnerThan(Facet<R3>* surface, double size,
                                    const std::function<double(const Face<R3>&)>& reach) {
  // Faces across the solid turn more than 120 degrees from each other; the
  // rim of a sheet, at right angles to both its sides and only rounding away
  // from facing them, stays out.
  constexpr double kAcross = -0.5;
  std::uint64_t count = 0;
  withFaceHash(surface, size, [&](HashOrtoMesh<R3>& hash, const de_list& faces) {
    HandleSet candidates;
    for (DE* child : faces) {
      const Face<R3>& f = *static_cast<const Face<R3>*>(child);
      const double r = reach(f);
      R3 n;
      if (!(r > 0.0) || !f.unitNormal(n)) continue;
      const R3 centroid =
          fc_math::scale(1.0 / 3.0, fc_math::add(fc_math::add(f.cornerPoint(0), f.cornerPoint(1)), f.cornerPoint(2)));
      bool thin = true;
      for (int i = 0; i < 3 && thin; ++i) {
        const R3 p = fc_math::scale(0.5, fc_math::add(centroid, f.cornerPoint(i)));
        rect<R3> box(p, p);
        box.inflate(r);
        hash.findElementsInBox(box, de::typeMaskOf(IDT_FACE), candidates);
        double depth = std::numeric_limits<double>::infinity();
        for (const DEHandle& h : candidates) {
          const Face<R3>& g = *static_cast<const Face<R3>*>(h.object);
          R3 m;
          if (&g != &f && g.unitNormal(m) && fc_math::dot(n, m) < kAcross)
            depth = std::min(depth, depthBehind(p, n, g));
        }
        thin = depth <= r;
      }
      if (thin) ++count;
    }
  });
  return count;
}

}  // namespace fc_mesh3
