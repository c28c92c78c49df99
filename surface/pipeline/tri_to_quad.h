#pragma once
// The tri-to-quad conversion: the triangle mesh of the atom triangulation
// becomes a quad-dominant mesh whose quads follow the atom links. Every link
// whose two atoms became nodes is marked on the mesh as a directive edge
// (made an edge by one flip where it is a diagonal); then passes of four
// steps run until a pass changes nothing: the triangle pairs that marked
// edges enclose are joined, the rest joined best pair first by a metric
// (quad_joining.h), valences cleaned up (quad_cleanup.h) and, with
// smooth_in_meshing, the nodes smoothed (smoothing.h).
//
//   const int operations = fc_mesh::meshingTriToQuad(surface, &run.atomLinks, traceLevel, tracePath);

#include <string>
#include <vector>

#include "core/mesh.h"
#include "core/ring.h"
#include "geometry/quad_shape.h"
#include "surface/pipeline/atom_triangulation.h"
#include "surface/pipeline/quad_cleanup.h"

namespace fc_mesh {

// The stage. links (may be null) are the atom links; each one made an edge
// is marked and gets marked = true. The quads made by both joins plus the
// clean-up changes. Trace files "08.00", "08.01.ipass_PP.stage_0" to
// "stage_3" and "08.02" (with the running total in their names) when
// traceLevel is not 0 and a path is given. An interrupt returns at the next
// check with the total so far, leaving the directive marks on the edges. The
// pass loop stops, with an alert, after 1000 passes.
int meshingTriToQuad(Facet<R3>& surface, std::vector<AtomLinkEdge>* links, int traceLevel,
                     const std::string& tracePath);

// The shape limits of the joins of the stage, from the configuration's
// cached cosines: the bounded join with ridge_angle_for_quad, max_angle_for_quad
// and cos 140 degrees at marked corners, both diagonals folding less; the
// metric join the same with any corner up to 179 degrees, cos 140 degrees at
// corners whose nodes carry MARK_REQUIRED or MARK_RIDGE.
QuadShapeLimits boundedJoinLimits();
QuadShapeLimits metricJoinLimits();

// The rounds after which a loop whose steps could undo each other stops.
inline constexpr int kSettleRoundLimit = 1000;

// The alert of a loop stopped by kSettleRoundLimit: "<loop> stopped after
// 1000 passes without settling".
void alertUnsettled(const char* loop);

// QuadsCleanup repeated until a call changes nothing, at most
// kSettleRoundLimit calls; the changes. A call stopped at its bound on the
// changes tried ends the repeats (another would try the same changes over
// again) and sets stoppedAtBound when given. merges (when given) carries
// the merge scores of earlier calls on the surface, whose changes since have
// all cleared fc_mesh_cleanup::kFanSeenBit where they reached.
int cleanupUntilSettled(Facet<R3>& surface, bool* stoppedAtBound = nullptr,
                        fc_mesh_cleanup::MergeScores* merges = nullptr);

}  // namespace fc_mesh

namespace fc_mesh_cleanup {

// Joins, face by face in container order, each free triangle with the first
// free neighbour (edges 0, 1, 2) across an edge that a diagonal may be (no
// MARK_DIRECTIVE_EDGE either) whose four outer edges all carry
// MARK_DIRECTIVE_EDGE, MARK_RIDGE4QUAD or MARK_REQUIRED and whose quad passes
// the shape test of the limits. The number of quads made; the corners of
// each lose the state bits of reachedBits.
int QuadsBoundedByMarkedEdges(Facet<R3>& facet, const QuadShapeLimits& limits, std::uint8_t reachedBits = 0);

}  // namespace fc_mesh_cleanup

namespace fc_tpl2 {

// Makes a and b neighbours: true at once when they share an edge; otherwise
// when they are the free corners of a triangle pair folding by at most 45
// degrees whose diagonal flips (never a MARK_DIRECTIVE_EDGE one). edge (when
// given) receives the edge a-b on success.
bool connectNodesByFlip(Node<R3>* a, Node<R3>* b, EdgeFaces* edge);

}  // namespace fc_tpl2
