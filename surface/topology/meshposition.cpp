#include "surface/topology/meshposition.h"

#include "services/out_log.h"

template <class P>
void meshpositionT<P>::setOnFace(const P& at, Face<P>* face, int kind, int index) {
  if (kind < LOCATION_IN_FACE || kind > LOCATION_AT_VERTEX) fc_out_log::fail();
  point = at;
  location = static_cast<std::uint8_t>((location & 0x10) | (kind << 5) | (index & 0x0f));
  ownerKind = OWNER_FACE;
  spaceKind = SPACE_SURFACE;
  owner = face;
}

template struct meshpositionT<R3>;
template struct meshpositionT<R2>;
