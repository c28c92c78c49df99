#include "volume/tet/tpl3_cavity.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/link.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/cell_measure.h"
#include "geometry/circumscribed.h"
#include "geometry/element_measure.h"
#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "geometry/mesh_quality.h"
#include "services/out_log.h"
#include "volume/tet/pointer_table.h"

namespace fc_tpl3 {
bool retriangulateThroughRings = false;
InsertionPhases* insertionPhases = nullptr;
}  // namespace fc_tpl3

namespace {

using fc_tpl3::PointerTable;

// Cavity state. On a cell: in the cavity (kIn), a seed cell (kSeed). On a
// cell face, both sides: a cavity boundary face (kIn), closed (kClosed).
constexpr std::uint64_t kIn = MARK_MESH1;
constexpr std::uint64_t kSeed = MARK_MESH2;
constexpr std::uint64_t kClosed = MARK_MESH2;
constexpr std::uint64_t kScratch = MARK_MESH1 | MARK_MESH2;

// Adds the time since the last lap to one phase of fc_tpl3::insertionPhases.
class PhaseClock {
 public:
  PhaseClock() : on_(fc_tpl3::insertionPhases != nullptr) {
    if (on_) last_ = std::chrono::steady_clock::now();
  }
  void lap(double fc_tpl3::InsertionPhases::*phase) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    fc_tpl3::insertionPhases->*phase += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }

 private:
  bool on_;
  std::chrono::steady_clock::time_point last_;
};

bool isFinite(const R3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

inline void setFaceBits(Cell* c, int f, std::uint64_t bits) {
  c->faceMarks[f] |= bits;
  const CellFace o = c->neighbours[f];
  if (o.cell) o.cell->faceMarks[o.face] |= bits;
}

inline void clearFaceBits(Cell* c, int f, std::uint64_t bits) {
  c->faceMarks[f] &= ~bits;
  const CellFace o = c->neighbours[f];
  if (o.cell) o.cell->faceMarks[o.face] &= ~bits;
}

inline const R3& pointOf(const Cell* c, int i) {
  const Node<R3>* const n = c->node(i);
  if (!n) fc_out_log::fail();
  return n->point;
}

// det(p, face f of the cell), the face's nodes in table order: the value
// Mesh::createCell tests for the cell (new node, face nodes).
inline double faceDet(const R3& p, const Cell* c, int f) {
  const int* const t = fc_tet::faceNode[f];
  return fc_geom::tetraDeterminant(p, pointOf(c, t[0]), pointOf(c, t[1]), pointOf(c, t[2]));
}

// Whether p lies in the plane of face f of the cell, relative to the lengths
// from p to the face's corners.
bool inFacePlane(const R3& p, const Cell* c, int f) {
  const int* const t = fc_tet::faceNode[f];
  return fc_geom::inPlaneOf(p, pointOf(c, t[0]), pointOf(c, t[1]), pointOf(c, t[2]));
}

// Whether the new cell (p, face f of the cell) would be valid: p strictly on
// the cell's side of the face and off its plane, so that the cell is neither
// inverted nor flat however the determinant's sign falls.
bool seesFace(const R3& p, const Cell* c, int f) {
  const int* const t = fc_tet::faceNode[f];
  return fc_geom::clearlyPositive(p, pointOf(c, t[0]), pointOf(c, t[1]), pointOf(c, t[2]));
}

// Whether the new cell (p, face f of the cell) would have a volume: its
// determinant positive and far above rounding, relative to the distances
// from p to the corners. The star shape's
// test; far below seesFace's flatness bound. A node of a planar face whose
// coordinates carry the input's noise lies within a billionth of the plane
// of a small face of that plane far off, or of a large one early in the
// insertion, and the Delaunay cavity takes the cell behind such a face all
// the same: dropping it would leave a cell whose sphere holds the node, a
// cap that no later flip takes through the restored surface. Corners in one
// plane up to rounding, as on tessellated spheres and tori, still count as
// no volume.
bool facesPoint(const R3& p, const Cell* c, int f) {
  const int* const t = fc_tet::faceNode[f];
  const R3& a = pointOf(c, t[0]);
  const R3& b = pointOf(c, t[1]);
  const R3& d = pointOf(c, t[2]);
  const double scale = fc_math::length(fc_math::sub(a, p)) * fc_math::length(fc_math::sub(b, p)) *
                       fc_math::length(fc_math::sub(d, p));
  return fc_geom::tetraDeterminant(p, a, b, d) > 1e-13 * scale;
}

// How a cell's circumsphere meets p, for the cavity growth.
enum class Conflict { none, inside, tieInPlane, tie };

// A cell whose circumsphere holds p is in conflict with it. With p on the
// sphere (a tie) either choice keeps the mesh Delaunay; a tie where p also
// lies in the plane of one of the cell's faces is four cocircular points (a
// flat or ruled part of the surface), where the new point must be able to
// take the diagonal the surface uses.
Conflict conflictOf(const R3& p, Cell* c) {
  switch (fc_geom_classify::classifyPointVsSphere(p, c->circumsphere(), 1)) {
    case SPHERE_INSIDE:
      return Conflict::inside;
    case SPHERE_ON:
      for (int f = 0; f < 4; ++f)
        if (inFacePlane(p, c, f)) return Conflict::tieInPlane;
      return Conflict::tie;
    default:
      return Conflict::none;
  }
}

// The other ties a cavity takes. Cospherical input (a tessellated sphere, where
// every inner cell shares one circumsphere; the bands between two rings of a
// torus) chains them: left open, each new point would take half the mesh.
// Cylinders and tori need a band's worth to keep the diagonals their surfaces
// use; past this many the rest count as outside.
constexpr int kMaxTiesPerCavity = 128;

inline bool isProtected(const DE* object) { return object->hasMark(MARK_PROTECTION_MASK); }

Mesh* meshOf(const DE* element) {
  Mesh* const mesh = element && element->parent ? de::toMesh(element->parent->parent) : nullptr;
  if (!mesh) fc_out_log::fail();
  return mesh;
}

// A boundary face of the cavity as the re-triangulation needs it.
struct BoundaryRecord {
  Node<R3>* nodes[3];  // face-table order of the cavity cell
  std::uint64_t word;  // the face word, kept for a face without neighbour
  bool open;           // the face had no neighbour
  CellFace outer;      // the cell across, {null, 0} when open
  Edge* edges[3];      // the face's edges n0-n1, n1-n2, n2-n0
};

// The face of the new cell (new node, n0, n1, n2) that holds record edge s
// (n0-n1, n1-n2, n2-n0).
constexpr int kFaceOfEdgeSlot[3] = {3, 1, 2};

// What one insertion works in, kept between calls (one caller at a time) so
// that an insertion allocates nothing in the common case.
struct CavityScratch {
  CavityScratch() {
    cells.reserve(256);
    records.reserve(100);
    mates.reserve(100);
    created.reserve(100);
  }
  std::vector<Cell*> cells;  // the cavity, in joining order
  std::vector<BoundaryRecord> records;
  std::vector<std::array<std::int32_t, 3>> mates;  // per record edge: 4 x record + slot of its mate
  std::vector<Cell*> created;
  PointerTable edgeTable;
  PointerTable spokeTable;
  int count = 0;  // boundary faces
};

CavityScratch& scratch() {
  static CavityScratch s;
  return s;
}

class Cavity {
 public:
  Cavity(const R3& point, bool isConstrained) : p(point), constrained(isConstrained), s(scratch()) {
    s.cells.clear();
    s.count = 0;
  }

  // Clears every scratch mark the cavity set: on its cells, their faces and
  // the twins.
  void clearMarks() {
    for (Cell* c : s.cells) {
      c->mark &= ~kScratch;
      for (int f = 0; f < 4; ++f)
        if (c->faceMarks[f] & kScratch) clearFaceBits(c, f, kScratch);
    }
    s.cells.clear();
  }

  void addSeed(Cell* c) {
    c->mark |= kIn | kSeed;
    s.cells.push_back(c);
  }
  void addBoundary(Cell* c, int f) {
    setFaceBits(c, f, kIn);
    ++s.count;
  }

  void seedEdge(Edge* e) {
    for (const circular_connector* link = e->hub.next; link != &e->hub; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      Cell* const c = static_cast<Cell*>(link->owner);
      addSeed(c);
      const int* const ends = fc_tet::edgeNode[link->slot];
      addBoundary(c, ends[0]);
      addBoundary(c, ends[1]);
    }
  }

  void seedFacePair(Cell* c, int f) {
    const CellFace n = c->neighbours[f];
    addSeed(c);
    addSeed(n.cell);
    for (int g = 0; g < 4; ++g) {
      if (g != f) addBoundary(c, g);
      if (g != n.face) addBoundary(n.cell, g);
    }
  }

  void seedCell(Cell* c) {
    addSeed(c);
    for (int g = 0; g < 4; ++g) addBoundary(c, g);
  }

  void grow() {
    bool changed = true;
    while (changed) {
      changed = false;
      // Cells appended during the sweep are visited in the same sweep.
      for (std::size_t i = 0; i < s.cells.size(); ++i) {
        Cell* const k = s.cells[i];
        for (int f = 0; f < 4; ++f) {
          const std::uint64_t word = k->faceMarks[f];
          if (!(word & kIn) || (word & kClosed)) continue;
          if (examine(k, f)) changed = true;
        }
      }
    }
  }

  // Drops the non-seed cells that spoil the star shape, first in list order
  // each time: those with a boundary face that p does not face (facesPoint).
  // Cospherical ties leave faces in p's plane, when the cell across one could
  // not join; the new cell on such a face would have no volume. A cell's
  // verdict reads only its own boundary faces, and a drop changes those of
  // the cavity cells across its inner faces alone: the search after a drop
  // goes on from the first of those, or from where the dropped cell stood.
  void makeStarShaped() {
    std::size_t from = 0;
    for (;;) {
      std::size_t found = s.cells.size();
      for (std::size_t i = from; i < s.cells.size() && found == s.cells.size(); ++i) {
        Cell* const k = s.cells[i];
        if (k->mark & kSeed) continue;
        int boundary = 0;
        for (int f = 0; f < 4; ++f) boundary += (k->faceMarks[f] & kIn) ? 1 : 0;
        if (boundary == 0) continue;
        if (boundary == 4) {
          found = i;
          break;
        }
        for (int f = 0; f < 4; ++f)
          if ((k->faceMarks[f] & kIn) && !facesPoint(p, k, f)) {
            found = i;
            break;
          }
      }
      if (found == s.cells.size()) {
        return;
      }
      Cell* const k = s.cells[found];
      k->mark &= ~kScratch;
      const Cell* inner[4] = {};
      for (int f = 0; f < 4; ++f) {
        if (k->faceMarks[f] & kIn) {
          clearFaceBits(k, f, kIn | kClosed);
          --s.count;
        } else {
          setFaceBits(k, f, kIn);
          ++s.count;
          inner[f] = k->neighbours[f].cell;
        }
      }
      s.cells.erase(s.cells.begin() + std::ptrdiff_t(found));
      from = found;
      for (std::size_t i = 0; i < found; ++i) {
        const Cell* const c = s.cells[i];
        if (c == inner[0] || c == inner[1] || c == inner[2] || c == inner[3]) {
          from = i;
          break;
        }
      }
    }
  }

  // Whether p sees every boundary face of the seed cells, which the star
  // shape keeps whatever they show.
  bool seedsSeePoint() const {
    for (const Cell* k : s.cells) {
      if (!(k->mark & kSeed)) continue;
      for (int f = 0; f < 4; ++f)
        if ((k->faceMarks[f] & kIn) && !seesFace(p, k, f)) return false;
    }
    return true;
  }

  // The flips' quality rule with the bound: no new cell's dihedral cosine
  // above it unless the worst of the new cells improves on the worst of the
  // cavity's.
  bool passesBound(double bound) const {
    double wOld = -1.0, wNew = -1.0;
    for (const Cell* k : s.cells) {
      wOld = std::max(wOld, k->minDihedralCosine());
      for (int f = 0; f < 4; ++f) {
        if (!(k->faceMarks[f] & kIn)) continue;
        const int* const t = fc_tet::faceNode[f];
        wNew =
            std::max(wNew, fc_geom_measure::tetDihedralCosine(p, pointOf(k, t[0]), pointOf(k, t[1]), pointOf(k, t[2])));
      }
    }
    return wNew <= bound || wNew < wOld;
  }

  bool shapesReach(double minShape) const {
    for (const Cell* k : s.cells)
      for (int f = 0; f < 4; ++f) {
        if (!(k->faceMarks[f] & kIn)) continue;
        const int* const t = fc_tet::faceNode[f];
        const double shape = fc_mesh_quality::tetShape(p, pointOf(k, t[0]), pointOf(k, t[1]), pointOf(k, t[2]));
        if (!(shape >= minShape)) return false;
      }
    return true;
  }

  // Deletes the cavity and fills it from the new node at p; the node.
  Node<R3>* retriangulate(Mesh* mesh, PhaseClock& clock) {
    std::vector<BoundaryRecord>& records = s.records;
    records.clear();
    for (Cell* k : s.cells) {
      for (int f = 0; f < 4; ++f) {
        if (!(k->faceMarks[f] & kIn)) continue;
        clearFaceBits(k, f, kScratch);
        BoundaryRecord r;
        const int* const t = fc_tet::faceNode[f];
        for (int j = 0; j < 3; ++j) {
          r.nodes[j] = k->node(t[j]);
          r.edges[j] = k->edge(fc_tet::faceEdge[f][j]);
        }
        r.outer = k->neighbours[f];
        r.open = r.outer.cell == nullptr;
        r.word = r.open ? k->faceMarks[f] : 0;
        // A face on the mesh boundary keeps its edges through the deletion.
        if (r.open)
          for (Edge* e : r.edges) e->mark |= MARK_AUTODELETE_LOCK;
        records.push_back(r);
      }
      k->mark &= ~kScratch;
    }
    if (std::int64_t(records.size()) != s.count) fc_out_log::fail();

    for (Cell* k : s.cells) {
      k->disconnect(false, true);
      delete k;
    }
    s.cells.clear();
    clock.lap(&fc_tpl3::InsertionPhases::deletion);

    Node<R3>* const node = mesh->nodes->addNode(p, 4);
    if (!node) fc_out_log::fail();
    if (fc_tpl3::retriangulateThroughRings || !matchBoundaryEdges())
      fillThroughRings(mesh, node);
    else
      fillFromRecords(mesh, node);
    clock.lap(&fc_tpl3::InsertionPhases::creation);
    return node;
  }

 private:
  void close(Cell* k, int f) { setFaceBits(k, f, kClosed); }

  // One growth step across the boundary face f of cavity cell k; true when
  // the cell across joined.
  bool examine(Cell* k, int f) {
    if (constrained && (k->faceMarks[f] & MARK_PROTECTION_MASK)) {
      close(k, f);
      return false;
    }
    const CellFace across = k->neighbours[f];
    Cell* const n = across.cell;
    if (!n) {
      close(k, f);
      return false;
    }
    if (n->mark & kIn) fc_out_log::fail();
    if (constrained && isProtected(n)) {
      close(k, f);
      return false;
    }
    const Conflict conflict = conflictOf(p, n);
    if (conflict == Conflict::none || (conflict == Conflict::tie && ties == kMaxTiesPerCavity)) {
      close(k, f);
      return false;
    }
    const int g = across.face;
    int touching = 0;
    for (int j = 0; j < 3; ++j) {
      const int side = fc_tet::faceNode[g][j];  // n's face opposite the j-th node of g
      Cell* const m = n->neighbours[side].cell;
      if (!m) {
        if (faceDet(p, n, side) > 0.0) continue;
        close(k, f);
        return false;
      }
      // The edge that the shared face and this side face have in common.
      const auto sharedEdgeProtected = [&] { return isProtected(n->edge(5 - fc_tet::nodePairEdge.edge[g][side])); };
      // n is not in the cavity, so the face between is a boundary face of
      // the cavity exactly when m is in it: the word tells without a visit
      // to m, which the face test then spares in most cases.
      if (n->faceMarks[side] & kIn) {
        if ((n->faceMarks[side] & kClosed) || (constrained && sharedEdgeProtected())) {
          close(k, f);
          return false;
        }
        ++touching;
        continue;
      }
      const double d = faceDet(p, n, side);
      if (d > 0.0) continue;
      if ((constrained && sharedEdgeProtected()) ||
          conflictOf(p, m) == Conflict::none) {
        close(k, f);
        return false;
      }
      if (d < 0.0) return false;  // left open for a later sweep
    }
    if (touching >= 2) {
      // A node of n whose every other cell is in the cavity would be buried.
      for (int i = 0; i < 4; ++i) {
        Node<R3>* const v = n->node(i);
        int outside = 0;
        for (const circular_connector* link = v->hub.next; link != &v->hub && outside < 2; link = link->next)
          if (link->ownerTypeId() == IDT_R3_CELL && !(link->owner->mark & kIn)) ++outside;
        if (outside == 1 && !v->touchesOpenEdge()) {
          close(k, f);
          return false;
        }
      }
    }
    for (int i = 0; i < 4; ++i)
      if (n->faceMarks[i] & kClosed) {
        close(k, f);
        return false;
      }
    for (int i = 0; i < 4; ++i) {
      if (n->faceMarks[i] & kIn) {
        clearFaceBits(n, i, kIn);
        --s.count;
      } else {
        setFaceBits(n, i, kIn);
        ++s.count;
      }
    }
    n->mark |= kIn;
    if (conflict == Conflict::tie) ++ties;
    s.cells.push_back(n);
    return true;
  }

  // Pairs the records at their shared edges: each edge of the closed,
  // star-shaped boundary lies in exactly two boundary faces, running in
  // opposite directions. False for anything else, which is then left to
  // Mesh::createCell.
  bool matchBoundaryEdges() {
    const std::vector<BoundaryRecord>& records = s.records;
    s.mates.assign(records.size(), {-1, -1, -1});
    s.edgeTable.begin(2 * records.size());
    for (std::size_t k = 0; k < records.size(); ++k)
      for (int j = 0; j < 3; ++j) {
        bool found = false;
        std::intptr_t& slot = s.edgeTable.at(records[k].edges[j], found);
        const std::int32_t here = std::int32_t(4 * k + std::size_t(j));
        if (!found) {
          slot = here + 1;
          continue;
        }
        if (slot <= 0) return false;  // a third face at the edge
        const std::int32_t there = std::int32_t(slot - 1);
        slot = -1;
        const BoundaryRecord& other = records[std::size_t(there / 4)];
        const int oj = there % 4;
        // Opposite directions: this edge's start is the other's end.
        if (records[k].nodes[j] != other.nodes[(oj + 1) % 3] || records[k].nodes[(j + 1) % 3] != other.nodes[oj])
          return false;
        s.mates[k][std::size_t(j)] = there;
        s.mates[std::size_t(there / 4)][std::size_t(oj)] = here;
      }
    for (const auto& m : s.mates)
      if (m[0] < 0 || m[1] < 0 || m[2] < 0) return false;
    return true;
  }

  // ORs the word of a face that had no neighbour into face 0 of its new cell
  // (and the twin, should there be one) and unlocks the face's edges.
  static void carryOpenFace(Cell* cell, const BoundaryRecord& r) {
    if (!r.open) return;
    cell->faceMarks[0] |= r.word;
    const CellFace twin = cell->neighbours[0];
    if (twin.cell) twin.cell->faceMarks[twin.face] |= r.word;
    for (Edge* e : r.edges) e->mark &= ~MARK_AUTODELETE_LOCK;
  }

  void fillThroughRings(Mesh* mesh, Node<R3>* node) {
    for (const BoundaryRecord& r : s.records) {
      Cell* const cell = mesh->createCell(node, r.nodes[0], r.nodes[1], r.nodes[2], true);
      if (!cell) fc_out_log::fail();
      carryOpenFace(cell, r);
    }
  }

  // The cells Mesh::createCell would make, from what the records know: the
  // outer neighbour and the three edges of each face, the new cells across
  // the edges (made earlier in record order), and the new node's edges, one
  // per boundary node, made by the first cell that needs it.
  void fillFromRecords(Mesh* mesh, Node<R3>* node) {
    const std::vector<BoundaryRecord>& records = s.records;
    s.created.assign(records.size(), nullptr);
    s.spokeTable.begin(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
      const BoundaryRecord& r = records[k];
      Node<R3>* const nodes[4] = {node, r.nodes[0], r.nodes[1], r.nodes[2]};
      std::intptr_t* spokes[3];
      Edge* edges[6];
      for (int j = 0; j < 3; ++j) {
        bool found = false;
        spokes[j] = &s.spokeTable.at(r.nodes[j], found);
        edges[j] = reinterpret_cast<Edge*>(*spokes[j]);
      }
      edges[3] = r.edges[0];  // n0-n1
      edges[4] = r.edges[2];  // n0-n2
      edges[5] = r.edges[1];  // n1-n2
      CellFace across[4];
      across[0] = r.outer;
      for (int j = 0; j < 3; ++j) {
        const std::int32_t mate = s.mates[k][std::size_t(j)];
        Cell* const other = s.created[std::size_t(mate / 4)];
        if (other) across[kFaceOfEdgeSlot[j]] = CellFace{other, kFaceOfEdgeSlot[mate % 4]};
      }
      Cell* const cell = mesh->createCellKnown(nodes, edges, across, true);
      if (!cell) fc_out_log::fail();
      for (int j = 0; j < 3; ++j) *spokes[j] = reinterpret_cast<std::intptr_t>(edges[j]);
      s.created[k] = cell;
      carryOpenFace(cell, r);
    }
  }

  const R3& p;
  const bool constrained;
  CavityScratch& s;
  int ties = 0;  // cells taken on a plain tie (Conflict::tie)
};

}  // namespace

namespace fc_tpl3 {

bool insertPointDelaunay(const R3& p, Edge* seedEdge, const CellFace* seedFace, Cell* seedCell, bool constrained,
                         const double* minShape, const double* bound, Node<R3>** newNode) {
  bool retriangulating = false;
  // Outside the try block, so that a failure can still clear its marks.
  Cavity cavity(p, constrained);
  try {
    if (newNode) *newNode = nullptr;
    if (!isFinite(p)) return false;
    PhaseClock clock;
    const DE* seed = nullptr;
    if (seedEdge && fc_geom_classify::pointInEdgeStar(p, *seedEdge, constrained, false)) {
      cavity.seedEdge(seedEdge);
      seed = seedEdge;
    } else if (seedFace && seedFace->cell && fc_geom_classify::pointInFacePair(p, *seedFace->cell, seedFace->face, constrained)) {
      cavity.seedFacePair(seedFace->cell, seedFace->face);
      seed = seedFace->cell;
    } else if (seedCell) {
      if (constrained && isProtected(seedCell)) return false;
      Edge* const near = seedCell->edge(fc_mesh_measure::nearestCellEdge(p, *seedCell));
      if (near && fc_geom_classify::pointInEdgeStar(p, *near, constrained, true)) {
        cavity.seedEdge(near);
        seed = near;
      } else if (fc_geom_classify::pointInCell(*seedCell, p)) {
        cavity.seedCell(seedCell);
        seed = seedCell;
      }
    }
    if (!seed) {
      clock.lap(&InsertionPhases::growth);
      return false;
    }
    Mesh* const mesh = meshOf(seed);

    cavity.grow();
    cavity.makeStarShaped();
    if (!cavity.seedsSeePoint() || (minShape && !cavity.shapesReach(*minShape)) ||
        (bound && !cavity.passesBound(*bound))) {
      cavity.clearMarks();
      clock.lap(&InsertionPhases::growth);
      return false;
    }
    clock.lap(&InsertionPhases::growth);
    retriangulating = true;
    Node<R3>* const node = cavity.retriangulate(mesh, clock);
    if (newNode) *newNode = node;
    return true;
  } catch (...) {
    if (!retriangulating) {
      try {
        cavity.clearMarks();
      } catch (...) {
      }
    }
    fc_out_log::rethrowTagged("fc_tpl3.4310375");
  }
}

namespace {

// A face of the cells around the split edge, as splitEdgeAtPoint records it.
struct SplitRecord {
  Node<R3>* nodes[3];
  std::uint64_t word;
  bool open;
};

std::vector<SplitRecord>& splitRecords() {
  static std::vector<SplitRecord> records = [] {
    std::vector<SplitRecord> r;
    r.reserve(20);
    return r;
  }();
  return records;
}

}  // namespace

bool splitEdgeAtPoint(Edge* e, const R3& p, bool constrained, const double* bound, Node<R3>** newNode) {
  try {
    if (newNode) *newNode = nullptr;
    if (!e) fc_out_log::fail();
    if (!isFinite(p)) return false;
    if (constrained && isProtected(e)) return false;
    if (e->isOnBoundary()) return false;
    int cells = 0;
    for (const circular_connector* link = e->hub.next; link != &e->hub; link = link->next)
      if (link->ownerTypeId() == IDT_R3_CELL) ++cells;
    if (cells < 3) return false;
    const circular_connector* const hub = &e->hub;
    if (constrained)
      for (const circular_connector* link = hub->next; link != hub; link = link->next) {
        if (link->ownerTypeId() != IDT_R3_CELL) continue;
        const Cell* const c = static_cast<const Cell*>(link->owner);
        const int* const ring = fc_tet::edgeNode[5 - link->slot];
        if ((c->mark | c->faceMarks[ring[0]] | c->faceMarks[ring[1]]) & MARK_PROTECTION_MASK) return false;
      }
    double wOld = -1.0, wNew = -1.0;
    for (const circular_connector* link = hub->next; link != hub; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      const Cell* const c = static_cast<const Cell*>(link->owner);
      const int* const ends = fc_tet::edgeNode[link->slot];
      if (!seesFace(p, c, ends[0]) || !seesFace(p, c, ends[1])) return false;
      if (!bound) continue;
      wOld = std::max(wOld, c->minDihedralCosine());
      for (int q = 0; q < 2; ++q) {
        const int* const t = fc_tet::faceNode[ends[q]];
        wNew =
            std::max(wNew, fc_geom_measure::tetDihedralCosine(p, pointOf(c, t[0]), pointOf(c, t[1]), pointOf(c, t[2])));
      }
    }
    if (bound && !(wNew <= *bound || wNew < wOld)) return false;
    std::vector<SplitRecord>& records = splitRecords();
    records.clear();
    std::vector<Cell*> ring;
    ring.reserve(std::size_t(cells));
    for (const circular_connector* link = hub->next; link != hub; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      Cell* const c = static_cast<Cell*>(link->owner);
      ring.push_back(c);
      for (const int f : fc_tet::edgeNode[link->slot]) {
        SplitRecord r;
        const int* const t = fc_tet::faceNode[f];
        for (int j = 0; j < 3; ++j) r.nodes[j] = c->node(t[j]);
        r.open = c->neighbours[f].cell == nullptr;
        r.word = r.open ? c->faceMarks[f] : 0;
        records.push_back(r);
      }
    }
    Mesh* const mesh = meshOf(e);
    for (Cell* c : ring) {
      c->disconnect(false, false);
      delete c;
    }
    e->disconnect(false);
    delete e;
    Node<R3>* const node = mesh->nodes->addNode(p, 4);
    if (!node) fc_out_log::fail();
    for (const SplitRecord& r : records) {
      Cell* const cell = mesh->createCell(node, r.nodes[0], r.nodes[1], r.nodes[2], false);
      if (!cell) fc_out_log::fail();
      if (!r.open) continue;
      cell->faceMarks[0] |= r.word;
      const CellFace twin = cell->neighbours[0];
      if (twin.cell) twin.cell->faceMarks[twin.face] |= r.word;
    }
    if (newNode) *newNode = node;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.4315375");
  }
}

}  // namespace fc_tpl3
