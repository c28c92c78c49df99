#include "surface/topology/edge_flips.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/link.h"
#include "core/mark_bits.h"
#include "geometry/geom.h"
#include "services/out_log.h"
#include "surface/topology/crossing_guard.h"
#include "surface/topology/edit_guards.h"

namespace fc_tpl2 {

int flipSweepTriesPerFace = kFlipSweepTriesPerFace;
std::uint64_t flipSweepEdgesExamined = 0;

namespace {

// The memory that lives, told of the edits.
RefusalMemory* liveMemory = nullptr;

// The faces a memory lists for its next sweep, at most one in 32 of the
// surface's (and a thousand more): past that the next sweep plays in full.
std::size_t listBound(std::uint64_t faces) { return static_cast<std::size_t>(faces / 32 + 1024); }

// Empties the list and gives its room back.
void release(std::vector<DEHandle>& list) { std::vector<DEHandle>().swap(list); }

}  // namespace

// What a remembering sweep leaves for the next one. A settled sweep tried
// every edge after its last change; the next sweep, before a flip reaches
// it, tries the edge first from the face earlier in the list (ids ascend
// along it): so the faces it lists are those earlier than a face from which
// an edge was refused without a refusal kept on their own side, and both
// faces of an edge refused by something else than the criterion (a guard,
// whose answer may change).
class RefusalMemory::Record {
 public:
  Record(RefusalMemory& memory, const de_list* faces) : memory_(memory), faces_(faces) {}

  // A face of the list as a full sweep starts.
  void listed(const Face<R3>* f) {
    ++listed_;
    ordered_ = ordered_ && f->id > lastId_ && f->parent == memory_.owner_;
    lastId_ = f->id;
  }

  void refused(Face<R3>* f, int e, Face<R3>* g, bool asked, bool byCriterion) {
    if (byCriterion) f->edgeMarks[e] |= kRefusalKept;
    if (asked && !byCriterion) {
      note(f);
      note(g);
    } else if (g->id < f->id && !(g->edgeMarks[f->neighbours[e].edge] & kRefusalKept)) {
      note(g);
    }
  }

  // full: the sweep went over every face.
  void ended(bool settled, bool full) {
    if (full) memory_.listed_ = listed_ == faces_->count && ordered_ ? listed_ : 0;
    memory_.everyFace_ = !settled || overflow_ || memory_.listed_ == 0;
    if (memory_.everyFace_) release(memory_.unanswered_);
  }

 private:
  void note(Face<R3>* f) {
    if (overflow_) return;
    if (memory_.unanswered_.size() >= listBound(faces_->count)) {
      overflow_ = true;
      release(memory_.unanswered_);
      return;
    }
    memory_.unanswered_.push_back(f->handle());
  }

  RefusalMemory& memory_;
  const de_list* faces_;
  std::uint64_t listed_ = 0;
  std::uint64_t lastId_ = 0;
  bool ordered_ = true;
  bool overflow_ = false;
};

namespace {

using guard::kLockedMarks;

constexpr double kRightAngle = 1.5707963267948966;
constexpr double kKind4NormalLimit = 1.7278759594743864;  // 99 degrees
constexpr double kObtuseLimit = 2.443460952792061;        // 140 degrees
constexpr double kGainLimit = 1.7453292519943295;         // 100 degrees
constexpr double kMinAngleMargin = 1e-05;
constexpr double kRidgeWeight = 0.05;
constexpr double kAgreementFloor = -0.1;
constexpr double kAgreementWeight = 4.0;
constexpr double kAcceptanceMargin = 0.0001;
constexpr int kMaxPasses = 50;
// The faces the crossing guard may examine for one sweep, for each face of
// its group, and more for any group: the ordinary surfaces ask for a few
// hundred for each face at most.
constexpr double kSweepGuardFactor = 4096.0;
constexpr double kSweepGuardSlack = 1048576.0;

// Halved cosine bands of 2 and 10 degrees: how far two unit normals turn.
const double kBand2 = (std::cos(0.03490658503988659) + 1.0) / 2.0;
const double kBand10 = (std::cos(0.17453292519943295) + 1.0) / 2.0;

double angleBetween(const R3& u, const R3& v) { return std::acos(fc_math::cosAngle(u, v)); }

// 0 for unit vectors within 2 degrees, 2 beyond 10 degrees, 1 between.
int bendClass(const R3& u, const R3& v) {
  const double s = std::clamp((fc_math::dot(u, v) + 1.0) / 2.0, 0.0, 1.0);
  if (s > kBand2) return 0;
  if (s <= kBand10) return 2;
  return 1;
}

// The unit of v, or v itself when it has none.
R3 unitOr(R3 v) {
  fc_math::setLength(v, 1.0);
  return v;
}

// The decision of kind 4 once the flipped pair passed the 99-degree test:
// the apex angles first, then the node normals and the ridge they suggest.
bool nodeNormalsCriterion(Node<R3>* const q[4], const R3 (&p)[4], const R3& na, const R3& nb, double mCur,
                          double mFlip) {
  const bool improves = mCur > mFlip;
  const double gain = mCur - mFlip;
  if (mFlip > kObtuseLimit && !improves) return false;
  if (gain < -kGainLimit) return false;
  if (mCur > kObtuseLimit && improves) return true;
  if (gain > kGainLimit) return true;

  R3 nc1;
  R3 nc3;
  bool ok1 = false;
  bool ok3 = false;
  fc_math::triangleNormal(p[0], p[1], p[2], &nc1, &ok1);
  fc_math::triangleNormal(p[2], p[3], p[0], &nc3, &ok3);
  if (!ok1 || !ok3) return false;
  const R3 nCur = unitOr(fc_math::scale(0.5, fc_math::add(nc1, nc3)));
  const R3 nFlip = unitOr(fc_math::scale(0.5, fc_math::add(na, nb)));

  R3 n[4];
  bool has[4];
  int cnt = 0;
  for (int j = 0; j < 4; ++j) {
    has[j] = q[j]->frame.getNormal(n[j]);
    if (has[j]) ++cnt;
  }

  // Ridge term: how well each diagonal follows the bend of the node normals
  // along it, against the fold of the pair that lies across it.
  double ridge = 0.0;
  const bool both[2] = {has[0] && has[2], has[1] && has[3]};
  if (both[0] || both[1]) {
    const double d = fc_geom::tetraDeterminant(p[0], p[1], p[2], p[3]);
    const int foldFlip = d > 0.0 ? -bendClass(na, nb) : bendClass(na, nb);
    const int foldCur = d < 0.0 ? -bendClass(nc1, nc3) : bendClass(nc1, nc3);
    int bend[2] = {0, 0};
    for (int u = 0; u < 2; ++u) {
      if (!both[u]) continue;
      const R3& nu = n[u];
      const R3& nv = n[u + 2];
      bend[u] = bendClass(nu, nv);
      const R3 spread = fc_math::cross(fc_math::cross(nu, nv), fc_math::scale(0.5, fc_math::add(nu, nv)));
      if (fc_math::dot(fc_math::sub(p[u + 2], p[u]), spread) > 0.0) bend[u] = -bend[u];
    }
    const double scoreCur = both[0] ? -std::abs(bend[0]) + bend[1] * foldCur : 0.0;
    const double scoreFlip = both[1] ? -std::abs(bend[1]) + bend[0] * foldFlip : 0.0;
    ridge = kRidgeWeight * (scoreFlip - scoreCur);
  }
  if (cnt == 0) return improves;

  // Agreement of the node normals with each triangulation at the nodes.
  const R3* const curAt[4] = {&nCur, &nc1, &nCur, &nc3};
  const R3* const flipAt[4] = {&na, &nFlip, &nb, &nFlip};
  double sumCur = 0.0;
  double sumFlip = 0.0;
  for (int j = 0; j < 4; ++j) {
    if (!has[j]) continue;
    const double aCur = std::min(angleBetween(n[j], *curAt[j]), kRightAngle);
    const double aFlip = std::min(angleBetween(n[j], *flipAt[j]), kRightAngle);
    sumCur += ((kRightAngle - aCur) / kRightAngle) * ((kRightAngle - aCur) / kRightAngle);
    sumFlip += ((kRightAngle - aFlip) / kRightAngle) * ((kRightAngle - aFlip) / kRightAngle);
  }
  const double g = std::sqrt(sumFlip / cnt) - std::sqrt(sumCur / cnt);
  const bool forward = g > kAgreementFloor && ridge + gain > kAcceptanceMargin - kAgreementWeight * g;
  const bool backward = -g > kAgreementFloor && -ridge - gain > kAcceptanceMargin + kAgreementWeight * g;
  return forward && !backward;
}

// A flip that would turn a triangle against the surface normal at one of its
// corners, where neither triangle it replaces was turned against it. Near
// the rim of a sheet thinner than the triangles the node normals of the two
// sides are opposite while the pairs across the rim may look like a fair
// quadrilateral: the flip would make a triangle that joins both sides facing
// the wrong way, and the remeshed surface would cross itself. A pair that is
// folded at the node already may still flip, so that repairs go on.
bool turnsAgainstNodeNormals(Node<R3>* const q[4]) {
  const R3 p[4] = {q[0]->point, q[1]->point, q[2]->point, q[3]->point};
  // Corners of the current pair (q0 q1 q2), (q2 q3 q0), then of the flipped one (q3 q0 q1), (q1 q2 q3).
  static constexpr int kTriangles[4][3] = {{0, 1, 2}, {2, 3, 0}, {3, 0, 1}, {1, 2, 3}};
  R3 normal[4];
  bool ok[4];
  for (int t = 0; t < 4; ++t) {
    ok[t] = false;
    fc_math::triangleNormal(p[kTriangles[t][0]], p[kTriangles[t][1]], p[kTriangles[t][2]], &normal[t], &ok[t]);
  }
  for (int j = 0; j < 4; ++j) {
    R3 n;
    if (!q[j]->frame.getNormal(n)) continue;
    bool against[2] = {false, false};
    for (int t = 0; t < 4; ++t) {
      const int* const c = kTriangles[t];
      if (!ok[t] || (c[0] != j && c[1] != j && c[2] != j)) continue;
      if (fc_math::dot(normal[t], n) < 0.0) against[t / 2] = true;
    }
    if (against[1] && !against[0]) return true;
  }
  return false;
}

// The flipped pair (q1, q2, q3) in f and (q3, q0, q1) in g would meet another
// part of a watched surface: where the solid is thinner than the pair is
// wide, the new diagonal may pass through the far side. unwatched: the
// surface is watched, but not in the box of the four nodes.
bool flipCrossesSurface(const Face<R3>* f, const Face<R3>* g, Node<R3>* const q[4], bool& unwatched) {
  unwatched = false;
  const Facet<R3>* const facet = crossing::watchedFacetOf(f);
  if (facet == nullptr) return false;
  crossing::EditBox box(q[0]->point);
  for (int i = 1; i < 4; ++i) box.add(q[i]->point);
  unwatched = !crossing::watchesBox(*facet, box);
  if (unwatched) return false;
  crossing::Planned planned[2];
  static constexpr int kCorners[2][3] = {{1, 2, 3}, {3, 0, 1}};
  for (int t = 0; t < 2; ++t) {
    planned[t].face = t == 0 ? f : g;
    for (int i = 0; i < 3; ++i) {
      planned[t].node[i] = q[kCorners[t][i]];
      planned[t].point[i] = q[kCorners[t][i]]->point;
    }
  }
  return crossing::wouldCross(*facet, planned, 2, nullptr, 0);
}

// Face::setEdgeMark on both sides of the edge, inline: the sweeps set and
// clear the tried mark on every edge of every face they pass, at their
// start and end as much as at each try.
inline void markEdge(Face<R3>* face, int i, std::uint64_t bits, bool set) {
  const MarkAction action{bits, set};
  action.apply(face->edgeMarks[i]);
  const FaceEdgeT<R3> across = face->neighbours[i];
  if (across.face) action.apply(across.face->edgeMarks[across.edge]);
}

// Clears MARK_SWAP_DONE on the face and on its three edges, both sides.
void clearSwapDone(Face<R3>* face) {
  face->mark &= ~MARK_SWAP_DONE;
  for (int i = 0; i < 3; ++i) markEdge(face, i, MARK_SWAP_DONE, false);
}

// After a flip: the edges of the face may be tried again, unless locked.
void releaseEdges(Face<R3>* face, std::uint64_t extraLockMask) {
  for (int i = 0; i < 3; ++i)
    if (!(face->edgeMarks[i] & (kLockedMarks | extraLockMask))) markEdge(face, i, MARK_SWAP_DONE, false);
}

bool sweepable(const Face<R3>* face) { return !(face->mark & kLockedMarks) && face->quadEdge < 0; }

// A sweep watches for a state it has seen from the start of this pass on,
// and at one face from this try on; the sweeps of ordinary surfaces rarely
// get so far, and pay nothing for the watch.
constexpr int kWatchFromPass = 4;
constexpr int kWatchFromTry = 8;

// The state of a face as a sweep reads and leaves it: its corners in order,
// its neighbours and their edges, its mark words (but the refusals kept, so
// that a remembering sweep watches what a plain one does). Corners and neighbours are
// told apart by their addresses, which no flip changes (the corner's node
// by the hub of its ring, one to a node). Each word is weighted by an odd
// constant of its own and the sum mixed once: a sweep brings the states of
// several faces up to date at every edge it tries.
std::uint64_t faceState(const Face<R3>* f) {
  static constexpr std::uint64_t kWeight[11] = {
      0x9e3779b97f4a7c15ULL, 0xbf58476d1ce4e5b9ULL, 0x94d049bb133111ebULL, 0xd6e8feb86659fd93ULL,
      0xa0761d6478bd642fULL, 0xe7037ed1a0b428dbULL, 0x8ebc6af09c88c6e3ULL, 0x589965cc75374cc3ULL,
      0x1d8e4e27c47d124fULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL};
  const auto address = [](const void* x) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(x)); };
  std::uint64_t h = f->id * kWeight[0] + f->mark * kWeight[1];
  for (int i = 0; i < 3; ++i) {
    h += address(f->corners[i].hub) * kWeight[2 + 3 * i];
    h += (address(f->neighbours[i].face) * 4 + std::uint64_t(f->neighbours[i].edge)) * kWeight[3 + 3 * i];
    h += (f->edgeMarks[i] & ~kRefusalKept) * kWeight[4 + 3 * i];
  }
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

// A fingerprint of the surface as a sweep changes it: the exclusive or, over
// every face, of its state now and its state when the watch began, so that
// the faces the sweep left as they were add nothing and one surface has one
// fingerprint however the sweep came to it. Once on, it is brought up to
// date around every change the sweep makes.
class SweepFingerprint {
 public:
  bool on() const { return passes_ || face_; }
  // The watch over passes, on for the rest of the sweep.
  void watchPasses() { start(passes_); }
  // The watch over the tries at one face, until endFace.
  void watchFace() { start(face_); }
  void endFace() { face_ = false; }
  std::uint64_t value() const { return value_; }

  // Before the sweep changes the face (and with a partner, the pair on
  // their shared edge and, should they flip, the faces beyond their other
  // edges, whose links and edge words a flip rewrites).
  void before(Face<R3>* f, Face<R3>* partner) {
    count_ = 0;
    if (!on()) return;
    faces_[count_++] = f;
    if (partner != nullptr) {
      faces_[count_++] = partner;
      // The faces beyond the pair's other edges, each once (two of them
      // are one face around a node of three faces).
      for (const Face<R3>* x : {f, partner})
        for (const auto& n : x->neighbours)
          if (n.face != f && n.face != partner) add(n.face);
    }
    for (int i = 0; i < count_; ++i) was_[i] = faceState(faces_[i]);
  }
  // After the change announced by before; flipped: the pair flipped (a
  // refusal or a face found settled changes none of the faces beyond).
  void after(bool flipped) {
    if (count_ == 0) return;
    const int changed = flipped || count_ < 2 ? count_ : 2;
    for (int i = 0; i < changed; ++i) value_ ^= was_[i] ^ faceState(faces_[i]);
  }

 private:
  // A watch that begins with no other on measures from the surface as it
  // is now: the values it compares all differ from those measured from the
  // sweep's start by one constant, so they repeat together. Off, the sweep
  // pays nothing for it: once on for a face's tries, the print would
  // otherwise be brought up to date at every try that followed.
  void start(bool& watch) {
    if (!on()) value_ = 0;
    watch = true;
  }
  void add(Face<R3>* x) {
    if (x == nullptr) return;
    for (int i = 2; i < count_; ++i)
      if (faces_[i] == x) return;
    faces_[count_++] = x;
  }

  bool passes_ = false;
  bool face_ = false;
  std::uint64_t value_ = 0;
  Face<R3>* faces_[8] = {};
  std::uint64_t was_[8] = {};
  int count_ = 0;
};

// Where a sweep stood when it met a state: the pass or the try, and its
// flips and edges tried by then.
struct SweepMark {
  int at = 0;
  std::int64_t flips = 0;
  std::uint64_t tried = 0;
};

// The rounds from the mark to at, which brought the sweep back to the
// state it had there, repeated as often as they fit before limit: the
// flips and tries they would make are counted, and the place they would
// reach is returned.
int skipRepeats(const SweepMark& m, int at, int limit, std::int64_t& flips, std::uint64_t& tried) {
  const int period = at - m.at;
  const int rounds = (limit - at) / period;
  flips += rounds * (flips - m.flips);
  tried += static_cast<std::uint64_t>(rounds) * (tried - m.tried);
  return at + rounds * period;
}

// flipEdge; criterionRefused receives whether it was the criterion that
// refused.
bool attemptFlip(int mode, int kind, Face<R3>* face, int e, std::uint64_t extraLockMask, double* value, double* score,
                 bool& criterionRefused) {
  try {
    if (!face || e < 0 || e > 2) fc_out_log::fail();
    criterionRefused = false;
    Face<R3>* const f = face;
    if (f->edgeMarks[e] & (extraLockMask | kLockedMarks)) return false;
    Face<R3>* const g = f->neighbours[e].face;
    if (!g) return false;
    const int ge = f->neighbours[e].edge;
    if (((f->mark | g->mark) & kLockedMarks) || f->quadEdge >= 0 || g->quadEdge >= 0) return false;
    Node<R3>* const a = f->cornerNode(e);
    Node<R3>* const b = f->cornerNode((e + 1) % 3);
    Node<R3>* const c = f->cornerNode((e + 2) % 3);
    Node<R3>* const d = g->cornerNode((ge + 2) % 3);
    Node<R3>* const q[4] = {b, c, a, d};
    if (!flipCriterion(kind, q, value, score)) {
      criterionRefused = true;
      return false;
    }
    if (turnsAgainstNodeNormals(q)) return false;
    if (EdgeFaces(c, d, 1).hasFace()) return false;
    bool unwatched = false;
    if (flipCrossesSurface(f, g, q, unwatched)) return false;
    if (mode != 1) return true;

    // B-C, C-A of f and A-D, D-B of g, then both faces emptied of links and marks.
    const guard::OuterEdge outer[4] = {guard::OuterEdge(f, (e + 1) % 3), guard::OuterEdge(f, (e + 2) % 3),
                                       guard::OuterEdge(g, (ge + 1) % 3), guard::OuterEdge(g, (ge + 2) % 3)};
    for (Face<R3>* x : {f, g}) {
      // Only now, with the neighbours unlinked, may the edge words go:
      // clearing them earlier would reach the outer neighbours' twins.
      x->disconnect(false);
      for (std::uint64_t& word : x->edgeMarks) word = 0;
      x->mark = 0;
    }
    // The new diagonal C-D becomes edge e of f and edge ge of g.
    Node<R3>* const fCorners[3][3] = {{d, c, a}, {a, d, c}, {c, a, d}};
    Node<R3>* const gCorners[3][3] = {{c, d, b}, {b, c, d}, {d, b, c}};
    if (!fc_link::connectFace(f, fCorners[e][0], fCorners[e][1], fCorners[e][2])) fc_out_log::fail();
    if (!fc_link::connectFace(g, gCorners[ge][0], gCorners[ge][1], gCorners[ge][2])) fc_out_log::fail();
    outer[1].giveTo(f, (e + 1) % 3);    // C-A
    outer[2].giveTo(f, (e + 2) % 3);    // A-D
    outer[3].giveTo(g, (ge + 1) % 3);   // D-B
    outer[0].giveTo(g, (ge + 2) % 3);   // B-C
    for (Node<R3>* n : q) guard::forgetOpenEdges(n);
    // The sides across the pair's outer edges face a new apex.
    forgetRefusalsAround(f);
    forgetRefusalsAround(g);
    // The pair stays in the box of its four nodes.
    if (unwatched) {
      crossing::forget(f);
      crossing::forget(g);
    } else {
      crossing::refresh(f);
      crossing::refresh(g);
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.151003642");
  }
}

// The sweep over the faces that forEach hands out, in its order: passes
// over the group while a pass flips, at most kMaxPasses, and at each face
// tries while one of its edges flips, at most flipSweepTriesPerFace. The
// criteria judge one pair at a time, so flips can undo one another and a
// sweep can come back to a surface it had: a pair whose criterion is
// decided by rounding flips one way from one side and back from the other,
// and tries at one face, or whole passes, go round and round to the limits.
// Where the tries at a face, or the starts of passes, meet a state they met
// before, the rounds between repeat to the limit: they are skipped, and
// the tries left over made, so the sweep leaves the surface the limits
// would have left, at the cost of a round or two. Besides, the crossing
// guard's work is bounded: reaching that ends the sweep with an alert
// naming it; every flip made was whole, so the surface stays sound.
//
// The schedule hands out the faces of each pass (see EveryFace) and hears of
// each flip and each refused try.
template <class Schedule>
int sweep(const char* name, int kind, Schedule& schedule, std::uint64_t extraLockMask, std::uint64_t keepMask,
          FlipSweepStats* stats) {
  const std::uint64_t edgeSkip = extraLockMask | kLockedMarks | MARK_SWAP_DONE;
  const std::uint64_t faceCount = schedule.start();
  // The bound on the guard's work, a whole number of faces: read before
  // every edge tried, it is compared as one.
  const auto guardLimit =
      static_cast<std::uint64_t>(std::ceil(kSweepGuardFactor * static_cast<double>(faceCount) + kSweepGuardSlack));
  const std::uint64_t examinedBefore = crossing::examinedFaceCount();
  const int triesPerFace = flipSweepTriesPerFace;
  SweepFingerprint print;
  std::vector<std::pair<std::uint64_t, SweepMark>> passStarts;
  std::unordered_map<std::uint64_t, SweepMark> faceTries;
  std::int64_t flips = 0;      // as the limits count them, skipped rounds too
  int passes = 0;
  std::uint64_t tried = 0;
  std::uint64_t examined = 0;  // the edges tried in fact
  bool stopped = false;
  bool settled = false;
  bool passesSkipped = false;
  while (passes < kMaxPasses && !stopped) {
    if (passes + 1 >= kWatchFromPass) {
      schedule.exact(tried, examined);
      print.watchPasses();
    }
    if (passes + 1 >= kWatchFromPass && !passesSkipped) {
      const auto seen = std::find_if(passStarts.begin(), passStarts.end(),
                                     [&](const auto& p) { return p.first == print.value(); });
      if (seen == passStarts.end()) {
        passStarts.emplace_back(print.value(), SweepMark{passes, flips, tried});
      } else {
        passes = skipRepeats(seen->second, passes, kMaxPasses, flips, tried);
        passesSkipped = true;
        if (passes >= kMaxPasses) break;
      }
    }
    ++passes;
    std::int64_t passFlips = 0;
    // The tries at a face that is not settled.
    const auto tryFace = [&](Face<R3>* f) {
      bool triesSkipped = false;
      for (int attempt = 0; attempt < triesPerFace; ++attempt) {
        if (attempt >= kWatchFromTry && !triesSkipped) {
          if (attempt == kWatchFromTry) {
            schedule.exact(tried, examined);
            print.watchFace();
            faceTries.clear();
          }
          const auto [seen, fresh] = faceTries.try_emplace(print.value(), SweepMark{attempt, passFlips, tried});
          if (!fresh) {
            attempt = skipRepeats(seen->second, attempt, triesPerFace, passFlips, tried);
            triesSkipped = true;
            if (attempt >= triesPerFace) break;
          }
        }
        bool flipped = false;
        for (int j = 0; j < 3 && !flipped; ++j) {
          if (f->edgeMarks[j] & edgeSkip) continue;
          Face<R3>* const g = f->neighbours[j].face;
          if (!g || !sweepable(f) || !sweepable(g) || schedule.skips(f, j, g)) continue;
          if (crossing::examinedFaceCount() - examinedBefore >= guardLimit) {
            stopped = true;
            return;
          }
          const std::uint64_t kept = f->mark & g->mark & keepMask;
          ++tried;
          ++examined;
          // The print is on or off for the whole try.
          const bool watching = print.on();
          if (watching) print.before(f, g);
          bool wanted = false;
          bool criterionRefused = false;
          const bool asked = schedule.mayFlip(f, j, g, wanted);
          const bool done = asked && attemptFlip(1, kind, f, j, extraLockMask, nullptr, nullptr, criterionRefused);
          // Where the schedule passes over tries, it plays them from here on
          // once the guard's work reaches its bound.
          if (asked && crossing::examinedFaceCount() - examinedBefore >= guardLimit) schedule.exact(tried, examined);
          if (done) {
            ++passFlips;
            releaseEdges(f, extraLockMask);
            releaseEdges(g, extraLockMask);
            f->mark |= kept;
            g->mark |= kept;
            flipped = true;
            schedule.flipped(f, g);
          } else {
            markEdge(f, j, MARK_SWAP_DONE, true);
            schedule.refused(f, wanted);
            schedule.refusedEdge(f, j, g, asked, criterionRefused);
          }
          if (watching) print.after(flipped);
        }
        if (!flipped) {
          const bool watching = print.on();
          if (watching) print.before(f, nullptr);
          f->mark |= MARK_SWAP_DONE;
          if (watching) print.after(false);
          return;
        }
      }
    };
    schedule.pass([&](Face<R3>* f) {
      if (stopped || !sweepable(f) || f->hasMark(MARK_SWAP_DONE)) return;
      tryFace(f);
      print.endFace();
    });
    flips += passFlips;
    if (passFlips == 0) {
      settled = !stopped;
      break;
    }
  }
  if (stopped)
    fc_out_log::message(fc_out_log::MK_ALERT,
                        std::string(name) + " stopped after " + std::to_string(examined) + " edges tried and " +
                            std::to_string(flips) + " flips, over " + std::to_string(faceCount) +
                            " faces, the crossing guard having examined " +
                            std::to_string(crossing::examinedFaceCount() - examinedBefore) + " faces",
                        fc_out_log::TO_BOTH);
  schedule.end(settled);
  flipSweepEdgesExamined += examined;
  if (stats) {
    stats->passes = passes;
    stats->edgesTried = tried;
    stats->edgesExamined = examined;
    stats->stoppedAtBound = stopped;
  }
  return static_cast<int>(std::min<std::int64_t>(flips, INT_MAX));
}

// The schedule of the plain sweeps: the whole group in the first pass, in
// its order. A face the first pass leaves settled stays so unless a flip
// reshapes it (which empties its marks), so a later pass visits, in the
// same order, the faces a flip reshaped and those whose tries ran out,
// those that are not settled: when the group's ids ascend in its order,
// they are kept in id order; otherwise every later pass goes over the whole
// group again, passing over the settled faces by their marks.
template <class ForEach, class Contains> class EveryFace {
 public:
  EveryFace(const ForEach& forEach, const Contains& contains, RefusalMemory::Record* record = nullptr)
      : forEach_(forEach), contains_(contains), record_(record) {}
  // Clears the marks of the group; its face count.
  std::uint64_t start() {
    std::uint64_t faceCount = 0;
    std::uint64_t lastId = 0;
    forEach_([&](Face<R3>* f) {
      ++faceCount;
      ordered_ = ordered_ && f->id > lastId;
      lastId = f->id;
      if (sweepable(f)) clearSwapDone(f);
      if (record_) record_->listed(f);
    });
    return faceCount;
  }
  template <class Visit> void pass(Visit&& visit) {
    if (++pass_ == 1 || !ordered_) {
      forEach_([&](Face<R3>* f) {
        visit(f);
        if (ordered_ && sweepable(f) && !f->hasMark(MARK_SWAP_DONE)) unsettled_.push_back(f);
      });
      return;
    }
    // The faces in id order, those the pass adds ahead of it in a heap.
    order_.clear();
    for (Face<R3>* f : unsettled_)
      if (sweepable(f) && !f->hasMark(MARK_SWAP_DONE)) order_.emplace_back(f->id, f);
    unsettled_.clear();
    std::sort(order_.begin(), order_.end());
    at_ = 0;
    std::size_t next = 0;
    while (next < order_.size() || !ahead_.empty()) {
      const bool fromHeap = next == order_.size() || (!ahead_.empty() && ahead_.top().first < order_[next].first);
      const std::pair<std::uint64_t, Face<R3>*> item = fromHeap ? ahead_.top() : order_[next];
      if (fromHeap)
        ahead_.pop();
      else
        ++next;
      if (item.first == at_) continue;  // listed twice
      at_ = item.first;
      Face<R3>* const f = item.second;
      visit(f);
      if (sweepable(f) && !f->hasMark(MARK_SWAP_DONE)) unsettled_.push_back(f);
    }
  }
  // A refusal kept is the criterion's answer, as flipEdge would hear it.
  bool mayFlip(Face<R3>* f, int e, Face<R3>*, bool&) const { return !(record_ && (f->edgeMarks[e] & kRefusalKept)); }
  bool skips(Face<R3>*, int, Face<R3>*) const { return false; }
  void exact(std::uint64_t&, std::uint64_t&) {}
  // The partner's marks are gone: when in the group, it is visited later in
  // this pass when the pass has yet to reach it, else in the next.
  void flipped(Face<R3>*, Face<R3>* g) {
    if (!ordered_ || !contains_(g)) return;
    unsettled_.push_back(g);
    if (pass_ > 1 && g->id > at_) ahead_.emplace(g->id, g);
  }
  void refused(Face<R3>*, bool) {}
  void refusedEdge(Face<R3>* f, int e, Face<R3>* g, bool asked, bool byCriterion) {
    if (record_) record_->refused(f, e, g, asked, byCriterion);
  }
  void end(bool settled) {
    forEach_([](Face<R3>* f) {
      if (!(f->mark & kLockedMarks)) clearSwapDone(f);
    });
    if (record_) record_->ended(settled, true);
  }

 private:
  const ForEach& forEach_;
  const Contains& contains_;
  RefusalMemory::Record* record_;
  bool ordered_ = true;   // whether the ids ascend in the group's order
  int pass_ = 0;
  std::uint64_t at_ = 0;  // the id of the face a later pass is at
  std::vector<Face<R3>*> unsettled_;
  std::vector<std::pair<std::uint64_t, Face<R3>*>> order_;
  std::priority_queue<std::pair<std::uint64_t, Face<R3>*>, std::vector<std::pair<std::uint64_t, Face<R3>*>>,
                      std::greater<>>
      ahead_;
};

}  // namespace

// The schedule of a growing set's sweeps. A plain sweep's first pass tries
// every face of the set; a face none of whose edges the criterion would flip
// (its quadrilaterals as the last settled sweep left them) only marks them
// tried, which no later try can tell from trying them again: the criterion
// is the same from either side of an edge. So the first pass here tries, in
// id order, the faces the points made or touched, those with a flip the
// criterion wanted and something else refused (its answer may change), and
// the faces next to each flip that the pass has not reached yet: the faces
// that could flip. The later passes of a plain sweep try only the faces a
// flip unmarked, and so do these. A sweep that did not settle leaves the
// next one to try every face.
// The same holds edge by edge: a settled sweep leaves every edge answered
// after the last change of both its faces, and one the criterion wanted on
// the list of the undecided. So an edge between two faces that no point
// made, no flip reshaped since and none of that list holds is one the
// criterion refuses (when it reads only the points, which stay where they
// are): tried, it is marked without asking the criterion again.
class FaceSetSweep::Schedule {
 public:
  Schedule(FaceSetSweep& sweep, HandleIntMap& faces) : sweep_(sweep), faces_(faces) {}

  std::uint64_t start() {
    if (sweep_.everyFace_) {
      for (const HandleIntMap::Entry& e : faces_)
        if (e.handle.isValid(false))
          if (Face<R3>* const f = de::toFaceR3(e.handle.object)) add(f);
    } else {
      known_ = sweep_.kind_ != FLIP_NODE_NORMALS;
      for (const std::vector<DEHandle>* list : {&sweep_.changed_, &sweep_.undecided_})
        for (const DEHandle& h : *list)
          if (h.isValid(false))
            if (Face<R3>* const f = de::toFaceR3(h.object)) fresh(f);
      for (const DEHandle& h : sweep_.changed_) {
        if (!h.isValid(false)) continue;
        Face<R3>* const f = de::toFaceR3(h.object);
        if (f == nullptr || !faces_.contains(f)) continue;
        add(f);
        for (const auto& n : f->neighbours)
          if (n.face != nullptr && faces_.contains(n.face)) add(n.face);
      }
      for (const DEHandle& h : sweep_.undecided_)
        if (h.isValid(false))
          if (Face<R3>* const f = de::toFaceR3(h.object); f != nullptr && faces_.contains(f)) add(f);
    }
    sweep_.changed_.clear();
    sweep_.undecided_.clear();
    for (const auto& [id, f] : now_)
      if (sweepable(f)) clearSwapDone(f);
    // Every entry is a live face, as a plain sweep counts them.
    return faces_.size();
  }

  template <class Visit> void pass(Visit&& visit) {
    if (++pass_ > 1) {
      for (Face<R3>* f : next_)
        if (sweepable(f) && !f->hasMark(MARK_SWAP_DONE)) add(f);
      next_.clear();
    }
    while (!now_.empty()) {
      const auto first = now_.begin();
      Face<R3>* const f = first->second;
      at_ = first->first;
      now_.erase(first);
      visit(f);
      tried_.push_back(f);
      next_.push_back(f);
    }
  }

  // Whether the flip of edge e of f, g across it, is worth asking flipEdge
  // for; wanted receives whether the criterion wants it. An edge between two
  // faces neither made, reshaped nor undecided is one the criterion refuses,
  // as above; another is asked the criterion here, once, and refused when
  // it says no, as flipEdge would do.
  bool mayFlip(Face<R3>* f, int e, Face<R3>* g, bool& wanted) const {
    wanted = false;
    if (known_ && !isFresh(f) && !isFresh(g)) return false;
    Node<R3>* const q[4] = {f->cornerNode((e + 1) % 3), f->cornerNode((e + 2) % 3), f->cornerNode(e),
                            g->cornerNode((f->neighbours[e].edge + 2) % 3)};
    if (!q[0] || !q[1] || !q[2] || !q[3]) return true;  // flipEdge's to refuse
    wanted = flipCriterion(sweep_.kind_, q, nullptr, nullptr);
    return wanted;
  }

  void flipped(Face<R3>* f, Face<R3>* g) {
    fresh(f);
    fresh(g);
    sweep_.reshaped_.push_back(f);
    sweep_.reshaped_.push_back(g);
    next_.push_back(g);
    if (g->id > at_) add(g);
    if (pass_ != 1) return;
    for (const Face<R3>* x : {f, g})
      for (const auto& n : x->neighbours)
        if (n.face != nullptr && n.face != f && n.face != g && n.face->id > at_ && faces_.contains(n.face))
          add(n.face);
  }

  void refused(Face<R3>* f, bool wanted) {
    if (wanted) sweep_.undecided_.push_back(f->handle());
  }
  bool skips(Face<R3>*, int, Face<R3>*) const { return false; }
  void exact(std::uint64_t&, std::uint64_t&) {}
  void refusedEdge(Face<R3>*, int, Face<R3>*, bool, bool) {}

  void end(bool settled) {
    for (Face<R3>* f : tried_)
      if (!(f->mark & kLockedMarks)) clearSwapDone(f);
    sweep_.everyFace_ = !settled;
  }

 private:
  void add(Face<R3>* f) { now_.emplace(f->id, f); }

  // The faces made, reshaped or undecided, listed while they are few: past
  // that the sweep asks the criterion everywhere, as a plain sweep does.
  void fresh(const Face<R3>* f) {
    if (!known_ || isFresh(f)) return;
    if (fresh_.size() == kFreshListed) {
      known_ = false;
      return;
    }
    fresh_.push_back(f);
  }
  bool isFresh(const Face<R3>* f) const { return std::find(fresh_.begin(), fresh_.end(), f) != fresh_.end(); }

  static constexpr std::size_t kFreshListed = 64;

  FaceSetSweep& sweep_;
  HandleIntMap& faces_;
  int pass_ = 0;
  std::uint64_t at_ = 0;  // the id of the face the pass is at
  std::set<std::pair<std::uint64_t, Face<R3>*>> now_;
  std::vector<Face<R3>*> next_;
  std::vector<Face<R3>*> tried_;
  bool known_ = false;  // whether mayFlip may refuse an edge without the criterion
  std::vector<const Face<R3>*> fresh_;
};

void FaceSetSweep::restart() {
  everyFace_ = true;
  reshaped_.clear();
  changed_.clear();
  undecided_.clear();
}

void FaceSetSweep::changed(Face<R3>* face) {
  if (face != nullptr) changed_.push_back(face->handle());
}

int FaceSetSweep::run(HandleIntMap* faces, FlipSweepStats* stats) {
  try {
    if (stats) *stats = FlipSweepStats{};
    reshaped_.clear();
    if (!faces || faces->empty()) return 0;
    Schedule schedule(*this, *faces);
    return sweep("flipEdgesInFaceSet", kind_, schedule, 0, 0, stats);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.893875213");
  }
}

// The schedule of a remembering sweep that follows a settled one. A full
// sweep's first pass visits every face in list order; at a face all of
// whose edges it tries are refused by a kept refusal, the visit only marks
// them tried. Here such a face is passed over untouched ("skipped"): the
// faces visited are those an edit or the last sweep listed (with the
// neighbours of an edit's faces), the faces a flip reshapes, the faces
// beyond a flip not reached yet (their kept refusals on the flip's side are
// gone), and those beyond a visit that left an edge untried. A skipped face
// counts as visited once the pass is past it: its edges then stand tried
// unless a flip of the face across released them since (the pass position
// of each visited face's last reshape tells). Later passes visit the faces
// a full sweep would: the visited ones not settled. exact() writes the
// marks a full sweep would have and counts its skipped tries, and from there
// on the sweep goes over the whole list. The count takes each skipped
// face's neighbours as they are then: where a flip has since reshaped the
// face across one of its edges, it may differ from the full sweep's by the
// tries there. Only the stats and the alert at the bound read it.
class RefusalMemory::Later {
 public:
  Later(RefusalMemory& memory, const de_list* faces, Record& record)
      : memory_(memory), faces_(faces), record_(record) {}

  std::uint64_t start() {
    std::vector<DEHandle> changed;
    std::vector<DEHandle> unanswered;
    changed.swap(memory_.changed_);
    unanswered.swap(memory_.unanswered_);
    for (const DEHandle& h : changed)
      if (Face<R3>* const f = ownFace(h)) {
        visitLater(f);
        for (const auto& n : f->neighbours)
          if (n.face != nullptr && member(n.face)) visitLater(n.face);
      }
    for (const DEHandle& h : unanswered)
      if (Face<R3>* const f = ownFace(h)) visitLater(f);
    for (const auto& [f, info] : visited_)
      if (sweepable(f)) clearSwapDone(f);
    return faces_->count;
  }

  template <class Visit> void pass(Visit&& visit) {
    if (++pass_ > 1 && !whole_)
      for (const auto& [f, info] : visited_)
        if (sweepable(f) && !f->hasMark(MARK_SWAP_DONE)) queue_.emplace(f->id, f);
    if (whole_) {
      for (DE* child : *faces_)
        if (child->typeId() == IDT_FACE) visit(static_cast<Face<R3>*>(child));
      return;
    }
    while (!queue_.empty()) {
      const auto first = queue_.begin();
      Face<R3>* const f = first->second;
      at_ = first->first;
      queue_.erase(first);
      visit(f);
      if (whole_) {
        queue_.clear();
        for (DE* x = f->nextSibling; x != nullptr; x = x->nextSibling)
          if (x->typeId() == IDT_FACE) visit(static_cast<Face<R3>*>(x));
        return;
      }
      // An edge left untried (the tries at the face ran out) is the face's
      // beyond to try.
      if (pass_ == 1)
        for (int j = 0; j < 3; ++j) {
          Face<R3>* const n = f->neighbours[j].face;
          if (n != nullptr && member(n) && n->id > at_ && !(f->edgeMarks[j] & MARK_SWAP_DONE) &&
              !visited_.contains(n))
            visitLater(n);
        }
    }
  }

  bool mayFlip(Face<R3>* f, int e, Face<R3>*, bool&) const { return !(f->edgeMarks[e] & kRefusalKept); }

  // The edge to a skipped face stands tried once the pass is past that face,
  // unless f was reshaped since.
  bool skips(Face<R3>* f, int, Face<R3>* g) const {
    if (whole_ || !member(g) || visited_.contains(g) || !passedOver(g)) return false;
    return !reshapedAfter(f, g->id);
  }

  void flipped(Face<R3>* f, Face<R3>* g) {
    if (whole_ || !member(g)) return;
    for (Face<R3>* x : {f, g}) {
      Reshape& r = visited_[x];
      r.pass = pass_;
      r.at = at_;
    }
    if (g->id > at_) queue_.emplace(g->id, g);
    if (pass_ != 1) return;
    for (const Face<R3>* x : {f, g})
      for (const auto& n : x->neighbours)
        if (n.face != nullptr && member(n.face) && n.face->id > at_ && !visited_.contains(n.face))
          visitLater(n.face);
  }

  void refused(Face<R3>*, bool) {}
  void refusedEdge(Face<R3>* f, int e, Face<R3>* g, bool asked, bool byCriterion) {
    record_.refused(f, e, g, asked, byCriterion);
  }

  // The marks of the skipped faces the pass is past, and their tries.
  void exact(std::uint64_t& tried, std::uint64_t& examined) {
    if (whole_) return;
    whole_ = true;
    std::uint64_t skipped = 0;
    for (DE* child : *faces_) {
      if (child->typeId() != IDT_FACE) continue;
      Face<R3>* const k = static_cast<Face<R3>*>(child);
      if (visited_.contains(k) || !sweepable(k) || !passedOver(k)) continue;
      k->mark |= MARK_SWAP_DONE;
      for (int j = 0; j < 3; ++j) {
        Face<R3>* const n = k->neighbours[j].face;
        if (n == nullptr || (k->edgeMarks[j] & kLockedMarks) || !sweepable(n)) continue;
        if (!member(n) || n->id > k->id) ++skipped;
        if (!visited_.contains(n) || !reshapedAfter(n, k->id)) markEdge(k, j, MARK_SWAP_DONE, true);
      }
    }
    tried += skipped;
    examined += skipped;
  }

  void end(bool settled) {
    if (whole_) {
      for (DE* child : *faces_)
        if (child->typeId() == IDT_FACE) {
          Face<R3>* const f = static_cast<Face<R3>*>(child);
          if (!(f->mark & kLockedMarks)) clearSwapDone(f);
        }
    } else {
      for (const auto& [f, info] : visited_)
        if (!(f->mark & kLockedMarks)) clearSwapDone(f);
    }
    record_.ended(settled, false);
  }

 private:
  // Where the pass was when the face was last reshaped (pass 0: not in this sweep).
  struct Reshape {
    int pass = 0;
    std::uint64_t at = 0;
  };

  Face<R3>* ownFace(const DEHandle& h) const {
    if (!h.isValid(false)) return nullptr;
    Face<R3>* const f = de::toFaceR3(h.object);
    return f != nullptr && f->parent == memory_.owner_ ? f : nullptr;
  }
  // A face visited from now on, at its place in the list when the pass has
  // yet to reach it.
  void visitLater(Face<R3>* f) {
    if (!visited_.try_emplace(f).second) return;
    if (pass_ == 0 || f->id > at_) queue_.emplace(f->id, f);
  }
  bool member(const Face<R3>* f) const { return f->parent == memory_.owner_; }
  bool passedOver(const Face<R3>* k) const { return pass_ > 1 || k->id < at_; }
  // Whether the visited face f was reshaped after the pass was at id.
  bool reshapedAfter(Face<R3>* f, std::uint64_t id) const {
    const Reshape& r = visited_.at(f);
    return r.pass > 1 || (r.pass == 1 && r.at > id);
  }

  RefusalMemory& memory_;
  const de_list* faces_;
  Record& record_;
  int pass_ = 0;
  std::uint64_t at_ = 0;  // the id of the face the pass is at
  bool whole_ = false;
  std::set<std::pair<std::uint64_t, Face<R3>*>> queue_;
  std::unordered_map<Face<R3>*, Reshape> visited_;
};

RefusalMemory::RefusalMemory(int kind) : kind_(kind) {
  if (liveMemory != nullptr) fc_out_log::fail();
  liveMemory = this;
}

RefusalMemory::~RefusalMemory() { liveMemory = nullptr; }

void RefusalMemory::changed(Face<R3>* face) {
  if (everyFace_ || sweeping_) return;
  if (changed_.size() >= listBound(listed_)) {
    everyFace_ = true;
    release(changed_);
    release(unanswered_);
    return;
  }
  changed_.push_back(face->handle());
}

int RefusalMemory::sweep(const de_list* faces, FlipSweepStats* stats) {
  try {
    if (stats) *stats = FlipSweepStats{};
    if (!faces || !faces->first) return 0;
    struct Sweeping {
      bool& on;
      explicit Sweeping(bool& flag) : on(flag) { on = true; }
      ~Sweeping() { on = false; }
    } sweeping(sweeping_);
    Record record(*this, faces);
    if (everyFace_) {
      release(changed_);
      release(unanswered_);
      owner_ = faces->first->parent;
      const auto forEach = [faces](auto&& visit) {
        for (DE* child : *faces)
          if (child->typeId() == IDT_FACE) visit(static_cast<Face<R3>*>(child));
      };
      const auto contains = [this](const Face<R3>* f) { return f->parent == owner_; };
      EveryFace<decltype(forEach), decltype(contains)> schedule(forEach, contains, &record);
      return fc_tpl2::sweep("flipEdgesInFaceList", kind_, schedule, 0, 0, stats);
    }
    Later schedule(*this, faces, record);
    return fc_tpl2::sweep("flipEdgesInFaceList", kind_, schedule, 0, 0, stats);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.893875211");
  }
}

void RefusalMemory::forget(const de_list* faces) {
  if (faces)
    for (DE* child : *faces)
      if (child->typeId() == IDT_FACE)
        for (std::uint64_t& word : static_cast<Face<R3>*>(child)->edgeMarks) word &= ~kRefusalKept;
  everyFace_ = true;
  release(changed_);
  release(unanswered_);
}


bool flipCriterion(int kind, Node<R3>* const q[4], double* value, double* score) {
  try {
    if (!q || !q[0] || !q[1] || !q[2] || !q[3]) fc_out_log::fail();
    if (kind < FLIP_NORMALS_ONLY || kind > FLIP_NODE_NORMALS) return false;
    const R3 p[4] = {q[0]->point, q[1]->point, q[2]->point, q[3]->point};

    // Corner angles of the quadrilateral; a1, a3 are apexes of the current
    // pair, a0, a2 of the flipped one.
    double corner[4] = {};
    if (kind != FLIP_NORMALS_ONLY)
      for (int j = 0; j < 4; ++j)
        corner[j] = angleBetween(fc_math::sub(p[(j + 3) % 4], p[j]), fc_math::sub(p[(j + 1) % 4], p[j]));
    const double mCur = std::max(corner[1], corner[3]);
    const double mFlip = std::max(corner[0], corner[2]);

    // Kind 1: the six angles of each pair. At a corner on a diagonal the
    // pair split by it has the angles between the diagonal and the two
    // sides; the other pair has the whole corner angle there.
    double minCur = fc_math::pi;
    double minFlip = fc_math::pi;
    if (kind == FLIP_MIN_ANGLE) {
      for (int j = 0; j < 4; ++j) {
        const R3 diagonal = fc_math::sub(p[(j + 2) % 4], p[j]);
        const double sideAngles[2] = {angleBetween(diagonal, fc_math::sub(p[(j + 1) % 4], p[j])),
                                      angleBetween(diagonal, fc_math::sub(p[(j + 3) % 4], p[j]))};
        double& split = j % 2 == 0 ? minCur : minFlip;
        double& whole = j % 2 == 0 ? minFlip : minCur;
        split = std::min({split, sideAngles[0], sideAngles[1]});
        whole = std::min(whole, corner[j]);
      }
    }

    R3 na;
    R3 nb;
    bool okA = false;
    bool okB = false;
    const double la = fc_math::triangleNormal(p[3], p[0], p[1], &na, &okA);
    const double lb = fc_math::triangleNormal(p[1], p[2], p[3], &nb, &okB);
    if (!(la > 0.0) || !(lb > 0.0) || !okA || !okB) return false;
    const double phi = angleBetween(na, nb);
    const double v = 1.0 - phi / (kind == FLIP_NODE_NORMALS ? kKind4NormalLimit : kRightAngle);
    if (value) *value = v;
    // Asked for a score, kinds 0 to 3 still write it for a folded pair.
    if (!(v > 0.0) && (!score || kind == FLIP_NODE_NORMALS)) return false;

    switch (kind) {
      case FLIP_NORMALS_ONLY:
        if (score) *score = 1.0;
        return v > 0.0;
      case FLIP_MIN_ANGLE:
        if (score) *score = minFlip - (minCur + kMinAngleMargin);
        return v > 0.0 && minFlip > minCur + kMinAngleMargin;
      case FLIP_APEX_ANGLE:
        if (score) *score = mCur - mFlip;
        return v > 0.0 && mCur > mFlip;
      case FLIP_APEX_ANGLE_VS_FOLD:
        if (score) *score = (mCur - mFlip) - phi;
        return v > 0.0 && mCur > mFlip && (mCur - mFlip) - phi > 0.0;
      default:
        if (score) *score = 1.0;
        return nodeNormalsCriterion(q, p, na, nb, mCur, mFlip);
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.151003742");
  }
}

bool flipEdge(int mode, int kind, Face<R3>* face, int e, std::uint64_t extraLockMask, double* value, double* score) {
  bool criterionRefused = false;
  return attemptFlip(mode, kind, face, e, extraLockMask, value, score, criterionRefused);
}

void forgetRefusalsAround(Face<R3>* face) {
  if (liveMemory != nullptr) liveMemory->changed(face);
  for (int i = 0; i < 3; ++i) {
    face->edgeMarks[i] &= ~kRefusalKept;
    const FaceEdgeT<R3> across = face->neighbours[i];
    if (across.face) across.face->edgeMarks[across.edge] &= ~kRefusalKept;
  }
}

int flipEdgesInFaceSet(int kind, HandleIntMap* faces, std::uint64_t extraLockMask, FlipSweepStats* stats) {
  try {
    if (stats) *stats = FlipSweepStats{};
    if (!faces || faces->empty()) return 0;
    const auto forEach = [faces](auto&& visit) {
      for (const HandleIntMap::Entry& entry : *faces) {
        if (!entry.handle.isValid(false)) continue;
        if (Face<R3>* const face = de::toFaceR3(entry.handle.object)) visit(face);
      }
    };
    const auto contains = [faces](const Face<R3>* f) { return faces->contains(f); };
    EveryFace<decltype(forEach), decltype(contains)> schedule(forEach, contains);
    return sweep("flipEdgesInFaceSet", kind, schedule, extraLockMask, 0, stats);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.893875211");
  }
}

int flipEdgesInFaceList(int kind, const de_list* faces, std::uint64_t extraLockMask, std::uint64_t keepMask,
                        FlipSweepStats* stats) {
  try {
    if (stats) *stats = FlipSweepStats{};
    if (!faces || !faces->first) return 0;
    const auto forEach = [faces](auto&& visit) {
      for (DE* child : *faces)
        if (child->typeId() == IDT_FACE) visit(static_cast<Face<R3>*>(child));
    };
    const DE* const owner = faces->first->parent;
    const auto contains = [owner](const Face<R3>* f) { return f->parent == owner; };
    EveryFace<decltype(forEach), decltype(contains)> schedule(forEach, contains);
    return sweep("flipEdgesInFaceList", kind, schedule, extraLockMask, keepMask, stats);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.893875211");
  }
}

}  // namespace fc_tpl2
