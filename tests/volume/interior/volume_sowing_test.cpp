// The frame-directed sowing of the volume: one step along a volume direction
// (link, create, or the slot closed as vacuum or occupied, by the radii and
// the boxes), the curvature factor, the order of the first atoms, the whole
// sowing on a block (a cubic lattice) and inside a sphere's frame grid; its
// messages, traces, interrupts and internal errors.

#include "volume/interior/volume_sowing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "core/quad.h"
#include "geometry/geom_curvature.h"
#include "support/frame_fixtures.h"
#include "support/grid_fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "volume/interior/tripole_grid.h"
#include "volume/mesh_volume.h"

namespace {

using namespace fc_math;

// Step modes: kCreate may link or make a new atom at the target, while kLinkOnly only links to an
// atom already there and otherwise leaves the slot free.
constexpr int kCreate = fc_mesh::STEP_LINK_OR_CREATE;
constexpr int kLinkOnly = fc_mesh::STEP_LINK_ONLY;
// Signed direction indices of an axis-aligned type-6 frame.
constexpr int kPlusX = 0, kMinusX = 1;

// An axis-aligned volume frame whose six volume directions are the signed axes, each one unit long
// at size 1.
tripole<R3> volumeFrame(double size = 1.0) {
  tripole<R3> frame(TRIPOLE_VOLUME);
  frame.setFrame(R3{1, 0, 0}, R3{0, 1, 0});
  frame.size = float(size);
  return frame;
}

// A frame grid of unit cells with axis-aligned volume frames of size 1,
// hung on a one-cell mesh; the cells over the box (0, 0, 0) - (n, n, n) run
// from index 0 at -1.5, their centres on whole numbers from -1 to n + 2.
// Only the cells whose centre passes keep is stored.
struct Block {
  fixtures::VolumeMesh m = fixtures::singleTet();
  TripoleOrtoMesh<R3>* grid = nullptr;
  SizingResult sizing;

  // Kept cells are placed in grid order, so record k holds the k-th kept cell index.
  // storedCellCount must equal the number of records, and each stored cell gets a size-1 frame
  // before the grid is hung on the mesh. Block(2) lays 6 cells per axis (centres -1 to 4), 216 in
  // all.
  template <class Keep> Block(int n, Keep&& keep) {
    grid = TripoleOrtoMesh<R3>::create(rect<R3>(R3{0, 0, 0}, R3{double(n), double(n), double(n)}), 1.0);
    std::vector<std::int32_t> kept;
    for (std::int32_t index = 0; index < grid->cellCount; ++index)
      if (keep(grid->cellCentre(grid->cellIjk(index)))) kept.push_back(index);
    grid->allocateRecords(std::int32_t(kept.size()));
    for (std::size_t k = 0; k < kept.size(); ++k) grid->placeRecord(std::int32_t(k), kept[k], TOC_VOLUME_INTERSECTED);
    grid->storedCellCount = std::int32_t(kept.size());
    for (tripoleocell<R3>& cell : grid->cellStore) cell.unit.frame = volumeFrame();
    m.mesh->tripoleGrid = grid;
    sizing.h = 1.0;
  }
  explicit Block(int n) : Block(n, [](const R3&) { return true; }) {}

  // Throws when no stored cell holds p, so a test cannot seed an atom the sowing would never see;
  // flags overwrite whatever volumeAtom set.
  atom<R3>* place(const R3& p, std::uint16_t flags, const tripole<R3>& frame) {
    tripoleocell<R3>* cell = grid->cellAtPoint(p);
    if (!cell) throw std::runtime_error("atom outside the stored cells");
    atom<R3>* a = fixtures::volumeAtom(*cell, p, &frame);
    a->flags = flags;
    return a;
  }
  atom<R3>* place(const R3& p, std::uint16_t flags) { return place(p, flags, volumeFrame()); }

  // Atoms in cell-store order, then in the order each cell lists them.
  std::vector<atom<R3>*> atoms() const {
    std::vector<atom<R3>*> all;
    for (tripoleocell<R3>& cell : grid->cellStore)
      for (atom<R3>* a : cell.unit.atoms) all.push_back(a);
    return all;
  }
  // Level 0 with no path means no dumps; without a counter a local one is passed, so the sowing
  // always has one to advance.
  std::uint64_t sow(int level = 0, const std::string* path = nullptr, int* counter = nullptr) {
    int own = 0;
    return fc_mesh3::sowAtomsVolume(m.mesh.get(), &sizing, level, path, counter ? counter : &own);
  }
};

// A 1e-12 tolerance means a step of factor f must land exactly on the atom plus f times the
// direction.
bool near(const R3& a, const R3& b) { return length(sub(a, b)) < 1e-12; }

// Each line counts once, however often part occurs in it.
int lineCount(const ScopedLog& log, const std::string& part) {
  int n = 0;
  for (const std::string& line : log.captured()) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// Every link has its partner's link back, and every prototype decided all
// its slots (none free); ATOM_LOCAL1 is gone.
void expectSettledLinks(const std::vector<atom<R3>*>& atoms) {
  for (atom<R3>* a : atoms) {
    EXPECT_EQ(a->flags & ATOM_LOCAL1, 0);
    // Atoms with neither prototype flag have no slots to settle.
    if ((a->flags & (ATOM_NODE_PROTOTYPE_BOUNDARY | ATOM_NODE_PROTOTYPE_INTERNAL)) == 0) continue;
    EXPECT_EQ(a->freeCount, 0);
    for (int i = 0; i < a->slotCount; ++i) {
      const AtomLinkSlot<R3>& slot = a->slots[i];
      EXPECT_NE(slot.state, ATOM_LINK_FREE);
      // A slot holds an atom exactly when it is REAL; VACUUM and OCCUPIED slots hold none.
      EXPECT_EQ(slot.atom != nullptr, slot.state == ATOM_LINK_REAL);
      if (slot.atom) EXPECT_EQ(slot.atom->slots[a->backLinkIndex(i)].atom, a);
    }
  }
}

TEST(StepAtom, ASurfaceFrameStepsInwardOnlyAVolumeFrameSixWays) {
  Block b(2);
  atom<R3>* full = b.place(R3{1, 1, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY);
  // In a fully stored neighbourhood a volume frame creates one atom along each of its six
  // directions, each an interior prototype linked back through its opposite slot.
  EXPECT_EQ(fc_mesh3::stepAtom(full, kCreate, 1.0), (fc_mesh3::StepCounts{6, 0}));
  for (int i = 0; i < 6; ++i) {
    atom<R3>* made = full->slots[i].atom;
    ASSERT_NE(made, nullptr) << i;
    EXPECT_TRUE(near(made->position.point, add(R3{1, 1, 1}, full->frame.volumeDirection(i)))) << i;
    EXPECT_EQ(made->flags, ATOM_NODE_PROTOTYPE_INTERNAL);
    EXPECT_EQ(made->slots[full->backLinkIndex(i)].atom, full);
  }
  EXPECT_EQ(full->freeCount, 0);
  EXPECT_EQ(fc_mesh3::stepAtom(full, kCreate, 1.0), (fc_mesh3::StepCounts{})) << "no free slot: no step";

  // A boundary atom whose frame stands on the surface normal +z.
  Block s(2);
  atom<R3>* onSurface = s.place(R3{1, 1, 2}, ATOM_NODE_PROTOTYPE_BOUNDARY,
                                fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, 1.0f));
  // A surface frame offers one slot, against its normal, so the step goes from (1, 1, 2) down to
  // (1, 1, 1).
  ASSERT_EQ(onSurface->slotCount, 1);
  EXPECT_EQ(fc_mesh3::stepAtom(onSurface, kCreate, 1.0), (fc_mesh3::StepCounts{1, 0}));
  ASSERT_NE(onSurface->slots[0].atom, nullptr);
  EXPECT_TRUE(near(onSurface->slots[0].atom->position.point, R3{1, 1, 1}));
  // Placed where the boundary atom's new atom already stands; without a prototype flag it takes no
  // step.
  atom<R3>* signal = s.place(R3{1, 1, 1}, ATOM_SIGNAL_BOUNDARY);
  EXPECT_EQ(fc_mesh3::stepAtom(signal, kCreate, 1.0), (fc_mesh3::StepCounts{})) << "not a prototype";
}

// One step of the atom at (1, 1, 1) along +x (target T = (2, 1, 1)) with
// another atom placed near T: what the slot becomes and what the step says.
TEST(StepAtomDirection, LinksCreatesOrClosesTheSlotByWhatLiesNearTheTarget) {
  // TAKEN is an interior atom whose -x slot, the one facing the stepping atom, is already linked
  // to a third atom at (3, 1, 1).
  enum Other { NONE, PROTOTYPE, INTERNAL, SIGNAL, SURFACE_FRAME, NO_AXES, TAKEN };
  struct Row {
    const char* what;
    int mode;
    Other other;
    R3 offset;  // of the other atom from T
    int outcome;
    int state;  // of the stepping slot afterwards
  };
  // These bracket 0.75, the search radius of a size-1 frame at factor 1: a prototype 0.75 from T
  // still links, one 0.7500001 away is not found.
  const double beyond = 0.7500001;
  const double inside = 0.7499999;
  const Row rows[] = {
      {"nothing near, link only: the slot waits", kLinkOnly, NONE, {}, 0, ATOM_LINK_FREE},
      {"nothing near: a new atom", kCreate, NONE, {}, 1, ATOM_LINK_REAL},
      {"ratio exactly 1 links", kLinkOnly, PROTOTYPE, {0.75, 0, 0}, 2, ATOM_LINK_REAL},
      {"just beyond 0.75 size is not found", kLinkOnly, PROTOTYPE, {beyond, 0, 0}, 0, ATOM_LINK_FREE},
      {"the found atom's back slot is taken", kCreate, TAKEN, {0.5, 0, 0}, 0, ATOM_LINK_OCCUPIED},
      {"the found atom has no direction back", kCreate, SURFACE_FRAME, {0.5, 0, 0}, 0, ATOM_LINK_VACUUM},
      {"a signal atom exactly nearRadius away", kCreate, SIGNAL, {0, 0.75, 0}, 1, ATOM_LINK_REAL},
      {"a signal atom inside nearRadius", kCreate, SIGNAL, {0, inside, 0}, 0, ATOM_LINK_VACUUM},
      {"link only never looks at signal atoms", kLinkOnly, SIGNAL, {0, 0.1, 0}, 0, ATOM_LINK_FREE},
      {"inside an interior atom's box", kCreate, INTERNAL, {0.5, 0.5, 0.5}, 0, ATOM_LINK_VACUUM},
      {"out of the box along one axis", kCreate, INTERNAL, {0.9, 0, 0}, 1, ATOM_LINK_REAL},
      {"a boundary prototype has no box", kCreate, PROTOTYPE, {0.5, 0.5, 0.5}, 1, ATOM_LINK_REAL},
      {"a frame without axes blocks within linkRadius", kCreate, NO_AXES, {0, 0, 1.3}, 0, ATOM_LINK_VACUUM},
      {"but not beyond it", kCreate, NO_AXES, {0, 0, 1.34}, 1, ATOM_LINK_REAL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedLog log;
    Block b(2);
    atom<R3>* a = b.place(R3{1, 1, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY);
    const R3 at = add(R3{2, 1, 1}, row.offset);
    atom<R3>* other = nullptr;
    switch (row.other) {
      case NONE: break;
      case PROTOTYPE: other = b.place(at, ATOM_NODE_PROTOTYPE_BOUNDARY); break;
      case INTERNAL: other = b.place(at, ATOM_NODE_PROTOTYPE_INTERNAL); break;
      case SIGNAL: other = b.place(at, ATOM_SIGNAL_BOUNDARY); break;
      case SURFACE_FRAME:
        other = b.place(at, ATOM_NODE_PROTOTYPE_INTERNAL, fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, 1.0f));
        break;
      case NO_AXES: {
        // A volume frame with no axes set has no direction back; it blocks only within the larger
        // link radius, between 1.3 and 1.34 in the rows.
        tripole<R3> bare(TRIPOLE_VOLUME);
        bare.size = 1.0f;
        other = b.place(at, ATOM_NODE_PROTOTYPE_INTERNAL, bare);
        break;
      }
      case TAKEN: {
        other = b.place(at, ATOM_NODE_PROTOTYPE_INTERNAL);
        atom<R3>* holder = b.place(R3{3, 1, 1}, ATOM_NODE_PROTOTYPE_INTERNAL);
        ASSERT_TRUE(atom<R3>::linkAtoms(other, kMinusX, holder, kPlusX));
        break;
      }
    }
    int outcome = -1;
    // Outcome 0 means the slot was closed or left free, 1 a new atom made at T, 2 an existing atom
    // linked.
    atom<R3>* result = fc_mesh3::stepAtomDirection(a, row.mode, kPlusX, 1.0, &outcome);
    EXPECT_EQ(outcome, row.outcome);
    EXPECT_EQ(a->slots[kPlusX].state, row.state);
    // A slot left free keeps freeCount at six; any decided slot, linked or closed, takes one off.
    EXPECT_EQ(a->freeCount, row.state == ATOM_LINK_FREE ? 6 : 5);
    EXPECT_EQ(result != nullptr, row.outcome != 0);
    if (row.outcome == 2) EXPECT_EQ(result, other);
    if (row.outcome == 1) {
      EXPECT_TRUE(near(result->position.point, R3{2, 1, 1}));
      EXPECT_EQ(a->slots[kPlusX].atom, result);
    }
    // A closed slot is never tried again.
    if (row.state != ATOM_LINK_FREE && row.state != ATOM_LINK_REAL) {
      EXPECT_EQ(fc_mesh3::stepAtomDirection(a, kCreate, kPlusX, 1.0, &outcome), nullptr);
      EXPECT_EQ(a->slots[kPlusX].state, row.state);
      EXPECT_EQ(a->freeCount, 5);
    }
    // No row may reach an internal-error line.
    EXPECT_FALSE(log.contains("code-blue"));
  }
}

TEST(FindAtomNearPoint, TheNearestOfTheFoundAndTheBoundaryFlag) {
  Block b(2);
  // Around t = (2, 1, 1): an interior atom 0.5 away, a nearer interior atom 0.25 below, and a
  // signal atom 0.25 away.
  atom<R3>* source = b.place(R3{1, 1, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY);
  const R3 t{2, 1, 1};
  b.place(add(t, R3{0, 0.5, 0}), ATOM_NODE_PROTOTYPE_INTERNAL);
  atom<R3>* closer = b.place(add(t, R3{0, 0, -0.25}), ATOM_NODE_PROTOTYPE_INTERNAL);
  b.place(add(t, R3{0, 0.25, 0}), ATOM_SIGNAL_BOUNDARY);
  tripoleocell<R3>* cell = b.grid->cellAtPoint(t);
  atom<R3>* found = nullptr;
  bool nearBoundary = false;
  EXPECT_EQ(fc_mesh3::findAtomNearPoint(t, source, cell, kCreate, 0.75, 1.3, 0.75, 0.7, &found, &nearBoundary),
            fc_mesh3::NEAR_FOUND);
  // Of the two interior atoms, the one 0.25 from t is returned, not the first placed.
  EXPECT_EQ(found, closer);
  EXPECT_FALSE(nearBoundary) << "the link search answers before the boundary is looked at";

  // The source itself never counts.
  Block c(2);
  atom<R3>* alone = c.place(t, ATOM_NODE_PROTOTYPE_INTERNAL);
  // The only atom at t is the source itself, so nothing is found and the target is free.
  EXPECT_EQ(fc_mesh3::findAtomNearPoint(t, alone, c.grid->cellAtPoint(t), kCreate, 0.75, 1.3, 0.75, 0.7, &found,
                                        &nearBoundary),
            fc_mesh3::NEAR_FREE);
  EXPECT_EQ(found, nullptr);
  atom<R3>* signal = c.place(add(t, R3{0.5, 0, 0}), ATOM_SIGNAL_BOUNDARY);
  (void)signal;
  // A signal atom 0.5 from t, inside the 0.75 radius, blocks the target and raises the boundary
  // flag.
  EXPECT_EQ(fc_mesh3::findAtomNearPoint(t, alone, c.grid->cellAtPoint(t), kCreate, 0.75, 1.3, 0.75, 0.7, &found,
                                        &nearBoundary),
            fc_mesh3::NEAR_BLOCKED);
  EXPECT_TRUE(nearBoundary);
}

TEST(StepAtomDirection, AFactorBelowOneShortensTheStepAndNearRadiusNotLinkRadius) {
  struct Row {
    double factor;
    R3 other;  // from the target
    std::uint16_t flags;
    int state;
  };
  for (const Row& row : {
           // nearRadius 0.375 at f = 0.5, 0.75 at f = 1.
           Row{0.5, {0, 0.5, 0}, ATOM_SIGNAL_BOUNDARY, ATOM_LINK_REAL},
           Row{1.0, {0, 0.5, 0}, ATOM_SIGNAL_BOUNDARY, ATOM_LINK_VACUUM},
           // linkRadius stays 1.33: a box 1.04 away blocks at f = 0.5 too.
           Row{0.5, {0.6, 0.6, 0.6}, ATOM_NODE_PROTOTYPE_INTERNAL, ATOM_LINK_VACUUM},
       }) {
    SCOPED_TRACE(row.factor);
    Block b(2);
    atom<R3>* a = b.place(R3{1, 1, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY);
    // The target lies factor units along +x, so the step length scales with the factor.
    const R3 target = add(R3{1, 1, 1}, R3{row.factor, 0, 0});
    b.place(add(target, row.other), row.flags);
    int outcome = -1;
    atom<R3>* made = fc_mesh3::stepAtomDirection(a, kCreate, kPlusX, row.factor, &outcome);
    EXPECT_EQ(a->slots[kPlusX].state, row.state);
    if (row.state == ATOM_LINK_REAL) {
      ASSERT_NE(made, nullptr);
      EXPECT_TRUE(near(made->position.point, target));
    }
  }
}

TEST(StepAtomDirection, ATargetInNoStoredCellIsVacuum) {
  // Cells with centres above x = 1 are not stored; the grid ends at 4.5.
  Block b(2, [](const R3& c) { return c.x <= 1.0 || c.y != 1.0; });
  atom<R3>* a = b.place(R3{1, 1, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY);
  // Its +x target (5, 2, 2) lies past the last cell, which ends at 4.5 for Block(2).
  atom<R3>* edge = b.place(R3{4, 2, 2}, ATOM_NODE_PROTOTYPE_BOUNDARY);
  int outcome = -1;
  EXPECT_EQ(fc_mesh3::stepAtomDirection(a, kCreate, kPlusX, 1.0, &outcome), nullptr);
  EXPECT_EQ(a->slots[kPlusX].state, ATOM_LINK_VACUUM);
  EXPECT_EQ(fc_mesh3::stepAtomDirection(edge, kCreate, kPlusX, 1.0, &outcome), nullptr);
  EXPECT_EQ(edge->slots[kPlusX].state, ATOM_LINK_VACUUM) << "beyond the grid";
  EXPECT_EQ(outcome, 0);
  // Out of range or not free: nothing at all.
  EXPECT_EQ(fc_mesh3::stepAtomDirection(a, kCreate, 6, 1.0, &outcome), nullptr);
  EXPECT_EQ(a->freeCount, 5);
}

TEST(SowAtomsVolume, ABlockOfVolumeFramesBecomesACubicLattice) {
  ScopedIntKey messages("message_level", 1);
  ScopedLog log;
  Block b(4);  // 8 x 8 x 8 cells, centres -1 .. 6
  // The seed is both signal and prototype and keeps its flags; every atom sown from it is a plain
  // interior prototype.
  atom<R3>* seed = b.place(R3{1, 1, 1}, ATOM_SIGNAL_BOUNDARY | ATOM_NODE_PROTOTYPE_BOUNDARY);
  const std::uint64_t made = b.sow();
  // One atom per cell: 8 x 8 x 8 = 512 cells, the seed fills one, so 511 are made.
  EXPECT_EQ(made, std::uint64_t(b.grid->cellCount - 1));
  for (tripoleocell<R3>& cell : b.grid->cellStore) {
    ASSERT_EQ(cell.unit.atoms.size(), 1u);
    EXPECT_TRUE(near(cell.unit.atoms[0]->position.point, b.grid->unitCellCentre(cell)));
  }
  const std::vector<atom<R3>*> atoms = b.atoms();
  expectSettledLinks(atoms);
  for (atom<R3>* a : atoms) {
    if (a != seed) EXPECT_EQ(a->flags, ATOM_NODE_PROTOTYPE_INTERNAL);
    for (int i = 0; i < a->slotCount; ++i) {
      const R3 next = add(a->position.point, a->frame.volumeDirection(i));
      const bool inGrid = b.grid->cellAtPoint(next) != nullptr;
      // A slot is linked exactly when the point one unit along its direction lies in a stored
      // cell; slots off the grid end as vacuum.
      EXPECT_EQ(a->slots[i].state, inGrid ? ATOM_LINK_REAL : ATOM_LINK_VACUUM);
      if (a->slots[i].atom) EXPECT_TRUE(near(a->slots[i].atom->position.point, next));
    }
  }
  // One line per creating step; the last created nothing and ended the run.
  std::uint64_t reported = 0;
  int steps = 0;
  std::string last;
  for (const std::string& line : log.captured())
    if (line.find("sowAtoms (volume), step = ") != std::string::npos) {
      // The count is the last space-separated word of the line; summed over all steps it must
      // equal the sowing's return.
      reported += std::stoull(line.substr(line.rfind(' ') + 1));
      // Creating steps are numbered 0, 2, 4, ...; the odd numbers go to the linking steps between
      // them.
      EXPECT_NE(line.find("step = " + std::to_string(2 * steps) + " number"), std::string::npos) << line;
      ++steps;
      last = line;
    }
  EXPECT_EQ(reported, made);
  EXPECT_GT(steps, 2);
  EXPECT_NE(last.find("number of inserted atoms = 0"), std::string::npos) << last;
}

TEST(SowAtomsVolume, NothingToStepEndsAfterOneQuietCreatingStep) {
  for (int level : {0, 1}) {
    ScopedIntKey messages("message_level", level);
    ScopedLog log;
    Block b(2);
    // A signal atom alone has no prototype flag, so nothing steps; the one creating step is still
    // logged at level 1 and silent at level 0.
    b.place(R3{1, 1, 1}, ATOM_SIGNAL_BOUNDARY);
    EXPECT_EQ(b.sow(), 0u);
    EXPECT_EQ(lineCount(log, "sowAtoms (volume)"), level);
    if (level == 1) EXPECT_TRUE(log.contains("    sowAtoms (volume), step = 0 number of inserted atoms = 0"));
  }
}

TEST(SowAtomsVolume, RidgeCornersStepFirstThenRidgesThenTheRest) {
  Block b(2);
  // First in grid order: a volume frame whose +x step reaches (2, 1, 1).
  atom<R3>* plain = b.place(R3{1, 1, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY);
  // Later, in the same cell: a ridge corner stepping +x to (2, 1.3, 1).
  tripole<R3> corner(TRIPOLE_RIDGE_CORNER);
  corner.setFrame(R3{1, 0, 0}, R3{0, 1, 0});
  corner.enableVolumeDirection(kPlusX);
  corner.size = 1.0f;
  atom<R3>* ridgeCorner = b.place(R3{1, 1.3, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY, corner);
  tripole<R3> ridge(TRIPOLE_RIDGE);
  ridge.setFrame(R3{1, 0, 0}, R3{0, 1, 0});
  ridge.size = 1.0f;
  atom<R3>* onRidge = b.place(R3{-1, -1, -1}, ATOM_NODE_PROTOTYPE_BOUNDARY, ridge);
  // Priority follows the frame kind: ridge corner 0, ridge 1, any other frame 2.
  b.sow();
  EXPECT_EQ(ridgeCorner->priority, 0);
  EXPECT_EQ(onRidge->priority, 1);
  EXPECT_EQ(plain->priority, 2);
  EXPECT_EQ(plain->subPriority, 1) << "no node";
  // The corner made its atom first; the plain one's step then met it with
  // its slot back taken.
  ASSERT_NE(ridgeCorner->slots[0].atom, nullptr);
  EXPECT_TRUE(near(ridgeCorner->slots[0].atom->position.point, R3{2, 1.3, 1}));
  // Both targets lie 0.3 apart; the plain atom's +x step finds the corner's new atom, whose -x
  // slot already links the corner, so the plain slot closes as occupied.
  EXPECT_EQ(plain->slots[kPlusX].state, ATOM_LINK_OCCUPIED);
}

TEST(SowAtomsVolume, AmongEqualFramesAtomsWhoseSurfaceTwinTouchesAQuadStepFirst) {
  fixtures::SurfaceMesh surface = fixtures::cubeSurface();
  Node<R3>* corner = surface.nodes[0];
  // Joins corner to further nodes until it touches a quad; a node touching none becomes the other
  // twin.
  for (std::size_t k = 1; k < surface.nodes.size() && !quad::nodeTouchesQuad(corner); ++k)
    quad::joinOnEdge(corner, surface.nodes[k]);
  ASSERT_TRUE(quad::nodeTouchesQuad(corner));
  Node<R3>* plainTwin = nullptr;
  for (Node<R3>* n : surface.nodes)
    if (!quad::nodeTouchesQuad(n)) plainTwin = n;
  ASSERT_NE(plainTwin, nullptr);

  Block b(2);
  // Both volume frames; the one bound to a node twinned with the quad's
  // corner comes later in grid order.
  atom<R3>* plain = b.place(R3{1, 1, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY);
  atom<R3>* byQuad = b.place(R3{1, 1.3, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY);
  // Each atom binds a volume node twinned both ways with a surface node: plain with one away from
  // any quad, byQuad with the quad's corner.
  const std::pair<atom<R3>*, Node<R3>*> bindings[] = {{plain, plainTwin}, {byQuad, corner}};
  for (std::size_t k = 0; k < 2; ++k) {
    Node<R3>* node = b.m.nodes[k];
    node->twin = bindings[k].second;
    bindings[k].second->twin = node;
    bindings[k].first->bindNode(node);
  }
  b.sow();
  // Touching a quad gives subPriority 0, so byQuad steps first although it comes later in grid
  // order, and the plain step finds its slot back taken.
  EXPECT_EQ(plain->subPriority, 1);
  EXPECT_EQ(byQuad->subPriority, 0);
  ASSERT_NE(byQuad->slots[kPlusX].atom, nullptr);
  EXPECT_TRUE(near(byQuad->slots[kPlusX].atom->position.point, R3{2, 1.3, 1}));
  EXPECT_EQ(plain->slots[kPlusX].state, ATOM_LINK_OCCUPIED);
}

TEST(SowAtomsVolume, ACurvedSurfaceFrameStepsShorter) {
  Block b(2);
  const double k = 2.0;
  atom<R3>* a = b.place(R3{1, 1, 2}, ATOM_NODE_PROTOTYPE_BOUNDARY,
                        fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, 1.0f, k, 0.5));
  // Curvature 2 on a size-1 frame; the assert makes sure the factor is short enough for the shift
  // to show.
  const double f = fc_geom_curvature::curvatureSizeFactor(1.0, k);
  ASSERT_LT(f, 0.9);
  b.sow();
  ASSERT_NE(a->slots[0].atom, nullptr);
  // The inward step from (1, 1, 2) is f long instead of 1.
  EXPECT_TRUE(near(a->slots[0].atom->position.point, R3{1, 1, 2 - f}));
}

// Shared with the hooks, which capture nothing and so can only reach namespace-scope state.
int polls = 0;
int interruptAt = 0;
std::vector<std::string> traced;

TEST(SowAtomsVolume, AnInterruptEndsTheSowingWithWhatItMade) {
  for (int at : {1, 2}) {
    SCOPED_TRACE(at);
    ScopedRunControl control;
    // Latches from the interruptAt-th poll on; polls and interruptAt are reset after apply and
    // before the sowing starts.
    control.hooks.isInterrupted = [] { return ++polls >= interruptAt ? 1 : 0; };
    control.apply();
    polls = 0;
    interruptAt = at;
    Block b(4);
    b.place(R3{1, 1, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY);
    const std::uint64_t made = b.sow();
    const std::vector<atom<R3>*> atoms = b.atoms();
    // What was made before the interrupt is kept: the stored atoms are the seed plus the returned
    // count.
    EXPECT_EQ(made, atoms.size() - 1);
    // Polled after stepping atoms 0, 100, ...: the seed's six, then more.
    if (at == 1) EXPECT_EQ(made, 6u);
    if (at == 2) EXPECT_GT(made, 6u);
    // Either way the run stops short of the 511 a full sowing of Block(4) makes.
    EXPECT_LT(made, std::uint64_t(b.grid->cellCount - 1));
    for (atom<R3>* a : atoms) EXPECT_EQ(a->flags & ATOM_LOCAL1, 0);
  }
}

TEST(SowAtomsVolume, StopsWhenTheAtomsAskForMoreCellsThanTheBudget) {
  // Twice 100 cells: six per atom passes it at the 34th atom.
  ScopedIntKey budget("num_cells_max_sys", 100);
  ScopedLog log;
  Block b(4);
  b.place(R3{1, 1, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY);
  // Over budget the sowing returns kSowingOverBudget instead of a count, after logging the alert.
  EXPECT_EQ(b.sow(), fc_mesh3::kSowingOverBudget);
  EXPECT_TRUE(log.contains("!!! Volume meshing stopped: the size field asks for more than 200 cells (twice num_cells_max_sys=100)."));
  const std::vector<atom<R3>*> atoms = b.atoms();
  EXPECT_GE(atoms.size(), 34u);
  // The atoms of the step that crossed the limit are kept, at most six more.
  EXPECT_LT(atoms.size(), 34u + 6u) << "stopped at the step that passed it";
  for (atom<R3>* a : atoms) EXPECT_EQ(a->flags & ATOM_LOCAL1, 0);
}

TEST(SowAtomsVolume, StepDumpsFromLevelTwoWithAPath) {
  const std::string path = "/tmp/x/part.vtk";
  struct Row {
    int level;
    const std::string* path;
    bool dumps;
  };
  for (const Row& row : {Row{1, &path, false}, Row{2, nullptr, false}, Row{2, &path, true}}) {
    SCOPED_TRACE(row.level);
    ScopedRunControl control;
    // Every grid dump must arrive with the flag word 0x38; only the file name is recorded.
    control.hooks.saveGridTrace = [](std::uint32_t flags, GridBase*, const char* p) {
      EXPECT_EQ(flags, 0x38u);
      const std::string name = p;
      traced.push_back(name.substr(name.find_last_of('/') + 1));
      return true;
    };
    control.apply();
    traced.clear();
    ScopedIntKey messages("message_level", 1);
    ScopedLog log;
    Block b(2);
    b.place(R3{1, 1, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY);
    // The counter numbers the dumps from its starting value, so the first two carry 09 and 10.
    int counter = 9;
    b.sow(row.level, row.path, &counter);
    const int creating = lineCount(log, "sowAtoms (volume)");
    if (!row.dumps) {
      EXPECT_TRUE(traced.empty());
      EXPECT_EQ(counter, 9);
      continue;
    }
    // One dump before every step, creating and linking.
    ASSERT_EQ(int(traced.size()), 2 * creating - 1);
    EXPECT_EQ(counter, 9 + int(traced.size()));
    EXPECT_EQ(traced[0], "part-tet-trace_06.09(atoms_sow_step_09).vtk");
    EXPECT_EQ(traced[1], "part-tet-trace_06.10(atoms_sow_step_10).vtk");
  }
}

TEST(SowAtomsVolume, InternalErrorsAreLoggedAtEachLevel) {
  {
    ScopedLog log;
    fixtures::VolumeMesh m = fixtures::singleTet();
    SizingResult sizing;
    sizing.h = 1.0;
    int counter = 0;
    // The test hangs no frame grid on this mesh; the sowing throws after logging its internal
    // error.
    EXPECT_ANY_THROW(fc_mesh3::sowAtomsVolume(m.mesh.get(), &sizing, 0, nullptr, &counter));
    EXPECT_TRUE(log.contains("error fc_mesh3.127391 code-blue"));
  }
  ScopedLog log;
  Block b(2);
  atom<R3>* a = b.place(R3{1, 1, 1}, ATOM_NODE_PROTOTYPE_BOUNDARY);
  // Mode 3 is neither kCreate nor kLinkOnly: the step throws, logging two internal-error lines,
  // and leaves all six slots free.
  EXPECT_ANY_THROW(fc_mesh3::stepAtom(a, 3, 1.0));
  EXPECT_TRUE(log.contains("error fc_mesh.120315754 code-blue"));
  EXPECT_TRUE(log.contains("error fc_mesh3.128391 code-blue"));
  EXPECT_EQ(a->freeCount, 6);
}

TEST(SowAtomsVolume, FillsASphereFromItsBoundaryAtoms) {
  // The constrained mesh of a unit icosphere whose node frames stand on its
  // normals, its frame grid of edge h, one boundary atom per surface node.
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  const double h = 0.2;
  for (Node<R3>* node : sphere.nodes) {
    const R3 n = scale(1.0 / length(node->point), node->point);
    // Tangent: n crossed with z, or with x near the poles where n is almost along z, then
    // normalised.
    const R3 t = cross(n, std::abs(n.z) < 0.9 ? R3{0, 0, 1} : R3{1, 0, 0});
    node->frame = fixtures::surfaceFrame(n, scale(1.0 / length(t), t), float(h));
    node->frame.weight = 1.0;
  }
  std::vector<std::pair<R3, tripole<R3>>> boundary;
  for (Node<R3>* node : sphere.nodes) boundary.emplace_back(node->point, node->frame);
  SizingResult sizing;
  sizing.h = h;
  // About 3.98; with h^3 = 0.008 the bounds below come to about 249 and 746 atoms.
  sizing.volume = 4.0 / 3.0 * 3.14159265358979323846 * 0.95;
  std::unique_ptr<Mesh> mesh(
      fc_mesh3::meshVolume(2, sphere.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(mesh);
  TripoleOrtoMesh<R3>* grid = fc_orto_mesh::defineVolumeTripoles(mesh.get(), h);
  ASSERT_TRUE(grid);
  mesh->tripoleGrid = grid;
  int placed = 0;
  for (const auto& [p, frame] : boundary) {
    tripoleocell<R3>* cell = grid->cellAtPoint(p);
    // Surface nodes in no stored cell get no atom.
    if (!cell) continue;
    atom<R3>* a = fixtures::volumeAtom(*cell, p, &frame);
    a->flags = ATOM_SIGNAL_BOUNDARY | ATOM_NODE_PROTOTYPE_BOUNDARY;
    ++placed;
  }
  ASSERT_GT(placed, 100);
  int counter = 0;
  const std::uint64_t made = fc_mesh3::sowAtomsVolume(mesh.get(), &sizing, 0, nullptr, &counter);

  std::vector<atom<R3>*> atoms, interior;
  for (tripoleocell<R3>& cell : grid->cellStore)
    for (atom<R3>* a : cell.unit.atoms) {
      atoms.push_back(a);
      if (a->flags & ATOM_NODE_PROTOTYPE_INTERNAL) interior.push_back(a);
    }
  // The return counts only new interior prototypes, not the boundary atoms placed above.
  EXPECT_EQ(made, interior.size());
  // About one atom per h^3 of the volume.
  EXPECT_GT(double(made), 0.5 * sizing.volume / (h * h * h));
  EXPECT_LT(double(made), 1.5 * sizing.volume / (h * h * h));
  expectSettledLinks(atoms);
  for (atom<R3>* a : interior) {
    EXPECT_LT(length(a->position.point), 1.0);
    EXPECT_FLOAT_EQ(float(a->size()), float(h));
  }
  // No two interior atoms closer than their boxes allow.
  for (std::size_t i = 0; i < interior.size(); ++i)
    for (std::size_t j = i + 1; j < interior.size(); ++j)
      EXPECT_GT(length(sub(interior[i]->position.point, interior[j]->position.point)), 0.7 * h);
}

}  // namespace
