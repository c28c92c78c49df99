#pragma once
// Making the edges of a closed surface edges of the tetrahedral mesh built on
// its nodes. A surface edge stands for a chain of mesh edges: from the mesh
// twin of its start corner through the nodes of the atoms lying on it, in
// order of distance from the start, to the twin of its end corner. Each link
// is restored by a walk of local flips that always starts at one end of the
// missing edge and removes the first element the straight segment meets when
// it leaves that end.
//
//   int were = 0, restored = 0, missing = 0;
//   fc_mesh3::restoreFacetEdgesInMesh(surface, MARK_LOCAL1, MARK_FIXED | MARK_REQUIRED, false, false, true, 1,
//                                     &were, &restored, &missing);

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "surface/topology/atom.h"
#include "surface/topology/meshposition.h"
#include "volume/tet/tpl3_flips.h"

namespace fc_mesh3 {

// The dihedral cosine bound of edge restoration, cos(0.01 degree): the
// kernel's bound of a flat cell.
inline constexpr double kEdgeRestoreBound = fc_tpl3::kFlatCellCosine;

// The least shape (fc_mesh_quality::tetShape) asked of the cells that a
// Steiner point, or a surface point of a later pass, makes when it goes in.
inline constexpr double kRestorationMinShape = 0.0001;

// Where a segment from start (a node, an edge, a cell face or inside a cell,
// as a volume position) towards target first meets the faces around the
// start: 1 when it leaves through a face, an edge or a node (contact
// describes it), 2 when target lies within (contact says where), 0 when no
// face is met.
int firstSegmentContact(const meshposition& start, const R3& target, meshposition* contact);

// The same question for face k of one cell; -1 for no contact.
int segmentContactInCell(const meshposition& start, const R3& target, Cell* cell, int k, meshposition* contact);

// Logs and throws when a chain has a surface corner without mesh twin or an
// atom without node; the message names the caller.
void requireChainNodes(const std::vector<Node<R3>*>& chain, const char* caller);

// The chain of edge k of the face: the twin of corner k, the nodes of the
// edge's atoms by distance, the twin of corner k + 1. A missing node is
// left null. atoms receives the atoms used (the edge's atom order).
void facetEdgeChain(Face<R3>* face, int k, std::vector<atom<R3>*>& atoms, std::vector<Node<R3>*>& chain);

// What tells whether a mesh may have changed: every flip, cavity or collapse
// creates an element (a new id) or changes how many there are. Two equal
// states of a mesh mean that nothing was done to its cells in between.
struct MeshState {
  std::uint64_t lastId = 0;  // the process's last id
  std::size_t nodes = 0, edges = 0, cells = 0;
  static MeshState of(const Mesh& mesh);
  bool operator==(const MeshState&) const = default;
};

// Links of surface edges found missing from the mesh, so that the rounds of
// the constrained passes need not walk the rings of both ends again to find
// each of them still missing. An edge joins the rings of both its nodes: a
// link missing when noted stays missing while the ring of either end stands
// as it was. A node's ring-change bit (DE::state 0x40, which every change of
// the ring clears with its kind-3 notification; the surface smoothing's cold
// mark also uses it, but not on the nodes of a volume mesh) says
// whether it stands; a node whose bit is found clear gets a new stamp, so a
// stamp read twice tells that nothing joined or left the node in between.
// The stamps are shared by all lists alive (one bit per node can't serve two
// owners) and forgotten with the last of them.
class MissingLinks {
 public:
  MissingLinks();
  ~MissingLinks();
  MissingLinks(const MissingLinks&) = delete;
  MissingLinks& operator=(const MissingLinks&) = delete;
  // True when a-b was noted missing and a's or b's ring has not changed since.
  bool known(Node<R3>* a, Node<R3>* b);
  // a-b is missing from the mesh as it stands.
  void note(Node<R3>* a, Node<R3>* b);

  // A try of fc_tpl3::restoreEdge_V1 on a missing link (the bound of edge
  // restoration, improveBefore as given) that failed without changing the
  // mesh fails again, again changing nothing, while the rings it read have
  // not changed, no node has moved (fc_mesh3::snapMoveCount) and no
  // restoration mark was taken away (fc_mesh3::unmarkCount): protection
  // marks added in between only refuse more. Without the sweeps a try reads
  // the cells at each end (the segment's first contact from it) and the
  // cells at the nodes of the obstacle that contact met (a face, an edge or
  // a node, whose operation was refused): it is noted with the stamps of
  // those few nodes, so that a change elsewhere around a busy end does not
  // bring it back, and found again while they hold. A try with the sweeps
  // that changed nothing ran the same on the mesh as it was: it is found
  // again while those stamps hold and the sweeps around both ends would
  // still change nothing (sweepBefore's record).
  void noteFailedTry(Node<R3>* a, Node<R3>* b, bool improveBefore);
  bool tryFails(Node<R3>* a, Node<R3>* b, bool improveBefore);

  // firstSegmentContact of the segment from node end towards other. It reads
  // only the cells at end and their corners' places: the answer is kept
  // while end's ring stands, no node has moved and other lies where it lay,
  // so that the tries of the rounds need not walk again the rings of ends
  // with thousands of links.
  int firstContact(Node<R3>* end, Node<R3>* other, meshposition* contact);
  // Whether firstContact keeps its answers (on at first); off, it walks the
  // end's ring each time, which costs less where the tries seldom come back.
  void keepContacts(bool on) { keepContacts_ = on; }

  // The improvement sweeps that a try with improveBefore runs around an end.
  // They read the cells at every node that shares a cell with the end: a
  // pair of sweeps that changed nothing changes nothing again while the
  // end's ring and those of the nodes around it stand, no node has moved and
  // no restoration mark was taken away, so it is not run again until then
  // (an end of many missing links would otherwise sweep its whole ring for
  // each of them). Once some of those stamps, or the end's own, have
  // changed, or nodes have moved or lost marks, only the cells at the end
  // that have a corner among the nodes whose stamps changed, that a move or
  // an unmarking reached (fc_mesh3::lastTouchOf) or that came since are
  // asked again.
  void sweepBefore(Node<R3>* end);

 private:
  struct PairHash {
    std::size_t operator()(const std::pair<const Node<R3>*, const Node<R3>*>& p) const;
  };
  std::unordered_map<std::pair<const Node<R3>*, const Node<R3>*>, std::pair<std::uint64_t, std::uint64_t>, PairHash>
      links_;
  // The nodes that share a cell or an edge with one end, each with its
  // stamp, and the end's own, as the record of idle sweeps keeps them. A
  // stamp never comes back, so a
  // snapshot found stale stays stale; one found current at a mesh state
  // (MeshState) stays current while the mesh stays in that state.
  struct Around {
    std::uint64_t endStamp = 0;
    struct Stamp {
      Node<R3>* node;
      std::uint64_t stamp;
      Edge* edge;  // from the end to the node
    };
    std::vector<Stamp> stamps;
    MeshState currentAt;
    bool stale = false;
  };
  // A node read by a try, with its stamp.
  struct Read {
    Node<R3>* node = nullptr;
    std::uint64_t stamp = 0;
  };
  struct FailedTry {
    std::uint64_t moves = 0, unmarkings = 0;
    // Without the sweeps: a, the nodes of the obstacle met from a, b, those
    // met from b. Each end comes before its obstacle's nodes, which are
    // corners of a cell at it: while its ring stands they are alive.
    Read reads[8];
    int readCount = 0;
  };
  void noteEnd(FailedTry& t, Node<R3>* end, Node<R3>* other);
  bool holds(Around& around, Node<R3>* end, const MeshState& now);
  std::shared_ptr<Around> aroundOf(Node<R3>* end, const MeshState& now);
  std::unordered_map<std::pair<const Node<R3>*, const Node<R3>*>, FailedTry, PairHash> tries_[2];
  std::unordered_map<const Node<R3>*, std::shared_ptr<Around>> arounds_;
  struct IdleSweep {
    std::uint64_t touches = 0;  // fc_mesh3::touchCount when last found idle
    std::shared_ptr<Around> around;
    bool acts = false;  // found since to act at a cell
  };
  std::unordered_map<const Node<R3>*, IdleSweep> idleSweeps_;
  // Whether the idle sweeps around end, their snapshot no longer current,
  // would still change nothing; if so the record takes the stamps as they
  // are now.
  bool staysIdle(IdleSweep& idle, Node<R3>* end, const MeshState& now);
  // Whether the sweeps before a try would change nothing around end.
  bool sweepsIdle(Node<R3>* end);
  struct Contact {
    std::uint64_t stamp = 0, moves = 0;
    R3 target{};
    int answer = 0;
    meshposition at;
    // The last cells of the end's ring that the walk passed, meeting
    // nothing, before it stopped: a walk after a change starts after the
    // latest of them still at the end.
    struct Passed {
      Cell* cell = nullptr;
      std::uint64_t id = 0;
      int slot = 0;
    };
    static constexpr int kPassed = 16;
    Passed passed[kPassed];
    int passedCount = 0, passedNext = 0;
  };
  std::unordered_map<std::pair<const Node<R3>*, const Node<R3>*>, Contact, PairHash> contacts_;
  bool keepContacts_ = true;
};

// restoreEdge_V1 on a link of a surface edge's chain (the bound of edge
// restoration), sparing the lookups and tries the list knows come to
// nothing; the list learns from the links found missing and the tries that
// failed without changing the mesh.
Edge* restoreChainLink(Node<R3>* a, Node<R3>* b, bool testOnly, bool improveBefore, bool improveAfter,
                       std::uint8_t* restored, MissingLinks* missing);

// The edges of a facet that lack a face-edge mark, in the order of a walk
// over its faces (container order, edges 0 to 2), each with the face that
// handles it (the one with the larger id, or its only face). The constrained
// passes go over the missing edges again after every Steiner point; the list
// spares each of those a walk over the whole surface, which on a part that
// needs thousands of Steiner points cost more than the restoration. An edge
// leaves the list once it has the mark. The faces must stay those of the
// facet; a mark taken away again (unmarkAroundNode) brings the list back to
// a whole walk.
class UnmarkedSurfaceEdges {
 public:
  struct Item {
    Face<R3>* face;
    int edge;
  };
  explicit UnmarkedSurfaceEdges(std::uint64_t faceEdgeMark) : mark_(faceEdgeMark) { missing_.keepContacts(false); }
  std::uint64_t mark() const { return mark_; }
  // The edges of the facet without the mark, in walk order.
  const std::vector<Item>& refresh(Facet<R3>& facet);
  // The links of those edges known missing, once the caller has turned
  // that list on (it pays when the rounds go over the same links many
  // times); null until then.
  MissingLinks* missingLinks() { return keepMissing_ ? &missing_ : nullptr; }
  void keepMissingLinks() {
    keepMissing_ = true;
    missing_.keepContacts(true);
  }
  // The same list, for its records of idle sweeps only (first contacts are
  // kept once the list is turned on), from the first round: in the rounds
  // before the list is turned on the tries go over ends whose sweeps changed
  // nothing again and again.
  MissingLinks* sweepRecords() { return &missing_; }

 private:
  std::uint64_t mark_;
  std::vector<Item> items_;
  const Facet<R3>* facet_ = nullptr;
  std::size_t faces_ = 0;
  std::uint64_t unmarkings_ = 0;
  MissingLinks missing_;
  bool keepMissing_ = false;
};

// Edges of the facet whose face-edge word lacks faceEdgeMark are restored
// link by link (a shared edge once, by the face with the larger id); links
// found or restored get meshEdgeMark (and MARK_STEINER_IN_EDGE, for a chain
// through atoms); a complete chain sets faceEdgeMark on both sides. Counts
// the links that were there unmarked, that were restored and that are still
// missing; an interrupted call writes no counters. With a list of the edges
// without faceEdgeMark, its edges are those gone over.
void restoreFacetEdgesInMesh(Facet<R3>* facet, std::uint64_t faceEdgeMark, std::uint64_t meshEdgeMark, bool testOnly,
                             bool improveBefore, bool improveAfter, int pass, int* were, int* restored,
                             int* notRestored, UnmarkedSurfaceEdges* unmarked = nullptr);

// The report of one pass of restoreFacetEdgesInMesh at message_level 1 and
// above: its number, the seconds since startMs (requestClockMs) and its
// counts.
void reportEdgePass(int pass, int startMs, int were, int restored, int notRestored);

// The edges of the facet without faceEdgeMark, in walk order: from the list
// when one is given for that mark, else by a walk over the faces. out is
// cleared first.
void unmarkedSurfaceEdges(Facet<R3>& facet, std::uint64_t faceEdgeMark, UnmarkedSurfaceEdges* unmarked,
                          std::vector<UnmarkedSurfaceEdges::Item>& out);

// Whether every link of the chain of edge k of the face is a mesh edge;
// links known missing (when given) are not looked up.
bool isFacetEdgeRestored(Face<R3>* face, int k, MissingLinks* missing = nullptr);

}  // namespace fc_mesh3

namespace fc_tpl3 {

// Restores the mesh edge a-b by local flips; the edge, or null (test-only
// mode when missing, no valid operation at either end, or the walk gave up
// after 1000 operations). restored (when given) receives 1 exactly when the
// edge was missing on entry and exists on return. With knownMissing the
// caller knows the edge missing (fc_mesh3::MissingLinks) and it is not looked
// up on entry; the list (when given) also answers the first contacts and
// runs the sweeps before (MissingLinks::sweepBefore).
Edge* restoreEdge_V1(Node<R3>* a, Node<R3>* b, const double* bound, bool testOnly, bool improveBefore,
                     bool improveAfter, std::uint8_t* restored, bool knownMissing = false,
                     fc_mesh3::MissingLinks* contacts = nullptr);

}  // namespace fc_tpl3

namespace fc_mesh {

// The atoms on edge k of the face (and on the same edge of the face across),
// ordered by distance from corner k; equal distances keep the face's atoms
// first, each face's in list order. out is cleared first.
void edgeAtomsByDistance(Face<R3>* face, int k, std::vector<atom<R3>*>& out);

}  // namespace fc_mesh
