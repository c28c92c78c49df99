#pragma once
// Tri shredding: the input triangles brought to the requested size before
// the frame field is built. Edges much longer than the local node size are
// cut into pieces of about that size, then nodes much closer together than
// it are merged. Feature lines are respected: their nodes keep the
// unscaled target, feature edges are split in a pass of their own, and the
// flips of this stage never turn a feature edge.
//
//   fc_mesh::meshingTriShredding(facet, run.sizing, run.typeIniRefine, &run.budget);

#include "core/mesh.h"
#include "surface/pipeline/sizing_result.h"
#include "surface/pipeline/surface_pipeline.h"

namespace fc_mesh {

// The stage: splitLongEdges, then collapseCloseNodes until a call merges
// nothing, reporting the stage fractions 0, 0.5 + 0.1 k before merge call
// k, and 1. The faces added plus the nodes merged. Returns early, with what
// it did so far, on an interrupt or once the budget (when given) is passed.
unsigned meshingTriShredding(Facet<R3>& facet, const SizingResult& sizing, unsigned typeIniRefine,
                             ElementBudget* budget = nullptr);

// Splits every edge at least about twice its target length into pieces of
// about that length: the mean size of its ends, times 1 + (r - 1) / 2 for an
// edge with neither end on a feature line (at ridge_angle). Feature edges
// (at angle_shredding_edge_divide; open and user edges always are) go
// first, the other edges after them; each group is scanned until a scan
// splits nothing, faces made during a scan are visited in it, and flip
// sweeps (apex angle, feature edges kept) follow every split and every
// scan. A new node's size is h times the caller's ratio there. The
// number of faces added; 0 when interrupted (the scratch marks then stay).
// Stops once the budget (when given) is passed, with the faces added; and,
// with an alert, once the faces reach shreddingFaceFactor times about the
// most the sizes ask for (over each face, its area over an equilateral
// triangle's of its smallest corner size, plus its perimeter over that
// size) plus twice the faces it started with and 100, the run going on with
// the faces made (the corpus and the thin shapes of the sweep add at most
// 0.65 times those asked).
int splitLongEdges(Facet<R3>& facet, const SizingResult& sizing, unsigned typeIniRefine,
                   ElementBudget* budget = nullptr);

// How many times the faces the sizes ask for the splits may make.
inline constexpr double kShreddingFaceFactor = 8.0;
// Test seam: the factor splitLongEdges applies (kShreddingFaceFactor unless
// a test changes it).
extern double shreddingFaceFactor;

// Merges nodes closer than 0.3 times their mean size into a neighbour, the
// survivor staying where it is: never a corner of the feature lines (at
// angle_shredding_edge_remove) or a peak node, a node on a feature edge only
// along one, and only while the merged node's other neighbours stay within
// 1.5 times the mean size. A node absorbs at most two merges per call.
// Node scans repeat while one merges; flip sweeps (apex angle against fold,
// feature edges kept) follow every merge and every scan. The number of
// merges; 0 when interrupted (the scratch marks then stay).
int collapseCloseNodes(Facet<R3>& facet);

}  // namespace fc_mesh
