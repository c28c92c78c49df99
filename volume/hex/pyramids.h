#pragma once
// Closing the quadrilateral faces of hexahedra and prisms that border plain
// tetrahedra. Such a face is non-conforming: the supercell sees one
// quadrilateral, the cells outside see two triangles. It is closed from the
// outside by a pyramid (two tetrahedra sharing an apex whose faces make the
// quadrilateral): taken as found, made by an edge transformation, or made by
// inserting a new apex node. A supercell still left with a non-conforming
// face is divided around a centre node: one tetrahedron per boundary
// triangle, and a pyramid with the centre as apex on every conforming
// quadrilateral face.
//
// A quadrilateral face is passed as its two boundary triangles, the faces of
// two member cells of the supercell (or, with across unset, the faces of the
// two tetrahedra that are to form the pyramid, their apex opposite).
//
//   int made = fc_mesh_hex::createPyramids(mesh);

#include "core/elements.h"
#include "core/mesh.h"
#include "volume/hex/supercell.h"

namespace fc_mesh_hex {

// Bounds of the pyramid step: the pyramid shape in the first pass and in
// the later ones, the shape of the cells an apex insertion makes, and the
// worst dihedral cosine the edge transformation may leave.
inline constexpr double firstPassShape = 0.2;
inline constexpr double laterPassShape = 0.1;
inline constexpr double insertionShape = 0.1;
inline constexpr double flipWorstCosine = 0.08726646259971647;

// Marks with MARK_MESH1 the diagonals of the quadrilateral supercell faces
// that border a free cell; answers those whose both triangles do.
int markPyramidBaseDiagonals(Mesh* mesh);

// A pyramid supercell of the two tetrahedra (across the given faces with
// across set, else those of the faces) when they share the apex opposite
// their faces and those faces share an edge (diagonal, when given, must be
// it); with minShape, its shape must reach the bound. Null otherwise.
supercell* createPyramidFromTwoTets(const CellFace pair[2], Edge* diagonal, const double* minShape, bool across);

// The pyramid across the two faces after an edge transformation of the
// diagonal that gives both outside tetrahedra one apex, tried from the
// candidate apex of best shape down; null when none succeeds.
supercell* createPyramidByFlip(const CellFace pair[2], Edge* diagonal, const double* minShape);

// The two strategies above, then the insertion of a new apex node outside
// the face (insertBound the least shape of the cells it makes): true when a
// pyramid was made (*pyramid, *newNode null) or a node inserted (*newNode,
// *pyramid the pyramid made on it or null).
bool createPyramidInsertingApex(const CellFace pair[2], Edge* diagonal, const double* insertBound,
                                const double* minShape, Node<R3>** newNode, supercell** pyramid);

// Closes the non-conforming quadrilateral faces in three passes, then
// divides the hexahedra and prisms still left with one. Answers the
// pyramids made, those of the divisions included; 0 when no face needed
// closing. An interruption answers the count as of the last finished pass.
int createPyramids(Mesh* mesh);

}  // namespace fc_mesh_hex

// Replaces a hexahedron or prism that has a non-conforming quadrilateral
// face by a centre node at its centroid, one tetrahedron per boundary
// triangle and a pyramid on each conforming quadrilateral face
// (*pyramidsMade). Answers 0 when every face conforms (or the kind has no
// quadrilateral), -1 when a member is fixed, -3 when the centroid is not
// strictly inside every boundary triangle, else the sum of the face
// statuses (1 conforming, 2 not). Refusals leave the supercell whole.
int createPyramid_4_divide_supercell_inserting_node(supercell* s, int* pyramidsMade);
