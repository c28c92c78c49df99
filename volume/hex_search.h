#pragma once
// The hexahedron and prism search of the hex-dominant conversion: groups of
// tetrahedra that together fill a hexahedron or a prism, found corner by
// corner from every edge and either turned into supercells at once or
// collected as candidates, ranked by merit, for the conversion to apply.
//
// An element is found from its highest-id corner only: every corner the
// search proposes has a smaller id than the root, and positive orientation
// with the outward walks fixes the order of the others.
//
//   Tet2HexSelector strict{6, 12, 0.3};
//   int made = fc_hex::createHexSupercells(mesh, fc_hex::SEARCH_CREATE, &strict, nullptr);

#include <bitset>
#include <cstdint>
#include <map>

#include "core/elements.h"
#include "core/mesh.h"
#include "volume/supercell.h"

// ---------------------------------------------------------------------------
// What the search needs from the supercell creation and the quadrilateral
// face recognition. They are declared here, in the narrowest form the search
// calls, until their own files land beside the supercell record; then these
// declarations give way to those files' headers.

// A supercell to be: its corners, and its boundary triangles face by face in
// the kind's face order (one for a triangular face, the two halves of a
// quadrilateral face in turn), each as the face of the member tetrahedron
// that lies inside.
struct SupercellCandidate {
  std::int32_t kind = SUPERCELL_NONE;
  CellFace tri[12];
  Node<R3>* nodes[8] = {};
  // Bit f: the two triangles of quadrilateral face f are faces of one flat
  // tetrahedron lying on that face.
  std::bitset<6> sliverFaces;
};

// One quadrilateral that can close a corner: its two triangles as faces of
// the cells inside, the diagonal between them and the two sides at its fourth
// corner.
struct QuadFace {
  Edge* diagonal = nullptr;
  Edge* coveredDiagonal = nullptr;  // a flat tetrahedron's other diagonal, else null
  Edge* sideA = nullptr;            // first leg's far node to the fourth corner
  Edge* sideB = nullptr;            // fourth corner to the second leg's far node
  CellFace tri[2];
  Node<R3>* corner = nullptr;
  int diagonalIndex = 0;
  std::uint8_t sliver = 0;
};

namespace fc_hex {

inline constexpr int maxCornerQuads = 50;

// The quadrilaterals (P, A0, Q, A1) that close the corner of e1 = P-A0 and
// e2 = P-A1, with Q of smaller id than exclude[0] and none of the four
// exclusions; at most maxCornerQuads records, in discovery order.
int findCornerQuads(Node<R3>* p, Edge* e1, Edge* e2, Node<R3>* const exclude[4], QuadFace out[]);
// The two mesh triangles that make the quadrilateral (q0, q1, q2, q3), given
// with its normal pointing out of the element; out may be null.
bool findQuadTriangles(Node<R3>* q0, Node<R3>* q1, Node<R3>* q2, Node<R3>* q3, QuadFace* out);
// Both splits of the quadrilateral fold by at most 45 degrees.
bool isQuadFlat(Node<R3>* a, Node<R3>* b, Node<R3>* c, Node<R3>* d);
// Every corner angle of the quadrilateral passes the max_angle_for_quad test.
bool checkQuadAngles(Node<R3>* a, Node<R3>* b, Node<R3>* c, Node<R3>* d);
// Stands for supercell::createFromCandidate: the supercell of the candidate,
// or null when creation refuses it (the mesh is then unchanged).
supercell* createFromCandidate(const SupercellCandidate& candidate);

}  // namespace fc_hex

// ---------------------------------------------------------------------------
// The search.

// How strict a pass is: the least number of directive faces and directive
// edges of an element, and the least corner quality and shape measure.
// minDirectiveEdges equal to the element's edge count (12, 9) demands the
// directive mark on every edge while the element is built.
struct Tet2HexSelector {
  std::uint8_t minDirectiveFaces = 0;
  std::uint8_t minDirectiveEdges = 0;
  double minQuality = 0.0;
};

// The merit of a candidate; larger is better, compared in field order.
struct CandidateKey {
  std::uint8_t directiveFaces = 0;
  std::uint8_t directiveEdges = 0;
  double shape = 0.0;

  bool operator<(const CandidateKey& o) const {
    if (directiveFaces != o.directiveFaces) return directiveFaces < o.directiveFaces;
    if (directiveEdges != o.directiveEdges) return directiveEdges < o.directiveEdges;
    return shape < o.shape;
  }
};

// Candidates ascending by merit; an equal key goes after those already in, so
// that taking the map from its last entry backwards takes the later of two
// equals first.
using CandidateMap = std::multimap<CandidateKey, SupercellCandidate>;

namespace fc_hex {

enum SearchMode : int {
  SEARCH_COLLECT = 1,  // into the map; nothing is created
  SEARCH_CREATE = 2,   // a supercell at once for each element found
};

// Corner quality factors: a right corner with equal edges of a hexahedron,
// and a right prism corner on an equilateral base, measure 1.
inline constexpr double hexCornerFactor = 3.0;
inline constexpr double prismCornerFactor = 3.3019272488946267;
// Cosine of the largest corner angle of a prism's triangle and of the angles
// of its side edge: 135 degrees.
inline constexpr double cosMaxPrismAngle = -0.7071067811865476;

// Sets bit f of the candidate's sliver faces; out_of_range for f >= 6.
void setSliverFace(SupercellCandidate& candidate, int f, bool on);

// Hexahedra of the mesh that pass the selector: created (mode 2, the count
// made) or collected into the map (mode 1, returns 0). An interruption, checked
// at the first passing edge and every thousandth after it, returns the count
// so far.
int createHexSupercells(Mesh* mesh, int mode, const Tet2HexSelector* selector, CandidateMap* map);
// The same for prisms.
int createPrismSupercells(Mesh* mesh, int mode, const Tet2HexSelector* selector, CandidateMap* map);

}  // namespace fc_hex
