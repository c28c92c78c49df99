#pragma once
// Making the triangles of a closed surface faces of the tetrahedral mesh once
// their edges are there. A triangle without atoms must be one cell face (a
// single 3-2 flip may create it); a triangle carrying atoms must be covered
// exactly by cell faces on its corners and atoms, chosen by marking the
// faces among its nodes and pruning folds, flat cells and dangling faces. A
// triangle that can't be restored may get a Steiner point where a mesh edge
// crosses it farthest from its edges, inserted as a node before the next try.
//
//   fc_mesh3::FaceRestoreCounts n;
//   fc_mesh3::restoreFacetFacesInMesh(mesh, surface, fc_mesh3::FaceRestoreMarks{}, true, false, true, n);

#include <cstdint>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/ring.h"

namespace fc_mesh3 {

// The dihedral cosine bound of the 3-2 flip that creates a triangle, cos(1 degree).
inline constexpr double kFaceRestoreBound = 0.9998476951563913;

// The masks of face restoration: what marks a surface node's twin (and a
// Steiner node), a restored surface triangle and its cell faces, and the four
// masks cleared around a node inserted without constraint (face-edge,
// mesh-edge, surface-face and cell-face words).
struct FaceRestoreMarks {
  std::uint64_t node = MARK_FIXED | MARK_REQUIRED;
  std::uint64_t faceDone = MARK_LOCAL1;
  std::uint64_t meshFace = MARK_REQUIRED;
  std::uint64_t invalidateFaceEdge = MARK_LOCAL1;
  std::uint64_t invalidateEdge = MARK_FIXED | MARK_REQUIRED;
  std::uint64_t invalidateFace = MARK_LOCAL1;
  std::uint64_t invalidateCellFace = MARK_REQUIRED;
};

// What one call of restoreFacetFacesInMesh did.
struct FaceRestoreCounts {
  bool needEdges = false;  // a Steiner node went in only without constraint
  int partitioned = 0;     // partitioned faces to execute
  int done = 0;            // triangles there before + partitioned faces defined
  int restored = 0;        // triangles restored now
  int failed = 0;          // triangles not restored + partitioned faces not defined
  int atoms = 0;           // Steiner atoms created on the surface
  int steiner = 0;         // Steiner nodes inserted into the mesh
};

// Walks the surface faces lacking marks.faceDone: a pure triangle is looked
// up or made by one 3-2 flip (never in test-only mode), a partitioned one
// (doPartitioned) covered by its cell faces; with allowSteiner a failed one
// gets a Steiner node and is tried again, 16 times at most (an alert counts
// the faces that reach it; they stay failed). Stops after a Steiner node
// needed the unconstrained insertion. Returns false, counts unwritten, when
// interrupted.
bool restoreFacetFacesInMesh(Mesh* mesh, Facet<R3>* facet, const FaceRestoreMarks& marks, bool doPartitioned,
                             bool testOnly, bool allowSteiner, FaceRestoreCounts& counts);

}  // namespace fc_mesh3

namespace fc_tpl3 {

// The cells of the triangle (a, b, c) after making it, when missing and not
// test-only, by the one 3-2 flip whose new cells stay within the bound (null:
// any). restored (when given) receives 1 exactly when it was missing and is
// there now.
FaceCells restoreFace(Node<R3>* const nodes[3], const double* bound, bool testOnly, std::uint8_t* restored);

}  // namespace fc_tpl3
