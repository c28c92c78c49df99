#include "surface/pipeline/quad_cleanup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/quad.h"
#include "core/ring.h"
#include "geometry/element_measure.h"
#include "geometry/mesh_measure.h"
#include "geometry/mesh_search2.h"
#include "geometry/quad_shape.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/sys.h"
#include "surface/topology/atom.h"
#include "surface/topology/crossing_guard.h"
#include "surface/topology/edge_collapse.h"
#include "surface/topology/element_open.h"
#include "surface/topology/frame_at_position.h"
#include "surface/topology/traverse.h"

namespace fc_mesh_cleanup {

double cleanupTryFactor = kCleanupTryFactor;
double cleanupSearchSlack = kCleanupSearchSlack;
int openRefusalsPerNode = kOpenRefusalsPerNode;

namespace {

using fc_mesh_measure::valenceAnglePenalty;

// A merge is refused when the shared edge or either node carries one of
// these: MARK_PROTECTED, MARK_FIXED, MARK_REQUIRED, MARK_RIDGE, MARK_GLOBAL_FIXED.
constexpr std::uint64_t kMergeRefusal = 0x40000000F;
// An open is refused when either of its edges carries one of these.
constexpr std::uint64_t kOpenRefusal = MARK_REQUIRED | MARK_RIDGE | MARK_RIDGE4QUAD;
// What the sector of an open may not cross.
constexpr std::uint64_t kSectorBarrier = MARK_REQUIRED | MARK_RIDGE;
// Scores closer than this count as unchanged when a candidate comes up again.
constexpr double kScoreTolerance = 1e-5;
// Changes a call may try beyond cleanupTryFactor for every node: a small
// surface may try each of its candidates a few times over.
constexpr double kCleanupTrySlack = 1024.0;
// The faces the crossing guard may examine for one call, for each node it
// starts with, and more for any call: as for the flip sweeps.
constexpr double kCleanupGuardFactor = 4096.0;
constexpr double kCleanupGuardSlack = 1048576.0;

bool lone(const Face<R3>* f) { return f != nullptr && f->quadEdge < 0; }

Node<R3>* nodeOf(const DEHandle& h) { return de::toNodeR3(h.object); }

bool fullSurfaceFrame(const tripole<R3>& frame) {
  return (frame.flags & TRIPOLE_FULL_FRAME) != 0 && frame.type == TRIPOLE_SURFACE;
}

// The node's atom when its frame is a full surface frame; null otherwise.
atom<R3>* surfaceAtom(const Node<R3>* n) {
  atom<R3>* a = n->atom;
  return a != nullptr && fullSurfaceFrame(a->frame) ? a : nullptr;
}

// Walks the atom's position length along direction over the surface it sits
// on, without following the frame and stopping on a feature line, and takes
// the frame at the end. False when the walk fails or meets a feature, or the
// end has no full surface frame.
bool walkAtom(const atom<R3>& a, const R3& direction, double length, meshposition& end, tripole<R3>& frame) {
  R3 directionOut;
  double remaining = 0.0;
  bool onFeature = false;
  const TraverseResult result = traverseSurfacePoint(direction, false, length, 0, a.position, &a.frame,
                                                     TRAVERSE_STOP_ON_FEATURE, &directionOut, &remaining, &end,
                                                     &onFeature);
  if (result == TRAVERSE_FAILED || result == TRAVERSE_STOPPED || onFeature) return false;
  return fc_tripole::tripoleAtPosition(2, end, frame) && fullSurfaceFrame(frame);
}

// A candidate with the nodes, unscored.
CleanupCandidate candidateOf(int kind, Node<R3>* n0, Node<R3>* n1, Node<R3>* n2) {
  CleanupCandidate c;
  c.kind = kind;
  c.nodes[0] = n0->handle();
  c.nodes[1] = n1->handle();
  if (n2 != nullptr) c.nodes[2] = n2->handle();
  return c;
}

// kept (when given) is told of the candidate queued; scoredAt is the call's
// count of changes applied.
int queueIfAccepted(CleanupCandidate c, CleanupQueue& queue, std::uint32_t scoredAt, MergeScores* kept = nullptr) {
  if (!evaluateCandidate(c, false)) return 0;
  c.scoredAt = scoredAt;
  queue.push(c);
  if (kept != nullptr) kept->queued(c);
  return 1;
}

// The state bit that MergeScores::beginSearch leaves on a node whose fan
// and whose neighbours' fans all carry kFanSeenBit, on its way.
constexpr std::uint8_t kRingSeenBit = 0x20;

// Clears the bit on the node and on every corner of the faces around it
// (its neighbours, on a surface).
void clearAround(Node<R3>* n, std::uint8_t bit) {
  const auto keep = static_cast<std::uint8_t>(~bit);
  n->state &= keep;
  for (const circular_connector* link = n->hub.next; link != &n->hub; link = link->next) {
    if (link->ownerTypeId() != Face<R3>::kTypeId) continue;
    const Face<R3>* f = static_cast<const Face<R3>*>(link->owner);
    for (int i = 0; i < 3; ++i) f->cornerNode(i)->state &= keep;
  }
}

// The lone triangles around a node with the node's corner in each, in ring
// order. Ordinary fans stay on the stack.
struct LoneTriangles {
  static constexpr int kInline = 16;
  struct Entry {
    Face<R3>* face;
    int corner;
  };
  Entry inlined[kInline];
  std::vector<Entry> more;
  int count = 0;

  explicit LoneTriangles(const Node<R3>* n) {
    fc_ring::forEachFace(n, [&](Face<R3>* f, int corner) {
      if (f->quadEdge >= 0) return;
      if (count < kInline) inlined[count] = Entry{f, corner};
      else more.push_back(Entry{f, corner});
      ++count;
    });
  }
  const Entry& operator[](int i) const { return i < kInline ? inlined[i] : more[i - kInline]; }
};

// The two walks around n that score an open: the sector from the neighbour
// B of f round to the edge to m (its counts; clear when it meets no border,
// MARK_REQUIRED or MARK_RIDGE edge), and the whole fan from f (its counts and
// corner-angle sum).
struct OpenWalks {
  TriQuadCounts sector;
  bool clear = false;
  TriQuadCounts whole;
  double angle = 0.0;
  // When known: the penalties of the corners of f and of o other than n,
  // in corner order after n.
  const PenaltyBeforeAfter* corners[2] = {nullptr, nullptr};
};

// The penalties of the two corners of the face after n when the face becomes
// part of a quad, in corner order after n.
void cornerPenalties(Node<R3>* n, Face<R3>* face, PenaltyBeforeAfter (&out)[2]) {
  const int k = face->cornerOf(n);
  out[0] = fc_mesh_measure::penaltyBeforeAfter(face->cornerNode((k + 1) % 3), face, TriQuadCounts{-1, 1}, nullptr,
                                               nullptr);
  out[1] = fc_mesh_measure::penaltyBeforeAfter(face->cornerNode((k + 2) % 3), face, TriQuadCounts{-1, 1}, nullptr,
                                               nullptr);
}

// The sector walks of walkNodeFan from B, stopping at the edges toward h and
// m, for every m around n at once: one walk forward from B to the edge
// toward h, where each edge met toward a node m is where the walk for that m
// would have stopped. The walk from B runs forward only when its first step
// backward meets the edge toward h at once (the faces around n agree in
// orientation); otherwise ready is false and each sector is walked alone.
class SectorsFromB {
 public:
  SectorsFromB(Node<R3>* n, Face<R3>* B, Node<R3>* h) {
    const int o = B->findCorner(n);
    if (o < 0) return;
    const int back = (o + 2) % 3;
    if (B->cornerNode(back) != h) return;
    // The backward edge is met whatever the forward walk did, unless that
    // closed the fan.
    const int backMarked = (B->edgeMarks[back] & kSectorBarrier) != 0 ? 1 : 0;
    const int backBorder = B->neighbours[back].face == nullptr ? 1 : 0;
    int count = 1, qf = 0, qd = 0, marked = 0, border = 0;
    const auto takeQuad = [&](const Face<R3>* face) {
      if (face->quadEdge < 0) return;
      ++qf;
      if (quad::isDiagonalNode(face, n)) ++qd;
    };
    takeQuad(B);
    Face<R3>* face = B;
    int corner = o;
    for (;;) {
      const Node<R3>* far = face->cornerNode((corner + 1) % 3);
      if ((face->edgeMarks[corner] & kSectorBarrier) != 0) ++marked;
      if (face->neighbours[corner].face == nullptr) ++border;
      const Stop stop{count, qf, qd, marked + backMarked, border + backBorder};
      if (far == h) {
        end_ = stop;
        break;
      }
      // The first edge toward a node is where a walk for it stops.
      stops_.try_emplace(far, stop);
      Face<R3>* next = face->neighbours[corner].face;
      if (next == nullptr) {
        end_ = stop;
        break;
      }
      if (next == B) {
        end_ = Stop{count, qf, qd, marked, border};
        break;
      }
      ++count;
      takeQuad(next);
      face = next;
      corner = face->cornerOf(n);
    }
    ready_ = true;
  }

  bool ready() const { return ready_; }

  // The walk stopping at the edges toward h and m: its counts and whether it
  // is clear.
  void sectorTo(const Node<R3>* m, TriQuadCounts& counts, bool& clear) const {
    const auto it = stops_.find(m);
    Stop s = it != stops_.end() ? it->second : end_;
    // A quad cut by the walk leaves one triangle: it counts as a triangle.
    if (s.qd % 2 != 0) {
      --s.qd;
      --s.qf;
    }
    counts = TriQuadCounts{s.count - s.qf, s.qf - s.qd / 2};
    clear = s.border == 0 && s.marked == 0;
  }

 private:
  struct Stop {
    int count = 0, qf = 0, qd = 0, marked = 0, border = 0;
  };
  std::unordered_map<const Node<R3>*, Stop> stops_;
  Stop end_;
  bool ready_ = false;
};

// The walks of an open at n between f (n to h) and o (m to n), walked alone.
bool walkOpen(Node<R3>* n, Face<R3>* f, Face<R3>* o, OpenWalks& w) {
  Node<R3>* h = f->nextCornerNode(n);
  Node<R3>* m = o->prevNode(n);
  Face<R3>* B = f->neighbours[f->cornerOf(n)].face;
  if (B == nullptr) return false;
  int sector[2] = {0, 0};
  int border = 0, marked = 0;
  fc_mesh_search2::walkNodeFan(n, B, nullptr, sector, 0, h, m, kSectorBarrier, nullptr, &border, &marked, nullptr);
  w.sector = TriQuadCounts{sector[0], sector[1]};
  w.clear = border == 0 && marked == 0;
  int whole[2] = {0, 0};
  fc_mesh_search2::walkNodeFan(n, f, nullptr, whole, MARK_REQUIRED, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                               &w.angle);
  w.whole = TriQuadCounts{whole[0], whole[1]};
  return true;
}

// The gain of the open from its walks; false when the sector is not clear.
bool openGain(Node<R3>* n, Face<R3>* f, Face<R3>* o, const OpenWalks& w, double& gain) {
  if (!w.clear) return false;
  const TriQuadCounts& S = w.sector;
  const TriQuadCounts& T = w.whole;
  const double s = w.angle;
  double before = 0.0, after = 0.0;
  Face<R3>* const faces[2] = {f, o};
  for (int x = 0; x < 2; ++x) {
    PenaltyBeforeAfter own[2];
    const PenaltyBeforeAfter* p = w.corners[x];
    if (p == nullptr) {
      cornerPenalties(n, faces[x], own);
      p = own;
    }
    for (int y = 0; y < 2; ++y) {
      before += p[y].before;
      after += p[y].after;
    }
  }
  before += valenceAnglePenalty(s, T);
  after += valenceAnglePenalty(s, T - S + TriQuadCounts{-2, 2}) + valenceAnglePenalty(s, S + TriQuadCounts{0, 2});
  gain = before - after + 150.0;
  return true;
}

// The tests of an open on its two edges, each given by its two sides (side 1
// running n to h and m to n): both faces there, side 1 a lone triangle, the
// edge carrying none of kOpenRefusal on side 0, and two different lone
// triangles.
bool openEdgesAllowed(const FaceEdge (&toH)[2], const FaceEdge (&toM)[2]) {
  for (const FaceEdge* e : {toH, toM}) {
    if (e[0].face == nullptr || e[1].face == nullptr) return false;
    if (!lone(e[1].face)) return false;
    if (e[0].face->edgeHasMark(e[0].edge, kOpenRefusal)) return false;
  }
  return toH[1].face != toM[1].face;
}

// The score of an open whose edges passed openEdgesAllowed: its gain when
// the sector is clear and the gain is positive.
bool scoreOpen(Node<R3>* n, Face<R3>* f, Face<R3>* o, const OpenWalks& w, double& score) {
  double gain = 0.0;
  if (!openGain(n, f, o, w, gain) || !(gain > 0.0)) return false;
  score = gain;
  return true;
}

// The scores of the open candidates found so far, each with the nodes whose
// fans it was read from (n, the ends h and m and the far corners of the two
// lone triangles). A change reaches every node whose fan it alters (the rings
// searched after it), so a score that no change has reached since it was
// taken is still the score: the queue takes it from here instead of walking
// the fan of n again, which at a node where many lone triangles meet is what
// the clean-up would spend its time on.
class OpenScores {
 public:
  void remember(const CleanupCandidate& c, bool ok, Node<R3>* const (&read)[5]) {
    Entry& e = entries_[keyOf(c)];
    e.ok = ok;
    e.score = c.score;
    e.at = changes_;
    for (int i = 0; i < 5; ++i) e.read[i] = read[i]->handle();
  }
  // The remembered answer for the candidate when it still holds.
  bool recall(const CleanupCandidate& c, bool& ok, double& score) const {
    const auto it = entries_.find(keyOf(c));
    if (it == entries_.end()) return false;
    const Entry& e = it->second;
    // No change since: every node read is there as it was.
    if (e.at != changes_)
      for (const DEHandle& h : e.read) {
        if (!h.isValid(false)) return false;
        const auto r = reachedAt_.find(h.id);
        if (r != reachedAt_.end() && r->second > e.at) return false;
      }
    ok = e.ok;
    score = e.score;
    return true;
  }
  // An open at the node (its middle node) was refused when applied.
  void openRefusedAt(const Node<R3>* node) {
    if (++openRefusals_[node->id] != openRefusalsPerNode) return;
    ++retiredNodes_;
    // Without a surface atom of its own every open at the node is refused,
    // and no change in the call gives it one (a merge keeps the atom of the
    // node that has one, an open gives one to the node it makes).
    if (surfaceAtom(node) == nullptr) atomless_.insert(node->id);
    else ++retiredWithAtoms_;
  }
  // Whether so many opens at the node were refused that it gets no more.
  bool retired(std::uint64_t node) const {
    const auto it = openRefusals_.find(node);
    return it != openRefusals_.end() && it->second >= openRefusalsPerNode;
  }
  // Whether the node was retired without a surface atom: giving it up
  // changes nothing.
  bool retiredAtomless(std::uint64_t node) const { return atomless_.count(node) != 0; }
  int retiredNodes() const { return retiredNodes_; }
  // Whether the call is still showing that giving up the opens at the
  // retired nodes changed nothing (see QuadsCleanup): a node with a surface
  // atom is retired and nothing has shown otherwise yet.
  bool showing() const { return retiredWithAtoms_ > 0 && !cutShort_; }
  // Whether the node's opens are searched and asked about for the showing.
  bool shownAt(std::uint64_t node) const { return showing() && !retiredAtomless(node); }
  // An open given up passed every test but the crossing guard's, or the
  // call without giving up would have stopped at a bound: giving up may
  // have cut the call short.
  void mayHaveCutShort() { cutShort_ = true; }
  bool cutShort() const { return cutShort_; }
  // The pairs of lone triangles at a node the open searches looked at, at
  // nodes not retired; and at retired nodes, searched while showing.
  std::uint64_t pairsSearched = 0;
  std::uint64_t pairsShowing = 0;
  // The changes applied so far, as a candidate's scoredAt.
  std::uint32_t stamp() const { return static_cast<std::uint32_t>(changes_); }
  // Whether a change applied after the first `at` reached the node.
  bool reachedSince(std::uint64_t node, std::uint32_t at) const {
    const auto r = reachedAt_.find(node);
    return r != reachedAt_.end() && r->second > at;
  }
  // A change was applied and reached these nodes.
  void reached(const std::vector<Node<R3>*>& nodes) {
    ++changes_;
    for (const Node<R3>* n : nodes) reachedAt_[n->id] = changes_;
  }

 private:
  struct Key {
    std::uint64_t ids[3];
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::uint64_t h = 0xcbf29ce484222325ULL;
      for (const std::uint64_t id : k.ids) h = (h ^ id) * 0x100000001b3ULL;
      return static_cast<std::size_t>(h);
    }
  };
  struct Entry {
    bool ok = false;
    double score = 0.0;
    std::uint64_t at = 0;
    DEHandle read[5];
  };
  static Key keyOf(const CleanupCandidate& c) { return Key{{c.nodes[0].id, c.nodes[1].id, c.nodes[2].id}}; }

  std::unordered_map<Key, Entry, KeyHash> entries_;
  std::unordered_map<std::uint64_t, std::uint64_t> reachedAt_;
  std::unordered_map<std::uint64_t, int> openRefusals_;
  std::unordered_set<std::uint64_t> atomless_;
  int retiredNodes_ = 0;
  int retiredWithAtoms_ = 0;
  bool cutShort_ = false;
  std::uint64_t changes_ = 0;
};

int findCandidates(const std::vector<Node<R3>*>& nodes, const HandleIntMap* set, CleanupQueue& queue,
                   OpenScores* scores, MergeScores* merges);

// Whether the open passes every test applyElementOpen makes now but the
// crossing guard's. Changes nothing.
bool openFitsAround(const CleanupCandidate& candidate);

// The candidates refused since the last change applied. Applying a change
// reads the surface and nothing else, and a refusal leaves the surface as it
// was: until the next change a candidate refused once is refused again, and
// the copies of it that the searches around its nodes queued anew need no
// try of their own.
class RefusedSinceChange {
 public:
  bool contains(const CleanupCandidate& c) const { return keys_.count(keyOf(c)) != 0; }
  void add(const CleanupCandidate& c) { keys_.insert(keyOf(c)); }
  void changed() { keys_.clear(); }

 private:
  struct Key {
    int kind;
    std::uint64_t ids[3];
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::uint64_t h = 0xcbf29ce484222325ULL ^ static_cast<std::uint64_t>(k.kind);
      for (const std::uint64_t id : k.ids) h = (h ^ id) * 0x100000001b3ULL;
      return static_cast<std::size_t>(h);
    }
  };
  static Key keyOf(const CleanupCandidate& c) { return Key{c.kind, {c.nodes[0].id, c.nodes[1].id, c.nodes[2].id}}; }

  std::unordered_set<Key, KeyHash> keys_;
};

// evaluateCandidate(c, true), an open answered from its remembered score
// while that holds.
bool scoreAgain(CleanupCandidate& c, const OpenScores& scores) {
  for (const DEHandle& h : c.nodes)
    if (h.id != 0 && (!h.isValid(false) || nodeOf(h) == nullptr)) return false;
  bool ok = false;
  double score = 0.0;
  if (c.kind == CLEANUP_ELEMENT_OPEN && scores.recall(c, ok, score)) {
    if (ok) c.score = score;
    return ok;
  }
  return evaluateCandidate(c, false);
}

// Whether the score of the merge, queued by this call, still holds: its
// nodes are there and no change since it was scored reached them or the
// other corners of its two faces, whose fans are all its score reads (a
// change reaches every node whose fan it alters).
bool mergeScoreHolds(const CleanupCandidate& c, const OpenScores& scores) {
  // With the fans of a and b as they were, so are the faces between them.
  if (scores.reachedSince(c.nodes[0].id, c.scoredAt) || scores.reachedSince(c.nodes[1].id, c.scoredAt)) return false;
  for (const DEHandle& h : c.nodes)
    if (h.id != 0 && (!h.isValid(false) || nodeOf(h) == nullptr)) return false;
  Node<R3>* a = nodeOf(c.nodes[0]);
  Node<R3>* b = nodeOf(c.nodes[1]);
  if (a == nullptr || b == nullptr || a == b) return false;
  EdgeFaces sides(a, b, 1);
  if (!sides.hasFace()) sides = fc_mesh_search2::findDiagonalEdge(a, b);
  Face<R3>* f = sides.side[0].face;
  if (f == nullptr) return false;
  const FaceEdge across = f->neighbours[sides.side[0].edge];
  if (across.face == nullptr) return false;
  const Node<R3>* corners[4] = {f->cornerNode(0), f->cornerNode(1), f->cornerNode(2),
                                across.face->cornerNode((across.edge + 2) % 3)};
  for (const Node<R3>* corner : corners)
    if (corner != a && corner != b && scores.reachedSince(corner->id, c.scoredAt)) return false;
  return true;
}

// The element-open candidates at n: every ordered pair of lone triangles
// (f with n -> h, o with m -> n) around it that can bound a sector; the
// number of lone triangles at n goes to loneCount when given. The
// walks around n are shared: the whole fan once for each f, and the sectors
// from f's neighbour once for all o, so that a node where many lone
// triangles meet is searched in time of the square of their number, not of
// its cube.
int findOpenCandidates(Node<R3>* n, CleanupQueue& queue, OpenScores* scores, int* loneCount = nullptr) {
  const LoneTriangles lones(n);
  if (loneCount != nullptr) *loneCount = lones.count;
  int queued = 0;
  const std::uint32_t scoredAt = scores != nullptr ? scores->stamp() : kScoredElsewhere;
  std::uint64_t* const pairs = scores == nullptr        ? nullptr
                               : scores->retired(n->id) ? &scores->pairsShowing
                                                        : &scores->pairsSearched;
  // The corner penalties of each lone triangle, taken when first wanted.
  std::vector<std::array<PenaltyBeforeAfter, 2>> penalties(static_cast<std::size_t>(lones.count));
  std::vector<char> penaltiesTaken(static_cast<std::size_t>(lones.count), 0);
  const auto penaltiesOf = [&](int k) {
    const std::size_t u = static_cast<std::size_t>(k);
    if (penaltiesTaken[u] == 0) {
      PenaltyBeforeAfter p[2];
      cornerPenalties(n, lones[k].face, p);
      penalties[u] = {p[0], p[1]};
      penaltiesTaken[u] = 1;
    }
    return penalties[u].data();
  };
  for (int i = 0; i < lones.count; ++i) {
    Face<R3>* f = lones[i].face;
    const int g = lones[i].corner;
    Node<R3>* h = f->cornerNode((g + 1) % 3);
    Node<R3>* G = f->cornerNode((g + 2) % 3);
    Face<R3>* B = f->neighbours[g].face;
    Face<R3>* beforeF = f->neighbours[(g + 2) % 3].face;
    if (B == nullptr) continue;
    const SectorsFromB sectors(n, B, h);
    OpenWalks walks;
    bool wholeWalked = false;
    if (pairs != nullptr) *pairs += static_cast<std::uint64_t>(lones.count);
    for (int j = 0; j < lones.count; ++j) {
      if (j == i) continue;
      Face<R3>* o = lones[j].face;
      const int t = lones[j].corner;
      Node<R3>* m = o->cornerNode((t + 2) % 3);
      Node<R3>* H = o->cornerNode((t + 1) % 3);
      Face<R3>* C = o->neighbours[(t + 2) % 3].face;
      Face<R3>* afterO = o->neighbours[t].face;
      if (C == nullptr || (B == C && lone(B))) continue;
      if (m == h || G == H) continue;
      if (beforeF != nullptr && afterO != nullptr && beforeF == afterO && lone(beforeF)) continue;
      if (f->edgeHasMark(g, MARK_PROTECTED) || o->edgeHasMark((t + 2) % 3, MARK_PROTECTED)) continue;
      if (!sectors.ready()) {
        int border = 0, marked = 0;
        fc_mesh_search2::walkNodeFan(n, B, nullptr, nullptr, 0, h, m, kSectorBarrier, nullptr, &border, &marked,
                                     nullptr);
        if (border != 0 || marked != 0) continue;
        queued += queueIfAccepted(candidateOf(CLEANUP_ELEMENT_OPEN, h, n, m), queue, scoredAt);
        continue;
      }
      sectors.sectorTo(m, walks.sector, walks.clear);
      if (!walks.clear) continue;
      if (!wholeWalked) {
        int whole[2] = {0, 0};
        fc_mesh_search2::walkNodeFan(n, f, nullptr, whole, MARK_REQUIRED, nullptr, nullptr, 0, nullptr, nullptr,
                                     nullptr, &walks.angle);
        walks.whole = TriQuadCounts{whole[0], whole[1]};
        wholeWalked = true;
      }
      walks.corners[0] = penaltiesOf(i);
      walks.corners[1] = penaltiesOf(j);
      // The sides of the edges h-n and n-m as the search met them.
      const FaceEdge toH[2] = {f->neighbours[g], FaceEdge{f, static_cast<std::uint8_t>(g)}};
      const FaceEdge toM[2] = {o->neighbours[(t + 2) % 3], FaceEdge{o, static_cast<std::uint8_t>((t + 2) % 3)}};
      CleanupCandidate c = candidateOf(CLEANUP_ELEMENT_OPEN, h, n, m);
      const bool ok = openEdgesAllowed(toH, toM) && scoreOpen(n, f, o, walks, c.score);
      if (scores != nullptr) scores->remember(c, ok, {h, n, m, G, H});
      if (!ok) continue;
      c.scoredAt = scoredAt;
      queue.push(c);
      ++queued;
    }
  }
  return queued;
}

// The node's counts and corner-angle sum walked around it from the face,
// stopping at MARK_REQUIRED edges; false when a walk stopped at one, met a
// border or crossed a MARK_REQUIRED edge.
bool walkMergedCorner(Node<R3>* n, Face<R3>* from, TriQuadCounts& counts, double& angle) {
  int walked[2] = {0, 0};
  int stops = 0, border = 0, marked = 0;
  fc_mesh_search2::walkNodeFan(n, from, nullptr, walked, MARK_REQUIRED, nullptr, nullptr, MARK_REQUIRED, &stops,
                               &border, &marked, &angle);
  counts = TriQuadCounts{walked[0], walked[1]};
  return stops == 0 && border == 0 && marked == 0;
}

const Config& config() { return fc_sys::sysEnv().configuration; }

// Whether the two quads an open at n between h and m closes its gap with
// are convex with the new node at the point: the lone triangle beyond h-n
// joined to the new (h, n, new), and the one beyond n-m to (m, new, n).
bool openMakesConvexQuads(Node<R3>* h, Node<R3>* n, Node<R3>* m, const R3& at) {
  const EdgeFaces toH(h, n, 1);
  const EdgeFaces toM(n, m, 1);
  const Face<R3>* f = toH.side[1].face;  // n to h
  const Face<R3>* o = toM.side[1].face;  // m to n
  if (f == nullptr || o == nullptr) return false;
  const R3 beyondH = f->cornerPoint((toH.side[1].edge + 2) % 3);
  const R3 beyondM = o->cornerPoint((toM.side[1].edge + 2) % 3);
  const R3 first[4] = {n->point, at, h->point, beyondH};
  const R3 second[4] = {n->point, beyondM, m->point, at};
  return fc_mesh_measure::isQuadConvex(first) && fc_mesh_measure::isQuadConvex(second);
}

}  // namespace

// ---- The merge scores of a run of calls

std::vector<MergeScores::Group>::const_iterator MergeScores::groupAtOrAfter(std::uint64_t id) {
  const std::vector<Group>& groups = last_.groups;
  // The search asks in node order, mostly that of the ids: where the group
  // after the last one found is the first at or after id, no search is
  // needed.
  std::size_t k = cursor_;
  const bool atCursor = k <= groups.size() && (k == groups.size() || groups[k].node >= id) &&
                        (k == 0 || groups[k - 1].node < id);
  if (!atCursor) {
    const auto before = [](const Group& g, std::uint64_t v) { return g.node < v; };
    k = static_cast<std::size_t>(std::lower_bound(groups.begin(), groups.end(), id, before) - groups.begin());
  }
  cursor_ = k < groups.size() && groups[k].node == id ? k + 1 : k;
  return groups.begin() + static_cast<std::ptrdiff_t>(k);
}

void MergeScores::beginSearch(const std::vector<Node<R3>*>& nodes) {
  cursor_ = 0;
  next_.groups.clear();
  next_.merges.clear();
  if (!searched_) return;
  // For this search kFanSeenBit is left on the nodes whose nodes within two
  // edges all carried it: spread out from the nodes without it, one edge at
  // a time, where most nodes have it, instead of looking around each.
  for (Node<R3>* n : nodes) n->state |= kRingSeenBit;
  for (Node<R3>* n : nodes)
    if ((n->state & kFanSeenBit) == 0) clearAround(n, kRingSeenBit);
  for (Node<R3>* n : nodes) n->state |= kFanSeenBit;
  for (Node<R3>* n : nodes)
    if ((n->state & kRingSeenBit) == 0) clearAround(n, kFanSeenBit);
}

bool MergeScores::replay(const Node<R3>* node, CleanupQueue& queue, int& queued) {
  // Every node within two edges still has the fan the last search saw.
  if (!searched_ || (node->state & kFanSeenBit) == 0) return false;
  const auto it = groupAtOrAfter(node->id);
  if (it == last_.groups.end() || it->node != node->id) return true;
  beginNode(node);
  for (std::uint32_t k = it->begin; k < it->end; ++k) {
    const Merge& m = last_.merges[k];
    CleanupCandidate c;
    c.kind = CLEANUP_NODE_MERGE;
    c.nodes[0] = m.nodes[0];
    c.nodes[1] = m.nodes[1];
    c.score = m.score;
    queue.push(c);
    next_.merges.push_back(m);
    ++queued;
  }
  endNode();
  return true;
}

void MergeScores::beginNode(const Node<R3>* node) {
  const auto at = static_cast<std::uint32_t>(next_.merges.size());
  next_.groups.push_back(Group{node->id, at, at});
}

void MergeScores::queued(const CleanupCandidate& candidate) {
  next_.merges.push_back(Merge{{candidate.nodes[0], candidate.nodes[1]}, candidate.score});
}

void MergeScores::endNode() {
  Group& g = next_.groups.back();
  g.end = static_cast<std::uint32_t>(next_.merges.size());
  // Most nodes queue no merge: their merges are known as well from the
  // group not being there.
  if (g.end == g.begin) next_.groups.pop_back();
}

void MergeScores::endSearch(const std::vector<Node<R3>*>& nodes) {
  for (Node<R3>* n : nodes) n->state |= kFanSeenBit;
  std::sort(next_.groups.begin(), next_.groups.end(), [](const Group& a, const Group& b) { return a.node < b.node; });
  std::swap(last_, next_);
  searched_ = true;
}

bool MergeScores::hadNoLoneTriangles(const Node<R3>* node) const {
  return !std::binary_search(loneNodes_.begin(), loneNodes_.end(), node->id);
}

void MergeScores::endOpenSearch() {
  std::sort(nextLoneNodes_.begin(), nextLoneNodes_.end());
  std::swap(loneNodes_, nextLoneNodes_);
  nextLoneNodes_.clear();
}

// ---- The queue

void CleanupQueue::push(const CleanupCandidate& candidate) {
  heap_.push_back(Entry{candidate, pushed_++});
  std::push_heap(heap_.begin(), heap_.end(), [](const Entry& x, const Entry& y) {
    return x.candidate.score < y.candidate.score ||
           (x.candidate.score == y.candidate.score && x.order < y.order);
  });
}

CleanupCandidate CleanupQueue::pop() {
  std::pop_heap(heap_.begin(), heap_.end(), [](const Entry& x, const Entry& y) {
    return x.candidate.score < y.candidate.score ||
           (x.candidate.score == y.candidate.score && x.order < y.order);
  });
  CleanupCandidate c = heap_.back().candidate;
  heap_.pop_back();
  return c;
}

// ---- The final check

int splitNonConvexQuads(Facet<R3>& facet) {
  try {
    std::vector<Face<R3>*> split;
    if (const de_list* list = facet.faces->children()) {
      for (DE* child : *list) {
        Face<R3>* const face = static_cast<Face<R3>*>(child);
        if (face->quadEdge < 0 || quad::leadFace(face) != face) continue;
        R3 corners[4];
        for (int i = 0; i < 4; ++i) {
          const Node<R3>* const n = quad::pairedNode(face, i);
          if (n == nullptr) fc_out_log::fail();
          corners[i] = n->point;
        }
        if (!fc_mesh_measure::isQuadConvex(corners)) split.push_back(face);
      }
    }
    for (Face<R3>* face : split) face->splitQuad();
    return static_cast<int>(split.size());
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.1735112");
  }
}

// ---- The step

int QuadsCleanup(Facet<R3>& facet, CleanupStats* stats, MergeScores* merges) {
  try {
    if (stats) *stats = CleanupStats{};
    CleanupQueue queue;
    HandleIntMap set;
    std::vector<Node<R3>*> nodes;
    if (const de_list* list = facet.nodes->children()) {
      nodes.reserve(list->count);
      for (DE* child : *list) nodes.push_back(static_cast<Node<R3>*>(child));
    }
    // Opens add nodes and merges remove them, and the bonuses let a change
    // raise the penalty: a call that keeps changing is stopped.
    const std::uint64_t limit = 4 * static_cast<std::uint64_t>(nodes.size());
    // Where changes are refused over and over, the tries are bounded too,
    // and so is the crossing guard's work on them. At the tip of a slender
    // cone two hundred lone triangles meet at one node: every change near
    // the tip reaches it, its tens of thousands of open pairs are searched
    // and queued again, and the hundreds the shape and crossing tests turn
    // down are tried again, a million tries for ten thousand nodes. The node
    // is given up for opens once openRefusalsPerNode of them were refused;
    // the rest of the surface goes on being cleaned.
    //
    // Giving up changes the result only where an open given up would have
    // been applied, and the alert tells of that alone. At a node without a
    // surface atom no open is ever applied. Once a node with one is given
    // up, the call goes on as it would have without giving up but for the
    // opens there: it still searches the node where a change reaches it,
    // and where it would have tried such an open it asks whether the open
    // passes every test but the crossing guard's, changing nothing. (The
    // guard is left out: its searches tidy its tree, and later edits would
    // count other faces examined than they do.) While every answer is no,
    // the call applies the changes it would have applied without giving up:
    // a refused try leaves the surface as it was, and the answer is kept as
    // the refusal would be. The showing ends at the first yes (the open
    // would have been applied, or only the guard could have refused it),
    // and where the call without giving up would have stopped at one of its
    // bounds, its tries and searches being the call's and the showing's
    // together: giving up may then have cut the call short, and the alert
    // prints. So the showing never takes the work past what the bounds allow
    // the call; and it counts toward none of them, so the call stops where
    // it would have stopped anyway.
    const std::size_t startNodes = nodes.size();
    const double nodeCount = static_cast<double>(startNodes);
    const double tryLimit = cleanupTryFactor * nodeCount + kCleanupTrySlack;
    const double guardLimit = kCleanupGuardFactor * nodeCount + kCleanupGuardSlack;
    const double searchLimit = kCleanupSearchFactor * nodeCount + cleanupSearchSlack;
    const std::uint64_t examinedBefore = fc_tpl2::crossing::examinedFaceCount();
    const auto guardWork = [&] {
      return static_cast<double>(fc_tpl2::crossing::examinedFaceCount() - examinedBefore);
    };
    std::uint64_t tried = 0;
    OpenScores scores;
    // The opens given up that the showing asked about, and whether the call
    // without giving up would stop at a bound here. (Its guard would have
    // examined no more: while the showing lasts, every open it asked about
    // was refused before the guard.)
    std::uint64_t askedShowing = 0;
    const auto boundWithoutGivingUp = [&] {
      return static_cast<double>(tried + askedShowing) >= tryLimit || guardWork() >= guardLimit ||
             static_cast<double>(scores.pairsSearched + scores.pairsShowing) >= searchLimit;
    };
    RefusedSinceChange refused;
    findCandidates(nodes, nullptr, queue, &scores, merges);

    const double angle = config().ridgeAngleForQuad * 0.017453292519943295;
    int count = 0;
    while (!queue.empty()) {
      CleanupCandidate c = queue.pop();
      // An open at a node given up and not asked about is dropped below
      // whatever its score, unless the showing may end on it.
      if (c.kind == CLEANUP_ELEMENT_OPEN && scores.retired(c.nodes[1].id) && !scores.shownAt(c.nodes[1].id) &&
          !(scores.showing() && boundWithoutGivingUp()))
        continue;
      const double stored = c.score;
      // Scored since the last change: the score stands. (Merges kept from
      // an earlier call are scored again.)
      const bool holds = c.scoredAt == scores.stamp() ||
                         (c.kind == CLEANUP_NODE_MERGE && c.scoredAt != kScoredElsewhere && mergeScoreHolds(c, scores));
      if (!holds && (!scoreAgain(c, scores) || std::fabs(c.score - stored) > kScoreTolerance))
        continue;
      if (refused.contains(c)) continue;
      if (scores.showing() && boundWithoutGivingUp()) scores.mayHaveCutShort();
      if (c.kind == CLEANUP_ELEMENT_OPEN && scores.retired(c.nodes[1].id)) {
        if (scores.shownAt(c.nodes[1].id)) {
          ++askedShowing;
          if (openFitsAround(c)) scores.mayHaveCutShort();
          else refused.add(c);
        }
        continue;
      }
      const bool bySearch = static_cast<double>(scores.pairsSearched) >= searchLimit;
      if (static_cast<double>(tried) >= tryLimit || guardWork() >= guardLimit || bySearch) {
        const bool byGuard = guardWork() >= guardLimit;
        fc_out_log::message(
            fc_out_log::MK_ALERT,
            "QuadsCleanup stopped after " + std::to_string(tried) + " changes tried and " + std::to_string(count) +
                " applied, over " + std::to_string(startNodes) + " nodes" +
                (byGuard ? ", the crossing guard having examined " +
                               std::to_string(fc_tpl2::crossing::examinedFaceCount() - examinedBefore) + " faces"
                         : std::string()) +
                (bySearch ? ", the open search having looked at " + std::to_string(scores.pairsSearched) + " pairs"
                          : std::string()),
            fc_out_log::TO_BOTH);
        if (stats) stats->stoppedAtBound = true;
        break;
      }
      ++tried;
      Node<R3>* changed = nullptr;
      int rings = 0;
      const bool applied = c.kind == CLEANUP_NODE_MERGE     ? applyNodeMerge(c, changed, rings)
                           : c.kind == CLEANUP_ELEMENT_OPEN ? applyElementOpen(c, changed, rings)
                                                            : false;
      if (!applied) {
        refused.add(c);
        if (c.kind == CLEANUP_ELEMENT_OPEN) scores.openRefusedAt(nodeOf(c.nodes[1]));
        continue;
      }
      refused.changed();
      ++count;
      fc_mark::markRidge4QuadAroundNode(changed, angle);
      if (static_cast<std::uint64_t>(count) >= limit) {
        fc_out_log::message(fc_out_log::MK_ALERT,
                            "QuadsCleanup stopped after " + std::to_string(count) + " changes without settling",
                            fc_out_log::TO_BOTH);
        break;
      }
      fc_mesh_search2::collectNodeRings(changed, rings, &set, &nodes);
      scores.reached(nodes);
      for (Node<R3>* n : nodes) n->state &= static_cast<std::uint8_t>(~kFanSeenBit);
      findCandidates(nodes, &set, queue, &scores, nullptr);
    }
    if (scores.cutShort())
      fc_out_log::message(fc_out_log::MK_ALERT,
                          "QuadsCleanup gave up the opens at " + std::to_string(scores.retiredNodes()) +
                              (scores.retiredNodes() == 1 ? " node" : " nodes") + " after " +
                              std::to_string(openRefusalsPerNode) + " refused at each",
                          fc_out_log::TO_BOTH);
    if (stats) {
      stats->tried = tried;
      stats->nodesGivenUp = scores.retiredNodes();
    }
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.10912634");
  }
}

int findCleanupCandidates(const std::vector<Node<R3>*>& nodes, const HandleIntMap* set, CleanupQueue& queue) {
  return findCandidates(nodes, set, queue, nullptr, nullptr);
}

namespace {

int findCandidates(const std::vector<Node<R3>*>& nodes, const HandleIntMap* set, CleanupQueue& queue,
                   OpenScores* scores, MergeScores* merges) {
  try {
    int queued = 0;
    // merges only for the search of all nodes.
    if (set != nullptr) merges = nullptr;
    const std::uint32_t scoredAt = scores != nullptr ? scores->stamp() : kScoredElsewhere;
    const auto queueMerge = [&](Node<R3>* a, Node<R3>* b) {
      queued += queueIfAccepted(candidateOf(CLEANUP_NODE_MERGE, a, b, nullptr), queue, scoredAt, merges);
    };
    if (merges != nullptr) merges->beginSearch(nodes);
    // The nodes whose merges were replayed: their own fans are unchanged.
    std::vector<char> replayed(merges != nullptr ? nodes.size() : 0, 0);
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      Node<R3>* b = nodes[k];
      if (merges != nullptr) {
        if (merges->replay(b, queue, queued)) {
          replayed[k] = 1;
          continue;
        }
        merges->beginNode(b);
      }
      fc_ring::forEachFace(b, [&](Face<R3>* e, int i) {
        Node<R3>* h = e->cornerNode((i + 1) % 3);
        if (set != nullptr && !set->contains(h)) return;
        const FaceEdge across = e->neighbours[i];
        if (across.face == nullptr) {
          queueMerge(b, h);
          return;
        }
        if (b->id < h->id) return;
        queueMerge(b, h);
        Node<R3>* own = e->cornerNode((i + 2) % 3);
        Node<R3>* other = across.face->cornerNode((across.edge + 2) % 3);
        queueMerge(own, other);
      });
      if (merges != nullptr) merges->endNode();
    }
    if (merges != nullptr) merges->endSearch(nodes);
    // A retired node is searched only while the call shows that giving it
    // up changed nothing: its opens are queued as they would have been, to
    // be asked about when they come up.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      Node<R3>* n = nodes[k];
      if (merges != nullptr && replayed[k] != 0 && merges->hadNoLoneTriangles(n)) continue;
      int lone = 1;  // unknown unless searched
      if (scores == nullptr || !scores->retired(n->id) || scores->shownAt(n->id))
        queued += findOpenCandidates(n, queue, scores, &lone);
      if (merges != nullptr && lone > 0) merges->keepLoneNode(n);
    }
    if (merges != nullptr) merges->endOpenSearch();
    return queued;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.10912654");
  }
}

}  // namespace

bool evaluateCandidate(CleanupCandidate& candidate, bool validate) {
  try {
    // Kind 3 leaves its third handle empty.
    if (validate)
      for (const DEHandle& h : candidate.nodes)
        if (h.id != 0 && (!h.isValid(false) || nodeOf(h) == nullptr)) return false;
    double score = 0.0;
    bool ok = false;
    switch (candidate.kind) {
      case CLEANUP_NODE_MERGE:
        ok = evaluateNodeMerge(nodeOf(candidate.nodes[0]), nodeOf(candidate.nodes[1]), score);
        break;
      case CLEANUP_ELEMENT_OPEN:
        ok = evaluateElementOpen(nodeOf(candidate.nodes[0]), nodeOf(candidate.nodes[1]),
                                 nodeOf(candidate.nodes[2]), score);
        break;
      default: return false;
    }
    if (ok) candidate.score = score;
    return ok;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.1241374");
  }
}

// ---- Node merge

bool evaluateNodeMerge(Node<R3>* a, Node<R3>* b, double& score) {
  try {
    if (a == nullptr || b == nullptr || a == b) return false;
    EdgeFaces sides(a, b, 1);
    bool sharedEdge = true;
    if (!sides.hasFace()) {
      sides = fc_mesh_search2::findDiagonalEdge(a, b);
      sharedEdge = false;
      if (!sides.hasFace()) return false;
    }
    Face<R3>* c = sides.side[0].face;
    Face<R3>* d = sides.side[1].face;
    if (c == nullptr || d == nullptr) return false;
    const int r = sides.side[0].edge;
    const bool pairOfLones = lone(c) && lone(d);
    if (!pairOfLones && c->quadPartner() != d) return false;
    if (c->edgeHasMark(r, kMergeRefusal) || a->hasMark(kMergeRefusal) || b->hasMark(kMergeRefusal)) return false;
    double gain = 0.0;
    int allQuad = 0;
    if (!nodeMergeGain(c, r, sharedEdge, gain, &allQuad)) return false;
    if (!(gain >= -1e-4)) return false;
    if (gain <= 0.0) {
      if (allQuad == 0) return false;
      gain = 1e-4;
    }
    if (!pairOfLones && fc_mesh_measure::neighbourNormalSpread(c, d) > 0.17453292519943295) return false;
    score = gain;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.1245374");
  }
}

bool nodeMergeGain(Face<R3>* face, int r, bool sharedEdge, double& gain, int* allQuad) {
  try {
    if (face == nullptr || r < 0 || r > 2) fc_out_log::fail();
    Face<R3>* c = face;
    const FaceEdge across = c->neighbours[r];
    Face<R3>* d = across.face;
    if (d == nullptr) return false;
    Node<R3>* A = c->cornerNode(r);
    Node<R3>* B = c->cornerNode((r + 1) % 3);
    Node<R3>* O1 = c->cornerNode((r + 2) % 3);
    Node<R3>* O2 = d->cornerNode((across.edge + 2) % 3);
    // The corners in cycle order; Q0 and Q2 are merged.
    Node<R3>* Q[4];
    if (sharedEdge) {
      Q[0] = B, Q[1] = O1, Q[2] = A, Q[3] = O2;
    } else {
      Q[0] = O2, Q[1] = B, Q[2] = O1, Q[3] = A;
    }
    const bool isQuad = !lone(c);
    TriQuadCounts mergedChange, cornerChange;
    if (isQuad) {
      mergedChange = {0, -2};
      cornerChange = {0, -1};
    } else if (sharedEdge) {
      mergedChange = {-4, 0};
      cornerChange = {-1, 0};
    } else {
      mergedChange = {-2, 0};
      cornerChange = {-2, 0};
    }

    TriQuadCounts U0, U2;
    double S0 = 0.0, S2 = 0.0;
    if (!walkMergedCorner(Q[0], d, U0, S0) || !walkMergedCorner(Q[2], c, U2, S2)) return false;
    double before = valenceAnglePenalty(S0, U0) + valenceAnglePenalty(S2, U2);
    double after = valenceAnglePenalty((S0 + S2) * 0.5, U0 + U2 + mergedChange);

    TriQuadCounts U1, U3;
    int stops1 = 0, stops3 = 0;
    const PenaltyBeforeAfter p1 = fc_mesh_measure::penaltyBeforeAfter(Q[1], c, cornerChange, &U1, &stops1);
    const PenaltyBeforeAfter p3 = fc_mesh_measure::penaltyBeforeAfter(Q[3], d, cornerChange, &U3, &stops3);
    before += p1.before + p3.before;
    after += p1.after + p3.after;

    gain = before - after;
    if (!isQuad) gain += 50.0;
    if (allQuad != nullptr) {
      const bool pattern = U0 == TriQuadCounts{0, 3} && U1 == TriQuadCounts{0, 4} && U2 == TriQuadCounts{0, 3} &&
                           U3 == TriQuadCounts{0, 4};
      *allQuad = stops1 == 0 && stops3 == 0 && pattern ? 1 : 0;
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.7210974");
  }
}

bool applyNodeMerge(const CleanupCandidate& candidate, Node<R3>*& changed, int& rings) {
  try {
    Node<R3>* a = nodeOf(candidate.nodes[0]);
    Node<R3>* b = nodeOf(candidate.nodes[1]);
    if (a == nullptr || b == nullptr) return false;
    atom<R3>* at = surfaceAtom(a);
    if (at == nullptr) return false;
    R3 direction = fc_math::sub(b->point, a->point);
    const double length = 0.5 * fc_math::length(direction);
    if (!fc_math::setLength(direction, 1.0)) return false;
    meshposition end;
    tripole<R3> frame;
    if (!walkAtom(*at, direction, length, end, frame)) return false;
    if (!fc_tpl2::eatEdge(a, b, nullptr, 0, 0.5, &end.point, 0, 1, 1, 1)) return false;
    if (!at->moveToPosition(end, &frame)) fc_out_log::fail();
    changed = a;
    rings = 2;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.10913334");
  }
}

// ---- Element open

namespace {

// Where the open at n between h and m puts its new node, with the frame
// there: a tenth of the two edges to the left of the path h, n, m, walked
// over the surface from the atom of n. False when the open is refused
// before the surface is changed: a node missing, n without a surface atom,
// a walk that fails, or a quad the open closes with that would not be
// convex.
bool placeOpen(Node<R3>* h, Node<R3>* n, Node<R3>* m, meshposition& end, tripole<R3>& frame) {
  if (h == nullptr || n == nullptr || m == nullptr) return false;
  atom<R3>* at = surfaceAtom(n);
  R3 normal;
  if (at == nullptr || !at->frame.getNormal(normal)) return false;
  // To the left of the path h, n, m seen from where the normal points.
  R3 c0 = fc_math::cross(normal, fc_math::sub(n->point, h->point));
  R3 c1 = fc_math::cross(normal, fc_math::sub(m->point, n->point));
  const double length = 0.1 * (fc_math::length(c0) + fc_math::length(c1));
  if (!fc_math::setLength(c0, 1.0) || !fc_math::setLength(c1, 1.0)) return false;
  R3 direction = fc_math::add(c0, c1);
  if (!fc_math::setLength(direction, 1.0)) return false;
  if (!walkAtom(*at, direction, length, end, frame)) return false;
  // The open is there for its two quads: where either would not be convex
  // it would leave an invalid element, so the mesh stays as it is.
  return openMakesConvexQuads(h, n, m, end.point);
}

bool openFitsAround(const CleanupCandidate& candidate) {
  Node<R3>* h = nodeOf(candidate.nodes[0]);
  Node<R3>* n = nodeOf(candidate.nodes[1]);
  Node<R3>* m = nodeOf(candidate.nodes[2]);
  meshposition end;
  tripole<R3> frame;
  return placeOpen(h, n, m, end, frame) && fc_tpl2::elementOpenFitsAround(h, n, m, end.point);
}

}  // namespace

bool evaluateElementOpen(Node<R3>* h, Node<R3>* n, Node<R3>* m, double& score) {
  try {
    if (h == nullptr || n == nullptr || m == nullptr) return false;
    if (h == n || n == m || h == m) return false;
    const EdgeFaces edgeH(h, n, 1);
    const EdgeFaces edgeM(n, m, 1);
    const FaceEdge toH[2] = {edgeH.side[0], edgeH.side[1]};
    const FaceEdge toM[2] = {edgeM.side[0], edgeM.side[1]};
    if (!openEdgesAllowed(toH, toM)) return false;
    Face<R3>* f = toH[1].face;
    Face<R3>* o = toM[1].face;
    OpenWalks w;
    return walkOpen(n, f, o, w) && scoreOpen(n, f, o, w, score);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.1245354");
  }
}

bool elementOpenGain(Node<R3>* n, Face<R3>* f, Face<R3>* o, double& gain) {
  try {
    if (n == nullptr || f == nullptr || o == nullptr) fc_out_log::fail();
    OpenWalks w;
    return walkOpen(n, f, o, w) && openGain(n, f, o, w, gain);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.7210074");
  }
}

bool applyElementOpen(const CleanupCandidate& candidate, Node<R3>*& changed, int& rings) {
  try {
    Node<R3>* h = nodeOf(candidate.nodes[0]);
    Node<R3>* n = nodeOf(candidate.nodes[1]);
    Node<R3>* m = nodeOf(candidate.nodes[2]);
    meshposition end;
    tripole<R3> frame;
    if (!placeOpen(h, n, m, end, frame)) return false;
    Node<R3>* made = nullptr;
    if (!fc_tpl2::elementOpen(h, n, m, &end.point, &made)) return false;

    atom<R3>* madeAtom = atom<R3>::createOnSurface(end, &frame, true, true);
    if (madeAtom == nullptr) fc_out_log::fail();
    madeAtom->bindNode(made);
    // f and the new triangle on h-n, o and the other on n-m become quads.
    EdgeFaces::clearRidge4QuadOn(h, n);
    quad::joinOnEdge(h, n);
    EdgeFaces::clearRidge4QuadOn(n, m);
    quad::joinOnEdge(n, m);
    changed = made;
    rings = 3;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.10913334");
  }
}

}  // namespace fc_mesh_cleanup
