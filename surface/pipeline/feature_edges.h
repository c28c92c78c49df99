#pragma once
// Feature edges and ridge lines: the stage that marks the edges the mesh must
// keep (open borders, user feature lines, sharp edges) with their corners,
// traces the ridge lines along them, drops the lines or stretches of lines
// that would force needlessly small elements, and leaves the final marks and
// lines for the node frames and the atom sowing.
//
//   ridgelinecont lines;
//   fc_mesh_edgelines::findRefinedRidgeEdges(facet, lines, sizing, TraceOutput{});

#include <cstdint>

#include "core/mesh.h"
#include "surface/pipeline/sizing_result.h"
#include "surface/pipeline/trace_files.h"
#include "surface/topology/ridgeline.h"

namespace fc_mesh_edgelines {

// The marks a marking pass sets: on every feature edge, on every node that
// has one, and on corner nodes. Any of them may be 0.
struct FeatureMarks {
  std::uint64_t edge = 0;
  std::uint64_t lineNode = 0;
  std::uint64_t corner = 0;
};

// Marks the feature edges for the edge angle (radians): open edges, edges
// carrying a bit of force, and edges across which the surface turns by at
// least the angle; never an edge carrying a bit of skip, nor a quad's
// diagonal. Then, when m has a node mask, marks the nodes by the edges
// marked in this call: every one gets m.lineNode; line ends, junctions,
// nodes carrying a bit of nodeMask and turns of at least the corner angle
// (radians) get m.corner. With reset, m's edge and node marks are cleared
// everywhere first. The number of edges marked plus the corners marked.
unsigned markFeatureEdges(Facet<R3>& facet, double edgeAngle, double cornerAngle, const FeatureMarks& m,
                          std::uint64_t force, std::uint64_t skip, std::uint64_t nodeMask, bool reset);

// Replaces the lines of the container by the lines along the MARK_REQUIRED
// edges: from each MARK_REQUIRED node (the last in node order first) to the
// next one, a MARK_REQUIRED node without such edges as a line of its own,
// then the closed loops left; every line classified. The number of edges
// taken into lines.
unsigned buildRidgeLines(ridgelinecont& lines, Facet<R3>& facet);

// The stage: rewrites MARK_REQUIRED, MARK_RIDGE and MARK_RIDGECORNER from the
// user marks, the borders, the sharp edges at ridge_angle and the peaks,
// builds the lines into the container, drops short concave lines and, with a
// positive minimal-size ratio, the stretches that run too near lines of
// higher priority (splitting edges where a stretch ends inside one), then
// marks and builds again without them. The lines left carry no atom
// positions. Trace files 02.1 and 02.2. The number of edges of the short
// lines dropped plus the number of stretches dropped; on an interrupt it
// returns at once, before the lines are rebuilt.
unsigned findRefinedRidgeEdges(Facet<R3>& facet, ridgelinecont& lines, const SizingResult& sizing,
                               const fc_mesh::TraceOutput& trace);

}  // namespace fc_mesh_edgelines
