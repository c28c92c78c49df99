/*
 * Checks the containers Facet, Mesh and Wire: the child pools each builds and the ids they take,
 * boxes drawn from their elements, cell and edge creation that refuses bad input without leaving
 * partial results, and events that reach an attached grid only while ForwardingOpen is in scope.
 * Failures show up as thrown ints together with a line captured by ScopedLog.
 */
#include "core/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/registry.h"
#include "probe_objects.h"
#include "recording_grid.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"

namespace {

// Answers true when any captured line contains text as a substring, so a log line matches without
// its prefix.
bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Copies the child list in its order; a container whose children() is null gives an empty vector.
std::vector<DE*> childrenOf(const DE& container) {
  std::vector<DE*> list;
  if (const de_list* children = container.children())
    for (DE* child : *children) list.push_back(child);
  return list;
}

TEST(Containers, AreBuiltWithTheirPoolsInFieldOrder) {
  Facet<R3> facet;
  EXPECT_EQ(childrenOf(facet), (std::vector<DE*>{facet.nodes, facet.faces}));
  EXPECT_EQ(facet.childCount(), 2u);
  // The pools take the two ids right after the container's own, nodes before faces.
  EXPECT_EQ(facet.nodes->id, facet.id + 1);
  EXPECT_EQ(facet.faces->id, facet.id + 2);
  EXPECT_EQ(de::registry().lookup(facet.id), &facet);
  EXPECT_EQ(facet.grid, nullptr);
  EXPECT_FALSE(facet.box3().isDefined());
  EXPECT_GE(facet.aux.groups.capacity(), 100u);
  EXPECT_GE(facet.aux.materials.capacity(), 100u);

  Facet<R2> planar;
  EXPECT_EQ(childrenOf(planar), (std::vector<DE*>{planar.nodes, planar.faces}));
  Mesh mesh;
  EXPECT_EQ(childrenOf(mesh), (std::vector<DE*>{mesh.nodes, mesh.edges, mesh.cells}));
  EXPECT_EQ(mesh.grid, nullptr);
  EXPECT_EQ(mesh.tripoleGrid, nullptr);
  Wire<R2> wire;
  EXPECT_EQ(childrenOf(wire), (std::vector<DE*>{wire.nodes, wire.edgeWires}));

  // Id and handle are taken before release, which zeroes id and drops the registry entry, so the
  // old id can still be looked up.
  const std::uint64_t id = facet.id;
  const DEHandle handle = facet.handle();
  facet.release();
  EXPECT_EQ(facet.id, 0u);
  EXPECT_EQ(de::registry().lookup(id), nullptr);
  EXPECT_FALSE(handle.isValid(false));
}

TEST(Containers, BoxIsTheBoxOfTheirElements) {
  fixtures::SurfaceMesh octa = fixtures::octahedron();
  EXPECT_EQ(octa.facet->box3(), rect<R3>(R3{-1, -1, -1}, R3{1, 1, 1}));
  fixtures::PlanarMesh planar = fixtures::planarSquare();
  EXPECT_EQ(planar.facet->box2(), rect<R2>(R2{0, 0}, R2{1, 1}));
  EXPECT_FALSE(planar.facet->box3().isDefined());
}

TEST(FacetAux, CopiesByAssignment) {
  Facet<R3> facet;
  facet.aux.groups.push_back({"object", "group"});
  facet.aux.groupIndex[{"object", "group"}] = 1;
  facet.aux.materials.push_back("steel");
  facet.aux.materialIndex["steel"] = 1;
  facet.aux.materialLibraries.push_back("lib.mtl");
  FacetAux copy;
  copy = facet.aux;
  EXPECT_EQ(copy.groups, facet.aux.groups);
  EXPECT_EQ(copy.groupIndex, facet.aux.groupIndex);
  EXPECT_EQ(copy.materialIndex.at("steel"), 1);
  EXPECT_EQ(copy.materialLibraries.front(), "lib.mtl");
}

TEST(CreateCell, VolumeCheckRefusesFlatAndInvertedCellsBeforeAnyEdge) {
  Mesh mesh;
  Node<R3>* n[5];
  const R3 p[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
  // Node 4 at (1, 1, 0) lies in the plane of nodes 0, 1 and 2, so the first cell has no volume;
  // swapping nodes 1 and 2 in the second reverses its orientation. Both are refused before any
  // edge is made.
  for (int i = 0; i < 5; ++i) n[i] = fixtures::addNode(*mesh.nodes, p[i], 4);
  EXPECT_EQ(mesh.createCell(n[0], n[1], n[2], n[4], true), nullptr);  // flat
  EXPECT_EQ(mesh.createCell(n[0], n[2], n[1], n[3], true), nullptr);  // inverted
  EXPECT_EQ(mesh.edges->childCount(), 0u);
  EXPECT_EQ(mesh.cells->childCount(), 0u);
  // Without the check the caller's orientation is taken as it is.
  EXPECT_NE(mesh.createCell(n[0], n[2], n[1], n[3], false), nullptr);
  EXPECT_TRUE(consistency::isConsistent(mesh));
}

TEST(CreateCell, FailsForANodeOfAnotherMesh) {
  ScopedLog log;
  Mesh mesh, other;
  Node<R3>* n[3];
  // Places nodes 0, 1 and 2 at (0, 0, 0), (1, 0, 0) and (0, 1, 0); the fourth node belongs to the
  // other mesh.
  for (int i = 0; i < 3; ++i) n[i] = fixtures::addNode(*mesh.nodes, R3{double(i == 1), double(i == 2), 0}, 4);
  Node<R3>* stranger = fixtures::addNode(*other.nodes, R3{0, 0, 1}, 4);
  // A node of another mesh makes createCell throw an int after an error line; createEdge fails the
  // same way, and neither leaves a cell or edge behind.
  EXPECT_THROW(mesh.createCell(n[0], n[1], n[2], stranger, true), int);
  EXPECT_TRUE(logged(log, "error cell.1001225 code-blue"));
  EXPECT_THROW(mesh.createEdge(n[0], stranger), int);
  EXPECT_EQ(mesh.cells->childCount(), 0u);
  EXPECT_EQ(mesh.edges->childCount(), 0u);
}

TEST(AddNode, AnswersNullWhenNoBlockCanBeHad) {
  ScopedLog log;
  Facet<R3> facet;
  // The counter is reset by hand right after the call; once it is zero the same addNode succeeds,
  // and the failed try left no child.
  de_pool::testRefuseBlocks = 1;
  EXPECT_EQ(facet.nodes->addNode(R3{}, 2), nullptr);
  de_pool::testRefuseBlocks = 0;
  EXPECT_TRUE(logged(log, "error conttyped.100002 memory allocation failed"));
  EXPECT_EQ(facet.nodes->childCount(), 0u);
  EXPECT_NE(facet.nodes->addNode(R3{}, 2), nullptr);
}

// Events go to the grid only inside the ForwardingOpen scope: the node added and the kind 1 event
// sent before it leave the journal empty, and inside it the kind 3 event adds no line.
TEST(Notify, ReachesTheGridOnlyWhileForwardingIsOpen) {
  std::vector<std::string> journal;
  Facet<R3> facet;
  facet.grid = new RecordingGrid(journal);
  Node<R3>* node = fixtures::addNode(*facet.nodes, R3{}, 2);
  DEEvent moved;
  moved.kind = 1;
  node->notify(moved, 0);
  EXPECT_TRUE(journal.empty());
  {
    ForwardingOpen open;
    fixtures::addNode(*facet.nodes, R3{1, 0, 0}, 2);
    node->notify(moved, 0);
    DEEvent ring;
    ring.kind = 3;
    node->notify(ring, 0);
  }
  // The first line comes from adding the second node and the second from the kind 1 event, in the
  // order they happened.
  EXPECT_EQ(journal, (std::vector<std::string>{"2 1 15", "1 0 15"}));
}

TEST(Notify, MeshesClearNoBitsAndPassNothingToTheirOwnParent) {
  std::vector<std::string> journal;
  ForwardingOpen open;
  probe::Box owner;
  auto* facet = new Facet<R3>;
  auto* mesh = new Mesh;
  owner.insertChild(facet);
  owner.insertChild(mesh);
  owner.heard.clear();
  for (DE* container : {static_cast<DE*>(facet), static_cast<DE*>(mesh)}) {
    // With every low state bit set, events of kinds 1, 3 and 4 leave the state at 0xff on both
    // containers.
    container->state = 0xff;
    for (int kind : {1, 3, 4}) container->notify(DEEvent{kind, nullptr, 0, nullptr}, 0);
    EXPECT_EQ(container->state, 0xff);
  }
  facet->grid = new RecordingGrid(journal);
  fixtures::addNode(*facet->nodes, R3{}, 2);
  fixtures::addNode(*mesh->nodes, R3{}, 4);
  // Neither node addition reaches the owner; the facet's addition reaches its grid once, and the
  // mesh, having no grid here, adds no line.
  EXPECT_TRUE(owner.heard.empty());
  EXPECT_EQ(journal, (std::vector<std::string>{"2 1 15"}));
}

TEST(Notify, AnEventSentToTheContainerItselfNamesItAsTheSource) {
  std::vector<std::string> journal;
  Facet<R3> facet;
  Mesh mesh;
  facet.grid = new RecordingGrid(journal);
  mesh.grid = new RecordingGrid(journal);
  facet.notify(DEEvent{1, nullptr, 0, nullptr}, 0);
  mesh.notify(DEEvent{1, nullptr, 0, nullptr}, 0);
  // Both entries share their first two fields; only the last field differs between the facet and
  // the mesh.
  EXPECT_EQ(journal, (std::vector<std::string>{"1 0 5", "1 0 3"}));
}

TEST(Notify, AFailingGridIsReportedWithTheContainersTag) {
  ScopedLog log;
  std::vector<std::string> journal;
  ForwardingOpen open;
  {
    Facet<R3> facet;
    // A grid made with true as its second argument fails on the event, and the error line carries
    // the facet's tag; the mesh below gets its own tag for the same failure.
    facet.grid = new RecordingGrid(journal, true);
    EXPECT_THROW(facet.nodes->addNode(R3{}, 2), int);
    EXPECT_TRUE(logged(log, "error facet.11501932 code-blue"));
  }
  {
    Mesh mesh;
    mesh.grid = new RecordingGrid(journal, true);
    EXPECT_THROW(mesh.nodes->addNode(R3{}, 4), int);
    EXPECT_TRUE(logged(log, "error mesh.11501932 code-blue"));
  }
}

TEST(Teardown, GridsGoFirstSoNoEventOfTheTeardownReachesThem) {
  std::vector<std::string> hashJournal, frameJournal;
  ForwardingOpen open;
  {
    // The grids are attached after the fixture is built, so each journal can hold only what
    // happens at teardown; a single destroyed line means no teardown event reached either grid.
    fixtures::VolumeMesh cube = fixtures::cubeFiveTets();
    cube.mesh->grid = new RecordingGrid(hashJournal);
    cube.mesh->tripoleGrid = new RecordingGrid(frameJournal);
  }
  EXPECT_EQ(hashJournal, (std::vector<std::string>{"destroyed"}));
  EXPECT_EQ(frameJournal, (std::vector<std::string>{"destroyed"}));
}

TEST(Fixtures, AreConsistentAndTearDownCleanly) {
  ScopedLog log;
  {
    fixtures::VolumeMesh volumes[] = {fixtures::singleTet(), fixtures::twoTetsSharingFace(),
                                      fixtures::cubeFiveTets(), fixtures::cubeSixTets(), fixtures::tetBlock(3)};
    // Cell counts follow the order of the fixtures above; edges are checked only for the first
    // four, as the edges array has four entries.
    const std::uint64_t cells[] = {1, 2, 5, 6, 162};
    const std::uint64_t edges[] = {6, 9, 18, 19};
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(consistency::isConsistent(*volumes[i].mesh)) << "volume fixture " << i;
      EXPECT_EQ(volumes[i].mesh->cells->childCount(), cells[i]) << "volume fixture " << i;
      if (i < 4) {
        EXPECT_EQ(volumes[i].mesh->edges->childCount(), edges[i]) << "volume fixture " << i;
      }
    }
    fixtures::SurfaceMesh surfaces[] = {fixtures::octahedron(), fixtures::openSquare(), fixtures::quadStrip(3)};
    for (auto& surface : surfaces) EXPECT_TRUE(consistency::isConsistent(*surface.facet));
    for (Face<R3>* face : surfaces[0].faces)
      for (const FaceEdge& entry : face->neighbours) EXPECT_NE(entry.face, nullptr);
    fixtures::PlanarMesh planar = fixtures::planarSquare();
    EXPECT_TRUE(consistency::isConsistent(*planar.facet));
    fixtures::WireMesh wire = fixtures::smallWire();
    EXPECT_TRUE(consistency::isConsistent(*wire.wire));
  }
  // Checked after the scope closes, so the fixtures' destructors must log nothing either.
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
