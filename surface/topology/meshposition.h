#pragma once
// Where a point lies on a mesh: the element that holds it and whether the
// point is inside it, on one of its edges or faces, or at one of its vertices.
//
// A shared record: any layer may include this header, and it includes only
// core. Its basic members are compiled into the bottom layer, since the core
// keeps one in every atom it holds; members that need a higher layer are defined in a file of that layer.

#include <concepts>
#include <cstdint>

#include "core/math.h"

template <class P> class Face;
template <class P> class Node;

// Location kinds (bits 5 to 7 of the location byte).
enum MeshLocationKind : int {
  LOCATION_UNSET = 0,
  LOCATION_IN_GRID_CELL = 1,
  LOCATION_IN_TETRA = 2,
  LOCATION_IN_FACE = 3,  // inside the triangle, or on face i of a tetrahedron
  LOCATION_ON_EDGE = 4,
  LOCATION_AT_VERTEX = 5,
};

// Owner kinds.
enum MeshOwnerKind : std::int32_t {
  OWNER_NONE = 0,
  OWNER_GRID_CELL = 1,
  OWNER_CELL = 2,
  OWNER_FACE = 3,
  OWNER_EDGE = 4,
  OWNER_NODE = 5,
};

// Space kinds.
enum MeshSpaceKind : std::int32_t { SPACE_UNSET = 0, SPACE_SURFACE = 1, SPACE_VOLUME = 3 };

template <class P> struct meshpositionT {
  P point{};
  void* owner = nullptr;  // Face, Cell, Edge, Node or ortho grid cell, as ownerKind says
  // Bits 0-3 the local index, bit 4 spare, bits 5-7 the location kind.
  std::uint8_t location = 0;
  std::int32_t ownerKind = OWNER_NONE;
  std::int32_t spaceKind = SPACE_UNSET;

  int locationKind() const { return location >> 5; }
  int localIndex() const { return location & 0x0f; }

  // Puts the position on the face: kind 3 inside, 4 on edge index, 5 at
  // corner index. Any other kind throws. Bit 4 is kept; no snapping.
  void setOnFace(const P& at, Face<P>* face, int kind, int index);
  // A fresh surface position: the point zeroed, then setOnFace (at a node,
  // kind 5 with the node's corner index in the face).
  void initOnFace(const P& at, Face<P>* face, int kind, int index);
  // A fresh volume position at the point in the ortho grid cell.
  void initInGridCell(const P& at, void* cell) {
    *this = meshpositionT{};
    point = at;
    owner = cell;
    location = LOCATION_IN_GRID_CELL << 5;
    ownerKind = OWNER_GRID_CELL;
    spaceKind = SPACE_VOLUME;
  }

  // A surface position on a face edge, or at a face vertex, whose mark word
  // carries MARK_RIDGE, MARK_RIDGE_USER or MARK_FEATURE_USER; false inside a
  // face and for every other position.
  bool isOnFeature() const
    requires std::same_as<P, R3>;
  // The node at a vertex position: the owner itself (owner kind 5), or corner
  // i of the owning face or tetrahedron; null for any other position.
  Node<P>* vertexNode() const
    requires std::same_as<P, R3>;
};

using meshposition = meshpositionT<R3>;
using meshpositionR2 = meshpositionT<R2>;
