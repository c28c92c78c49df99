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

#include "core/math.h"

class Cell;
template <class P> class Node;

enum supercell_kind : std::int32_t {
  SUPERCELL_TET = 0,
  SUPERCELL_HEX = 1,
  SUPERCELL_PRISM = 2,
  SUPERCELL_PYRAMID = 3,
  SUPERCELL_NONE = 4,  // a record not yet filled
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

  // Corners in the kind's local numbering; the first 4, 8, 6 or 5 are used.
  Node<R3>* nodes[8] = {};
  Cell* inlineMembers[inlineMemberCount] = {};
  Cell** members = inlineMembers;  // the inline store, or a heap array for more than six
  std::uint8_t count = 0;          // member cells; the first is the head
  std::int32_t kind = SUPERCELL_NONE;
};

// Progress of the hex-dominant conversion, set by the volume driver around
// it: the cells to group (0 outside the conversion) and those done so far
// (-1 before the first).
extern int hexProgressTotal;
extern int hexProgressCount;
