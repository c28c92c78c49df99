/*
 * Counts and measures over surface facets and volume meshes, each made in one walk over a pool's
 * children, plus a few local geometric tests. Shared face edges and cell faces are counted once
 * through an id comparison. Cells grouped into a supercell are counted or summed only at the
 * group's first member. The node tests (crossings at a node, the peak of a node) reach neighbours
 * through the node's ring of links. The peak test combines the node normal with cone fitting. Many
 * public functions rethrow any exception with a tag.
 */
#include "geometry/mesh_measure.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "core/cell_topology.h"
#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/quad.h"
#include "core/ring.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_cone.h"
#include "geometry/geom_normal.h"
#include "geometry/mesh_search2.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "surface/topology/atom.h"
#include "surface/topology/tripole.h"
#include "volume/hex/supercell.h"

namespace fc_mesh_measure {

namespace {

// The children of a pool; null while it has none.
const de_list* childrenOf(const DE* pool) { return pool != nullptr ? pool->children() : nullptr; }

// The counting slot of a supercell's kind; a record of no known kind fails.
int kindSlot(const supercell& group) {
  // The returned kind is used directly as an index into the four-slot count and volume arrays, so
  // only kinds in this range are accepted.
  if (group.kind < SUPERCELL_TET || group.kind > SUPERCELL_PYRAMID) fc_out_log::fail();
  return group.kind;
}

// A supercell is represented by its first member. Counting or summing only there visits each
// supercell once.
bool isHead(const supercell& group, const Cell* cell) { return group.count > 0 && group.members[0] == cell; }

// Calls visit(face edge i) for every distinct edge of the facet.
template <class P, class Visit> void forEachDistinctEdge(const Facet<P>& facet, Visit&& visit) {
  const de_list* faces = childrenOf(facet.faces);
  if (faces == nullptr) return;
  for (DE* child : *faces) {
    const Face<P>& face = *static_cast<const Face<P>*>(child);
    for (int i = 0; i < 3; ++i) {
      const Face<P>* across = face.neighbours[i].face;
      // A shared edge is visited only from the face whose id is at least its neighbour's. An open
      // edge (no face across) is always visited, since only one face holds it. Edge i runs from
      // corner i to corner i + 1.
      if (across == nullptr || face.id >= across->id) visit(face, i);
    }
  }
}

template <class P> int countDistinctEdges(const Facet<P>& facet) {
  int count = 0;
  forEachDistinctEdge(facet, [&](const Face<P>&, int) { ++count; });
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Counts

int countEdges(const Facet<R3>& facet) { return countDistinctEdges(facet); }

int countEdgesR2(const Facet<R2>& facet) { return countDistinctEdges(facet); }

// An open edge belongs to one face only, so each is counted exactly once here.
int countBorderEdges(const Facet<R3>& facet) {
  int count = 0;
  if (const de_list* faces = childrenOf(facet.faces))
    for (DE* child : *faces) {
      const Face<R3>& face = *static_cast<const Face<R3>*>(child);
      for (const FaceEdge& across : face.neighbours)
        if (across.face == nullptr) ++count;
    }
  return count;
}

std::uint64_t countDegenerateFaces(const Facet<R3>& facet) {
  std::uint64_t count = 0;
  if (const de_list* faces = childrenOf(facet.faces))
    for (DE* child : *faces) {
      R3 normal;
      // A face counts as degenerate when unitNormal fails.
      if (!static_cast<const Face<R3>*>(child)->unitNormal(normal)) ++count;
    }
  return count;
}

namespace {

// Whether the faces around the node lie like a graph over one plane: a
// closed fan, every face turned the same way seen along the sum of their
// normals, going round once. Their shadows on the plane are then sectors
// apart from each other, and two faces meet only at an edge or the node.
// Most nodes of a surface look so; the others are asked face pair by pair.
bool plainFan(const Node<R3>& node, const std::vector<std::pair<const Face<R3>*, int>>& ring) {
  // axis sums, face by face, the cross product of the two edges leaving the node, which is twice
  // each face's area vector. An open edge on either side of the node means the fan is not closed,
  // so the node goes to the pairwise check.
  R3 axis{};
  for (const auto& [f, c] : ring) {
    if (f->neighbours[c].face == nullptr || f->neighbours[(c + 2) % 3].face == nullptr) return false;
    axis = fc_math::add(axis, fc_math::cross(fc_math::sub(f->cornerPoint((c + 1) % 3), node.point),
                                             fc_math::sub(f->cornerPoint((c + 2) % 3), node.point)));
  }
  const double axisLength = fc_math::length(axis);
  // A zero or NaN length (the faces' area vectors cancelling) fails the fast test.
  if (!(axisLength > 0.0)) return false;
  const R3 up = fc_math::scale(1.0 / axisLength, axis);
  double turn = 0.0;
  for (const auto& [f, c] : ring) {
    const R3 a = fc_math::sub(f->cornerPoint((c + 1) % 3), node.point);
    const R3 b = fc_math::sub(f->cornerPoint((c + 2) % 3), node.point);
    const R3 n = fc_math::cross(a, b);
    const double rise = fc_math::dot(n, up);
    // Well clear of standing on edge, so that rounding cannot turn it over.
    if (!(rise > 1e-6 * fc_math::length(n))) return false;
    // pa and pb are the two edges projected onto the plane normal to up. Since rise equals (pa x
    // pb) . up, atan2(rise, pa . pb) is the angle swept from pa to pb in that plane, and it is
    // positive here.
    const R3 pa = fc_math::sub(a, fc_math::scale(fc_math::dot(a, up), up));
    const R3 pb = fc_math::sub(b, fc_math::scale(fc_math::dot(b, up), up));
    turn += std::atan2(rise, fc_math::dot(pa, pb));
  }
  // Once round is 2 pi, twice 4 pi.
  return turn < 3.0 * fc_math::pi;
}

}  // namespace

std::uint64_t countCrossingsAtNodes(const Facet<R3>& facet) {
  std::uint64_t count = 0;
  std::vector<std::pair<const Face<R3>*, int>> fan;
  if (const de_list* nodes = childrenOf(facet.nodes))
    for (DE* child : *nodes) {
      const Node<R3>* const node = static_cast<const Node<R3>*>(child);
      fan.clear();
      // fan receives each face around the node together with the node's corner in that face.
      fc_ring::forEachFace(node, [&](Face<R3>* f, int c) { fan.emplace_back(f, c); });
      // A plain fan cannot fold over itself, so the quadratic pair check is skipped for it.
      if (plainFan(*node, fan)) continue;
      // A pair with one node in common lies in that node's fan only: each
      // pair is asked once.
      for (std::size_t i = 0; i < fan.size(); ++i) {
        const Face<R3>& a = *fan[i].first;
        const R3 t[3] = {a.cornerPoint(0), a.cornerPoint(1), a.cornerPoint(2)};
        for (std::size_t j = i + 1; j < fan.size(); ++j) {
          const Face<R3>& b = *fan[j].first;
          // shared[k] is the corner of b that equals corner k of a, or -1 when there is none. It
          // is passed on to trianglesMeet with the two corner triples.
          int shared[3];
          int common = 0;
          for (int k = 0; k < 3; ++k) {
            shared[k] = -1;
            for (int m = 0; m < 3; ++m)
              if (a.cornerNode(k) == b.cornerNode(m)) shared[k] = m;
            if (shared[k] >= 0) ++common;
          }
          // Pairs sharing two nodes (neighbours across an edge) or all three are not tested.
          if (common != 1) continue;
          const R3 u[3] = {b.cornerPoint(0), b.cornerPoint(1), b.cornerPoint(2)};
          if (fc_geom_classify::trianglesMeet(t, u, shared)) ++count;
        }
      }
    }
  return count;
}

std::uint64_t countQuads(const Facet<R3>& facet) {
  try {
    std::uint64_t quads = 0;
    if (const de_list* faces = childrenOf(facet.faces))
      for (DE* child : *faces) {
        const Face<R3>* face = static_cast<const Face<R3>*>(child);
        // Only faces with quadEdge >= 0 belong to a quad. Counting only the face that leadFace
        // returns counts each quad once.
        if (face->quadEdge >= 0 && quad::leadFace(face) == face) ++quads;
      }
    return quads;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.456332963");
  }
}

std::uint64_t countFaceAtoms(const Facet<R3>& facet, std::uint64_t mask) {
  try {
    std::uint64_t count = 0;
    if (const de_list* faces = childrenOf(facet.faces))
      for (DE* child : *faces) {
        // A mask of 0 takes every face. Otherwise a face needs at least one of the mask's bits in
        // its mark word.
        if (mask != 0 && (child->mark & mask) == 0) continue;
        count += static_cast<const Face<R3>*>(child)->atoms.size();
      }
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.1175220");
  }
}

std::uint64_t countFaceAtoms(const FaceRegionWalk& region, std::uint64_t mask) {
  try {
    std::uint64_t count = 0;
    for (const DEHandle& h : region.region()) {
      if (!h.isValid(false) || (mask != 0 && (h.object->mark & mask) == 0)) continue;
      count += static_cast<const Face<R3>*>(h.object)->atoms.size();
    }
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.1175220");
  }
}

int countCellFaces(const Mesh& mesh) {
  int count = 0;
  if (const de_list* cells = childrenOf(mesh.cells))
    for (DE* child : *cells) {
      const Cell& cell = *static_cast<const Cell*>(child);
      // A shared cell face counts only at the cell whose id is at least its neighbour's; an open
      // face always counts.
      for (const CellFace& across : cell.neighbours)
        if (across.cell == nullptr || cell.id >= across.cell->id) ++count;
    }
  return count;
}

std::uint32_t countFreeCellFaces(const Mesh& mesh) {
  std::uint32_t count = 0;
  if (const de_list* cells = childrenOf(mesh.cells))
    for (DE* child : *cells)
      for (const CellFace& across : static_cast<const Cell*>(child)->neighbours)
        if (across.cell == nullptr) ++count;
  return count;
}

int countBoundaryFaces(const Mesh& mesh, int* out) {
  try {
    int triangles = 0;
    int halves = 0;
    if (const de_list* cells = childrenOf(mesh.cells))
      for (DE* child : *cells) {
        const Cell& cell = *static_cast<const Cell*>(child);
        // Each cell has four faces. An open face is either a triangle of its own or part of a
        // supercell face.
        for (int i = 0; i < 4; ++i) {
          if (cell.neighbours[i].cell != nullptr) continue;
          const supercell* group = cell.supercell;
          if (group == nullptr) {
            ++triangles;
            continue;
          }
          // j is the supercell face that this tet face lies on, or negative when there is none. A
          // three-sided supercell face counts as a triangle. Anything else counts as one half, so
          // a quad face split into two open tet faces gives two halves and one quad.
          const int j = group->faceOfTetFace(&cell, i);
          if (j >= 0 && supercell::faceSize(group->kind, j) == 3)
            ++triangles;
          else
            ++halves;
        }
      }
    // An odd number of halves cannot pair up into quads.
    if (halves % 2 != 0) fc_out_log::fail();
    if (out != nullptr) {
      out[0] = triangles;
      out[1] = halves / 2;
    }
    return triangles + halves / 2;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.4510543");
  }
}

std::uint64_t countOutputNodes(const Mesh& mesh) {
  std::uint64_t count = 0;
  if (const de_list* nodes = childrenOf(mesh.nodes))
    for (DE* child : *nodes)
      if (!static_cast<const Node<R3>*>(child)->isInsideSupercells()) ++count;
  return count;
}

std::uint64_t countElementsByKind(const Mesh& mesh, ElementCounts* counts) {
  std::uint32_t byKind[4] = {0, 0, 0, 0};
  if (const de_list* cells = childrenOf(mesh.cells))
    for (DE* child : *cells) {
      const Cell* cell = static_cast<const Cell*>(child);
      const supercell* group = cell->supercell;
      // A free tetrahedron goes to the tetrahedron slot. A grouped cell adds its supercell once,
      // at the head member, under the group's kind.
      if (group == nullptr)
        ++byKind[SUPERCELL_TET];
      else if (isHead(*group, cell))
        ++byKind[kindSlot(*group)];
    }
  if (counts != nullptr) *counts = ElementCounts{byKind[0], byKind[1], byKind[2], byKind[3]};
  // byKind[0] is widened to 64 bits first, so the total cannot wrap at 32 bits.
  return std::uint64_t{byKind[0]} + byKind[1] + byKind[2] + byKind[3];
}

// ---------------------------------------------------------------------------
// Geometry

double volumesByKind(const Mesh& mesh, ElementVolumes* volumes) {
  double sums[4] = {0.0, 0.0, 0.0, 0.0};
  if (const de_list* cells = childrenOf(mesh.cells))
    for (DE* child : *cells) {
      const Cell* cell = static_cast<const Cell*>(child);
      const supercell* group = cell->supercell;
      if (group == nullptr) {
        // All sums are divided by 6 at the end, so volume6 is taken as six times a tetrahedron's
        // signed volume. A supercell's volume is the sum over all its member tetrahedra, added
        // once at the head.
        sums[SUPERCELL_TET] += cell->volume6();
      } else if (isHead(*group, cell)) {
        const int kind = kindSlot(*group);
        for (int m = 0; m < group->count; ++m) sums[kind] += group->members[m]->volume6();
      }
    }
  if (volumes != nullptr) *volumes = ElementVolumes{sums[0] / 6.0, sums[1] / 6.0, sums[2] / 6.0, sums[3] / 6.0};
  return (sums[0] + sums[1] + sums[2] + sums[3]) / 6.0;
}

bool edgeLengthStats(const Facet<R3>& facet, EdgeLengthStats& stats) {
  if (!stats.meanRequested && !stats.minRequested && !stats.maxRequested) return false;
  double sum = 0.0;
  // mn and mx start at the extremes, so the first edge sets both.
  double mn = DBL_MAX;
  double mx = -DBL_MAX;
  std::uint64_t n = 0;
  forEachDistinctEdge(facet, [&](const Face<R3>& face, int i) {
    const R3 d = fc_math::sub(face.cornerPoint((i + 1) % 3), face.cornerPoint(i));
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    sum += length;
    if (length < mn) mn = length;
    if (length > mx) mx = length;
    ++n;
  });
  // settle writes only the requested items. With no edges it clears the request and zeroes the
  // item, which lets the caller tell that nothing was measured.
  const auto settle = [n](bool& requested, double& item, double value) {
    if (!requested) return;
    if (n == 0) {
      requested = false;
      item = 0.0;
    } else {
      item = value;
    }
  };
  settle(stats.meanRequested, stats.mean, n > 0 ? sum / static_cast<double>(n) : 0.0);
  settle(stats.minRequested, stats.min, mn);
  settle(stats.maxRequested, stats.max, mx);
  return n > 0;
}

double normalSpreadAngle(const HandleIntMap& faces) {
  try {
    // Up to 100 normals on the stack; a larger map gets a buffer of its size.
    constexpr std::size_t kLocal = 100;
    R3 local[kLocal];
    std::unique_ptr<R3[]> heap;
    R3* normals = local;
    if (faces.size() > kLocal) {
      heap = std::make_unique<R3[]>(faces.size());
      normals = heap.get();
    }
    std::size_t n = 0;
    R3 sum{};
    for (const HandleIntMap::Entry& e : faces) {
      R3 normal;
      if (!static_cast<const Face<R3>*>(e.handle.object)->unitNormal(normal)) continue;
      normals[n++] = normal;
      sum = fc_math::add(sum, normal);
    }
    if (n < 2) return 0.0;
    // smallest starts at 1 (an angle of 0) and falls to the cosine of the most deviating normal.
    // For example, all normals equal give acos(1) = 0.
    const R3 mean = fc_math::divScalar(sum, static_cast<double>(n));
    double smallest = 1.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double c = fc_math::cosAngle(normals[k], mean);
      if (c < smallest) smallest = c;
    }
    return std::acos(smallest);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.1243983");
  }
}

double neighbourNormalSpread(const Face<R3>* f, const Face<R3>* g) {
  try {
    HandleIntMap faces;
    // The faces around f and g are first collected into the map, and their spread is then
    // measured.
    fc_mesh_search2::collectFacesAroundPair(f, g, faces);
    return normalSpreadAngle(faces);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.1243983");
  }
}

// ---------------------------------------------------------------------------
// Tests

bool checkRestoredSurface(Mesh& mesh, std::uint64_t faceMask) {
  try {
    bool closed = true;
    if (const de_list* cells = childrenOf(mesh.cells))
      for (DE* child : *cells) {
        Cell& cell = *static_cast<Cell*>(child);
        for (int i = 0; i < 4; ++i) {
          const Cell* across = cell.neighbours[i].cell;
          // A shared cell face is handled once, from the cell with the lower id. This is the
          // opposite side from the counts above. An open face is always handled.
          if (across != nullptr && cell.id < across->id) continue;
          if ((cell.faceMarks[i] & faceMask) == 0) continue;
          for (int k = 0; k < 3; ++k) {
            Edge* edge = cell.edge(fc_tet::faceEdge[i][k]);
            // A closed restored surface has each of its edges met by exactly two marked faces.
            // Edges that are null are skipped.
            if (edge == nullptr || fc_mesh3::countMarkedFacesAroundEdge(*edge, faceMask) == 2) continue;
            edge->setMark(MARK_CHARMED, true);
            cell.setFaceMark(i, MARK_CHARMED, true, true);
            closed = false;
          }
        }
      }
    return closed;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.4510573");
  }
}

namespace {

// Calls visit(q) for each neighbour of p: per face around p, the corner
// before p when the edge from it is open, then the corner after p.
template <class Visit> void forEachPeakNeighbour(const Node<R3>* p, Visit&& visit) {
  // For each face around p, the corner after p is always visited. The corner before p is visited
  // only when the edge from it into p is open; when that edge is shared, the face across reaches
  // the same node as its own corner after p. This way a border neighbour is not lost.
  for (const circular_connector* link = p->hub.next; link != &p->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_FACE) continue;
    const Face<R3>* face = static_cast<const Face<R3>*>(link->owner);
    const int c = link->slot;
    if (face->neighbours[(c + 2) % 3].face == nullptr) visit(face->cornerNode((c + 2) % 3));
    visit(face->cornerNode((c + 1) % 3));
  }
}

}  // namespace

bool definePeakOfNode(Node<R3>* node, double openingAngle) {
  try {
    // h is the cosine of half the opening angle, and a cone fits when its cosHalfAngle is at least
    // h. For example, an opening of pi/2 gives h of about 0.707.
    const double h = std::cos(openingAngle * 0.5);
    R3 normal;
    if (!fc_geom_normal::nodeNormalFromFaces(*node, normal)) return false;
    const R3 at = node->point;
    const auto direction = [&at](const Node<R3>* q) { return fc_math::sub(q->point, at); };

    // The most nearly tangent neighbour, then the one farthest from it.
    const Node<R3>* q1 = nullptr;
    // q1 minimises the absolute cosine between the normal and its edge, so it is the edge lying
    // closest to the tangent plane.
    double bestCos = 0.0;
    forEachPeakNeighbour(node, [&](const Node<R3>* q) {
      const double c = std::fabs(fc_math::cosAngle(normal, direction(q)));
      if (q1 == nullptr || c < bestCos) {
        q1 = q;
        bestCos = c;
      }
    });
    if (q1 == nullptr) return false;
    // With the unit normal n, (d x n) x n = (d . n) n - d. This is the negative of q1's tangential
    // part, so away points across the node from q1.
    R3 away = fc_math::cross(fc_math::cross(direction(q1), normal), normal);
    if (!fc_math::setLength(away, 1.0)) return false;
    const Node<R3>* q2 = nullptr;
    // -10 is below the dot product of any two unit vectors, so the first neighbour with a usable
    // direction is taken.
    double bestDot = -10.0;
    forEachPeakNeighbour(node, [&](const Node<R3>* q) {
      if (q == q1) return;
      R3 u = direction(q);
      if (!fc_math::setLength(u, 1.0)) return;
      const double dot = u.x * away.x + u.y * away.y + u.z * away.z;
      if (dot > bestDot) {
        q2 = q;
        bestDot = dot;
      }
    });
    if (q2 == nullptr) return false;

    Cone cone;
    // The starting cone passes through the directions of q1 and q2; the count of 2 leaves the
    // third entry of the triple out.
    if (!fc_geom_cone::coneThrough(DirectionTriple{direction(q1), direction(q2), R3{}}, 2, cone)) return false;
    // A starting cone that is already wider than the allowed opening ends the test.
    if (h > cone.cosHalfAngle) return false;
    const Node<R3>* coneNodes[3] = {q1, q2, nullptr};
    R3 coneDirections[3] = {direction(q1), direction(q2), R3{}};
    int coneCount = 2;

    // Each pass may widen the cone. The limit of 10 passes per incident face bounds the loop.
    const int limit = 10 * node->incidentFaceCount();
    int pass = 0;
    for (;;) {
      ++pass;
      if (pass > limit) {
        fc_out_log::message(fc_out_log::MK_ALERT,
                            "!!! Unable to define peak of node, ipass reached limit.  (ipass = " +
                                fc_daf::formatInt(pass) + ")",
                            fc_out_log::TO_BOTH);
        fc_out_log::message(fc_out_log::MK_ALERT, "!!! Peak definition terminated.", fc_out_log::TO_BOTH);
        return false;
      }
      bool changed = false;
      bool failed = false;
      forEachPeakNeighbour(node, [&](const Node<R3>* q) {
        if (failed) return;
        for (int k = 0; k < coneCount; ++k)
          if (coneNodes[k] == q) return;
        const R3 d = direction(q);
        // A neighbour already inside the cone, with a 0.001 slack on the cosine, leaves the cone
        // unchanged.
        if (!(fc_math::cosAngle(cone.axis, d) < cone.cosHalfAngle - 0.001)) return;
        int indices[3] = {-1, -1, -1};
        // After extendCone, indices[1] (and indices[2] when coneCount becomes 3) name the old
        // slots whose nodes stay on the cone, and q takes slot 0.
        if (!fc_geom_cone::extendCone(coneDirections, indices, coneCount, cone, d) || h > cone.cosHalfAngle) {
          failed = true;
          return;
        }
        // kept is read before coneNodes is overwritten, because indices refer to the old slot
        // order.
        const Node<R3>* kept[2] = {coneNodes[indices[1]], coneCount == 3 ? coneNodes[indices[2]] : nullptr};
        coneNodes[0] = q;
        coneNodes[1] = kept[0];
        coneNodes[2] = kept[1];
        for (int k = 0; k < coneCount; ++k) coneDirections[k] = direction(coneNodes[k]);
        changed = true;
      });
      if (failed) return false;
      // A pass with no change means every neighbour lies within the cone, so the peak is defined.
      if (!changed) return true;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.4572313");
  }
}

// ---------------------------------------------------------------------------
// Curvature jump

bool isCurvatureJump(double factor, double size, const tripole<R3>& t1, const tripole<R3>& t2) {
  try {
    double k1 = 0.0;
    if (!t1.getMaxAbsCurvature(k1)) return false;
    double k2 = 0.0;
    // T2 without curvatures is taken as flat. Both curvatures are clamped to 1e-10, so each radius
    // stays finite, at most 1e10.
    if (!t2.getMaxAbsCurvature(k2)) k2 = 0.0;
    if (k1 < 1e-10) k1 = 1e-10;
    if (k2 < 1e-10) k2 = 1e-10;
    const double r1 = 1.0 / k1;
    const double r2 = 1.0 / k2;
    // For example, factor 2, size 1, k1 = 0.5 (r1 = 2) and k2 = 0.1 (r2 = 10) give 10 > 2, 5 > 2
    // and 8 > 2, so the result is true.
    return r2 > r1 && 5.0 * size > r1 && std::fabs(r1 - r2) > factor * size;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.1275912");
  }
}

bool curvatureJumpAtAtom(double factor, const atom<R3>& a, const tripole<R3>& t2) {
  try {
    return isCurvatureJump(factor, a.size(), a.frame, t2);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.12750132");
  }
}

}  // namespace fc_mesh_measure

namespace fc_geom_measure {

double tetMinDihedralAngle(const R3& p0, const R3& p1, const R3& p2, const R3& p3) {
  try {
    const R3 p[4] = {p0, p1, p2, p3};
    R3 normals[4];
    for (int f = 0; f < 4; ++f) {
      bool ok = false;
      const int* row = fc_tet::faceNode[f];
      // Face f uses the corners fc_tet::faceNode[f]. Any degenerate face makes the whole result 0.
      fc_math::triangleNormal(p[row[0]], p[row[1]], p[row[2]], &normals[f], &ok);
      if (!ok) return 0.0;
    }
    double smallest = DBL_MAX;
    for (int f = 0; f < 4; ++f)
      for (int g = f + 1; g < 4; ++g) {
        // Any two faces of a tetrahedron share an edge, so these six pairs cover all six edges.
        // With consistently oriented normals, the interior angle at an edge is pi minus the angle
        // between the normals, which equals the angle between n_f and -n_g.
        const double angle = std::acos(fc_math::cosAngle(normals[f], fc_math::negate(normals[g])));
        if (angle < smallest) smallest = angle;
      }
    if (smallest < 0.0) return 0.0;
    return smallest > fc_math::pi ? fc_math::pi : smallest;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_measure.87152415");
  }
}

double cellMinDihedralAngle(const Cell& cell) {
  try {
    return tetMinDihedralAngle(cell.node(0)->point, cell.node(1)->point, cell.node(2)->point, cell.node(3)->point);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_measure.87351425");
  }
}

}  // namespace fc_geom_measure
