#pragma once
// Valence clean-up of a quad-dominant surface: local changes that bring the
// nodes closer to the valence their corner angles call for (four quads or
// six triangles on a flat node), best change first. A node merge joins two
// nodes of a lone-triangle pair or of a quad (the ends of the shared edge
// or the two other corners) into one at their midpoint on the surface; an
// element open splits a node with lone triangles on two sides and closes
// the gap with a new quad, pairing those triangles into quads as well.
//
// Changes wait in a score-ordered queue (the largest first, the last
// inserted first among equal scores); an entry is scored again when it comes
// up, unless no change since it was scored reached the nodes its score
// reads, and dropped when that fails or the score moved by more than 1e-5,
// so the queue never needs to be searched for entries a change made stale.
// After a change only the nodes within a few rings of it are searched again.
//
// Nodes that move or appear carry atoms on the clone of the input surface
// (their positions walked over it, their frames taken there); a node without
// such an atom is never merged into or opened.
//
//   int changes = 0;
//   while (int n = fc_mesh_cleanup::QuadsCleanup(surface)) changes += n;
//
// The metric-based joining of triangle pairs into quads (quad_joining.h)
// shares its queue.

#include <cstdint>
#include <vector>

#include "core/mesh.h"
#include "core/registry.h"

class HandleIntMap;  // geometry/mesh_search2.h

namespace fc_mesh_cleanup {

// What a queued candidate does.
enum CleanupKind : int {
  CLEANUP_JOIN = 1,          // join the triangle pair on the edge node 0 - node 1 into a quad
  CLEANUP_NODE_MERGE = 3,    // node 1 is eaten by node 0
  CLEANUP_ELEMENT_OPEN = 4,  // open an element at node 1 between its neighbours node 0 and node 2
};

// What scoredAt holds for a candidate not scored by the call that queues it.
inline constexpr std::uint32_t kScoredElsewhere = 0xFFFFFFFFu;

// One queued change; its nodes are handles, validated when it comes up.
struct CleanupCandidate {
  int kind = 0;
  // How many changes the clean-up call had applied when it scored the
  // candidate: while that count stands, the surface is as it was then and
  // the score still holds.
  std::uint32_t scoredAt = kScoredElsewhere;
  DEHandle nodes[3];
  double score = -1.0;  // -1 until evaluated
};

// The score-ordered queue: the largest score first and, among equal scores,
// the one pushed last.
class CleanupQueue {
 public:
  void push(const CleanupCandidate& candidate);
  bool empty() const { return heap_.empty(); }
  std::size_t size() const { return heap_.size(); }
  // Takes out the first candidate; the queue must not be empty.
  CleanupCandidate pop();

 private:
  struct Entry {
    CleanupCandidate candidate;
    std::uint64_t order = 0;
  };
  std::vector<Entry> heap_;
  std::uint64_t pushed_ = 0;
};

// How many changes a call may try to apply for every node it starts with
// (plus 1024) before it stops with the alert "QuadsCleanup stopped after N
// changes tried and M applied, over K nodes": the ordinary runs of the
// corpus try fewer than one for every node.
inline constexpr double kCleanupTryFactor = 16.0;
// Test seam: the factor the calls apply (kCleanupTryFactor unless a test
// changes it).
extern double cleanupTryFactor;

// How many opens at one node a call may see refused before it gives up
// opening there: the ordinary runs of the corpus see at most 8 refused at a
// node. The alert "QuadsCleanup gave up the opens at N nodes after 64
// refused at each" prints where giving up may have cut the call short (see
// QuadsCleanup).
inline constexpr int kOpenRefusalsPerNode = 64;
// Test seam: the count the calls apply (kOpenRefusalsPerNode unless a test
// changes it).
extern int openRefusalsPerNode;

// How many pairs of lone triangles at a node the open searches of a call
// may look at for every node it starts with (plus kCleanupSearchSlack)
// before it stops with the alert "QuadsCleanup stopped after ..., the open
// search having looked at N pairs": a search looks at the square of the
// lone triangles at its node, and is made again around every change. On a
// coin a billionth thin, turned across the axes, a thousand lone triangles
// meet at a node of its rim. The ordinary runs of the corpus look at fewer
// than 13 pairs for every node.
inline constexpr double kCleanupSearchFactor = 1024.0;
inline constexpr double kCleanupSearchSlack = 1048576.0;
// Test seam: the slack the calls apply (kCleanupSearchSlack unless a test
// changes it).
extern double cleanupSearchSlack;

// How a call went: the changes it tried to apply (applied or refused),
// the nodes where it gave up opening, and whether it stopped at its bound on
// the changes tried, or on the crossing guard's work, without settling.
struct CleanupStats {
  std::uint64_t tried = 0;
  int nodesGivenUp = 0;
  bool stoppedAtBound = false;
};

// The state bit a node carries while its fan (its faces, their corners and
// the places of those, their quad pairing and edge marks) is as the last
// search of all nodes of a run of clean-up calls saw it. The search sets it
// on every node; whatever alters a node's fan in between clears it: the
// calls on the nodes their changes reach, and the steps the run's caller
// makes between the calls on the nodes they reach (the joins on the corners
// of each quad, the smoothing on each node moved and its neighbours).
inline constexpr std::uint8_t kFanSeenBit = 0x80;

// The node merges that the search of all nodes at the start of a call
// queued, kept for the next calls of a run on a surface whose changes in
// between all clear kFanSeenBit where they reach. The merges at a node read
// the fans of the corners of their two faces, all within two edges of it:
// where every node within two edges still carries the bit, the next search
// queues the node's merges as they were, with the same scores in the same
// order, instead of walking the fans again. Only the merges queued are kept,
// for the length of the run.
class MergeScores {
 public:
  // The search of all nodes, node by node in node order: replay pushes the
  // node's merges kept from the last search onto the queue when they still
  // hold (true); else the search scores them between beginNode and endNode,
  // telling of each merge queued.
  void beginSearch(const std::vector<Node<R3>*>& nodes);
  bool replay(const Node<R3>* node, CleanupQueue& queue, int& queued);
  void beginNode(const Node<R3>* node);
  void queued(const CleanupCandidate& candidate);
  void endNode();
  void endSearch(const std::vector<Node<R3>*>& nodes);
  // The open search of all nodes that follows, over the same nodes: a node
  // whose merges were replayed still has its own fan, so its lone triangles
  // are those the last search met, and where it met none there is nothing
  // to search (hadNoLoneTriangles). The search tells of every node it did
  // not find without lone triangles (keepLoneNode), and endOpenSearch keeps
  // those for the next one.
  bool hadNoLoneTriangles(const Node<R3>* node) const;
  void keepLoneNode(const Node<R3>* node) { nextLoneNodes_.push_back(node->id); }
  void endOpenSearch();

 private:
  struct Merge {
    DEHandle nodes[2];
    double score = 0.0;
  };
  // The merges of one node, merges[begin, end) of its search.
  struct Group {
    std::uint64_t node = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };
  struct Search {
    std::vector<Group> groups;  // by node id once the search ends
    std::vector<Merge> merges;
  };
  // The first group of the last search at or after the node id.
  std::vector<Group>::const_iterator groupAtOrAfter(std::uint64_t id);

  Search last_;
  Search next_;
  bool searched_ = false;
  std::size_t cursor_ = 0;  // where groupAtOrAfter looks first
  // The nodes of the last open search that it did not find without lone
  // triangles, by id; few on a quad-dominant surface.
  std::vector<std::uint64_t> loneNodes_;
  std::vector<std::uint64_t> nextLoneNodes_;
};

// One call: candidates over all nodes in node order, then changes applied
// best first, each followed by a fresh MARK_RIDGE4QUAD judgement around the
// changed node and a search of the nodes within 2 (merge) or 3 (open) rings
// of it. The number of changes applied. A call stops, with an alert, after
// 4 times its starting node count of changes, after cleanupTryFactor times
// that count (plus 1024) of changes tried, once the crossing guard has
// examined 4096 faces for every node (plus 2^20) for it, or once its open
// searches have looked at kCleanupSearchFactor pairs for every node (plus
// cleanupSearchSlack); each change made
// is whole, so the surface stays sound. A node where openRefusalsPerNode
// opens were refused gets no more opens in the call; the alert at the end
// tells of it unless none of the opens given up could have been applied: the
// node has no surface atom, or the call showed it (asking each open where it
// would have been tried, as long as the call without giving up would not
// have stopped at a bound).
// merges (when given) queues, in the search of all nodes, the merges it
// still holds and keeps the rest, for the next call of the run.
int QuadsCleanup(Facet<R3>& facet, CleanupStats* stats = nullptr, MergeScores* merges = nullptr);

// Splits every quad whose corners do not all turn the same way (seen along
// the quad's own normal) back into its two triangles: such a quad is no
// valid element, whichever step left it. The number split.
int splitNonConvexQuads(Facet<R3>& facet);

// Makes, evaluates and queues the candidates around the listed nodes: node
// merges on every edge from its end with the larger id (its ends, and the
// two corners across it), only towards nodes in the set when one is given;
// element opens between every two lone triangles around a node. The number
// queued.
int findCleanupCandidates(const std::vector<Node<R3>*>& nodes, const HandleIntMap* set, CleanupQueue& queue);

// Scores the candidate by its kind (evaluateNodeMerge, evaluateElementOpen;
// any other kind is false) into candidate.score. With validate every handle
// given must still name a live node.
bool evaluateCandidate(CleanupCandidate& candidate, bool validate);

// The merge of b into a: the two faces on their edge, or the two whose free
// corners they are, both lone triangles or one quad; neither the edge (as
// the first face sees it) nor a nor b carrying MARK_PROTECTED, MARK_FIXED,
// MARK_REQUIRED, MARK_RIDGE or MARK_GLOBAL_FIXED; a gain of at least -1e-4
// (a gain of 0 or less only for the all-quad pattern, then scored 1e-4); and
// a quad only where the faces around it bend by at most 10 degrees. False
// when any test fails.
bool evaluateNodeMerge(Node<R3>* a, Node<R3>* b, double& score);

// The gain of merging the two nodes that the pair (face, the face across its
// edge r) holds at the ends of r (sharedEdge) or at its free corners, in
// valence-angle penalty of the four corners, plus 50 when the face is a lone
// triangle. allQuad (when given) is set for the pattern of three quads at
// the merged corners and four at the others with no MARK_REQUIRED edge
// around. False when the face has no neighbour there or a walk around a
// merged corner meets a border or a MARK_REQUIRED edge.
bool nodeMergeGain(Face<R3>* face, int r, bool sharedEdge, double& gain, int* allQuad);

// The open at n between h and m: the faces beyond the edges h-n and n-m
// (where they run n to h and m to n) two different lone triangles, neither
// edge carrying MARK_REQUIRED, MARK_RIDGE or MARK_RIDGE4QUAD, and a
// positive gain. False when any test fails.
bool evaluateElementOpen(Node<R3>* h, Node<R3>* n, Node<R3>* m, double& score);

// The gain of opening an element at n between the lone triangles f (n to h)
// and o (m to n): the valence-angle penalties of n, of the new node and of
// the other corners of f and o, plus 150. False when the sector from f's
// neighbour round to o meets a border or a MARK_REQUIRED or MARK_RIDGE edge.
bool elementOpenGain(Node<R3>* n, Face<R3>* f, Face<R3>* o, double& gain);

// Applies a node merge: b's atom-walk midpoint becomes a's new place (a's
// atom walked half way to b over the surface, with the frame there), then b
// is collapsed into a. changed receives a, rings 2. False, nothing changed,
// when a has no full surface frame atom, the walk fails or meets a feature,
// or the collapse is refused; an atom move refused after the collapse is an
// internal error.
bool applyNodeMerge(const CleanupCandidate& candidate, Node<R3>*& changed, int& rings);

// Applies an element open: the new node goes a tenth of the two edge lengths
// to the left of the path h, n, m (seen along n's normal) on the surface,
// gets an atom there, and the triangle pairs on h-n and n-m are joined into
// quads. changed receives the new node, rings 3. False, nothing changed,
// when n has no full surface frame atom, the walk fails or the open is
// refused; a missing new atom after the open is an internal error.
bool applyElementOpen(const CleanupCandidate& candidate, Node<R3>*& changed, int& rings);

}  // namespace fc_mesh_cleanup
