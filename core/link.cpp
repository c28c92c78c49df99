#include "core/link.h"

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "services/daf.h"
#include "services/out_log.h"

// ---- Face neighbour links

template <class P> bool FaceEdgeT<P>::link(FaceEdgeT x, FaceEdgeT y) {
  try {
    if (!x.face || !y.face || x.edge > 2 || y.edge > 2) fc_out_log::fail();
    if (x.face->neighbours[x.edge].face || y.face->neighbours[y.edge].face) return false;
    x.face->neighbours[x.edge] = y;
    y.face->neighbours[y.edge] = x;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.42312771");
  }
}
template bool FaceEdgeT<R3>::link(FaceEdgeT<R3>, FaceEdgeT<R3>);
template bool FaceEdgeT<R2>::link(FaceEdgeT<R2>, FaceEdgeT<R2>);

template <class P> bool Face<P>::unlinkEdge(int i) {
  try {
    if (i < 0 || i > 2) fc_out_log::fail();
    const FaceEdgeT<P> across = neighbours[i];
    if (!across.face) return false;
    Face* const g = across.face;
    // Unlinking the diagonal ends the quad, unless either triangle is locked.
    const bool endsQuad = !hasMark(MARK_AUTODISCONNECT_LOCK) && quadEdge >= 0 &&
                          neighbours[quadEdge].face == g && !g->hasMark(MARK_AUTODISCONNECT_LOCK);
    g->neighbours[across.edge] = {};
    if (endsQuad && g->quadEdge == across.edge) g->quadEdge = -1;
    neighbours[i] = {};
    if (endsQuad && quadEdge == i) quadEdge = -1;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.42303375");
  }
}

template <class P> void Face<P>::mergeEdgeMarksWithTwin(int i) {
  const FaceEdgeT<P> across = neighbours[i];
  if (!across.face) return;
  across.face->edgeMarks[across.edge] |= edgeMarks[i];
  edgeMarks[i] |= across.face->edgeMarks[across.edge];
}

namespace {

// Deletes each distinct node of the list that was left free.
template <class P, std::size_t N> void deleteFreeNodes(Node<P>* const (&nodes)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i; ++j) seen = seen || nodes[j] == nodes[i];
    if (!seen) fc_link::deleteNodeIfFree(nodes[i]);
  }
}

template <class P> void disconnectFace(Face<P>* face, bool deleteFree) {
  try {
    Node<P>* const nodes[3] = {face->cornerNode(0), face->cornerNode(1), face->cornerNode(2)};
    for (circular_connector& corner : face->corners) corner.detach(0);
    for (int i = 0; i < 3; ++i)
      if (face->neighbours[i].face) face->unlinkEdge(i);
    if (deleteFree) deleteFreeNodes(nodes);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.405105014");
  }
}

template <class P> bool connectFaceT(Face<P>* face, Node<P>* a, Node<P>* b, Node<P>* c) {
  try {
    if (!face || !a || !b || !c) fc_out_log::fail();
    for (int i = 0; i < 3; ++i)
      if (face->corners[i].isAttached() || face->neighbours[i].face) fc_out_log::fail();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.40510512014");
  }
  // A face on a repeated node would be its own neighbour.
  if (a == b || b == c || a == c) return false;
  Node<P>* const nodes[3] = {a, b, c};
  EdgeFacesT<P> sides[3];
  for (int l = 0; l < 3; ++l) {
    sides[l] = EdgeFacesT<P>(nodes[l], nodes[(l + 1) % 3], 1);
    if (sides[l].side[0].face) return false;
  }
  for (int l = 0; l < 3; ++l) face->corners[l].join(&nodes[l]->hub);
  for (int l = 0; l < 3; ++l)
    if (sides[l].side[1].face)
      FaceEdgeT<P>::link(sides[l].side[1], {face, static_cast<std::uint8_t>(l)});
  for (int l = 0; l < 3; ++l) face->mergeEdgeMarksWithTwin(l);
  return true;
}

// The neighbour entry across edge e must be answered from the other side.
template <class P> void requireBackLink(const Face<P>* face, int e) {
  const FaceEdgeT<P> across = face->neighbours[e];
  if (!across.face->neighbours[across.edge].face) fc_out_log::fail();
}

template <class P> void relinkFaceCornerT(Face<P>* face, int k) {
  try {
    const int edges[2] = {(k + 2) % 3, k};
    for (const int e : edges) {
      const int n = (e + 1) % 3;
      Node<P>* const from = face->cornerNode(e);
      Node<P>* const to = face->cornerNode(n);
      if (from && to) {
        if (face->neighbours[e].face) {
          requireBackLink(face, e);
          continue;
        }
        const EdgeFacesT<P> sides(from, to, 0);
        if (sides.side[0].face != face) fc_out_log::fail();
        const FaceEdgeT<P> other = sides.side[1];
        if (other.face) {
          if (other.opposite().face) fc_out_log::fail();
          FaceEdgeT<P>::link(other, {face, static_cast<std::uint8_t>(e)});
        }
        face->mergeEdgeMarksWithTwin(e);
      } else if (face->neighbours[e].face) {
        requireBackLink(face, e);
        face->unlinkEdge(e);
      }
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.40512453");
  }
}

template <class P> bool connectEdgeWireT(EdgeWire<P>* edgeWire, Node<P>* a, Node<P>* b) {
  try {
    if (!edgeWire || !a || !b) fc_out_log::fail();
    if (a == b || edgeWire->ends[0].isAttached() || edgeWire->ends[1].isAttached()) return false;
    edgeWire->ends[0].join(&a->hub);
    edgeWire->ends[1].join(&b->hub);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.405105014");
  }
}

template <class P> void disconnectEdgeWireT(EdgeWire<P>* edgeWire) {
  try {
    Node<P>* const nodes[2] = {edgeWire->endNode(0), edgeWire->endNode(1)};
    edgeWire->ends[0].detach(0);
    edgeWire->ends[1].detach(0);
    deleteFreeNodes(nodes);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.405105014");
  }
}

template <class P> int deleteNodeIfFreeT(Node<P>* node) {
  try {
    if (!node || node->hub.hasMembers() || node->hasMark(MARK_AUTODELETE_LOCK)) return 0;
    delete node;
    return 1;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.408098110011");
  }
}

}  // namespace

template <class P>
void Face<P>::disconnect(bool deleteFree)
  requires std::same_as<P, R3>
{
  disconnectFace(this, deleteFree);
}

template <class P>
void Face<P>::disconnect()
  requires std::same_as<P, R2>
{
  disconnectFace(this, true);
}

template bool Face<R3>::unlinkEdge(int);
template bool Face<R2>::unlinkEdge(int);
template void Face<R3>::mergeEdgeMarksWithTwin(int);
template void Face<R2>::mergeEdgeMarksWithTwin(int);
template void Face<R3>::disconnect(bool);
template void Face<R2>::disconnect();

namespace fc_link {

bool connectFace(Face<R3>* face, Node<R3>* a, Node<R3>* b, Node<R3>* c) {
  return connectFaceT(face, a, b, c);
}
bool connectFaceR2(Face<R2>* face, Node<R2>* a, Node<R2>* b, Node<R2>* c) {
  return connectFaceT(face, a, b, c);
}

void relinkFaceCorner(Face<R3>* face, int k) { relinkFaceCornerT(face, k); }
void relinkFaceCornerR2(Face<R2>* face, int k) { relinkFaceCornerT(face, k); }

bool connectEdgeWireR2(EdgeWire<R2>* edgeWire, Node<R2>* a, Node<R2>* b) {
  return connectEdgeWireT(edgeWire, a, b);
}
bool connectEdgeWireR3(EdgeWire<R3>* edgeWire, Node<R3>* a, Node<R3>* b) {
  return connectEdgeWireT(edgeWire, a, b);
}
void disconnectEdgeWireR2(EdgeWire<R2>* edgeWire) { disconnectEdgeWireT(edgeWire); }
void disconnectEdgeWireR3(EdgeWire<R3>* edgeWire) { disconnectEdgeWireT(edgeWire); }

int deleteNodeIfFree(Node<R3>* node) { return deleteNodeIfFreeT(node); }
int deleteNodeIfFree(Node<R2>* node) { return deleteNodeIfFreeT(node); }

namespace {

void notifyNode(Node<R3>* node, std::int32_t kind) {
  if (!node) return;
  DEEvent event;
  event.kind = kind;
  node->notify(event, 0);
}

}  // namespace

void disconnect_face_node(Face<R3>* face, int k, bool deleteNode) {
  try {
    if (!face || k < 0 || k > 2) fc_out_log::fail();
    Node<R3>* const node = face->cornerNode(k);
    if (!node) fc_out_log::fail();
    // With the owner told, the face drops the links of its two edges at k.
    face->corners[k].detach(1);
    if (deleteNode) deleteNodeIfFree(node);
    // Their edges toward the corner may have opened: their cached flags go.
    notifyNode(face->cornerNode((k + 1) % 3), 3);
    notifyNode(face->cornerNode((k + 2) % 3), 3);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.405105014");
  }
}

bool connect_face_node(Face<R3>* face, int k, Node<R3>* node) {
  try {
    if (!face || !node || k < 0 || k > 2 || face->corners[k].isAttached()) fc_out_log::fail();
    Node<R3>* const next = face->cornerNode((k + 1) % 3);
    Node<R3>* const prev = face->cornerNode((k + 2) % 3);
    if (!next || !prev) fc_out_log::fail();
    if (node == next || node == prev) return false;
    // Edge (k + 2) mod 3 runs from prev to the node, edge k from the node to next.
    const int edges[2] = {(k + 2) % 3, k};
    const EdgeFaces sides[2] = {EdgeFaces(prev, node, 1), EdgeFaces(node, next, 1)};
    for (const EdgeFaces& side : sides)
      if (side.side[0].face) return false;
    face->corners[k].join(&node->hub);
    for (int s = 0; s < 2; ++s) {
      const FaceEdge across = sides[s].side[1];
      if (!across.face) continue;
      if (!FaceEdge::link(across, {face, static_cast<std::uint8_t>(edges[s])})) fc_out_log::fail();
      face->mergeEdgeMarksWithTwin(edges[s]);
    }
    DEEvent moved;
    moved.kind = 1;
    face->notify(moved, 0);
    for (int c = 0; c < 3; ++c) notifyNode(face->cornerNode(c), 3);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.40510512014");
  }
}

int deleteEdgeIfFree(Edge* edge, bool deleteFree) {
  try {
    if (!edge || edge->hub.hasMembers() || edge->hasMark(MARK_AUTODELETE_LOCK)) return 0;
    edge->disconnect(deleteFree);
    delete edge;
    return 1;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.408093410011");
  }
}

}  // namespace fc_link

// ---- Volume edges

bool Edge::connect(Node<R3>* a, Node<R3>* b) {
  try {
    if (!a || !b) fc_out_log::fail();
    if (a == b || ends[0].isAttached() || ends[1].isAttached()) return false;
    if (hub.hasMembers()) fc_out_log::fail();
    ends[0].join(&a->hub);
    ends[1].join(&b->hub);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.405105014");
  }
}

void Edge::disconnect(bool deleteFree) {
  try {
    if (hub.hasMembers()) fc_out_log::fail();
    Node<R3>* const nodes[2] = {endNode(0), endNode(1)};
    ends[0].detach(0);
    ends[1].detach(0);
    if (deleteFree) deleteFreeNodes(nodes);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.405105014");
  }
}

bool Edge::detachEnd(int i) {
  try {
    if (i < 0 || i > 1 || hub.hasMembers()) fc_out_log::fail();
    if (!ends[i].isAttached()) return false;
    ends[i].detach(0);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.42351014");
  }
}

bool Edge::attachEnd(int i, Node<R3>* node) {
  try {
    if (i < 0 || i > 1 || !node || hub.hasMembers()) fc_out_log::fail();
    if (ends[i].isAttached() || endNode(1 - i) == node) return false;
    ends[i].join(&node->hub);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.403305014");
  }
}

template <class P>
Edge* Node<P>::edgeTo(const Node* other) const
  requires std::same_as<P, R3>
{
  try {
    if (!other) return nullptr;
    // The edge is in both rings (a mesh holds one edge per pair of nodes):
    // the shorter ring finds it, or settles that there is none. An edge's
    // far end is in the other ring exactly when its hub is that ring's hub.
    const bool mine = hub.members <= other->hub.members;
    const circular_connector* const walked = mine ? &hub : &other->hub;
    const circular_connector* const target = mine ? &other->hub : &hub;
    for (const circular_connector* link = walked->next; link != walked; link = link->next) {
      if (link->ownerTypeId() != Edge::kTypeId) continue;
      Edge* const edge = static_cast<Edge*>(link->owner);
      if (edge->ends[link->slot == 1 ? 0 : 1].hub == target) return edge;
    }
    return nullptr;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.42300971");
  }
}
template Edge* Node<R3>::edgeTo(const Node<R3>*) const;

// ---- Cells

bool CellFace::link(CellFace x, CellFace y) {
  try {
    if (!x.cell || !y.cell || x.face < 0 || x.face > 3 || y.face < 0 || y.face > 3)
      fc_out_log::fail();
    if (x.cell->neighbours[x.face].cell || y.cell->neighbours[y.face].cell) return false;
    x.cell->neighbours[x.face] = y;
    y.cell->neighbours[y.face] = x;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.42312775");
  }
}

bool Cell::unlinkFace(int f) {
  try {
    if (f < 0 || f > 3) fc_out_log::fail();
    const CellFace across = neighbours[f];
    if (!across.cell) return false;
    across.cell->neighbours[across.face] = {};
    neighbours[f] = {};
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.42303115");
  }
}

namespace {

// The volume mesh whose node pool holds the node, or null.
Mesh* meshOfNode(const Node<R3>* node) {
  return node->parent ? de::toMesh(node->parent->parent) : nullptr;
}

// What connecting a cell needs to know of the rings around its four nodes:
// the cells on both sides of each of its faces, as FaceCells in mode 1 finds
// them, and the edges that already join its nodes, as Node::edgeTo finds
// them. In a valid mesh each answer is unique (one edge per pair of nodes, at
// most one cell on each side of a face), so it may come from the ring of any
// node the question holds. Short rings are walked one after the other;
// should one be long, each question goes to the shortest ring that holds it.
struct CellSurroundings {
  CellFace across[4][2];
  Edge* edges[6] = {};
};

// The questions whose face row starts at node `at` and the edges that leave
// it, answered from its ring alone: the ring is walked once for all of them,
// so three walks (nodes 0, 1, 2) do the work of ten; for short rings.
void scanRing(Node<R3>* const nodes[4], int at, CellSurroundings& out) {
  int faces[4];
  int faceCount = 0;
  for (int l = 0; l < 4; ++l)
    if (fc_tet::faceNode[l][0] == at) faces[faceCount++] = l;
  // The edges that leave this node, and the hub each must reach.
  int edges[3];
  const circular_connector* edgeTargets[3];
  int edgeCount = 0;
  for (int e = 0; e < 6; ++e)
    if (fc_tet::edgeNode[e][0] == at) {
      edgeTargets[edgeCount] = &nodes[fc_tet::edgeNode[e][1]]->hub;
      edges[edgeCount++] = e;
    }
  const circular_connector* const hubs[4] = {&nodes[0]->hub, &nodes[1]->hub, &nodes[2]->hub, &nodes[3]->hub};
  bool answered[4 + 6] = {};
  int openFaces = faceCount;
  int openEdges = edgeCount;
  const circular_connector* const hub = hubs[at];
  for (const circular_connector* link = hub->next; link != hub && openFaces + openEdges > 0; link = link->next) {
    const int type = link->ownerTypeId();
    if (type == Cell::kTypeId) {
      if (openFaces == 0) continue;
      Cell* const cell = static_cast<Cell*>(link->owner);
      const int ja = link->slot;
      // The cell's nodes at the positions of face row ja, read once for all
      // open face questions. Each of our nodes is looked for at the first
      // position of the row that holds it, as FaceCells::matchCell does.
      const int* const row = fc_tet::faceNode[ja];
      const circular_connector* const h0 = cell->nodeLinks[row[0]].hub;
      const circular_connector* const h1 = cell->nodeLinks[row[1]].hub;
      const circular_connector* const h2 = cell->nodeLinks[row[2]].hub;
      const auto positionOf = [&](int i) {
        const circular_connector* const target = hubs[i];
        return h0 == target ? row[0] : h1 == target ? row[1] : h2 == target ? row[2] : -1;
      };
      for (int q = 0; q < faceCount; ++q) {
        const int l = faces[q];
        if (answered[l]) continue;
        const int jb = positionOf(fc_tet::faceNode[l][1]);
        if (jb < 0) continue;
        const int jc = positionOf(fc_tet::faceNode[l][2]);
        // Our nodes are distinct, so jb and jc differ from each other and
        // (being in row ja) from ja.
        if (jc < 0) continue;
        const int jd = 6 - ja - jb - jc;
        const int s = fc_tet::rowSides.side[ja][jb][jc];
        out.across[l][s] = {cell, jd};
        out.across[l][1 - s] = cell->neighbours[jd];
        answered[l] = true;
        --openFaces;
      }
    } else if (type == Edge::kTypeId) {
      if (openEdges == 0) continue;
      Edge* const edge = static_cast<Edge*>(link->owner);
      const circular_connector* const otherEnd = edge->ends[link->slot == 1 ? 0 : 1].hub;
      for (int q = 0; q < edgeCount; ++q) {
        if (otherEnd != edgeTargets[q] || answered[4 + edges[q]]) continue;
        out.edges[edges[q]] = edge;
        answered[4 + edges[q]] = true;
        --openEdges;
      }
    }
  }
}

// Each question from the ring of the node it holds that has the fewest
// links, the rings walked one after the other, each only until its
// questions are answered: a ring walked to its end settles those still open
// (no such cell or edge). A node of very high valence (a corner of the
// initial box, the apex of a long run of fan flips, a node on a wall far
// thinner than the cells) is then walked only for a question all of whose
// nodes have rings as long.
void scanShortestRings(Node<R3>* const nodes[4], CellSurroundings& out) {
  const circular_connector* const hubs[4] = {&nodes[0]->hub, &nodes[1]->hub, &nodes[2]->hub, &nodes[3]->hub};
  // Questions: bit l for face l (the face opposite node l holds the other
  // three), bit 4 + e for edge e; each goes to the ring that answers it.
  unsigned assigned[4] = {};
  const auto assign = [&](unsigned bit, const int* held, int count) {
    int best = held[0];
    for (int i = 1; i < count; ++i)
      if (hubs[held[i]]->members < hubs[best]->members) best = held[i];
    assigned[best] |= bit;
  };
  for (int l = 0; l < 4; ++l) assign(1u << l, fc_tet::faceNode[l], 3);
  for (int e = 0; e < 6; ++e) assign(1u << (4 + e), fc_tet::edgeNode[e], 2);
  for (int w = 0; w < 4; ++w) {
    unsigned open = assigned[w];
    for (const circular_connector* link = hubs[w]->next; link != hubs[w] && open != 0; link = link->next) {
      const int type = link->ownerTypeId();
      if (type == Cell::kTypeId) {
        if ((open & 0xFu) == 0) continue;
        Cell* const cell = static_cast<Cell*>(link->owner);
        // Where each of our nodes sits in the cell (-1: not in it).
        int position[4];
        for (int i = 0; i < 4; ++i) {
          position[i] = -1;
          if (i == w) {
            position[i] = link->slot;
            continue;
          }
          for (int j = 0; j < 4; ++j)
            if (j != link->slot && cell->nodeLinks[j].hub == hubs[i]) {
              position[i] = j;
              break;
            }
        }
        for (int l = 0; l < 4; ++l) {
          if (!(open & (1u << l))) continue;
          const int* const face = fc_tet::faceNode[l];
          const int ja = position[face[0]], jb = position[face[1]], jc = position[face[2]];
          if (ja < 0 || jb < 0 || jc < 0) continue;
          const int jd = 6 - ja - jb - jc;
          const int s = fc_tet::rowSides.side[ja][jb][jc];
          out.across[l][s] = {cell, jd};
          out.across[l][1 - s] = cell->neighbours[jd];
          open &= ~(1u << l);
        }
      } else if (type == Edge::kTypeId) {
        if ((open >> 4) == 0) continue;
        Edge* const edge = static_cast<Edge*>(link->owner);
        const circular_connector* const otherEnd = edge->ends[link->slot == 1 ? 0 : 1].hub;
        for (int e = 0; e < 6; ++e) {
          if (!(open & (1u << (4 + e)))) continue;
          const int other = fc_tet::edgeNode[e][0] == w ? fc_tet::edgeNode[e][1] : fc_tet::edgeNode[e][0];
          if (otherEnd != hubs[other]) continue;
          out.edges[e] = edge;
          open &= ~(1u << (4 + e));
        }
      }
    }
  }
}

}  // namespace

bool Cell::connect(Node<R3>* const nodes[4]) {
  int step = 0;
  bool changed = false;
  Edge* created[6] = {};
  int createdCount = 0;
  try {
    for (int i = 0; i < 4; ++i)
      if (!nodes[i] || nodeLinks[i].isAttached() || neighbours[i].cell) fc_out_log::fail();
    // A cell on a repeated node would need an edge from a node to itself.
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (nodes[i] == nodes[j]) return false;

    step = 1;
    CellSurroundings around;
    constexpr int kShortRing = 96;  // links; a common node has some 40 cells and edges
    // Short rings: the three walks of scanRing. With a long one among them
    // the questions go to the shortest rings that hold them.
    if (nodes[0]->hub.members <= kShortRing && nodes[1]->hub.members <= kShortRing &&
        nodes[2]->hub.members <= kShortRing)
      for (int at = 0; at < 3; ++at) scanRing(nodes, at, around);
    else
      scanShortestRings(nodes, around);
    step = 2;
    for (int l = 0; l < 4; ++l)
      if (around.across[l][0].cell) return false;

    step = 3;
    changed = true;
    for (int i = 0; i < 4; ++i) nodeLinks[i].join(&nodes[i]->hub);

    step = 4;
    for (int e = 0; e < 6; ++e) {
      Edge* edge = around.edges[e];
      if (!edge) {
        Node<R3>* const a = nodes[fc_tet::edgeNode[e][0]];
        Node<R3>* const b = nodes[fc_tet::edgeNode[e][1]];
        Mesh* const mesh = meshOfNode(a);
        if (!mesh) fc_out_log::fail();
        // The ring walk above found no edge from a to b, and the edges
        // created since join other pairs: createEdge without its own walk.
        edge = mesh->addEdge(a, b, false);
        if (!edge) fc_out_log::fail();
        created[createdCount++] = edge;
      }
      edgeLinks[e].join(&edge->hub);
    }

    step = 5;
    for (int l = 0; l < 4; ++l)
      if (around.across[l][1].cell) CellFace::link(around.across[l][1], {this, l});

    step = 6;
    for (int l = 0; l < 4; ++l) {
      const CellFace other = neighbours[l];
      if (!other.cell) continue;
      other.cell->faceMarks[other.face] |= faceMarks[l];
      faceMarks[l] |= other.cell->faceMarks[other.face];
    }
    step = 7;
    return true;
  } catch (...) {
    // Undo every change of this call, so that no half-connected cell stays
    // in the rings (its slot is the caller's to give back).
    if (changed) {
      try {
        for (int l = 0; l < 4; ++l) unlinkFace(l);
        for (circular_connector& link : edgeLinks) link.detach(0);
        for (circular_connector& link : nodeLinks) link.detach(0);
        for (int i = 0; i < createdCount; ++i) fc_link::deleteEdgeIfFree(created[i], false);
      } catch (...) {
      }
    }
    fc_out_log::message(fc_out_log::MK_INTERNAL, "error_counter = " + fc_daf::formatInt(step),
                        fc_out_log::TO_BOTH);
    fc_out_log::rethrowTagged("fc_link.405109324");
  }
}

void Cell::detachNode(int k) {
  try {
    if (k < 0 || k > 3 || !nodeLinks[k].isAttached()) fc_out_log::fail();
    if (supercell) {
      fc_element_hooks::destroySupercell(supercell);
      supercell = nullptr;
    }
    nodeLinks[k].detach(0);
    Edge* edges[3];
    for (int j = 0; j < 3; ++j) {
      const int e = edgeAtNode(k, j);
      edges[j] = edge(e);
      edgeLinks[e].detach(0);
    }
    for (int g = 0; g < 4; ++g)
      if (g != k && neighbours[g].cell) unlinkFace(g);
    state &= static_cast<std::uint8_t>(~0x06);  // no sphere or box without the corner
    for (Edge* e : edges)
      if (e) fc_link::deleteEdgeIfFree(e, false);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.4053515014");
  }
}

bool Cell::attachNode(int k, Node<R3>* node) {
  try {
    if (k < 0 || k > 3 || !node || nodeLinks[k].isAttached()) fc_out_log::fail();
    Node<R3>* nodes[4];
    for (int i = 0; i < 4; ++i) {
      nodes[i] = i == k ? node : this->node(i);
      if (!nodes[i] || (i != k && nodes[i] == node)) fc_out_log::fail();
    }
    // The cell across each face at the slot: a cell around the node holding
    // the face's other two nodes, listing the three the other way round.
    CellFace across[4];
    for (int g = 0; g < 4; ++g) {
      if (g == k) continue;
      const int* row = fc_tet::faceNode[g];
      for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
        if (link->ownerTypeId() != Cell::kTypeId || link->owner == this) continue;
        Cell* const other = static_cast<Cell*>(link->owner);
        int at[3];
        bool holds = true;
        for (int j = 0; j < 3 && holds; ++j) {
          at[j] = -1;
          for (int i = 0; i < 4; ++i)
            if (other->node(i) == nodes[row[j]]) at[j] = i;
          holds = at[j] >= 0;
        }
        if (!holds) continue;
        const int h = 6 - at[0] - at[1] - at[2];
        if (fc_tet::rowSides.side[at[0]][at[1]][at[2]] == 0 || across[g].cell || other->neighbours[h].cell)
          return false;
        across[g] = {other, h};
      }
    }
    Mesh* const mesh = meshOfNode(node);
    if (!mesh) fc_out_log::fail();
    nodeLinks[k].join(&node->hub);
    for (int j = 0; j < 3; ++j) {
      const int e = edgeAtNode(k, j);
      Node<R3>* const far = nodes[fc_tet::edgeNode[e][0] == k ? fc_tet::edgeNode[e][1] : fc_tet::edgeNode[e][0]];
      Edge* edge = node->edgeTo(far);
      if (!edge) edge = mesh->createEdge(node, far);
      if (!edge) fc_out_log::fail();
      edgeLinks[e].join(&edge->hub);
    }
    for (int g = 0; g < 4; ++g) {
      if (!across[g].cell) continue;
      CellFace::link(across[g], {this, g});
      std::uint64_t& theirs = across[g].cell->faceMarks[across[g].face];
      theirs |= faceMarks[g];
      faceMarks[g] |= theirs;
    }
    state &= static_cast<std::uint8_t>(~0x06);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.409071014");
  }
}

void Cell::disconnect(bool deleteFree, bool deleteFreeEdges) {
  try {
    if (supercell) {
      fc_element_hooks::destroySupercell(supercell);
      supercell = nullptr;
    }
    Node<R3>* nodes[4];
    for (int i = 0; i < 4; ++i) {
      nodes[i] = node(i);
      nodeLinks[i].detach(0);
    }
    state &= static_cast<std::uint8_t>(~0x04);  // no box without corners
    Edge* edges[6];
    for (int e = 0; e < 6; ++e) {
      edges[e] = edge(e);
      edgeLinks[e].detach(0);
    }
    for (int f = 0; f < 4; ++f)
      if (neighbours[f].cell) unlinkFace(f);
    // Edges first, so that a node only those edges used goes too.
    if (deleteFreeEdges)
      for (int e = 0; e < 6; ++e) {
        bool seen = false;
        for (int j = 0; j < e; ++j) seen = seen || edges[j] == edges[e];
        if (!seen) fc_link::deleteEdgeIfFree(edges[e], false);
      }
    if (deleteFree) deleteFreeNodes(nodes);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_link.4052304");
  }
}
