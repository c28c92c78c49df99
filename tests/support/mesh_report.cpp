/*
 * Measures a triangulated surface in one pass over its face list. Each face's corners get dense
 * indices in first-seen order, and each face edge is recorded as a use keyed by its index pair.
 * Angles, area, signed volume and quad data are gathered during the same pass. The uses are then
 * sorted so that the uses of one node pair sit together. That grouping yields the edge counts, the
 * border, overuse and orientation checks, and the edge lengths. Fan connectivity is checked per
 * used node through the ring walk, and summary formats the finished report.
 */
#include "support/mesh_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "core/elements.h"
#include "core/ring.h"

namespace mesh_report {

namespace {

constexpr double kDegrees = 180.0 / 3.141592653589793;

// The angle at p between the directions to a and b, in degrees.
double angleAt(const R3& p, const R3& a, const R3& b) {
  const R3 u = fc_math::sub(a, p), v = fc_math::sub(b, p);
  // atan2 of |u x v| and u.v keeps the angle in [0, 180] degrees, and a side of no length gives
  // atan2(0, 0) = 0.
  return std::atan2(fc_math::length(fc_math::cross(u, v)), fc_math::dot(u, v)) * kDegrees;
}

double cornerAngle(const Face<R3>& f, int i) {
  return angleAt(f.cornerNode(i)->point, f.cornerNode((i + 1) % 3)->point, f.cornerNode((i + 2) % 3)->point);
}

double area(const Face<R3>& f) {
  const R3 a = f.cornerNode(0)->point;
  return 0.5 * fc_math::length(fc_math::cross(fc_math::sub(f.cornerNode(1)->point, a), fc_math::sub(f.cornerNode(2)->point, a)));
}

// One use of an edge by a face: the node indices low and high, and whether
// the face runs it from low to high.
struct EdgeUse {
  // The smaller index goes in the high half so both directions give one key; uses 5->2 and 2->5
  // both give 2 << 32 | 5.
  std::uint64_t key;  // low << 32 | high
  // True when the face runs the edge from the lower index to the higher; two uses of one pair with
  // the same value are two faces running it the same way.
  bool forward;
  // Set when the edge is the face's quadEdge; such a pair is left out of the length statistics.
  bool diagonal;
  // Orders by key alone: sorting only needs the uses of one pair to be adjacent.
  bool operator<(const EdgeUse& o) const { return key < o.key; }
};

// Whether the faces around the node form one fan: faces joined through a
// shared spoke (the edge to a neighbour node) must all be connected.
bool isOneFan(const Node<R3>* node) {
  struct Spokes {
    const Node<R3>* next;
    const Node<R3>* prev;
  };
  std::vector<Spokes> fan;
  // For each face at the node, its other two corners in face order: next follows the node, prev
  // precedes it.
  fc_ring::forEachFace(node, [&](Face<R3>* f, int c) { fan.push_back({f->cornerNode((c + 1) % 3), f->cornerNode((c + 2) % 3)}); });
  if (fan.size() < 2) return true;
  // Union-find over the faces; find halves the path as it climbs.
  std::vector<std::size_t> root(fan.size());
  std::iota(root.begin(), root.end(), std::size_t{0});
  const auto find = [&](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  std::size_t parts = fan.size();
  for (std::size_t i = 0; i < fan.size(); ++i)
    for (std::size_t j = i + 1; j < fan.size(); ++j) {
      // Any coincidence of the two faces' other corners joins them, including same-direction
      // matches, so a misoriented pair still counts as connected.
      const bool share = fan[i].next == fan[j].prev || fan[i].prev == fan[j].next || fan[i].next == fan[j].next ||
                         fan[i].prev == fan[j].prev;
      if (!share) continue;
      const std::size_t a = find(i), b = find(j);
      if (a == b) continue;
      root[a] = b;
      // Each union of two separate parts lowers the count, so one part left means one fan.
      --parts;
    }
  return parts == 1;
}

// The smallest over the quad's corners of the sine of the corner angle,
// signed by the corner's turn against the quad's normal, the cross product
// of its diagonals; -1 for a quad without a normal or a corner between
// edges of no length.
double smallestCornerJacobian(const R3 (&p)[4]) {
  // The quad normal is the cross product of diagonals p0-p2 and p1-p3; a quad whose diagonals are
  // parallel gets scale 0 and returns -1.
  const R3 normal = fc_math::cross(fc_math::sub(p[2], p[0]), fc_math::sub(p[3], p[1]));
  double smallest = 1.0;
  for (int k = 0; k < 4; ++k) {
    const R3 next = fc_math::sub(p[(k + 1) % 4], p[k]);
    const R3 previous = fc_math::sub(p[(k + 3) % 4], p[k]);
    const double scale = fc_math::length(next) * fc_math::length(previous) * fc_math::length(normal);
    // Written as !(scale > 0) so a NaN length also returns -1.
    if (!(scale > 0.0)) return -1.0;
    // Signed sine of corner k; for the unit square in z = 0 the normal is (1,1,0) x (-1,1,0) =
    // (0,0,2), and corner 0 has next (1,0,0) and previous (0,1,0), cross (0,0,1), dot 2, scale 2,
    // so 1.
    smallest = std::min(smallest, fc_math::dot(fc_math::cross(next, previous), normal) / scale);
  }
  return smallest;
}

}  // namespace

MeshReport report(const Facet<R3>& surface, double h) {
  MeshReport r;
  std::unordered_map<const Node<R3>*, std::uint32_t> index;
  std::vector<const Node<R3>*> used;
  std::vector<EdgeUse> uses;
  double totalArea = 0.0, quadArea = 0.0;
  std::uint64_t faces = 0, trianglesUnder30 = 0;
  // Infinity lets the first angle win the min; it is set back to 0 below when no triangle or quad
  // exists.
  r.minAngle = r.quadMinAngle = std::numeric_limits<double>::infinity();

  // A surface without a face container is reported as empty, with every count 0.
  const de_list* list = surface.faces != nullptr ? surface.faces->children() : nullptr;
  if (list != nullptr) {
    uses.reserve(3 * list->count);
    for (DE* child : *list) {
      const Face<R3>& f = *static_cast<const Face<R3>*>(child);
      ++faces;
      std::uint32_t ids[3];
      for (int i = 0; i < 3; ++i) {
        const Node<R3>* n = f.cornerNode(i);
        // try_emplace inserts only a new node, giving it the next dense id.
        auto [it, added] = index.try_emplace(n, static_cast<std::uint32_t>(used.size()));
        if (added) used.push_back(n);
        ids[i] = it->second;
      }
      for (int i = 0; i < 3; ++i) {
        const std::uint32_t a = ids[i], b = ids[(i + 1) % 3];
        uses.push_back({(std::uint64_t(std::min(a, b)) << 32) | std::max(a, b), a < b, i == f.quadEdge});
      }
      const R3 p0 = f.cornerNode(0)->point, p1 = f.cornerNode(1)->point, p2 = f.cornerNode(2)->point;
      // Adds the signed volume of the tetrahedron from the origin to the face; over a closed
      // outward surface this sums to the enclosed volume, for example 4/3 for the octahedron with
      // vertices at distance 1.
      r.signedVolume += fc_math::dot(p0, fc_math::cross(p1, p2)) / 6.0;
      const double a = area(f);
      totalArea += a;
      const Face<R3>* partner = f.quadPartner();
      if (partner == nullptr) {
        ++r.triangles;
        bool under30 = false;
        for (int i = 0; i < 3; ++i) {
          const double angle = cornerAngle(f, i);
          r.minAngle = std::min(r.minAngle, angle);
          r.maxAngle = std::max(r.maxAngle, angle);
          under30 = under30 || angle < 30.0;
        }
        if (under30) ++trianglesUnder30;
        continue;
      }
      quadArea += a;
      // Both triangles add to quadArea above, but the quad's angles, fold and Jacobian are taken
      // once, from its lower-id triangle.
      if (f.id > partner->id) continue;  // each quad once, from its lower-id triangle
      ++r.quads;
      // f = (A, B, C) with the diagonal A-B; D is the partner's corner off it.
      const int e = f.quadEdge;
      // The partner runs B -> A -> D, so the corner after A in the partner is D.
      const int d = (partner->findCorner(f.cornerNode(e)) + 1) % 3;
      // At A and B, the ends of the diagonal, the quad's angle is the sum of both triangles'
      // angles; C and D each lie in one triangle.
      const double corners[4] = {cornerAngle(f, e) + cornerAngle(*partner, (d + 2) % 3),  // at A
                                 cornerAngle(f, (e + 1) % 3) + cornerAngle(*partner, (d + 1) % 3),  // at B
                                 cornerAngle(f, (e + 2) % 3), cornerAngle(*partner, d)};
      for (double angle : corners) {
        r.quadMinAngle = std::min(r.quadMinAngle, angle);
        r.quadMaxAngle = std::max(r.quadMaxAngle, angle);
      }
      const R3 n0 = fc_math::cross(fc_math::sub(p1, p0), fc_math::sub(p2, p0));
      const R3 q0 = partner->cornerNode(0)->point;
      const R3 n1 = fc_math::cross(fc_math::sub(partner->cornerNode(1)->point, q0),
                                   fc_math::sub(partner->cornerNode(2)->point, q0));
      // Fold is the angle between the two triangles' normals: 0 for a flat quad.
      r.quadMaxFold = std::max(r.quadMaxFold, std::atan2(fc_math::length(fc_math::cross(n0, n1)), fc_math::dot(n0, n1)) * kDegrees);
      // In cycle order A, D, B, C: f runs A -> B -> C, the partner B -> A -> D.
      const R3 cycle[4] = {f.cornerNode(e)->point, partner->cornerNode(d)->point, f.cornerNode((e + 1) % 3)->point,
                           f.cornerNode((e + 2) % 3)->point};
      const double jacobian = smallestCornerJacobian(cycle);
      // The first quad sets the value outright because the field starts at 0, which min would
      // keep.
      r.quadMinJacobian = r.quads == 1 ? jacobian : std::min(r.quadMinJacobian, jacobian);
      // Counts -1, 0 and NaN as not convex.
      if (!(jacobian > 0.0)) ++r.nonConvexQuads;
    }
  }
  if (r.triangles == 0) r.minAngle = 0.0;
  if (r.quads == 0) r.quadMinAngle = 0.0;
  r.shareUnder30 = r.triangles > 0 ? double(trianglesUnder30) / double(r.triangles) : 0.0;
  r.quadAreaShare = totalArea > 0.0 ? quadArea / totalArea : 0.0;
  r.nodes = used.size();

  // Edges: the uses of one node pair side by side.
  std::sort(uses.begin(), uses.end());
  double lengthSum = 0.0;
  std::uint64_t measured = 0;
  r.edgeMin = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < uses.size();) {
    std::size_t j = i;
    int forward = 0, backward = 0;
    bool diagonal = false;
    for (; j < uses.size() && uses[j].key == uses[i].key; ++j) {
      (uses[j].forward ? forward : backward) += 1;
      diagonal = diagonal || uses[j].diagonal;
    }
    ++r.edges;
    if (j - i == 1) ++r.borderEdges;
    if (j - i > 2) ++r.overusedEdges;
    // A correctly oriented shared edge has one forward and one backward use; two uses in one
    // direction mean two faces run it the same way.
    if (forward > 1 || backward > 1) ++r.misorientedEdges;
    // A pair is treated as a diagonal if any of its uses marks it, so it stays out of the lengths
    // even where another face uses it as a plain edge.
    if (!diagonal) {
      // The key's high and low halves give back the two node ids; the length is in units of h.
      const double l = fc_math::length(fc_math::sub(used[uses[i].key >> 32]->point, used[uses[i].key & 0xffffffffu]->point)) / h;
      r.edgeMin = std::min(r.edgeMin, l);
      r.edgeMax = std::max(r.edgeMax, l);
      lengthSum += l;
      ++measured;
    }
    i = j;
  }
  if (measured == 0) r.edgeMin = 0.0;
  r.edgeMean = measured > 0 ? lengthSum / double(measured) : 0.0;
  // V - E + F with every triangle a face, so a quad adds 2; the octahedron gives 6 - 12 + 8 = 2.
  // The subtraction is signed so a negative result stays negative.
  r.euler = static_cast<int>(std::int64_t(r.nodes) - std::int64_t(r.edges) + std::int64_t(faces));
  for (const Node<R3>* n : used)
    if (!isOneFan(n)) ++r.multiFanNodes;
  return r;
}

std::string summary(const MeshReport& r) {
  // One buffer, reused for the quad part; snprintf truncates a longer line instead of overflowing.
  char line[512];
  std::snprintf(line, sizeof line,
                "nodes %llu triangles %llu quads %llu | border %llu overused %llu misoriented %llu multi-fan %llu "
                "euler %d volume %.6g | angles %.2f..%.2f deg, under 30: %.4f | edges/h %.3f %.3f %.3f",
                (unsigned long long)r.nodes, (unsigned long long)r.triangles, (unsigned long long)r.quads,
                (unsigned long long)r.borderEdges, (unsigned long long)r.overusedEdges,
                (unsigned long long)r.misorientedEdges, (unsigned long long)r.multiFanNodes, r.euler, r.signedVolume,
                r.minAngle, r.maxAngle, r.shareUnder30, r.edgeMin, r.edgeMean, r.edgeMax);
  std::string text = line;
  // The quad part is appended only when there are quads.
  if (r.quads > 0) {
    std::snprintf(line, sizeof line,
                  " | quad area %.4f, corners %.2f..%.2f deg, fold up to %.2f deg, jacobian from %.4f, %llu not convex",
                  r.quadAreaShare, r.quadMinAngle, r.quadMaxAngle, r.quadMaxFold, r.quadMinJacobian,
                  (unsigned long long)r.nonConvexQuads);
    text += line;
  }
  return text;
}

}  // namespace mesh_report
