/*
 * Turns the free quadrilateral faces of hexahedron and prism supercells into pyramids over the
 * tetrahedra outside them, then divides the supercells whose quad faces still do not match what
 * lies across. createPyramids marks the diagonal of each such quadrilateral, then runs three
 * passes of sweeps over the marked edges. Each sweep uses one way to build a pyramid: from two
 * outside tetrahedra that already share an apex, after flipping the diagonal's fan toward a common
 * apex, or on a newly inserted apex node. The edge marks are the only state the sweeps share: an
 * edge loses its mark once its quadrilateral no longer has two free cells across, and all marks
 * are cleared when the call ends. Then each remaining hexahedron and prism is divided once, into
 * tetrahedra around a new centre node, and its matching quad faces become pyramids around that
 * centre.
 */
#include "volume/hex/pyramids.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/mark_bits.h"
#include "core/tet_numbering.h"
#include "core/type_id.h"
#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "geometry/mesh_quality.h"
#include "geometry/mesh_search3.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "volume/stage_report.h"
#include "volume/tet/mesh_rings.h"
#include "volume/tet/tpl3_cavity.h"
#include "volume/tet/tpl3_flips.h"

namespace {

using NodeP = Node<R3>*;
namespace tables = fc_supercell_tables;

// Example: for a square of side 2 both diagonals are 2.828, so h = 5.657 × 0.3536 = 2.0, and the
// apex offset, set from h * 0.5, is 1.0.
constexpr double kApexHeightFactor = 0.3535533905932738;  // (d1 + d2) times this: half the side of a square

// The mesh is the parent of the element's parent; a broken chain is a hard failure.
Mesh* meshOf(const DE* element) {
  Mesh* const mesh = element && element->parent ? de::toMesh(element->parent->parent) : nullptr;
  if (!mesh) fc_out_log::fail();
  return mesh;
}

// A cell with any protection bit is left alone by the flip and by the apex insertion.
bool fixing(const DE* element) { return element->hasMark(MARK_PROTECTION_MASK); }

// The kind of the edge, reclassified first when it is unclassified.
int edgeKindOf(Edge* e) {
  // Only kind 4 triggers the reclassification; whatever kind holds afterwards is returned.
  if (e->kind == 4) e->classifyBySupercell();
  return e->kind;
}

NodeP faceNode(const CellFace& t, int k) { return t.cell->node(fc_tet::faceNode[t.face][k]); }
Edge* faceEdge(const CellFace& t, int k) { return t.cell->edge(fc_tet::faceEdge[t.face][k]); }
// A tetrahedron face is numbered by the node it lacks, so the apex over face t is the cell's node
// of the same index.
NodeP apexOf(const CellFace& t) { return t.cell->node(t.face); }

// The pyramid over two tetrahedra faces t0, t1 (their outward normals away
// from the apex) sharing an edge: corners C0..C3 of the base, the apex C4,
// and the candidate's boundary triangles (the two base faces, then the side
// faces (C0,C1,C4), (C1,C2,C4), (C2,C3,C4), (C3,C0,C4)).
struct PyramidLayout {
  // Base corners run around the quadrilateral, with C0 and C2 the ends of the shared edge, and the
  // apex comes last.
  NodeP corner[5] = {};
  CellFace tri[6];
  // The edge the two faces share, C0–C2.
  Edge* diagonal = nullptr;
};

// False when the faces share no edge, the given diagonal is not that edge, or
// the two faces run it the same way (they don't close a quadrilateral).
bool layoutOf(const CellFace& t0, const CellFace& t1, Edge* diagonal, PyramidLayout& out) {
  // Finds the shared edge's slot in each face; the inner break and the outer condition stop the
  // search at the first match.
  int s0 = -1, s1 = -1;
  for (int i = 0; i < 3 && s0 < 0; ++i)
    for (int j = 0; j < 3; ++j)
      if (faceEdge(t0, i) == faceEdge(t1, j)) {
        s0 = i;
        s1 = j;
        break;
      }
  if (s0 < 0) return false;
  Edge* const common = faceEdge(t0, s0);
  if (diagonal && diagonal != common) return false;
  // Edge slot s runs from face corner s to corner s + 1: t0 runs the
  // diagonal C0 -> C2, t1 runs it back C2 -> C0.
  const int* row0 = fc_tet::faceNode[t0.face];
  const int* row1 = fc_tet::faceNode[t1.face];
  // C1 and C3 are the corners of t0 and t1 that are off the shared edge.
  out.corner[0] = t0.cell->node(row0[s0]);
  out.corner[1] = t0.cell->node(row0[(s0 + 2) % 3]);
  out.corner[2] = t1.cell->node(row1[s1]);
  out.corner[3] = t1.cell->node(row1[(s1 + 2) % 3]);
  // The apex is read from t0 only; callers check that t1 has the same one.
  out.corner[4] = apexOf(t0);
  // Example: with s0 = 1, t0 runs row0[1] -> row0[2], so C2 must be row0[2], and t1 must then run
  // C2 -> C0.
  if (out.corner[2] != t0.cell->node(row0[(s0 + 1) % 3]) || out.corner[0] != t1.cell->node(row1[(s1 + 1) % 3]))
    return false;
  out.tri[0] = t0;
  out.tri[1] = t1;
  // The face of t0.cell opposite C2 holds C0, C1 and the apex, the side (C0,C1,C4); the next is
  // opposite C0, giving (C1,C2,C4); t1.cell likewise gives (C2,C3,C4) and (C3,C0,C4).
  out.tri[2] = CellFace{t0.cell, row0[(s0 + 1) % 3]};
  out.tri[3] = CellFace{t0.cell, row0[s0]};
  out.tri[4] = CellFace{t1.cell, row1[(s1 + 1) % 3]};
  out.tri[5] = CellFace{t1.cell, row1[s1]};
  out.diagonal = common;
  return true;
}

// The two tetrahedra faces of a pyramid over the quadrilateral given by the
// supercell's faces: the faces across them. False when one is missing.
bool outsideFaces(const CellFace pair[2], CellFace out[2]) {
  for (int i = 0; i < 2; ++i) {
    // A face index out of range is a hard failure; a missing cell across only gives false.
    if (!pair[i].cell || pair[i].face < 0 || pair[i].face > 3) fc_out_log::fail();
    out[i] = pair[i].opposite();
    if (!out[i].cell) return false;
  }
  return true;
}

std::vector<Cell*> cellsAround(const Edge* e) {
  std::vector<Cell*> cells;
  fc_mesh3::forEachCellAtEdge(e, [&](Cell* c, int) { cells.push_back(c); });
  return cells;
}

// Tells whether p is still on the ring of e after earlier flips have changed it.
bool isRingNode(const Edge* e, const Node<R3>* p) {
  bool found = false;
  fc_mesh3::forEachCellAtEdge(e, [&](Cell* c, int) {
    for (int k = 0; k < 4; ++k)
      if (c->node(k) == p) found = true;
  });
  return found;
}

// The local number 0..5 of e in c, or -1 when c does not hold it.
int localEdge(const Cell* c, const Edge* e) {
  for (int k = 0; k < 6; ++k)
    if (c->edge(k) == e) return k;
  return -1;
}

// Inserts L as a new node seeded at the cell (at the edge or face the point
// lies on), then improves around it and tries the pyramid on it. False when
// the cell does not hold L (outside, or on a corner) or the insertion fails.
bool insertApexAt(Cell* cell, const R3& L, const CellFace pair[2], Edge* diagonal, const double* insertBound,
                  const double* minShape, NodeP* newNode, supercell** pyramid) {
  bool onBoundary = false;
  int node = -1, edge = -1, face = -1;
  // The cell is ruled out by a nonzero result of the classification, or by a point on a corner
  // node.
  if (fc_geom_classify::classifyPointTet(*cell, L, &onBoundary, &node, &edge, &face) || node >= 0) return false;
  // A point on an edge seeds the insertion with that edge, a point only on a face with that face,
  // and any other point with the cell alone.
  Edge* const seedEdge = edge >= 0 ? cell->edge(edge) : nullptr;
  const CellFace seedFace{cell, face};
  NodeP inserted = nullptr;
  if (!fc_tpl3::insertPointDelaunay(L, seedEdge, face >= 0 && edge < 0 ? &seedFace : nullptr, cell, true, insertBound,
                                    nullptr, &inserted))
    return false;
  // The flips run before the pyramid attempt, and that attempt looks the outside cells up again
  // from pair.
  fc_tpl3::flipEdgesTowardNode(inserted, true, 0);
  fc_tpl3::flipFacesAroundNode(inserted, true, 0);
  *newNode = inserted;
  *pyramid = fc_mesh_hex::createPyramidFromTwoTets(pair, diagonal, minShape, true);
  // True reports the insertion only; *pyramid stays null when no pyramid could be made on the new
  // node.
  return true;
}

bool freeOfFixing(const Cell* c) { return !c->supercell && !fixing(c); }

// An edge collected at the start of a sweep, found again by its id: the
// strategies delete and create cells and edges as they go.
struct EdgeRef {
  Edge* edge;
  // Compared again before use, together with the type and the mark.
  std::uint64_t id;
};

bool stillThere(const EdgeRef& r) {
  const DE* const slot = r.edge;
  // The slot must still hold an edge with the same id that still carries the diagonal mark; an
  // edge unmarked by an earlier step is skipped.
  return slot->typeId() == IDT_EDGE && slot->id == r.id && slot->hasMark(MARK_MESH1);
}

// The supercell's faces holding the edge that border a free cell, in ring
// order and local order, at most two.
int freeFacesAt(Edge* e, CellFace pair[2]) {
  int n = 0;
  for (const circular_connector* link = e->hub.next; link != &e->hub && n < 2; link = link->next) {
    if (link->ownerTypeId() != IDT_R3_CELL) continue;
    Cell* const c = static_cast<Cell*>(link->owner);
    if (!c->supercell) continue;
    // The link's slot is the edge's local number in the cell; face f lies opposite node f, so the
    // faces that are not opposite the end u or v are the two that hold the edge.
    const int le = static_cast<int>(link->slot);
    const int u = fc_tet::edgeNode[le][0], v = fc_tet::edgeNode[le][1];
    for (int f = 0; f < 4 && n < 2; ++f) {
      if (f == u || f == v) continue;
      const Cell* across = c->neighbours[f].cell;
      // Only a face with an existing cell across that is in no supercell counts, so a
      // quadrilateral on the mesh boundary gives fewer than two.
      if (across && !across->supercell) pair[n++] = CellFace{c, f};
    }
  }
  return n;
}

void clearEdgeMarks(Mesh* mesh) noexcept {
  if (mesh->edges) mesh->edges->clearMarkOnChildren(MARK_MESH1);
}

}  // namespace

namespace fc_mesh_hex {

// Marks a quadrilateral's diagonal when a free cell lies across the triangle of the member with
// the higher id, and counts the quadrilateral when the other triangle also has one. Only
// tetrahedron faces with a free cell across and lying on a four-sided supercell face are
// considered.
int markPyramidBaseDiagonals(Mesh* mesh) {
  try {
    if (!mesh) fc_out_log::fail();
    const de_list* cells = mesh->cells ? mesh->cells->children() : nullptr;
    if (!cells) return 0;
    int counted = 0;
    for (DE* child : *cells) {
      Cell* const c = static_cast<Cell*>(child);
      supercell* const s = c->supercell;
      if (!s) continue;
      for (int f = 0; f < 4; ++f) {
        const Cell* across = c->neighbours[f].cell;
        if (!across || across->supercell) continue;
        const int quad = s->faceOfTetFace(c, f);
        if (quad < 0 || supercell::faceSize(s->kind, quad) != 4) continue;
        const CellFace here{c, f};
        bool done = false;
        // For each edge of the triangle, the other triangle of the same quadrilateral is sought as
        // a face of a cell of the same supercell that runs the edge the other way.
        for (int h = 0; h < 3 && !done; ++h) {
          Edge* const e = faceEdge(here, h);
          const NodeP from = faceNode(here, h);
          const NodeP to = faceNode(here, (h + 1) % 3);
          // The other triangle of the quadrilateral runs the edge back.
          fc_mesh3::forEachCellAtEdge(e, [&](Cell* r, int) {
            // With r's id no higher than c's, each quadrilateral is handled once, from its
            // higher-id member; searching from the lower one rejects the other cell.
            if (done || r->supercell != s || r->id > c->id) return;
            const int g = fc_mesh_search3::faceRunning(*r, to, from);
            if (g < 0 || s->faceOfTetFace(r, g) != quad) return;
            e->setMark(MARK_MESH1, true);
            const Cell* behind = r->neighbours[g].cell;
            // Only counted when both triangles have free cells across, and a zero total makes
            // createPyramids stop at once.
            if (behind && !behind->supercell) ++counted;
            done = true;
          });
        }
      }
    }
    return counted;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_hex.1293321");
  }
}

// With across set, pair holds the supercell's faces and the pyramid is built on the faces across
// them; otherwise pair is used as it is. The faces must lie in distinct cells that share an apex
// and must close a quadrilateral over the diagonal, if one is given; a null minShape skips the
// shape test.
supercell* createPyramidFromTwoTets(const CellFace pair[2], Edge* diagonal, const double* minShape, bool across) {
  try {
    if (!pair) fc_out_log::fail();
    CellFace t[2];
    if (across) {
      if (!outsideFaces(pair, t)) return nullptr;
    } else {
      for (int i = 0; i < 2; ++i) {
        if (!pair[i].cell) return nullptr;
        if (pair[i].face < 0 || pair[i].face > 3) fc_out_log::fail();
        t[i] = pair[i];
      }
    }
    // Two faces of one cell, or two different apexes, cannot make one pyramid.
    if (t[0].cell == t[1].cell || apexOf(t[0]) != apexOf(t[1])) return nullptr;
    PyramidLayout p;
    if (!layoutOf(t[0], t[1], diagonal, p)) return nullptr;
    // The negated test also rejects a NaN shape.
    if (minShape && !(fc_mesh_quality::pyramidShape(p.corner) >= *minShape)) return nullptr;
    SupercellCandidate candidate;
    candidate.kind = SUPERCELL_PYRAMID;
    for (int j = 0; j < 5; ++j) candidate.nodes[j] = p.corner[j];
    for (int j = 0; j < 6; ++j) candidate.tri[j] = p.tri[j];
    return supercell::createFromCandidate(candidate);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_hex.129100");
  }
}

// When the outside cells have different apexes, the third node of each face around the diagonal is
// a possible common apex. These are ranked by the shape of the pyramid each would give; the
// diagonal's fan is flipped toward the first one whose flip passes, and then the pyramid is built.
supercell* createPyramidByFlip(const CellFace pair[2], Edge* diagonal, const double* minShape) {
  try {
    if (!pair) fc_out_log::fail();
    CellFace t[2];
    if (!outsideFaces(pair, t)) return nullptr;
    // A common apex already exists, so no flip is needed.
    if (apexOf(t[0]) == apexOf(t[1])) return createPyramidFromTwoTets(pair, diagonal, minShape, true);
    PyramidLayout base;
    if (!layoutOf(t[0], t[1], diagonal, base)) return nullptr;
    Edge* const e = base.diagonal;
    const NodeP a = e->endNode(0);
    const NodeP b = e->endNode(1);

    std::vector<std::pair<double, NodeP>> candidates;
    for (Cell* r : cellsAround(e)) {
      // Each face around e is visited once, from the cell whose face runs it a -> b, together with
      // the cell across it.
      const int g = fc_mesh_search3::faceRunning(*r, a, b);
      if (g < 0) continue;
      const Cell* across = r->neighbours[g].cell;
      // Faces next to a protected cell on either side are not used.
      if (fixing(r) || (across && fixing(across))) continue;
      // Edges that would have to stay free of supercell interiors.
      Edge* test[3];
      const CellFace* outside = nullptr;
      for (const CellFace& o : t)
        if (r == o.cell || across == o.cell) outside = &o;
      // Next to an outside cell, the edges that Cell::edgeAtNode gives for its face are tested;
      // elsewhere, the two edges of face g other than the diagonal. Kinds 2 and 3 reject the apex.
      if (outside) {
        for (int j = 0; j < 3; ++j) test[j] = outside->cell->edge(Cell::edgeAtNode(outside->face, j));
      } else {
        int n = 0;
        for (int k = 0; k < 3; ++k)
          if (faceEdge(CellFace{r, g}, k) != e) test[n++] = faceEdge(CellFace{r, g}, k);
        if (n != 2) fc_out_log::fail();
        test[2] = nullptr;
      }
      bool rejected = false;
      for (Edge* x : test)
        if (x && (edgeKindOf(x) == 2 || edgeKindOf(x) == 3)) rejected = true;
      if (rejected) continue;
      NodeP apex = nullptr;
      for (int k = 0; k < 3; ++k)
        if (faceNode(CellFace{r, g}, k) != a && faceNode(CellFace{r, g}, k) != b) apex = faceNode(CellFace{r, g}, k);
      // Apex C1 or C3 means the face is one of the base triangles, which gives no pyramid.
      if (!apex || apex == base.corner[1] || apex == base.corner[3]) continue;
      NodeP corners[5] = {base.corner[0], base.corner[1], base.corner[2], base.corner[3], apex};
      const double shape = fc_mesh_quality::pyramidShape(corners);
      if (minShape && !(shape >= *minShape)) continue;
      candidates.emplace_back(shape, apex);
    }
    // Best shape first; the stable sort keeps ring order among equal shapes.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });

    for (const auto& [shape, apex] : candidates) {
      // A transformation already performed changes the ring of the diagonal.
      if (!isRingNode(e, apex)) continue;
      double worst = 0.0;
      // The call with 0 comes first and reports worst; the call with 1 follows only when worst
      // passes, and its failure is a hard failure.
      if (!fc_tpl3::flipEdgeByFan(0, e, apex, true, true, true, nullptr, false, 0, &worst)) continue;
      if (!(worst <= flipWorstCosine)) continue;
      if (!fc_tpl3::flipEdgeByFan(1, e, apex, true, true, false, nullptr, false, 0, nullptr)) fc_out_log::fail();
      // When the pyramid still cannot be made, the next candidate is tried on the mesh as the flip
      // left it.
      if (supercell* made = createPyramidFromTwoTets(pair, e, minShape, true)) return made;
    }
    return nullptr;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_hex.129101");
  }
}

// Tries the direct pyramid, then the flip, and only then inserts a new apex node above the
// quadrilateral. Null outputs are replaced by local sinks; true means that a pyramid was made or
// that a node was inserted.
bool createPyramidInsertingApex(const CellFace pair[2], Edge* diagonal, const double* insertBound,
                                const double* minShape, Node<R3>** newNode, supercell** pyramid) {
  try {
    if (!pair) fc_out_log::fail();
    NodeP nodeSink = nullptr;
    supercell* pyramidSink = nullptr;
    if (!newNode) newNode = &nodeSink;
    if (!pyramid) pyramid = &pyramidSink;
    *newNode = nullptr;
    *pyramid = nullptr;

    CellFace t[2];
    if (!outsideFaces(pair, t)) return false;
    supercell* made = createPyramidFromTwoTets(pair, diagonal, minShape, true);
    if (!made) made = createPyramidByFlip(pair, diagonal, minShape);
    if (made) {
      *pyramid = made;
      return true;
    }
    // The transformation may have changed the cells outside.
    if (!outsideFaces(pair, t)) return false;
    PyramidLayout base;
    if (!layoutOf(t[0], t[1], diagonal, base)) return false;
    const R3& c0 = base.corner[0]->point;
    const R3& c1 = base.corner[1]->point;
    const R3& c2 = base.corner[2]->point;
    const R3& c3 = base.corner[3]->point;
    // h is the sum of the two base diagonals times kApexHeightFactor, and the offset n is set to
    // half of h.
    const double h = (fc_math::length(fc_math::sub(c0, c2)) + fc_math::length(fc_math::sub(c1, c3))) *
                     kApexHeightFactor;
    // k, the foot of the apex, is the midpoint of C1–C3 when d > 0 and the midpoint of the
    // diagonal C0–C2 otherwise.
    const double d = fc_geom::tetraDeterminant(c0, c1, c2, c3);
    const R3 k = d > 0.0 ? fc_math::scale(0.5, fc_math::add(c1, c3)) : fc_math::scale(0.5, fc_math::add(c0, c2));
    // n is normal to both diagonals; when their cross product vanishes, setLength fails and the
    // attempt ends.
    R3 n = fc_math::cross(fc_math::sub(c2, c0), fc_math::sub(c3, c1));
    if (!fc_math::setLength(n, h * 0.5)) return false;
    const R3 first = fc_math::add(k, n);

    Edge* const e = base.diagonal;
    const std::vector<Cell*> ring = cellsAround(e);
    // The first cell of the ring that takes the point ends the search; cells in supercells or
    // under protection are skipped.
    for (Cell* c : ring) {
      if (!freeOfFixing(c)) continue;
      if (insertApexAt(c, first, pair, e, insertBound, minShape, newNode, pyramid)) return true;
    }

    // No cell takes the point: pull it back to where the plane through the
    // diagonal and the point cuts the ring.
    for (Cell* c : ring) {
      if (!freeOfFixing(c)) continue;
      const int le = localEdge(c, e);
      if (le < 0) fc_out_log::fail();
      // far is the edge numbered 5 - le in c; its crossing with the plane through the diagonal and
      // the first point gives the fallback point.
      const Edge* far = c->edge(5 - le);
      R3 x{};
      const int flags =
          fc_geom::classifySegmentPlane(far->endNode(0)->point, far->endNode(1)->point, c0, c2, first, &x);
      if (!(flags & SP_MEETS)) continue;
      // The point halfway from the crossing back to k.
      R3 l = fc_math::scale(0.5, fc_math::add(x, k));
      // With d > 0, a point on the negative side of either triangle (c0,c3,c1) or (c2,c1,c3) is
      // moved to k plus a tenth of n.
      if (d > 0.0 && (fc_geom::tetraDeterminant(l, c0, c3, c1) < 0.0 || fc_geom::tetraDeterminant(l, c2, c1, c3) < 0.0))
        l = fc_math::add(k, fc_math::scale(0.1, n));
      // Only the first cell whose far edge meets the plane is tried.
      return insertApexAt(c, l, pair, e, insertBound, minShape, newNode, pyramid);
    }
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_hex.129103");
  }
}

// Returns the pyramids made by the sweeps plus those made while dividing; an interruption returns
// only the sweep total reached so far.
int createPyramids(Mesh* mesh) {
  try {
    if (!mesh) fc_out_log::fail();
    // The marks must not outlive the call, whatever way it ends.
    struct ClearMarks {
      Mesh* mesh;
      ~ClearMarks() { clearEdgeMarks(mesh); }
    } clear{mesh};

    if (markPyramidBaseDiagonals(mesh) == 0) return 0;

    // Pass 0 runs the direct and flip sweeps under firstPassShape, pass 1 adds the insertion sweep
    // under laterPassShape, and pass 2 repeats direct and flip under laterPassShape.
    constexpr int kSweeps[3] = {2, 3, 2};
    constexpr double kBounds[3] = {firstPassShape, laterPassShape, laterPassShape};
    int totals[3] = {0, 0, 0};
    std::int64_t handled = 0;
    // handled counts across all passes and the division loop, so the run control is asked at 0,
    // 1000, 2000 and so on.
    const auto interrupted = [&] { return handled++ % 1000 == 0 && fc_run_control::isInterrupted(); };
    const auto sum = [&] { return totals[0] + totals[1] + totals[2]; };

    for (int pass = 0; pass < 3; ++pass) {
      int counts[3] = {0, 0, 0};
      const double bound = kBounds[pass];
      for (int sweep = 0; sweep < kSweeps[pass]; ++sweep) {
        // Collected again for each sweep, since each sweep creates and removes edges.
        std::vector<EdgeRef> marked;
        if (const de_list* edges = mesh->edges ? mesh->edges->children() : nullptr)
          for (DE* child : *edges)
            if (child->hasMark(MARK_MESH1)) marked.push_back({static_cast<Edge*>(child), child->id});
        for (const EdgeRef& ref : marked) {
          if (!stillThere(ref)) continue;
          if (interrupted()) return sum();
          Edge* const e = ref.edge;
          CellFace pair[2];
          // A quadrilateral without two free cells across, for example after its pyramid is made,
          // loses its mark for the rest of the call.
          if (freeFacesAt(e, pair) < 2) {
            e->setMark(MARK_MESH1, false);
            continue;
          }
          if (sweep == 0) {
            if (createPyramidFromTwoTets(pair, e, &bound, true)) ++counts[0];
          } else if (sweep == 1) {
            if (createPyramidByFlip(pair, e, &bound)) ++counts[1];
          } else {
            NodeP node = nullptr;
            supercell* made = nullptr;
            // The insertion sweep always uses laterPassShape and insertionShape, whatever the
            // pass, and counts only a made pyramid, not a bare node.
            createPyramidInsertingApex(pair, e, &insertionShape, &laterPassShape, &node, &made);
            if (made) ++counts[2];
          }
        }
      }
      for (int j = 0; j < 3; ++j) totals[j] += counts[j];
      if (fc_mesh3::reportLevel() >= 1)
        fc_mesh3::reportInfo("Tet2Hex: pyramids creation, pass=" + std::to_string(pass) + " (" +
                             std::to_string(counts[0]) + ", " + std::to_string(counts[1]) + ", " +
                             std::to_string(counts[2]) + ")");
    }
    // Cleared before the division too; the guard clears again on exit.
    clearEdgeMarks(mesh);

    // Division of what is left: each hexahedron and prism once, from its
    // first member (division replaces the cells, so they are collected first).
    std::vector<supercell*> heads;
    if (const de_list* cells = mesh->cells ? mesh->cells->children() : nullptr)
      for (DE* child : *cells) {
        Cell* const c = static_cast<Cell*>(child);
        supercell* const s = c->supercell;
        // members[0] == c takes each supercell once, however many members it has.
        if (s && (s->kind == SUPERCELL_HEX || s->kind == SUPERCELL_PRISM) && s->count > 0 && s->members[0] == c)
          heads.push_back(s);
      }
    int hexes = 0, prisms = 0, dividing = 0;
    for (supercell* s : heads) {
      if (interrupted()) return sum();
      const int kind = s->kind;
      int made = 0;
      const int r = createPyramid_4_divide_supercell_inserting_node(s, &made);
      if (r < 0) {
        fc_mesh3::reportAlert("!!! function createPyramid_4_divide_supercell_inserting_node failed (return=" +
                              std::to_string(r) + ")");
      } else if (r > 0) {
        ++(kind == SUPERCELL_HEX ? hexes : prisms);
        dividing += made;
      }
    }
    if (fc_mesh3::reportLevel() >= 1) {
      fc_mesh3::reportInfo("Tet2Hex: number of hexes divided  = " + std::to_string(hexes));
      fc_mesh3::reportInfo("Tet2Hex: number of prisms divided = " + std::to_string(prisms));
      fc_mesh3::reportInfo("Tet2Hex: number of pyramids created at dividing = " + std::to_string(dividing));
    }
    return sum() + dividing;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_hex.1294321");
  }
}

}  // namespace fc_mesh_hex

// Divides a hexahedron or prism whose quad faces do not all match what lies across. Every member
// is deleted, one tetrahedron is made from a new centre node on each boundary triangle, and the
// quad faces that matched become pyramids on those tetrahedra. Returns 0 when nothing needs
// dividing, -1 for a protected member, -3 when a tetrahedron on the centre would not be clearly
// positive, and otherwise the sum of the face statuses.
int createPyramid_4_divide_supercell_inserting_node(supercell* s, int* pyramidsMade) {
  try {
    if (!s) fc_out_log::fail();
    int madeSink = 0;
    if (!pyramidsMade) pyramidsMade = &madeSink;
    const int kind = s->kind;
    // Kinds outside 0..3, and kinds without quad faces, have nothing to divide.
    if (kind < 0 || kind > 3 || tables::numQuads[kind] == 0) return 0;

    CellFace byFace[6][2];
    s->boundaryTrianglesByFace(byFace);
    const int faces = supercell::faceCount(kind);
    int status[6] = {0, 0, 0, 0, 0, 0};
    int result = 0;
    bool nonConforming = false;
    for (int f = 0; f < faces; ++f) {
      status[f] = 1;
      if (supercell::faceSize(kind, f) == 4) {
        if (!byFace[f][0].cell || !byFace[f][1].cell) fc_out_log::fail();
        const Cell* x = byFace[f][0].opposite().cell;
        const Cell* y = byFace[f][1].opposite().cell;
        // A quad face matches when nothing lies across either triangle, or when one supercell lies
        // across both.
        const bool conforming = (!x && !y) || (x && y && x->supercell && x->supercell == y->supercell);
        if (!conforming) {
          status[f] = 2;
          nonConforming = true;
        }
      } else if (!byFace[f][0].cell) {
        fc_out_log::fail();
      }
      // Example: a hexahedron with two unmatched faces sums 4 × 1 + 2 × 2 = 8.
      result += status[f];
    }
    if (!nonConforming) return 0;

    // Checked before any change, so -1 leaves the supercell as it was.
    for (int m = 0; m < s->count; ++m)
      if (s->members[m]->hasMark(MARK_FIXED | MARK_REQUIRED | MARK_GLOBAL_FIXED)) return -1;

    R3 centroid{};
    if (!s->validate(&centroid)) {
      fc_out_log::errorTag("fc_mesh_hex.129102");
      fc_out_log::fail();
    }

    // The boundary triangles in face order: corners, the cell across and, on
    // the mesh boundary, the face word to carry over.
    struct Record {
      NodeP corner[3];
      bool outside = false;
      std::uint64_t word = 0;
    };
    // A hexahedron gives 6 × 2 = 12 triangles, the most possible; a prism gives 3 × 2 + 2 = 8.
    Record records[12];
    int recordOf[6][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    int n = 0;
    for (int f = 0; f < faces; ++f)
      for (int j = 0; j < supercell::faceSize(kind, f) - 2; ++j) {
        const CellFace& t = byFace[f][j];
        if (n == 12) fc_out_log::fail();
        Record& r = records[n];
        for (int k = 0; k < 3; ++k) r.corner[k] = faceNode(t, k);
        const R3& a = r.corner[0]->point;
        const R3& b = r.corner[1]->point;
        const R3& c = r.corner[2]->point;
        // The cell (centre, a, b, c) must be neither inverted nor flat.
        if (!fc_geom::clearlyPositive(centroid, a, b, c)) return -3;
        r.outside = !t.cell->neighbours[t.face].cell;
        if (r.outside) r.word = t.cell->faceMarks[t.face];
        recordOf[f][j] = n++;
      }
    if (n != tables::numTriangles[kind]) fc_out_log::fail();
    *pyramidsMade = 0;

    // Every edge of the boundary triangles gets MARK_AUTODELETE_LOCK before the members are
    // deleted; these marks are not cleared here.
    for (int f = 0; f < faces; ++f)
      for (int j = 0; j < supercell::faceSize(kind, f) - 2; ++j)
        for (int k = 0; k < 3; ++k) faceEdge(byFace[f][j], k)->setMark(MARK_AUTODELETE_LOCK, true);

    // The record goes with its first member: take the members first.
    std::vector<Cell*> members(s->members, s->members + s->count);
    // The mesh is read from a member while it still exists.
    Mesh* const mesh = meshOf(members.front());
    for (Cell* c : members) {
      c->disconnect(false, true);
      delete c;
    }

    NodeP centre = mesh->nodes->addNode(centroid, 4);
    if (!centre) fc_out_log::fail();
    Cell* made[12] = {};
    for (int i = 0; i < n; ++i) {
      const Record& r = records[i];
      // Node 0 is the centre, so face 0 of each new cell is its boundary triangle, with the
      // corners in their recorded order.
      made[i] = mesh->createCell(centre, r.corner[0], r.corner[1], r.corner[2], false);
      if (!made[i]) fc_out_log::fail();
      // A triangle that lay on the mesh boundary gets its nonzero face word back on face 0.
      if (r.outside && r.word) made[i]->setFaceMark(0, r.word, true, true);
    }

    for (int f = 0; f < faces; ++f) {
      // Only matching quad faces become pyramids; unmatched ones stay as two tetrahedra.
      if (supercell::faceSize(kind, f) != 4 || status[f] != 1) continue;
      // Both cells have the centre as apex, so their faces are used directly, with no diagonal and
      // no shape bound.
      const CellFace pair[2] = {CellFace{made[recordOf[f][0]], 0}, CellFace{made[recordOf[f][1]], 0}};
      if (!fc_mesh_hex::createPyramidFromTwoTets(pair, nullptr, nullptr, false)) {
        fc_out_log::errorTag("fc_mesh_hex.129103");
        fc_out_log::fail();
      }
      ++*pyramidsMade;
    }
    return result;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_hex.129104");
  }
}
