/*
 * Turns a triangle surface into quads in repeated passes. Each pass re-marks ridge edges for
 * quads, joins triangle pairs whose outer edges are all marked, and repeats metric joins until
 * none join. It then runs the clean-up until it settles and, when smooth_in_meshing is above 0,
 * smooths. Passes repeat while a pass raises the combined count of bounded quads, metric quads and
 * clean-up changes, up to kSettleRoundLimit passes. One MergeScores object serves the clean-ups of
 * every pass. Atom links are marked as directive edges first, by flips where needed, and those
 * marks are cleared again at the end.
 */
#include "surface/pipeline/tri_to_quad.h"

#include <cmath>
#include <string>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "geometry/geom_measure.h"
#include "services/config.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/save_flags.h"
#include "services/sys.h"
#include "surface/pipeline/quad_cleanup.h"
#include "surface/pipeline/quad_joining.h"
#include "surface/pipeline/smoothing.h"
#include "surface/pipeline/trace_files.h"
#include "surface/topology/edge_flips.h"

namespace {

// Edges a diagonal of the bounded join must not be: those of every join,
// and the atom links.
constexpr std::uint64_t kBoundedNoDiagonal = 0x38480004c;
// An outer edge of a bounded quad carries one of these: MARK_DIRECTIVE_EDGE,
// MARK_RIDGE4QUAD, MARK_REQUIRED.
constexpr std::uint64_t kBoundingEdge = 0x800044;

}  // namespace

namespace fc_mesh {

namespace {
// The outer-edge marks that attract a metric join.
constexpr std::uint64_t kMetricJoinMask = MARK_QUAD | MARK_DIRECTIVE_EDGE | MARK_RIDGE4QUAD | MARK_REQUIRED;
// cos 140 degrees, as the corners of quads along marked lines may open.
constexpr double kMarkedCornerCos = -0.766044443118978;

const Config& config() { return fc_sys::sysEnv().configuration; }

// The progress share of the smoothing of pass p (0, 1, 2; none later).
double smoothingShare(int p) {
  // The shares sum to 1 and are scaled by 0.8, so passes 0, 1 and 2 smooth over 0.744, 0.048 and
  // 0.008 of the progress. With the 0.06 each pass adds through raise, three passes end near 0.98.
  constexpr double shares[3] = {0.93, 0.06, 0.01};
  return p < 3 ? shares[p] * 0.8 : 0.0;
}

// The stage's trace pair: marks ("_m") and quads ("_q").
class StageTraces {
 public:
  StageTraces(Facet<R3>& surface, int level, const std::string& path) : surface_(surface), out_{level, path} {}
  void write(const std::string& number, const std::string& label, int total) const {
    if (!out_.writes()) return;
    // For example, "(tri2quad,counter=" with total 12 gives "(tri2quad,counter=12)". The two files
    // differ only in suffix and save flags.
    const std::string fullLabel = label + std::to_string(total) + ")";
    writeTrace(out_, 1, &surface_, number, fullLabel, "_m", fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
    writeTrace(out_, 1, &surface_, number, fullLabel, "_q", fc_io_de::SAVE_PLAIN_SURFACE);
  }
  void writePass(int p, int stage, const char* label, int total) const {
    if (!out_.writes()) return;
    // Stage 0 to 3 follow the steps of a pass: bounded join, metric join, clean-up, smoothing.
    write("08.01.ipass_" + fc_daf::formatUInt(static_cast<unsigned>(p), 1, 2) + ".stage_" + std::to_string(stage),
          label, total);
  }

 private:
  Facet<R3>& surface_;
  TraceOutput out_;
};

// Marks the links that are edges, then those one flip makes edges.
void markAtomLinks(std::vector<AtomLinkEdge>& links) {
  // Every link that is already an edge is marked before any flip is tried; when all of them are,
  // no flip runs.
  std::size_t counted = 0;
  for (AtomLinkEdge& link : links) {
    EdgeFaces edge(link.first, link.second, 1);
    if (!edge.hasFace()) continue;
    edge.setEdgeMark(MARK_DIRECTIVE_EDGE, true);
    link.marked = true;
    ++counted;
  }
  if (counted == links.size()) return;
  for (AtomLinkEdge& link : links) {
    if (link.marked) continue;
    EdgeFaces edge;
    if (!fc_tpl2::connectNodesByFlip(link.first, link.second, &edge)) continue;
    edge.setEdgeMark(MARK_DIRECTIVE_EDGE, true);
    link.marked = true;
  }
}

}  // namespace

void alertUnsettled(const char* loop) {
  fc_out_log::message(fc_out_log::MK_ALERT,
                      std::string(loop) + " stopped after " + std::to_string(kSettleRoundLimit) +
                          " passes without settling",
                      fc_out_log::TO_BOTH);
}

// Calls QuadsCleanup until a round changes nothing, reports stoppedAtBound, or kSettleRoundLimit
// rounds have run, which raises an alert. Returns the summed changes. *stoppedAtBound is only ever
// set to true, so the caller initialises it.
int cleanupUntilSettled(Facet<R3>& surface, bool* stoppedAtBound, fc_mesh_cleanup::MergeScores* merges) {
  int changes = 0;
  // Nothing but the calls' own changes alters the surface between them.
  fc_mesh_cleanup::MergeScores own;
  if (merges == nullptr) merges = &own;
  for (int round = 0;; ++round) {
    // The check comes before the call, so a limit of N allows rounds 0 to N-1.
    if (round == kSettleRoundLimit) {
      alertUnsettled("QuadsCleanup");
      break;
    }
    fc_mesh_cleanup::CleanupStats stats;
    const int n = fc_mesh_cleanup::QuadsCleanup(surface, &stats, merges);
    changes += n;
    if (stats.stoppedAtBound) {
      if (stoppedAtBound != nullptr) *stoppedAtBound = true;
      break;
    }
    if (n == 0) break;
  }
  return changes;
}

QuadShapeLimits boundedJoinLimits() {
  const Config& cfg = config();
  return QuadShapeLimits{cfg.cosRidgeAngleForQuad, cfg.cosMaxAngleForQuad, kMarkedCornerCos, 2, 0};
}

// Differs from boundedJoinLimits in its second field, a fixed cosine, and in the marks
// MARK_REQUIRED | MARK_RIDGE passed last.
QuadShapeLimits metricJoinLimits() {
  const Config& cfg = config();
  return QuadShapeLimits{cfg.cosRidgeAngleForQuad, std::cos(3.12413936106985), kMarkedCornerCos, 2,
                         MARK_REQUIRED | MARK_RIDGE};
}

// No tag of its own: the errors of its steps pass through.
int meshingTriToQuad(Facet<R3>& surface, std::vector<AtomLinkEdge>* links, int traceLevel,
                     const std::string& tracePath) {
  const QuadShapeLimits bounded = boundedJoinLimits();
  const QuadShapeLimits metric = metricJoinLimits();
  const StageTraces traces(surface, traceLevel, tracePath);
  const double ridgeAngle = config().ridgeAngleForQuad * 0.017453292519943295;
  int boundedQuads = 0, metricQuads = 0, cleanups = 0;
  const auto total = [&] { return boundedQuads + metricQuads + cleanups; };

  double fraction = 0.0;
  fc_run_control::setStageFraction(fraction);
  const auto raise = [&](double by) {
    fraction += by;
    fc_run_control::setStageFraction(fraction);
  };
  fc_smooth2::thawAllNodes(surface);
  fc_mark::markAllFaceEdges(surface, MARK_PROTECTED, false);
  if (links != nullptr) markAtomLinks(*links);
  surface.nodes->clearMarkOnChildren(MARK_SMOOTH_COLD);
  traces.write("08.00", "(tri2quad,atom_links_marked,counter=", total());

  // The merge scores of all the clean-ups of the stage: the joins and the
  // smoothing between them tell of the fans they change.
  using fc_mesh_cleanup::kFanSeenBit;
  fc_mesh_cleanup::MergeScores merges;
  int previous = -1;
  // Pass 0 always runs, since total starts at 0 and previous at -1. A pass that takes the total
  // from 0 to 40 sets previous to 0, so another pass runs; if that pass stays at 40, the loop
  // ends.
  for (int p = 0; total() > previous; ++p) {
    if (p == kSettleRoundLimit) {
      alertUnsettled("meshingTriToQuad");
      break;
    }
    const int passStart = total();
    // Re-marked every pass because the previous pass's joins, clean-up and smoothing changed the
    // surface.
    fc_mark::markRidge4QuadEdges(surface, ridgeAngle);
    boundedQuads += fc_mesh_cleanup::QuadsBoundedByMarkedEdges(surface, bounded, kFanSeenBit);
    raise(0.02);
    if (fc_run_control::isInterrupted()) return total();
    traces.writePass(p, 0, "(tri2quad,QuadsBoundedByMarkedEdges,counter=", total());

    while (const int joined = fc_mesh_cleanup::doQuadsJoiningTris_MetrixBased(surface, nullptr, nullptr,
                                                                              kMetricJoinMask, &metric, kFanSeenBit))
      metricQuads += joined;
    raise(0.02);
    if (fc_run_control::isInterrupted()) return total();
    traces.writePass(p, 1, "(tri2quad,doQuadsJoiningTris_MetrixBased,counter=", total());

    bool cleanupStopped = false;
    cleanups += cleanupUntilSettled(surface, &cleanupStopped, &merges);
    raise(0.02);
    if (fc_run_control::isInterrupted()) return total();
    traces.writePass(p, 2, "(tri2quad,QuadsCleanup,counter=", total());

    if (config().getInt("smooth_in_meshing", 1) > 0) {
      const double share = smoothingShare(p);
      // Smoothing reports its progress inside this pass's share. From pass 3 on the share is 0, so
      // smoothing still runs but the fraction does not move.
      fc_run_control::pushSubRange(fraction, fraction + share);
      const int steps = fc_smooth2::smoothNodes(surface, 6, kFanSeenBit);
      fc_run_control::popSubRange();
      fraction += share;
      fc_run_control::setStageFraction(fraction);
      if (fc_run_control::isInterrupted()) return total();
      fc_smooth2::freezeAllNodes(surface);
      if (config().getInt("message_level", 1) >= 1)
        fc_out_log::message(fc_out_log::MK_INFO, "meshingTriToQuad, smoothing steps = " + std::to_string(steps),
                            fc_out_log::TO_BOTH);
    }
    traces.writePass(p, 3, "(tri2quad,smoothing_done,counter=", total());
    previous = passStart;
    // A clean-up that stopped at its bound would try the same refused
    // changes again in every further pass.
    if (cleanupStopped) break;
  }

  // This runs after a settle-limit or clean-up break as well, but not after an interrupt, which
  // returns at once.
  fc_mark::markRidge4QuadEdges(surface, ridgeAngle);
  surface.nodes->clearMarkOnChildren(MARK_SMOOTH_COLD);
  traces.write("08.02", "(tri2quad,counter=", total());
  // Clearing MARK_DIRECTIVE_EDGE also removes the atom-link marks set at the start.
  fc_mark::markAllFaceEdges(surface, MARK_DIRECTIVE_EDGE | MARK_PROTECTED, false);
  fc_run_control::setStageFraction(1.0);
  return total();
}

}  // namespace fc_mesh

namespace fc_mesh_cleanup {

// Joins triangle f with neighbour g when neither is in a quad, the shared edge carries none of
// kBoundedNoDiagonal, and all four outer edges carry a kBoundingEdge mark. Each face makes at most
// one join, the first that joinQuad accepts. Returns the number of joins.
int QuadsBoundedByMarkedEdges(Facet<R3>& facet, const QuadShapeLimits& limits, std::uint8_t reachedBits) {
  try {
    int made = 0;
    if (const de_list* list = facet.faces->children())
      for (DE* child : *list) {
        Face<R3>* f = static_cast<Face<R3>*>(child);
        if (f->quadEdge >= 0) continue;
        for (int i = 0; i < 3; ++i) {
          const FaceEdge across = f->neighbours[i];
          Face<R3>* g = across.face;
          // Edge i is the diagonal; f's edges i+1 and i+2 and g's edges e+1 and e+2 are the quad's
          // outer edges.
          if (g == nullptr || g->quadEdge >= 0 || (f->edgeMarks[i] & kBoundedNoDiagonal)) continue;
          const int e = across.edge;
          if (!(f->edgeMarks[(i + 1) % 3] & kBoundingEdge) || !(f->edgeMarks[(i + 2) % 3] & kBoundingEdge) ||
              !(g->edgeMarks[(e + 1) % 3] & kBoundingEdge) || !(g->edgeMarks[(e + 2) % 3] & kBoundingEdge))
            continue;
          if (f->joinQuad(i, &limits, 0, 0)) {
            // Clears the reached bits on the quad's four corners: the three of f and g's corner
            // e+2, the one off the shared edge.
            for (int k = 0; k < 3; ++k) f->cornerNode(k)->state &= static_cast<std::uint8_t>(~reachedBits);
            g->cornerNode((e + 2) % 3)->state &= static_cast<std::uint8_t>(~reachedBits);
            ++made;
            break;
          }
        }
      }
    return made;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_cleanup.10912254");
  }
}

}  // namespace fc_mesh_cleanup

namespace fc_tpl2 {

// Returns the existing a-b edge when there is one. Otherwise it flips the edge opposite a in a
// face whose neighbour across that edge has b as its third corner. Returns false when no such face
// exists, the dihedral test fails or flipEdge refuses.
bool connectNodesByFlip(Node<R3>* a, Node<R3>* b, EdgeFaces* edge) {
  try {
    if (a == nullptr || b == nullptr) fc_out_log::fail();
    const EdgeFaces direct(a, b, 1);
    if (direct.hasFace()) {
      if (edge != nullptr) *edge = direct;
      return true;
    }
    // The face around a whose edge opposite a has b beyond it.
    Face<R3>* face = nullptr;
    int o = 0;
    // slot is a's corner, so edge slot+1 is the edge opposite a, and corner edge+2 of the face
    // across is the node off that edge.
    for (const circular_connector* link = a->hub.next; link != &a->hub && face == nullptr; link = link->next) {
      if (link->ownerTypeId() != Face<R3>::kTypeId) continue;
      Face<R3>* f = static_cast<Face<R3>*>(link->owner);
      const int opposite = (link->slot + 1) % 3;
      const FaceEdge across = f->neighbours[opposite];
      if (across.face != nullptr && across.face->cornerNode((across.edge + 2) % 3) == b) {
        face = f;
        o = opposite;
      }
    }
    if (face == nullptr) return false;
    double cosine = 0.0;
    // The flip is tried only when the cosine can be measured and is at most -0.7071067811865476.
    if (!fc_geom_measure::faceEdgeDihedralCosine(*face, o, cosine) || cosine > -0.7071067811865476) return false;
    if (!flipEdge(1, FLIP_NORMALS_ONLY, face, o, MARK_DIRECTIVE_EDGE, nullptr, nullptr)) return false;
    if (edge != nullptr) {
      const EdgeFaces made(a, b, 1);
      if (!made.hasFace()) fc_out_log::fail();
      *edge = made;
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.151032142");
  }
}

}  // namespace fc_tpl2
