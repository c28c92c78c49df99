// Type ids, names, masks and checked casts over every class of the element
// tree, including a slot whose element has been destroyed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/elements.h"
#include "core/link.h"
#include "core/mesh.h"
#include "core/type_id.h"

namespace {

// The checked casts, each answering the object as a DE (or null).
struct Cast {
  // Matched against Case::cast to find the one cast that should answer the object.
  const char* name;
  // Each lambda widens the cast's result back to DE*, so every cast can be compared against the
  // original object pointer.
  DE* (*apply)(DE*);
};

// There are seventeen casts. The wires and edge wires have none, so every cast must refuse them.
const Cast kCasts[] = {
    {"toNodeR3", [](DE* o) -> DE* { return de::toNodeR3(o); }},
    {"toNodeR2", [](DE* o) -> DE* { return de::toNodeR2(o); }},
    {"toEdge", [](DE* o) -> DE* { return de::toEdge(o); }},
    {"toFaceR3", [](DE* o) -> DE* { return de::toFaceR3(o); }},
    {"toFaceR2", [](DE* o) -> DE* { return de::toFaceR2(o); }},
    {"toCell", [](DE* o) -> DE* { return de::toCell(o); }},
    {"toFacetR3", [](DE* o) -> DE* { return de::toFacetR3(o); }},
    {"toFacetR2", [](DE* o) -> DE* { return de::toFacetR2(o); }},
    {"toMesh", [](DE* o) -> DE* { return de::toMesh(o); }},
    {"toContTypedNodeR3", [](DE* o) -> DE* { return de::toContTypedNodeR3(o); }},
    {"toContTypedNodeR2", [](DE* o) -> DE* { return de::toContTypedNodeR2(o); }},
    {"toContTypedFaceR3", [](DE* o) -> DE* { return de::toContTypedFaceR3(o); }},
    {"toContTypedFaceR2", [](DE* o) -> DE* { return de::toContTypedFaceR2(o); }},
    {"toContTypedEdgeWireR3", [](DE* o) -> DE* { return de::toContTypedEdgeWireR3(o); }},
    {"toContTypedEdgeWireR2", [](DE* o) -> DE* { return de::toContTypedEdgeWireR2(o); }},
    {"toContTypedEdge", [](DE* o) -> DE* { return de::toContTypedEdge(o); }},
    {"toContTypedCell", [](DE* o) -> DE* { return de::toContTypedCell(o); }},
};

// One object of every class, built through the container operations.
struct AllClasses {
  Facet<R3> facet3;
  Facet<R2> facet2;
  Mesh mesh;
  Wire<R3> wire3;
  Wire<R2> wire2;
  Node<R3>* node3 = nullptr;
  Node<R2>* node2 = nullptr;
  Face<R3>* face3 = nullptr;
  Face<R2>* face2 = nullptr;
  Edge* edge = nullptr;
  Cell* cell = nullptr;
  EdgeWire<R3>* edgeWire3 = nullptr;
  EdgeWire<R2>* edgeWire2 = nullptr;

  // Builds an R2 node in two steps: placement-new into a slot from allocate, then insertChild into
  // the pool.
  static Node<R2>* addNodeR2(ContTyped<Node<R2>>& pool, R2 p, int kind) {
    auto* node = ::new (pool.allocate()) Node<R2>(p, kind);
    pool.insertChild(node);
    return node;
  }

  // Each facet gets one face on three kind-2 nodes. The mesh gets a positive cell on four kind-4
  // nodes and a separate edge on two more. Each wire gets an edge wire that is allocated,
  // connected to two kind-1 nodes, and only then inserted.
  AllClasses() {
    auto& n3 = *facet3.nodes;
    node3 = n3.addNode(R3{0, 0, 0}, 2);
    face3 = facet3.addFace(node3, n3.addNode(R3{1, 0, 0}, 2), n3.addNode(R3{0, 1, 0}, 2));

    auto& n2 = *facet2.nodes;
    node2 = addNodeR2(n2, R2{0, 0}, 2);
    face2 = facet2.addFace(node2, addNodeR2(n2, R2{1, 0}, 2), addNodeR2(n2, R2{0, 1}, 2));

    auto& nm = *mesh.nodes;
    cell = mesh.createCell(nm.addNode(R3{0, 0, 0}, 4), nm.addNode(R3{1, 0, 0}, 4),
                           nm.addNode(R3{0, 1, 0}, 4), nm.addNode(R3{0, 0, 1}, 4), true);
    edge = mesh.createEdge(nm.addNode(R3{5, 0, 0}, 4), nm.addNode(R3{6, 0, 0}, 4));

    edgeWire3 = ::new (wire3.edgeWires->allocate()) EdgeWire<R3>();
    // Connected before insertChild, so the edge wire already has its nodes when it enters the
    // pool.
    fc_link::connectEdgeWireR3(edgeWire3, wire3.nodes->addNode(R3{0, 0, 0}, 1),
                               wire3.nodes->addNode(R3{1, 0, 0}, 1));
    wire3.edgeWires->insertChild(edgeWire3);

    edgeWire2 = ::new (wire2.edgeWires->allocate()) EdgeWire<R2>();
    fc_link::connectEdgeWireR2(edgeWire2, addNodeR2(*wire2.nodes, R2{0, 0}, 1),
                               addNodeR2(*wire2.nodes, R2{1, 0}, 1));
    wire2.edgeWires->insertChild(edgeWire2);
  }
};

TEST(CheckedCast, EveryClassAnswersItsIdNameMaskAndOnlyItsOwnCast) {
  AllClasses all;
  ASSERT_NE(all.face3, nullptr);
  ASSERT_NE(all.face2, nullptr);
  ASSERT_NE(all.cell, nullptr);
  ASSERT_NE(all.edge, nullptr);
  // A plain DE with no element type; it stands for id 0.
  DE root;

  struct Case {
    DE* object;
    int typeId;
    const char* typeName;
    const char* cast;  // the one cast that answers the object; null for none
  };
  // All nine containers share id 2 and the name "cont_typed"; only the casts tell them apart, by
  // the element type each one holds.
  const Case cases[] = {
      {&root, 0, "IDT_NULL", nullptr},
      {all.mesh.cells, 2, "cont_typed", "toContTypedCell"},
      {all.mesh.edges, 2, "cont_typed", "toContTypedEdge"},
      {all.mesh.nodes, 2, "cont_typed", "toContTypedNodeR3"},
      {all.facet3.nodes, 2, "cont_typed", "toContTypedNodeR3"},
      {all.facet3.faces, 2, "cont_typed", "toContTypedFaceR3"},
      {all.facet2.nodes, 2, "cont_typed", "toContTypedNodeR2"},
      {all.facet2.faces, 2, "cont_typed", "toContTypedFaceR2"},
      {all.wire3.edgeWires, 2, "cont_typed", "toContTypedEdgeWireR3"},
      {all.wire2.edgeWires, 2, "cont_typed", "toContTypedEdgeWireR2"},
      {&all.mesh, 3, "r3::mesh", "toMesh"},
      {&all.facet2, 4, "r2::mesh", "toFacetR2"},
      {&all.facet3, 5, "facet", "toFacetR3"},
      {&all.wire2, 6, "r2::wire", nullptr},
      {&all.wire3, 7, "r3::wire", nullptr},
      {all.cell, 8, "r3::cell", "toCell"},
      {all.face2, 9, "r2::cell", "toFaceR2"},
      {all.face3, 10, "face", "toFaceR3"},
      {all.edgeWire2, 11, "r2::edgewire", nullptr},
      {all.edgeWire3, 12, "r3::edgewire", nullptr},
      {all.edge, 13, "edge", "toEdge"},
      {all.node2, 14, "r2::node", "toNodeR2"},
      {all.node3, 15, "r3::node", "toNodeR3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeName);
    EXPECT_EQ(c.object->typeId(), c.typeId);
    EXPECT_EQ(c.object->typeName(), c.typeName);
    // The mask is checked against the table value for the same id, so every class must agree with
    // typeMaskOf.
    EXPECT_EQ(c.object->typeMask(), de::typeMaskOf(c.typeId));
    EXPECT_EQ(de::typeIdByName(c.typeName), c.typeId);
    for (const Cast& cast : kCasts) {
      // Only the cast named in the case may return the object; every other cast, and every cast
      // for root, the wires and the edge wires, must return null.
      const bool own = c.cast != nullptr && std::string(c.cast) == cast.name;
      EXPECT_EQ(cast.apply(c.object), own ? c.object : nullptr) << cast.name;
    }
  }
  // A null pointer yields null from every cast.
  for (const Cast& cast : kCasts) EXPECT_EQ(cast.apply(nullptr), nullptr) << cast.name;
}

TEST(CheckedCast, DestroyedElementFailsEveryCast) {
  Mesh mesh;
  Node<R3>* node = mesh.nodes->addNode(R3{1, 2, 3}, 4);
  DE* slot = node;
  delete node;
  // After delete, the slot answers as IDT_NULL, with mask 0 and no element flag, so every checked
  // cast refuses it.
  EXPECT_EQ(slot->typeId(), IDT_NULL);
  EXPECT_EQ(slot->typeMask(), 0u);
  EXPECT_EQ(slot->typeName(), "IDT_NULL");
  EXPECT_FALSE(slot->isElement());
  for (const Cast& cast : kCasts) EXPECT_EQ(cast.apply(slot), nullptr) << cast.name;
  // A new node in the same slot is a node again.
  Node<R3>* successor = mesh.nodes->addNode(R3{}, 4);
  // addNode hands out the freed slot again, and the new node passes toNodeR3.
  ASSERT_EQ(static_cast<DE*>(successor), slot);
  EXPECT_EQ(de::toNodeR3(slot), successor);
}

}  // namespace
