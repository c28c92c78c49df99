/*
 * Finds the atom that a walk over the surface reaches soonest from a position, among atoms on
 * faces gathered within r = size × factor of the start face. Atoms farther than r in a straight
 * line are skipped before the walk is tried; each remaining atom is walked to, and the strictly
 * shortest walk wins.
 */
#include "surface/topology/nearest_atom.h"

#include "geometry/mesh_search2.h"
#include "services/out_log.h"
#include "services/sys.h"
#include "surface/topology/path_length.h"

namespace fc_mesh_search2 {

atom<R3>* findNearestAtom(const meshposition& position, Face<R3>* startFace, double size, double factor,
                          const atom<R3>* excluded, double* lengthOut) {
  try {
    if (startFace == nullptr) return nullptr;
    const double r = size * factor;
    HandleIntMap faces;
    collectFacesWithinRadius(position.point, startFace, r, faces);
    // Frame mode 1 only when chords per circle is configured above zero.
    const int frameMode = fc_sys::sysEnv().configuration.chordsPerCircle > 0 ? 1 : 0;
    atom<R3>* nearest = nullptr;
    double nearestLength = 0.0;
    for (const HandleIntMap::Entry& e : faces) {
      const Face<R3>* face = static_cast<const Face<R3>*>(e.handle.object);
      for (atom<R3>* a : face->atoms) {
        if (a == excluded) continue;
        // The walk is dear: only atoms within reach in a straight line try it.
        if (fc_math::length(fc_math::sub(a->position.point, position.point)) > r) continue;
        double walked = 0.0;
        // Any result but 1 (past the limit, or a failed walk) skips the atom.
        if (findPathLength_usingTraverse(position, a->position.point, r, size, frameMode, &walked, nullptr) != 1)
          continue;
        // A tie keeps the atom found first.
        if (nearest == nullptr || walked < nearestLength) {
          nearest = a;
          nearestLength = walked;
        }
      }
    }
    // When no atom is reached, lengthOut is left untouched.
    if (nearest != nullptr && lengthOut != nullptr) *lengthOut = nearestLength;
    return nearest;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.12507754");
  }
}

}  // namespace fc_mesh_search2
