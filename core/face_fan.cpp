#include "core/face_fan.h"

#include <cmath>

#include "core/mark_bits.h"
#include "geometry/geom.h"
#include "services/out_log.h"
#include "volume/supercell.h"

namespace {

// Face rows of the element kinds, ordered so that the normal points out; -1
// fills the fourth position of a triangle and the rows a kind does not have.
constexpr int kFaceRows[4][6][4] = {
    {{1, 2, 3, -1}, {0, 3, 2, -1}, {0, 1, 3, -1}, {0, 2, 1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
    {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}},
    {{0, 2, 1, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}, {-1, -1, -1, -1}},
    {{0, 3, 2, 1}, {0, 1, 4, -1}, {1, 2, 4, -1}, {2, 3, 4, -1}, {3, 0, 4, -1}, {-1, -1, -1, -1}},
};

// Relation of two corners: 0 same, 1 edge, 2 quadrilateral face diagonal,
// 3 body diagonal of the hexahedron.
constexpr int kHexRelation[8][8] = {
    {0, 1, 2, 1, 1, 2, 3, 2}, {1, 0, 1, 2, 2, 1, 2, 3}, {2, 1, 0, 1, 3, 2, 1, 2},
    {1, 2, 1, 0, 2, 3, 2, 1}, {1, 2, 3, 2, 0, 1, 2, 1}, {2, 1, 2, 3, 1, 0, 1, 2},
    {3, 2, 1, 2, 2, 1, 0, 1}, {2, 3, 2, 1, 1, 2, 1, 0},
};
constexpr int kPrismRelation[6][6] = {
    {0, 1, 1, 1, 2, 2}, {1, 0, 1, 2, 1, 2}, {1, 1, 0, 2, 2, 1},
    {1, 2, 2, 0, 1, 1}, {2, 1, 2, 1, 0, 1}, {2, 2, 1, 1, 1, 0},
};
constexpr int kPyramidRelation[5][5] = {
    {0, 1, 2, 1, 1}, {1, 0, 1, 2, 1}, {2, 1, 0, 1, 1}, {1, 2, 1, 0, 1}, {1, 1, 1, 1, 0},
};

constexpr int kCornerCount[4] = {4, 8, 6, 5};

// The corner of the supercell that the node is, or -1.
int cornerIn(const supercell& group, const Node<R3>* node) {
  const int n = supercell::cornerCount(group.kind);
  for (int j = 0; j < n; ++j)
    if (group.nodes[j] == node) return j;
  return -1;
}

const R3& pointOf(const Node<R3>* node) {
  if (!node) fc_out_log::fail();
  return node->point;
}

}  // namespace

// ---- Face

template <class P> int Face<P>::findCorner(const Node<P>* node) const {
  if (!node) return -1;
  for (int k = 0; k < 3; ++k)
    if (cornerNode(k) == node) return k;
  return -1;
}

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

template <class P>
double Face<P>::cornerAngle(int i) const
  requires std::same_as<P, R3>
{
  const R3 at = cornerPoint(i);
  return std::acos(fc_math::cosAngle(fc_math::sub(cornerPoint((i + 1) % 3), at),
                                     fc_math::sub(cornerPoint((i + 2) % 3), at)));
}

template <class P>
bool Face<P>::unitNormal(R3& normal) const
  requires std::same_as<P, R3>
{
  bool ok = false;
  fc_math::triangleNormal(cornerPoint(0), cornerPoint(1), cornerPoint(2), &normal, &ok);
  return ok;
}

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

// ---- Cell, Edge and supercell topology

bool Cell::faceNormal(int f, R3& normal) const {
  const int* const row = fc_tet::faceNode[f];
  bool ok = false;
  fc_math::triangleNormal(pointOf(node(row[0])), pointOf(node(row[1])), pointOf(node(row[2])), &normal, &ok);
  return ok;
}

int Cell::edgeSlotInFace(const Edge* e, int f) const {
  if (e && f >= 0 && f < 4)
    for (int s = 0; s < 3; ++s)
      if (edge(fc_tet::faceEdge[f][s]) == e) return s;
  fc_out_log::fail();
}

int Cell::localTopology(int kind, int f, int position) {
  if (kind < 0 || kind > 3 || f < 0 || f > 5 || position < 0 || position > 3) return -1;
  return kFaceRows[kind][f][position];
}

double Edge::squaredLength() const {
  const R3 d = fc_math::sub(pointOf(endNode(1)), pointOf(endNode(0)));
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

int supercell::cornerCount(int kind) {
  return kind >= 0 && kind <= 3 ? kCornerCount[kind] : 0;
}

int supercell::edgeKind(int kind, int a, int b) {
  try {
    const int n = cornerCount(kind);
    if (n == 0 || a < 0 || b < 0 || a >= n || b >= n) fc_out_log::fail();
    switch (kind) {
      case SUPERCELL_HEX: return kHexRelation[a][b];
      case SUPERCELL_PRISM: return kPrismRelation[a][b];
      case SUPERCELL_PYRAMID: return kPyramidRelation[a][b];
      default: return a == b ? 0 : 1;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("supercell.1138492");
  }
}

void Edge::classifyBySupercell() {
  try {
    for (const circular_connector* link = hub.next; link != &hub; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      const supercell* const group = static_cast<const Cell*>(link->owner)->supercell;
      if (!group) continue;
      const int j0 = cornerIn(*group, endNode(0));
      const int j1 = cornerIn(*group, endNode(1));
      kind = (j0 < 0 || j1 < 0) ? 3 : supercell::edgeKind(group->kind, j0, j1);
      return;
    }
    kind = 0;
  } catch (...) {
    fc_out_log::rethrowTagged("edge.1247321");
  }
}

// ---- Node

template <class P>
int Node<P>::incidentFaceCount() const
  requires std::same_as<P, R3>
{
  if (kind == 4) return 0;
  int count = 0;
  for (const circular_connector* link = hub.next; link != &hub; link = link->next)
    if (kind == 2 || link->ownerTypeId() == IDT_FACE) ++count;
  return count;
}

template <class P>
bool Node<P>::computeOnBoundary() const
  requires std::same_as<P, R3>
{
  if (!(kind & 4)) return false;
  for (const circular_connector* link = hub.next; link != &hub; link = link->next) {
    if (link->ownerTypeId() != IDT_R3_CELL) continue;
    const Cell* const cell = static_cast<const Cell*>(link->owner);
    // The three faces holding the node are those not opposite it.
    for (int f = 0; f < 4; ++f)
      if (f != link->slot && !cell->neighbours[f].cell) return true;
  }
  return false;
}

template <class P>
bool Node<P>::isOnBoundary()
  requires std::same_as<P, R3>
{
  // Topology only: a move (kind 1) keeps the cache, a ring change (kind 3) drops it.
  if (!(state & 0x10)) {
    cachedFlags = computeOnBoundary() ? (cachedFlags | 0x02) : (cachedFlags & ~0x02);
    state |= 0x10;
  }
  return (cachedFlags & 0x02) != 0;
}

template <class P>
bool Node<P>::touchesOpenEdge()
  requires std::same_as<P, R3>
{
  if (!(state & 0x08)) {
    bool open = false;
    if (kind & 2) {
      for (const circular_connector* link = hub.next; link != &hub && !open; link = link->next)
        open = link->ownerTypeId() == IDT_FACE && !static_cast<const Face<R3>*>(link->owner)->neighbours[link->slot].face;
    }
    cachedFlags = open ? (cachedFlags | 0x01) : (cachedFlags & ~0x01);
    state |= 0x08;
  }
  return (cachedFlags & 0x01) != 0;
}

template <class P>
bool Node<P>::isInsideSupercells() const
  requires std::same_as<P, R3>
{
  try {
    if (!(kind & 4)) return false;
    bool anyCell = false;
    for (const circular_connector* link = hub.next; link != &hub; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      const supercell* const group = static_cast<const Cell*>(link->owner)->supercell;
      if (!group || cornerIn(*group, this) >= 0) return false;
      anyCell = true;
    }
    return anyCell;
  } catch (...) {
    fc_out_log::rethrowTagged("node.10011335");
  }
}

template <class P>
bool Node<P>::isMovable() const
  requires std::same_as<P, R3>
{
  constexpr std::uint64_t lock = MARK_FIXED | MARK_REQUIRED | MARK_GLOBAL_FIXED;
  try {
    if (mark & lock) return false;
    for (const circular_connector* link = hub.next; link != &hub; link = link->next) {
      const DE* const owner = link->owner;
      if (owner->mark & lock) return false;
      const int type = link->ownerTypeId();
      if (type == IDT_R3_CELL) {
        const Cell* const cell = static_cast<const Cell*>(owner);
        const int n = link->slot;
        if (cell->node(n) != this) fc_out_log::fail();
        for (int f = 0; f < 4; ++f)
          if (f != n && (cell->faceMarks[f] & lock)) return false;
      } else if (type == IDT_FACE) {
        const Face<R3>* const face = static_cast<const Face<R3>*>(owner);
        const int k = link->slot;
        if (face->cornerNode(k) != this) fc_out_log::fail();
        if ((face->edgeMarks[k] | face->edgeMarks[(k + 2) % 3]) & lock) return false;
      }
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("node.10011235");
  }
}

template <class P>
bool Node<P>::moveTo(const R3& to, CheckVolumes checkVolumes, CheckMovable checkMovable)
  requires std::same_as<P, R3>
{
  try {
    if (checkMovable == CheckMovable::yes && !isMovable()) return false;
    if (checkVolumes == CheckVolumes::yes && (kind & 4)) {
      for (const circular_connector* link = hub.next; link != &hub; link = link->next) {
        if (link->ownerTypeId() != IDT_R3_CELL) continue;
        const Cell* const cell = static_cast<const Cell*>(link->owner);
        R3 p[4];
        for (int i = 0; i < 4; ++i) p[i] = i == link->slot ? to : pointOf(cell->node(i));
        if (fc_geom::tetraDeterminant(p[0], p[1], p[2], p[3]) <= 0.0) return false;
      }
    }
    point = to;
    // One event for the node and its ring: its source stays the node, so a
    // grid that hears of it through an owner re-files the node.
    DEEvent event;
    event.kind = 1;
    event.source = this;
    notify(event, 0);
    for (circular_connector* link = hub.next; link != &hub; link = link->next) link->owner->notify(event, 0);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("node.10011233");
  }
}

template int Node<R3>::incidentFaceCount() const;
template bool Node<R3>::computeOnBoundary() const;
template bool Node<R3>::isOnBoundary();
template bool Node<R3>::touchesOpenEdge();
template bool Node<R3>::isInsideSupercells() const;
template bool Node<R3>::isMovable() const;
template bool Node<R3>::moveTo(const R3&, CheckVolumes, CheckMovable);

// ---- FaceFan

void FaceFan::computeAngles() {
  try {
    anglesValid = false;
    if (!centre) return;
    totalAngle = 0.0;
    gapAngle = 0.0;
    for (const Face<R3>* face : faces) totalAngle += face->cornerAngle(face->cornerOf(centre));
    if (!faces.empty()) {
      const Face<R3>* const last = faces.back();
      const Face<R3>* const first = faces.front();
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
      for (double g = (double(i) / (count + 1)) * total; i <= count && reached >= g;
           g = (double(i) / (count + 1)) * total) {
        R3 p = spokeEnd;
        R3 normal;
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
