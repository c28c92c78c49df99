#pragma once
// Edge flips: two triangles sharing an edge form a quadrilateral, and a flip
// replaces that diagonal by the other one. One of the local surface edits;
// their shared checks are in edit_guards.h.
//
// The quadrilateral of face F and its edge e: q0 = B, q1 = C, q2 = A, q3 = D
// for A = corner e, B = corner e+1, C = corner e+2 of F and D the apex of
// the face G across e. The current diagonal is q0-q2, the flipped one q1-q3.
//
// A sweep flips over a group of faces until no flip is accepted, marking
// what it tried with MARK_SWAP_DONE (on an edge: tried and not flipped; on a
// face: all its edges tried) so that only the neighbourhood of a flip is
// tried again; the mark is gone when the sweep returns.
//
//   fc_tpl2::flipEdgesInFaceList(FLIP_APEX_ANGLE, facet.faces->children(), MARK_MESH1, 0);

#include <cstdint>
#include <vector>

#include "core/de.h"
#include "core/elements.h"
#include "geometry/mesh_search2.h"

// What makes the flipped diagonal the better one.
enum FlipCriterionKind : int {
  FLIP_NORMALS_ONLY = 0,        // the flipped pair folds by less than 90 degrees
  FLIP_MIN_ANGLE = 1,           // the smallest angle of the pair grows
  FLIP_APEX_ANGLE = 2,          // the largest apex angle shrinks
  FLIP_APEX_ANGLE_VS_FOLD = 3,  // ... by more than the fold of the flipped pair
  FLIP_NODE_NORMALS = 4,        // apex angle weighed with the node normals and ridges
};

// How a sweep went: its passes over the group and the edges it tried, as
// its limits count them (the rounds it skipped because they repeat
// included), the edges it examined in fact, and whether it stopped at its
// bound on the crossing guard's work without settling.
struct FlipSweepStats {
  int passes = 0;
  std::uint64_t edgesTried = 0;
  std::uint64_t edgesExamined = 0;
  bool stoppedAtBound = false;
};

namespace fc_tpl2 {

// Tests (mode other than 1) or performs (mode 1) the flip of edge e of the
// face by the criterion kind. Refused for an edge carrying a locked mark or
// a bit of extraLockMask, a border edge, a locked or paired face on either
// side, a criterion that says no, a flipped triangle that faces against the
// surface normal of one of its corner nodes (a node frame's normal) where
// neither current triangle did, or a flipped diagonal that exists already.
// A flip keeps both face objects (identity, atoms, group, material) but
// empties their mark words and the new diagonal's; border marks of the four
// outer edges move with them. value and score (when given) receive the
// criterion's outputs. Fails for a null face or an edge outside 0..2.
bool flipEdge(int mode, int kind, Face<R3>* face, int e, std::uint64_t extraLockMask, double* value, double* score);

// True when the kind wants the flipped diagonal of the quadrilateral
// q[0..3]. value receives the agreement of the flipped pair's normals (1
// flat, 0 at 90 degrees, 99 degrees for kind 4), score how much the flip
// gains by the kind's measure. Another kind is refused. Fails for a null
// node.
bool flipCriterion(int kind, Node<R3>* const q[4], double* value, double* score);

// The sweeps: passes over the group while a pass flips, at most 50, and at
// each face tries while one of its edges flips, at most
// kFlipSweepTriesPerFace in a pass.
// Rounds of tries or passes that come back to a surface the sweep had are
// skipped to those limits, leaving the surface the limits leave. A sweep
// ends early, with the alert "<sweep> stopped after N edges tried ...",
// only once the crossing guard has examined 4096 faces for every face of
// the group and 2^20 more; every flip made is whole.
inline constexpr int kFlipSweepTriesPerFace = 1000;
// Test seam: the tries at a face in a pass (kFlipSweepTriesPerFace unless a
// test changes it).
extern int flipSweepTriesPerFace;
// Test seam: the edges all sweeps have examined in fact, added up.
extern std::uint64_t flipSweepEdgesExamined;

// Sweeps over the faces of the set in ascending id order; entries that are
// no longer live faces are skipped. The number of flips done.
int flipEdgesInFaceSet(int kind, HandleIntMap* faces, std::uint64_t extraLockMask, FlipSweepStats* stats = nullptr);

// The sweeps of a set of faces that grows by points put into it, one sweep
// after each (flipEdgesInFaceSet with no extra lock mask), each leaving the
// surface that sweep leaves; a sweep that follows a settled one tries only
// the faces the new points made or touched and those a flip reaches, not the
// whole set. Between its sweeps nothing but the points may change the set's
// faces or nodes; each face a point made is told (changed). restart for
// another set.
class FaceSetSweep {
 public:
  explicit FaceSetSweep(int kind) : kind_(kind) {}
  void restart();
  void changed(Face<R3>* face);
  // The sweep over the set (every entry a live face); the number of flips.
  int run(HandleIntMap* faces, FlipSweepStats* stats = nullptr);
  // The faces the last sweep's flips reshaped (a face may be listed twice).
  const std::vector<Face<R3>*>& reshaped() const { return reshaped_; }

 private:
  class Schedule;
  int kind_;
  bool everyFace_ = true;
  bool sweeping_ = false;
  std::vector<DEHandle> changed_;
  std::vector<DEHandle> undecided_;  // faces with a flip the criterion wanted and a guard refused
  std::vector<Face<R3>*> reshaped_;
};

// Sweeps over the faces of a face container's children list (null when it
// has none) in list order; other children are skipped. Marks of keepMask
// that both faces of a flip carry survive it. The number of flips done.
int flipEdgesInFaceList(int kind, const de_list* faces, std::uint64_t extraLockMask, std::uint64_t keepMask,
                        FlipSweepStats* stats = nullptr);

// A refusal kept: set in the word of the side of an edge from which a
// remembering sweep (RefusalMemory) tried it, when the criterion refused the
// flip. The criterion reads nothing but the quadrilateral's four nodes in
// their order, their points and their frames' normals; so while that side's
// quadrilateral stays and the nodes keep points and frames, it refuses
// again. Every flip and every collapse takes the bit off the sides whose
// quadrilaterals it changed or whose nodes it moved (forgetRefusalsAround).
// No other code sees the bit: the sweeps' repeat watch leaves it out of the
// edge words, and the memory takes it off when it ends.
inline constexpr std::uint64_t kRefusalKept = std::uint64_t{1} << 63;

// Takes the kept refusals off the face's three edges, both sides, and tells
// the memory that lives (if one does).
void forgetRefusalsAround(Face<R3>* face);

// The whole-list sweeps of one surface by one kind, flipEdgesInFaceList with
// no extra lock mask and no kept marks, each making the same flips in the
// same order and leaving the same surface, and stopping at its bound
// alike. They keep the criterion's refusals and take what is kept as its
// answer. A sweep that follows a settled one passes over the faces whose
// tries would all be refused by what is kept, or by tries before them,
// without touching them, and plays in full, from the face where it is on,
// when the repeat watch or the bound on the guard's work would begin. The
// caller keeps every node's point and frame while it lives, and edits the
// surface by flips and collapses only. One lives at a time.
class RefusalMemory {
 public:
  explicit RefusalMemory(int kind);
  ~RefusalMemory();
  RefusalMemory(const RefusalMemory&) = delete;
  RefusalMemory& operator=(const RefusalMemory&) = delete;

  // The sweep of the faces of the list (the children of one container, the
  // same at every call); the number of flips.
  int sweep(const de_list* faces, FlipSweepStats* stats = nullptr);
  // Takes every kept refusal off the list's faces; the next sweep plays in full.
  void forget(const de_list* faces);

  class Record;
  class Later;

 private:
  friend void forgetRefusalsAround(Face<R3>* face);
  void changed(Face<R3>* face);

  int kind_;
  bool everyFace_ = true;
  bool sweeping_ = false;
  const DE* owner_ = nullptr;                // the container of the faces
  std::uint64_t listed_ = 0;                 // the faces, all of them, at the last full sweep
  std::vector<DEHandle> changed_;            // faces whose kept refusals an edit took off
  std::vector<DEHandle> unanswered_;         // faces that may try first an edge without a refusal kept
};

}  // namespace fc_tpl2
