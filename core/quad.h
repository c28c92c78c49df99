#pragma once
// Quads: a pair of neighbouring triangles joined across their shared edge,
// the diagonal. The lead face of a quad is the triangle with the smaller id;
// quad corners and edges are numbered from it, so both triangles answer the
// same. With lead L (quad edge index q) and partner P (index d):
//   quad corners 0, 1, 2, 3 = L corner q+1, L corner q+2, L corner q, P corner d+2
//   quad edges   0, 1, 2, 3 = L edge q+1, L edge q+2, P edge d+1, P edge d+2
// (indices mod 3). A face outside a quad answers as the triangle it is.
//
// Member operations that belong here (declared with Face): Face::joinQuad,
// Face::quadPartner; Face::splitQuad lives with the face's destructor.
//
// fc_mesh::flipElementNodes lives here too, beside the quads whose corner
// order it serves; the rest of fc_mesh is the surface pipeline
// (surface/pipeline/).

#include <cstdint>

#include "core/elements.h"
#include "services/out_log.h"

namespace quad {

// The triangle of the face's quad with the smaller id; null when the face is
// in no quad. A face whose partner entry is gone leads itself.
Face<R3>* leadFace(const Face<R3>* face);
// The triangle and its corner that are quad corner i (0..3); false with
// (null, -1) when the face is in no quad.
bool cornerOf(const Face<R3>* face, int i, Face<R3>*& outFace, int& outCorner);
// The triangle and its edge that are quad edge i (0..3); false with (null,
// -1) when the face is in no quad.
bool edgeOf(const Face<R3>* face, int i, Face<R3>*& outFace, int& outEdge);
// The node at quad corner i; null when the face is in no quad.
Node<R3>* pairedNode(const Face<R3>* face, int i);
// The node at quad corner i in a quad, else at triangle corner i.
Node<R3>* node(const Face<R3>* face, int i);
// The face across quad edge i in a quad, else across triangle edge i.
Face<R3>* neighbour(const Face<R3>* face, int i);
// Sets the bits on quad edge i (triangle edge i outside a quad) and its twin.
void setEdgeMark(Face<R3>* face, int i, std::uint64_t bits);
// Sets or clears the bits on the face and on its quad partner.
void setMark(Face<R3>* face, std::uint64_t bits, bool set);
// Joins the two faces at the edge a-b into a quad (no shape test, no extra
// bits); its lead face, or null when the edge has not two faces or the join
// is refused.
Face<R3>* joinOnEdge(Node<R3>* a, Node<R3>* b);
// True when a face around the node is in a quad.
bool nodeTouchesQuad(const Node<R3>* node);
// True when the face is in a quad and the node is an end of its diagonal.
bool isDiagonalNode(const Face<R3>* face, const Node<R3>* node);
// Brings MARK_QUAD on the face's edges in line with the pairing around it:
// a paired face wants it on every edge but its diagonal, an unpaired one on
// the edges whose face across is paired. Only the edges whose bit differs
// change, each together with its twin.
void syncQuadEdgeMarks(Face<R3>* face);

}  // namespace quad

namespace fc_mesh {

// Reverses the orientation of an element's node list in place, by the cell
// type code of the exchange buffers: 2 segment (swap 0, 1), 3 triangle (swap
// 1, 2), 4 quadrilateral (reverse), 5 tetrahedron (swap 2, 3); any other code
// leaves it. Works on node pointers and on node indices alike.
template <class T> void flipElementNodes(int typeCode, T* nodes) {
  try {
    if (typeCode < 2 || typeCode > 5) return;
    if (!nodes) fc_out_log::fail();
    auto swap = [nodes](int i, int j) {
      T kept = nodes[i];
      nodes[i] = nodes[j];
      nodes[j] = kept;
    };
    switch (typeCode) {
      case 2: swap(0, 1); break;
      case 3: swap(1, 2); break;
      case 4: swap(0, 3); swap(1, 2); break;
      case 5: swap(2, 3); break;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.312113");
  }
}

}  // namespace fc_mesh
