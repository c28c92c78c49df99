#pragma once
// Type ids of the mesh objects, their names and masks, and checked casts from
// DE to the concrete classes. The casts are run-time type checks, so a pooled
// element whose destructor has run (its slot holds a plain DE) casts to null.

#include <cstdint>
#include <string>

#include "core/math.h"

class DE;
template <class P> class Node;
class Edge;
template <class P> class EdgeWire;
template <class P> class Face;
class Cell;
template <class P> class Facet;
class Mesh;
template <class T> class ContTyped;

enum IDT : int {
  IDT_NULL = 0,          // "IDT_NULL": DE itself, and every destroyed element
  IDT_CONT = 1,          // "cont"
  IDT_CONT_TYPED = 2,    // "cont_typed": every ContTyped<T>
  IDT_R3_MESH = 3,       // "r3::mesh": Mesh
  IDT_R2_MESH = 4,       // "r2::mesh": Facet<R2>
  IDT_FACET = 5,         // "facet": Facet<R3>
  IDT_R2_WIRE = 6,       // "r2::wire": Wire<R2>
  IDT_R3_WIRE = 7,       // "r3::wire": Wire<R3>
  IDT_R3_CELL = 8,       // "r3::cell": Cell
  IDT_R2_CELL = 9,       // "r2::cell": Face<R2>
  IDT_FACE = 10,         // "face": Face<R3>
  IDT_R2_EDGEWIRE = 11,  // "r2::edgewire": EdgeWire<R2>
  IDT_R3_EDGEWIRE = 12,  // "r3::edgewire": EdgeWire<R3>
  IDT_EDGE = 13,         // "edge": Edge
  IDT_R2_NODE = 14,      // "r2::node": Node<R2>
  IDT_R3_NODE = 15,      // "r3::node": Node<R3>
};

namespace de {

inline constexpr int typeIdCount = 16;

// The one-bit mask of a type id: 1 << (id - 1); 0 for IDT_NULL.
constexpr std::uint32_t typeMaskOf(int typeId) {
  return typeId <= 0 ? 0u : (std::uint32_t{1} << (typeId - 1));
}

// The name of a type id ("IDT_NULL" for 0); fails for an id outside 0..15.
const std::string& typeNameOf(int typeId);

// The id of an exact (case-sensitive) type name; 0 for "IDT_NULL", "" and
// any unknown name.
int typeIdByName(const std::string& name);

// Checked casts: the object as the class, or null (null input, other class,
// destroyed element).
Node<R3>* toNodeR3(DE* object);
Node<R2>* toNodeR2(DE* object);
Edge* toEdge(DE* object);
Face<R3>* toFaceR3(DE* object);
Face<R2>* toFaceR2(DE* object);
Cell* toCell(DE* object);
Facet<R3>* toFacetR3(DE* object);
Facet<R2>* toFacetR2(DE* object);
Mesh* toMesh(DE* object);
ContTyped<Node<R3>>* toContTypedNodeR3(DE* object);
ContTyped<Node<R2>>* toContTypedNodeR2(DE* object);
ContTyped<Face<R3>>* toContTypedFaceR3(DE* object);
ContTyped<Face<R2>>* toContTypedFaceR2(DE* object);
ContTyped<EdgeWire<R3>>* toContTypedEdgeWireR3(DE* object);
ContTyped<EdgeWire<R2>>* toContTypedEdgeWireR2(DE* object);
ContTyped<Edge>* toContTypedEdge(DE* object);
ContTyped<Cell>* toContTypedCell(DE* object);

}  // namespace de
