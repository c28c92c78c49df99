/*
 * Exercises the calls that link faces, cells, edges and wire edges to their nodes and to their
 * neighbours across shared edges and faces, on surface, planar, volume and wire fixtures. Each
 * test builds a small mesh, links or unlinks elements, then checks neighbour records, merged
 * marks, node rings and pool counts, and most end with consistency::isConsistent. Refused calls
 * must leave pools and rings as they were, which PoolState, ringSize or a consistency snapshot
 * captures. Bad calls must throw an int and write a tagged line, which logged or
 * ScopedLog::contains finds.
 */
#include "core/link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "services/out_log.h"
#include "recording_grid.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"

namespace {

// True when any captured log line contains text as a substring, so a tag can be checked without
// matching the rest of the line.
bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Follows next from the hub until it comes back to the hub, so the hub itself is not counted and a
// node no element uses gives 0.
template <class P> std::uint64_t ringSize(const Node<P>* node) {
  std::uint64_t count = 0;
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) ++count;
  return count;
}

// What a refused creation must leave as it was (a first block may be taken).
struct PoolState {
  std::uint64_t children, slotsInUse;
  // Slots in use are capacity minus freeCount, so a slot taken but never inserted as a child still
  // shows, while a new block whose slots are all free does not.
  explicit PoolState(const de_pool& pool)
      : children(pool.childCount()), slotsInUse(pool.capacity - pool.freeCount) {}
  bool operator==(const PoolState&) const = default;
};

TEST(ConnectFace, LinksAcrossAReversedEdgeAndRefusesAThirdFaceEitherWay) {
  Facet<R3> facet;
  Node<R3>* n[6];
  // The points (i, i*i, 0) lie on a parabola, so no three of the six are collinear.
  for (int i = 0; i < 6; ++i) n[i] = fixtures::addNode(*facet.nodes, R3{double(i), double(i * i), 0}, 2);
  Face<R3>* first = facet.addFace(n[0], n[1], n[2]);
  ASSERT_NE(first, nullptr);
  // A face created alone has no neighbour on any of its three edges.
  for (const FaceEdge& entry : first->neighbours) EXPECT_EQ(entry, FaceEdge{});
  first->edgeMarks[0] = MARK_RIDGE;

  // The second face is built in a raw pool slot and linked before it is inserted as a child; its
  // edge 0 runs 1 -> 0, the reverse of edge 0 of first.
  Face<R3>* second = ::new (facet.faces->allocate()) Face<R3>();
  second->edgeMarks[0] = MARK_REQUIRED;
  ASSERT_TRUE(fc_link::connectFace(second, n[1], n[0], n[3]));
  facet.faces->insertChild(second);
  // Linking records each face on the other's edge 0 and ORs the two edge words, so RIDGE and
  // REQUIRED end up on both sides.
  EXPECT_EQ(first->neighbours[0], (FaceEdge{second, 0}));
  EXPECT_EQ(second->neighbours[0], (FaceEdge{first, 0}));
  EXPECT_EQ(first->edgeMarks[0], MARK_RIDGE | MARK_REQUIRED);
  EXPECT_EQ(second->edgeMarks[0], MARK_RIDGE | MARK_REQUIRED);

  // Both sides of edge 0-1 are now taken, so a third face on it in either direction must be
  // refused without touching the face pool.
  const PoolState before(*facet.faces);
  // 0 -> 1 is found directly; 1 -> 0 as the neighbour of the face running 0 -> 1.
  EXPECT_EQ(facet.addFace(n[0], n[1], n[4]), nullptr);
  EXPECT_EQ(facet.addFace(n[1], n[0], n[5]), nullptr);
  EXPECT_EQ(PoolState(*facet.faces), before);
  // Nodes 4 and 5 would be used only by the refused faces, so their rings stay empty.
  EXPECT_EQ(ringSize(n[4]), 0u);
  EXPECT_EQ(ringSize(n[5]), 0u);
  EXPECT_TRUE(consistency::isConsistent(facet));
}

TEST(ConnectFace, RefusesRepeatedNodesBeforeAnyChange) {
  Facet<R3> facet;
  Node<R3>* a = fixtures::addNode(*facet.nodes, R3{0, 0, 0}, 2);
  Node<R3>* b = fixtures::addNode(*facet.nodes, R3{1, 0, 0}, 2);
  const PoolState before(*facet.faces);
  // The repeated node is tried in each position, and each refusal comes before any slot is used or
  // any ring link is made.
  EXPECT_EQ(facet.addFace(a, a, b), nullptr);
  EXPECT_EQ(facet.addFace(a, b, a), nullptr);
  EXPECT_EQ(facet.addFace(b, a, a), nullptr);
  EXPECT_EQ(PoolState(*facet.faces), before);
  EXPECT_EQ(ringSize(a), 0u);
  EXPECT_EQ(ringSize(b), 0u);

  // Three distinct collinear nodes make a face.
  Node<R3>* c = fixtures::addNode(*facet.nodes, R3{2, 0, 0}, 2);
  EXPECT_NE(facet.addFace(a, b, c), nullptr);

  Facet<R3> other;
  Node<R3>* stranger = fixtures::addNode(*other.nodes, R3{}, 2);
  // A corner node from another facet's pool throws an int rather than returning null, and the
  // facet is still consistent afterwards.
  EXPECT_THROW(facet.addFace(a, c, stranger), int);
  EXPECT_TRUE(consistency::isConsistent(facet));
}

TEST(ConnectFace, RefusesAFaceThatIsAlreadyAttached) {
  ScopedLog log;
  fixtures::SurfaceMesh square = fixtures::openSquare();
  Node<R3>** n = square.nodes.data();
  // Face 0 already holds its corners, so connecting it a second time is an internal error that
  // throws and logs the tag checked below.
  EXPECT_THROW(fc_link::connectFace(square.faces[0], n[0], n[1], n[3]), int);
  EXPECT_TRUE(logged(log, "error fc_link.40510512014 code-blue"));
}

TEST(FaceDisconnect, DeletesTheNodesLeftFreeUnlessLocked) {
  for (const bool lockSecond : {false, true}) {
    Facet<R3> facet;
    Node<R3>* n[3];
    for (int i = 0; i < 3; ++i) n[i] = fixtures::addNode(*facet.nodes, R3{double(i), double(i % 2), 0}, 2);
    // MARK_AUTODELETE_LOCK keeps node 1 in the pool though no face uses it; nodes 0 and 2 are
    // deleted either way, giving a count of 1 or 0.
    if (lockSecond) n[1]->mark |= MARK_AUTODELETE_LOCK;
    Face<R3>* face = facet.addFace(n[0], n[1], n[2]);
    face->disconnect(true);
    EXPECT_EQ(facet.nodes->childCount(), lockSecond ? 1u : 0u);
    EXPECT_FALSE(face->corners[0].isAttached());
    if (lockSecond) {
      // The locked node stays in the pool, but with no links left on its ring.
      EXPECT_EQ(ringSize(n[1]), 0u);
    }
  }
  // Without deletion the nodes stay; the planar form always deletes.
  fixtures::SurfaceMesh square = fixtures::openSquare();
  // With false all four nodes stay, and the diagonal's link is cleared on the face that remains.
  square.faces[0]->disconnect(false);
  EXPECT_EQ(square.facet->nodes->childCount(), 4u);
  EXPECT_EQ(square.faces[1]->neighbours[0], FaceEdge{});
  fixtures::PlanarMesh planar = fixtures::planarSquare();
  // The planar disconnect takes no flag and deletes the nodes it leaves free.
  planar.faces[0]->disconnect();
  EXPECT_EQ(planar.facet->nodes->childCount(), 5u);  // every corner is still used
  planar.faces[1]->disconnect();
  EXPECT_EQ(planar.facet->nodes->childCount(), 4u);  // corner 1 was free
}

TEST(UnlinkEdge, EndsAQuadAcrossItUnlessEitherTriangleIsLocked) {
  struct Case {
    bool lockFirst, lockSecond, ends;
  };
  // Each case locks at most one triangle, and only the pair with no lock loses its quad.
  for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
    fixtures::SurfaceMesh square = fixtures::openSquare();
    Face<R3>* first = square.faces[0];
    Face<R3>* second = square.faces[1];
    first->quadEdge = 2;  // the diagonal
    // Each triangle records the diagonal by its own edge index: 2 on face 0 and 0 on face 1.
    second->quadEdge = 0;
    // MARK_AUTODISCONNECT_LOCK on either triangle keeps both quadEdge values, though the neighbour
    // link is still removed.
    if (c.lockFirst) first->mark |= MARK_AUTODISCONNECT_LOCK;
    if (c.lockSecond) second->mark |= MARK_AUTODISCONNECT_LOCK;
    EXPECT_TRUE(first->unlinkEdge(2));
    EXPECT_EQ(first->neighbours[2], FaceEdge{});
    EXPECT_EQ(second->neighbours[0], FaceEdge{});
    EXPECT_EQ(first->quadEdge, c.ends ? -1 : 2);
    EXPECT_EQ(second->quadEdge, c.ends ? -1 : 0);
    // The edge is open now, so a second unlink returns false.
    EXPECT_FALSE(first->unlinkEdge(2));
    // Unlinking an edge that is not the diagonal leaves the quad alone.
    first->quadEdge = 2;
    second->quadEdge = 0;
    // A link across edge 0 is set by hand, face 0 edge 0 against face 1 edge 1, giving a linked
    // edge that is not the diagonal.
    first->neighbours[0] = {second, 1};
    second->neighbours[1] = {first, 0};
    EXPECT_TRUE(first->unlinkEdge(0));
    EXPECT_EQ(first->quadEdge, 2);
    first->quadEdge = -1;
    second->quadEdge = -1;
  }
}

TEST(RelinkFaceCorner, DetachingACornerUnlinksExactlyItsTwoEdges) {
  fixtures::SurfaceMesh octa = fixtures::octahedron();
  Face<R3>* face = octa.faces[0];  // (0, 1, 2)
  const FaceEdge across[3] = {face->neighbours[0], face->neighbours[1], face->neighbours[2]};
  for (const FaceEdge& entry : across) ASSERT_NE(entry.face, nullptr);
  // Corner 0 lies on edges 0 and 2, so detaching it clears both on this face and on the faces
  // across, and leaves edge 1, between corners 1 and 2, linked.
  face->corners[0].detach(1);
  EXPECT_EQ(face->neighbours[0], FaceEdge{});
  EXPECT_EQ(face->neighbours[2], FaceEdge{});
  EXPECT_EQ(face->neighbours[1], across[1]);
  // opposite() reads the record on the far side, so these check that the other faces dropped their
  // links too.
  EXPECT_EQ(across[0].opposite(), FaceEdge{});
  EXPECT_EQ(across[2].opposite(), FaceEdge{});

  // Reattaching the corner and relinking it restores the surface.
  octa.faces[0]->corners[0].join(&octa.nodes[0]->hub);
  fc_link::relinkFaceCorner(face, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(face->neighbours[i], across[i]);
  EXPECT_TRUE(consistency::isConsistent(*octa.facet));

  // The planar form behaves the same; its corner 2 is the centre of the square.
  fixtures::PlanarMesh planar = fixtures::planarSquare();
  Face<R2>* flat = planar.faces[0];
  const FaceEdgeR2 flatAcross[3] = {flat->neighbours[0], flat->neighbours[1], flat->neighbours[2]};
  // Corner 2 lies on edges 1 and 2, so those two are cleared and edge 0 keeps its link.
  flat->corners[2].detach(1);
  EXPECT_EQ(flat->neighbours[1], FaceEdgeR2{});
  EXPECT_EQ(flat->neighbours[2], FaceEdgeR2{});
  flat->corners[2].join(&planar.nodes[4]->hub);
  // The R2 relink takes the same face and corner arguments as the R3 form.
  fc_link::relinkFaceCornerR2(flat, 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(flat->neighbours[i], flatAcross[i]);
  EXPECT_TRUE(consistency::isConsistent(*planar.facet));
}

// flatGrid(3, 3): face 8 = (5, 6, 10) has interior corners only; face 9
// across its edge 2 holds the same diagonal.
TEST(FaceNodeLinks, DetachAndReattachACornerRelinksItsEdgesAndMergesTheirMarks) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(3, 3);
  Face<R3>* face = grid.faces[8];
  const FaceEdge across[3] = {face->neighbours[0], face->neighbours[1], face->neighbours[2]};
  ASSERT_EQ(across[2].face, grid.faces[9]);
  // Node caches are filled before any change, so the touchesOpenEdge checks below show whether the
  // link calls keep a cached answer up to date.
  consistency::warmNodeCaches(*grid.facet);
  // Nodes 6 and 10 start inside the grid, away from any open edge.
  ASSERT_FALSE(grid.nodes[6]->touchesOpenEdge() || grid.nodes[10]->touchesOpenEdge());

  // With false node 5 stays in the pool; the last argument decides whether a node left free is
  // deleted, as the lock test below shows.
  fc_link::disconnect_face_node(face, 0, false);  // node 5
  EXPECT_EQ(face->cornerNode(0), nullptr);
  EXPECT_EQ(face->neighbours[0], FaceEdge{});
  EXPECT_EQ(face->neighbours[2], FaceEdge{});
  EXPECT_EQ(across[0].opposite(), FaceEdge{});
  EXPECT_EQ(across[2].opposite(), FaceEdge{});
  EXPECT_EQ(face->neighbours[1], across[1]);
  // The corner nodes left behind now touch open edges and must know it.
  EXPECT_TRUE(grid.nodes[6]->touchesOpenEdge());
  EXPECT_TRUE(grid.nodes[10]->touchesOpenEdge());

  // A mark on one side of a reattached edge reaches the other side.
  grid.faces[9]->edgeMarks[across[2].edge] |= MARK_RIDGE;
  ASSERT_TRUE(fc_link::connect_face_node(face, 0, grid.nodes[5]));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(face->neighbours[i], across[i]);
  EXPECT_TRUE(face->edgeHasMark(2, MARK_RIDGE));
  // With both edges linked again, node 6 no longer touches an open edge.
  EXPECT_FALSE(grid.nodes[6]->touchesOpenEdge());
  EXPECT_TRUE(consistency::isConsistent(*grid.facet));
}

TEST(FaceNodeLinks, ConnectRefusesADuplicateDirectedEdgeOrARepeatedCorner) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 2);
  Face<R3>* face = grid.faces[0];
  fc_link::disconnect_face_node(face, 0, false);  // node 0
  const consistency::Snapshot detached(*grid.facet);
  // Node 3 would give face 0 the edge 4 -> 3 that face 1 already has.
  EXPECT_FALSE(fc_link::connect_face_node(face, 0, grid.nodes[3]));
  // Node 4 is already one of face 0's other corners, so it is refused in the same way, by
  // returning false rather than throwing.
  EXPECT_FALSE(fc_link::connect_face_node(face, 0, grid.nodes[4]));
  EXPECT_FALSE(face->corners[0].isAttached());
  // The refusals leave the corner free and the mesh identical to the snapshot taken after the
  // detach.
  EXPECT_TRUE(consistency::unchanged(detached, *grid.facet));
  EXPECT_TRUE(fc_link::connect_face_node(face, 0, grid.nodes[0]));
  EXPECT_TRUE(consistency::isConsistent(*grid.facet));
}

TEST(FaceNodeLinks, ANodeGoesWithItsLastFaceUnlessLocked) {
  for (const bool locked : {false, true}) {
    fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 2);
    Node<R3>* node = grid.nodes[0];
    if (locked) node->mark |= MARK_AUTODELETE_LOCK;
    // Node 0 lies on faces 0 and 1, so after the first detach it is still used and the count
    // holds.
    const std::uint64_t nodes = grid.facet->nodes->childCount();
    fc_link::disconnect_face_node(grid.faces[0], 0, true);
    EXPECT_EQ(grid.facet->nodes->childCount(), nodes);
    // The second detach leaves node 0 free, so it is deleted unless locked.
    fc_link::disconnect_face_node(grid.faces[1], 0, true);
    EXPECT_EQ(grid.facet->nodes->childCount(), locked ? nodes : nodes - 1);
  }
}

TEST(FaceNodeLinks, BadCallsFailWithTheirTags) {
  ScopedLog log;
  fixtures::SurfaceMesh grid = fixtures::flatGrid(1, 1);
  const consistency::Snapshot before(*grid.facet);
  EXPECT_THROW(fc_link::connect_face_node(grid.faces[0], 0, grid.nodes[3]), int);  // still attached
  // Corner index 3 lies outside the range 0 to 2.
  EXPECT_THROW(fc_link::connect_face_node(grid.faces[0], 3, grid.nodes[3]), int);
  EXPECT_THROW(fc_link::connect_face_node(nullptr, 0, grid.nodes[3]), int);
  // The three connect failures share one tag, and the two disconnect failures below share another.
  EXPECT_TRUE(log.contains("error fc_link.40510512014 code-blue"));
  EXPECT_THROW(fc_link::disconnect_face_node(grid.faces[0], -1, false), int);
  EXPECT_THROW(fc_link::disconnect_face_node(nullptr, 0, false), int);
  EXPECT_TRUE(log.contains("error fc_link.405105014 code-blue"));
  // None of the calls that threw changed the grid.
  EXPECT_TRUE(consistency::unchanged(before, *grid.facet));
}

TEST(VolumeEdge, CannotBeDetachedOrDeletedWhileCellsUseIt) {
  ScopedLog log;
  fixtures::VolumeMesh tet = fixtures::singleTet();
  Node<R3>** n = tet.nodes.data();
  // edgeTo finds the same edge from either end.
  Edge* edge = n[0]->edgeTo(n[1]);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(n[1]->edgeTo(n[0]), edge);
  // The tet's cells use this edge, so disconnect throws and logs the tag checked next.
  EXPECT_THROW(edge->disconnect(false), int);
  EXPECT_TRUE(logged(log, "error fc_link.405105014 code-blue"));
  // deleteEdgeIfFree returns 0 and keeps the edge, because cells use it.
  EXPECT_EQ(fc_link::deleteEdgeIfFree(edge, true), 0);
  // connect on an edge whose ends are attached returns false instead of throwing.
  EXPECT_FALSE(edge->connect(n[2], n[3]));
  // The same two nodes in reverse order count as a duplicate, which throws with the edge tag, and
  // the count stays at the tet's six.
  EXPECT_THROW(tet.mesh->createEdge(n[1], n[0]), int);
  EXPECT_TRUE(logged(log, "error edge.42345071 code-blue"));
  EXPECT_EQ(tet.mesh->edges->childCount(), 6u);
  EXPECT_TRUE(consistency::isConsistent(*tet.mesh));
  // Even with free ends, an edge that cells use can't be attached elsewhere.
  edge->ends[0].detach(0);
  edge->ends[1].detach(0);
  // With both ends free the refusal now throws, and the ends stay detached.
  EXPECT_THROW(edge->connect(n[2], n[3]), int);
  EXPECT_FALSE(edge->ends[0].isAttached());
}

TEST(CellConnect, CreatesMissingEdgesReusesSharedOnesAndLinksTheFace) {
  fixtures::VolumeMesh m;
  m.mesh = std::make_unique<Mesh>();
  for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, R3{0, 0, 1}, R3{1, 1, 1}})
    m.nodes.push_back(fixtures::addNode(*m.mesh->nodes, p, 4));
  Node<R3>** n = m.nodes.data();
  Cell* first = m.mesh->createCell(n[0], n[1], n[2], n[3], true);
  ASSERT_NE(first, nullptr);
  // A single tet creates its six edges.
  EXPECT_EQ(m.mesh->edges->childCount(), 6u);
  first->faceMarks[0] = MARK_LOCAL1;  // the face (1, 2, 3)

  Cell* second = ::new (m.mesh->cells->allocate()) Cell();
  second->faceMarks[0] = MARK_LOCAL2;  // the same face, (1, 3, 2)
  // With n[4] as corner 0, second's face 0 is (1, 3, 2), the reverse of first's face 0, so the two
  // cells meet there.
  Node<R3>* const corners[4] = {n[4], n[1], n[3], n[2]};
  ASSERT_TRUE(second->connect(corners));
  m.mesh->cells->insertChild(second);
  // Only the three edges from n[4] are new: 6 + 3 = 9.
  EXPECT_EQ(m.mesh->edges->childCount(), 9u);
  // Edge 3 of second joins its corners 1 and 2 (n[1], n[3]), and edge 4 of first joins its corners
  // 1 and 3, the same nodes, so one edge is shared.
  EXPECT_EQ(second->edge(3), first->edge(4));  // 1-3
  EXPECT_EQ(first->neighbours[0], (CellFace{second, 0}));
  EXPECT_EQ(first->faceMarks[0], MARK_LOCAL1 | MARK_LOCAL2);
  EXPECT_EQ(second->faceMarks[0], MARK_LOCAL1 | MARK_LOCAL2);
  // anyCellFaceHasMark scans the cells' face words, and no face carries MARK_LOCAL3.
  EXPECT_TRUE(m.mesh->anyCellFaceHasMark(MARK_LOCAL2));
  EXPECT_FALSE(m.mesh->anyCellFaceHasMark(MARK_LOCAL3));
  EXPECT_TRUE(consistency::isConsistent(*m.mesh));
}

TEST(CellConnect, RefusesADuplicateOrRepeatedNodesWithNothingChanged) {
  fixtures::VolumeMesh tet = fixtures::singleTet();
  Mesh& mesh = *tet.mesh;
  Node<R3>** n = tet.nodes.data();
  Node<R3>* extra = fixtures::addNode(*mesh.nodes, R3{3, 3, 3}, 4);
  // Pool states and the ring size of each tet node are recorded so that every refusal can be shown
  // to change nothing.
  const PoolState cells(*mesh.cells), edges(*mesh.edges);
  std::vector<std::uint64_t> rings;
  for (Node<R3>* node : tet.nodes) rings.push_back(ringSize(node));

  EXPECT_EQ(mesh.createCell(n[0], n[1], n[2], n[3], true), nullptr);  // the same cell
  // The order 1, 2, 0 rotates the first three corners, an even reordering, and it is still found
  // to be the same cell.
  EXPECT_EQ(mesh.createCell(n[1], n[2], n[0], n[3], true), nullptr);  // the same, renumbered
  EXPECT_EQ(mesh.createCell(n[0], n[0], n[1], n[2], false), nullptr);
  // A repeated node is refused even when no cell uses that node yet.
  EXPECT_EQ(mesh.createCell(extra, n[1], extra, n[2], false), nullptr);
  EXPECT_EQ(PoolState(*mesh.cells), cells);
  EXPECT_EQ(PoolState(*mesh.edges), edges);
  for (std::size_t i = 0; i < tet.nodes.size(); ++i) EXPECT_EQ(ringSize(tet.nodes[i]), rings[i]);
  EXPECT_EQ(ringSize(extra), 0u);
  EXPECT_TRUE(consistency::isConsistent(mesh));
}

TEST(CellConnect, AtANodeOfHighValenceFindsEdgesAndCellsAndRefusesDuplicates) {
  // 300 cells around the edge a-b: the rings of a and b are long, those of
  // the ring nodes short, and the answers must come out the same.
  constexpr int n = 300;
  Mesh mesh;
  Node<R3>* const a = fixtures::addNode(*mesh.nodes, R3{0, 0, -1}, 4);
  Node<R3>* const b = fixtures::addNode(*mesh.nodes, R3{0, 0, 1}, 4);
  std::vector<Node<R3>*> ring;
  for (int k = 0; k < n; ++k) {
    const double t = 2 * fc_math::pi * k / n;
    // Ring node k sits on the unit circle at angle 2*pi*k/300 in the plane z = 0.
    ring.push_back(fixtures::addNode(*mesh.nodes, R3{std::cos(t), std::sin(t), 0}, 4));
  }
  std::vector<Cell*> cells;
  // Cell k uses a, b and ring nodes k and k+1, the last wrapping to ring 0, so neighbouring cells
  // share the face (a, b, ring k+1).
  for (int k = 0; k < n; ++k) cells.push_back(mesh.createCell(a, b, ring[k], ring[(k + 1) % n], true));
  ASSERT_EQ(std::count(cells.begin(), cells.end(), nullptr), 0);
  // Edges: a-b once, plus a-ring k, b-ring k and ring k to ring k+1 for each k, giving 1 + 3 * 300
  // = 901.
  EXPECT_EQ(mesh.edges->childCount(), std::size_t(1 + 3 * n));

  // Taken out and made again: its six edges found, its two neighbours linked.
  cells[7]->disconnect(false, false);
  delete cells[7];
  Cell* const again = mesh.createCell(a, b, ring[7], ring[8], true);
  ASSERT_NE(again, nullptr);
  // No edge is added, since all six were kept.
  EXPECT_EQ(mesh.edges->childCount(), std::size_t(1 + 3 * n));
  EXPECT_EQ(again->edge(0), a->edgeTo(b));
  EXPECT_EQ(again->edge(5), ring[7]->edgeTo(ring[8]));
  EXPECT_EQ(again->neighbours[3].cell, cells[6]);  // across (a, b, ring 7)
  EXPECT_EQ(again->neighbours[2].cell, cells[8]);  // across (a, ring 8, b)
  // Faces 0 and 1, opposite a and b, face outward and have no neighbour.
  EXPECT_EQ(again->neighbours[0].cell, nullptr);
  EXPECT_EQ(again->neighbours[1].cell, nullptr);
  cells[7] = again;

  // The same cell, or renumbered: refused, nothing changed.
  const PoolState cellPool(*mesh.cells), edgePool(*mesh.edges);
  EXPECT_EQ(mesh.createCell(a, b, ring[7], ring[8], true), nullptr);
  // (b, ring 7, a, ring 8) is an even reordering of the same four nodes.
  EXPECT_EQ(mesh.createCell(b, ring[7], a, ring[8], true), nullptr);
  EXPECT_EQ(PoolState(*mesh.cells), cellPool);
  EXPECT_EQ(PoolState(*mesh.edges), edgePool);

  // A cell below the face (a, ring 7, ring 8): linked to cell 7 across it,
  // three new edges to the new node.
  Node<R3>* const below = fixtures::addNode(*mesh.nodes, R3{0.9, 0.05, -1.5}, 4);
  // (a, ring 8, ring 7) reverses face 1 of cell 7, (a, ring 7, ring 8), so under's face 3,
  // opposite below, links to it.
  Cell* const under = mesh.createCell(a, ring[8], ring[7], below, true);
  ASSERT_NE(under, nullptr);
  // Three new edges join a, ring 7 and ring 8 to below.
  EXPECT_EQ(mesh.edges->childCount(), std::size_t(1 + 3 * n + 3));
  EXPECT_EQ(under->neighbours[3], (CellFace{again, 1}));
  // Edge 2 joins corners 0 and 3, here a and below.
  EXPECT_EQ(a->edgeTo(below), under->edge(2));
  EXPECT_TRUE(consistency::isConsistent(mesh));
}

TEST(CellConnect, AFailureAfterTheFirstChangeUndoesEverything) {
  ScopedLog log;
  // No block for the first edge: the cell is already in the node rings.
  {
    Mesh mesh;
    Node<R3>* n[4];
    const R3 p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 4; ++i) n[i] = fixtures::addNode(*mesh.nodes, p[i], 4);
    // Taking and giving back a slot leaves a block in the cell pool, so the block that is refused
    // is the one the edge pool asks for.
    mesh.cells->giveBackSlot(mesh.cells->allocate());  // the cell pool has its block
    // testRefuseBlocks is a static shared by all pools, so it is reset right after the call;
    // EXPECT_THROW does not return early, so the reset runs even when the check fails.
    de_pool::testRefuseBlocks = 1;
    // Memory running out is not an internal error: it goes up untagged.
    EXPECT_THROW(mesh.createCell(n[0], n[1], n[2], n[3], true), fc_out_log::AllocationFailure);
    de_pool::testRefuseBlocks = 0;
    // Running out of memory is logged under its own tag.
    EXPECT_TRUE(logged(log, "error conttyped.100002 memory allocation failed"));
    EXPECT_TRUE(logged(log, "error_counter = 4"));
    EXPECT_FALSE(logged(log, "error fc_link.405109324 code-blue"));
    EXPECT_FALSE(logged(log, "error cell.1001225 code-blue"));
    // The cell's slot goes back to the pool and the node rings are emptied, which leaves the mesh
    // usable.
    EXPECT_EQ(mesh.cells->childCount(), 0u);
    EXPECT_EQ(mesh.cells->freeCount, mesh.cells->capacity);
    for (Node<R3>* node : n) EXPECT_EQ(ringSize(node), 0u);
    EXPECT_TRUE(consistency::isConsistent(mesh));
    // The mesh still works.
    EXPECT_NE(mesh.createCell(n[0], n[1], n[2], n[3], true), nullptr);
    EXPECT_TRUE(consistency::isConsistent(mesh));
  }
  // A node of another container: two edges exist before the third fails.
  {
    Mesh mesh;
    Facet<R3> elsewhere;
    Node<R3>* n[4] = {fixtures::addNode(*mesh.nodes, R3{0, 0, 0}, 4), fixtures::addNode(*mesh.nodes, R3{1, 0, 0}, 4),
                      fixtures::addNode(*mesh.nodes, R3{0, 1, 0}, 4),
                      fixtures::addNode(*elsewhere.nodes, R3{0, 0, 1}, 2)};
    Cell* cell = ::new (mesh.cells->allocate()) Cell();
    EXPECT_THROW(cell->connect(n), int);
    // Two edges were made before the third failed, and both are removed again.
    EXPECT_EQ(mesh.edges->childCount(), 0u);
    for (Node<R3>* node : n) EXPECT_EQ(ringSize(node), 0u);
    // The cell was never inserted as a child, so its slot is handed back with discard.
    mesh.cells->discard(cell);
    // Only the three mesh nodes are counted; the fourth belongs to elsewhere's pool.
    EXPECT_EQ(mesh.nodes->childCount(), 3u);
    EXPECT_TRUE(consistency::isConsistent(mesh));
  }
}

TEST(CellDisconnect, DeletesWhatItLeavesFreeEdgesBeforeNodes) {
  struct Case {
    bool nodes, edges;
    std::uint64_t nodesLeft, edgesLeft;
  };
  // Case fields are the two disconnect flags and the counts left; with edges kept, every node is
  // still used by them, so 4 remain even when nodes may be deleted.
  for (const Case& c : {Case{true, true, 0, 0}, Case{false, true, 4, 0}, Case{true, false, 4, 6},
                        Case{false, false, 4, 6}}) {
    fixtures::VolumeMesh tet = fixtures::singleTet();
    tet.cells[0]->disconnect(c.nodes, c.edges);
    EXPECT_EQ(tet.mesh->nodes->childCount(), c.nodesLeft);
    EXPECT_EQ(tet.mesh->edges->childCount(), c.edgesLeft);
    // checkPool finds nothing to report on the node pool after any case.
    EXPECT_TRUE(consistency::checkPool(*tet.mesh->nodes).empty());
  }
  // Locked elements stay; a locked edge keeps its nodes in use.
  fixtures::VolumeMesh tet = fixtures::singleTet();
  tet.nodes[3]->mark |= MARK_AUTODELETE_LOCK;
  // The locked edge stays and keeps nodes 0 and 1 in use, and locked node 3 stays, so only node 2
  // is deleted and 3 remain.
  tet.nodes[0]->edgeTo(tet.nodes[1])->mark |= MARK_AUTODELETE_LOCK;
  tet.cells[0]->disconnect(true, true);
  EXPECT_EQ(tet.mesh->edges->childCount(), 1u);
  EXPECT_EQ(tet.mesh->nodes->childCount(), 3u);
}

TEST(CellDisconnect, DestroyingTheLastCellTakesSixEdgesThenFourNodes) {
  std::vector<std::string> journal;
  fixtures::VolumeMesh tet = fixtures::singleTet();
  ForwardingOpen open;
  // The journal fills while the cell is deleted.
  tet.mesh->grid = new RecordingGrid(journal);
  delete tet.cells[0];
  // Six entries of one form, one per edge, come before four of another, one per node, and a last
  // entry ends the sequence.
  std::vector<std::string> expected(6, "2 2 13");
  expected.insert(expected.end(), 4, "2 2 15");
  expected.push_back("2 2 8");
  EXPECT_EQ(journal, expected);
  EXPECT_TRUE(consistency::isConsistent(*tet.mesh));
}

TEST(CellNodeLinks, DetachAndReattachANodeRelinksEdgesFacesAndWords) {
  fixtures::VolumeMesh m = fixtures::twoTetsSharingFace();
  Cell* const second = m.cells[1];  // (4, 1, 3, 2)
  Node<R3>* const apex = m.nodes[4];
  second->faceMarks[1] |= MARK_LOCAL2;
  // Detaching the apex drops the three edges at slot 0, which no other cell used.
  second->detachNode(0);
  EXPECT_EQ(second->node(0), nullptr);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(second->edge(Cell::edgeAtNode(0, j)), nullptr);
  EXPECT_EQ(apex->edgeTo(m.nodes[1]), nullptr) << "its edges went with their only cell";
  EXPECT_NE(m.cells[0]->neighbours[0].cell, nullptr) << "the face opposite the slot keeps its link";
  EXPECT_THROW(second->detachNode(0), int) << "a free slot";

  // Reattaching makes the three edges again and relinks the shared face, and the face word set
  // before the detach is kept.
  ASSERT_TRUE(second->attachNode(0, apex));
  EXPECT_EQ(second->node(0), apex);
  EXPECT_TRUE(second->faceMarks[1] & MARK_LOCAL2);
  EXPECT_TRUE(consistency::isConsistent(*m.mesh));
  EXPECT_THROW(second->attachNode(0, apex), int) << "occupied slot";
}

TEST(CellNodeLinks, AttachRefusesAFaceWithCellsOnBothSides) {
  // In the cube of six cells around its diagonal, the cell (0, 1, 3, 7)
  // given node 2 instead of 1 would put a third cell on the inner face
  // (0, 2, 7).
  fixtures::VolumeMesh m = fixtures::cubeSixTets();
  Cell* const cell = m.cells[0];
  ASSERT_EQ(cell->node(1), m.nodes[1]);
  cell->detachNode(1);
  // The refusal returns false rather than throwing, and slot 1 stays empty.
  EXPECT_FALSE(cell->attachNode(1, m.nodes[2]));
  EXPECT_EQ(cell->node(1), nullptr) << "nothing changed";
  ASSERT_TRUE(cell->attachNode(1, m.nodes[1]));
  EXPECT_TRUE(consistency::isConsistent(*m.mesh));
}

TEST(EdgeEnds, MoveAnEndOnlyWhileNoCellUsesTheEdge) {
  fixtures::VolumeMesh m = fixtures::singleTet();
  // A tet edge is used by cells, so moving one of its ends throws.
  EXPECT_THROW(m.nodes[0]->edgeTo(m.nodes[1])->detachEnd(1), int);
  Node<R3>* const p = fixtures::addNode(*m.mesh->nodes, R3{5, 5, 5}, 4);
  Node<R3>* const q = fixtures::addNode(*m.mesh->nodes, R3{6, 5, 5}, 4);
  Edge* const free = m.mesh->createEdge(p, q);
  // End 1 is still on q, so it cannot be attached elsewhere before a detach.
  EXPECT_FALSE(free->attachEnd(1, m.nodes[2])) << "attached";
  ASSERT_TRUE(free->detachEnd(1));
  EXPECT_FALSE(free->detachEnd(1));
  // With end 1 free, the edge no longer joins p and q.
  EXPECT_EQ(p->edgeTo(q), nullptr);
  // End 0 already holds p, and an edge from a node to itself is refused.
  EXPECT_FALSE(free->attachEnd(1, p)) << "the other end's node";
  ASSERT_TRUE(free->attachEnd(1, m.nodes[2]));
  EXPECT_EQ(p->edgeTo(m.nodes[2]), free);
}

TEST(EdgeWire, ConnectsTwoDistinctFreeEndsAndDeletesFreeNodesOnDisconnect) {
  fixtures::WireMesh wire = fixtures::smallWire();
  EdgeWire<R3>* spare = ::new (wire.wire->edgeWires->allocate()) EdgeWire<R3>();
  // Both ends on one node are refused.
  EXPECT_FALSE(fc_link::connectEdgeWireR3(spare, wire.nodes[0], wire.nodes[0]));
  // edges[0] is already connected, so connecting it again is refused.
  EXPECT_FALSE(fc_link::connectEdgeWireR3(wire.edges[0], wire.nodes[2], wire.nodes[3]));
  wire.wire->edgeWires->discard(spare);
  // disconnectEdgeWireR3 frees both ends and deletes a node that no wire edge uses any more.
  fc_link::disconnectEdgeWireR3(wire.edges[0]);
  EXPECT_EQ(wire.wire->nodes->childCount(), 3u);  // the first node was free
  EXPECT_EQ(wire.edges[0]->endNode(0), nullptr);
  EXPECT_EQ(wire.wire->box3(), rect<R3>(R3{1, 0, 0}, R3{2, 1, 1}));
}

}  // namespace
