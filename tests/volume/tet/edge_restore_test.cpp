// Edge restoration on small meshes: the contact table of a segment leaving a
// node (and the other starts), one edge restored by the walk, test-only calls
// changing nothing, a refused walk saying nothing, the surface walk's counts
// and marks, its interrupt, the record of idle sweeps before a try, and the
// order of the atoms along an edge.

#include "volume/tet/edge_restore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/registry.h"
#include "support/atom_fixtures.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "volume/tet/point_insertion.h"
#include "volume/tet/tpl3_flips.h"

namespace {

meshposition at(Node<R3>* node) {
  meshposition p;
  p.point = node->point;
  p.owner = node;
  p.ownerKind = OWNER_NODE;
  p.location = LOCATION_AT_VERTEX << 5;
  p.spaceKind = SPACE_VOLUME;
  return p;
}

meshposition inCell(Cell* cell, int location, int index, const R3& point) {
  meshposition p;
  p.point = point;
  p.owner = cell;
  p.ownerKind = OWNER_CELL;
  p.location = std::uint8_t((location << 5) | index);
  p.spaceKind = SPACE_VOLUME;
  return p;
}

int cellCount(const Mesh& mesh) { return int(mesh.cells->childCount()); }

TEST(SegmentContact, FromANodeOfOneCell) {
  // From node 0 of the unit corner tetrahedron towards targets past, at and
  // before the face opposite it, one of its corners and one of its edges.
  fixtures::VolumeMesh m = fixtures::singleTet();
  Cell* const cell = m.cells[0];
  Edge* const edge12 = m.nodes[1]->edgeTo(m.nodes[2]);
  struct Row {
    R3 target;
    int result;
    int ownerKind;
    int location;
    int index;  // local face or edge of a cell-owned contact
    void* owner;
    R3 point;
  };
  const double third = 1.0 / 3.0;
  const Row rows[] = {
      {{1, 1, 1}, 1, OWNER_CELL, LOCATION_IN_FACE, 0, cell, {third, third, third}},
      {{0.25, 0.25, 0.5}, 2, OWNER_CELL, LOCATION_IN_FACE, 0, cell, {0.25, 0.25, 0.5}},
      {{0.1, 0.1, 0.1}, 2, OWNER_CELL, LOCATION_IN_TETRA, 0, cell, {0.1, 0.1, 0.1}},
      {{2, 0, 0}, 1, OWNER_NODE, LOCATION_AT_VERTEX, 0, m.nodes[1], {1, 0, 0}},
      {{1, 0, 0}, 2, OWNER_NODE, LOCATION_AT_VERTEX, 0, m.nodes[1], {1, 0, 0}},
      {{0.5, 0, 0}, 2, OWNER_CELL, LOCATION_ON_EDGE, 0, cell, {0.5, 0, 0}},
      {{1, 1, 0}, 1, OWNER_EDGE, LOCATION_ON_EDGE, 0, edge12, {0.5, 0.5, 0}},
      {{0.5, 0.5, 0}, 2, OWNER_EDGE, LOCATION_ON_EDGE, 0, edge12, {0.5, 0.5, 0}},
      {{0.25, 0.25, 0}, 2, OWNER_CELL, LOCATION_IN_FACE, 3, cell, {0.25, 0.25, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.target.x << " " << row.target.y << " " << row.target.z);
    meshposition contact;
    ASSERT_EQ(fc_mesh3::firstSegmentContact(at(m.nodes[0]), row.target, &contact), row.result);
    EXPECT_EQ(contact.ownerKind, row.ownerKind);
    EXPECT_EQ(contact.locationKind(), row.location);
    EXPECT_EQ(contact.owner, row.owner);
    if (row.ownerKind == OWNER_CELL) {
      EXPECT_EQ(contact.localIndex(), row.index);
    }
    EXPECT_NEAR(contact.point.x, row.point.x, 1e-15);
    EXPECT_NEAR(contact.point.y, row.point.y, 1e-15);
    EXPECT_NEAR(contact.point.z, row.point.z, 1e-15);
  }
  // Away from the cell: no face is met.
  meshposition contact;
  EXPECT_EQ(fc_mesh3::firstSegmentContact(at(m.nodes[0]), R3{-1, -1, -1}, &contact), 0);
}

TEST(SegmentContact, FromInsideACellAndFromAFace) {
  fixtures::VolumeMesh m = fixtures::twoTetsSharingFace();
  Cell* const first = m.cells[0];
  meshposition contact;
  EXPECT_EQ(fc_mesh3::firstSegmentContact(inCell(first, LOCATION_IN_TETRA, 0, {0.1, 0.1, 0.1}), R3{2, 2, 2}, &contact), 1);
  EXPECT_EQ(contact.owner, first);
  EXPECT_EQ(contact.locationKind(), LOCATION_IN_FACE);
  EXPECT_EQ(contact.localIndex(), 0);
  // From the shared face, the segment runs on into the second cell and
  // reaches its far node.
  const R3 onFace{0.3, 0.3, 0.4};
  EXPECT_EQ(fc_mesh3::firstSegmentContact(inCell(first, LOCATION_IN_FACE, 0, onFace), R3{1, 1, 1}, &contact), 2);
  EXPECT_EQ(contact.owner, m.nodes[4]);
  // A start that is none of the four kinds is an internal error.
  meshposition unset;
  EXPECT_ANY_THROW(fc_mesh3::firstSegmentContact(unset, R3{1, 1, 1}, &contact));
}

TEST(RestoreEdge, OneFlipMakesTheEdgeAndTestOnlyChangesNothing) {
  fixtures::VolumeMesh m = fixtures::twoTetsSharingFace();
  Node<R3>* const p = m.nodes[0];
  Node<R3>* const q = m.nodes[4];
  std::uint8_t restored = 7;
  EXPECT_EQ(fc_tpl3::restoreEdge_V1(p, q, &fc_mesh3::kEdgeRestoreBound, true, true, true, &restored), nullptr);
  EXPECT_EQ(restored, 0);
  EXPECT_EQ(cellCount(*m.mesh), 2);

  Edge* const e = fc_tpl3::restoreEdge_V1(p, q, &fc_mesh3::kEdgeRestoreBound, false, true, true, &restored);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e, p->edgeTo(q));
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(cellCount(*m.mesh), 3);
  EXPECT_TRUE(consistency::isConsistent(*m.mesh));
  // Found, not restored, the second time.
  EXPECT_EQ(fc_tpl3::restoreEdge_V1(p, q, nullptr, false, false, false, &restored), e);
  EXPECT_EQ(restored, 0);
}

TEST(RestoreEdge, RefusedAtBothEndsGivesNullQuietly) {
  fixtures::VolumeMesh m = fixtures::twoTetsSharingFace();
  m.cells[0]->setFaceMark(0, MARK_REQUIRED, true, true);  // the shared face is protected
  ScopedLog log;
  std::uint8_t restored = 7;
  EXPECT_EQ(fc_tpl3::restoreEdge_V1(m.nodes[0], m.nodes[4], nullptr, false, false, false, &restored), nullptr);
  EXPECT_EQ(restored, 0);
  EXPECT_EQ(cellCount(*m.mesh), 2);
  EXPECT_TRUE(log.captured().empty());
}

// The tetrahedron surface on the nodes 0, 4, 1, 2 of two cells sharing a
// face, each surface node twinned with its mesh node: its edge 0-4 is
// missing in the mesh, the other five are there.
struct TwinnedSurface {
  fixtures::VolumeMesh m = fixtures::twoTetsSharingFace();
  fixtures::SurfaceMesh s;
  TwinnedSurface() {
    const int picks[4] = {0, 4, 1, 2};
    std::vector<R3> points;
    for (int i : picks) points.push_back(m.nodes[i]->point);
    // Outward for the tetrahedron (0, 0, 0), (1, 1, 1), (1, 0, 0), (0, 1, 0).
    s = fixtures::surfaceFrom(points, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
    for (int k = 0; k < 4; ++k) {
      s.nodes[k]->twin = m.nodes[picks[k]];
      m.nodes[picks[k]]->twin = s.nodes[k];
    }
  }
};

TEST(RestoreFacetEdges, CountsMarksAndSkipsWhatIsDone) {
  TwinnedSurface t;
  const std::uint64_t meshMark = MARK_FIXED | MARK_REQUIRED;
  int were = -1, restored = -1, missing = -1;
  fc_mesh3::restoreFacetEdgesInMesh(t.s.facet.get(), MARK_LOCAL1, meshMark, true, false, false, 1, &were, &restored,
                                    &missing);
  EXPECT_EQ(were, 5);
  EXPECT_EQ(restored, 0);
  EXPECT_EQ(missing, 1);
  EXPECT_EQ(cellCount(*t.m.mesh), 2) << "test-only";
  EXPECT_TRUE(t.m.nodes[1]->edgeTo(t.m.nodes[2])->hasMark(meshMark));

  fc_mesh3::restoreFacetEdgesInMesh(t.s.facet.get(), MARK_LOCAL1, meshMark, false, false, true, 2, &were, &restored,
                                    &missing);
  EXPECT_EQ(were, 0) << "marked edges are not counted again";
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(missing, 0);
  Edge* const e = t.m.nodes[0]->edgeTo(t.m.nodes[4]);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->hasMark(meshMark));
  EXPECT_FALSE(e->hasMark(MARK_STEINER_IN_EDGE));
  for (Face<R3>* f : t.s.faces)
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(f->edgeHasMark(k, MARK_LOCAL1));
      EXPECT_TRUE(fc_mesh3::isFacetEdgeRestored(f, k));
    }
  EXPECT_TRUE(consistency::isConsistent(*t.m.mesh));
}

// The list of the edges still to restore holds what a walk over the faces
// would go over, in the walk's order: the passes that use it leave it with
// the edge they could not make, then with none, and a mark taken away again
// around a node brings those edges back.
TEST(RestoreFacetEdges, TheListOfUnmarkedEdgesHoldsWhatTheWalkWouldGoOver) {
  TwinnedSurface t;
  Facet<R3>& facet = *t.s.facet;
  const std::uint64_t meshMark = MARK_FIXED | MARK_REQUIRED;
  using Item = fc_mesh3::UnmarkedSurfaceEdges::Item;
  const auto walked = [&] {
    std::vector<Item> items;
    fc_mesh3::unmarkedSurfaceEdges(facet, MARK_LOCAL1, nullptr, items);
    return items;
  };
  const auto same = [](const std::vector<Item>& a, const std::vector<Item>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].face != b[i].face || a[i].edge != b[i].edge) return false;
    return true;
  };
  fc_mesh3::UnmarkedSurfaceEdges list(MARK_LOCAL1);
  EXPECT_EQ(list.refresh(facet).size(), 6u);
  EXPECT_TRUE(same(list.refresh(facet), walked()));

  int were = -1, restored = -1, missing = -1;
  fc_mesh3::restoreFacetEdgesInMesh(&facet, MARK_LOCAL1, meshMark, true, false, false, 1, &were, &restored, &missing,
                                    &list);
  EXPECT_EQ(were, 5);
  EXPECT_EQ(missing, 1);
  ASSERT_EQ(list.refresh(facet).size(), 1u);
  EXPECT_TRUE(same(list.refresh(facet), walked()));
  std::vector<atom<R3>*> atoms;
  std::vector<Node<R3>*> chain;
  fc_mesh3::facetEdgeChain(list.refresh(facet)[0].face, list.refresh(facet)[0].edge, atoms, chain);
  EXPECT_EQ(chain, (std::vector<Node<R3>*>{t.m.nodes[0], t.m.nodes[4]}));

  fc_mesh3::restoreFacetEdgesInMesh(&facet, MARK_LOCAL1, meshMark, false, false, true, 2, &were, &restored, &missing,
                                    &list);
  EXPECT_EQ(restored, 1);
  EXPECT_TRUE(list.refresh(facet).empty());

  fc_mesh3::unmarkAroundNode(t.m.nodes[4], MARK_LOCAL1, meshMark, MARK_LOCAL1, MARK_REQUIRED);
  EXPECT_FALSE(walked().empty());
  EXPECT_TRUE(same(list.refresh(facet), walked()));
  fc_mesh3::restoreFacetEdgesInMesh(&facet, MARK_LOCAL1, meshMark, true, false, false, 3, &were, &restored, &missing,
                                    &list);
  EXPECT_EQ(missing, 0);
  EXPECT_TRUE(list.refresh(facet).empty());
  EXPECT_TRUE(walked().empty());
}

TEST(RestoreFacetEdges, InterruptedCallWritesNoCounters) {
  TwinnedSurface t;
  ScopedRunControl control;
  control.hooks.isInterrupted = [] { return 1; };
  control.apply();
  int were = -1, restored = -1, missing = -1;
  fc_mesh3::restoreFacetEdgesInMesh(t.s.facet.get(), MARK_LOCAL1, MARK_FIXED, false, false, false, 1, &were,
                                    &restored, &missing);
  EXPECT_EQ(were, -1);
  EXPECT_EQ(restored, -1);
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(cellCount(*t.m.mesh), 2);
}

// Sweeps kept idle by restoration marks on the faces opposite the end and
// their edges must run again once those marks are taken away around the
// end's neighbours, although no cell has changed.
TEST(MissingLinks, IdleSweepsActOnceTheMarksThatKeptThemIdleAreTakenAway) {
  {
    fixtures::VolumeMesh free = fixtures::shakenBlock(3);
    Node<R3>* const end = free.nodes[1 + 4 * 1 + 16 * 1];
    const std::uint64_t before = de::registry().lastId;
    fc_tpl3::flipFacesAroundNode(end, true, 0);
    fc_tpl3::flipEdgesTowardNode(end, true, 0);
    ASSERT_NE(de::registry().lastId, before) << "the sweeps must act on the unmarked block";
  }
  fixtures::VolumeMesh block = fixtures::shakenBlock(3);
  Node<R3>* const end = block.nodes[1 + 4 * 1 + 16 * 1];
  std::vector<Node<R3>*> around;
  for (const circular_connector* link = end->hub.next; link != &end->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_R3_CELL) continue;
    Cell* const c = static_cast<Cell*>(link->owner);
    c->setFaceMark(link->slot, MARK_REQUIRED, true, true);
    for (const int j : fc_tet::faceNode[link->slot]) around.push_back(c->node(j));
    for (int k = 0; k < 6; ++k)
      if (c->edge(k)->endNode(0) != end && c->edge(k)->endNode(1) != end) c->edge(k)->mark |= MARK_REQUIRED;
  }
  fc_mesh3::MissingLinks records;
  const std::uint64_t marked = de::registry().lastId;
  records.sweepBefore(end);
  records.sweepBefore(end);
  EXPECT_EQ(de::registry().lastId, marked) << "the marks keep the sweeps idle";

  for (Node<R3>* x : around) fc_mesh3::unmarkAroundNode(x, 0, MARK_REQUIRED, 0, MARK_REQUIRED);
  records.sweepBefore(end);
  EXPECT_NE(de::registry().lastId, marked) << "the sweeps act without the marks";
  EXPECT_TRUE(consistency::isConsistent(*block.mesh));
}

TEST(RestoreFacetEdges, MissingTwinIsFatal) {
  TwinnedSurface t;
  t.s.nodes[3]->twin->twin = nullptr;
  t.s.nodes[3]->twin = nullptr;
  ScopedLog log;
  EXPECT_ANY_THROW(fc_mesh3::restoreFacetEdgesInMesh(t.s.facet.get(), MARK_LOCAL1, MARK_FIXED, true, false, false, 1,
                                                     nullptr, nullptr, nullptr));
  EXPECT_TRUE(log.contains("!!! restoreFacetEdgesInMesh: nodes prototypes not found (in mesh): internal logical "
                           "error. Meshing terminated."));
  EXPECT_TRUE(log.contains("error fc_mesh3.4091553 code-blue"));
}

TEST(EdgeAtoms, OrderedByDistanceFromTheStartWithTheFacesOwnFirst) {
  // Two triangles sharing the edge from (0, 0, 0) to (4, 0, 0): atoms on it
  // from both faces, two of them at the same distance.
  fixtures::SurfaceMesh s = fixtures::surfaceFrom({{0, 0, 0}, {4, 0, 0}, {0, 2, 0}, {0, -2, 0}}, {{0, 1, 2}, {1, 0, 3}});
  Face<R3>* const f = s.faces[0];
  Face<R3>* const g = s.faces[1];
  const tripole<R3> frame = fixtures::faceFrame(f, 1.0f);
  atom<R3>* const f3 = fixtures::placeAtom(f, LOCATION_ON_EDGE, 0, {3, 0, 0}, frame);
  atom<R3>* const f1 = fixtures::placeAtom(f, LOCATION_ON_EDGE, 0, {1, 0, 0}, frame);
  fixtures::placeAtom(f, LOCATION_IN_FACE, 0, {1, 1, 0}, frame);  // inside: not on the edge
  atom<R3>* const g2 = fixtures::placeAtom(g, LOCATION_ON_EDGE, 0, {2, 0, 0}, frame);
  atom<R3>* const g1 = fixtures::placeAtom(g, LOCATION_ON_EDGE, 0, {1, 0, 0}, frame);
  std::vector<atom<R3>*> order{nullptr};
  fc_mesh::edgeAtomsByDistance(f, 0, order);
  EXPECT_EQ(order, (std::vector<atom<R3>*>{f1, g1, g2, f3}));
  fc_mesh::edgeAtomsByDistance(f, 1, order);
  EXPECT_TRUE(order.empty());
}

}  // namespace
