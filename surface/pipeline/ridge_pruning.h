#pragma once
// Ridge line pruning: lines that would force elements much smaller than the
// requested size are dropped. A short concave groove that dangles at both
// ends goes whole; a stretch of a line that runs nearer than the minimal size
// to a line of higher priority goes as a fragment, which is then marked
// MARK_CHARMED edge by edge (splitting an edge where a fragment ends inside
// it) so that the re-marking leaves it out.

#include <cstdint>
#include <cstddef>
#include <list>
#include <unordered_map>
#include <vector>

#include "core/mesh.h"
#include "surface/pipeline/feature_edges.h"
#include "surface/pipeline/ridge_atoms.h"
#include "surface/pipeline/trace_files.h"
#include "surface/topology/atom.h"
#include "surface/topology/ridgeline.h"

namespace fc_mesh_edgelines {

// One dropped stretch of a line: its first and last elements are positions
// of the line (at nodes or inside edges), those between the line's nodes in
// order. One element alone is a dropped single node.
using RidgeFragment = std::vector<atompositioninedge>;

// The accepted atoms of the lines walked so far: {a, a} an isolated atom,
// {a, b} and {b, a} the segment between consecutive atoms of one line.
// Looked up by key only, the entries of a key in the order they were
// inserted. One hash entry per key and the entries in one array, so that a
// million lines cost no allocation per entry.
class RidgeAtomIndex {
 public:
  void emplace(atom<R3>* key, atom<R3>* value);
  // Calls visit(value) for the entries of the key, first inserted first.
  template <class Visit> void forEach(const atom<R3>* key, Visit visit) const {
    const auto at = chains_.find(key);
    if (at == chains_.end()) return;
    for (std::uint32_t e = at->second.first; e != kEnd; e = entries_[e].next) visit(entries_[e].value);
  }
  // The number of entries of the key, and of all keys.
  std::size_t count(const atom<R3>* key) const;
  std::size_t size() const { return entries_.size(); }

 private:
  static constexpr std::uint32_t kEnd = 0xffffffffu;
  struct Entry {
    atom<R3>* value;
    std::uint32_t next;
  };
  struct Chain {
    std::uint32_t first;
    std::uint32_t last;
  };
  std::unordered_map<const atom<R3>*, Chain> chains_;
  std::vector<Entry> entries_;
};

// A line node or position with its verdict: -1 a node no position decided,
// 0 rejected, 1 accepted.
struct FlaggedPosition {
  atompositioninedge position;
  std::int32_t state = -1;
};

// Drops every line of at most skip_short_concave_ridge_edges_num segments
// (0 switches this off) that has two nodes or more, dangles at both ends at
// ridge_angle, is concave, touches no fixed or peak node and has no user or
// fixed edge: m is cleared on it, its edges get MARK_CHARMED and it leaves
// the container. The number of segments dropped.
std::uint64_t skipShortConcaveRidgeEdges(ridgelinecont& lines, const FeatureMarks& m);

// Sets or clears m on the line: the corner mark on its end nodes (on the
// node of a single-node line), the line-node mark on the others, the edge
// mark on every segment's edge that has a face (both words).
void markRidgeLine(ridgeline& line, const FeatureMarks& m, bool set);

// Walks the lines by descending priority with temporary atoms at their
// positions (placed beforehand) and collects into fragments the stretches of
// ordinary lines nearer than r times the local size to atoms or segments of
// the lines walked before them. Nothing with skip_near_ridge_edges 0 or r <=
// 0. The fragment list is emptied first; no temporary atom outlives the
// call, also on an interrupt (which ends the walk between lines). Trace file
// 02.2. The number of fragments.
std::uint64_t skipNearRidgeEdges(ridgelinecont& lines, double r, std::list<RidgeFragment>& fragments,
                                 Facet<R3>& facet, const fc_mesh::TraceOutput& trace);

// The near test of one line against the index, recording its accepted atoms
// in the temporary list, the index and (at its ends) the map, and its
// rejected stretches in the fragment list; the number of fragments it
// started. Lines of kinds 4 and 5 accept every position.
unsigned checkLineNearRidges(ridgeline& line, double r, EndAtomMap& ends, std::vector<atom<R3>*>& temporary,
                             RidgeAtomIndex& index, std::list<RidgeFragment>& fragments);

// Marks every fragment MARK_CHARMED: a single node on the node, otherwise
// the edges between its elements, after a node is inserted where an element
// lies inside an edge (carrying the edge's and the faces' marks, sized
// between the edge's ends). The number of pieces it could not mark.
unsigned markSkippedFragments(std::list<RidgeFragment>& fragments);

}  // namespace fc_mesh_edgelines
