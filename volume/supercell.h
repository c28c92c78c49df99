#pragma once
// Supercells: groups of tetrahedra of a volume mesh that together form one
// hexahedron, prism or pyramid. The tetrahedra stay in the mesh; the record
// names them and its corner nodes, and each member cell points back to it.
//
// A shared record: any layer may include this header, and it includes only
// core. Its members (volume/supercell.cpp and supercell_topology.cpp) belong
// to the bottom layer, because the core's cells and edges read them; the
// hex-dominant conversion that builds supercells lives with the volume mesher.

#include <cstdint>
#include <stdexcept>

#include "core/math.h"
#include "core/ring.h"

class Cell;
template <class P> class Node;

enum supercell_kind : std::int32_t {
  SUPERCELL_TET = 0,
  SUPERCELL_HEX = 1,
  SUPERCELL_PRISM = 2,
  SUPERCELL_PYRAMID = 3,
  SUPERCELL_NONE = 4,  // a record not yet filled
};

// Constant tables of the element kinds, indexed by kind (0 tet, 1 hex,
// 2 prism, 3 pyramid); -1 fills the unused positions.
namespace fc_supercell_tables {

inline constexpr int numNodes[4] = {4, 8, 6, 5};
inline constexpr int numEdges[4] = {6, 12, 9, 8};
inline constexpr int numFaces[4] = {4, 6, 5, 5};
inline constexpr int numTriangles[4] = {4, 12, 8, 6};
inline constexpr int numQuads[4] = {0, 6, 3, 1};

// Corners of each face, ordered so that the normal points out of the
// element; -1 fills the fourth position of a triangle and the rows a kind
// does not have. Cell::localTopology reads it.
inline constexpr int faceCorners[4][6][4] = {
    {{1, 2, 3, -1}, {0, 3, 2, -1}, {0, 1, 3, -1}, {0, 2, 1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
    {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}},
    {{0, 2, 1, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}, {-1, -1, -1, -1}},
    {{0, 3, 2, 1}, {0, 1, 4, -1}, {1, 2, 4, -1}, {2, 3, 4, -1}, {3, 0, 4, -1}, {-1, -1, -1, -1}},
};

// Corner pairs of the edges, in edge order.
inline constexpr int edges[4][12][2] = {
    {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}},
    {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 4}, {2, 4}, {3, 4}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}},
};

// Edges of each face of the hexahedron and the prism, in the order of the
// face's corners (Cell::localTopology gives the corners).
inline constexpr int hexFaceEdges[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 9, 4, 8},
                                           {1, 10, 5, 9}, {2, 11, 6, 10}, {3, 8, 7, 11}};
inline constexpr int prismFaceEdges[5][4] = {{2, 1, 0, -1}, {3, 4, 5, -1}, {0, 7, 3, 6}, {1, 8, 4, 7}, {2, 6, 5, 8}};

// The three neighbour corners of each corner and the edges to them, in the
// same order (the pyramid's apex has four and is not listed).
inline constexpr int hexCornerNeighbours[8][3] = {{1, 3, 4}, {2, 0, 5}, {3, 1, 6}, {0, 2, 7},
                                                  {7, 5, 0}, {4, 6, 1}, {5, 7, 2}, {6, 4, 3}};
inline constexpr int hexCornerEdges[8][3] = {{0, 3, 8}, {1, 0, 9}, {2, 1, 10}, {3, 2, 11},
                                             {7, 4, 8}, {4, 5, 9}, {5, 6, 10}, {6, 7, 11}};
inline constexpr int prismCornerNeighbours[6][3] = {{1, 2, 3}, {2, 0, 4}, {0, 1, 5}, {5, 4, 0}, {3, 5, 1}, {4, 3, 2}};
inline constexpr int prismCornerEdges[6][3] = {{0, 2, 6}, {1, 0, 7}, {2, 1, 8}, {5, 3, 6}, {3, 4, 7}, {4, 5, 8}};
inline constexpr int pyramidCornerNeighbours[4][3] = {{1, 3, 4}, {2, 0, 4}, {3, 1, 4}, {0, 2, 4}};
inline constexpr int pyramidCornerEdges[4][3] = {{0, 3, 4}, {1, 0, 5}, {2, 1, 6}, {3, 2, 7}};

// Names of the kinds: full, short, plural and adjective.
inline constexpr const char* kindNames[4] = {"tetrahedron", "hexahedron", "prism", "pyramid"};
inline constexpr const char* kindShortNames[4] = {"tet", "hex", "prism", "pyramid"};
inline constexpr const char* kindPluralNames[4] = {"tets", "hexes", "prisms", "pyramids"};
inline constexpr const char* kindAdjectives[4] = {"tetrahedral", "hexahedral", "prismatic", "pyramidal"};

}  // namespace fc_supercell_tables

// The faces of a candidate whose two triangles are two faces of one flat
// tetrahedron lying on the face: bit f for face f (0..5). A position of 6
// or more is refused with std::out_of_range.
class SliverFaces {
 public:
  bool test(int f) const { return (bits >> check(f)) & 1u; }
  void set(int f, bool on = true) {
    const unsigned b = 1u << check(f);
    bits = on ? (bits | b) : (bits & ~b);
  }
  bool any() const { return bits != 0; }

 private:
  static int check(int f) {
    if (f < 0 || f >= 6) throw std::out_of_range("invalid bitset<N> position");
    return f;
  }
  std::uint8_t bits = 0;
};

// A hexahedron, prism or pyramid proposed by a search. tri lists the
// boundary triangles face by face in the kind's face order (one entry for a
// triangular face, two for a quadrilateral one, sharing the face's
// diagonal), each a member cell inside and its face on the boundary.
struct SupercellCandidate {
  std::int32_t kind = SUPERCELL_NONE;
  CellFace tri[12];
  Node<R3>* nodes[8] = {};
  SliverFaces sliverFaces;
};

class supercell {
 public:
  static constexpr int inlineMemberCount = 6;

  supercell() = default;
  supercell(const supercell&) = delete;
  supercell& operator=(const supercell&) = delete;
  ~supercell();

  // Releases the members: their edges become unclassified (kind 4), their
  // supercell pointer and kind and protection marks are cleared, and a heap
  // member array is freed. Count and kind stay; the caller frees the record.
  void dissolve();

  // The relation of local corners a and b in an element of the kind: 0 the
  // same, 1 an edge, 2 opposite corners of a quadrilateral face, 3 opposite
  // corners of a hexahedron. Fails for a kind outside 0..3 or a corner
  // outside the kind.
  static int edgeKind(int kind, int a, int b);
  // Number of corners of the kind (4, 8, 6, 5); 0 for another kind.
  static int cornerCount(int kind);
  // Number of faces of the kind (4, 6, 5, 5) and of corners of its face f
  // (3 or 4); 0 for another kind or face.
  static int faceCount(int kind);
  static int faceSize(int kind, int f);

  // The face of this supercell, in face order, that holds the three corners
  // of face f of the cell; -1 when the cell is no member, when the cell
  // across f is a member too (an inner face) or when no face holds them.
  int faceOfTetFace(const Cell* cell, int f) const;

  // The hex-dominant conversion's constructors and checks
  // (volume/supercell_create.cpp; only the volume mesher calls them).
  //
  // Groups the cells inside the candidate's boundary into a new supercell;
  // null, leaving the mesh as it was (but for edge kinds read on the way),
  // when the candidate does not form a conforming element.
  static supercell* create(const SupercellCandidate& c);
  // create, after moving each sliver face whose flat tetrahedron another
  // supercell has taken onto the cells behind that tetrahedron.
  static supercell* createFromCandidate(const SupercellCandidate& c);
  // For each face of the supercell its boundary triangles in member order
  // (one for a triangular face, two for a quadrilateral); unused slots null.
  // Fails when a boundary triangle lies on no face or a face gets too many.
  void boundaryTrianglesByFace(CellFace out[6][2]) const;
  // fc_supercell::validate of the record's kind and corners.
  bool validate(R3* centroidOut) const;

  // Corners in the kind's local numbering; the first 4, 8, 6 or 5 are used.
  Node<R3>* nodes[8] = {};
  Cell* inlineMembers[inlineMemberCount] = {};  // emptied by dissolve
  Cell** members = inlineMembers;  // the inline store, or a heap array for more than six
  std::uint8_t count = 0;          // member cells; the first is the head
  std::int32_t kind = SUPERCELL_NONE;
};

// Progress of the hex-dominant conversion, set by the volume driver around
// it: the cells to group (0 outside the conversion) and those done so far
// (-1 before the first).
extern std::int64_t hexProgressTotal;
extern std::int64_t hexProgressCount;

namespace fc_supercell {

// The corners of an element of the kind in their local order: true when the
// centroid (written to centroidOut when given) lies strictly on the inner
// side of every face, off its plane beyond rounding, each quadrilateral face
// tested by its four corner triangles. An element that passes can be divided
// into cells from its centroid, none of them flat. Kind 0 passes at once.
// volume/supercell_create.cpp.
bool validate(int kind, Node<R3>* const nodes[], R3* centroidOut);

}  // namespace fc_supercell
