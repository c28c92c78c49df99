// Building supercells from the candidates of the hex-dominant searches: the
// checks that a candidate closes a conforming element, the member flood, the
// record, the edge kinds; the grouping of a supercell's boundary triangles by
// face and the validity of its corners.

#include <algorithm>
#include <memory>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "geometry/geom.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "volume/hex/supercell.h"

namespace {

namespace tables = fc_supercell_tables;

constexpr std::uint64_t kKindMark[4] = {MARK_SUPER_CELL_TET, MARK_SUPER_CELL_HEX, MARK_SUPER_CELL_PRISM,
                                        MARK_SUPER_CELL_PYRAMID};
constexpr int kMaxMembers = 96;

// The kind of the edge, reclassified first when nobody has since the
// supercells around it changed.
int edgeKindOf(Edge* edge) {
  if (edge->kind == 4) edge->classifyBySupercell();
  return edge->kind;
}

Edge* faceEdge(const CellFace& t, int k) { return t.cell->edge(fc_tet::faceEdge[t.face][k]); }

// The edges of a candidate's boundary: each side edge once per face that
// holds it, the diagonal of each quadrilateral face and the edge (if any)
// across its other two corners.
struct BoundaryEdges {
  Edge* side[24];
  int sides = 0;
  Edge* diagonal[6];
  Edge* cross[6];
  int quads = 0;
};

void collectEdges(const SupercellCandidate& c, BoundaryEdges& out) {
  const int faces = tables::numFaces[c.kind];
  int t = 0;
  for (int f = 0; f < faces; ++f) {
    if (supercell::faceSize(c.kind, f) == 3) {
      for (int k = 0; k < 3; ++k) out.side[out.sides++] = faceEdge(c.tri[t], k);
      t += 1;
      continue;
    }
    const CellFace& a = c.tri[t];
    const CellFace& b = c.tri[t + 1];
    int ka = -1, kb = -1;
    for (int i = 0; i < 3 && ka < 0; ++i)
      for (int j = 0; j < 3; ++j)
        if (faceEdge(a, i) == faceEdge(b, j)) {
          ka = i;
          kb = j;
          break;
        }
    if (ka < 0) fc_out_log::fail();  // the two triangles share no edge
    Edge* const diagonal = faceEdge(a, ka);
    // Edge i of a face runs from its i-th node: the corner opposite edge k
    // is node k + 2.
    Node<R3>* const oppA = a.cell->node(fc_tet::faceNode[a.face][(ka + 2) % 3]);
    Node<R3>* const oppB = b.cell->node(fc_tet::faceNode[b.face][(kb + 2) % 3]);
    out.diagonal[out.quads] = diagonal;
    out.cross[out.quads] = oppA->edgeTo(oppB);
    ++out.quads;
    for (int i = 1; i < 3; ++i) {
      out.side[out.sides++] = faceEdge(a, (ka + i) % 3);
      out.side[out.sides++] = faceEdge(b, (kb + i) % 3);
    }
    t += 2;
  }
  if (out.sides != 2 * tables::numEdges[c.kind] || out.quads != tables::numQuads[c.kind]) fc_out_log::fail();
}

bool edgesFit(const BoundaryEdges& edges) {
  for (int q = 0; q < edges.quads; ++q) {
    const int d = edgeKindOf(edges.diagonal[q]);
    if (d == 1 || d == 3) return false;
    if (edges.cross[q] && edgeKindOf(edges.cross[q]) == 1) return false;
  }
  for (int s = 0; s < edges.sides; ++s) {
    const int k = edgeKindOf(edges.side[s]);
    if (k == 2 || k == 3) return false;
  }
  return true;
}

// The faces of the candidate against what lies outside them: a triangle
// must meet a free cell or a triangular face of another supercell; a
// quadrilateral must meet the boundary on both halves, one other supercell
// on both, or free cells across a diagonal that no supercell uses.
bool neighboursFit(const SupercellCandidate& c, const BoundaryEdges& edges) {
  const int faces = tables::numFaces[c.kind];
  int t = 0, q = 0;
  for (int f = 0; f < faces; ++f) {
    if (supercell::faceSize(c.kind, f) == 3) {
      const CellFace across = c.tri[t].opposite();
      if (across.cell && across.cell->supercell) {
        const supercell& other = *across.cell->supercell;
        const int j = other.faceOfTetFace(across.cell, across.face);
        if (j < 0 || supercell::faceSize(other.kind, j) != 3) return false;
      }
      t += 1;
      continue;
    }
    const CellFace x = c.tri[t].opposite();
    const CellFace y = c.tri[t + 1].opposite();
    if (x.cell || y.cell) {
      if (!x.cell || !y.cell) return false;
      if (x.cell->supercell != y.cell->supercell) return false;
      if (!x.cell->supercell && edgeKindOf(edges.diagonal[q]) != 0) return false;
    }
    t += 2;
    ++q;
  }
  return true;
}

// The visited set of the member flood: at most 96 cells, searched by id.
struct Members {
  Cell* cell[kMaxMembers];
  std::uint8_t level[kMaxMembers];
  int size = 0;

  bool contains(const Cell* c) const {
    for (int i = 0; i < size; ++i)
      if (cell[i]->id == c->id) return true;
    return false;
  }
};

void markBoundary(const SupercellCandidate& c, bool set) {
  const int n = tables::numTriangles[c.kind];
  for (int t = 0; t < n; ++t) {
    std::uint64_t& word = c.tri[t].cell->faceMarks[c.tri[t].face];
    word = set ? (word | MARK_LOCAL1) : (word & ~MARK_LOCAL1);
  }
}

// The cells inside the candidate's boundary: the boundary triangles' cells
// first, then level by level (ascending id within a level) the neighbours
// across faces that are not boundary triangles. False when it passes 96.
bool floodMembers(const SupercellCandidate& c, Members& m) {
  const int n = tables::numTriangles[c.kind];
  for (int t = 0; t < n; ++t) {
    Cell* const cell = c.tri[t].cell;
    if (m.contains(cell)) continue;
    if (m.size == kMaxMembers) return false;
    m.cell[m.size] = cell;
    m.level[m.size] = 0;
    ++m.size;
  }
  markBoundary(c, true);
  Cell* current[kMaxMembers];
  for (int level = 0;; ++level) {
    int k = 0;
    for (int i = 0; i < m.size; ++i)
      if (m.level[i] == level) current[k++] = m.cell[i];
    if (k == 0) break;
    std::sort(current, current + k, [](const Cell* a, const Cell* b) { return a->id < b->id; });
    for (int i = 0; i < k; ++i)
      for (int f = 0; f < 4; ++f) {
        Cell* const next = current[i]->neighbours[f].cell;
        if (!next || (current[i]->faceMarks[f] & MARK_LOCAL1) || m.contains(next)) continue;
        if (m.size == kMaxMembers) {
          markBoundary(c, false);
          fc_out_log::message(fc_out_log::MK_INFO, "LOGICAL ERROR supercell.10011");
          return false;
        }
        m.cell[m.size] = next;
        m.level[m.size] = static_cast<std::uint8_t>(level + 1);
        ++m.size;
      }
  }
  markBoundary(c, false);
  return true;
}

void reportProgress(int members) {
  if (hexProgressTotal == 0) return;
  hexProgressCount += members;
  if (hexProgressCount % 1000 == 0)
    fc_run_control::setStageFraction(double(hexProgressCount) / double(hexProgressTotal));
}

}  // namespace

supercell* supercell::create(const SupercellCandidate& c) {
  try {
    if (c.kind == SUPERCELL_NONE) return nullptr;
    if (c.kind < 0 || c.kind > 3) fc_out_log::fail();
    const int triangles = tables::numTriangles[c.kind];
    for (int t = 0; t < triangles; ++t) {
      if (!c.tri[t].cell || c.tri[t].face < 0 || c.tri[t].face > 3) fc_out_log::fail();
      if (c.tri[t].cell->supercell) return nullptr;
    }
    for (int j = 0; j < tables::numNodes[c.kind]; ++j)
      if (!c.nodes[j]) fc_out_log::fail();

    BoundaryEdges edges;
    collectEdges(c, edges);
    if (!edgesFit(edges) || !neighboursFit(c, edges)) return nullptr;
    if ((c.kind == SUPERCELL_HEX || c.kind == SUPERCELL_PRISM) && !fc_supercell::validate(c.kind, c.nodes, nullptr))
      return nullptr;

    Members m;
    if (!floodMembers(c, m)) return nullptr;
    // A member taken by another supercell means the boundary leaks into it.
    for (int i = 0; i < m.size; ++i)
      if (m.cell[i]->supercell) return nullptr;

    // The member array first: should the record's allocation then fail,
    // the array is not left behind.
    std::unique_ptr<Cell*[]> heapMembers(
        m.size > inlineMemberCount ? new Cell*[static_cast<std::size_t>(m.size)] : nullptr);
    auto* group = new supercell;
    group->kind = c.kind;
    for (int j = 0; j < tables::numNodes[c.kind]; ++j) group->nodes[j] = c.nodes[j];
    if (heapMembers) group->members = heapMembers.release();
    for (int i = 0; i < m.size; ++i) {
      Cell* const cell = m.cell[i];
      cell->mark |= kKindMark[c.kind] | MARK_PROTECTED;
      cell->supercell = group;
      group->members[i] = cell;
    }
    group->count = static_cast<std::uint8_t>(m.size);

    for (int i = 0; i < m.size; ++i)
      for (int e = 0; e < 6; ++e) m.cell[i]->edge(e)->kind = 3;
    for (int s = 0; s < edges.sides; ++s) edges.side[s]->kind = 1;
    for (int q = 0; q < edges.quads; ++q) edges.diagonal[q]->kind = 2;

    reportProgress(m.size);
    return group;
  } catch (...) {
    fc_out_log::rethrowTagged("supercell.1247375");
  }
}

supercell* supercell::createFromCandidate(const SupercellCandidate& c) {
  try {
    if (c.kind < 0 || c.kind > 3) return create(c);
    const int faces = tables::numFaces[c.kind];
    bool anySliver = false;
    for (int f = 0; f < faces; ++f) anySliver = anySliver || c.sliverFaces.test(f);
    if (!anySliver) return create(c);

    SupercellCandidate copy = c;
    int t = 0;
    for (int f = 0; f < faces; ++f) {
      if (faceSize(c.kind, f) == 3) {
        t += 1;
        continue;
      }
      if (c.sliverFaces.test(f)) {
        const CellFace a = c.tri[t];
        const CellFace b = c.tri[t + 1];
        if (!a.cell || !b.cell) fc_out_log::fail();
        if (a.cell->supercell || b.cell->supercell) {
          // The flat tetrahedron on the face is taken: the face is made of
          // the faces of the cells behind its other two faces.
          if (a.cell != b.cell) return nullptr;
          CellFace behind[2];
          int n = 0;
          for (int g = 0; g < 4; ++g) {
            if (g == a.face || g == b.face) continue;
            if (n == 2) fc_out_log::fail();
            behind[n++] = CellFace{a.cell, g}.opposite();
          }
          if (n != 2) fc_out_log::fail();
          for (const CellFace& r : behind)
            if (!r.cell || r.cell->supercell) return nullptr;
          copy.tri[t] = behind[0];
          copy.tri[t + 1] = behind[1];
        }
      }
      t += 2;
    }
    return create(copy);
  } catch (...) {
    fc_out_log::rethrowTagged("supercell.1297375");
  }
}

void supercell::boundaryTrianglesByFace(CellFace out[6][2]) const {
  try {
    for (int j = 0; j < 6; ++j) out[j][0] = out[j][1] = CellFace{};
    int filled[6] = {0, 0, 0, 0, 0, 0};
    for (int m = 0; m < count; ++m) {
      Cell* const cell = members[m];
      if (!cell) fc_out_log::fail();
      for (int f = 0; f < 4; ++f) {
        const Cell* across = cell->neighbours[f].cell;
        if (across && across->supercell == this) continue;
        const int j = faceOfTetFace(cell, f);
        // A triangle on no face, or more triangles than the face has, means
        // the members do not close the element.
        if (j < 0) fc_out_log::fail();
        if (filled[j] == (faceSize(kind, j) == 4 ? 2 : 1)) fc_out_log::fail();
        out[j][filled[j]++] = CellFace{cell, f};
      }
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_supercell.1125389");
  }
}

bool supercell::validate(R3* centroidOut) const {
  try {
    return fc_supercell::validate(kind, nodes, centroidOut);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_supercell.4372235");
  }
}

namespace fc_supercell {

bool validate(int kind, Node<R3>* const nodes[], R3* centroidOut) {
  try {
    if (kind < 0 || kind > 3) fc_out_log::fail();
    if (kind == SUPERCELL_TET && !centroidOut) return true;
    const int n = tables::numNodes[kind];
    R3 centroid{0.0, 0.0, 0.0};
    for (int j = 0; j < n; ++j) {
      if (!nodes[j]) fc_out_log::fail();
      centroid = fc_math::add(centroid, nodes[j]->point);
    }
    centroid = fc_math::scale(1.0 / n, centroid);
    if (centroidOut) *centroidOut = centroid;
    if (kind == SUPERCELL_TET) return true;
    for (int f = 0; f < tables::numFaces[kind]; ++f) {
      const int size = supercell::faceSize(kind, f);
      const R3* p[4];
      for (int k = 0; k < size; ++k) p[k] = &nodes[Cell::localTopology(kind, f, k)]->point;
      const int corners = size == 3 ? 1 : 4;
      for (int k = 0; k < corners; ++k) {
        const R3& a = *p[k];
        const R3& b = *p[(k + 1) % size];
        const R3& c = *p[(k + 2) % size];
        if (!fc_geom::clearlyPositive(centroid, a, b, c)) return false;
      }
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_supercell.4372255");
  }
}

}  // namespace fc_supercell
