#pragma once
// The atoms of a surface as a whole: one seed atom for every region of faces
// that holds none (so that sowing reaches smooth components without ridge
// lines), collecting and deleting all face atoms, node numbering for output,
// and the relaxation of sown atoms toward balanced places between their
// neighbours. Beside them, in namespace fc_mesh, the removal of the regions
// left with too few atoms after sowing.
//
// A region is a group of faces connected through shared nodes, as
// fc_mesh_search2::markNextFaceRegion hands them out; each walk here visits
// every face a bounded number of times, however many regions there are.

#include <cstdint>
#include <vector>

#include "core/mesh.h"
#include "core/type_id.h"
#include "geometry/mesh_search2.h"
#include "surface/topology/atom.h"

class SownAtomIndex;

namespace fc_mesh_atoms {

// Puts one seed atom (seedRegionAtom) into every region without atoms; the
// number of seeds made. No seed at all while a node of the facet has a
// non-positive size. Leaves no MARK_LOCAL1 or MARK_LOCAL2 on the faces.
int seedEmptyRegions(Facet<R3>& facet);

// Puts one more seed atom into every region that holds fewer than 4 atoms,
// the least removeSparseComponents keeps: at the best node as
// seedEmptyRegions chooses it, passing over the nodes that lie closer than
// their own size to an atom of the region. Sowing can stall right where it
// starts (at the tip of a needle-sharp cone, whose steps all end within a
// size of each other) and leave bare a region its sizes would cover with
// many atoms; a region whose every node lies within a size of its atoms is
// too small for its sizes and gets none. Appends the seeds to the list; the
// number made. None while a node of the facet has a non-positive size.
// Leaves no MARK_LOCAL1 or MARK_LOCAL2 on the faces.
int seedSparseRegions(Facet<R3>& facet, std::vector<atom<R3>*>& seeds);

// After sowing: the regions seedSparseRegions would seed, those left with
// fewer than 4 atoms although a node lies a size away from them. Sowing
// stalled there (it seeds such a region once); the region is not too small
// for its sizes. None while a node has a non-positive size. Leaves no
// MARK_LOCAL1 or MARK_LOCAL2 on the faces.
int countStalledRegions(Facet<R3>& facet);

// The seed atom of the region whose faces carry MARK_LOCAL1: at the node
// touching it whose frame is full and not a volume frame and has the largest
// weight (above -1; the first in node order wins a tie), at that node's
// corner of its first face, with a copy of its frame and the flags of its
// marks. Null when any node of the facet has a non-positive size, when no
// node qualifies or when the best one has no face. Fails when the atom can't
// be made.
atom<R3>* seedRegionAtom(Facet<R3>& facet);

// Appends every atom of the facet's faces to the list (faces in container
// order, each face's atoms in list order); the number appended.
int collectFaceAtoms(const Facet<R3>& facet, std::vector<atom<R3>*>& atoms);

// Writes 0, 1, ..., n-1 into the number field of the pool's nodes in
// children order.
void numberNodes(ContTyped<Node<R3>>* nodes);

// Destroys every atom the faces of the surface hold, each face's from the
// front of its list; each atom's destructor cuts its links and takes it off
// the list. The volume mesher starts with it, so that surface atoms do not
// mix with its volume atoms.
void deleteFaceAtoms(Facet<R3>* surface);

// Moves an atom half way toward the point that balances its linked
// neighbours along each tangent axis (in the ratio of its own walks of one
// size each way), kept in its tangent plane. True when it moved. No move for
// a pinned or marked atom, one with fewer than 2 links or without a full
// type-1 frame, a move shorter than threshold x size, or where the new place
// (tried at the whole and at half the move) lies within 0.3 size of another
// atom or across a curvature jump. With an index of the atoms (sowing's own),
// the search for the atoms near the new place goes through it, and the move
// is reported to it.
bool relaxAtom(atom<R3>* a, double threshold, SownAtomIndex* index = nullptr);

// One relaxation pass in list order, skipping ATOM_SETTLED atoms. An atom
// that does not move becomes settled; one that moves, and every atom linked
// to it, is unsettled for the next pass. The index as relaxAtom takes it.
void relaxAtoms(const std::vector<atom<R3>*>& list, double threshold, SownAtomIndex* index = nullptr);

}  // namespace fc_mesh_atoms

namespace fc_mesh {

// Deletes every region of faces that holds fewer than 4 atoms (with its
// atoms, and the nodes it leaves free); the number of regions deleted.
// Leaves no MARK_LOCAL1 or MARK_LOCAL2 on the faces left.
int removeSparseComponents(Facet<R3>& facet);

// Deletes every face carrying MARK_LOCAL1 (its atoms with it); their number.
// With a region walk, only the faces of its current region are looked at:
// during a walk they are the marked ones, and deleting region after region
// stays linear.
int deleteMarkedFaces(Facet<R3>& facet, const FaceRegionWalk* region = nullptr);

}  // namespace fc_mesh
