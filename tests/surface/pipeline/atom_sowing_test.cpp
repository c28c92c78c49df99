// Atom sowing: the orders of its lists and the merge sort that applies them,
// the step of one atom (link, create, and the slot states), and the stage on
// a flat grid (where the lattice must fall exactly on the nodes), on a sphere
// (spacing, links, reproducibility), with its traces, progress, interrupt and
// element budget, and on a thin slab, whose long faces its searches must not
// sweep whole.

#include "surface/pipeline/atom_sowing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/mesh_search2.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/frame_fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/feature_edges.h"
#include "surface/pipeline/mesh_atoms.h"
#include "surface/pipeline/sizing.h"
#include "surface/topology/frame_smoothing.h"
#include "surface/topology/node_frames.h"

namespace {

using namespace fc_mesh;

// ---- Fixtures

meshposition atNode(Node<R3>* n) {
  Face<R3>* f = fc_mesh_search2::firstFaceOfNode(n);
  meshposition p;
  p.initOnFace(n->point, f, LOCATION_AT_VERTEX, f->cornerOf(n));
  return p;
}

// A seed as sowing finds it: an atom at the node with a copy of its frame.
atom<R3>* seedAt(Node<R3>* n) { return atom<R3>::createOnSurface(atNode(n), &n->frame, true, true); }

// The open unit grid of n x n cells with frames along x and size 1.
fixtures::SurfaceMesh grid(int n) {
  fixtures::SurfaceMesh m = fixtures::flatGrid(n, n);
  fixtures::setSurfaceFrames(m, R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
  return m;
}
Node<R3>* gridNode(const fixtures::SurfaceMesh& m, int n, int i, int j) { return m.nodes[j * (n + 1) + i]; }
// A point strictly inside a triangle of that grid.
meshposition gridPoint(const fixtures::SurfaceMesh& m, int n, double x, double y) {
  const int i = static_cast<int>(x), j = static_cast<int>(y);
  const int c = j * n + i;
  meshposition p;
  p.initOnFace(R3{x, y, 0}, m.faces[x - i >= y - j ? 2 * c : 2 * c + 1], LOCATION_IN_FACE, 0);
  return p;
}

// The unit sphere with the node frames and sizes a run gives it for h.
fixtures::SurfaceMesh sphere(int levels, double h) {
  fixtures::SurfaceMesh m = fixtures::icosphere(1.0, levels);
  fc_lsize::setNodeSizes(*m.facet, h);
  defineFacetNodesTripoles(*m.facet, h);
  fc_lsize::limitSizesByCurvature(*m.facet);
  fc_lsize::gradeNodeSizes(*m.facet);
  smoothFacetNodeTripoles(*m.facet);
  return m;
}

std::vector<atom<R3>*> atomsOf(const fixtures::SurfaceMesh& m) {
  std::vector<atom<R3>*> all;
  for (const Face<R3>* f : m.faces)
    for (atom<R3>* a : f->atoms) all.push_back(a);
  return all;
}

SizingResult sizingFor(double h, double area, double sizeFloor = -1.0) {
  SizingResult s;
  s.h = h;
  s.area = area;
  s.sizeFloor = sizeFloor;
  return s;
}

int sow(fixtures::SurfaceMesh& m, double h, double area, const TraceOutput& trace = {}, int* counter = nullptr,
        ElementBudget* budget = nullptr, double sizeFloor = -1.0) {
  int own = 0;
  return sowAtoms(*m.facet, sizingFor(h, area, sizeFloor), nullptr, trace, counter != nullptr ? *counter : own,
                  budget);
}

// Every link is mutual, every freeCount counts the free slots.
void expectConsistentLinks(const std::vector<atom<R3>*>& atoms) {
  for (const atom<R3>* a : atoms) {
    int free = 0;
    for (int i = 0; i < a->slotCount; ++i) {
      if (a->slots[i].state == ATOM_LINK_FREE) ++free;
      if (a->slots[i].atom == nullptr) continue;
      EXPECT_EQ(a->slots[i].state, ATOM_LINK_REAL);
      EXPECT_GE(a->backLinkIndex(i), 0);
    }
    EXPECT_EQ(free, a->freeCount);
  }
}

// ---- Orders and the sort

atom<R3>* keyed(std::vector<std::unique_ptr<atom<R3>>>& pool, int priority, int subPriority) {
  pool.push_back(std::make_unique<atom<R3>>());
  pool.back()->priority = static_cast<std::uint8_t>(priority);
  pool.back()->subPriority = static_cast<std::uint8_t>(subPriority);
  return pool.back().get();
}

// Ridge atoms near line ends and on short lines first; atoms without keys
// (seeds) last; equal keys keep their order.
TEST(AtomSowingOrder, TheInitialSetSortsByRidgeKeysAndKeepsTies) {
  std::vector<std::unique_ptr<atom<R3>>> pool;
  atom<R3>* seed = keyed(pool, 255, 255);
  atom<R3>* middle = keyed(pool, 3, 7);
  atom<R3>* endOfLong = keyed(pool, 1, 9);
  atom<R3>* endOfShort = keyed(pool, 1, 4);
  atom<R3>* otherEnd = keyed(pool, 1, 9);
  atom<R3>* seed2 = keyed(pool, 255, 255);
  std::vector<atom<R3>*> list{seed, middle, endOfLong, endOfShort, otherEnd, seed2}, scratch;
  sortAtomList(list, &compareRidgeOrder, scratch);
  EXPECT_EQ(list, (std::vector<atom<R3>*>{endOfShort, endOfLong, otherEnd, middle, seed, seed2}));
}

// With a predicate that is no strict weak order the result depends on the
// merge rule: the left half takes ceil(n/2) and ties go left. Here only
// c < a holds; splitting [a b | c] gives c a b, while [a | b c] would give
// a b c.
bool onlyCBeforeA(const atom<R3>* x, const atom<R3>* y) { return x->priority == 3 && y->priority == 1; }

TEST(AtomSowingOrder, TheMergeSortSplitsAtTheUpperHalfAndTakesLeftOnTies) {
  std::vector<std::unique_ptr<atom<R3>>> pool;
  atom<R3>* a = keyed(pool, 1, 0);
  atom<R3>* b = keyed(pool, 2, 0);
  atom<R3>* c = keyed(pool, 3, 0);
  std::vector<atom<R3>*> list{a, b, c}, scratch;
  sortAtomList(list, &onlyCBeforeA, scratch);
  EXPECT_EQ(list, (std::vector<atom<R3>*>{c, a, b}));
  std::vector<atom<R3>*> empty;
  sortAtomList(empty, &compareRidgeOrder, scratch);
  EXPECT_TRUE(empty.empty());
}

// Curved places first: a's radius below b's by more than the mean size,
// one of them within five mean sizes.
TEST(AtomSowingOrder, CurvatureOrder) {
  struct Case {
    const char* what;
    double ka, kb;  // 0: no curvatures on the frame
    float sa, sb;
    bool less;
  };
  const Case cases[] = {
      {"a curved, b flat", 5.0, 0.0, 0.1f, 0.1f, true},
      {"a flat", 0.0, 5.0, 0.1f, 0.1f, false},
      {"a sharper by more than the size", 5.0, 2.0, 0.1f, 0.1f, true},
      {"a sharper by less than the size", 5.0, 4.0, 0.1f, 0.1f, false},
      {"equal", 5.0, 5.0, 0.1f, 0.1f, false},
      {"both radii beyond five sizes", 0.1, 0.01, 0.5f, 0.5f, false},
      {"a flatter", 1.0, 5.0, 0.1f, 0.1f, false},
      // The mean size 0.1, not a's 0.05 nor b's 0.15.
      {"radii 0.2 and 0.32, sizes 0.05 and 0.15", 5.0, 1.0 / 0.32, 0.05f, 0.15f, true},
      {"radii 0.2 and 0.28, sizes 0.05 and 0.15", 5.0, 1.0 / 0.28, 0.05f, 0.15f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    atom<R3> a, b;
    a.frame = fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, c.sa, c.ka, c.ka / 2);
    b.frame = fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, c.sb, c.kb, 0.0);
    EXPECT_EQ(compareCurvature(&a, &b), c.less);
  }
}

// ---- One step

class StepTest : public ::testing::Test {
 protected:
  static constexpr int n = 6;
  fixtures::SurfaceMesh m = grid(n);
  Node<R3>* node(int i, int j) const { return gridNode(m, n, i, j); }
  atom<R3>* atomAt(int i, int j) { return seedAt(node(i, j)); }
  std::size_t atomCount() const { return atomsOf(m).size(); }
};

// A step into empty space creates an atom one size on and links it by its
// direction back (+x out of slot 0, -x into slot 1); the slot is then done.
// A link-only step creates nothing and leaves the slot free.
TEST_F(StepTest, CreatesOneSizeOnAndLinksBack) {
  atom<R3>* a = atomAt(2, 2);
  int outcome = -1;
  EXPECT_EQ(stepAtom(a, STEP_LINK_ONLY, 0, 1.0, &outcome), nullptr);
  EXPECT_EQ(outcome, STEP_NOTHING);
  EXPECT_EQ(a->slots[0].state, ATOM_LINK_FREE);
  EXPECT_EQ(atomCount(), 1u);

  atom<R3>* made = stepAtom(a, STEP_LINK_OR_CREATE, 0, 1.0, &outcome);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(outcome, STEP_CREATED);
  EXPECT_NEAR(made->position.point.x, 3.0, 1e-9);
  EXPECT_NEAR(made->position.point.y, 2.0, 1e-9);
  EXPECT_EQ(a->slots[0].atom, made);
  EXPECT_EQ(made->slots[1].atom, a);
  EXPECT_EQ(a->freeCount, 3);
  EXPECT_EQ(made->freeCount, 3);
  EXPECT_EQ(made->flags & ATOM_PINNED, 0);

  EXPECT_EQ(stepAtom(a, STEP_LINK_OR_CREATE, 0, 1.0, &outcome), nullptr);  // slot done
  EXPECT_EQ(outcome, STEP_NOTHING);
  EXPECT_EQ(stepAtom(a, STEP_LINK_OR_CREATE, 4, 1.0, &outcome), nullptr);  // no such slot
  EXPECT_EQ(atomCount(), 2u);
  // Half a size, without an outcome to report.
  atom<R3>* half = stepAtom(a, STEP_LINK_OR_CREATE, 2, 0.5, nullptr);
  ASSERT_NE(half, nullptr);
  EXPECT_NEAR(half->position.point.y, 2.5, 1e-9);
}

// The end within 0.75 size of an atom: linked (outcome 2) when the atom's
// direction back is free, the slot occupied when it holds a link, vacuum
// when the atom has no direction back; nothing is created. Farther off, a
// new atom is.
TEST_F(StepTest, LinksToTheAtomNearTheEnd) {
  struct Case {
    const char* what;
    double dx, dy;       // the atom met, off the end of the step
    bool backTaken;      // its slot 1 (-x) is linked elsewhere
    bool noDirections;   // a frame with one direction only, along the step
    int outcome, state;  // of the step and its slot 0
  };
  const Case cases[] = {
      {"on the end", 0, 0, false, false, STEP_LINKED, ATOM_LINK_REAL},
      {"0.6 size off the end", 0.05, 0.6, false, false, STEP_LINKED, ATOM_LINK_REAL},
      {"its way back is taken", 0, 0, true, false, STEP_NOTHING, ATOM_LINK_OCCUPIED},
      {"no direction back", 0, 0, false, true, STEP_NOTHING, ATOM_LINK_VACUUM},
      {"beyond 0.75 size", 0.05, 0.8, false, false, STEP_CREATED, ATOM_LINK_REAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SurfaceMesh local = grid(n);
    atom<R3>* a = seedAt(gridNode(local, n, 2, 2));
    const meshposition p =
        c.dx != 0 || c.dy != 0 ? gridPoint(local, n, 3 + c.dx, 2 + c.dy) : atNode(gridNode(local, n, 3, 2));
    tripole<R3> frame = fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
    if (c.noDirections) {
      frame = tripole<R3>(TRIPOLE_FEATURE);
      frame.setFrame(R3{0, 0, 1}, R3{1, 0, 0});
      frame.addExplicitDirection(R3{1, 0, 0});
      frame.size = 1.0f;
    }
    atom<R3>* there = atom<R3>::createOnSurface(p, &frame, true, false);
    if (c.backTaken) {
      atom<R3>* other = seedAt(gridNode(local, n, 5, 5));
      ASSERT_TRUE(atom<R3>::linkAtoms(there, 1, other, 0));
    }
    int outcome = -1;
    atom<R3>* got = stepAtom(a, STEP_LINK_OR_CREATE, 0, 1.0, &outcome);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(a->slots[0].state, c.state);
    EXPECT_EQ(a->freeCount, 3);
    if (c.outcome == STEP_LINKED) {
      EXPECT_EQ(got, there);
      EXPECT_EQ(there->slots[1].atom, a);
    } else if (c.outcome == STEP_NOTHING) {
      EXPECT_EQ(got, nullptr);
    }
    EXPECT_EQ(atomsOf(local).size(), c.backTaken ? 3u : c.outcome == STEP_CREATED ? 3u : 2u);
  }
}

// A feature line without an atom on it blocks the step (atoms on feature
// lines come only from the lines); a walk off the open border finds no way:
// vacuum. Neither creates an atom.
TEST_F(StepTest, FeatureLinesAndBordersCloseTheSlot) {
  // The edge x = 3 between y = 2 and y = 3 as a ridge, on both sides.
  for (Face<R3>* f : m.faces)
    for (int e = 0; e < 3; ++e) {
      const R3 p = f->cornerPoint(e), q = f->cornerPoint((e + 1) % 3);
      if (p.x == 3 && q.x == 3) f->edgeMarks[e] |= MARK_RIDGE;
    }
  tripole<R3> frame = node(2, 2)->frame;
  atom<R3>* b = atom<R3>::createOnSurface(gridPoint(m, n, 2.3, 2.5), &frame, true, false);
  int outcome = -1;
  EXPECT_EQ(stepAtom(b, STEP_LINK_OR_CREATE, 0, 1.0, &outcome), nullptr);
  EXPECT_EQ(b->slots[0].state, ATOM_LINK_OCCUPIED);
  EXPECT_EQ(b->freeCount, 3);

  atom<R3>* edge = seedAt(node(0, 4));
  EXPECT_EQ(stepAtom(edge, STEP_LINK_OR_CREATE, 1, 1.0, &outcome), nullptr);  // -x off the grid
  EXPECT_EQ(edge->slots[1].state, ATOM_LINK_VACUUM);
  EXPECT_EQ(edge->freeCount, 3);
  EXPECT_EQ(atomCount(), 2u);
}

// A step that ends on a feature line links only to an atom on that line:
// an atom beside the line, however near, closes the slot instead.
TEST_F(StepTest, OnAFeatureLineOnlyAnAtomOnTheLineIsLinked) {
  // The edge x = 3 between y = 2 and y = 3 as a ridge, on both sides.
  Face<R3>* ridgeFace = nullptr;
  int ridgeEdge = -1;
  for (Face<R3>* f : m.faces)
    for (int e = 0; e < 3; ++e) {
      const R3 p = f->cornerPoint(e), q = f->cornerPoint((e + 1) % 3);
      if (p.x != 3 || q.x != 3 || std::min(p.y, q.y) != 2) continue;
      f->edgeMarks[e] |= MARK_RIDGE;
      ridgeFace = f;
      ridgeEdge = e;
    }
  ASSERT_NE(ridgeFace, nullptr);
  struct Case {
    const char* what;
    bool onTheLine;  // the atom met lies on the ridge edge, else inside a face beside it
    int outcome, state;
  };
  const Case cases[] = {
      {"an atom on the line", true, STEP_LINKED, ATOM_LINK_REAL},
      {"an atom beside the line", false, STEP_NOTHING, ATOM_LINK_OCCUPIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fc_mesh_atoms::deleteFaceAtoms(m.facet.get());
    tripole<R3> frame = node(2, 2)->frame;
    meshposition there = gridPoint(m, n, 3.2, 2.5);
    if (c.onTheLine) there.initOnFace(R3{3, 2.7, 0}, ridgeFace, LOCATION_ON_EDGE, ridgeEdge);
    atom<R3>* met = atom<R3>::createOnSurface(there, &frame, true, false);
    ASSERT_EQ(met->position.isOnFeature(), c.onTheLine);
    atom<R3>* b = atom<R3>::createOnSurface(gridPoint(m, n, 2.3, 2.5), &frame, true, false);
    int outcome = -1;
    atom<R3>* got = stepAtom(b, STEP_LINK_OR_CREATE, 0, 1.0, &outcome);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(b->slots[0].state, c.state);
    EXPECT_EQ(got, c.outcome == STEP_LINKED ? met : nullptr);
    EXPECT_EQ(atomCount(), 2u);
  }
}

// ---- The stage

// On the flat grid with frames along its lines and size 1, the lattice
// falls on the nodes: one atom per node, linked to its four neighbours,
// the border slots vacuum, and relaxation finds nothing to move.
TEST(AtomSowing, FillsAFlatGridNodeForNode) {
  constexpr int n = 8;
  fixtures::SurfaceMesh m = grid(n);
  seedAt(gridNode(m, n, 3, 5));
  EXPECT_EQ(sow(m, 1.0, n * n), (n + 1) * (n + 1) - 1);
  const std::vector<atom<R3>*> atoms = atomsOf(m);
  ASSERT_EQ(atoms.size(), std::size_t((n + 1) * (n + 1)));
  expectConsistentLinks(atoms);
  int links = 0;
  for (const atom<R3>* a : atoms) {
    const R3 p = a->position.point;
    EXPECT_NEAR(p.x, std::round(p.x), 1e-9);
    EXPECT_NEAR(p.y, std::round(p.y), 1e-9);
    EXPECT_EQ(a->freeCount, 0);
    for (int i = 0; i < a->slotCount; ++i) {
      if (a->slots[i].atom == nullptr) {
        EXPECT_EQ(a->slots[i].state, ATOM_LINK_VACUUM);
        continue;
      }
      ++links;
      EXPECT_NEAR(fc_math::length(fc_math::sub(a->slots[i].atom->position.point, p)), 1.0, 1e-9);
    }
  }
  EXPECT_EQ(links / 2, 2 * n * (n + 1));
}

// A box of 4 x 4 x 4 unit cells: its 12 edges become ridge lines, whose
// atoms come first and keep their places; the faces fill from them, on the
// grid's nodes too. The ridge atoms count in the result.
TEST(AtomSowing, StartsFromTheRidgeLinesOfABox) {
  Config& config = fc_sys::sysEnv().configuration;
  const Config saved = config;
  config.applyPreset(true, 1, "meshing_tech", false);  // ridges at 90 degrees
  fixtures::SurfaceMesh box = fixtures::box(R3{4, 4, 4}, 4, 4, 4, false);
  fc_lsize::setNodeSizes(*box.facet, 1.0);
  ridgelinecont lines;
  fc_mesh_edgelines::findRefinedRidgeEdges(*box.facet, lines, sizingFor(1.0, 96.0), TraceOutput{});
  ASSERT_EQ(lines.lines.size(), 12u);
  defineFacetNodesTripoles(*box.facet, 1.0);
  smoothFacetNodeTripoles(*box.facet);

  const int n = sowAtoms(*box.facet, sizingFor(1.0, 96.0), &lines, TraceOutput{}, *std::make_unique<int>(0), nullptr);
  const std::vector<atom<R3>*> atoms = atomsOf(box);
  EXPECT_EQ(n, static_cast<int>(atoms.size()));  // no seed: every atom counts
  EXPECT_EQ(atoms.size(), box.nodes.size());
  expectConsistentLinks(atoms);
  int onEdges = 0;
  for (const atom<R3>* a : atoms) {
    const R3 p = a->position.point;
    for (const double c : {p.x, p.y, p.z}) EXPECT_NEAR(c, std::round(c), 1e-9);
    const int atBorder = (p.x == 0 || p.x == 4) + (p.y == 0 || p.y == 4) + (p.z == 0 || p.z == 4);
    if (atBorder >= 2) {
      ++onEdges;
      EXPECT_NE(a->frame.type, TRIPOLE_SURFACE);  // a ridge line's atom
    }
  }
  EXPECT_EQ(onEdges, 8 + 12 * 3);
  config = saved;
}

// A sphere without ridge lines gets its seed from sowing (not counted in
// the result), then about area / h^2 atoms, every link mutual and about one
// size long, no two atoms closer than a third of the size, and the same
// atoms in the same places on a second run.
TEST(AtomSowing, CoversASphereAtTheSizeReproducibly) {
  const double h = 0.2;
  std::vector<R3> first;
  for (int run = 0; run < 2; ++run) {
    fixtures::SurfaceMesh m = sphere(4, h);
    const int created = sow(m, h, 4 * fc_math::pi);
    const std::vector<atom<R3>*> atoms = atomsOf(m);
    EXPECT_EQ(created + 1, static_cast<int>(atoms.size()));
    std::vector<R3> points;
    for (const atom<R3>* a : atoms) points.push_back(a->position.point);
    if (run == 1) {
      EXPECT_EQ(points, first);
      continue;
    }
    first = points;
    const double expected = 4 * fc_math::pi / (h * h);
    EXPECT_GT(atoms.size(), 0.85 * expected);
    EXPECT_LT(atoms.size(), 1.1 * expected);
    expectConsistentLinks(atoms);
    std::size_t links = 0;
    for (const atom<R3>* a : atoms) {
      EXPECT_NEAR(fc_math::length(a->position.point), 1.0, 2e-3);  // on the flat faces
      for (int i = 0; i < a->slotCount; ++i)
        if (const atom<R3>* b = a->slots[i].atom) {
          ++links;
          const double l = fc_math::length(fc_math::sub(a->position.point, b->position.point)) / a->size();
          EXPECT_GT(l, 0.4);
          EXPECT_LT(l, 2.0);
        }
    }
    // Close to a quad lattice: about two links per atom.
    EXPECT_GT(links / 2, 1.7 * atoms.size());
    // No two atoms closer than a third of the size (through the faces'
    // lists: a local search around each).
    for (const atom<R3>* a : atoms) {
      std::vector<atom<R3>*> near;
      fc_mesh_search2::collectAtomsWithinRadius(a->position.point, static_cast<Face<R3>*>(a->position.owner),
                                                0.33 * h, near);
      for (const atom<R3>* b : near)
        if (b != a) {
          EXPECT_GT(fc_math::length(fc_math::sub(a->position.point, b->position.point)), 0.33 * h);
        }
    }
  }
}

// The sizes and walks of a run on a flat grid of unit cells whose nodes along
// y = 0 carry the kind of curvature the rim of a wall far narrower than the
// size gets (radius a thousandth of the size, across the rim), the other
// nodes none: their sizes stop at the floor, a tenth of the size 1 here
// (h_ratio_curvature_min, raised so that the fixture stays small), and the
// next row is graded to 1.2 times that. Sown with the floor the sizes
// report, the walks across the band next to the rim stop there too, and
// sowing makes about the atoms the sizes ask for. Without it they take steps
// of 2 pi r / chords_per_circle across the band, atoms 8e-4 apart: a budget
// of 1,000 stops them.
TEST(AtomSowing, WalksAcrossARimFarNarrowerThanTheSizeStopAtTheSizesFloor) {
  const ScopedDoubleKey floorRatio("h_ratio_curvature_min", 0.1);
  constexpr int n = 4;
  for (const bool floored : {true, false}) {
    SCOPED_TRACE(floored ? "with the floor" : "without it");
    fixtures::SurfaceMesh m = fixtures::flatGrid(n, n);
    for (Node<R3>* node : m.nodes) {
      const bool rim = node->point.y == 0.0;
      tripole<R3> frame = fixtures::surfaceFrame(R3{0, 0, 1}, R3{0, 1, 0}, 1.0f);
      frame.setCurvatures(rim ? 1e3 : 0.0, 0.0);
      node->setTripole(frame);
    }
    const double floor = fc_lsize::limitSizesByCurvature(*m.facet);
    EXPECT_DOUBLE_EQ(floor, 0.1);
    fc_lsize::gradeNodeSizes(*m.facet);
    ElementBudget budget;
    budget.limit = floored ? 20000 : 1000;
    const int created = sow(m, 1.0, n * n, {}, nullptr, &budget, floored ? floor : -1.0);
    if (!floored) {
      EXPECT_TRUE(budget.exceeded);
      continue;
    }
    EXPECT_FALSE(budget.exceeded);
    // The band between the rim and the next row asks for about its area over
    // the size squared there, 4 / 0.11^2; the rest of the grid for a few.
    EXPECT_GT(created, 200);
    EXPECT_LT(created, 800);
    // No two atoms closer than 0.03 (the smallest size is 0.1).
    int close = 0;
    for (const atom<R3>* a : atomsOf(m)) {
      std::vector<atom<R3>*> near;
      fc_mesh_search2::collectAtomsWithinRadius(a->position.point, static_cast<Face<R3>*>(a->position.owner), 0.03,
                                                near);
      for (const atom<R3>* b : near)
        if (b != a && fc_math::length(fc_math::sub(a->position.point, b->position.point)) <= 0.03) ++close;
    }
    EXPECT_EQ(close, 0);
  }
}

// A floor below the steps an ordinary curvature asks for changes no atom:
// the sphere, whose sizes follow its curvature at h = 1, sows the same atoms
// in the same places with the floor its sizes report and without one.
TEST(AtomSowing, AFloorBelowOrdinaryCurvatureChangesNoAtom) {
  const double h = 1.0;
  std::vector<R3> points[2];
  for (const bool floored : {true, false}) {
    fixtures::SurfaceMesh m = fixtures::icosphere(1.0, 4);
    fc_lsize::setNodeSizes(*m.facet, h);
    defineFacetNodesTripoles(*m.facet, h);
    const double floor = fc_lsize::limitSizesByCurvature(*m.facet);
    EXPECT_DOUBLE_EQ(floor, 0.01 * h);
    fc_lsize::gradeNodeSizes(*m.facet);
    smoothFacetNodeTripoles(*m.facet);
    sow(m, h, 4 * fc_math::pi, {}, nullptr, nullptr, floored ? floor : -1.0);
    for (const atom<R3>* a : atomsOf(m)) points[floored].push_back(a->position.point);
  }
  EXPECT_GT(points[0].size(), 20u);
  EXPECT_EQ(points[0], points[1]);
}

// What the run control saw.
struct Seen {
  std::vector<std::string> traces;
  std::vector<double> fractions;
  int checks = 0;
  int interruptAt = 0;
};
Seen seen;

class AtomSowingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen();
    control_.hooks.saveTrace = [](std::uint32_t flags, DE*, const char* path) {
      const std::string p = path;
      seen.traces.push_back(p.substr(p.find("-tri-trace_")) + " " + std::to_string(flags));
      return true;
    };
    control_.hooks.setStageFraction = [](double f) { seen.fractions.push_back(f); };
    control_.hooks.isInterrupted = [] { return ++seen.checks == seen.interruptAt ? 1 : 0; };
    control_.apply();
  }
  ScopedRunControl control_;
};

// Without an atom to start from (no ridge line, and no seed while a node
// has no size), sowing writes its initial-set trace and returns 0.
TEST_F(AtomSowingRun, NothingToStartFrom) {
  fixtures::SurfaceMesh m = grid(3);
  m.nodes[7]->frame.size = -1.0f;
  int counter = 4;
  EXPECT_EQ(sow(m, 1.0, 9.0, TraceOutput{2, "out/s.vtk"}, &counter), 0);
  EXPECT_TRUE(atomsOf(m).empty());
  EXPECT_EQ(counter, 4);
  EXPECT_EQ(seen.traces, std::vector<std::string>{"-tri-trace_05.04(atoms_sow_initial_set).vtk 8"});
}

// Level 2 traces the initial set, then every step (raising the counter)
// with its six phase traces; level 1 only the initial set, the counter left.
TEST_F(AtomSowingRun, TracesTheInitialSetThenEachSweepAndPhase) {
  for (const int level : {1, 2}) {
    SCOPED_TRACE(level);
    seen = Seen();
    fixtures::SurfaceMesh m = grid(4);
    seedAt(gridNode(m, 4, 0, 0));
    int counter = 0;
    sow(m, 1.0, 16.0, TraceOutput{level, "out/part.vtk"}, &counter);
    if (level == 1) {
      EXPECT_EQ(seen.traces, std::vector<std::string>{"-tri-trace_05.00(atoms_sow_initial_set).vtk 8"});
      EXPECT_EQ(counter, 0);
      continue;
    }
    ASSERT_GE(seen.traces.size(), 9u);
    const std::vector<std::string> start = {
        "-tri-trace_05.00(atoms_sow_initial_set).vtk 8",   "-tri-trace_05.01(atoms_sow_step_01).vtk 8",
        "-tri-trace_05.01(atoms_sow_step_01.01).vtk 8",    "-tri-trace_05.01(atoms_sow_step_01.02).vtk 8",
        "-tri-trace_05.01(atoms_sow_step_01.03).vtk 8",    "-tri-trace_05.01(atoms_sow_step_01.04).vtk 8",
        "-tri-trace_05.01(atoms_sow_step_01.05).vtk 8",    "-tri-trace_05.01(atoms_sow_step_01.06).vtk 8",
        "-tri-trace_05.02(atoms_sow_step_02).vtk 8"};
    EXPECT_TRUE(std::equal(start.begin(), start.end(), seen.traces.begin()));
    // Each sweep after the first adds six phase traces and a step trace;
    // the last sweep created nothing.
    EXPECT_EQ((seen.traces.size() - 2) % 7, 0u);
    EXPECT_EQ(counter, static_cast<int>(seen.traces.size() - 2) / 7 + 1);
    EXPECT_EQ(seen.traces.back(), "-tri-trace_05." + std::string(counter < 10 ? "0" : "") + std::to_string(counter) +
                                      "(atoms_sow_step_" + (counter < 10 ? "0" : "") + std::to_string(counter) +
                                      ").vtk 8");
  }
}

// Sweep 0 steps the seed four ways; its four new atoms have one link each
// and only phase 3 takes them, each stepping across its link: the atom east
// of the seed steps north and south, not on east (seen in the phase traces).
TEST_F(AtomSowingRun, PhaseThreeStepsAcrossTheOneLink) {
  static std::vector<std::string> states;  // of the east atom's slots, at each phase trace
  states.clear();
  control_.hooks.saveTrace = [](std::uint32_t, DE* object, const char* path) {
    const std::string p = path;
    if (p.find("(atoms_sow_step_01.0") == std::string::npos) return true;
    std::string state = "none";
    for (DE* f : *static_cast<Facet<R3>*>(object)->faces->children())
      for (const atom<R3>* a : static_cast<Face<R3>*>(f)->atoms)
        if (fc_math::length(fc_math::sub(a->position.point, R3{4, 3, 0})) < 1e-9) {
          state.clear();
          for (int i = 0; i < a->slotCount; ++i) state += std::to_string(a->slots[i].state);
        }
    states.push_back(state);
    return true;
  };
  control_.apply();
  fixtures::SurfaceMesh m = grid(6);
  seedAt(gridNode(m, 6, 3, 3));
  sow(m, 1.0, 36.0, TraceOutput{2, "out/part.vtk"});
  // Slots +x, -x, +y, -y: 0 free, 1 linked.
  EXPECT_EQ(states, (std::vector<std::string>{"0100", "0100", "0100", "0100", "0111", "0111"}));
}

// Within a phase stepping stays in the curvature band of the phase's first
// new atom: on a grid whose left part is curved (radius 4, within five
// sizes) and whose right part is flat, with one atom in each, the curved
// atoms come first in the front, and in the phases of the first sweep only
// they step. The flat part waits, then fills in later sweeps.
TEST_F(AtomSowingRun, APhaseStaysInTheCurvatureBandOfItsFirstNewAtom) {
  static std::vector<std::array<int, 2>> counts;  // atoms left and right of x = 2.5, at each phase trace of sweep 0
  counts.clear();
  control_.hooks.saveTrace = [](std::uint32_t, DE* object, const char* path) {
    if (std::string(path).find("(atoms_sow_step_01.0") == std::string::npos) return true;
    std::array<int, 2> c{0, 0};
    for (DE* f : *static_cast<Facet<R3>*>(object)->faces->children())
      for (const atom<R3>* a : static_cast<Face<R3>*>(f)->atoms) ++c[a->position.point.x < 2.5 ? 0 : 1];
    counts.push_back(c);
    return true;
  };
  control_.apply();
  constexpr int n = 6;
  fixtures::SurfaceMesh m = grid(n);
  for (Node<R3>* node : m.nodes)
    if (node->point.x < 2.5) node->frame.setCurvatures(0.25, 0.0);
  seedAt(gridNode(m, n, 1, 3));
  seedAt(gridNode(m, n, 4, 3));
  sow(m, 1.0, n * n, TraceOutput{2, "out/part.vtk"});
  // Sweep 0's expansion gives each seed its four neighbours (three of them
  // on its own side); its phases then grow only the curved part.
  const std::vector<std::array<int, 2>> expected = {{5, 5}, {5, 5}, {7, 5}, {7, 5}, {9, 5}, {9, 5}};
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(atomsOf(m).size(), std::size_t((n + 1) * (n + 1)));
}

// A region where sowing stalls right where it starts, with fewer atoms than a
// region needs to be kept, starts once more from a seed away from them: the
// atom sowing starts from here has every direction closed, and the seed at
// the first node a size away from it covers the grid, taking the stalled
// atom into the lattice. A grid that lies within one size of that atom is
// too small for its sizes: no seed, the one atom left.
TEST_F(AtomSowingRun, ARegionLeftBareStartsAgainFromASeedAwayFromItsAtoms) {
  for (const float size : {1.0f, 2.0f}) {
    SCOPED_TRACE(size);
    constexpr int n = 4;
    fixtures::SurfaceMesh m = fixtures::flatGrid(size == 1.0f ? n : 1, size == 1.0f ? n : 1);
    fixtures::setSurfaceFrames(m, R3{0, 0, 1}, R3{1, 0, 0}, size);
    atom<R3>* stalled = seedAt(m.nodes[0]);
    for (int i = 0; i < stalled->slotCount; ++i) stalled->slots[i].state = ATOM_LINK_VACUUM;
    stalled->freeCount = 0;
    const int created = sow(m, size, n * n);
    const std::vector<atom<R3>*> atoms = atomsOf(m);
    expectConsistentLinks(atoms);
    if (size == 2.0f) {
      EXPECT_EQ(created, 0);
      EXPECT_EQ(atoms.size(), 1u);
      continue;
    }
    EXPECT_EQ(created, (n + 1) * (n + 1) - 2);  // the two seeds not counted
    EXPECT_EQ(atoms.size(), std::size_t((n + 1) * (n + 1)));
    EXPECT_GT(stalled->linkCount(), 0);
  }
}

// Progress at the start, then at the 1st, 101st, ... atom created, against
// 0.9 x area / h^2; an interrupt there ends sowing at once with the atoms
// made so far kept.
TEST_F(AtomSowingRun, ReportsEveryHundredAtomsAndStopsOnAnInterrupt) {
  constexpr int n = 20;
  fixtures::SurfaceMesh m = grid(n);
  seedAt(gridNode(m, n, 10, 10));
  EXPECT_EQ(sow(m, 1.0, n * n), (n + 1) * (n + 1) - 1);
  const double expected = 0.9 * n * n;
  ASSERT_EQ(seen.fractions.size(), 2u + 5u);  // 0, atoms 1 to 401, 1
  EXPECT_EQ(seen.fractions[0], 0.0);
  for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(seen.fractions[1 + k], 100.0 * k / expected);
  EXPECT_EQ(seen.fractions.back(), 1.0);
  EXPECT_EQ(seen.checks, 1 + 5);

  seen = Seen();
  seen.interruptAt = 3;  // the start, atom 1, atom 101
  fixtures::SurfaceMesh again = grid(n);
  seedAt(gridNode(again, n, 10, 10));
  EXPECT_EQ(sow(again, 1.0, n * n), 101);
  EXPECT_EQ(atomsOf(again).size(), 102u);
  EXPECT_EQ(seen.fractions.back(), 100.0 / expected);

  seen = Seen();
  seen.interruptAt = 1;
  fixtures::SurfaceMesh first = grid(n);
  seedAt(gridNode(first, n, 10, 10));
  EXPECT_EQ(sow(first, 1.0, n * n), 0);
  EXPECT_EQ(atomsOf(first).size(), 1u);
}

// The element budget counts every atom on the surface, the seed included:
// sowing stops as soon as they pass it. (32 faces, atoms half a cell apart.)
TEST(AtomSowing, StopsAtTheElementBudget) {
  constexpr int n = 4;
  fixtures::SurfaceMesh m = fixtures::flatGrid(n, n);
  fixtures::setSurfaceFrames(m, R3{0, 0, 1}, R3{1, 0, 0}, 0.5f);
  seedAt(gridNode(m, n, 2, 2));
  ElementBudget budget;
  budget.limit = 40;
  EXPECT_EQ(sow(m, 0.5, n * n, {}, nullptr, &budget), 40);
  EXPECT_TRUE(budget.exceeded);
  EXPECT_EQ(atomsOf(m).size(), 41u);
}

// Steps that keep creating atoms, instead of linking to the atoms there,
// stop at a multiple of the atoms the sizes ask for, with an alert that
// names the stage; the atoms made so far stay, their links whole. The
// multiple (lowered to 0 here) leaves the atoms sowing starts from and 100
// more: the grid asks for 256 and gets 101.
TEST(AtomSowing, StopsAtAMultipleOfTheAtomsTheSizesAskFor) {
  ScopedLog log;
  constexpr int n = 16;
  fixtures::SurfaceMesh m = grid(n);
  seedAt(gridNode(m, n, 8, 8));
  const double saved = sowingAtomFactor;
  sowingAtomFactor = 0.0;
  const int created = sow(m, 1.0, n * n);
  sowingAtomFactor = saved;
  EXPECT_EQ(created, 101);
  expectConsistentLinks(atomsOf(m));
  EXPECT_TRUE(log.contains("sowAtoms stopped after 101 atoms, 0 times as many as the sizes ask for"));
  fixtures::SurfaceMesh whole = grid(n);
  seedAt(gridNode(whole, n, 8, 8));
  EXPECT_EQ(sow(whole, 1.0, n * n), (n + 1) * (n + 1) - 1);
}

}  // namespace

namespace {

struct ThinSowing {
  std::vector<R3> points;
  std::vector<int> links;
  SownAtomIndex::Counts searches;
};

// A slab L long, 0.05 wide and 0.001 thick, each side two triangles, sown
// with its ridge lines and frames made as a run makes them at h = 0.01: its
// long faces hold a few hundred atoms each, times L. Faces of at least
// indexedFaceAtoms atoms are searched through the index.
ThinSowing sowThinSlab(double length, std::size_t indexedFaceAtoms) {
  const double h = 0.01;
  const double area = 2 * length * (0.05 + 0.001) + 2 * 0.05 * 0.001;
  fixtures::SurfaceMesh slab = fixtures::box(R3{length, 0.05, 0.001}, 1, 1, 1, false);
  fc_lsize::setNodeSizes(*slab.facet, h);
  ridgelinecont lines;
  fc_mesh_edgelines::findRefinedRidgeEdges(*slab.facet, lines, sizingFor(h, area), TraceOutput{});
  defineFacetNodesTripoles(*slab.facet, h);
  smoothFacetNodeTripoles(*slab.facet);
  const std::size_t saved = sowingIndexedFaceAtoms;
  sowingIndexedFaceAtoms = indexedFaceAtoms;
  int counter = 0;
  sowAtoms(*slab.facet, sizingFor(h, area), &lines, TraceOutput{}, counter, nullptr);
  sowingIndexedFaceAtoms = saved;
  ThinSowing s;
  s.searches = lastSowingSearches;
  for (const atom<R3>* a : atomsOf(slab)) {
    s.points.push_back(a->position.point);
    s.links.push_back(a->linkCount());
  }
  return s;
}

}  // namespace

// On the long faces of a thin slab each search for the atom near a step's
// end used to compare every atom of the face: the atoms compared per search
// grew with the slab's length, and sowing with its square. Through the index
// they stay as many however long the slab, and the atoms are the same ones,
// in the same places, with the same links.
TEST(AtomSowing, SearchesOnAThinSlabStayLocalAndSowTheSameAtoms) {
  Config& config = fc_sys::sysEnv().configuration;
  const Config saved = config;
  config.applyPreset(true, 1, "meshing_tech", false);
  double perSearch[2][2] = {};
  for (const int doubled : {0, 1}) {
    const ThinSowing plain = sowThinSlab(doubled ? 2.0 : 1.0, static_cast<std::size_t>(-1));
    const ThinSowing indexed = sowThinSlab(doubled ? 2.0 : 1.0, kIndexedFaceAtoms);
    EXPECT_GT(plain.points.size(), doubled ? 1500u : 750u);
    EXPECT_EQ(indexed.points, plain.points);
    EXPECT_EQ(indexed.links, plain.links);
    perSearch[0][doubled] = double(plain.searches.compared) / double(plain.searches.searches);
    perSearch[1][doubled] = double(indexed.searches.compared) / double(indexed.searches.searches);
  }
  config = saved;
  EXPECT_GT(perSearch[0][1], 1.7 * perSearch[0][0]) << perSearch[0][0] << " " << perSearch[0][1];
  EXPECT_LT(perSearch[1][1], 1.1 * perSearch[1][0]) << perSearch[1][0] << " " << perSearch[1][1];
  EXPECT_LT(perSearch[1][0], 0.1 * perSearch[0][0]);
}
