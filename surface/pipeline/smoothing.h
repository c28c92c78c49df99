#pragma once
// Optimisation smoothing of a surface mesh of triangles and quads: each node
// in turn moves, over the surface, to lower an objective made of the inverse
// qualities of its elements (shape, size against the node's size, and the
// bend of the surface between neighbouring elements). A node's atom on the
// clone of the input surface walks there, so every moved node stays on the
// input surface and takes the frame field's frame at its new place.
//
// A node that its relaxation leaves in place is marked cold (MARK_SMOOTH_COLD
// with its state bits 0x01 and 0x40) and skipped while it stays cold: a move
// of the node or of a neighbour clears the mark, a change of its ring or its
// quads clears the state bits (DE::notify), and either brings it back.
// Nodes with MARK_REQUIRED or MARK_RIDGE never move and are never marked.
//
//   fc_smooth2::thawAllNodes(surface);
//   const int moves = fc_smooth2::smoothNodes(surface, 6);

#include <cstdint>

#include "core/mesh.h"

namespace fc_smooth2 {

// The corners of one element of a node: a lone triangle (3 corners in face
// order) or a quad (4 corners in quad order), the points with the relaxed
// node's corner at its test point.
struct SmoothElement {
  int count = 3;
  Node<R3>* nodes[4] = {nullptr, nullptr, nullptr, nullptr};
  R3 points[4]{};
  int nodeCorner = 0;  // the relaxed node's corner
};

// Squared edge lengths (edge i from corner i to corner i + 1, cyclic), the
// signed doubled corner areas and, for a quad, the spread angle between the
// normals of its opposite corner triangles.
struct ElementGeometry {
  double squaredLengths[4] = {0, 0, 0, 0};
  double areas[4] = {0, 0, 0, 0};
  double spread = 0.0;
};

// The tuning of a relaxation; smoothNodes passes weight 1.
struct RelaxParameters {
  double weight = 1.0;
};

// Up to `passes` passes over the nodes in node order, stopping after a pass
// that moved none; reports progress every 1000 nodes and asks the interrupt
// check after every node it relaxes (an interrupt returns at once). The
// number of node moves. A node moved and its neighbours lose the state bits
// of reachedBits.
int smoothNodes(Facet<R3>& facet, int passes, std::uint8_t reachedBits = 0);

// Moves the node to lower nodeObjective: a descent direction from central
// differences along the frame's tangents, a Newton step along it and five
// fixed steps, three quarters of the best, then up to 8 walks over the
// surface halving the length, the first that lowers the objective without a
// curvature jump taken. A walk's end is not taken either where it would
// leave a triangle of the node's ring with a corner below 10 degrees, or a
// quad folded past ridge_angle_for_quad, the limit the joins use, or not
// convex (unless that triangle or quad was as bad already and gets no
// worse). False, the node in place, when it has no faces, no atom with a
// full surface frame, no neighbour at a distance, or no try succeeds. A node
// move refused after its atom moved is an internal error.
bool relaxNode(Node<R3>* node, const RelaxParameters& parameters);

// The mean over the node's elements (a quad once) of elementObjective,
// weighted up where the surface folds at the node's face (the smallest
// dihedral angle through a barrier), with the node at testPoint when one is
// given. refNormal (when given) signs the element areas. False when the node
// has no face.
bool nodeObjective(Node<R3>* node, const R3* testPoint, const R3* refNormal, double& out);

// A triangle's inverse quality, or a quad's weighted up by how far it folds
// across its diagonals. size <= 0: no size deviation.
double elementObjective(const SmoothElement& element, double size, const R3* refNormal);

// The element's squared edge lengths, corner areas (negative where the
// corner's normal points against refNormal) and quad spread.
void elementGeometry(const SmoothElement& element, const R3* refNormal, ElementGeometry& out);

// The inverse quality of the element (1 for an equilateral triangle or a
// square of the size): edges and areas first rescaled where the corner
// atoms' normals turn by more than the curvature allows, then the shape
// measure times the size deviation of the edges (size > 0 only). A quad is
// the mean of its three corners other than the one opposite the node. A
// corner without an atom gives its edges no curvature factor.
double elementInverseQuality(const SmoothElement& element, const ElementGeometry& geometry, double size);

// 1 / barrier(0.005, q) of the shape measure q: 2 sqrt 3 A / (l0^2 + l1^2 +
// l2^2) for a triangle (count 3), 2 A / (la^2 + lb^2) for a quad corner
// (count 2); A the signed doubled area.
double inverseShapeQuality(const double* squaredLengths, int count, double area);

// x + 2 e^2 / (2e + x) for x >= 0, 2 e^2 / (2e - x) below: e at 0, near x
// for large x, falling towards 0 for very negative x, always positive.
double barrier(double e, double x);

// Marks every node without MARK_REQUIRED or MARK_RIDGE cold, state bits
// included, so that the next smoothing moves only nodes whose surroundings
// change in between.
void freezeAllNodes(Facet<R3>& facet);

// Clears MARK_SMOOTH_COLD on every node without MARK_REQUIRED or MARK_RIDGE.
void thawAllNodes(Facet<R3>& facet);

}  // namespace fc_smooth2
