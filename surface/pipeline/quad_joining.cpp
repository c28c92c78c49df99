/*
 * Joins neighbouring free triangles into quads, best score first, through the clean-up's
 * CleanupQueue. doQuadsJoiningTris_MetrixBased fills the queue once with queueAllJoinCandidates,
 * then pops candidates and scores each again with evaluateJoin, skipping any whose fresh score has
 * moved by more than kScoreTolerance. After each join it clears reachedBits on the quad's corners
 * and requeues only the triangles bordering the new quad, through requeueJoinCandidates.
 * queueFaceJoinCandidates applies the filters before scoring, and evaluateJoin applies them again
 * when a candidate comes up.
 */
#include "surface/pipeline/quad_joining.h"

#include <algorithm>
#include <cmath>

#include "core/quad.h"
#include "core/ring.h"
#include "services/out_log.h"

namespace fc_mesh_cleanup {

namespace {

// Marks that a quad's diagonal must not carry: MARK_REQUIRED, MARK_RIDGE,
// MARK_RIDGE4QUAD, MARK_QUAD and the user and automatic feature marks.
constexpr std::uint64_t kNoDiagonal = 0x38400004c;
// Stored and fresh scores closer than this are the same.
constexpr double kScoreTolerance = 1e-5;
constexpr double kHalfPi = 1.5707963267948966;

// A null filter lets every mark word through.
bool passes(const MarkFilter* filter, std::uint64_t word) { return filter == nullptr || filter->matches(word); }

// A quadEdge of 0 or more marks a face already paired into a quad; free triangles carry a negative
// value.
bool inQuad(const Face<R3>* f) { return f->quadEdge >= 0; }

}  // namespace

int doQuadsJoiningTris_MetrixBased(Facet<R3>& facet, const MarkFilter* edgeFilter, const MarkFilter* faceFilter,
                                   std::uint64_t markMask, const QuadShapeLimits* limits, std::uint8_t reachedBits) {
  try {
    CleanupQueue queue;
    queueAllJoinCandidates(limits, facet, edgeFilter, faceFilter, markMask, queue);
    int joined = 0;
    std::vector<Face<R3>*> around;
    while (!queue.empty()) {
      const CleanupCandidate c = queue.pop();
      // Joining adds and removes no node, but the handles are checked all the same.
      if (!c.nodes[0].isValid(false) || !c.nodes[1].isValid(false)) continue;
      double score = 0.0;
      int kind = 0;
      if (!evaluateJoin(limits, edgeFilter, faceFilter, score, kind, c.nodes[0], c.nodes[1], markMask)) continue;
      // A nearby join can change the marks on a pair's outer edges or take one of its triangles.
      // An entry whose fresh score differs is skipped rather than joined on an outdated score.
      if (std::fabs(score - c.score) > kScoreTolerance) continue;
      Face<R3>* lead = quad::joinOnEdge(de::toNodeR3(c.nodes[0].object), de::toNodeR3(c.nodes[1].object));
      // A null lead means the join was refused; the candidate is skipped and nothing is requeued.
      if (lead == nullptr) continue;
      Face<R3>* partner = lead->quadPartner();
      // Clears reachedBits on the four corners of the new quad, marking their fans as changed.
      // With the default of 0 the mask is all ones and no state changes.
      for (int i = 0; i < 4; ++i) quad::pairedNode(lead, i)->state &= static_cast<std::uint8_t>(~reachedBits);
      around.clear();
      // Collects the faces across each half's three edges, leaving out the two halves. A face
      // bordering both halves is listed twice, but the shared visited set stops its edges being
      // scored a second time.
      for (Face<R3>* f : {lead, partner})
        for (int e = 0; e < 3; ++e) {
          Face<R3>* g = f->neighbours[e].face;
          if (g != nullptr && g != lead && g != partner) around.push_back(g);
        }
      // Update mode, so each edge among these faces is scored at most once for this join.
      requeueJoinCandidates(limits, around, edgeFilter, faceFilter, markMask, queue);
      ++joined;
    }
    return joined;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.10912654");
  }
}

int queueAllJoinCandidates(const QuadShapeLimits* limits, Facet<R3>& facet, const MarkFilter* edgeFilter,
                           const MarkFilter* faceFilter, std::uint64_t markMask, CleanupQueue& queue) {
  try {
    int queued = 0;
    // A facet whose face list is null queues nothing.
    if (const de_list* list = facet.faces->children())
      for (DE* child : *list) {
        Face<R3>* f = static_cast<Face<R3>*>(child);
        if (inQuad(f)) continue;
        queued += queueFaceJoinCandidates(limits, f, JOIN_FIRST_FILL, nullptr, edgeFilter, faceFilter, markMask,
                                          queue);
      }
    return queued;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.10912654");
  }
}

int requeueJoinCandidates(const QuadShapeLimits* limits, const std::vector<Face<R3>*>& faces,
                          const MarkFilter* edgeFilter, const MarkFilter* faceFilter, std::uint64_t markMask,
                          CleanupQueue& queue) {
  try {
    // One visited set for the whole list, so an edge shared by two listed triangles is queued
    // once.
    VisitedPairs visited;
    int queued = 0;
    for (Face<R3>* f : faces) {
      if (inQuad(f)) continue;
      queued += queueFaceJoinCandidates(limits, f, JOIN_UPDATE, &visited, edgeFilter, faceFilter, markMask, queue);
    }
    return queued;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.10912654");
  }
}

int queueFaceJoinCandidates(const QuadShapeLimits* limits, Face<R3>* face, JoinQueueMode mode,
                            VisitedPairs* visited, const MarkFilter* edgeFilter, const MarkFilter* faceFilter,
                            std::uint64_t markMask, CleanupQueue& queue) {
  try {
    // A null face is an internal error.
    if (face == nullptr) fc_out_log::fail();
    if (inQuad(face) || !passes(faceFilter, face->mark)) return 0;
    int queued = 0;
    for (int i = 0; i < 3; ++i) {
      if (!passes(edgeFilter, face->edgeMarks[i])) continue;
      const Face<R3>* g = face->neighbours[i].face;
      if (g == nullptr || inQuad(g) || !passes(faceFilter, g->mark)) continue;
      // The edge would become the quad's diagonal, and these marks forbid that.
      if (face->edgeMarks[i] & kNoDiagonal) continue;
      Node<R3>* u = face->cornerNode(i);
      Node<R3>* w = face->cornerNode((i + 1) % 3);
      // Ordering the ends by id gives the same candidate from either triangle; for example, ids 7
      // and 3 give hi 7 and lo 3.
      Node<R3>* hi = u->id > w->id ? u : w;
      Node<R3>* lo = u->id > w->id ? w : u;
      if (mode == JOIN_FIRST_FILL) {
        // On a consistently oriented surface the edge runs from hi to lo in
        // exactly one of its two triangles: it is scored once.
        if (u != hi) continue;
      } else {
        // Update mode needs a visited set; without one it is an internal error.
        if (visited == nullptr) fc_out_log::fail();
        const std::pair<std::uint64_t, std::uint64_t> key{hi->id, lo->id};
        if (std::find(visited->begin(), visited->end(), key) != visited->end()) continue;
        visited->push_back(key);
      }
      CleanupCandidate c;
      c.nodes[0] = hi->handle();
      c.nodes[1] = lo->handle();
      // hi goes in as a, so evaluateJoin reads the edge filter from the triangle in which the edge
      // runs hi to lo.
      if (!evaluateJoin(limits, edgeFilter, faceFilter, c.score, c.kind, c.nodes[0], c.nodes[1], markMask)) continue;
      queue.push(c);
      ++queued;
    }
    return queued;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.10912654");
  }
}

bool evaluateJoin(const QuadShapeLimits* limits, const MarkFilter* edgeFilter, const MarkFilter* faceFilter,
                  double& score, int& kind, const DEHandle& a, const DEHandle& b, std::uint64_t markMask) {
  try {
    Node<R3>* na = de::toNodeR3(a.object);
    Node<R3>* nb = de::toNodeR3(b.object);
    if (na == nullptr || nb == nullptr) fc_out_log::fail();
    const EdgeFaces sides(na, nb, 1);
    Face<R3>* f0 = sides.side[0].face;
    Face<R3>* f1 = sides.side[1].face;
    // A missing side means a border edge, which cannot be a diagonal.
    if (f0 == nullptr || f1 == nullptr) return false;
    const int f = sides.side[0].edge;
    const int m = sides.side[1].edge;
    if (f0->edgeMarks[f] & kNoDiagonal) return false;
    if (!passes(faceFilter, f0->mark) || !passes(faceFilter, f1->mark)) return false;
    if (inQuad(f0) || inQuad(f1)) return false;
    if (!passes(edgeFilter, f0->edgeMarks[f])) return false;
    if (limits != nullptr && !fc_mesh_measure::quadShapeAccepted(f0, f, *limits)) return false;
    // The corners in cyclic order are b, f0's free corner, a, then f1's free corner, so the
    // diagonal a-b joins the first and third.
    const double v = quadAngleScore(f0->cornerPoint((f + 1) % 3), f0->cornerPoint((f + 2) % 3),
                                    f1->cornerPoint((m + 1) % 3), f1->cornerPoint((m + 2) % 3));
    // w counts the four outer edges that carry a bit of markMask, from 0 to 4. For example, v 0.9
    // with two marked edges gives s = 0.9 + 1.7 = 2.6.
    int w = 0;
    for (int k = 1; k <= 2; ++k) {
      if (f0->edgeMarks[(f + k) % 3] & markMask) ++w;
      if (f1->edgeMarks[(m + k) % 3] & markMask) ++w;
    }
    const double s = v + 0.85 * w;
    // The negated test also rejects NaN, not only scores of zero or less.
    if (!(s > 0.0)) return false;
    score = s;
    kind = CLEANUP_JOIN;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.1245374");
  }
}

double quadAngleScore(const R3& p0, const R3& p1, const R3& p2, const R3& p3) {
  try {
    const R3* p[4] = {&p0, &p1, &p2, &p3};
    double smallest = 1.7976931348623157e308;
    double largest = 0.0;
    for (int i = 0; i < 4; ++i) {
      const R3& at = *p[i];
      // This is the angle at corner i between the edges to its previous and next corner.
      const double theta = std::acos(fc_math::cosAngle(fc_math::sub(*p[(i + 3) % 4], at), fc_math::sub(*p[(i + 1) % 4], at)));
      smallest = std::min(smallest, theta);
      largest = std::max(largest, theta);
    }
    // The largest deviation from 90 degrees lies at the smallest or the largest angle. For
    // example, angles of 60 and 120 degrees give d = pi/6, so the score is (pi/2 - pi/6)/(pi/2) =
    // 2/3.
    const double d = std::max(std::fabs(kHalfPi - smallest), std::fabs(kHalfPi - largest));
    return std::clamp((kHalfPi - d) / kHalfPi, 0.0, 1.0);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.1245324");
  }
}

}  // namespace fc_mesh_cleanup
