/*
 * Walks a node's neighbours once, keeping the running smallest, largest and summed distance from a
 * reference point, and writes only the outputs the caller passes.
 */
#include "surface/pipeline/neighbour_distances.h"

#include <algorithm>

#include "core/elements.h"
#include "core/math.h"
#include "core/ring.h"
#include "services/out_log.h"

namespace fc_mesh {

bool neighbourDistances(const Node<R3>* node, const R3* reference, double* minimum, double* mean, double* maximum) {
  try {
    if (node == nullptr) fc_out_log::fail();
    const R3 from = reference != nullptr ? *reference : node->point;
    double smallest = 0.0, sum = 0.0, largest = 0.0;
    int count = 0;
    fc_ring::forEachNeighbour(node, [&](const Node<R3>* next) {
      if (next == nullptr) fc_out_log::fail();
      const double d = fc_math::length(fc_math::sub(next->point, from));
      // The first neighbour seeds both extremes; a single neighbour at distance 2 gives 2 as
      // minimum, mean and maximum.
      smallest = count == 0 ? d : std::min(smallest, d);
      largest = count == 0 ? d : std::max(largest, d);
      sum += d;
      ++count;
    });
    const double average = count > 0 ? sum / count : 0.0;
    if (minimum != nullptr) *minimum = smallest;
    if (mean != nullptr) *mean = average;
    if (maximum != nullptr) *maximum = largest;
    return count > 0;
  } catch (...) {
    // A null node or neighbour fails inside the try, and is rethrown here with this tag.
    fc_out_log::rethrowTagged("fc_mesh.456115563");
  }
}

}  // namespace fc_mesh
