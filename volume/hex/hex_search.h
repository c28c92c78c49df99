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

#include <cstdint>
#include <map>

#include "core/elements.h"
#include "core/mesh.h"
#include "volume/hex/quad_faces.h"
#include "volume/hex/supercell.h"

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

// Hexahedra of the mesh that pass the selector: created (mode 2, the count
// made) or collected into the map (mode 1, returns 0). An interruption, checked
// at the first passing edge and every thousandth after it, returns the count
// so far.
int createHexSupercells(Mesh* mesh, int mode, const Tet2HexSelector* selector, CandidateMap* map);
// The same for prisms.
int createPrismSupercells(Mesh* mesh, int mode, const Tet2HexSelector* selector, CandidateMap* map);

}  // namespace fc_hex
