// The index of sown atoms answers every search as the plain nearest-atom
// search over the faces' lists does: on a table of cases (ties within a face
// and between faces, atoms on a face's border and corner, the excluded atom,
// atoms at the reach), over a lattice of searches around crowded faces whose
// octree cubes split, and after atoms were added and moved.

#include "surface/pipeline/sown_atom_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/elements.h"
#include "support/atom_fixtures.h"
#include "support/frame_fixtures.h"
#include "support/shape_fixtures.h"
#include "surface/topology/nearest_atom.h"

namespace {

// The grid of 2 x 2 unit cells, frames along x of size 1.
fixtures::SurfaceMesh grid() {
  fixtures::SurfaceMesh m = fixtures::flatGrid(2, 2);
  fixtures::setSurfaceFrames(m, R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
  return m;
}

// The face of that grid holding (x, y) strictly inside.
Face<R3>* faceAt(const fixtures::SurfaceMesh& m, double x, double y) {
  const int i = static_cast<int>(x), j = static_cast<int>(y);
  const int c = j * 2 + i;
  return m.faces[static_cast<std::size_t>(x - i >= y - j ? 2 * c : 2 * c + 1)];
}

meshposition inside(const fixtures::SurfaceMesh& m, double x, double y) {
  meshposition p;
  p.initOnFace(R3{x, y, 0}, faceAt(m, x, y), LOCATION_IN_FACE, 0);
  return p;
}

atom<R3>* put(Face<R3>* face, int kind, int index, double x, double y) {
  return fixtures::placeAtom(face, kind, index, R3{x, y, 0}, fixtures::faceFrame(face, 1.0f));
}
atom<R3>* put(const fixtures::SurfaceMesh& m, double x, double y) {
  return put(faceAt(m, x, y), LOCATION_IN_FACE, 0, x, y);
}

// The index and the plain search agree at the position: the same atom, the
// same walk, and anyWithin says whether there is one. The atom found.
atom<R3>* expectSame(SownAtomIndex& index, const meshposition& p, double size, double factor,
                     const atom<R3>* excluded) {
  Face<R3>* start = static_cast<Face<R3>*>(p.owner);
  double plainLength = -1.0, indexLength = -1.0;
  atom<R3>* plain = fc_mesh_search2::findNearestAtom(p, start, size, factor, excluded, &plainLength);
  atom<R3>* found = index.findNearest(p, start, size, factor, excluded, &indexLength);
  EXPECT_EQ(found, plain);
  EXPECT_EQ(indexLength, plainLength);
  EXPECT_EQ(index.anyWithin(p, start, size, factor, excluded), plain != nullptr);
  return found;
}

// A crowd on the lower triangle of cell (0, 0) that splits its cubes: a row
// of twenty atoms, and five at one point, which no split parts.
std::vector<atom<R3>*> crowd(const fixtures::SurfaceMesh& m) {
  std::vector<atom<R3>*> atoms;
  for (int k = 0; k < 20; ++k) atoms.push_back(put(m, 0.9, 0.05 + 0.04 * k));
  for (int k = 0; k < 5; ++k) atoms.push_back(put(m, 0.95, 0.5));
  return atoms;
}

// Searches over a lattice across the grid, at sizes from a fraction of the
// crowd's spacing to the whole grid, at the step's and the relaxation's
// reach, excluding nothing and each atom of a few in turn.
void expectSameEverywhere(SownAtomIndex& index, const fixtures::SurfaceMesh& m,
                          const std::vector<const atom<R3>*>& excluded) {
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      const double x = 0.013 + i * 0.1237, y = 0.007 + j * 0.1241;
      const meshposition p = inside(m, x, y);
      for (const double size : {0.05, 0.2, 1.0, 3.0})
        for (const double factor : {0.75, 0.30000000000000004})
          for (const atom<R3>* e : excluded) {
            SCOPED_TRACE("at " + std::to_string(x) + " " + std::to_string(y) + " size " + std::to_string(size));
            expectSame(index, p, size, factor, e);
          }
    }
}

TEST(SownAtomIndex, AnswersTheTableOfCasesAsThePlainSearch) {
  fixtures::SurfaceMesh m = grid();
  Face<R3>* upper = m.faces[1];  // (0 0, 1 1, 0 1); the diagonal is its edge 0
  // The crowd splits the lower face's cubes about (0.5, 0.5).
  crowd(m);
  // A tie within a face, the two on either side of x = 0.5, the second
  // added in the cube searched first: the first on the list wins.
  atom<R3>* first = put(m, 0.375, 0.125);
  atom<R3>* second = put(m, 0.625, 0.375);
  // A tie between the faces of cell (1, 1), the later face's atom added
  // first: the face of the lower id wins.
  put(m, 1.25, 1.5);
  atom<R3>* acrossLower = put(m, 1.5, 1.25);
  // On the border: on the diagonal, held by the upper face; at the corner
  // (1, 0), held by the cell to the right.
  atom<R3>* onEdge = put(upper, LOCATION_ON_EDGE, 0, 0.75, 0.75);
  atom<R3>* atCorner = put(m.faces[2], LOCATION_AT_VERTEX, 0, 1.0, 0.0);
  // At a reach of 0.15 from (0.5, 1.5): just within and just beyond.
  atom<R3>* within = put(m, 0.5 + 0.15 * (1 - 1e-12), 1.5);
  put(m, 0.5, 1.5 - 0.15 * (1 + 1e-12));

  struct Case {
    const char* what;
    double x, y, size, factor;
    const atom<R3>* excluded;
    const atom<R3>* expected;
  };
  const Case cases[] = {
      {"tie in a face", 0.5, 0.25, 0.25, 0.75, nullptr, first},
      {"tie in a face, the first excluded", 0.5, 0.25, 0.25, 0.75, first, second},
      {"tie between faces", 1.375, 1.375, 0.25, 0.75, nullptr, acrossLower},
      {"on the other face's edge", 0.76, 0.74, 0.25, 0.3, nullptr, onEdge},
      {"at a corner of another cell", 0.97, 0.01, 0.08, 0.75, nullptr, atCorner},
      {"within the reach", 0.5, 1.5, 0.2, 0.75, nullptr, within},
      {"nothing within the reach", 0.5, 1.9, 0.2, 0.75, nullptr, nullptr},
  };
  for (const std::size_t least : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
    SownAtomIndex index(least);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", faces of " + std::to_string(least) + " atoms indexed");
      EXPECT_EQ(expectSame(index, inside(m, c.x, c.y), c.size, c.factor, c.excluded), c.expected);
    }
  }
}

TEST(SownAtomIndex, AnswersAsThePlainSearchAroundACrowdedFace) {
  fixtures::SurfaceMesh m = grid();
  const std::vector<atom<R3>*> atoms = crowd(m);
  put(m, 1.3, 0.2);
  put(m, 0.2, 1.7);
  SownAtomIndex index(4);
  expectSameEverywhere(index, m, {nullptr, atoms[0], atoms[20], atoms[24]});
  // The searches over the crowd looked at a few of its atoms each, not all.
  SownAtomIndex::Counts before = index.counts();
  for (int k = 0; k < 100; ++k) index.findNearest(inside(m, 0.9, 0.051 + 0.004 * k), m.faces[0], 0.05, 0.75, nullptr);
  EXPECT_LT(index.counts().compared - before.compared, 100u * 10u);
}

// Atoms added to a face already indexed, and moved within their face and
// to another, keep the answers the plain search gives: a move within the
// face keeps the atom's place on the list, one to another face puts it last.
TEST(SownAtomIndex, FollowsTheAtomsAddedAndMoved) {
  fixtures::SurfaceMesh m = grid();
  std::vector<atom<R3>*> atoms = crowd(m);
  atom<R3>* stays = put(m, 0.25, 0.75);  // upper face
  SownAtomIndex index(4);
  expectSameEverywhere(index, m, {nullptr});
  for (int k = 0; k < 6; ++k) {
    atoms.push_back(put(m, 0.75, 0.0625 + 0.125 * k));
    index.added(atoms.back());
  }
  const auto move = [&](atom<R3>* a, double x, double y) {
    const Face<R3>* from = static_cast<const Face<R3>*>(a->position.owner);
    const R3 was = a->position.point;
    ASSERT_TRUE(a->moveToPosition(inside(m, x, y), nullptr));
    index.moved(a, from, was);
  };
  // Within the lower face, to a tie at (0.5, 0.0625) with an atom added
  // after it, in the cube searched first: the moved atom still wins.
  move(atoms[1], 0.25, 0.0625);
  EXPECT_EQ(expectSame(index, inside(m, 0.5, 0.0625), 0.4, 0.75, nullptr), atoms[1]);
  expectSameEverywhere(index, m, {nullptr, atoms[1]});
  // To the upper face, beside the atom that stays there: it now comes
  // after that atom, which wins their tie at (0.25, 0.725).
  move(atoms[21], 0.25, 0.7);
  move(atoms[0], 0.2, 0.8);
  move(atoms[3], 0.6, 0.55);
  EXPECT_EQ(expectSame(index, inside(m, 0.25, 0.725), 0.1, 0.75, nullptr), stays);
  expectSameEverywhere(index, m, {nullptr, atoms[3], stays});
}

}  // namespace
