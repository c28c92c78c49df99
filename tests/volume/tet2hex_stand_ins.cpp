// A stand-in for the pyramid step, which the conversion driver calls: it
// counts its calls and makes the number of pyramids the test asks for.

#include "volume/tet2hex_stand_ins.h"

#include "volume/pyramids.h"

namespace pyramid_stand_in {
int calls = 0;
int result = 0;
}  // namespace pyramid_stand_in

namespace fc_mesh_hex {

int createPyramids(Mesh*) {
  ++pyramid_stand_in::calls;
  return pyramid_stand_in::result;
}

}  // namespace fc_mesh_hex
