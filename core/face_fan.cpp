/*
 * Computes the angles a face fan spans at its centre node and splits that span into unit
 * directions of equal angle. computeAngles adds up each face's corner angle at the centre and
 * measures the gap between the two bounding spokes. divideByAngle runs computeAngles first when
 * anglesValid is false. It then walks the faces in order, keeping the angle passed so far, and
 * turns each face's outgoing spoke about that face's normal to reach each target angle. Any
 * exception from either method is rethrown through fc_out_log::rethrowTagged.
 */
#include "core/face_fan.h"

#include <cmath>

#include "services/out_log.h"

void FaceFan::computeAngles() {
  try {
    // Cleared first, so a null centre or a face without the centre as a corner leaves the flag
    // false.
    anglesValid = false;
    if (!centre) return;
    totalAngle = 0.0;
    gapAngle = 0.0;
    for (const Face<R3>* face : faces) totalAngle += face->cornerAngle(face->cornerOf(centre));
    if (!faces.empty()) {
      const Face<R3>* const last = faces.back();
      const Face<R3>* const first = faces.front();
      // Corner (k + 2) mod 3 is the far end of the last face's incoming spoke, and (k + 1) mod 3
      // is the far end of the first face's outgoing spoke.
      const R3 u = fc_math::sub(last->cornerPoint((last->cornerOf(centre) + 2) % 3), centre->point);
      const R3 w = fc_math::sub(first->cornerPoint((first->cornerOf(centre) + 1) % 3), centre->point);
      gapAngle = std::acos(fc_math::cosAngle(u, w));
    }
    anglesValid = true;
  } catch (...) {
    fc_out_log::rethrowTagged("FaceFan.1265490");
  }
}

void FaceFan::divideByAngle(int count, bool includeStart, std::vector<R3>& directions) {
  try {
    directions.clear();
    if (!centre || count <= 0) return;
    if (!anglesValid) computeAngles();
    const double total = totalAngle;
    const R3 c = centre->point;
    int i = 1;
    double passed = 0.0;  // A: the angle of the faces already passed
    for (std::size_t at = 0; at < faces.size() && i <= count; ++at) {
      const Face<R3>* const face = faces[at];
      const int k = face->cornerOf(centre);
      const double reached = passed + face->cornerAngle(k);  // B
      const R3 spokeEnd = face->cornerPoint((k + 1) % 3);
      if (at == 0 && includeStart) {
        R3 d = fc_math::sub(spokeEnd, c);
        if (fc_math::setLength(d, 1.0)) directions.push_back(d);
      }
      // Target i is i/(count + 1) of the total angle. For example, count 2 and a 270° total give
      // targets 90° and 180°. With faces of 60° and 90°, the first face ends at 60°, so no target
      // falls in it. The second face covers 60° to 150°, so 90° is placed there by turning 30°
      // from its spoke.
      for (double g = (double(i) / (count + 1)) * total; i <= count && reached >= g;
           g = (double(i) / (count + 1)) * total) {
        R3 p = spokeEnd;
        R3 normal;
        // Without a normal the spoke is not turned, and its own direction is used.
        if (face->unitNormal(normal)) fc_math::rotateAroundAxis(p, c, normal, g - passed);
        R3 d = fc_math::sub(p, c);
        if (fc_math::setLength(d, 1.0)) directions.push_back(d);
        ++i;
      }
      passed = reached;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("FaceFan.1265590");
  }
}
