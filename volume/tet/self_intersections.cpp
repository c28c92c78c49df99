#include "volume/tet/self_intersections.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/elements.h"
#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_measure.h"
#include "geometry/mesh_search3.h"
#include "services/out_log.h"
#include "services/run_control.h"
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

// A face whose corners all lie on one side of a triangle's plane, each
// farther from it than a millionth of its reach, comes nowhere near the
// triangle, and its distances need not be measured (a face around a needle
// turned across the axes finds thousands of others in its box, nearly all
// of them behind it).
constexpr double kClearOfPlane = 1e-6;

// The box a face h asks about: its own, widened by a few rounding steps of
// its largest coordinate.
rect<R3> boxOf(const Face<R3>& f) {
  rect<R3> box(f.cornerPoint(0), f.cornerPoint(1));
  box.addPoint(f.cornerPoint(2));
  return box;
}

rect<R3> queryBox(const Face<R3>& h) {
  rect<R3> box = boxOf(h);
  const double m = std::max({std::fabs(box.lo.x), std::fabs(box.lo.y), std::fabs(box.lo.z), std::fabs(box.hi.x),
                             std::fabs(box.hi.y), std::fabs(box.hi.z)});
  box.inflate(5e-9 * std::max(1.0, m));
  return box;
}

// Face h as the incidence test reads it, worked out once for all its
// candidates.
struct Asking {
  const Face<R3>& h;
  rect<R3> box;
  R3 triangle[3];
  R3 normal;
  double normalSum;

  // For each edge k (from corner k to k + 1), the direction in h's plane
  // away from the opposite corner, when the corner lies clearly inside.
  R3 edgeOut[3];
  bool edgeHasOut[3];
  double scaleFloor;  // distances below this are rounding at h's coordinates

  explicit Asking(const Face<R3>& face) : h(face), box(queryBox(face)) {
    for (int i = 0; i < 3; ++i) triangle[i] = face.cornerPoint(i);
    normal = fc_math::cross(fc_math::sub(triangle[1], triangle[0]), fc_math::sub(triangle[2], triangle[0]));
    normalSum = std::fabs(normal.x) + std::fabs(normal.y) + std::fabs(normal.z);
    double largest = 0.0;
    for (const R3& p : triangle) largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    scaleFloor = 1e-10 * largest;
    for (int k = 0; k < 3; ++k) {
      const R3& from = triangle[k];
      edgeOut[k] = fc_math::cross(fc_math::sub(triangle[(k + 1) % 3], from), normal);
      const R3 opposite[3] = {triangle[(k + 2) % 3], triangle[(k + 2) % 3], triangle[(k + 2) % 3]};
      const R3 inward = fc_math::scale(-1.0, edgeOut[k]);
      edgeHasOut[k] = clearlyBeyond(from, inward, opposite, scaleFloor);
    }
  }

  // Whether the point may lie in h's plane: the determinant of h's
  // corners and the point (its first rounded value, which is the normal's
  // product with the point's offset up to rounding) not clear of the bound
  // tetraDeterminantIsZero keeps.
  bool maybeInPlane(const R3& p) const {
    const R3 d = fc_math::sub(p, triangle[0]);
    double spread = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    for (int i = 1; i < 3; ++i)
      spread = std::max({spread, std::fabs(triangle[i].x - triangle[0].x), std::fabs(triangle[i].y - triangle[0].y),
                         std::fabs(triangle[i].z - triangle[0].z)});
    const double l = 2.0 * spread;
    // The normal's rounding adds at most a few units of its own terms.
    return !(std::fabs(fc_math::dot(normal, d)) > 2e-13 * l * l * l);
  }

  // Whether every corner lies beyond the plane through the point with
  // normal out, each by more than a millionth of its offset from the point
  // (as clearlyOneSide asks of a plane) and more than the rounding floor.
  static bool clearlyBeyond(const R3& at, const R3& out, const R3 (&corners)[3], double floor) {
    const double outSum = std::fabs(out.x) + std::fabs(out.y) + std::fabs(out.z);
    if (!(outSum > 0.0)) return false;
    for (const R3& c : corners) {
      const R3 d = fc_math::sub(c, at);
      const double beyond = fc_math::dot(d, out);
      const double offset = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z);
      if (!(beyond > outSum * std::max(kClearOfPlane * offset, floor))) return false;
    }
    return true;
  }
};

// The incidences of face h with one candidate v (another face whose box
// may meet h's query box; one that does not adds nothing).
std::uint32_t incidencesWith(const Asking& a, const Face<R3>& v, const Node<R3>* const* vNodes, bool sharesNode) {
  const Face<R3>& h = a.h;
  const R3 (&triangle)[3] = a.triangle;
  const rect<R3>& box = a.box;
  int across = -1;
  for (int k = 0; k < 3 && across < 0; ++k)
    if (h.neighbours[k].face == &v) across = k;
  if (across >= 0) {
    // Most neighbours bend clearly out of h's plane, or lie flat beyond
    // the edge they share with it: neither is folded back onto h.
    const R3& far = vNodes[(h.neighbours[across].edge + 2) % 3]->point;
    if (!a.maybeInPlane(far)) return 0;
    const R3 beyond[3] = {far, far, far};
    if (a.edgeHasOut[across] &&
        Asking::clearlyBeyond(triangle[across], a.edgeOut[across], beyond, a.scaleFloor))
      return 0;
    // A neighbour counts only when folded back onto h: the two triangles
    // closed like a book, and its far corner in h's plane. The cheap
    // test goes first: most neighbours lie nearly flat, where the
    // determinant would take its slow exact path.
    double cosine = 0.0;
    if (fc_geom_measure::faceEdgeDihedralCosine(h, across, cosine) && cosine > 0.99 &&
        fc_geom::tetraDeterminantIsZero(triangle[0], triangle[1], triangle[2],
                                        v.cornerPoint((h.neighbours[across].edge + 2) % 3)))
      return 1;
    return 0;
  }
  if (sharesNode) return 0;
  const R3 corners[3] = {vNodes[0]->point, vNodes[1]->point, vNodes[2]->point};
  const R3* const away[3] = {&corners[0], &corners[1], &corners[2]};
  if (fc_geom_classify::clearlyOneSide(triangle[0], a.normal, a.normalSum, away, 3, kClearOfPlane)) return 0;
  // Nearly in h's plane (a flat part of the surface), a face that lies
  // clearly beyond one of h's edges, away from h, comes nowhere near it
  // either: no segment of it reaches h.
  for (int k = 0; k < 3; ++k)
    if (a.edgeHasOut[k] && Asking::clearlyBeyond(triangle[k], a.edgeOut[k], corners, a.scaleFloor)) return 0;
  // Nor does one that h lies clearly beyond an edge of: two triangles side
  // by side in a plane are often kept apart by an edge of the other one,
  // and the distances below are the dearest test of the count.
  const Asking other(v);
  const double floor = std::max(a.scaleFloor, other.scaleFloor);
  for (int k = 0; k < 3; ++k)
    if (other.edgeHasOut[k] && Asking::clearlyBeyond(other.triangle[k], other.edgeOut[k], triangle, floor)) return 0;
  std::uint32_t count = 0;
  for (int e = 0; e < 3; ++e) {
    const R3 p = corners[e], q = corners[(e + 1) % 3];
    // A segment that touches the triangle meets its box, widened as the
    // query's: the distance can come out exactly 0 a few rounding steps
    // outside the box itself.
    if (std::max(p.x, q.x) < box.lo.x || std::min(p.x, q.x) > box.hi.x || std::max(p.y, q.y) < box.lo.y ||
        std::min(p.y, q.y) > box.hi.y || std::max(p.z, q.z) < box.lo.z || std::min(p.z, q.z) > box.hi.z)
      continue;
    if (fc_geom_measure::segmentTriangleDistance(p, q, triangle) == 0.0) ++count;
  }
  return count;
}

// The faces of a surface filed by their boxes in the cells of a grid, in
// flat arrays: a face is asked about every face whose box meets its query
// box, each once. Only pairs whose boxes meet can add to the count, so the
// grid's cells and the boxes kept (in floats, rounded outward: they only
// ever hold more) choose no count, only how many pairs are looked at.
class FaceBoxGrid {
 public:
  // False when interrupted while filing: progress(fraction) is told how
  // far the filing has come now and then, and answers false to stop it.
  // size is the mean edge length.
  template <class Progress> bool build(Facet<R3>& surface, double size, const de_list& list, Progress&& progress) {
    const rect<R3> all = surface.box3();
    origin_ = all.lo;
    faces_.reserve(list.count);
    boxes_.reserve(list.count);
    corners_.reserve(3 * std::size_t(list.count));
    const double total = double(list.count);
    for (DE* child : list) {
      const std::size_t index = faces_.size();
      if (index % 100 == 0 && !progress(0.5 * double(index) / total)) return false;
      Face<R3>* face = static_cast<Face<R3>*>(child);
      faces_.push_back(face);
      boxes_.push_back(FloatBox::around(boxOf(*face)));
      for (int i = 0; i < 3; ++i) corners_.push_back(face->cornerNode(i));
    }
    // Cells about two edges wide, so that a face's box meets a few cells of
    // a few faces each; wider where the faces would be filed in too many
    // (a few huge faces among many small ones).
    const std::uint64_t most = 16 * std::uint64_t(list.count) + 1024;
    cell_ = 2.0 * size;
    if (!(cell_ > 0.0) || !std::isfinite(cell_))
      cell_ = std::max({all.hi.x - all.lo.x, all.hi.y - all.lo.y, all.hi.z - all.lo.z, 1e-300});
    for (;;) {
      bool fits = true;
      for (int d = 0; d < 3; ++d) {
        const double along = std::floor((axis(all.hi, d) - axis(all.lo, d)) / cell_) + 1.0;
        fits = fits && along < 2e9;
        n_[d] = fits ? static_cast<std::int64_t>(along) : 1;
      }
      if (fits && double(n_[0]) * double(n_[1]) * double(n_[2]) < 4e18) {
        std::uint64_t filings = 0;
        for (const FloatBox& b : boxes_) filings += cellCount(b.widened());
        if (filings <= most) break;
      }
      cell_ *= 2.0;
      if (!std::isfinite(cell_)) fc_out_log::fail();
    }
    std::vector<Filed> filed;
    filed.reserve(2 * std::size_t(list.count));
    for (std::size_t index = 0; index < boxes_.size(); ++index) {
      if (index % 100 == 0 && !progress(0.5 + 0.5 * double(index) / total)) return false;
      forEachCell(boxes_[index].widened(),
                  [&](std::uint64_t key) { filed.push_back(Filed{key, std::uint32_t(index)}); });
    }
    std::sort(filed.begin(), filed.end(), [](const Filed& a, const Filed& b) {
      return a.key < b.key || (a.key == b.key && a.face < b.face);
    });
    filedFaces_.reserve(filed.size());
    for (std::size_t at = 0; at < filed.size();) {
      Cell c{filed[at].key, std::uint32_t(filedFaces_.size()), 0};
      for (; at < filed.size() && filed[at].key == c.key; ++at) filedFaces_.push_back(filed[at].face);
      c.end = std::uint32_t(filedFaces_.size());
      cells_.push_back(c);
    }
    std::vector<Filed>().swap(filed);
    slots_.assign(std::size_t{2} << std::bit_width(cells_.size()), -1);
    for (std::size_t c = 0; c < cells_.size(); ++c) {
      std::size_t slot = home(cells_[c].key);
      while (slots_[slot] >= 0) slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = std::int32_t(c);
    }
    stamp_.assign(faces_.size(), std::uint32_t(-1));
    return true;
  }

  std::size_t size() const { return faces_.size(); }
  Face<R3>& face(std::size_t i) const { return *faces_[i]; }
  // Whether faces i and j have a corner node in common, read from the
  // grid's own array rather than from the faces' rings.
  const Node<R3>* const* corners(std::size_t i) const { return &corners_[3 * i]; }
  bool shareNode(std::size_t i, std::size_t j) const {
    const Node<R3>* const* a = &corners_[3 * i];
    const Node<R3>* const* b = &corners_[3 * j];
    for (int k = 0; k < 3; ++k)
      if (a[k] == b[0] || a[k] == b[1] || a[k] == b[2]) return true;
    return false;
  }

  // Calls visit(v) once for every other face whose box meets the box.
  template <class Visit> void forEachMeeting(std::size_t asker, const rect<R3>& box, Visit&& visit) {
    stamp_[asker] = std::uint32_t(asker);
    forEachNear(std::uint32_t(asker), box, visit);
  }

  // Calls visit(v) once for every face whose box in floats meets the box's
  // (every face whose box meets it, and a few more). Each query names
  // itself by a number no earlier query of this grid used.
  template <class Visit> void forEachNear(std::uint32_t index, const rect<R3>& box, Visit&& visit) {
    const FloatBox query = FloatBox::around(box);
    forEachCell(query, [&](std::uint64_t key) {
      const Cell* c = find(key);
      if (c == nullptr) return;
      for (std::uint32_t at = c->begin; at < c->end; ++at) {
        const std::uint32_t f = filedFaces_[at];
        if (stamp_[f] == index) continue;
        stamp_[f] = index;
        if (!boxes_[f].meets(query)) continue;
        visit(f);
      }
    });
  }

 private:
  // A box in floats that holds the box in doubles.
  struct FloatBox {
    float lo[3], hi[3];
    static FloatBox around(const rect<R3>& b) {
      FloatBox f;
      const double lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
      for (int d = 0; d < 3; ++d) {
        f.lo[d] = static_cast<float>(lo[d]);
        if (double(f.lo[d]) > lo[d]) f.lo[d] = std::nextafter(f.lo[d], -std::numeric_limits<float>::infinity());
        f.hi[d] = static_cast<float>(hi[d]);
        if (double(f.hi[d]) < hi[d]) f.hi[d] = std::nextafter(f.hi[d], std::numeric_limits<float>::infinity());
      }
      return f;
    }
    bool meets(const FloatBox& o) const {
      return !(o.lo[0] > hi[0] || o.hi[0] < lo[0] || o.lo[1] > hi[1] || o.hi[1] < lo[1] || o.lo[2] > hi[2] ||
               o.hi[2] < lo[2]);
    }
    // Filed a step wider than itself, so that the query boxes (widened by
    // a few rounding steps) find it in the cells they reach.
    rect<R3> widened() const {
      rect<R3> b(R3{lo[0], lo[1], lo[2]}, R3{hi[0], hi[1], hi[2]});
      return b;
    }
  };
  struct Filed {
    std::uint64_t key;
    std::uint32_t face;
  };
  struct Cell {
    std::uint64_t key;
    std::uint32_t begin, end;
  };

  static double axis(const R3& p, int d) { return d == 0 ? p.x : d == 1 ? p.y : p.z; }

  void range(const rect<R3>& box, std::int64_t (&lo)[3], std::int64_t (&hi)[3]) const {
    for (int d = 0; d < 3; ++d) {
      lo[d] = static_cast<std::int64_t>(
          std::clamp(std::floor((axis(box.lo, d) - axis(origin_, d)) / cell_), 0.0, double(n_[d] - 1)));
      hi[d] = static_cast<std::int64_t>(
          std::clamp(std::floor((axis(box.hi, d) - axis(origin_, d)) / cell_), 0.0, double(n_[d] - 1)));
    }
  }
  std::uint64_t cellCount(const rect<R3>& box) const {
    std::int64_t lo[3], hi[3];
    range(box, lo, hi);
    return std::uint64_t(hi[0] - lo[0] + 1) * std::uint64_t(hi[1] - lo[1] + 1) * std::uint64_t(hi[2] - lo[2] + 1);
  }
  template <class Visit> void forEachCell(const rect<R3>& box, Visit&& visit) const {
    std::int64_t lo[3], hi[3];
    range(box, lo, hi);
    for (std::int64_t i = lo[0]; i <= hi[0]; ++i)
      for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
        for (std::int64_t k = lo[2]; k <= hi[2]; ++k) visit(std::uint64_t((i * n_[1] + j) * n_[2] + k));
  }
  template <class Visit> void forEachCell(const FloatBox& box, Visit&& visit) const {
    forEachCell(box.widened(), visit);
  }

  std::size_t home(std::uint64_t key) const {
    return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 17) & (slots_.size() - 1);
  }
  const Cell* find(std::uint64_t key) const {
    for (std::size_t slot = home(key);; slot = (slot + 1) & (slots_.size() - 1)) {
      const std::int32_t c = slots_[slot];
      if (c < 0) return nullptr;
      if (cells_[std::size_t(c)].key == key) return &cells_[std::size_t(c)];
    }
  }

  R3 origin_{};
  double cell_ = 1.0;
  std::int64_t n_[3] = {1, 1, 1};
  std::vector<Face<R3>*> faces_;
  std::vector<FloatBox> boxes_;
  std::vector<const Node<R3>*> corners_;  // three a face
  std::vector<std::uint32_t> filedFaces_;  // by cell, in key order
  std::vector<Cell> cells_;                 // in key order
  std::vector<std::int32_t> slots_;         // a cell's key hashed to its place in cells_
  std::vector<std::uint32_t> stamp_;        // the last asker that met each face
};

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
  double reach = 0.0;    // the largest reach of its faces (opening times their shortest edge)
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
    if (surface == nullptr || surface->grid != nullptr) fc_out_log::fail();
    const de_list* faces = surface->faces->children();
    if (faces == nullptr || faces->count == 0) return 0;
    FaceBoxGrid grid;
    const auto progress = [](double fraction) {
      fc_run_control::setStageFraction(fraction);
      return !fc_run_control::isInterrupted();
    };
    if (!grid.build(*surface, size, *faces, progress)) return 0;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
      const Asking asking(grid.face(i));
      grid.forEachMeeting(i, asking.box, [&](std::size_t j) {
        count += incidencesWith(asking, grid.face(j), grid.corners(j), grid.shareNode(i, j));
      });
    }
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.124553983");
  }
}

std::uint64_t countThinSheetFaces(Facet<R3>* surface, double size, double opening) {
  if (surface == nullptr || surface->grid != nullptr) fc_out_log::fail();
  const de_list* faces = surface->faces->children();
  if (faces == nullptr || faces->count == 0) return 0;
  // Progress as the filing of the faces in a hash reported it.
  fc_run_control::setStageFraction(0.0);
  const double total = double(faces->count);
  std::uint64_t number = 0;
  std::unordered_map<const Node<R3>*, SheetCorner> corners;
  double extents = 0.0;
  for (DE* child : *faces) {
    if (number % 100 == 0) {
      fc_run_control::setStageFraction(double(number) / total);
      if (fc_run_control::isInterrupted()) return 0;
    }
    ++number;
    const Face<R3>& f = *static_cast<const Face<R3>*>(child);
    R3 n{};
    const bool hasNormal = f.unitNormal(n);
    const double faceReach = opening * shortestEdge(f);
    double longest = 0.0;
    for (int i = 0; i < 3; ++i) {
      SheetCorner& c = corners[f.cornerNode(i)];
      const double before = fc_math::length(fc_math::sub(f.cornerPoint(i), f.cornerPoint((i + 2) % 3)));
      const double after = fc_math::length(fc_math::sub(f.cornerPoint((i + 1) % 3), f.cornerPoint(i)));
      c.longest = std::max({c.longest, before, after});
      c.reach = std::max(c.reach, faceReach);
      if (hasNormal) c.facing = fc_math::add(c.facing, n);
      longest = std::max(longest, after);
    }
    extents += longest;
  }
  // The grid's cells are about twice as wide as the faces are long, and
  // no wider than the intersection hash's cells of 4 x size: a graded thin
  // wall has faces far smaller than size, and cells of size would hold
  // thousands of them for every corner's small box. A face is only ever a
  // candidate here, so the cells choose no depth.
  const double meanLongest = extents / double(faces->count);
  FaceBoxGrid grid;
  grid.build(*surface, meanLongest > 0.0 ? std::min(2.0 * size, meanLongest) : size, *faces,
             [](double) { return true; });
  fc_run_control::setStageFraction(1.0);
  if (fc_run_control::isInterrupted()) return 0;
  // A face's shortest edge is at most the longest edge at any of its
  // corners: no depth that could count lies beyond that reach. Nor beyond
  // the largest reach of the corner's own faces, which is what a depth is
  // compared with; a face at a smaller depth holds a point that near, so
  // its box meets the node's box of that size (widened far beyond the
  // rounding of a depth). A stretched face's corner searches a box its
  // shortest edge wide instead of its longest. The faces asked about are
  // those whose boxes meet the node's box; the depth is their least, in
  // whatever order they come.
  std::uint32_t query = 0;
  for (auto& [node, corner] : corners) {
    const R3& p = node->point;
    const double scale = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z), corner.longest});
    const double reach = std::min(opening * corner.longest, corner.reach * (1.0 + 1e-6) + 1e-12 * scale);
    if (!(reach > 0.0)) continue;
    rect<R3> box(node->point, node->point);
    box.inflate(reach);
    grid.forEachNear(query++, box, [&](std::size_t j) {
      const Face<R3>& g = grid.face(j);
      const Node<R3>* const* at = grid.corners(j);
      if (at[0] == node || at[1] == node || at[2] == node) return;
      // Only a face whose box in doubles meets the node's box may lower the
      // depth; the few that come nearer than the depth so far are asked.
      const double depth = depthBehind(node->point, corner.facing, g);
      if (!(depth < corner.depth)) return;
      if (!fc_mesh_search3::boxesOverlap(boxOf(g), box)) return;
      corner.depth = depth;
    });
  }
  std::uint64_t count = 0;
  for (DE* child : *faces) {
    const Face<R3>& f = *static_cast<const Face<R3>*>(child);
    const double reach = opening * shortestEdge(f);
    if (corners[f.cornerNode(0)].depth <= reach && corners[f.cornerNode(1)].depth <= reach &&
        corners[f.cornerNode(2)].depth <= reach)
      ++count;
  }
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
