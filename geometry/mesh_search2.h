#pragma once
// Neighbourhood searches over a surface mesh by its ring and neighbour links:
// the faces, rings and sectors around a node, shared neighbours, the edge
// between two triangles, the faces and atoms near a point, the next connected
// region of faces, and snapping a point onto a corner. Only
// markNextFaceRegion writes to the mesh (two face marks). The searches over a
// volume mesh are in geometry/mesh_search3.h.
//
// The nearest atom along the surface, which walks with the traverse, is in
// surface/topology/nearest_atom.h.

#include <cstdint>
#include <vector>

#include "core/elements.h"
#include "core/face_fan.h"
#include "core/registry.h"
#include "surface/topology/meshposition.h"

class FaceRegionWalk;
namespace fc_mesh_search2 {
int markNextFaceRegion(Facet<R3>& facet, FaceRegionWalk& walk);
}  // namespace fc_mesh_search2

// A map from mesh objects to int, kept in ascending (unsigned) id order, so
// that every search iterating one visits objects in id order. A sorted vector:
// lookups are binary searches and inserting reuses its storage.
class HandleIntMap {
 public:
  struct Entry {
    DEHandle handle;
    int value = 0;
  };

  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void reserve(std::size_t n) { entries_.reserve(n); }

  // Adds the object with the value; an object already present keeps its
  // value. True when it was added.
  bool insert(DE* object, int value);
  // The entry of the object (by its id), or null.
  Entry* find(const DE* object);
  const Entry* find(const DE* object) const;
  bool contains(const DE* object) const { return find(object) != nullptr; }
  // Removes the entry of the id (its object may be gone); true when there was one.
  bool erase(std::uint64_t id);

  // Replaces the contents by entries of distinct objects in any order.
  void assign(std::vector<Entry>&& entries);
  // The same in place: fill appends the entries to the emptied storage,
  // whose capacity is kept for the next use.
  template <class Fill> void rebuild(Fill&& fill) {
    entries_.clear();
    fill(entries_);
    sortById();
  }

  std::vector<Entry>::iterator begin() { return entries_.begin(); }
  std::vector<Entry>::iterator end() { return entries_.end(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  void sortById();

  std::vector<Entry> entries_;
};

// A walk over the regions of a facet (markNextFaceRegion): the faces of the
// region marked last, and the face where the search for the next region
// resumes. It holds handles, so between two calls the caller may delete
// the faces of the current region (those with MARK_LOCAL1) and nothing
// else; faces added meanwhile are not handed out.
//
//   FaceRegionWalk walk;
//   while (int count = fc_mesh_search2::markNextFaceRegion(facet, walk)) ...walk.region()...
class FaceRegionWalk {
 public:
  // The faces of the region the latest call marked, in the order reached;
  // a deleted one no longer validates.
  const std::vector<DEHandle>& region() const { return region_; }

 private:
  friend int fc_mesh_search2::markNextFaceRegion(Facet<R3>& facet, FaceRegionWalk& walk);
  bool started_ = false;
  DEHandle resume_;  // the first face in list order not handed out; empty at the end
  std::vector<DEHandle> region_;
};

namespace fc_mesh_search2 {

// The first face in the node's ring, or null.
Face<R3>* firstFaceOfNode(const Node<R3>* n);

// The faces of the node's ring, each with value 0.
void collectNodeFaces(const Node<R3>* n, HandleIntMap& faces);

// f, g and every face sharing a node with either, each with value 0.
void collectFacesAroundPair(const Face<R3>* f, const Face<R3>* g, HandleIntMap& faces);

// The nodes within k edges of n, each with its ring number (n has 0), into
// rings (a temporary when null) and, in id order, into nodes (when given).
// k < 0 leaves the map empty and the list untouched.
void collectNodeRings(Node<R3>* n, int k, HandleIntMap* rings, std::vector<Node<R3>*>* nodes);

// The number of surface nodes joined by a face edge to both a and b.
int countCommonNeighbours(const Node<R3>* a, const Node<R3>* b);

// The corner of f opposite edge i and the corner of the neighbour across it
// opposite the shared edge; false (nothing written) on a border edge.
bool edgeOppositeNodes(const Face<R3>* f, int i, Node<R3>*& own, Node<R3>*& other);

// The edge between the two triangles whose free corners are a and b, with
// both faces; empty when there is none or b is null.
EdgeFaces findDiagonalEdge(Node<R3>* a, Node<R3>* b);

// Walks the fan of n from the start face, first across the edge leaving n,
// then back across the edge arriving at n, stopping at an edge whose word
// meets stopMask, at an edge toward stopNode1 or stopNode2, at a border or
// when the fan closes. The sector receives the faces in order around n;
// counts {triangles, quads}; stops the number of stopping edges met (0..2);
// borderEdges and markedEdges (words meeting countMask) include the edges
// where the walks ended. Answers the number of faces walked, 0 when n is no
// corner of the start face.
int walkNodeFan(Node<R3>* n, Face<R3>* start, NodeSector* sector, int* counts, std::uint64_t stopMask,
                const Node<R3>* stopNode1, const Node<R3>* stopNode2, std::uint64_t countMask, int* stops,
                int* borderEdges, int* markedEdges, double* angleSum);

// Splits the faces around n into sectors bounded by edges whose words meet
// the mask and by borders; each sector holds its faces in order, its angle
// sum and the angle between its bounding edges. Answers the number of
// sectors. Throws for a neighbour across an unmarked edge that is not around n.
unsigned collectNodeSectors(Node<R3>* n, std::uint64_t mask, std::vector<NodeSector>& sectors);

// The faces reachable from the start face through shared nodes that have an
// edge within radius of p, each with its ring (steps from the start face,
// which is always in, with 0). A null start face gives an empty map.
void collectFacesWithinRadius(const R3& p, Face<R3>* start, double radius, HandleIntMap& faces);

// The atoms on the faces that collectFacesWithinRadius finds, face by face in
// id order; their number.
std::uint64_t collectAtomsWithinRadius(const R3& p, Face<R3>* start, double radius, std::vector<atom<R3>*>& atoms);

// Fills the position with p on face f at location kind 3 (inside), 4 (on edge
// index) or 5 (at corner index). For kinds 3 and 4 a corner that p coincides
// with takes over: the position goes to that corner with its exact point.
// True when that moved p. Throws for another kind or an index outside 0..2.
bool snapSurfacePoint(meshposition& position, const R3& p, Face<R3>* f, int kind, int index);

// Marks the next region of faces connected through shared nodes with
// MARK_LOCAL1, after turning the previous region's MARK_LOCAL1 into
// MARK_LOCAL2; the first call of a fresh walk clears both on every face
// first. Answers the region's face count, 0 once every face has been handed
// out. Each face is looked at a bounded number of times over the whole walk.
int markNextFaceRegion(Facet<R3>& facet, FaceRegionWalk& walk);

}  // namespace fc_mesh_search2
