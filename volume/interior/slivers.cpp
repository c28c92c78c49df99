#include "volume/interior/slivers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/mark_bits.h"
#include "core/math.h"
#include "core/registry.h"
#include "core/ring.h"
#include "core/tet_numbering.h"
#include "geometry/element_measure.h"
#include "geometry/mesh_quality.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/sys.h"
#include "surface/topology/atom.h"
#include "surface/topology/edge_flips.h"
#include "volume/hex/supercell.h"
#include "volume/stage_report.h"
#include "volume/tet/mesh_rings.h"
#include "volume/tet/point_insertion.h"
#include "volume/tet/tpl3_flips.h"

namespace {

using namespace fc_math;

// cos(172 degrees), from the angle in radians.
constexpr double kSurfaceSliverAngle = 3.001966313430247;
// An angle strictly between 45 and 135 degrees: not a sliver.
constexpr double kCos45 = 0.7071067811865476;
// cos(155 degrees): at or above that angle an edge is flat.
constexpr double kCos155 = -0.9063077870366499;

// The local edge two faces of a cell share: the one joining the other two nodes.
int sharedEdge(int faceA, int faceB) { return 5 - fc_tet::nodePairEdge.edge[faceA][faceB]; }

R3 cellCentroid(const Cell& cell) {
  try {
    R3 sum{};
    for (int i = 0; i < 4; ++i) {
      const Node<R3>* const n = cell.node(i);
      if (!n) fc_out_log::fail();
      sum = add(sum, n->point);
    }
    return scale(0.25, sum);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.122331");
  }
}

Mesh* meshOf(const Cell* cell) {
  Mesh* const mesh = cell->parent ? de::toMesh(cell->parent->parent) : nullptr;
  if (!mesh) fc_out_log::fail();
  return mesh;
}

// Inserts p as the sliver's replacement node (the cell and the edge as hints);
// the node takes the size.
bool insertSliverNode(Mesh* mesh, const R3& p, Edge* hintEdge, Cell* hintCell, double size, unsigned flags,
                      Node<R3>** newNode) {
  const MarkFilter never{0, false};
  Node<R3>* node = nullptr;
  if (!fc_mesh3::insertPointInMesh(mesh, p, hintEdge, nullptr, hintCell, &never, true, &node, nullptr, flags, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr))
    return false;
  node->frame.size = float(size);
  if (newNode) *newNode = node;
  return true;
}

// The shape below which the hex-dominant conversion takes no element.
constexpr double kElementShapeFloor = 0.1;

double elementShape(const supercell& group) {
  switch (group.kind) {
    case SUPERCELL_HEX:
      return fc_mesh_quality::hexShape(group.nodes);
    case SUPERCELL_PRISM:
      return fc_mesh_quality::prismShape(group.nodes);
    case SUPERCELL_PYRAMID:
      return fc_mesh_quality::pyramidShape(group.nodes);
    default:
      fc_out_log::fail();
  }
}

// Surface edges that carry a feature of the model or a direction for a later
// stage: the surface must keep them, so no sliver is deleted across one.
constexpr std::uint64_t kKeptSurfaceEdge = MARK_RIDGE | MARK_RIDGECORNER | MARK_RIDGEPEAK | MARK_RIDGE4QUAD |
                                           MARK_RIDGE_USER | MARK_FEATURE_USER | MARK_FEATURE_AUTO |
                                           MARK_DIRECTIVE_EDGE | MARK_QUAD | MARK_BORDER_EDGE;

// Whether the cell's boundary lies on a surface at all: a node twinned with
// a surface node or sitting on the surface as a Steiner atom.
bool touchesSurface(const Cell& cell) {
  for (int i = 0; i < 4; ++i) {
    const Node<R3>* const n = cell.node(i);
    if (n->twin || n->atom) return true;
  }
  return false;
}

// Whether a Steiner node of the mesh lies on the face (on an edge or
// inside): an atom of the face that still has its node. The atom of a
// Steiner node collapsed again onto a neighbour stays behind without one and
// splits nothing: the face is whole in the mesh.
bool splitBySteinerNode(const Face<R3>& face) {
  for (const atom<R3>* a : face.atoms)
    if (a->node) return true;
  return false;
}

// The atoms the face holds without a node go: a turn renumbers the face's
// corners, and their positions would name the wrong edge.
void dropAtomsWithoutNodes(Face<R3>& face) {
  std::vector<atom<R3>*> left;
  for (atom<R3>* a : face.atoms)
    if (!a->node) left.push_back(a);
  for (atom<R3>* a : left) delete a;
}

// The surface triangle pair a flat boundary cell lies on: its two open faces
// must be exactly two surface triangles (every corner twinned with a surface
// node, the triangles sharing the edge of the two open faces, no Steiner
// node on either) that can trade that edge for the cell's opposite edge.
// Then the surface follows the deletion: the triangles turn onto the cell's
// two closed faces, which become the boundary. The face across the shared
// edge on side 0 and its edge index; {null, 0} when the surface cannot
// follow.
FaceEdge surfacePairOf(const Cell& cell, int sharedLocalEdge) {
  Node<R3>* twin[4];
  for (int i = 0; i < 4; ++i) {
    const Node<R3>* const n = cell.node(i);
    if (!n->twin || n->twin->twin != n) return {};
    twin[i] = n->twin;
  }
  const int a = fc_tet::edgeNode[sharedLocalEdge][0], b = fc_tet::edgeNode[sharedLocalEdge][1];
  const int c = fc_tet::edgeNode[5 - sharedLocalEdge][0], d = fc_tet::edgeNode[5 - sharedLocalEdge][1];
  const EdgeFaces pair(twin[a], twin[b], 1);
  const FaceEdge f = pair.side[0], g = pair.side[1];
  if (!f.face || !g.face || splitBySteinerNode(*f.face) || splitBySteinerNode(*g.face)) return {};
  const Node<R3>* const apexF = f.face->cornerNode((f.edge + 2) % 3);
  const Node<R3>* const apexG = g.face->cornerNode((g.edge + 2) % 3);
  const bool matches = (apexF == twin[c] && apexG == twin[d]) || (apexF == twin[d] && apexG == twin[c]);
  if (!matches) return {};
  if (!fc_tpl2::flipEdge(0, FLIP_NORMALS_ONLY, f.face, f.edge, kKeptSurfaceEdge, nullptr, nullptr)) return {};
  return f;
}

// What the internal sliver test finds: the main flat edge and the one
// opposite, the mean node size and the centroid.
struct SliverShape {
  Edge* main = nullptr;
  Edge* opposite = nullptr;
  double size = 0.0;
  R3 centroid{};
};

// The internal sliver test: an interior cell with one or two flat edges, no
// angle between 45 and 135 degrees, its main flat edge and the opposite one
// inside the mesh, every edge long enough and the nodes around it clear of
// its centroid, as measured by the mean size of its nodes.
bool internalSliverShape(const Cell& cell, SliverShape& out) {
  for (int f = 0; f < 4; ++f)
    if (!cell.neighbours[f].cell) return false;
  double sizeSum = 0.0;
  for (int i = 0; i < 4; ++i) sizeSum += double(cell.node(i)->frame.size);
  const double a = 0.25 * sizeSum;
  const double d = 0.75 * a;

  int flat = 0;
  int m = -1;
  double mCosine = 0.0;
  for (int i = 0; i < 6; ++i) {
    const double f = fc_mesh_measure::cellEdgeDihedralCosine(cell, i);
    if (-kCos45 < f && f < kCos45) return false;
    if (f <= kCos155) {
      if (++flat == 3) return false;
      if (m < 0 || f < mCosine) {
        m = i;
        mCosine = f;
      }
    }
  }
  if (flat == 0) return false;
  const int mOpposite = 5 - m;
  Edge* const main = cell.edge(m);
  Edge* const opposite = cell.edge(mOpposite);
  if (main->isOnBoundary() || opposite->isOnBoundary()) return false;
  for (int i = 0; i < 6; ++i) {
    const double least = i == m || i == mOpposite ? d : 0.75 * d;
    if (cell.edge(i)->length() < least) return false;
  }
  // The new node keeps clear of every node around the cell, not only of its
  // corners: where the solid is thinner than the node sizes, the node an
  // earlier fix put in often lies next to the centroid of a neighbouring
  // sliver, and a node there makes cells as flat as the sliver, whose fixes
  // pile ever more nodes onto the same spot.
  const R3 centroid = cellCentroid(cell);
  const double clearance = 0.4 * d;
  const auto clear = [&](const Node<R3>* n) {
    const R3 v = sub(n->point, centroid);
    return !(dot(v, v) < clearance * clearance);
  };
  for (int i = 0; i < 4; ++i)
    if (!clear(cell.node(i))) return false;
  bool clearOfAll = true;
  for (int i = 0; i < 4 && clearOfAll; ++i)
    fc_mesh3::forEachCellAtNode(cell.node(i), [&](Cell* around, int) {
      for (int j = 0; j < 4 && clearOfAll; ++j) clearOfAll = clear(around->node(j));
    });
  if (!clearOfAll) return false;
  out = SliverShape{main, opposite, a, centroid};
  return true;
}

// The hexahedra, prisms and pyramids around the node, in ring order (a
// tetrahedral supercell counts as none), with their shapes and whether they
// pass fc_supercell::validate.
struct ElementsAround {
  std::vector<const supercell*> groups;
  std::vector<double> shapes;
  std::vector<char> valid;
};
ElementsAround elementsAround(Node<R3>* node) {
  ElementsAround e;
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_R3_CELL) continue;
    const supercell* const group = static_cast<const Cell*>(link->owner)->supercell;
    if (!group || group->kind == SUPERCELL_TET || std::find(e.groups.begin(), e.groups.end(), group) != e.groups.end())
      continue;
    e.groups.push_back(group);
    e.shapes.push_back(elementShape(*group));
    e.valid.push_back(group->validate(nullptr) ? 1 : 0);
  }
  return e;
}

// Moves corner i of the flat cell as moveFlatCellCorners says; false, the
// node where it was, when it is no volume node off the boundary or no step
// passes.
bool liftCorner(Cell* cell, int i) {
  Node<R3>* const node = cell->node(i);
  if (node->twin || node->isOnBoundary()) return false;
  R3 outward;
  if (!cell->faceNormal(i, outward)) return false;
  double shortest = std::numeric_limits<double>::infinity();
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next)
    if (link->ownerTypeId() == IDT_EDGE) shortest = std::min(shortest, static_cast<const Edge*>(link->owner)->length());
  if (!(shortest > 0.0) || !std::isfinite(shortest)) return false;
  const ElementsAround before = elementsAround(node);
  const R3 from = node->point;
  const auto acceptable = [&] {
    for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next)
      if (link->ownerTypeId() == IDT_R3_CELL && fc_tpl3::isFlatCell(*static_cast<const Cell*>(link->owner)))
        return false;
    const ElementsAround after = elementsAround(node);
    for (std::size_t k = 0; k < after.groups.size(); ++k)
      if ((before.valid[k] && !after.valid[k]) || after.shapes[k] < std::min(kElementShapeFloor, before.shapes[k]))
        return false;
    return true;
  };
  // The face's outward normal points away from the node: the node steps the
  // other way, out of the face's plane.
  for (int k = 0; k <= 5; ++k) {
    const double step = shortest * double(1 << k) / 1024.0;
    if (!node->moveTo(sub(from, scale(step, outward)), CheckVolumes::yes, CheckMovable::yes)) return false;
    if (acceptable()) return true;
    if (!node->moveTo(from, CheckVolumes::no, CheckMovable::no)) fc_out_log::fail();
  }
  return false;
}

}  // namespace

namespace fc_tpl3 {

int removeSlivers(Mesh* mesh, bool internalAllowed) {
  if (!mesh) fc_out_log::fail();
  int removed = 0;
  if (internalAllowed && fc_sys::sysEnv().configuration.getInt("remove_internal_slivers", 1) != 0)
    removed += removeInternalSlivers(mesh);
  return removed + removeSurfaceSlivers(mesh);
}

int removeSurfaceSlivers(Mesh* mesh) {
  try {
    if (!mesh) fc_out_log::fail();
    const double x = cosExact(kSurfaceSliverAngle);
    std::vector<Cell*> slivers;
    if (const de_list* cells = mesh->cells->children())
      for (DE* child : *cells) {
        Cell* const cell = static_cast<Cell*>(child);
        int open[4];
        int openCount = 0;
        for (int f = 0; f < 4; ++f)
          if (!cell->neighbours[f].cell) open[openCount++] = f;
        if (openCount != 2) continue;
        const int c = sharedEdge(open[0], open[1]);
        if (fc_mesh_measure::cellEdgeDihedralCosine(*cell, c) <= x &&
            fc_mesh_measure::cellEdgeDihedralCosine(*cell, 5 - c) <= x)
          slivers.push_back(cell);
      }
    // A deletion or flip before it may have changed a sliver's
    // neighbourhood, so each is checked again when its turn comes.
    int count = 0;
    for (Cell* cell : slivers)
      if (removeBoundaryCell(cell)) ++count;
    if (fc_mesh3::reportLevel() > 0)
      fc_mesh3::reportInfo("Number of removed surface slivers =     " + std::to_string(count));
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.135122");
  }
}

bool removeBoundaryCell(Cell* cell) {
  if (!cell) fc_out_log::fail();
  // A mesh of a surface keeps its boundary on that surface: the cell goes
  // only when the two surface triangles on its open faces turn onto its
  // closed faces with it. A mesh standing alone (no node on a surface) loses
  // the cell freely.
  if (touchesSurface(*cell)) {
    int open[4];
    int openCount = 0;
    for (int f = 0; f < 4; ++f)
      if (!cell->neighbours[f].cell) open[openCount++] = f;
    if (openCount != 2) return false;
    const FaceEdge pair = surfacePairOf(*cell, sharedEdge(open[0], open[1]));
    if (!pair.face) return false;
    dropAtomsWithoutNodes(*pair.face);
    dropAtomsWithoutNodes(*pair.face->neighbour(pair.edge));
    if (!fc_tpl2::flipEdge(1, FLIP_NORMALS_ONLY, pair.face, pair.edge, kKeptSurfaceEdge, nullptr, nullptr))
      fc_out_log::fail();
  }
  delete cell;
  return true;
}

int removeFlatBoundaryCells(Mesh* mesh) {
  try {
    if (!mesh) fc_out_log::fail();
    // Only cells with two open faces qualify, and a deletion opens the two
    // faces of its cell to the cells behind them: those may qualify next.
    // A cell behind which lies a hexahedron, prism or pyramid stays, so that
    // no face of one opens (half of a quad face, say).
    const auto qualifies = [](const Cell* c) {
      if (!c || c->supercell || !fc_tpl3::isFlatCell(*c)) return false;
      int open = 0;
      for (int f = 0; f < 4; ++f) {
        const Cell* const behind = c->neighbours[f].cell;
        if (!behind) ++open;
        else if (behind->supercell) return false;
      }
      return open == 2;
    };
    std::vector<DEHandle> work;
    const auto consider = [&](Cell* c) {
      if (qualifies(c)) work.push_back(DEHandle{c->id, c});
    };
    if (const de_list* cells = mesh->cells->children())
      for (DE* child : *cells) consider(static_cast<Cell*>(child));
    int count = 0;
    for (std::size_t i = 0; i < work.size(); ++i) {
      if (!work[i].isValid(true)) continue;  // gone with an earlier one
      Cell* const c = static_cast<Cell*>(work[i].object);
      if (!qualifies(c)) continue;  // an earlier deletion opened it further
      Cell* behind[4];
      for (int f = 0; f < 4; ++f) behind[f] = c->neighbours[f].cell;
      if (!removeBoundaryCell(c)) continue;
      ++count;
      for (Cell* b : behind) consider(b);
    }
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.135123");
  }
}

int moveFlatCellCorners(Mesh* mesh) {
  try {
    if (!mesh) fc_out_log::fail();
    std::vector<DEHandle> flat;
    if (const de_list* cells = mesh->cells->children())
      for (DE* child : *cells) {
        Cell* const c = static_cast<Cell*>(child);
        if (!c->supercell && fc_tpl3::isFlatCell(*c)) flat.push_back(DEHandle{c->id, c});
      }
    int moved = 0;
    for (const DEHandle& h : flat) {
      if (!h.isValid(true)) fc_out_log::fail();  // a move deletes no cell
      Cell* const c = static_cast<Cell*>(h.object);
      if (!fc_tpl3::isFlatCell(*c)) continue;  // an earlier move mended it
      for (int i = 0; i < 4; ++i)
        if (liftCorner(c, i)) {
          ++moved;
          break;
        }
    }
    return moved;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.135124");
  }
}

int removeInternalSlivers(Mesh* mesh, const InternalSliverLimits& limits) {
  try {
    if (!mesh) fc_out_log::fail();
    mesh->cells->clearMarkOnChildren(MARK_MESH3);
    // The generation of the cells fixes made (by id, which no later cell
    // takes); a cell not found is as old as the removal.
    std::unordered_map<std::uint64_t, int> generation;
    const auto generationOf = [&](const Cell* cell) {
      const auto found = generation.find(cell->id);
      return found == generation.end() ? 0 : found->second;
    };
    // The work is bounded by the mesh it started with.
    const double maxFixes = limits.fixesPerCell * double(mesh->cells->childCount());
    int count = 0;
    std::size_t leftInChains = 0;
    bool settled = false, capped = false;
    for (int pass = 0; pass < limits.passes && !settled && !capped; ++pass) {
      settled = true;
      const de_list* nodes = mesh->nodes->children();
      DE* child = nodes ? nodes->first : nullptr;
      while (child && !capped) {
        DE* const next = child->nextSibling;
        const DEHandle nextHandle = next ? next->handle() : DEHandle{};
        Node<R3>* const node = static_cast<Node<R3>*>(child);
        const circular_connector* const hub = &node->hub;
        for (const circular_connector* link = hub->next; link != hub; link = link->next) {
          if (link->ownerTypeId() != IDT_R3_CELL) continue;
          Cell* const cell = static_cast<Cell*>(link->owner);
          if (cell->hasMark(MARK_MESH3)) continue;
          const int born = generationOf(cell);
          Node<R3>* made = nullptr;
          if (born < limits.generations && fixInternalSliver(cell, &made)) {
            // A fix rebuilds the ring: the walk goes on with the next node.
            // Every cell the fix made holds its node.
            fc_mesh3::forEachCellAtNode(made, [&](Cell* c, int) { generation[c->id] = born + 1; });
            ++count;
            settled = false;
            capped = !(double(count) < maxFixes);
            break;
          }
          if (born >= limits.generations && isInternalSliver(*cell)) ++leftInChains;
          cell->mark |= MARK_MESH3;
        }
        // Insertions delete no node; should one go, the pass starts again.
        if (next && !nextHandle.isValid(false)) break;
        child = next;
      }
    }
    if (capped)
      fc_mesh3::reportAlert("removeInternalSlivers stopped after " + std::to_string(count) + " fixes without settling");
    else if (!settled)
      fc_mesh3::reportAlert("removeInternalSlivers stopped after " + std::to_string(limits.passes) +
                            " passes without settling");
    mesh->cells->clearMarkOnChildren(MARK_MESH3);
    if (fc_mesh3::reportLevel() > 0) {
      fc_mesh3::reportInfo("Number of removed internal slivers =     " + std::to_string(count));
      if (leftInChains > 0)
        fc_mesh3::reportInfo("Number of internal slivers left after " + std::to_string(limits.generations) +
                             " fixes in a row = " + std::to_string(leftInChains));
    }
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.135322");
  }
}

bool fixInternalSliver(Cell* cell, Node<R3>** newNode) {
  try {
    if (newNode) *newNode = nullptr;
    if (!cell) fc_out_log::fail();
    SliverShape shape;
    if (!internalSliverShape(*cell, shape)) return false;
    Mesh* const mesh = meshOf(cell);
    // A sliver flatter than 0.01 degree is the very cell the flat bound keeps
    // out: its node goes in whatever cells it makes before the sweep that
    // follows the insertion (a node at the centre of a sliver lying in a
    // lattice plane is in the plane of that plane's other faces, and the
    // sweep flips those cells away). The final flat-cell pass counts what
    // is left.
    const unsigned flags = fc_tpl3::isFlatCell(*cell) ? fc_mesh3::INSERT_SLIVER_NODE & ~fc_mesh3::INSERT_FLAT_BOUND
                                                      : fc_mesh3::INSERT_SLIVER_NODE;
    if (insertSliverNode(mesh, shape.centroid, nullptr, cell, shape.size, flags, newNode)) return true;
    // The longer of the two long edges first; the opposite one on a tie. A
    // failed insertion changed nothing, so the cell and its edges still stand.
    Edge* first = shape.opposite;
    Edge* second = shape.main;
    if (shape.main->length() > shape.opposite->length()) std::swap(first, second);
    for (Edge* e : {first, second}) {
      const R3 middle = scale(0.5, add(e->endNode(0)->point, e->endNode(1)->point));
      if (insertSliverNode(mesh, middle, e, cell, shape.size, flags, newNode)) return true;
    }
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.43106345");
  }
}

bool isInternalSliver(const Cell& cell) {
  SliverShape shape;
  return internalSliverShape(cell, shape);
}

}  // namespace fc_tpl3
