#include "surface/pipeline/surface_correction.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "core/elements.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mesh.h"
#include "core/registry.h"
#include "core/ring.h"
#include "geometry/geom.h"
#include "services/out_log.h"
#include "surface/topology/edge_collapse.h"

namespace fc_mesh {

namespace {

// One sweep of a correction pass: the number of edges collapsed.
int correctionSweep(Facet<R3>& surface, int pass) {
  int removed = 0;
  const de_list* list = surface.faces->children();
  DE* child = list != nullptr ? list->first : nullptr;
  while (child != nullptr) {
    Face<R3>* const face = static_cast<Face<R3>*>(child);
    // A collapse deletes the face on the edge; the walk goes on from the one
    // after it, which a border collapse leaves in place (checked all the same).
    DE* const next = child->nextSibling;
    const DEHandle nextHandle = next != nullptr ? next->handle() : DEHandle{};
    bool collapsed = false;
    for (int i = 0; i < 3 && !collapsed; ++i) {
      if (face->neighbours[i].face != nullptr) continue;
      Node<R3>* const a = face->cornerNode(i);
      Node<R3>* const b = face->cornerNode((i + 1) % 3);
      const bool coincide = pass == 0 ? a->point == b->point : fc_geom::pointsCoincide(a->point, b->point);
      if (!coincide) continue;
      const int facesA = a->incidentFaceCount();
      const int facesB = b->incidentFaceCount();
      const int survivor = facesA > facesB ? 1 : 0;
      const double t = facesA > facesB ? 1.0 : facesA < facesB ? 0.0 : 0.5;
      FaceEdge edge{face, static_cast<std::uint8_t>(i)};
      collapsed = fc_tpl2::eatEdge(nullptr, nullptr, &edge, survivor, t, nullptr, 1, 0, 0, 0);
    }
    if (collapsed) {
      ++removed;
      if (next != nullptr && !nextHandle.isValid(false)) break;  // the next sweep takes it up
    }
    child = next;
  }
  return removed;
}

}  // namespace

int correctSurface(Facet<R3>& surface, int mode) {
  try {
    if (mode != 0 && mode != 1) fc_out_log::fail();
    int removed = 0;
    for (int pass = 0; pass <= mode; ++pass) {
      removed = 0;
      for (int sweep = correctionSweep(surface, pass); sweep > 0; sweep = correctionSweep(surface, pass))
        removed += sweep;
    }
    return removed;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.125725541");
  }
}

std::uint64_t removeUnusedNodes(Facet<R3>& surface) {
  std::uint64_t removed = 0;
  const de_list* list = surface.nodes->children();
  DE* child = list != nullptr ? list->first : nullptr;
  while (child != nullptr) {
    DE* const next = child->nextSibling;
    Node<R3>* const node = static_cast<Node<R3>*>(child);
    if (!node->hub.hasMembers()) removed += fc_link::deleteNodeIfFree(node);
    child = next;
  }
  return removed;
}

void turnAllFacesOver(Facet<R3>& surface) {
  try {
    const de_list* list = surface.faces->children();
    if (list == nullptr) return;
    // What the unlinking clears (a quad ends with its shared edge) is kept
    // first and put back after the faces are connected the other way round.
    struct Kept {
      Node<R3>* nodes[3];
      std::uint64_t edgeMarks[3];
      std::uint64_t mark;
      std::int8_t quadEdge;
    };
    std::vector<Kept> kept;
    kept.reserve(surface.faces->childCount());
    for (DE* child : *list) {
      const Face<R3>* const face = static_cast<const Face<R3>*>(child);
      kept.push_back({{face->cornerNode(0), face->cornerNode(1), face->cornerNode(2)},
                      {face->edgeMarks[0], face->edgeMarks[1], face->edgeMarks[2]},
                      face->mark,
                      face->quadEdge});
    }
    for (DE* child : *list) static_cast<Face<R3>*>(child)->disconnect(false);
    // Corners (0, 2, 1): the new edge 0 runs along the old edge 2, edge 1
    // along edge 1 and edge 2 along edge 0.
    constexpr int oldEdge[3] = {2, 1, 0};
    std::size_t i = 0;
    for (DE* child : *list) {
      Face<R3>* const face = static_cast<Face<R3>*>(child);
      const Kept& k = kept[i++];
      face->quadEdge = -1;
      if (!fc_link::connectFace(face, k.nodes[0], k.nodes[2], k.nodes[1])) fc_out_log::fail();
    }
    i = 0;
    for (DE* child : *list) {
      Face<R3>* const face = static_cast<Face<R3>*>(child);
      const Kept& k = kept[i++];
      for (int e = 0; e < 3; ++e) face->edgeMarks[e] = k.edgeMarks[oldEdge[e]];
      face->mark = k.mark;
      face->quadEdge = k.quadEdge < 0 ? std::int8_t(-1) : std::int8_t(oldEdge[k.quadEdge]);
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.13271906");
  }
}

std::uint64_t countFlatFolds(const Facet<R3>& surface, double gap, double opening) {
  std::uint64_t count = 0;
  const de_list* list = surface.faces->children();
  if (list == nullptr) return 0;
  // A triangle's far corner lies on the other's plane: within the larger of
  // gap and its coordinate tolerance, and nearer to that plane than opening
  // times its distance from the shared edge. The second test keeps slivers
  // along a sharp edge out: their far corners are near any plane through the
  // edge, but the faces open as wide as the edge is sharp.
  const auto lies = [gap, opening](const R3& corner, const R3& p0, const R3& p1, const R3& normal) {
    const double distance = std::fabs(fc_math::dot(fc_math::sub(corner, p0), normal));
    if (distance > std::max(gap, fc_geom::pointTolerance(corner))) return false;
    const R3 along = fc_math::sub(p1, p0);
    const double fromEdge = fc_math::length(fc_math::cross(fc_math::sub(corner, p0), along)) / fc_math::length(along);
    return distance <= opening * fromEdge;
  };
  for (DE* child : *list) {
    const Face<R3>* const face = static_cast<const Face<R3>*>(child);
    for (int i = 0; i < 3; ++i) {
      const FaceEdge across = face->neighbours[i];
      if (across.face == nullptr || across.face->id < face->id) continue;  // each edge once
      R3 n, m;
      if (!face->unitNormal(n) || !across.face->unitNormal(m) || fc_math::dot(n, m) >= 0.0) continue;
      const R3& p0 = face->cornerPoint(i);
      const R3& p1 = face->cornerPoint((i + 1) % 3);
      if (lies(across.face->cornerPoint((across.edge + 2) % 3), p0, p1, n) &&
          lies(face->cornerPoint((i + 2) % 3), p0, p1, m))
        ++count;
    }
  }
  return count;
}

std::uint64_t countSharpPoints(const Facet<R3>& surface, double solidAngle) {
  const de_list* list = surface.faces->children();
  if (list == nullptr) return 0;
  struct Corner {
    double dihedrals = 0.0;  // summed over the node's edges
    int edges = 0;
    bool defined = true;
  };
  std::unordered_map<const Node<R3>*, Corner> corners;
  // Each edge leaves its node in one of its two faces, in that face's own
  // turn: edge i of a face runs from corner i to corner i + 1.
  for (DE* child : *list) {
    const Face<R3>* const face = static_cast<const Face<R3>*>(child);
    for (int i = 0; i < 3; ++i) {
      Corner& corner = corners[face->cornerNode(i)];
      const Face<R3>* const across = face->neighbours[i].face;
      R3 n, m;
      const R3 along = fc_math::sub(face->cornerPoint((i + 1) % 3), face->cornerPoint(i));
      const double length = fc_math::length(along);
      if (across == nullptr || !face->unitNormal(n) || !across->unitNormal(m) || !(length > 0.0)) {
        corner.defined = false;
        continue;
      }
      // The inside angle is pi less the turn from this face's normal to the
      // other's about the edge: below pi where the edge is convex.
      const double turn = std::atan2(fc_math::dot(fc_math::cross(n, m), along) / length, fc_math::dot(n, m));
      corner.dihedrals += std::numbers::pi - turn;
      ++corner.edges;
    }
  }
  std::uint64_t count = 0;
  for (const auto& [node, corner] : corners)
    if (corner.defined && corner.dihedrals - (corner.edges - 2) * std::numbers::pi < solidAngle) ++count;
  return count;
}

std::uint64_t countNonManifoldNodes(const Facet<R3>& surface) {
  std::uint64_t count = 0;
  const de_list* list = surface.nodes->children();
  if (list == nullptr) return 0;
  for (DE* child : *list) {
    const Node<R3>* const node = static_cast<const Node<R3>*>(child);
    int total = 0;
    Face<R3>* first = nullptr;
    int firstCorner = 0;
    fc_ring::forEachFace(node, [&](Face<R3>* face, int corner) {
      if (first == nullptr) {
        first = face;
        firstCorner = corner;
      }
      ++total;
    });
    if (total == 0) continue;
    // Around the node one way, across the edge leaving it in each face (the
    // neighbour holds the edge the other way round, the node at its end),
    // until back at the first face or at an open edge; then, when open, the
    // other way from the first face.
    int reached = 1;
    bool closed = false;
    Face<R3>* face = first;
    int corner = firstCorner;
    while (reached <= total) {
      const FaceEdge across = face->neighbours[corner];
      if (across.face == nullptr) break;
      if (across.face == first) {
        closed = true;
        break;
      }
      face = across.face;
      corner = (across.edge + 1) % 3;
      ++reached;
    }
    face = first;
    corner = firstCorner;
    while (!closed && reached <= total) {
      const FaceEdge across = face->neighbours[(corner + 2) % 3];
      if (across.face == nullptr || across.face == first) break;
      face = across.face;
      corner = across.edge;
      ++reached;
    }
    if (reached != total) ++count;
  }
  return count;
}

}  // namespace fc_mesh
