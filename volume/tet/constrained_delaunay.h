#pragma once
// The constrained tetrahedral mesh of a closed surface: its nodes inserted
// into the box mesh, its edges and triangles restored (with Steiner points
// where flips get stuck), the restored boundary checked, and the cells
// outside it deleted. Steiner points are new surface points, so the work runs
// in passes that start again from the insertion until none is added.
//
//   int atEdges = 0, atFaces = 0;
//   if (fc_mesh3::doConstrainedMesh_Delaunay(mesh, surface, 0, &atEdges, &atFaces, nullptr) != 0) ...  // failed

#include <cstdint>
#include <string>

#include "core/mark_bits.h"
#include "core/mesh.h"

namespace fc_mesh3 {

// The passes allowed for a surface whose distinct edges run from shortest to
// longest: trunc(longest / shortest) x 100, at most 10000; 100 without edges.
int maxConstrainedPasses(double shortest, double longest, bool hasEdges);

// Makes the mesh (the box mesh with its spatial hash, forwarding open)
// conform to the surface. 0 on success and when interrupted; else the
// number of surface points not inserted, of edges not restored, or 1 or
// more for faces that could not be restored or checked. The Steiner nodes
// left on surface edges and inside surface faces go to the outputs.
int doConstrainedMesh_Delaunay(Mesh* mesh, Facet<R3>* surface, int traceLevel, int* steinerAtEdges,
                               int* steinerAtFaces, const std::string* tracePath);

// Inserts the surface nodes without twin (nodes) and the face atoms without
// node (faceAtoms) into the mesh with fc_mesh3::insertNode (mode, minShape,
// snapFilter), links each to its new node and marks the node with nodeMarks
// (and a face atom's with its Steiner kind); with unmark, the restoration
// marks around a node inserted without constraint are cleared with the four
// masks. The number attempted and not inserted (0 when interrupted).
int insertSurfaceNodes(Mesh* mesh, Facet<R3>* surface, bool nodes, bool faceAtoms, int mode, bool unmark,
                       const double* minShape, std::uint64_t nodeMarks, const MarkFilter* snapFilter,
                       std::uint64_t faceEdgeMask, std::uint64_t edgeMask, std::uint64_t faceMask,
                       std::uint64_t cellFaceMask);

// Deletes the cells the filter selects (with the edges and nodes they leave
// free and unlocked); their number.
int deleteMarkedCells(Mesh* mesh, const MarkFilter* filter);

// Clears MARK_FIXED and MARK_REQUIRED in every cell face word.
void clearCellFaceMarks(Mesh* mesh);

// The repeats of the edge phase allowed in the whole stage, over all its
// passes (each puts a Steiner node in): the larger of 1000 and the
// surface's distinct edges.
int maxEdgePhaseRepeats(int distinctEdges);

// The work of those repeats: each examines again every surface edge still
// missing (flips that try to restore it, a box query and crossing tests for
// its split point), so a stage that leaves hundreds missing while each
// Steiner node restores about one (a wall far thinner than the cells, which
// a hex-dominant run's quads can take past the thin-sheet check) works as the
// square of the surface. The examinations of the whole stage are capped at
// this many for each distinct surface edge (at least 16 edges counted).
// Ordinary parts stay below it: a hollow box whose wall is twenty times
// thinner than the cells meshes with 2.5, a plate half as thick as the
// cells, meshed with its own long triangles (skip_nodes), with 17; walls
// some hundreds of times thinner want a round for every missing edge, the
// square of the surface. Only a cap reached ends the stage, and only while
// edges are still missing.
inline constexpr std::int64_t kMissingWorkPerEdge = 32;
std::int64_t maxMissingEdgeWork(int distinctEdges);

// Benchmark and test seam: while it points somewhere, the constrained passes
// add there the seconds of their parts (two clock readings per part) and
// count their passes, the Steiner nodes they insert, the cells their
// searches for the split points of missing links keep and the links the
// Steiner insertions try to make by flips; nothing while null.
// A positive repeatCap replaces the cap of maxEdgePhaseRepeats, a positive
// passCap the pass limit of maxConstrainedPasses, a positive missingWorkCap
// the cap of maxMissingEdgeWork.
struct ConstrainedPhases {
  double nodes = 0.0;     // surface node insertion
  double edges = 0.0;     // edge phases, Steiner insertion included
  double faces = 0.0;     // face phases
  double deletion = 0.0;  // check, inside and outside, outer cells deleted
  double removal = 0.0;   // Steiner node removal
  int passes = 0;
  int steinerInserted = 0;
  std::int64_t linkCells = 0;
  std::int64_t steinerLinkTries = 0;
  int repeatCap = 0;
  int passCap = 0;
  std::int64_t missingWorkCap = 0;
};
extern ConstrainedPhases* constrainedPhases;

}  // namespace fc_mesh3
