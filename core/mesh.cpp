/*
 * Builds the mesh containers and adds elements to them. Each constructor registers an id and then
 * creates its element pools as children, in field order. Each destructor deletes any owned grid
 * before releasing the children, and swallows errors while doing so. An element is constructed in
 * a pool slot and linked to its nodes and neighbours, and it joins the pool's children only once
 * linking has succeeded; any failure before that hands the slot back. Move and insertion events
 * that reach a container pass to its grid, and the container becomes the source when the event has
 * none.
 */
#include "core/mesh.h"

#include <new>

#include "core/link.h"
#include "geometry/geom.h"
#include "services/out_log.h"

namespace {

// The pool joins the container's children at once, so the order of calls in a constructor fixes
// the order of the children.
template <class Pool> Pool* addPool(DE* container) {
  Pool* const pool = new Pool;
  container->insertChild(pool);
  return pool;
}

// Container teardown: a failure was logged where it happened and must not
// leave a destructor.
void releaseQuietly(DE* object) {
  try {
    object->release();
  } catch (...) {
  }
}

// Hands a kind-1 or kind-2 event to an attached grid. An event sent to the
// container itself has no source yet; like any notify, the container is
// then its source.
void handToGrid(GridBase* grid, DE* container, const DEEvent& event, const char* tag) {
  // A null grid, or any other kind of event, stops here. The destructors null the grid pointer
  // before release, so events raised during teardown end at this test.
  if (!grid || (event.kind != 1 && event.kind != 2)) return;
  try {
    if (event.source != nullptr) {
      grid->onNotify(event);
      return;
    }
    // The caller's event is const, so a copy carries the filled-in source.
    DEEvent filled = event;
    filled.source = container;
    grid->onNotify(filled);
  } catch (...) {
    // Anything the grid throws leaves with the container's tag.
    fc_out_log::rethrowTagged(tag);
  }
}

// Constructs an element in a fresh slot of the pool; the slot goes back when
// construction fails. Null when no slot can be had.
template <class T> T* constructInSlot(ContTyped<T>* pool) {
  void* const slot = pool->allocate();
  if (!slot) return nullptr;
  try {
    return ::new (slot) T();
  } catch (...) {
    pool->giveBackSlot(slot);
    throw;
  }
}

}  // namespace

// ---- Facet

template <class P> Facet<P>::Facet() {
  registerId();
  nodes = addPool<ContTyped<Node<P>>>(this);
  faces = addPool<ContTyped<Face<P>>>(this);
}

template <class P> Facet<P>::~Facet() {
  // The grid is deleted and nulled before release, so events raised while the children go are
  // dropped by handToGrid instead of reaching a freed grid.
  delete grid;
  grid = nullptr;
  releaseQuietly(this);
}

template <class P> void Facet<P>::notify(const DEEvent& event, int) {
  handToGrid(grid, this, event, "facet.11501932");
}

template <class P> Face<P>* Facet<P>::addFace(Node<P>* a, Node<P>* b, Node<P>* c) {
  // Each node must be a child of this facet's node pool; this is checked before any slot is taken.
  for (const Node<P>* n : {a, b, c})
    if (!n || n->parent != nodes) fc_out_log::fail();
  Face<P>* const face = constructInSlot(faces);
  if (!face) return nullptr;
  bool connected = false;
  try {
    // The choice is made at compile time: the spatial and planar forms link through different
    // routines.
    if constexpr (std::same_as<P, R3>)
      connected = fc_link::connectFace(face, a, b, c);
    else
      connected = fc_link::connectFaceR2(face, a, b, c);
  } catch (...) {
    // A connect that throws and a connect that refuses both hand the slot back, so a face that is
    // not linked never joins the pool's children.
    faces->discard(face);
    throw;
  }
  if (!connected) {
    faces->discard(face);
    return nullptr;
  }
  faces->insertChild(face);
  return face;
}

// ---- Mesh

Mesh::Mesh() {
  registerId();
  nodes = addPool<ContTyped<Node<R3>>>(this);
  edges = addPool<ContTyped<Edge>>(this);
  cells = addPool<ContTyped<Cell>>(this);
}

Mesh::~Mesh() {
  // Both grids are deleted and nulled before release, for the same reason as in the facet.
  delete tripoleGrid;
  tripoleGrid = nullptr;
  delete grid;
  grid = nullptr;
  releaseQuietly(this);
}

void Mesh::notify(const DEEvent& event, int) { handToGrid(grid, this, event, "mesh.11501932"); }

Edge* Mesh::createEdge(Node<R3>* a, Node<R3>* b) { return addEdge(a, b, true); }

Edge* Mesh::addEdge(Node<R3>* a, Node<R3>* b, bool checkExisting) {
  Edge* edge = nullptr;
  try {
    // These checks sit inside the try, so their failures leave with the edge tag. With
    // checkExisting false, the edgeTo ring walk is skipped.
    if (!a || !b || a->parent != nodes || b->parent != nodes || (checkExisting && a->edgeTo(b)))
      fc_out_log::fail();
    edge = constructInSlot(edges);
    if (!edge) fc_out_log::fail();
    if (!edge->connect(a, b)) fc_out_log::fail();
    edges->insertChild(edge);
    return edge;
  } catch (...) {
    // Only an edge that was constructed goes back; a failure before construction has no slot to
    // return.
    if (edge) edges->discard(edge);
    fc_out_log::rethrowTagged("edge.42345071");
  }
}

Cell* Mesh::createCell(Node<R3>* n0, Node<R3>* n1, Node<R3>* n2, Node<R3>* n3, bool checkVolume) {
  Cell* cell = nullptr;
  try {
    Node<R3>* const corners[4] = {n0, n1, n2, n3};
    for (const Node<R3>* n : corners)
      if (!n || n->parent != nodes) fc_out_log::fail();
    // The test is written as not greater than zero, so a NaN determinant also refuses the cell. A
    // flat or inverted cell answers null rather than raising.
    if (checkVolume &&
        !(fc_geom::tetraDeterminant(n0->point, n1->point, n2->point, n3->point) > 0.0))
      return nullptr;
    cell = constructInSlot(cells);
    // A missing slot is logged and answered with null rather than raised.
    if (!cell) {
      fc_out_log::message(fc_out_log::MK_INTERNAL, "error cell.1001221 memory allocation failed",
                          fc_out_log::TO_BOTH);
      return nullptr;
    }
    if (!cell->connect(corners)) {
      cells->discard(cell);
      return nullptr;
    }
    cells->insertChild(cell);
    return cell;
  } catch (...) {
    // A failed connection has undone its own changes; the slot goes back.
    if (cell) cells->discard(cell);
    fc_out_log::rethrowTagged("cell.1001225");
  }
}

Cell* Mesh::createCellKnown(Node<R3>* const nodes[4], Edge* edges[6], const CellFace across[4], bool checkVolume) {
  Cell* cell = nullptr;
  // The created array keeps the edges this call adds, in order, so a rollback can offer each one
  // for deletion. The changed flag records that rings have been touched.
  int createdCount = 0;
  Edge* created[6] = {};
  bool changed = false;
  try {
    // Unlike createCell, this path never checks the nodes against this mesh's pool.
    if (checkVolume &&
        !(fc_geom::tetraDeterminant(nodes[0]->point, nodes[1]->point, nodes[2]->point, nodes[3]->point) > 0.0))
      return nullptr;
    cell = constructInSlot(cells);
    if (!cell) {
      fc_out_log::message(fc_out_log::MK_INTERNAL, "error cell.1001221 memory allocation failed",
                          fc_out_log::TO_BOTH);
      return nullptr;
    }
    // The steps of Cell::connect after its ring walks, in its order.
    changed = true;
    for (int i = 0; i < 4; ++i) cell->nodeLinks[i].join(&nodes[i]->hub);
    for (int e = 0; e < 6; ++e) {
      if (!edges[e]) {
        // edgeNode[e] names the two local nodes of edge e. The new edge is written back into the
        // caller's array.
        edges[e] = addEdge(nodes[fc_tet::edgeNode[e][0]], nodes[fc_tet::edgeNode[e][1]], false);
        created[createdCount++] = edges[e];
      }
      cell->edgeLinks[e].join(&edges[e]->hub);
    }
    // The mark merge below reads cell->neighbours, so it runs only after the links are made.
    for (int l = 0; l < 4; ++l)
      if (across[l].cell) CellFace::link(across[l], {cell, l});
    for (int l = 0; l < 4; ++l) {
      const CellFace other = cell->neighbours[l];
      if (!other.cell) continue;
      // Both words end as the union: 0b01 against 0b10 gives 0b11 on each side.
      other.cell->faceMarks[other.face] |= cell->faceMarks[l];
      cell->faceMarks[l] |= other.cell->faceMarks[other.face];
    }
    cells->insertChild(cell);
    return cell;
  } catch (...) {
    // The undo runs in reverse order: face links, then edge rings, then node rings, then each
    // created edge passed to deleteEdgeIfFree. Errors here are swallowed so that the first error
    // is the one rethrown.
    if (cell && changed) {
      try {
        for (int l = 0; l < 4; ++l) cell->unlinkFace(l);
        for (circular_connector& link : cell->edgeLinks) link.detach(0);
        for (circular_connector& link : cell->nodeLinks) link.detach(0);
        for (int i = 0; i < createdCount; ++i) fc_link::deleteEdgeIfFree(created[i], false);
      } catch (...) {
      }
    }
    if (cell) cells->discard(cell);
    fc_out_log::rethrowTagged("cell.1001225");
  }
}

bool Mesh::anyCellFaceHasMark(std::uint64_t mask) const {
  // A null list means there are no cells. The cast relies on the cells pool holding only Cell
  // children.
  const de_list* const list = cells->children();
  if (!list) return false;
  for (DE* child : *list) {
    const Cell* const cell = static_cast<const Cell*>(child);
    for (const std::uint64_t word : cell->faceMarks)
      if (word & mask) return true;
  }
  return false;
}

// ---- Wire

template <class P> Wire<P>::Wire() {
  registerId();
  nodes = addPool<ContTyped<Node<P>>>(this);
  edgeWires = addPool<ContTyped<EdgeWire<P>>>(this);
}

// Unlike the other containers, a wire has no grid to delete.
template <class P> Wire<P>::~Wire() { releaseQuietly(this); }

// Instantiated here for both point types, to match the extern declarations in the header.
template class Facet<R3>;
template class Facet<R2>;
template class Wire<R3>;
template class Wire<R2>;
