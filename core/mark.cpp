/*
 * Sets, clears, counts and tests mark bits on the children of a container, on the face-edge and
 * cell-face words with their twins, and on the elements met in the ring of links at a node.
 * Container passes go through forEachChild, which fails on a null container and treats a missing
 * child list as empty. Node passes go through forEachAround, which walks the node's circular
 * connector ring and filters it by owner type id. An edge or face met from both sides is written
 * once, by the side handlesEdge or the id test picks. Every public pass rethrows any exception
 * through fc_out_log::rethrowTagged with a tag string.
 */
#include "core/mark.h"

#include <cmath>
#include <deque>

#include "services/out_log.h"

namespace {

// These alias MARK_MESH1 and MARK_MESH2, so the flood fill clears both bits on every cell on entry
// and on exit; any other use of them on cells does not survive it.
constexpr std::uint64_t kVisited = MARK_MESH1;   // flood fill: reached
constexpr std::uint64_t kExpanded = MARK_MESH2;  // flood fill: neighbours looked at

// A null container fails at once; a null child list is passed back for the caller to treat as
// empty.
const de_list* childrenOf(const DE* container) {
  if (!container) fc_out_log::fail();
  return container->children();
}

// Calls visit(child) for every child of the container, in order.
template <class T, class Visit> void forEachChild(const DE* container, Visit visit) {
  const de_list* const list = childrenOf(container);
  if (!list) return;
  for (DE* child : *list) visit(static_cast<T*>(child));
}

// Calls visit(owner, slot) for every ring link at the node whose owner has the type id.
template <class T, class Visit> void forEachAround(const Node<R3>* node, int typeId, Visit visit) {
  if (!node) fc_out_log::fail();
  // The hub is a sentinel: the walk starts at hub.next and stops on returning to it, so an empty
  // ring visits nothing. The slot is the node's place in the owner, which callers use as face
  // corner, edge end or cell node index.
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next)
    if (link->ownerTypeId() == typeId) visit(static_cast<T*>(link->owner), int(link->slot));
}

// Whether this face handles its edge i when the edge is met from both sides.
bool handlesEdge(const Face<R3>* face, int i) {
  const Face<R3>* const other = face->neighbours[i].face;
  // The larger id wins, and an open edge is always handled by its only face. Example: faces 7 and
  // 4 share an edge; face 7 handles it and face 4 skips it.
  return !other || face->id >= other->id;
}

// The MARK_RIDGE4QUAD rule for one linked edge; true when it got the mark.
// Only the visiting face's quad membership counts, so an edge between a quad
// triangle and a lone triangle with a larger id is judged by its angle.
bool judgeRidge4Quad(Face<R3>* face, int i, double angle) {
  // A face whose quadEdge is 0, 1 or 2 is taken as a quad's triangle; it and a MARK_RIDGE edge get
  // the mark cleared on both words.
  if ((face->quadEdge >= 0 && face->quadEdge <= 2) || face->edgeHasMark(i, MARK_RIDGE)) {
    face->setEdgeMark(i, MARK_RIDGE4QUAD, false, true);
    return false;
  }
  const bool feature = fc_mark::isFeatureEdge(face, i, angle);
  // The verdict goes to both words, so the face across need not judge the edge again.
  face->setEdgeMark(i, MARK_RIDGE4QUAD, feature, true);
  return feature;
}

}  // namespace

// ---- Member operations on single words and children

bool DE::anyChildHasMark(std::uint64_t bits) const {
  // Only the children's object words are read; a container without a child list gives false.
  const de_list* const list = children();
  if (!list) return false;
  for (const DE* child : *list)
    if (child->mark & bits) return true;
  return false;
}

void DE::clearMarkOnChildren(std::uint64_t bits) {
  const de_list* const list = children();
  if (!list) return;
  for (DE* child : *list) child->mark &= ~bits;
}

// The action always reaches this face's word for edge i. It reaches the word across, at the
// neighbour's own index across.edge, only when alsoTwin is set and the edge is linked.
template <class P> void Face<P>::setEdgeMark(int i, std::uint64_t bits, bool set, bool alsoTwin) {
  const MarkAction action{bits, set};
  action.apply(edgeMarks[i]);
  const FaceEdgeT<P> across = neighbours[i];
  if (alsoTwin && across.face) action.apply(across.face->edgeMarks[across.edge]);
}
// Explicit instantiations, since the template body lives in this file.
template void Face<R3>::setEdgeMark(int, std::uint64_t, bool, bool);
template void Face<R2>::setEdgeMark(int, std::uint64_t, bool, bool);

// Works like Face::setEdgeMark for face f of 0..3; the twin word is at index across.face in the
// cell across.
void Cell::setFaceMark(int f, std::uint64_t bits, bool set, bool alsoTwin) {
  const MarkAction action{bits, set};
  action.apply(faceMarks[f]);
  const CellFace across = neighbours[f];
  if (alsoTwin && across.cell) action.apply(across.cell->faceMarks[across.face]);
}

void Cell::setMarkOnFaces(std::uint64_t bits, bool set) {
  for (int f = 0; f < 4; ++f) setFaceMark(f, bits, set, true);
}

// Only the first side with a face is written; its twin write covers the other side. Gives false
// when no side has a face.
template <class P> bool EdgeFacesT<P>::setEdgeMark(std::uint64_t bits, bool set) {
  for (const FaceEdgeT<P>& s : side) {
    if (!s.face) continue;
    s.face->setEdgeMark(s.edge, bits, set, true);
    return true;
  }
  return false;
}

template <class P> bool EdgeFacesT<P>::clearRidge4QuadOn(Node<P>* a, Node<P>* b) {
  // Clears MARK_RIDGE4QUAD on the edge a-b through whichever face EdgeFacesT finds; false when
  // none.
  return EdgeFacesT<P>(a, b, 1).setEdgeMark(MARK_RIDGE4QUAD, false);
}
template bool EdgeFacesT<R3>::setEdgeMark(std::uint64_t, bool);
template bool EdgeFacesT<R2>::setEdgeMark(std::uint64_t, bool);
template bool EdgeFacesT<R3>::clearRidge4QuadOn(Node<R3>*, Node<R3>*);
template bool EdgeFacesT<R2>::clearRidge4QuadOn(Node<R2>*, Node<R2>*);

// Only sets bits, never clears them, on the first linked cell side and its twin; false when no
// side has a cell.
bool FaceCells::setFaceMark(std::uint64_t bits) {
  for (const CellFace& s : side) {
    if (!s.cell) continue;
    s.cell->setFaceMark(s.face, bits, true, true);
    return true;
  }
  return false;
}

template <class P> bool Facet<P>::anyFaceEdgeHasMark(std::uint64_t bits) const {
  bool found = false;
  forEachChild<const Face<P>>(faces, [&](const Face<P>* face) {
    // The three edge words are ORed and tested together; once found is true, the remaining faces
    // are still visited but not read.
    found = found || ((face->edgeMarks[0] | face->edgeMarks[1] | face->edgeMarks[2]) & bits) != 0;
  });
  return found;
}
template bool Facet<R3>::anyFaceEdgeHasMark(std::uint64_t) const;
template bool Facet<R2>::anyFaceEdgeHasMark(std::uint64_t) const;

template <class P>
bool Node<P>::anyIncidentEdgeHasMark(std::uint64_t bits) const
  requires std::same_as<P, R3>
{
  bool found = false;
  forEachAround<const Face<R3>>(this, IDT_FACE, [&](const Face<R3>* face, int k) {
    // A linked incoming spoke is read as the outgoing spoke k of the face across, which is also in
    // the ring, so only an open incoming spoke is read here.
    const int incoming = (k + 2) % 3;
    found = found || (face->edgeMarks[k] & bits) ||
            (!face->neighbours[incoming].face && (face->edgeMarks[incoming] & bits));
  });
  return found;
}
template bool Node<R3>::anyIncidentEdgeHasMark(std::uint64_t) const;

namespace fc_mark {

void applyToFaceEdge(Face<R3>* face, int i, const MarkAction& action, bool alsoTwin) {
  face->setEdgeMark(i, action.mask, action.set, alsoTwin);
}

bool isFeatureEdge(const Face<R3>* face, int i, double angle) {
  // Any angle at or below 0 makes every edge a feature, one above pi makes none, and an open edge
  // is always one.
  if (angle <= 0.0) return true;
  if (angle > fc_math::pi) return false;
  const Face<R3>* const other = face->neighbours[i].face;
  if (!other) return true;
  R3 n1, n2;
  // A face without a normal, on either side, makes the edge a non-feature.
  if (!face->unitNormal(n1) || !other->unitNormal(n2)) return false;
  // Example: normals at right angles give acos(0) = pi/2, which is at least pi/4, so the edge is a
  // feature for angle pi/4.
  return std::acos(fc_math::cosAngle(n1, n2)) >= angle;
}

// ---- Container passes

int markChildren(DE* container, const MarkFilter& filter, const MarkAction& action) {
  try {
    int count = 0;
    // Every matching child counts, also one already in the action's target state.
    forEachChild<DE>(container, [&](DE* child) {
      if (!filter.matches(child->mark)) return;
      action.apply(child->mark);
      ++count;
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12081363");
  }
}

int countChildren(const DE* container, const MarkFilter& filter) {
  try {
    int count = 0;
    forEachChild<const DE>(container, [&](const DE* child) { count += filter.matches(child->mark) ? 1 : 0; });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.120813235");
  }
}

void markAllFaceEdges(Facet<R3>& facet, std::uint64_t bits, bool set) {
  // Every face of the surface is visited, so each edge word is reached from
  // its own face; writing the twin across as well would only touch each
  // neighbour a second time, out of memory order (the faces across an edge
  // are made far apart: on large surfaces that costs a cache miss a word).
  const MarkAction action{bits, set};
  forEachChild<Face<R3>>(facet.faces, [&](Face<R3>* face) {
    // Only this face's own words are written, with no twin write; each face is visited, so each
    // word is written exactly once.
    for (std::uint64_t& word : face->edgeMarks) action.apply(word);
  });
}

int markFaceEdges(Facet<R3>& facet, const MarkFilter& filter, const MarkAction& action) {
  try {
    int count = 0;
    forEachChild<Face<R3>>(facet.faces, [&](Face<R3>* face) {
      for (int i = 0; i < 3; ++i) {
        // Matching is tested when the face is visited, after earlier twin writes. Example: filter
        // {RIDGE, absent} with action set RIDGE counts a shared edge once, because the later side
        // already has RIDGE. Filter {RIDGE, present} counts it twice.
        if (!filter.matches(face->edgeMarks[i])) continue;
        applyToFaceEdge(face, i, action, true);
        ++count;
      }
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12081515");
  }
}

int countRequiredEdges(const Facet<R3>& facet) {
  try {
    int count = 0;
    forEachChild<const Face<R3>>(facet.faces, [&](const Face<R3>* face) {
      for (int i = 0; i < 3; ++i)
        if (handlesEdge(face, i) && face->edgeHasMark(i, MARK_REQUIRED)) ++count;
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12572554");
  }
}

int markRidge4QuadEdges(Facet<R3>& facet, double angle) {
  try {
    int count = 0;
    forEachChild<Face<R3>>(facet.faces, [&](Face<R3>* face) {
      for (int i = 0; i < 3; ++i)
        if (face->neighbours[i].face && handlesEdge(face, i) && judgeRidge4Quad(face, i, angle)) ++count;
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.120725154");
  }
}

int markCellsAroundMarkedNodes(Mesh& mesh, const MarkFilter& filter, const MarkAction& action) {
  try {
    int count = 0;
    forEachChild<Node<R3>>(mesh.nodes, [&](Node<R3>* node) {
      if (!filter.matches(node->mark)) return;
      count += markCellsAroundNode(node, action);
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12081363");
  }
}

int markNodesOfCellsAbove(Mesh& mesh, double limit, const MarkAction& action, int* cellCount) {
  try {
    // Nodes already in the target state are neither counted nor rewritten.
    const MarkFilter done = action.target();
    int cells = 0;
    int nodes = 0;
    forEachChild<Cell>(mesh.cells, [&](Cell* cell) {
      // The negated test also skips a cell whose value is NaN.
      if (!(cell->minDihedralCosine() > limit)) return;
      ++cells;
      for (int i = 0; i < 4; ++i) {
        Node<R3>* const node = cell->node(i);
        if (!node) fc_out_log::fail();
        // Boundary nodes are never changed. A node shared by several selected cells is counted
        // once, since later visits find it done.
        if (done.matches(node->mark) || node->isOnBoundary()) continue;
        action.apply(node->mark);
        ++nodes;
      }
    });
    if (cellCount) *cellCount = cells;
    return nodes;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12033102");
  }
}

int spreadNodeMarkOverEdges(Mesh& mesh, const MarkFilter& filter, const MarkAction& action) {
  try {
    // When the action would make its own targets match the filter, a marked
    // neighbour would spread the mark further in the same walk. The scratch
    // bit keeps the walk to one layer; the real action follows afterwards.
    // The scratch bit is always set, also for a clearing action: it only
    // names the nodes that the real action then changes.
    const bool scratch = action.mask == filter.mask && action.set == filter.present;
    const MarkAction working = scratch ? MarkAction{MARK_MESH1, true} : action;
    const MarkFilter done = working.target();
    int count = 0;
    forEachChild<Node<R3>>(mesh.nodes, [&](Node<R3>* node) {
      if (!filter.matches(node->mark)) return;
      forEachAround<Edge>(node, IDT_EDGE, [&](Edge* edge, int end) {
        Node<R3>* const far = edge->endNode(1 - end);
        // Matching nodes are never changed; a far node reached from several matching nodes is
        // written each time but counted once.
        if (!far || filter.matches(far->mark)) return;
        if (!done.matches(far->mark)) ++count;
        working.apply(far->mark);
      });
    });
    // The real action goes to every node carrying MARK_MESH1 after the walk; the bit itself is
    // left in place.
    if (scratch) markChildren(mesh.nodes, MarkFilter{MARK_MESH1, true}, action);
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12081363");
  }
}

int markCellsAroundBoundaryNodes(Mesh& mesh) {
  try {
    int count = 0;
    forEachChild<Node<R3>>(mesh.nodes, [&](Node<R3>* node) {
      // A cell touching several boundary nodes is counted once per node.
      if (node->isOnBoundary()) count += markCellsAroundNode(node, MarkAction{MARK_TO_DELETE, true});
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12081563");
  }
}

int markBoundaryNodes(Mesh& mesh, const MarkAction& action) {
  try {
    const MarkFilter done = action.target();
    int count = 0;
    forEachChild<Node<R3>>(mesh.nodes, [&](Node<R3>* node) {
      if (done.matches(node->mark) || !node->isOnBoundary()) return;
      action.apply(node->mark);
      ++count;
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12081363");
  }
}

int markCellsCloudsBoundedByMarkedFaces(Mesh& mesh, std::uint64_t faceMask) {
  try {
    const de_list* const cells = childrenOf(mesh.cells);
    if (!cells) return 0;
    auto clearScratch = [&] {
      for (DE* cell : *cells) cell->mark &= ~(kVisited | kExpanded);
    };
    // Scratch bits cleared and seeds marked visited in one pass.
    int count = 0;
    std::int64_t visited = 0;
    // The seeds are the cells carrying MARK_TO_DELETE; they start both the visited total and the
    // count.
    for (DE* cell : *cells) {
      cell->mark &= ~(kVisited | kExpanded);
      if (!(cell->mark & MARK_TO_DELETE)) continue;
      cell->mark |= kVisited;
      ++count;
      ++visited;
    }
    // Breadth first with a queue, never recursion: a million cells would
    // overflow the stack.
    std::deque<Cell*> queue;
    std::int64_t before;
    // The scan repeats until a full pass visits no new cell.
    do {
      before = visited;
      for (DE* start : *cells) {
        // Only cells visited but not yet expanded start a walk.
        if ((start->mark & (kVisited | kExpanded)) != kVisited) continue;
        queue.push_back(static_cast<Cell*>(start));
        while (!queue.empty()) {
          Cell* const m = queue.front();
          const bool mDeleted = (m->mark & MARK_TO_DELETE) != 0;
          for (int j = 0; j < 4; ++j) {
            Cell* const t = m->neighbours[j].cell;
            if (!t) continue;
            const bool barrier = (m->faceMarks[j] & faceMask) != 0;
            if (!(t->mark & kVisited)) {
              // The new state is m's state flipped when the face between is a barrier. Example: m
              // deleted and no barrier gives t deleted; m deleted across a barrier gives t kept.
              const bool deleted = mDeleted != barrier;
              t->setMark(MARK_TO_DELETE, deleted);
              t->mark |= kVisited;
              queue.push_back(t);
              ++visited;
              if (deleted) ++count;
            } else if ((mDeleted != ((t->mark & MARK_TO_DELETE) != 0)) != barrier) {
              fc_out_log::message(fc_out_log::MK_ALERT,
                                  "!!! Logical inconsistency during cells clouds identification "
                                  "(fc_mark::markCellsCloudsBoundedByMarkedFaces).",
                                  fc_out_log::TO_BOTH);
              clearScratch();
              return -1;
            }
          }
          // m is only popped after all four neighbours are checked, and only then marked expanded,
          // so a later scan skips it.
          m->mark |= kExpanded;
          queue.pop_front();
        }
      }
    } while (visited > before);
    clearScratch();
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12081363");
  }
}

// ---- Around a node

int markCellsAroundNode(Node<R3>* node, const MarkAction& action) {
  try {
    int count = 0;
    // The slot is unused; a cell is counted each time the ring holds a link for it.
    forEachAround<Cell>(node, IDT_R3_CELL, [&](Cell* cell, int) {
      action.apply(cell->mark);
      ++count;
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12084373");
  }
}

int markEdgesAroundNode(Node<R3>* node, const MarkAction& action) {
  try {
    int count = 0;
    forEachAround<Edge>(node, IDT_EDGE, [&](Edge* edge, int) {
      action.apply(edge->mark);
      ++count;
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12082373");
  }
}

int clearMeshMarksOnEdgesAroundNode(Node<R3>* node) {
  try {
    int count = 0;
    forEachAround<Edge>(node, IDT_EDGE, [&](Edge* edge, int) {
      edge->mark &= ~(MARK_MESH1 | MARK_MESH2 | MARK_MESH3);
      ++count;
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12082374");
  }
}

int markFaceEdgesAroundNode(Node<R3>* node, const MarkAction& action) {
  try {
    int count = 0;
    forEachAround<Face<R3>>(node, IDT_FACE, [&](Face<R3>* face, int k) {
      // The twin write makes a linked outgoing spoke one word, counted once.
      applyToFaceEdge(face, k, action, true);
      ++count;
      // An incoming spoke that is linked is the outgoing spoke of the face across.
      const int incoming = (k + 2) % 3;
      // An open incoming spoke has no face across whose outgoing spoke it would be, so it is
      // written here.
      if (!face->neighbours[incoming].face) {
        applyToFaceEdge(face, incoming, action, true);
        ++count;
      }
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12082373");
  }
}

int markNodeAndEdgeNeighbours(Node<R3>* node, const MarkAction& action) {
  try {
    int count = 0;
    forEachAround<Edge>(node, IDT_EDGE, [&](Edge* edge, int end) {
      Node<R3>* const far = edge->endNode(1 - end);
      // A null far end fails. The node itself is marked last and is not counted.
      if (!far) fc_out_log::fail();
      action.apply(far->mark);
      ++count;
    });
    action.apply(node->mark);
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12082363");
  }
}

int markCellFacesAroundNode(Node<R3>* node, std::uint64_t bits, bool set) {
  try {
    int count = 0;
    forEachAround<Cell>(node, IDT_R3_CELL, [&](Cell* cell, int n) {
      for (int f = 0; f < 4; ++f) {
        // Face n is skipped as the one face of the cell not at the node, which leaves the three
        // faces the header names.
        if (f == n) continue;
        const Cell* const other = cell->neighbours[f].cell;
        // Both cells at a shared face are around the node, so only the one whose id is not smaller
        // writes it.
        if (other && cell->id < other->id) continue;
        cell->setFaceMark(f, bits, set, true);
        ++count;
      }
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.120323");
  }
}

int markFacesAroundNode(Node<R3>* node, const MarkAction& action, std::uint64_t skipBits) {
  try {
    int count = 0;
    forEachAround<Face<R3>>(node, IDT_FACE, [&](Face<R3>* face, int) {
      if (skipBits != 0 && (face->mark & skipBits)) return;
      action.apply(face->mark);
      ++count;
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.125323");
  }
}

bool nodeTouchesMarkedFace(const Node<R3>* node) {
  try {
    if (node == nullptr) fc_out_log::fail();
    for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next)
      if (link->ownerTypeId() == IDT_FACE && link->owner->hasMark(MARK_LOCAL1)) return true;
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.1253323");
  }
}

int markRidge4QuadAroundNode(Node<R3>* node, double angle) {
  try {
    int count = 0;
    forEachAround<Face<R3>>(node, IDT_FACE, [&](Face<R3>* face, int k) {
      const int opposite = (k + 1) % 3;
      // The opposite edge is judged without the id rule, so each face around the node writes its
      // opposite edge and the twin.
      if (face->neighbours[opposite].face && judgeRidge4Quad(face, opposite, angle)) ++count;
      // A spoke is shared by two faces around the node: the one with the larger id judges it.
      for (const int spoke : {k, (k + 2) % 3})
        if (face->neighbours[spoke].face && handlesEdge(face, spoke) && judgeRidge4Quad(face, spoke, angle))
          ++count;
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.12072554");
  }
}

int markNeighbourNodes(Node<R3>* node, const MarkAction& action) {
  try {
    if (node == nullptr) fc_out_log::fail();
    int count = 0;
    fc_ring::forEachNeighbour(node, [&](Node<R3>* n) {
      // Null neighbours and nodes carrying MARK_REQUIRED or MARK_RIDGE are left alone.
      if (n == nullptr || n->hasMark(MARK_REQUIRED | MARK_RIDGE)) return;
      const std::uint64_t before = n->mark;
      action.apply(n->mark);
      // Only real changes count, so neighbours already in the target state add nothing.
      if (n->mark != before) ++count;
    });
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mark.1255323");
  }
}

}  // namespace fc_mark
