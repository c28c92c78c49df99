#include "volume/tet/point_insertion.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "core/mark.h"
#include "geometry/element_measure.h"
#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_measure.h"
#include "geometry/mesh_search3.h"
#include "services/out_log.h"
#include "surface/topology/atom.h"
#include "volume/grid/orto_mesh.h"
#include "volume/tet/tpl3_cavity.h"
#include "volume/tet/tpl3_flips.h"

namespace {

// The moves of snapMoveCount.
std::uint64_t snapMoves = 0;

// A cell around the new node with a dihedral angle of at most half a degree
// (its cosine at least this) calls for the sweeps under INSERT_SWEEP_AFTER_SLIVER.
const double kSliverCosine = std::cos(0.008726646259971648);

constexpr std::uint64_t kCellsAndNodes = de::typeMaskOf(IDT_R3_CELL) | de::typeMaskOf(IDT_R3_NODE);

// The quality bound of the cavity and the split under the flags.
const double* flatBound(unsigned flags) {
  return (flags & fc_mesh3::INSERT_FLAT_BOUND) ? &fc_tpl3::kFlatCellCosine : nullptr;
}

// The moves and mark removals so far, and the last of them (as that count)
// that reached each node: the node moved or unmarked and its neighbours.
std::uint64_t touches = 0;
std::unordered_map<const Node<R3>*, std::uint64_t> lastTouches;

void touchAround(const Node<R3>* node) {
  ++touches;
  lastTouches[node] = touches;
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_EDGE) continue;
    const Node<R3>* const far = static_cast<const Edge*>(link->owner)->endNode(link->slot == 0 ? 1 : 0);
    if (far) lastTouches[far] = touches;
  }
}

bool isFinite(const R3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

void sweepAround(Node<R3>* node, bool constrained, fc_mesh3::PointInsertionCounters& n) {
  n.flips23 += fc_tpl3::flipFacesAroundNode(node, constrained, 0);
  n.edgeTransformations += fc_tpl3::flipEdgesTowardNode(node, constrained, 0);
}

void sweepAfterCavity(Node<R3>* node, bool constrained, unsigned flags, fc_mesh3::PointInsertionCounters& n) {
  bool sweep = (flags & fc_mesh3::INSERT_SWEEP_AFTER_CAVITY) != 0;
  if (!sweep && (flags & fc_mesh3::INSERT_SWEEP_AFTER_SLIVER)) {
    double worst = 0.0;
    sweep = fc_mesh_measure::maxDihedralCosineAround(*node, worst) && worst >= kSliverCosine;
  }
  if (sweep) sweepAround(node, constrained, n);
}

double meanEdgeLength(const Cell& cell) {
  double sum = 0.0;
  for (const auto& e : fc_tet::edgeNode)
    sum += fc_math::length(fc_math::sub(cell.node(e[1])->point, cell.node(e[0])->point));
  return sum / 6.0;
}

// Where the perturbed attempts move the point: up to five unit directions
// and the step.
struct Perturbation {
  R3 directions[5];
  int count = 0;
  double step = 0.0;

  // Built once, after the first attempt, from the first candidate it kept.
  void build(const R3& p, Edge* edge, Cell* cell, int face) {
    double reference = -1.0;
    if (edge) {
      // The cell around the edge with the largest dihedral cosine there
      // whose two face normals at the edge differ.
      const Cell* best = nullptr;
      double bestCosine = 0.0;
      R3 bestDifference;
      for (const circular_connector* link = edge->hub.next; link != &edge->hub; link = link->next) {
        if (link->ownerTypeId() != IDT_R3_CELL) continue;
        const Cell* const c = static_cast<const Cell*>(link->owner);
        const int* const faces = fc_tet::edgeNode[5 - link->slot];  // ascending
        R3 lower, higher;
        if (!c->faceNormal(faces[0], lower) || !c->faceNormal(faces[1], higher)) continue;
        R3 difference = fc_math::sub(lower, higher);
        if (!fc_math::setLength(difference, 1.0)) continue;
        const double cosine = fc_mesh_measure::cellEdgeDihedralCosine(*c, link->slot);
        if (best && !(cosine > bestCosine)) continue;
        best = c;
        bestCosine = cosine;
        bestDifference = difference;
      }
      if (best) {
        directions[count++] = bestDifference;
        R3 along = fc_math::sub(edge->endNode(1)->point, edge->endNode(0)->point);
        R3 across = bestDifference;
        if (fc_math::setLength(along, 1.0)) {
          across = fc_math::cross(bestDifference, along);
          if (fc_math::setLength(across, 1.0)) directions[count++] = across;
        }
        reference = meanEdgeLength(*best);
      }
    }
    if (count == 0 && cell) {
      if (face < 0) fc_geom_measure::nearestTetFace(p, *cell, &face);
      R3 normal;
      if (face >= 0 && cell->faceNormal(face, normal)) directions[count++] = normal;
      if (reference < 0.0) reference = meanEdgeLength(*cell);
    }
    directions[count++] = R3{1.0, 0.0, 0.0};
    directions[count++] = R3{0.0, 1.0, 0.0};
    directions[count++] = R3{0.0, 0.0, 1.0};
    step = fc_geom::pointTolerance(p);
    if (reference >= 0.0) step = std::min(step, 1e-5 * reference);
  }

  // The point of attempt i >= 2; false once the attempts are used up. Each
  // direction + then -, the next direction, then the next factor (1 to 3).
  bool point(const R3& p, int i, R3& q) const {
    const int j = i - 2;
    if (j >= 6 * count) return false;
    const double factor = 1.0 + j / (2 * count);
    const R3& d = directions[(j / 2) % count];
    const double s = (i % 2 == 0 ? 1.0 : -1.0) * step * factor;
    q = R3{p.x + s * d.x, p.y + s * d.y, p.z + s * d.z};
    return true;
  }
};

// Adds the seconds since start to one phase of fc_tpl3::insertionPhases.
void addPhase(double fc_tpl3::InsertionPhases::*phase, std::chrono::steady_clock::time_point& start) {
  if (!fc_tpl3::insertionPhases) return;
  const auto now = std::chrono::steady_clock::now();
  fc_tpl3::insertionPhases->*phase += std::chrono::duration<double>(now - start).count();
  start = now;
}

std::chrono::steady_clock::time_point phaseStart() {
  return fc_tpl3::insertionPhases ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
}

HandleSet& queryScratch() {
  static HandleSet result;
  return result;
}

// The longest walk to a point before the hash is asked instead: walks from
// the node placed before go a few cells; one that goes on (a domain with a
// hole between the two points, a mesh that turns the walk in circles) is not
// worth following.
constexpr int kWalkSteps = 256;

// The cells of the last walk, and the nodes.
std::vector<Cell*>& walkCells() {
  static std::vector<Cell*> cells;
  return cells;
}
std::vector<Node<R3>*>& walkNodes() {
  static std::vector<Node<R3>*> nodes;
  return nodes;
}

bool isLiveHandle(const DEHandle& h) { return h.id != 0 && h.object->id == h.id; }

// A cell to walk from: one at the node where the walk of the attempt before
// arrived (a perturbed point lies a few tolerances from the first; a refused
// cavity may have rebuilt the cells there, but not the nodes), else at the
// node the hash keeps as the place of the search before.
Cell* walkStartCell(const HashOrtoMesh<R3>* hash, const DEHandle& reached) {
  const DEHandle start = isLiveHandle(reached) ? reached : hash->walkStart;
  if (!isLiveHandle(start)) return nullptr;
  const Node<R3>* const node = static_cast<const Node<R3>*>(start.object);
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next)
    if (link->ownerTypeId() == IDT_R3_CELL) return static_cast<Cell*>(link->owner);
  return nullptr;
}

// What the hash would answer for the box around q (the cells and nodes there,
// in id order), found by a walk from a cell near q: the hash's cell lists
// hold every cell whose box reaches into them, and where the mesh is graded
// far finer than its buckets (a thin wall) they grow with the mesh, while the
// walk's work stays with the cells between the two places. False when the
// hash has cells without records or inactive ones there (it answers less
// than the mesh holds), when there is no start or when the walk does not
// arrive; the hash then answers. A cell whose box reaches the point while the
// cell itself stays clear of it is left out: the point lies in no such cell,
// and the nearest-edge step, which looks at those too, asks the hash. reached
// receives a corner of the cell the walk reached.
bool locateByWalk(HashOrtoMesh<R3>* hash, const R3& q, const rect<R3>& box, HandleSet& result, DEHandle& reached) {
  if (!hash->reachesOnlyActiveCells(box)) return false;
  Cell* const first = walkStartCell(hash, reached);
  Cell* const at = fc_mesh_search3::walkToPoint(first, q, kWalkSteps, &fc_mesh3::searchCounters.cellsWalked);
  if (!at) return false;
  Node<R3>* const corner = at->node(0);
  reached = DEHandle{corner->id, corner};
  hash->walkStart = reached;
  std::vector<Cell*>& cells = walkCells();
  std::vector<Node<R3>*>& nodes = walkNodes();
  fc_mesh_search3::cellsMeetingBox(at, box, cells, nodes, &fc_mesh3::searchCounters.cellsWalked);
  result.clear();
  for (Cell* cell : cells) result.push_back(DEHandle{cell->id, cell});
  for (Node<R3>* n : nodes) result.push_back(DEHandle{n->id, n});
  std::sort(result.begin(), result.end(), [](const DEHandle& a, const DEHandle& b) { return a.id < b.id; });
  return true;
}

DEHandle nodeOfHint(const Edge* hintEdge, const CellFace* hintFace, const Cell* hintCell) {
  const Node<R3>* node = nullptr;
  if (hintCell) node = hintCell->node(0);
  else if (hintFace && hintFace->cell) node = hintFace->cell->node(0);
  else if (hintEdge) node = hintEdge->endNode(0);
  return node ? DEHandle{node->id, const_cast<Node<R3>*>(node)} : DEHandle{};
}

// The located insertion, steps 3 to 7; true when inserted.
bool insertBySearch(HashOrtoMesh<R3>* hash, const R3& p, const DEHandle& nearNode, const MarkFilter* snapFilter,
                    bool constrained, Node<R3>** newNode, const double* minShape, unsigned flags,
                    fc_mesh3::PointInsertionCounters& n) {
  if (de::notifyForwardingBlocked) fc_out_log::fail();
  HandleSet& result = queryScratch();
  // The first failing element of attempt 1: an edge, or a cell with the face
  // (or -1) that holds the point.
  bool candidateKept = false;
  Edge* candidateEdge = nullptr;
  Cell* candidateCell = nullptr;
  int candidateFace = -1;
  Perturbation perturbation;
  DEHandle reached = nearNode;  // a corner of the cell the last walk reached
  for (int attempt = 1;; ++attempt) {
    R3 q = p;
    // A point refused for the cells it would make is not moved until it
    // slips under the bound: under the flat bound there is one attempt.
    if (attempt > 1 && ((flags & fc_mesh3::INSERT_FLAT_BOUND) || !perturbation.point(p, attempt, q))) return false;
    const double tolerance = fc_geom::pointTolerance(q);
    const rect<R3> box(R3{q.x - tolerance, q.y - tolerance, q.z - tolerance},
                       R3{q.x + tolerance, q.y + tolerance, q.z + tolerance});
    auto start = phaseStart();
    const bool walked = locateByWalk(hash, q, box, result, reached);
    if (walked) {
      ++fc_mesh3::searchCounters.walks;
    } else {
      const std::uint64_t before = hash->handlesTested();
      hash->findElementsInBox(box, kCellsAndNodes, result);
      fc_mesh3::searchCounters.handlesTested += hash->handlesTested() - before;
      ++fc_mesh3::searchCounters.queries;
    }
    addPhase(&fc_tpl3::InsertionPhases::query, start);
    if (!result.empty()) {
      bool anyNode = false;
      for (const DEHandle& h : result) {
        if (h.object->typeId() != IDT_R3_NODE) continue;
        anyNode = true;
        if (attempt > 1) break;
        Node<R3>* const node = static_cast<Node<R3>*>(h.object);
        if (snapFilter && snapFilter->matches(node->mark)) continue;
        if (node->point == q ||
            (node->moveTo(q, CheckVolumes::yes, constrained ? CheckMovable::yes : CheckMovable::no) && ++snapMoves &&
             (touchAround(node), true))) {
          ++n.insertedAtNode;
          if (newNode) *newNode = node;
          return true;
        }
      }
      // A node within tolerance that can't be taken ends the insertion; a
      // perturbed point that fell on a node goes on to the next attempt.
      if (anyNode) {
        if (attempt == 1) return false;
        continue;
      }
      for (const DEHandle& h : result) {
        if (h.object->typeId() != IDT_R3_CELL) continue;
        Cell* const cell = static_cast<Cell*>(h.object);
        bool onBoundary = false;
        int node = -1, edge = -1, face = -1;
        const bool outside = fc_geom_classify::classifyPointTet(*cell, q, &onBoundary, &node, &edge, &face);
        addPhase(&fc_tpl3::InsertionPhases::cellTests, start);
        if (outside || node >= 0) continue;
        Edge* const seedEdge = edge >= 0 ? cell->edge(edge) : nullptr;
        const CellFace seedFace{cell, face};
        Node<R3>* inserted = nullptr;
        if (fc_tpl3::insertPointDelaunay(q, seedEdge, face >= 0 ? &seedFace : nullptr, cell, constrained, minShape,
                                         flatBound(flags), &inserted)) {
          start = phaseStart();
          ++(onBoundary ? n.insertedOnEdgeOrFace : n.insertedInCell);
          sweepAfterCavity(inserted, constrained, flags, n);
          if (newNode) *newNode = inserted;
          return true;
        }
        start = phaseStart();
        if (!candidateKept) {
          candidateKept = true;
          if (seedEdge) {
            candidateEdge = seedEdge;
          } else {
            candidateCell = cell;
            candidateFace = face;
          }
        }
      }
      // The nearest edge whose nearest point lies strictly inside it; each
      // edge from the first cell of its ring. Over every cell whose box
      // reaches the point, as the hash has them.
      if (walked) {
        const std::uint64_t before = hash->handlesTested();
        hash->findElementsInBox(box, kCellsAndNodes, result);
        fc_mesh3::searchCounters.handlesTested += hash->handlesTested() - before;
        ++fc_mesh3::searchCounters.queries;
      }
      Edge* nearest = nullptr;
      double nearestDistance = DBL_MAX;
      for (const DEHandle& h : result) {
        if (h.object->typeId() != IDT_R3_CELL) continue;
        const Cell* const cell = static_cast<const Cell*>(h.object);
        for (int e = 0; e < 6; ++e) {
          Edge* const edge = cell->edge(e);
          if (edge->hub.next->owner != cell) continue;
          double distance = 0.0;
          if (fc_geom_classify::pointToSegment(q, edge->endNode(0)->point, edge->endNode(1)->point, &distance) !=
              PS_INSIDE)
            continue;
          if (distance < nearestDistance) {
            nearest = edge;
            nearestDistance = distance;
          }
        }
      }
      addPhase(&fc_tpl3::InsertionPhases::cellTests, start);
      if (nearest) {
        Node<R3>* inserted = nullptr;
        if (fc_tpl3::splitEdgeAtPoint(nearest, q, constrained, flatBound(flags), &inserted)) {
          ++n.insertedOnEdgeOrFace;
          ++n.insertedByEdgeSplit;
          if (flags & fc_mesh3::INSERT_SWEEP_AFTER_SPLIT) sweepAround(inserted, constrained, n);
          if (newNode) *newNode = inserted;
          return true;
        }
        if (!candidateKept || nearestDistance == 0.0) {
          candidateKept = true;
          candidateEdge = nearest;
          candidateCell = nullptr;
          candidateFace = -1;
        }
      }
    }
    if (attempt == 1) perturbation.build(p, candidateEdge, candidateCell, candidateFace);
  }
}

std::uint64_t unmarkings = 0;

void unmarkSurfaceAt(Node<R3>* node, std::uint64_t faceEdgeMask, std::uint64_t faceMask) {
  if (node->twin) {
    fc_mark::markFaceEdgesAroundNode(node->twin, MarkAction{faceEdgeMask, false});
    fc_mark::markFacesAroundNode(node->twin, MarkAction{faceMask, false}, 0);
  }
  const atom<R3>* const a = node->atom;
  if (!a || a->position.ownerKind != OWNER_FACE || !a->position.owner) return;
  Face<R3>* const face = static_cast<Face<R3>*>(a->position.owner);
  const int kind = a->position.locationKind();
  if (kind == LOCATION_ON_EDGE) {
    const int i = a->position.localIndex();
    fc_mark::applyToFaceEdge(face, i, MarkAction{faceEdgeMask, false}, true);
    face->setMark(faceMask, false);
    if (Face<R3>* const across = face->neighbour(i)) across->setMark(faceMask, false);
  } else if (kind == LOCATION_IN_FACE) {
    face->setMark(faceMask, false);
  }
}

}  // namespace

namespace fc_mesh3 {

SearchCounters searchCounters;

bool insertPointInMesh(Mesh* mesh, const R3& p, Edge* hintEdge, const CellFace* hintFace, Cell* hintCell,
                       const MarkFilter* snapFilter, bool constrained, Node<R3>** newNode, const double* minShape,
                       unsigned flags, int* insertedInCell, int* insertedOnEdgeOrFace, int* insertedByEdgeSplit,
                       int* insertedAtNode, int* flips23, int* edgeTransformations) {
  try {
    if (newNode) *newNode = nullptr;
    if (!mesh) fc_out_log::fail();
    auto* const hash = dynamic_cast<HashOrtoMesh<R3>*>(mesh->grid);
    if (!hash) fc_out_log::fail();
    PointInsertionCounters n;
    bool inserted = false;
    Node<R3>* placed = nullptr;
    if (isFinite(p)) {
      // A node of the hint, where the search walks from when the hint fails
      // (the cells a refused cavity tried are rebuilt, its nodes stay).
      const DEHandle near = nodeOfHint(hintEdge, hintFace, hintCell);
      if (hintEdge || hintFace || hintCell) {
        if (fc_tpl3::insertPointDelaunay(p, hintEdge, hintFace, hintCell, constrained, minShape, flatBound(flags),
                                         &placed)) {
          ++n.insertedOnEdgeOrFace;
          sweepAfterCavity(placed, constrained, flags, n);
          inserted = true;
        }
      }
      if (!inserted)
        inserted = insertBySearch(hash, p, near, snapFilter, constrained, &placed, minShape, flags, n);
    }
    if (inserted) {
      hash->walkStart = DEHandle{placed->id, placed};
      if (newNode) *newNode = placed;
    }
    if (insertedInCell) *insertedInCell += n.insertedInCell;
    if (insertedOnEdgeOrFace) *insertedOnEdgeOrFace += n.insertedOnEdgeOrFace;
    if (insertedByEdgeSplit) *insertedByEdgeSplit += n.insertedByEdgeSplit;
    if (insertedAtNode) *insertedAtNode += n.insertedAtNode;
    if (flips23) *flips23 += n.flips23;
    if (edgeTransformations) *edgeTransformations += n.edgeTransformations;
    return inserted;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.4091453");
  }
}

bool insertNode(Mesh* mesh, const R3& p, Edge* hintEdge, const CellFace* hintFace, const MarkFilter* snapFilter,
                int mode, Node<R3>** newNode, const double* minShape, unsigned flags, bool* plain,
                int* insertedInCell, int* insertedOnEdgeOrFace, int* insertedByEdgeSplit, int* insertedAtNode,
                int* flips23, int* edgeTransformations) {
  try {
    bool constrained = mode == 1 || mode == 2;
    bool inserted = insertPointInMesh(mesh, p, hintEdge, hintFace, nullptr, snapFilter, constrained, newNode, minShape,
                                      flags, insertedInCell, insertedOnEdgeOrFace, insertedByEdgeSplit,
                                      insertedAtNode, flips23, edgeTransformations);
    if (!inserted && mode == 2) {
      constrained = false;
      inserted = insertPointInMesh(mesh, p, hintEdge, hintFace, nullptr, snapFilter, false, newNode, nullptr, flags,
                                   insertedInCell, insertedOnEdgeOrFace, insertedByEdgeSplit, insertedAtNode, flips23,
                                   edgeTransformations);
    }
    if (plain) *plain = constrained;
    return inserted;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.4012253");
  }
}

void unmarkAroundNode(Node<R3>* meshNode, std::uint64_t faceEdgeMask, std::uint64_t edgeMask, std::uint64_t faceMask,
                      std::uint64_t cellFaceMask) {
  try {
    if (!meshNode) fc_out_log::fail();
    ++unmarkings;
    touchAround(meshNode);
    fc_mark::markEdgesAroundNode(meshNode, MarkAction{edgeMask, false});
    fc_mark::markCellFacesAroundNode(meshNode, cellFaceMask, false);
    unmarkSurfaceAt(meshNode, faceEdgeMask, faceMask);
    for (const circular_connector* link = meshNode->hub.next; link != &meshNode->hub; link = link->next) {
      if (link->ownerTypeId() != IDT_EDGE) continue;
      const Edge* const edge = static_cast<const Edge*>(link->owner);
      Node<R3>* const far = edge->endNode(link->slot == 0 ? 1 : 0);
      if (far) unmarkSurfaceAt(far, faceEdgeMask, faceMask);
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.40989323");
  }
}

std::uint64_t unmarkCount() { return unmarkings; }

std::uint64_t snapMoveCount() { return snapMoves; }

std::uint64_t touchCount() { return touches; }

std::uint64_t lastTouchOf(const Node<R3>* node) {
  const auto at = lastTouches.find(node);
  return at == lastTouches.end() ? 0 : at->second;
}

void forgetTouches() { lastTouches = {}; }

}  // namespace fc_mesh3
