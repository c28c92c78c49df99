// Corner lookups, corner angles, the unit normal and the mean corner size of
// a face (declared with Face in core/elements.h).

#include <cmath>

#include "core/elements.h"
#include "services/out_log.h"

// A null node returns -1 before the scan, so it never matches an unattached corner, which
// cornerNode reports as null.
template <class P> int Face<P>::findCorner(const Node<P>* node) const {
  if (!node) return -1;
  for (int k = 0; k < 3; ++k)
    if (cornerNode(k) == node) return k;
  return -1;
}

// Goes through fc_out_log::fail instead of returning -1, so callers can use the result directly as
// an index.
template <class P> int Face<P>::cornerOf(const Node<P>* node) const {
  const int k = findCorner(node);
  if (k < 0) fc_out_log::fail();
  return k;
}

template <class P> Node<P>* Face<P>::nextCornerNode(const Node<P>* node) const {
  return cornerNode((cornerOf(node) + 1) % 3);
}

template <class P> P Face<P>::cornerPoint(int i) const {
  const Node<P>* const node = cornerNode(i);
  if (!node) fc_out_log::fail();
  return node->point;
}

// The angle between the two edges leaving corner i, in the range 0 to π. For corners (0,0,0),
// (1,0,0) and (0,1,0), the vectors at corner 0 are (1,0,0) and (0,1,0), so the cosine is 0 and the
// angle is π/2.
template <class P>
double Face<P>::cornerAngle(int i) const
  requires std::same_as<P, R3>
{
  const R3 at = cornerPoint(i);
  return std::acos(fc_math::cosAngle(fc_math::sub(cornerPoint((i + 1) % 3), at),
                                     fc_math::sub(cornerPoint((i + 2) % 3), at)));
}

// The result is false whenever triangleNormal reports that the corner points give no normal.
template <class P>
bool Face<P>::unitNormal(R3& normal) const
  requires std::same_as<P, R3>
{
  bool ok = false;
  fc_math::triangleNormal(cornerPoint(0), cornerPoint(1), cornerPoint(2), &normal, &ok);
  return ok;
}

// An unattached corner fails instead of being skipped, so the divisor is always three. Sizes 1, 2
// and 3 give 2.
template <class P>
double Face<P>::meanNodeSize() const
  requires std::same_as<P, R3>
{
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    const Node<P>* const node = cornerNode(k);
    if (!node) fc_out_log::fail();
    sum += node->frame.size;
  }
  return sum / 3.0;
}

// Explicit instantiations, so that other translation units can link to these definitions. The
// members limited to R3 are instantiated for R3 only.
template int Face<R3>::findCorner(const Node<R3>*) const;
template int Face<R2>::findCorner(const Node<R2>*) const;
template int Face<R3>::cornerOf(const Node<R3>*) const;
template int Face<R2>::cornerOf(const Node<R2>*) const;
template Node<R3>* Face<R3>::nextCornerNode(const Node<R3>*) const;
template Node<R2>* Face<R2>::nextCornerNode(const Node<R2>*) const;
template R3 Face<R3>::cornerPoint(int) const;
template R2 Face<R2>::cornerPoint(int) const;
template double Face<R3>::cornerAngle(int) const;
template bool Face<R3>::unitNormal(R3&) const;
template double Face<R3>::meanNodeSize() const;
