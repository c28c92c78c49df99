/*
 * Defines the members of meshpositionT that need the mesh elements: placing a position on a face,
 * and reading the feature marks and vertex node of a vertex or edge position. The face-only
 * members are compiled for both R3 and R2.
 */
#include "surface/topology/meshposition.h"

#include "core/elements.h"
#include "core/mark_bits.h"
#include "services/out_log.h"

template <class P>
void meshpositionT<P>::setOnFace(const P& at, Face<P>* face, int kind, int index) {
  if (kind < LOCATION_IN_FACE || kind > LOCATION_AT_VERTEX) fc_out_log::fail();
  point = at;
  // Keeps bit 4, puts the kind in bits 5 to 7 and the index in bits 0 to 3. For example, kind 4
  // and index 2 with bit 4 set give 0x10 | 0x80 | 0x02 = 0x92.
  location = static_cast<std::uint8_t>((location & 0x10) | (kind << 5) | (index & 0x0f));
  ownerKind = OWNER_FACE;
  spaceKind = SPACE_SURFACE;
  owner = face;
}

template <class P>
void meshpositionT<P>::initOnFace(const P& at, Face<P>* face, int kind, int index) {
  // Copied first: `at` may be this position's own point.
  const P given = at;
  point = P{};
  setOnFace(given, face, kind, index);
}

template <class P>
bool meshpositionT<P>::isOnFeature() const
  requires std::same_as<P, R3>
{
  constexpr std::uint64_t featureBits = MARK_RIDGE | MARK_RIDGE_USER | MARK_FEATURE_USER;
  if (spaceKind != SPACE_SURFACE || ownerKind != OWNER_FACE || owner == nullptr) return false;
  const Face<R3>* face = static_cast<const Face<R3>*>(owner);
  const int i = localIndex();
  switch (locationKind()) {
    case LOCATION_ON_EDGE:
      // The index field can hold up to 15, so values of 3 or more are rejected before indexing the
      // three edges.
      return i < 3 && (face->edgeMarks[i] & featureBits) != 0;
    case LOCATION_AT_VERTEX: {
      const Node<R3>* node = i < 3 ? face->cornerNode(i) : nullptr;
      return node != nullptr && (node->mark & featureBits) != 0;
    }
    default:
      return false;
  }
}

template <class P>
Node<P>* meshpositionT<P>::vertexNode() const
  requires std::same_as<P, R3>
{
  if (owner == nullptr || locationKind() != LOCATION_AT_VERTEX) return nullptr;
  const int i = localIndex();
  switch (ownerKind) {
    case OWNER_NODE:
      return static_cast<Node<R3>*>(owner);
    case OWNER_FACE:
      return i < 3 ? static_cast<const Face<R3>*>(owner)->cornerNode(i) : nullptr;
    case OWNER_CELL:
      return i < 4 ? static_cast<const Cell*>(owner)->node(i) : nullptr;
    default:
      return nullptr;
  }
}

// The explicit instantiation for R2 leaves out the members constrained to R3.
template struct meshpositionT<R3>;
template struct meshpositionT<R2>;
