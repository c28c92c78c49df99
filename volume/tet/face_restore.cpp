#include "volume/tet/face_restore.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cell_topology.h"
#include "core/mark.h"
#include "core/tet_numbering.h"
#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_measure.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "surface/topology/atom.h"
#include "volume/grid/orto_mesh.h"
#include "volume/stage_report.h"
#include "volume/tet/edge_restore.h"
#include "volume/tet/mesh_rings.h"
#include "volume/tet/point_insertion.h"
#include "volume/tet/tpl3_flips.h"

namespace {

using namespace fc_math;

using fc_mesh3::reportAlert;

[[noreturn]] void logicalError(const std::string& text) {
  reportAlert(text);
  fc_out_log::fail();
}

// The candidate count of an edge in its two mark bits: MESH2 alone one,
// MESH3 alone two, both three or more.
int edgeCount(const Edge* e) {
  const bool two = e->hasMark(MARK_MESH2), three = e->hasMark(MARK_MESH3);
  return two ? (three ? 3 : 1) : (three ? 2 : 0);
}
void setEdgeCount(Edge* e, int n) {
  e->mark &= ~(MARK_MESH2 | MARK_MESH3);
  if (n == 1) e->mark |= MARK_MESH2;
  if (n == 2) e->mark |= MARK_MESH3;
  if (n >= 3) e->mark |= MARK_MESH2 | MARK_MESH3;
}

struct Candidate {
  CellFace side;
  bool alive = true;
};

// The scratch of one face, kept between faces.
struct Partition {
  std::vector<Node<R3>*> nodes;  // polygon first, then the interior nodes
  std::size_t polygon = 0;
  std::vector<Edge*> boundary;
  std::vector<Candidate> candidates;
};

Edge* faceEdge(const CellFace& s, int j) { return s.cell->edge(fc_tet::faceEdge[s.face][j]); }

// Whether the face's cyclic node order runs the edge from its first end to its second.
bool runsForward(const CellFace& s, const Edge* e) {
  const int* row = fc_tet::faceNode[s.face];
  const Node<R3>* from = e->endNode(0);
  const Node<R3>* to = e->endNode(1);
  for (int j = 0; j < 3; ++j)
    if (s.cell->node(row[j]) == from) return s.cell->node(row[(j + 1) % 3]) == to;
  fc_out_log::fail();
}

void removeCandidate(Candidate& c, bool& undefined) {
  c.alive = false;
  c.side.cell->setFaceMark(c.side.face, MARK_MESH1 | MARK_MESH2, false, true);
  for (int j = 0; j < 3; ++j) {
    Edge* const e = faceEdge(c.side, j);
    const int n = fc_mesh3::countMarkedFacesAroundEdge(*e, MARK_MESH1);
    setEdgeCount(e, n);
    if (n == 0 && e->hasMark(MARK_MESH1)) undefined = true;
  }
}

bool boundaryCovered(const Partition& p) {
  for (const Edge* e : p.boundary)
    if (edgeCount(e) == 0) return false;
  return true;
}

// Chooses the cell faces covering the polygon of the node list; true when
// they cover it exactly (every boundary edge once, every interior edge twice).
bool definePartition(Partition& p, const R3& normal) {
  // Candidates among the faces at the list's nodes whose three nodes are all in the list.
  for (Node<R3>* node : p.nodes) {
    bool counted = false;
    for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      Cell* const cell = static_cast<Cell*>(link->owner);
      for (int g = 0; g < 4; ++g) {
        if (g == link->slot) continue;
        const CellFace across = cell->neighbours[g];
        if (across.cell && across.cell->id > cell->id) continue;
        if (cell->faceMarks[g] & MARK_MESH1) {
          counted = true;
          continue;
        }
        const int* row = fc_tet::faceNode[g];
        if (!cell->node(row[0])->hasMark(MARK_MESH1) || !cell->node(row[1])->hasMark(MARK_MESH1) ||
            !cell->node(row[2])->hasMark(MARK_MESH1))
          continue;
        R3 n;
        if (!cell->faceNormal(g, n)) logicalError("!!! Can't define face normal error 4. Meshing terminated.");
        const CellFace side = dot(n, normal) >= 0.0 ? CellFace{cell, g} : across;
        if (!side.cell) continue;
        p.candidates.push_back(Candidate{side});
        cell->setFaceMark(g, MARK_MESH1, true, true);
        side.cell->faceMarks[side.face] |= MARK_MESH2;
        counted = true;
      }
    }
    if (!counted) return false;
  }
  for (const Candidate& c : p.candidates)
    for (int j = 0; j < 3; ++j) {
      Edge* const e = faceEdge(c.side, j);
      setEdgeCount(e, edgeCount(e) + 1);
    }
  if (!boundaryCovered(p)) return false;

  bool prune = false;
  for (const Candidate& c : p.candidates)
    for (int j = 0; j < 3; ++j) {
      const Edge* e = faceEdge(c.side, j);
      const int n = edgeCount(e);
      const bool boundary = e->hasMark(MARK_MESH1);
      if (n == 0)
        logicalError(boundary ? "!!! restoreFacetFacesInMesh: internal logical error 1. Meshing terminated."
                              : "!!! restoreFacetFacesInMesh: internal logical error 2. Meshing terminated.");
      if ((boundary && n > 1) || (!boundary && n != 2)) prune = true;
    }

  bool undefined = false;
  for (bool removed = prune; removed && !undefined;) {
    removed = false;
    // Flat cells: all four faces candidates; two faces meeting at one edge go.
    for (const Candidate& c : p.candidates) {
      if (!c.alive) continue;
      Cell* const cell = c.side.cell;
      if (!(cell->faceMarks[0] & cell->faceMarks[1] & cell->faceMarks[2] & cell->faceMarks[3] & MARK_MESH1)) continue;
      for (int e = 0; e < 6; ++e) {
        int faces[2], k = 0;
        for (int g = 0; g < 4; ++g)
          if (g != fc_tet::edgeNode[e][0] && g != fc_tet::edgeNode[e][1]) faces[k++] = g;
        if ((cell->faceMarks[faces[0]] & MARK_MESH2) && (cell->faceMarks[faces[1]] & MARK_MESH2)) {
          cell->faceMarks[faces[0]] |= MARK_TO_DELETE;
          cell->faceMarks[faces[1]] |= MARK_TO_DELETE;
          break;
        }
      }
    }
    for (Candidate& c : p.candidates) {
      if (!c.alive || !(c.side.cell->faceMarks[c.side.face] & MARK_TO_DELETE)) continue;
      c.side.cell->faceMarks[c.side.face] &= ~MARK_TO_DELETE;
      removeCandidate(c, undefined);
      removed = true;
    }
    if (removed) continue;
    // Dangling faces: an interior edge with this candidate alone.
    for (bool again = true; again;) {
      again = false;
      for (Candidate& c : p.candidates) {
        if (!c.alive) continue;
        for (int j = 0; j < 3; ++j) {
          const Edge* e = faceEdge(c.side, j);
          if (e->hasMark(MARK_MESH1) || edgeCount(e) != 1) continue;
          removeCandidate(c, undefined);
          again = removed = true;
          break;
        }
      }
    }
    // Folds: a boundary edge with two or more candidates, or an interior edge
    // that another candidate runs the same way.
    for (Candidate& c : p.candidates) {
      if (!c.alive) continue;
      bool fold = false;
      for (int j = 0; j < 3 && !fold; ++j) {
        const Edge* e = faceEdge(c.side, j);
        if (e->hasMark(MARK_MESH1)) {
          fold = edgeCount(e) >= 2;
          continue;
        }
        const bool forward = runsForward(c.side, e);
        for (const Candidate& d : p.candidates) {
          if (&d == &c || !d.alive) continue;
          for (int i = 0; i < 3; ++i)
            if (faceEdge(d.side, i) == e && runsForward(d.side, e) == forward) fold = true;
        }
      }
      if (!fold) continue;
      removeCandidate(c, undefined);
      removed = true;
      break;
    }
    if (!boundaryCovered(p)) undefined = true;
  }
  if (undefined) return false;
  for (const Candidate& c : p.candidates) {
    if (!c.alive) continue;
    for (int j = 0; j < 3; ++j) {
      const Edge* e = faceEdge(c.side, j);
      if (edgeCount(e) != (e->hasMark(MARK_MESH1) ? 1 : 2)) return false;
    }
  }
  return true;
}

// Clears the scratch marks from the nodes, the edges at them and the cell faces at them.
void clearScratch(const std::vector<Node<R3>*>& nodes) {
  constexpr std::uint64_t scratch = MARK_MESH1 | MARK_MESH2 | MARK_MESH3 | MARK_TO_DELETE;
  for (Node<R3>* node : nodes) {
    node->mark &= ~scratch;
    fc_mesh3::forEachEdgeAtNode(node, [](Edge* e, Node<R3>*) { e->mark &= ~scratch; });
    fc_mesh3::forEachCellAtNode(node, [](Cell* cell, int) {
      for (int g = 0; g < 4; ++g) cell->setFaceMark(g, scratch, false, true);
    });
  }
}

struct SteinerCandidate {
  bool defined = false;
  double key = 0.0;
  Edge* edge = nullptr;
  R3 point{};
};

// Where a Steiner point helps the triangle of the prototypes most: the
// crossing of a mesh edge farthest from the triangle's edges (and from its
// interior nodes), else its centroid.
SteinerCandidate steinerCandidate(Mesh* mesh, const Partition& p, Node<R3>* const protos[3], double S) {
  auto* const hash = dynamic_cast<HashOrtoMesh<R3>*>(mesh->grid);
  if (!hash) fc_out_log::fail();
  const R3& a = protos[0]->point;
  const R3& b = protos[1]->point;
  const R3& c = protos[2]->point;
  const R3 centroid = scale(1.0 / 3.0, add(add(a, b), c));
  const double t = fc_geom::pointTolerance(centroid);
  rect<R3> box(a, a);
  box.addPoint(b);
  box.addPoint(c);
  box.inflate(t);
  HandleSet cells;
  hash->findElementsInBox(box, de::typeMaskOf(IDT_R3_CELL), cells);
  double bestR = 0.0;
  bool found = false;
  SteinerCandidate best;
  // Each edge is taken at the cell around it of the largest id. Whether it
  // is one to take (no end marked, crossing the triangle) and that id are
  // found once per edge, the id only for an edge to take: a box across a
  // thin wall meets every cell around edges that many cells share, and
  // asking again from each of them would cost the square of their number.
  struct Crossing {
    std::uint64_t largest = 0;  // 0: not one to take
    R3 x{};
  };
  std::unordered_map<const Edge*, Crossing> crossings;
  // An edge crosses only when the rounded side values of its ends, the first
  // thing the crossing test weighs, part them. Where the box holds many cells
  // (beside a thin wall, thousands), most lie wholly on one side of the
  // triangle's plane, and their edges need neither the table nor their ends
  // looked up; the few cells of an ordinary box mostly cross it, and the
  // side values would only add to their tests.
  constexpr std::size_t kSideTestFrom = 256;
  const bool sideTest = cells.size() >= kSideTestFrom;
  for (const DEHandle& h : cells) {
    Cell* const cell = static_cast<Cell*>(h.object);
    double side[4] = {};
    if (sideTest) {
      bool above = false, below = false;
      for (int i = 0; i < 4; ++i) {
        side[i] = fc_geom::tetraDeterminantRounded(cell->node(i)->point, a, b, c);
        above = above || side[i] > 0.0;
        below = below || side[i] < 0.0;
      }
      if (!above || !below) continue;
    }
    for (int k = 0; k < 6; ++k) {
      if (sideTest) {
        const double s0 = side[fc_tet::edgeNode[k][0]], s1 = side[fc_tet::edgeNode[k][1]];
        if (!((s0 > 0.0 && s1 < 0.0) || (s0 < 0.0 && s1 > 0.0))) continue;
      }
      Edge* const e = cell->edge(k);
      const auto [at, fresh] = crossings.try_emplace(e);
      Crossing& crossing = at->second;
      if (fresh) {
        Node<R3>* const e0 = e->endNode(0);
        Node<R3>* const e1 = e->endNode(1);
        if (!e0->hasMark(MARK_MESH1) && !e1->hasMark(MARK_MESH1) &&
            fc_geom_classify::segmentCrossesTriangle(e0->point, e1->point, a, b, c, 2, &crossing.x))
          fc_mesh3::forEachCellAtEdge(
              e, [&](Cell* around, int) { crossing.largest = std::max(crossing.largest, around->id); });
      }
      if (crossing.largest != cell->id) continue;
      const R3 x = crossing.x;
      double R = fc_geom_measure::minDistanceToEdges(x, a, b, c);
      bool nearNode = false;
      for (std::size_t i = p.polygon; i < p.nodes.size(); ++i) {
        const double d = length(sub(x, p.nodes[i]->point));
        if (d < R) {
          R = d;
          nearNode = true;
        }
      }
      if (nearNode && R <= t) continue;
      if (found && !(R > bestR)) continue;
      found = true;
      bestR = R;
      best.edge = e;
      best.point = x;
    }
  }
  if (!(found && bestR > 0.0)) {
    best.edge = nullptr;
    best.point = centroid;
    bestR = fc_geom_measure::minDistanceToEdges(centroid, a, b, c);
  }
  best.defined = true;
  best.key = (bestR / std::sqrt(S) + 2.0) * S;
  return best;
}

}  // namespace

namespace fc_tpl3 {

FaceCells restoreFace(Node<R3>* const nodes[3], const double* bound, bool testOnly, std::uint8_t* restored) {
  try {
    if (restored) *restored = 0;
    if (!nodes || !nodes[0] || !nodes[1] || !nodes[2]) fc_out_log::fail();
    FaceCells sides(nodes[0], nodes[1], nodes[2], 0);
    if (sides.side[0].cell || sides.side[1].cell || testOnly) return sides;
    Edge* e = nullptr;
    if (!findFlip32EdgeForTriangle(nodes[0], nodes[1], nodes[2], &e)) return sides;
    double worst = 0.0;
    if (!flip32(0, e, &worst) || (bound && !(worst <= *bound))) return sides;
    if (!flip32(1, e, nullptr)) fc_out_log::fail();
    sides = FaceCells(nodes[0], nodes[1], nodes[2], 0);
    if (!sides.side[0].cell && !sides.side[1].cell) logicalError("!!! restoreFace: internal logical error. Meshing terminated.");
    if (restored) *restored = 1;
    return sides;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.1332932");
  }
}

}  // namespace fc_tpl3

namespace fc_mesh3 {

namespace {

// ---- The phases of restoreFacetFacesInMesh

// What one call counts over its faces, beyond what it answers.
struct FaceTally {
  FaceRestoreCounts n;
  int pure = 0;
  int primaryWere = 0;
  int primaryFailed = 0;
  int partitionedDefined = 0;
  int partitionedFailed = 0;
  int partitioningFaces = 0;
  int stopped = 0;  // faces that took kFaceSteinerPoints without being restored
};

// The Steiner points one face takes in one call while it stays unrestored
// (ordinary meshes take one, thin ones a few): every point that goes in
// lets the face be tried again, and one that does not help leaves it as
// open as before.
constexpr int kFaceSteinerPoints = 16;

// What one call works with, its scratch kept from face to face. A plain
// local: a thread_local with a destructor would pin the library in memory,
// so unloading it after a volume meshing would leave it loaded.
struct FaceWalk {
  Mesh* mesh;
  const FaceRestoreMarks& marks;
  bool doPartitioned;
  bool testOnly;
  bool allowSteiner;
  FaceTally tally{};
  Partition p{};
  std::vector<atom<R3>*> edgeAtoms[3]{};
  const double minShape = fc_mesh3::kRestorationMinShape;
  const MarkFilter snap{0, false};
};

[[noreturn]] void prototypeMissing() {
  logicalError(
      "!!! restoreFacetFacesInMesh: nodes prototypes not found (in mesh): internal logical error 1. "
      "Meshing terminated.");
}

// A face without points on it: the triangle looked up, or made by one 3-2
// flip. True when it failed; with Steiner points allowed, its corners then
// make the polygon the Steiner point is sought in.
bool restorePureFace(FaceWalk& w, Face<R3>* face, Node<R3>* (&protos)[3]) {
  std::uint8_t now = 0;
  const FaceCells sides = fc_tpl3::restoreFace(protos, &kFaceRestoreBound, w.testOnly, &now);
  const CellFace side = sides.side[0].cell ? sides.side[0] : sides.side[1];
  if (side.cell) {
    face->mark |= w.marks.faceDone;
    side.cell->setFaceMark(side.face, w.marks.meshFace, true, true);
    ++(now ? w.tally.n.restored : w.tally.primaryWere);
    return false;
  }
  if (w.allowSteiner) {
    for (Node<R3>* node : protos) {
      node->mark |= MARK_MESH1;
      w.p.nodes.push_back(node);
    }
    w.p.polygon = 3;
  }
  return true;
}

// A face with points on its edges or inside: covered by the cell faces that
// partition its polygon (corners and edge points in order, then the inner
// points). True when no partition covers it.
bool coverPartitionedFace(FaceWalk& w, Face<R3>* face, Node<R3>* (&protos)[3]) {
  Partition& p = w.p;
  R3 normal = cross(sub(protos[1]->point, protos[0]->point), sub(protos[2]->point, protos[0]->point));
  const double size = length(normal);
  if (!(size > 0.0) || !std::isfinite(size)) logicalError("!!! Can't define face normal error 3. Meshing terminated.");
  normal = scale(1.0 / size, normal);
  for (int k = 0; k < 3; ++k) {
    p.nodes.push_back(protos[k]);
    for (const atom<R3>* a : w.edgeAtoms[k]) p.nodes.push_back(a->node);
  }
  p.polygon = p.nodes.size();
  for (const atom<R3>* a : face->atoms)
    if (a->position.locationKind() == LOCATION_IN_FACE) p.nodes.push_back(a->node);
  for (Node<R3>* node : p.nodes) {
    if (!node) prototypeMissing();
    node->mark |= MARK_MESH1;
  }
  for (std::size_t i = 0; i < p.polygon; ++i) {
    Edge* const e = p.nodes[i]->edgeTo(p.nodes[(i + 1) % p.polygon]);
    if (!e) {
      clearScratch(p.nodes);
      logicalError("!!! Edge prototype not found (in mesh): internal logical error 2. Meshing terminated.");
    }
    e->mark |= MARK_MESH1;
    p.boundary.push_back(e);
  }
  bool failed = false;
  if (definePartition(p, normal)) {
    for (const Candidate& c : p.candidates)
      if (c.alive) c.side.cell->setFaceMark(c.side.face, w.marks.meshFace, true, true);
    face->mark |= w.marks.faceDone;
    ++w.tally.partitionedDefined;
  } else {
    failed = true;
  }
  for (const Candidate& c : p.candidates) w.tally.partitioningFaces += c.alive ? 1 : 0;
  return failed;
}

// The Steiner point into the mesh, as the node of a new atom in the face; 1
// when it went in. A node that went in without its constraint sets
// needEdges and clears the restoration marks around it.
int insertFaceSteinerPoint(FaceWalk& w, Face<R3>* face, const SteinerCandidate& candidate, bool& needEdges) {
  meshposition position;
  position.initOnFace(candidate.point, face, LOCATION_IN_FACE, 0);
  atom<R3>* const a = atom<R3>::createOnSurface(position, nullptr, false, false);
  if (!a) logicalError("!!! Can't create atom error 5. Meshing terminated.");
  ++w.tally.n.atoms;
  Node<R3>* node = nullptr;
  bool constrained = true;
  if (!fc_mesh3::insertNode(w.mesh, candidate.point, candidate.edge, nullptr, &w.snap, 2, &node, &w.minShape,
                            INSERT_STEINER_IN_FACE, &constrained, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr))
    return 0;
  ++w.tally.n.steiner;
  a->bindNode(node);
  node->setTripole(a->frame);
  node->mark |= w.marks.node | (a->position.locationKind() == LOCATION_ON_EDGE ? MARK_STEINER_IN_EDGE
                                                                              : MARK_STEINER_IN_FACE);
  if (!constrained) {
    needEdges = true;
    const FaceRestoreMarks& m = w.marks;
    unmarkAroundNode(node, m.invalidateFaceEdge, m.invalidateEdge, m.invalidateFace, m.invalidateCellFace);
  }
  return 1;
}

// One surface face: tried again with each Steiner point that goes in, until
// it is restored, no point goes in, a point went in without its
// constraint, or it has taken kFaceSteinerPoints. True when a point went in
// without its constraint: the edges must be restored first.
bool restoreOneFace(FaceWalk& w, Face<R3>* face) {
  Node<R3>* protos[3];
  for (int k = 0; k < 3; ++k) {
    protos[k] = face->cornerNode(k)->twin;
    if (!protos[k]) prototypeMissing();
  }
  for (int k = 0; k < 3; ++k) fc_mesh::edgeAtomsByDistance(face, k, w.edgeAtoms[k]);
  const double S = face->doubledArea();
  Partition& p = w.p;
  bool partitioned = false, failed = false, needEdges = false;
  for (int attempt = 0;; ++attempt) {
    const bool first = attempt == 0;
    partitioned = !face->atoms.empty() || !w.edgeAtoms[0].empty() || !w.edgeAtoms[1].empty() ||
                  !w.edgeAtoms[2].empty();
    if (first) ++(partitioned ? w.tally.n.partitioned : w.tally.pure);
    failed = false;
    p.nodes.clear();
    p.boundary.clear();
    p.candidates.clear();
    p.polygon = 0;
    if (!partitioned)
      failed = restorePureFace(w, face, protos);
    else if (w.doPartitioned)
      failed = coverPartitionedFace(w, face, protos);
    SteinerCandidate candidate;
    if (failed && w.allowSteiner) candidate = steinerCandidate(w.mesh, p, protos, S);
    clearScratch(p.nodes);
    const int inserted = candidate.defined ? insertFaceSteinerPoint(w, face, candidate, needEdges) : 0;
    if (inserted == 0 || needEdges || !failed) break;
    if (attempt + 1 == kFaceSteinerPoints) {
      ++w.tally.stopped;
      break;
    }
  }
  if (failed) ++(partitioned ? w.tally.partitionedFailed : w.tally.primaryFailed);
  return needEdges;
}

void reportFaceRestoration(const FaceTally& t, int t0) {
  if (t.stopped > 0)
    reportAlert("restoreFacetFacesInMesh stopped at " + std::to_string(t.stopped) + " face" +
                (t.stopped > 1 ? "s" : "") + " after " + std::to_string(kFaceSteinerPoints) +
                " Steiner points each without restoring " + (t.stopped > 1 ? "them" : "it"));
  if (reportLevel() <= 0) return;
  reportInfo("Restoring faces:\t\t\t(" + secondsSince(t0) + " sec.)");
  reportInfo("    number of facet faces to exec (pure/partitioned)    = " + std::to_string(t.pure) + ", " +
             std::to_string(t.n.partitioned));
  reportInfo("    number of primary faces were                        = " + std::to_string(t.primaryWere));
  reportInfo("    number of primary faces restored                    = " + std::to_string(t.n.restored));
  reportInfo("    number of primary faces NOT restored                = " + std::to_string(t.primaryFailed));
  reportInfo("    number of partitioned facet faces defined           = " + std::to_string(t.partitionedDefined));
  reportInfo("    number of partitioned facet faces not defined       = " + std::to_string(t.partitionedFailed));
  reportInfo("    number of partitioning mesh faces defined           = " + std::to_string(t.partitioningFaces));
  reportInfo("    number of atoms inserted/(was_ready) in facet faces = " + std::to_string(t.n.atoms) + "(0)");
  reportInfo("    number of Steiner nodes inserted in mesh faces      = " + std::to_string(t.n.steiner));
}

}  // namespace

bool restoreFacetFacesInMesh(Mesh* mesh, Facet<R3>* facet, const FaceRestoreMarks& marks, bool doPartitioned,
                             bool testOnly, bool allowSteiner, FaceRestoreCounts& out) {
  try {
    if (!mesh || !facet) fc_out_log::fail();
    const int t0 = requestClockMs();
    FaceWalk walk{mesh, marks, doPartitioned, testOnly, allowSteiner};
    const de_list* faces = facet->faces->children();
    std::uint64_t visited = 0;
    if (faces)
      for (DE* child : *faces) {
        Face<R3>* const face = static_cast<Face<R3>*>(child);
        if (face->hasMark(marks.faceDone)) continue;
        if (visited++ % 100 == 0 && fc_run_control::isInterrupted()) return false;
        if (restoreOneFace(walk, face)) {
          walk.tally.n.needEdges = true;
          break;
        }
      }
    FaceTally& t = walk.tally;
    t.n.done = t.primaryWere + t.partitionedDefined;
    t.n.failed = t.primaryFailed + t.partitionedFailed;
    out = t.n;
    reportFaceRestoration(t, t0);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.4031553");
  }
}

}  // namespace fc_mesh3
