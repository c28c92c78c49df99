#pragma once
// The nearest-atom search of atom sowing, kept fast on faces that hold many
// atoms. fc_mesh_search2::findNearestAtom compares the position with every
// atom of every face near it; where a long sliver of a face holds tens of
// thousands of atoms (the rim of a thin-walled tube) each search runs over
// all of them, and sowing the face grows with the square of its atoms. Here
// a face that holds at least leastAtoms atoms keeps them in an octree whose
// cubes split as they fill, so that it follows sizes that vary a thousandfold
// across one face, and a search compares only the atoms of the cubes within
// reach, in the order of the face's list: the answer is the one
// findNearestAtom gives, ties included. Faces with fewer atoms are searched
// whole, as before.
//
// The trees follow the atoms: the caller reports every atom appended to a
// face's list (added) and every atom moved (moved), in the order they
// happen, as sowing creates and relaxes them. A face whose list no longer
// holds the atoms its tree counts is rebuilt from its list before a search.
//
//   SownAtomIndex index(64);
//   atom<R3>* made = atom<R3>::createOnSurface(end, nullptr, true, true);
//   index.added(made);
//   atom<R3>* near = index.findNearest(end, static_cast<Face<R3>*>(end.owner), size, 0.75, a);

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/elements.h"
#include "geometry/mesh_search2.h"
#include "surface/topology/atom.h"
#include "surface/topology/meshposition.h"

class SownAtomIndex {
 public:
  // What the searches looked at: searches made, and atoms whose straight
  // distance to the position they computed.
  struct Counts {
    std::uint64_t searches = 0;
    std::uint64_t compared = 0;
  };

  explicit SownAtomIndex(std::size_t leastAtoms) : leastAtoms_(leastAtoms) {}
  SownAtomIndex(const SownAtomIndex&) = delete;
  SownAtomIndex& operator=(const SownAtomIndex&) = delete;

  // fc_mesh_search2::findNearestAtom (position, startFace, size, factor,
  // excluded): the same atom, and the length of its walk when lengthOut is
  // given.
  atom<R3>* findNearest(const meshposition& position, Face<R3>* startFace, double size, double factor,
                        const atom<R3>* excluded, double* lengthOut = nullptr);
  // Whether findNearest would find an atom; stops at the first it reaches.
  bool anyWithin(const meshposition& position, Face<R3>* startFace, double size, double factor,
                 const atom<R3>* excluded);

  // The atom was just appended to the list of the face that holds it.
  void added(atom<R3>* a);
  // The atom was just moved (atom<R3>::moveToPosition) from the point given
  // on the face given.
  void moved(atom<R3>* a, const Face<R3>* fromFace, const R3& from);

  const Counts& counts() const { return counts_; }

 private:
  // One atom at the point it was entered with, and its place in the face's
  // list: of two atoms on one face, the one with the smaller stamp comes
  // first on the list.
  struct Entry {
    atom<R3>* item;
    std::uint64_t stamp;
    R3 point;
  };
  // A cube of the octree: a leaf holds entries; an inner cube has eight
  // children, numbered by the sides of its centre a point lies on.
  struct Cube {
    R3 centre{};
    double half = 0.0;
    std::int32_t firstChild = -1;
    std::int32_t depth = 0;
    std::vector<Entry> entries;
  };
  struct FaceTree {
    std::vector<Cube> cubes;  // cubes[0] is the root
    std::size_t count = 0;    // the atoms entered
    bool stale = false;       // an atom was not where the tree put it: rebuild before the next search
  };

  // The face's tree when it holds enough atoms for one (built or rebuilt
  // from its list as needed), else null.
  FaceTree* treeFor(const Face<R3>* face);
  void rebuild(FaceTree& tree, const Face<R3>* face);
  void enter(FaceTree& tree, const Entry& e);
  bool remove(FaceTree& tree, const atom<R3>* a, const R3& at, std::uint64_t& stamp);
  // The atoms of the tree that may lie within r of p, in list order.
  const std::vector<atom<R3>*>& candidates(const FaceTree& tree, const R3& p, double r);

  template <class Visit> void search(const meshposition& position, Face<R3>* startFace, double size, double factor,
                                     const atom<R3>* excluded, Visit&& visit);

  std::size_t leastAtoms_;
  std::uint64_t nextStamp_ = 0;
  std::unordered_map<const Face<R3>*, FaceTree> trees_;
  Counts counts_;
  HandleIntMap faces_;
  std::vector<std::int32_t> stack_;
  std::vector<Entry> found_;
  std::vector<atom<R3>*> ordered_;
};
