#pragma once
// Metric-based quad joining: pairs of neighbouring free triangles joined into
// quads, best pair first. A pair scores by how close its quad's corners come
// to right angles (0 to 1) plus 0.85 for each of its four outer edges that
// carries a bit of the mark mask, so quads line up along marked lines and
// grow outward from quads already made (with MARK_QUAD in the mask). The
// candidates wait in the score queue of the clean-up (quad_cleanup.h); after
// a join only the edges of the triangles next to the new quad are scored
// again, and an entry that scores differently when it comes up is dropped.
//
//   const std::uint64_t mask = MARK_QUAD | MARK_DIRECTIVE_EDGE | MARK_RIDGE4QUAD | MARK_REQUIRED;
//   while (fc_mesh_cleanup::doQuadsJoiningTris_MetrixBased(surface, nullptr, nullptr, mask, &limits) > 0) {}

#include <cstdint>
#include <utility>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/quad_shape.h"
#include "surface/pipeline/quad_cleanup.h"

namespace fc_mesh_cleanup {

// How queueFaceJoinCandidates meets an edge: in the first fill every
// interior edge once (from the triangle in which it runs from its end with
// the larger id), in an update once per visited set.
enum JoinQueueMode : int { JOIN_FIRST_FILL = 0, JOIN_UPDATE = 1 };

// The node-id pairs (larger id first) an update has scored.
using VisitedPairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Joins triangle pairs into quads, best score first, until no candidate is
// left; the shape test of the limits decides which pairs may join. edgeFilter
// (on the diagonal's word) and faceFilter (on both triangles' words) narrow
// the candidates when given. The number of quads made; the corners of each
// lose the state bits of reachedBits.
int doQuadsJoiningTris_MetrixBased(Facet<R3>& facet, const MarkFilter* edgeFilter, const MarkFilter* faceFilter,
                                   std::uint64_t markMask, const QuadShapeLimits* limits,
                                   std::uint8_t reachedBits = 0);

// Queues the candidates of every free triangle in face order (first fill);
// the number queued.
int queueAllJoinCandidates(const QuadShapeLimits* limits, Facet<R3>& facet, const MarkFilter* edgeFilter,
                           const MarkFilter* faceFilter, std::uint64_t markMask, CleanupQueue& queue);

// Queues the candidates of the free triangles of the list in list order,
// each edge at most once for the call; the number queued.
int requeueJoinCandidates(const QuadShapeLimits* limits, const std::vector<Face<R3>*>& faces,
                          const MarkFilter* edgeFilter, const MarkFilter* faceFilter, std::uint64_t markMask,
                          CleanupQueue& queue);

// Queues the candidates of one free triangle: its edges towards another free
// triangle that pass the filters and carry no mark a diagonal must not
// (MARK_REQUIRED, MARK_RIDGE, MARK_RIDGE4QUAD, MARK_QUAD, user and automatic
// feature marks). visited is used in update mode only. The number queued.
int queueFaceJoinCandidates(const QuadShapeLimits* limits, Face<R3>* face, JoinQueueMode mode,
                            VisitedPairs* visited, const MarkFilter* edgeFilter, const MarkFilter* faceFilter,
                            std::uint64_t markMask, CleanupQueue& queue);

// Whether the two free triangles on the edge a-b may join, and the score of
// their quad; kind receives CLEANUP_JOIN. Refused for a border edge, an edge
// a diagonal must not be, a face that fails the filter or is in a quad, an
// edge that fails the edge filter (seen from the face in which it runs a to
// b), a quad that fails the shape test, or a score not above 0.
bool evaluateJoin(const QuadShapeLimits* limits, const MarkFilter* edgeFilter, const MarkFilter* faceFilter,
                  double& score, int& kind, const DEHandle& a, const DEHandle& b, std::uint64_t markMask);

// How close the quad p0..p3 (in cyclic order) comes to right angles: 1 for a
// rectangle, falling with its corner angle farthest from 90 degrees to 0 at
// 0 or 180 degrees.
double quadAngleScore(const R3& p0, const R3& p1, const R3& p2, const R3& p3);

}  // namespace fc_mesh_cleanup
