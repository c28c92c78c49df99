/*
 * Pairs two neighbouring triangle faces into a quad and answers quad-level questions about the
 * pair. Both faces store in quadEdge the index of their shared diagonal edge, which is negative
 * when the face is unpaired. The face with the smaller id is the lead. Quad corners 0..2 and edges
 * 0..1 are read from the lead, starting after its diagonal, and corner 3 and edges 2..3 are read
 * from the partner, so callers address a quad with 0..3 and a lone triangle with 0..2. Joining
 * marks both faces and their outer edges with MARK_QUAD and sends a kind-4 event to two corners of
 * each face.
 */
#include "core/quad.h"

#include "core/mark_bits.h"
#include "geometry/quad_shape.h"

namespace {

// Marks that a quad's diagonal must not carry.
constexpr std::uint64_t kNoDiagonal = MARK_REQUIRED | MARK_RIDGE | MARK_RIDGE4QUAD | MARK_QUAD |
                                      MARK_RIDGE_USER | MARK_FEATURE_USER | MARK_FEATURE_AUTO;

// A null face is a failure here, so every quad query raises for a null face instead of answering
// false.
bool inQuad(const Face<R3>* face) {
  if (!face) fc_out_log::fail();
  return face->quadEdge >= 0;
}

void notifyQuadChanged(Node<R3>* node) {
  if (!node) return;
  DEEvent event;
  event.kind = 4;
  node->notify(event, 0);
}

// The lead face with its diagonal index q, and the partner with its index d
// of the diagonal (read from the lead's neighbour entry); partner null when
// the entry is gone.
struct QuadParts {
  Face<R3>* lead = nullptr;
  int q = 0;
  Face<R3>* partner = nullptr;
  int d = 0;
};

// This is called only after inQuad has passed, so lead is never null. The partner and its diagonal
// index come from the lead's neighbour entry across q.
QuadParts partsOf(const Face<R3>* face) {
  QuadParts parts;
  parts.lead = quad::leadFace(face);
  parts.q = parts.lead->quadEdge;
  const FaceEdge diagonal = parts.lead->neighbours[parts.q];
  parts.partner = diagonal.face;
  parts.d = diagonal.edge;
  return parts;
}

}  // namespace

template <class P>
bool Face<P>::joinQuad(int i, const QuadShapeLimits* shapeLimits, std::uint64_t edgeBits, std::uint64_t faceBits)
  requires std::same_as<P, R3>
{
  try {
    // An index out of range raises; every other refusal below answers false and leaves the faces
    // unchanged.
    if (i < 0 || i > 2) fc_out_log::fail();
    if (quadEdge >= 0) return false;
    Face* const other = neighbours[i].face;
    if (!other || other->quadEdge >= 0) return false;
    // An edge carrying any kNoDiagonal mark is refused as the diagonal, and this is tested before
    // any state changes.
    if (edgeMarks[i] & kNoDiagonal) return false;
    if (shapeLimits && !fc_mesh_measure::quadShapeAccepted(this, i, *shapeLimits)) return false;
    quadEdge = static_cast<std::int8_t>(i);
    // The partner's index is the edge number recorded on its side, so the two values can differ:
    // edge 2 here may be edge 0 there.
    other->quadEdge = static_cast<std::int8_t>(neighbours[i].edge);
    for (Face* f : {this, other}) {
      f->mark |= faceBits | MARK_QUAD;
      for (int e = 0; e < 3; ++e) {
        if (e == f->quadEdge) continue;
        // With no extra bits, an edge shared with another quad already has all it needs.
        const Face* const across = f->neighbours[e].face;
        // The diagonal itself is skipped above, so it never receives MARK_QUAD from this loop.
        if (edgeBits == 0 && across && across->quadEdge >= 0) continue;
        f->setEdgeMark(e, edgeBits | MARK_QUAD, true, true);
      }
    }
    for (Face* f : {this, other}) {
      // (quadEdge + 1) % 3 is an end of the diagonal and (quadEdge + 2) % 3 is the corner off it,
      // which are the corners isDiagonalNode reads.
      notifyQuadChanged(f->cornerNode((f->quadEdge + 1) % 3));
      notifyQuadChanged(f->cornerNode((f->quadEdge + 2) % 3));
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("face.1251213");
  }
}
template bool Face<R3>::joinQuad(int, const QuadShapeLimits*, std::uint64_t, std::uint64_t);

namespace quad {

Face<R3>* leadFace(const Face<R3>* face) {
  try {
    if (!inQuad(face)) return nullptr;
    Face<R3>* const self = const_cast<Face<R3>*>(face);
    const Face<R3>* const partner = face->quadPartner();
    // A partner absent from the neighbour entry leaves the face as its own lead. Otherwise the ids
    // decide, so both faces of a pair name the same lead.
    if (!partner || face->id < partner->id) return self;
    return const_cast<Face<R3>*>(partner);
  } catch (...) {
    fc_out_log::rethrowTagged("quad.3259211");
  }
}

bool cornerOf(const Face<R3>* face, int i, Face<R3>*& outFace, int& outCorner) {
  outFace = nullptr;
  outCorner = -1;
  if (!inQuad(face) || i < 0 || i > 3) return false;
  const QuadParts parts = partsOf(face);
  // With q = 1, the lead gives corners 2, 0, 1 for i = 0, 1, 2. Corner 3 is the partner's corner
  // (d + 2) % 3, the one off its diagonal, and it is absent when the partner is gone.
  if (i < 3) {
    outFace = parts.lead;
    outCorner = (i + parts.q + 1) % 3;
  } else if (parts.partner) {
    outFace = parts.partner;
    outCorner = (parts.d + 2) % 3;
  }
  return outFace != nullptr;
}

bool edgeOf(const Face<R3>* face, int i, Face<R3>*& outFace, int& outEdge) {
  outFace = nullptr;
  outEdge = -1;
  if (!inQuad(face) || i < 0 || i > 3) return false;
  const QuadParts parts = partsOf(face);
  // With q = 0 and d = 2, quad edges 0 and 1 are lead edges 1 and 2, and quad edges 2 and 3 are
  // partner edges 0 and 1. The diagonal never appears.
  if (i < 2) {
    outFace = parts.lead;
    outEdge = (i + parts.q + 1) % 3;
  } else if (parts.partner) {
    outFace = parts.partner;
    outEdge = (i + parts.d - 1) % 3;
  }
  return outFace != nullptr;
}

Node<R3>* pairedNode(const Face<R3>* face, int i) {
  try {
    Face<R3>* owner;
    int corner;
    return cornerOf(face, i, owner, corner) ? owner->cornerNode(corner) : nullptr;
  } catch (...) {
    fc_out_log::rethrowTagged("quad.3259211");
  }
}

Node<R3>* node(const Face<R3>* face, int i) {
  try {
    // A quad face takes 0..3 and answers null out of range; a lone face takes 0..2 and raises out
    // of range.
    if (inQuad(face)) return pairedNode(face, i);
    if (i < 0 || i > 2) fc_out_log::fail();
    return face->cornerNode(i);
  } catch (...) {
    fc_out_log::rethrowTagged("quad.575321");
  }
}

Face<R3>* neighbour(const Face<R3>* face, int i) {
  try {
    if (inQuad(face)) {
      // A failure here is tagged twice, first with the inner tag and then with the outer one.
      try {
        Face<R3>* owner;
        int edge;
        return edgeOf(face, i, owner, edge) ? owner->neighbours[edge].face : nullptr;
      } catch (...) {
        fc_out_log::rethrowTagged("quad.3259711");
      }
    }
    if (i < 0 || i > 2) fc_out_log::fail();
    return face->neighbours[i].face;
  } catch (...) {
    fc_out_log::rethrowTagged("quad.575421");
  }
}

void setEdgeMark(Face<R3>* face, int i, std::uint64_t bits) {
  try {
    Face<R3>* owner = face;
    int edge = i;
    if (inQuad(face)) {
      // An index with no mapping, including 2 or 3 when the partner is gone, raises instead of
      // marking nothing.
      if (!edgeOf(face, i, owner, edge)) fc_out_log::fail();
    } else if (i < 0 || i > 2) {
      fc_out_log::fail();
    }
    owner->setEdgeMark(edge, bits, true, true);
  } catch (...) {
    fc_out_log::rethrowTagged("quad.775321");
  }
}

void setMark(Face<R3>* face, std::uint64_t bits, bool set) {
  try {
    if (!face) fc_out_log::fail();
    face->setMark(bits, set);
    // The partner gets the same change, so both halves of a quad change together.
    if (Face<R3>* const partner = face->quadPartner()) partner->setMark(bits, set);
  } catch (...) {
    fc_out_log::rethrowTagged("quad.375321");
  }
}

Face<R3>* joinOnEdge(Node<R3>* a, Node<R3>* b) {
  try {
    const EdgeFaces sides(a, b, 1);
    // Both sides must hold a face. The join is made from the side-0 face, and if it refuses, the
    // answer is null.
    if (!sides.side[0].face || !sides.side[1].face) return nullptr;
    Face<R3>* const face = sides.side[0].face;
    if (!face->joinQuad(sides.side[0].edge, nullptr, 0, 0)) return nullptr;
    // The lead is returned, and it may be the other face.
    return leadFace(face);
  } catch (...) {
    fc_out_log::rethrowTagged("quad.3259211");
  }
}

bool nodeTouchesQuad(const Node<R3>* node) {
  try {
    if (!node) fc_out_log::fail();
    for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next)
      if (link->ownerTypeId() == IDT_FACE && static_cast<const Face<R3>*>(link->owner)->quadEdge != -1) return true;
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("Quad.12463374");
  }
}

bool isDiagonalNode(const Face<R3>* face, const Node<R3>* node) {
  try {
    if (!inQuad(face)) return false;
    const int q = face->quadEdge;
    // Corners q and q + 1 are the ends of the diagonal. An unpaired face or a null node answers
    // false.
    return node && (face->cornerNode(q) == node || face->cornerNode((q + 1) % 3) == node);
  } catch (...) {
    fc_out_log::rethrowTagged("quad.325321");
  }
}

void syncQuadEdgeMarks(Face<R3>* face) {
  try {
    if (!face) fc_out_log::fail();
    for (int i = 0; i < 3; ++i) {
      bool wanted;
      // A quad face wants MARK_QUAD on its two outer edges only: quadEdge 2 gives edges 0 and 1
      // set and edge 2 cleared. An unpaired face wants the mark exactly on the edges that border a
      // quad.
      if (face->quadEdge >= 0) {
        wanted = i != face->quadEdge;
      } else {
        const Face<R3>* const across = face->neighbours[i].face;
        wanted = across && across->quadEdge >= 0;
      }
      // Only edges whose mark differs from the wanted state are rewritten.
      if (face->edgeHasMark(i, MARK_QUAD) != wanted) face->setEdgeMark(i, MARK_QUAD, wanted, true);
    }
  } catch (...) {
    fc_out_log::rethrowTagged("quad.3215321");
  }
}

}  // namespace quad
