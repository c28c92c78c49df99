// Atoms created on the surface with the frame field there, their flags from
// the marks, and moves over the surface with the frame turned to continue
// the atom's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "support/frame_fixtures.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/atom.h"
#include "surface/topology/node_frames.h"

namespace {

// True when any captured log line contains the text anywhere in it, so a test can check for an
// error message without matching the whole line.
bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Mean of the three corner points; tests place atoms here and then compare the point an atom ends
// up at after a move.
R3 centroid(const Face<R3>* f) {
  const R3 a = f->cornerPoint(0), b = f->cornerPoint(1), c = f->cornerPoint(2);
  return R3{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
}

// A position at the face's centroid, marked as inside the face, with local index 0.
meshposition inside(Face<R3>* f) {
  meshposition p;
  p.setOnFace(centroid(f), f, LOCATION_IN_FACE, 0);
  return p;
}

meshposition onEdge(Face<R3>* f, int e, double t) {
  const R3 a = f->cornerPoint(e), b = f->cornerPoint((e + 1) % 3);
  meshposition p;
  p.setOnFace(R3{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)}, f, LOCATION_ON_EDGE, e);
  return p;
}

// A position exactly at corner c, its point taken from the corner itself.
meshposition atCorner(Face<R3>* f, int c) {
  meshposition p;
  p.setOnFace(f->cornerPoint(c), f, LOCATION_AT_VERTEX, c);
  return p;
}

// Tests use this to check that creating an atom lists it on its face and that a move takes it off
// the old face.
bool listed(const Face<R3>* f, const atom<R3>* a) { return std::find(f->atoms.begin(), f->atoms.end(), a) != f->atoms.end(); }

TEST(AtomPlacement, FlagsAndSlotsFromMarksAndFrames) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 2);
  fixtures::setSurfaceFrames(grid, R3{0, 0, 1}, R3{1, 0, 0}, 0.5f);
  grid.nodes[4]->setMark(MARK_FIXED, true);  // node (1, 1): a corner of face 0
  Face<R3>* face = grid.faces[0];            // (0,0) (1,0) (1,1)
  face->setEdgeMark(1, MARK_RIDGE, true, true);  // (1,0)-(1,1)

  struct Case {
    const char* what;
    meshposition position;
    bool fromMarks;
    std::uint16_t flags;
    int type, slots;
  };
  // slotCount and freeCount are expected to be equal because a new atom has no links yet. The
  // ridge edge gives a ridge frame with two slots, and the other places give surface frames with
  // four. With fromMarks false, the flags stay 0 even on the fixed node.
  const Case cases[] = {
      {"marked node", atCorner(face, 2), true, ATOM_ON_MARKED | ATOM_PINNED, TRIPOLE_SURFACE, 4},
      {"ridge edge", onEdge(face, 1, 0.5), true, ATOM_ON_MARKED | ATOM_ON_RIDGE | ATOM_PINNED, TRIPOLE_RIDGE, 2},
      {"inside", inside(face), true, 0, TRIPOLE_SURFACE, 4},
      {"marks not asked for", atCorner(face, 2), false, 0, TRIPOLE_SURFACE, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With no frame given, the frame is taken from the node frames around the position, so its
    // size is the 0.5 set on the grid.
    atom<R3>* a = atom<R3>::createOnSurface(c.position, nullptr, true, c.fromMarks);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->flags, c.flags);
    EXPECT_EQ(a->frame.type, c.type);
    EXPECT_EQ(a->slotCount, c.slots);
    EXPECT_EQ(a->freeCount, c.slots);
    EXPECT_EQ(a->position.point, c.position.point);
    EXPECT_EQ(a->position.location, c.position.location);
    EXPECT_FLOAT_EQ(a->frame.size, 0.5f);
    EXPECT_TRUE(listed(face, a));
    // Deleting the atom takes it off its face, so every case starts from an empty list.
    delete a;
    EXPECT_TRUE(face->atoms.empty());
  }

  // A given frame is copied as it is.
  const tripole<R3> given = fixtures::surfaceFrame(R3{0, 0, 1}, R3{0, 1, 0}, 2.0f);
  // A given frame replaces the field: axis 1 along y and size 2 instead of the field's x axis and
  // 0.5.
  atom<R3>* a = atom<R3>::createOnSurface(inside(face), &given, true, false);
  EXPECT_EQ(a->frame.axes[1], (R3{0, 1, 0}));
  EXPECT_EQ(a->frame.size, 2.0f);
}

TEST(AtomPlacement, WithoutAFrameThereIsNoAtomOrABareOne) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(1, 1);  // no node frames
  Face<R3>* face = grid.faces[0];
  // With the third argument true and no node frames, creation fails with null and lists nothing on
  // the face.
  EXPECT_EQ(atom<R3>::createOnSurface(inside(face), nullptr, true, true), nullptr);
  EXPECT_TRUE(face->atoms.empty());

  // With that argument false, an atom is still made: undefined frame, size -1, no slots, and
  // listed on the face.
  atom<R3>* bare = atom<R3>::createOnSurface(inside(face), nullptr, false, true);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->frame.type, TRIPOLE_UNDEFINED);
  EXPECT_EQ(bare->frame.size, -1.0f);
  EXPECT_EQ(bare->slotCount, 0);
  EXPECT_TRUE(listed(face, bare));

  // A volume position makes creation throw an int after logging an error; the face still lists
  // only the bare atom, so the failed call added nothing.
  ScopedLog log;
  meshposition off = inside(face);
  off.spaceKind = SPACE_VOLUME;
  EXPECT_THROW(atom<R3>::createOnSurface(off, nullptr, false, false), int);
  EXPECT_TRUE(logged(log, "error atom.11732277 code-blue"));
  EXPECT_EQ(face->atoms.size(), 1u);
}

TEST(AtomPlacement, ARidgeEndFansOutIntoAHeapSlotTable) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 2);
  fixtures::setSurfaceFrames(grid, R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
  Node<R3>* end = grid.nodes[4];  // (1, 1): a ridge line ends here
  // Marking one edge from node 4, together with the node itself, makes node 4 the end of a ridge
  // line, and its frame then has eight surface directions.
  EdgeFaces(end, grid.nodes[5], 1).setEdgeMark(MARK_RIDGE, true);
  end->setMark(MARK_RIDGE, true);
  fc_tripole::defineNodeTripole(*end, 1.0);
  ASSERT_EQ(end->frame.surfaceDirectionCount(), 8);  // chords_per_circle 8

  Face<R3>* face = grid.faces[0];  // corner 2 is (1, 1)
  atom<R3>* a = atom<R3>::createOnSurface(atCorner(face, 2), nullptr, true, true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->slotCount, 8);
  // Eight slots are more than the inline table holds (setLinkCount(7) already moves to the heap in
  // the atom tests), so the slots live in a separate table.
  EXPECT_NE(a->slots, a->inlineSlots);
  EXPECT_EQ(a->flags, ATOM_ON_MARKED | ATOM_ON_RIDGE | ATOM_PINNED);
}

TEST(AtomPlacement, MovesBetweenFacesAndWithinOne) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(3, 3);
  fixtures::setSurfaceFrames(grid, R3{0, 0, 1}, R3{1, 0, 0}, 0.5f);
  Face<R3>* from = grid.faces[0];
  Face<R3>* to = grid.faces[9];  // the upper triangle of the square (1, 1)
  atom<R3>* a = atom<R3>::createOnSurface(inside(from), nullptr, true, false);
  atom<R3>* b = atom<R3>::createOnSurface(inside(grid.faces[1]), nullptr, true, false);
  // The link is made before the move so the test can check that the move leaves slot 2 still
  // pointing at b.
  ASSERT_TRUE(atom<R3>::linkAtoms(a, 2, b, 3));

  // Frames turned by 100 degrees over the target square: the atom keeps the
  // tangent direction nearest its own (10 degrees off), by a quarter turn.
  const double turn = 100.0 * 3.141592653589793 / 180.0;
  for (int k = 0; k < 3; ++k)
    to->cornerNode(k)->setTripole(fixtures::surfaceFrame(R3{0, 0, 1}, R3{std::cos(turn), std::sin(turn), 0}, 0.75f));
  // The field's four directions over the target lie at 100, 190, 280 and 10 degrees; the atom's
  // axis was at 0 degrees, so it takes the 10-degree one, and it takes the size 0.75 from the new
  // frames.
  ASSERT_TRUE(a->moveToPosition(inside(to), nullptr));
  EXPECT_FALSE(listed(from, a));
  EXPECT_TRUE(listed(to, a));
  EXPECT_EQ(a->position.owner, to);
  EXPECT_EQ(a->position.point, centroid(to));
  EXPECT_NEAR(a->frame.axes[1].x, std::cos(10.0 * 3.141592653589793 / 180.0), 1e-12);
  EXPECT_NEAR(a->frame.axes[1].y, std::sin(10.0 * 3.141592653589793 / 180.0), 1e-12);
  EXPECT_FLOAT_EQ(a->frame.size, 0.75f);
  EXPECT_EQ(a->slots[2].atom, b);  // links keep their slots

  // Within the same face only the position changes.
  const meshposition corner = atCorner(to, 1);
  // A move to a corner of the face the atom already lies in keeps a single entry on that face's
  // list.
  ASSERT_TRUE(a->moveToPosition(corner, nullptr));
  EXPECT_EQ(to->atoms.size(), 1u);
  EXPECT_EQ(a->position.location, corner.location);
  EXPECT_EQ(a->position.point, corner.point);
  // Its own position as the target.
  ASSERT_TRUE(a->moveToPosition(a->position, &a->frame));
  EXPECT_EQ(a->position.point, corner.point);
}

TEST(AtomPlacement, MovesThatCantKeepTheFrameChangeNothing) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 1);
  fixtures::setSurfaceFrames(grid, R3{0, 0, 1}, R3{1, 0, 0}, 0.5f);
  Face<R3>* face = grid.faces[0];
  // Edge 1 of face 0 is made a ridge, so a position on it has a two-direction ridge frame.
  face->setEdgeMark(1, MARK_RIDGE, true, true);
  atom<R3>* a = atom<R3>::createOnSurface(inside(face), nullptr, true, false);
  const meshposition before = a->position;
  const tripole<R3> frameBefore = a->frame;

  // Each failed move below must leave position, owner, frame, the four slots and the face listing
  // exactly as they were.
  const auto unchanged = [&] {
    EXPECT_EQ(a->position.point, before.point);
    EXPECT_EQ(a->position.location, before.location);
    EXPECT_EQ(a->position.owner, face);
    EXPECT_EQ(a->frame.type, frameBefore.type);
    EXPECT_EQ(a->frame.axes[1], frameBefore.axes[1]);
    EXPECT_EQ(a->slotCount, 4);
    EXPECT_TRUE(listed(face, a));
  };
  // Onto a ridge edge: a ridge frame there, whose directions are not the
  // atom's four.
  EXPECT_FALSE(a->moveToPosition(onEdge(face, 1, 0.5), nullptr));
  unchanged();
  // A given frame that is not a full type-1 frame.
  tripole<R3> half(TRIPOLE_SURFACE);
  half.setNormal(R3{0, 0, 1});
  EXPECT_FALSE(a->moveToPosition(inside(grid.faces[1]), &half));
  unchanged();
  // A place without a frame field.
  grid.nodes[5]->frame.reset(TRIPOLE_UNDEFINED, false);
  EXPECT_FALSE(a->moveToPosition(inside(grid.faces[3]), nullptr));
  unchanged();

  // An atom without a full type-1 frame does not move.
  atom<R3>* bare = atom<R3>::createOnSurface(inside(grid.faces[3]), nullptr, false, false);
  EXPECT_FALSE(bare->moveToPosition(inside(face), nullptr));
  EXPECT_TRUE(listed(grid.faces[3], bare));

  ScopedLog log;
  meshposition off = inside(grid.faces[1]);
  off.spaceKind = SPACE_UNSET;
  // A position whose space is unset makes the move throw an int after logging, and the atom stays
  // where it was.
  EXPECT_THROW(a->moveToPosition(off, nullptr), int);
  EXPECT_TRUE(logged(log, "error atom.1173250 code-blue"));
  unchanged();
}

}  // namespace
