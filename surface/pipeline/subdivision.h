#pragma once
// Subdivision of a surface of triangles and quads. One level puts a node at
// the centre of every refined element and at the middle of each of its
// sides: a lone triangle becomes six triangles, which join into three quads
// where the shape allows, a quad becomes four quads. Faces next to refined
// ones only receive the nodes on their shared sides; their triangles are
// improved by flips and joined into quads where they can. A face that
// carries MARK_FIXED before the call is not refined (and carries it again
// afterwards).
//
// Mode 0 places the new nodes flat, at the straight centres and midpoints.
// Mode 1 (the pipeline, after meshing at 2^levels times the size) puts them
// on the input surface: walked from a corner's atom over the clone, along
// the feature chain for a required edge, each new node getting an atom of
// its own there.
//
//   fc_mesh::subdivide(surface, 1, 0);  // the subdivide request's flat level

#include <cstdint>

#include "core/mesh.h"
#include "surface/pipeline/surface_pipeline.h"
#include "surface/topology/atom.h"
#include "surface/topology/meshposition.h"
#include "surface/topology/tripole.h"

namespace fc_mesh {

// Runs `levels` levels of subdivision in mode 0 (flat) or 1 (on the clone,
// through the nodes' atoms). levels <= 0 only turns the marks as a run
// would: faces without MARK_FIXED keep none, the others keep it. Before each
// level the faces it will make are predicted (predictedSubdivisionFaces); a
// prediction that passes the budget (when given) ends the call there.
void subdivide(Facet<R3>& facet, int levels, int mode, ElementBudget* budget = nullptr);

// The faces the facet would have after `levels` levels (levels >= 1): lone
// triangles x 6 plus quad faces x 4 for the first level, x 4 for each
// further one. A count past 2^64 - 1 answers 2^64 - 1.
std::uint64_t predictedSubdivisionFaces(const Facet<R3>& facet, int levels);

// Walks from the atom straight towards the target over the surface the atom
// sits on, for the distance between them, stopping on a feature line.
// positionOut receives the position reached and frameOut (when given) the
// frame there. False when the target is the atom's own point, the walk fails
// or stops on a feature line, or (with frameOut) the frame there is not a
// full surface frame.
bool traverseFromAtom(const atom<R3>& a, const R3& target, meshposition* positionOut, tripole<R3>* frameOut);

// The largest cosine of the triangle's three corner angles, and at least 0:
// 0.5 for an equilateral triangle.
double triangleMaxCornerCosine(const R3* a, const R3* b, const R3* c);

}  // namespace fc_mesh
