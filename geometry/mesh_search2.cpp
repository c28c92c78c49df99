#include "geometry/mesh_search2.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/quad.h"
#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "services/out_log.h"
#include "surface/topology/atom.h"

// ---------------------------------------------------------------------------
// HandleIntMap

namespace {

bool idBefore(const HandleIntMap::Entry& e, std::uint64_t id) { return e.handle.id < id; }

}  // namespace

bool HandleIntMap::insert(DE* object, int value) {
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), object->id, idBefore);
  if (at != entries_.end() && at->handle.id == object->id) return false;
  entries_.insert(at, Entry{DEHandle{object->id, object}, value});
  return true;
}

HandleIntMap::Entry* HandleIntMap::find(const DE* object) {
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), object->id, idBefore);
  return at != entries_.end() && at->handle.id == object->id ? &*at : nullptr;
}

const HandleIntMap::Entry* HandleIntMap::find(const DE* object) const {
  return const_cast<HandleIntMap*>(this)->find(object);
}

bool HandleIntMap::erase(std::uint64_t id) {
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), id, idBefore);
  if (at == entries_.end() || at->handle.id != id) return false;
  entries_.erase(at);
  return true;
}

void HandleIntMap::assign(std::vector<Entry>&& entries) {
  entries_ = std::move(entries);
  sortById();
}

void HandleIntMap::sortById() {
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.handle.id < b.handle.id; });
}

namespace fc_mesh_search2 {

namespace {

// Ids already seen by a breadth-first growth: open addressing over a
// power-of-two table (ids start at 1, so 0 marks a free slot). Growing rings
// in a sorted map would cost a shift per insert; this keeps the growth linear.
// The first 128 slots live in the object: a local search allocates nothing.
class SeenIds {
 public:
  explicit SeenIds(std::size_t expected = 64) {
    std::size_t n = kInline;
    while (n < 2 * expected) n *= 2;
    if (n > kInline) {
      heap_.assign(n, 0);
      slots_ = heap_.data();
    } else {
      std::fill(inline_, inline_ + kInline, std::uint64_t{0});
    }
    size_ = n;
  }
  SeenIds(const SeenIds&) = delete;
  SeenIds& operator=(const SeenIds&) = delete;

  // True when the id was not yet in.
  bool add(std::uint64_t id) {
    if (2 * (used_ + 1) > size_) grow();
    return place(id);
  }

 private:
  static constexpr std::size_t kInline = 128;

  bool place(std::uint64_t id) {
    const std::size_t mask = size_ - 1;
    std::size_t i = static_cast<std::size_t>(id * 0x9E3779B97F4A7C15ull >> 17) & mask;
    while (slots_[i] != 0) {
      if (slots_[i] == id) return false;
      i = (i + 1) & mask;
    }
    slots_[i] = id;
    ++used_;
    return true;
  }

  void grow() {
    const std::vector<std::uint64_t> old(slots_, slots_ + size_);
    heap_.assign(size_ * 2, 0);
    slots_ = heap_.data();
    size_ *= 2;
    used_ = 0;
    for (std::uint64_t id : old)
      if (id != 0) place(id);
  }

  std::uint64_t inline_[kInline];
  std::vector<std::uint64_t> heap_;
  std::uint64_t* slots_ = inline_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
};

using fc_ring::forEachFace;
using fc_ring::forEachNeighbour;

double distanceToEdges(const R3& p, const Face<R3>& face) {
  double best = 0.0;
  for (int j = 0; j < 3; ++j) {
    double d = 0.0;
    fc_geom_classify::pointToSegment(p, face.cornerPoint(j), face.cornerPoint((j + 1) % 3), &d);
    if (j == 0 || d < best) best = d;
  }
  return best;
}

// Whether a face has an edge within the radius of p: distanceToEdges (p,
// face) <= radius. The distances are first taken the short way, squared and
// without the care for degenerate triangles of pointToSegment; only a face
// whose distance lies within a hair (1e-6 of the radius, at least 1e-6) of
// the radius is measured again the careful way, so both decide alike.
bool hasEdgeWithin(const R3& p, const Face<R3>& face, double radius) {
  const Node<R3>* n[3] = {face.cornerNode(0), face.cornerNode(1), face.cornerNode(2)};
  if (n[0] == nullptr || n[1] == nullptr || n[2] == nullptr) return distanceToEdges(p, face) <= radius;
  double best = std::numeric_limits<double>::infinity();
  for (int j = 0; j < 3; ++j) {
    const R3& a = n[j]->point;
    const R3& b = n[(j + 1) % 3]->point;
    const R3 ab = fc_math::sub(b, a);
    const R3 ap = fc_math::sub(p, a);
    double d2;
    if (fc_math::dot(ap, ab) <= 0.0) {
      d2 = fc_math::dot(ap, ap);
    } else {
      const R3 bp = fc_math::sub(p, b);
      if (fc_math::dot(bp, fc_math::sub(a, b)) <= 0.0) {
        d2 = fc_math::dot(bp, bp);
      } else {
        const R3 c = fc_math::cross(fc_math::sub(a, p), fc_math::sub(b, p));
        d2 = fc_math::dot(c, c) / fc_math::dot(ab, ab);
      }
    }
    if (d2 < best) best = d2;
  }
  const double d = std::sqrt(best);
  const double hair = 1e-6 * std::max(1.0, radius);
  if (d < radius - hair) return true;
  if (d > radius + hair) return false;
  return distanceToEdges(p, face) <= radius;
}

void clearSector(NodeSector& sector) {
  sector.faces.clear();
  sector.centre = nullptr;
  sector.totalAngle = 0.0;
  sector.gapAngle = 0.0;
  sector.anglesValid = false;
}

}  // namespace

Face<R3>* firstFaceOfNode(const Node<R3>* n) {
  try {
    if (n == nullptr) return nullptr;
    for (const circular_connector* link = n->hub.next; link != &n->hub; link = link->next)
      if (link->ownerTypeId() == IDT_FACE) return static_cast<Face<R3>*>(link->owner);
    return nullptr;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.12572354");
  }
}

void collectNodeFaces(const Node<R3>* n, HandleIntMap& faces) {
  try {
    faces.clear();
    if (n == nullptr) return;
    forEachFace(n, [&](Face<R3>* face, int) { faces.insert(face, 0); });
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.34221353");
  }
}

void collectFacesAroundPair(const Face<R3>* f, const Face<R3>* g, HandleIntMap& faces) {
  try {
    faces.clear();
    for (const Face<R3>* pair : {f, g}) {
      if (pair == nullptr) continue;
      faces.insert(const_cast<Face<R3>*>(pair), 0);
    }
    for (const Face<R3>* pair : {f, g}) {
      if (pair == nullptr) continue;
      for (int k = 0; k < 3; ++k)
        if (const Node<R3>* corner = pair->cornerNode(k))
          forEachFace(corner, [&](Face<R3>* face, int) { faces.insert(face, 0); });
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.34221353");
  }
}

void collectNodeRings(Node<R3>* n, int k, HandleIntMap* rings, std::vector<Node<R3>*>* nodes) {
  try {
    HandleIntMap temporary;
    HandleIntMap& map = rings != nullptr ? *rings : temporary;
    map.clear();
    if (k < 0 || n == nullptr) return;
    // Ring by ring over the frontier: a node's ring is its distance in edges,
    // whatever order the previous ring is taken in.
    std::vector<HandleIntMap::Entry> found{HandleIntMap::Entry{DEHandle{n->id, n}, 0}};
    SeenIds seen;
    seen.add(n->id);
    std::size_t ringBegin = 0;
    for (int i = 0; i < k; ++i) {
      const std::size_t ringEnd = found.size();
      if (ringBegin == ringEnd) break;
      for (std::size_t at = ringBegin; at < ringEnd; ++at) {
        const Node<R3>* from = static_cast<const Node<R3>*>(found[at].handle.object);
        forEachNeighbour(from, [&](Node<R3>* q) {
          if (q != nullptr && seen.add(q->id)) found.push_back(HandleIntMap::Entry{DEHandle{q->id, q}, i + 1});
        });
      }
      ringBegin = ringEnd;
    }
    map.assign(std::move(found));
    if (nodes != nullptr) {
      nodes->clear();
      nodes->reserve(map.size());
      for (const HandleIntMap::Entry& e : map) nodes->push_back(static_cast<Node<R3>*>(e.handle.object));
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.12573314");
  }
}

int countCommonNeighbours(const Node<R3>* a, const Node<R3>* b) {
  try {
    if (a == nullptr || b == nullptr) return 0;
    // Called once per edge collapse: an ordinary ring stays on the stack.
    constexpr std::size_t kInline = 32;
    const Node<R3>* inlined[kInline];
    std::vector<const Node<R3>*> more;
    std::size_t count = 0;
    forEachNeighbour(a, [&](const Node<R3>* q) {
      if (count < kInline)
        inlined[count] = q;
      else
        more.push_back(q);
      ++count;
    });
    int common = 0;
    forEachNeighbour(b, [&](const Node<R3>* q) {
      if (q == a || q == b) return;
      const std::size_t first = std::min(count, kInline);
      if (std::find(inlined, inlined + first, q) != inlined + first ||
          std::find(more.begin(), more.end(), q) != more.end())
        ++common;
    });
    return common;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.34235373");
  }
}

bool edgeOppositeNodes(const Face<R3>* f, int i, Node<R3>*& own, Node<R3>*& other) {
  try {
    const FaceEdge across = f->neighbours[i];
    if (across.face == nullptr) return false;
    Node<R3>* far = across.face->cornerNode((across.edge + 2) % 3);
    if (far == nullptr) return false;
    own = f->cornerNode((i + 2) % 3);
    other = far;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.151032242");
  }
}

EdgeFaces findDiagonalEdge(Node<R3>* a, Node<R3>* b) {
  try {
    if (a == nullptr || b == nullptr) return EdgeFaces{};
    for (const circular_connector* link = a->hub.next; link != &a->hub; link = link->next) {
      if (link->ownerTypeId() != IDT_FACE) continue;
      const Face<R3>* face = static_cast<const Face<R3>*>(link->owner);
      const int o = link->slot;
      const FaceEdge across = face->neighbours[(o + 1) % 3];
      if (across.face != nullptr && across.face->cornerNode((across.edge + 2) % 3) == b)
        return EdgeFaces(face->cornerNode((o + 1) % 3), face->cornerNode((o + 2) % 3), 1);
    }
    return EdgeFaces{};
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.151032142");
  }
}

int walkNodeFan(Node<R3>* n, Face<R3>* start, NodeSector* sector, int* counts, std::uint64_t stopMask,
                const Node<R3>* stopNode1, const Node<R3>* stopNode2, std::uint64_t countMask, int* stops,
                int* borderEdges, int* markedEdges, double* angleSum) {
  try {
    if (sector != nullptr) clearSector(*sector);
    if (stops != nullptr) *stops = 0;
    if (n == nullptr || start == nullptr) return 0;
    const int o = start->findCorner(n);
    if (o < 0) return 0;

    int count = 1;
    int qf = 0;
    int qd = 0;
    int border = 0;
    int marked = 0;
    int stopCount = 0;
    double angle = angleSum != nullptr ? start->cornerAngle(o) : 0.0;
    const auto takeQuad = [&](const Face<R3>* face) {
      if (counts == nullptr || face->quadEdge < 0) return;
      ++qf;
      if (quad::isDiagonalNode(face, n)) ++qd;
    };
    const auto isStopNode = [&](const Node<R3>* q) {
      return q != nullptr && (q == stopNode1 || q == stopNode2);
    };
    // Counts the edge the walk is about to cross; true when it must stop there.
    const auto meetEdge = [&](const Face<R3>* face, int e, const Node<R3>* far) {
      if (markedEdges != nullptr && (face->edgeMarks[e] & countMask) != 0) ++marked;
      if (borderEdges != nullptr && face->neighbours[e].face == nullptr) ++border;
      return (face->edgeMarks[e] & stopMask) != 0 || isStopNode(far);
    };
    if (sector != nullptr) sector->faces.push_back(start);
    takeQuad(start);

    // Forward, across the edge leaving n; the faces go in front.
    bool closed = false;
    Face<R3>* face = start;
    int corner = o;
    for (;;) {
      if (meetEdge(face, corner, face->cornerNode((corner + 1) % 3))) {
        stopCount = 1;
        break;
      }
      Face<R3>* next = face->neighbours[corner].face;
      if (next == nullptr) break;
      if (next == start) {
        closed = true;
        break;
      }
      if (sector != nullptr) sector->faces.insert(sector->faces.begin(), next);
      ++count;
      takeQuad(next);
      face = next;
      corner = face->cornerOf(n);
      if (angleSum != nullptr) angle += face->cornerAngle(corner);
    }

    // Backward, across the edge arriving at n; the faces go behind.
    if (!closed) {
      face = start;
      corner = o;
      for (;;) {
        const int e = (corner + 2) % 3;
        if (meetEdge(face, e, face->cornerNode(e))) {
          ++stopCount;
          break;
        }
        Face<R3>* next = face->neighbours[e].face;
        if (next == nullptr || next == start) break;
        if (sector != nullptr) sector->faces.push_back(next);
        ++count;
        takeQuad(next);
        face = next;
        corner = face->cornerOf(n);
        if (angleSum != nullptr) angle += face->cornerAngle(corner);
      }
    }

    if (angleSum != nullptr) *angleSum = angle;
    if (stops != nullptr) *stops = stopCount;
    if (borderEdges != nullptr) *borderEdges = border;
    if (markedEdges != nullptr) *markedEdges = marked;
    if (sector != nullptr) sector->centre = n;
    if (counts != nullptr) {
      // A quad cut by the walk leaves one triangle: it counts as a triangle.
      if (qd % 2 != 0) {
        --qd;
        --qf;
      }
      counts[0] = count - qf;
      counts[1] = qf - qd / 2;
    }
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.12571324");
  }
}

unsigned collectNodeSectors(Node<R3>* n, std::uint64_t mask, std::vector<NodeSector>& sectors) {
  try {
    HandleIntMap faces;
    collectNodeFaces(n, faces);
    sectors.clear();
    if (faces.empty()) return 0;
    int number = 0;
    const R3 centre = n->point;
    for (HandleIntMap::Entry& seed : faces) {
      if (seed.value != 0) continue;
      seed.value = ++number;
      Face<R3>* first = static_cast<Face<R3>*>(seed.handle.object);
      NodeSector sector;
      sector.centre = n;
      sector.faces.push_back(first);
      const int o = first->cornerOf(n);
      sector.totalAngle = first->cornerAngle(o);

      // The next face across edge e of face, or null where the sector ends.
      const auto step = [&](const Face<R3>* face, int e) -> Face<R3>* {
        if ((face->edgeMarks[e] & mask) != 0) return nullptr;
        Face<R3>* next = face->neighbours[e].face;
        if (next == nullptr) return nullptr;
        HandleIntMap::Entry* entry = faces.find(next);
        if (entry == nullptr) fc_out_log::fail();  // a neighbour outside the node's ring
        if (entry->value != 0) return nullptr;
        entry->value = number;
        return next;
      };

      // Side 0: across the edge arriving at n, appending behind.
      const Face<R3>* face = first;
      int corner = o;
      while (Face<R3>* next = step(face, (corner + 2) % 3)) {
        face = next;
        corner = face->cornerOf(n);
        sector.totalAngle += face->cornerAngle(corner);
        sector.faces.push_back(next);
      }
      const R3 u0 = fc_math::sub(face->cornerPoint((corner + 2) % 3), centre);

      // Side 1: across the edge leaving n, inserting in front.
      face = first;
      corner = o;
      while (Face<R3>* next = step(face, corner)) {
        face = next;
        corner = face->cornerOf(n);
        sector.totalAngle += face->cornerAngle(corner);
        sector.faces.insert(sector.faces.begin(), next);
      }
      const R3 u1 = fc_math::sub(face->cornerPoint((corner + 1) % 3), centre);

      sector.gapAngle = std::acos(fc_math::cosAngle(u0, u1));
      sector.anglesValid = true;
      sectors.push_back(std::move(sector));
    }
    return static_cast<unsigned>(sectors.size());
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.12571354");
  }
}

void collectFacesWithinRadius(const R3& p, Face<R3>* start, double radius, HandleIntMap& faces) {
  try {
    faces.clear();
    if (start == nullptr) return;
    // Breadth first over the newest ring, into the map's own storage. Faces
    // found too far are remembered with the rest: their distance does not
    // depend on the way they are met. A node's ring is walked once, from the
    // first (lowest ring) face that has it: walking it again would only meet
    // faces already seen.
    faces.rebuild([&](std::vector<HandleIntMap::Entry>& found) {
      found.push_back(HandleIntMap::Entry{DEHandle{start->id, start}, 0});
      SeenIds seenFaces;
      SeenIds walkedNodes;
      seenFaces.add(start->id);
      std::size_t ringBegin = 0;
      for (int ring = 0; ringBegin < found.size(); ++ring) {
        const std::size_t ringEnd = found.size();
        for (std::size_t at = ringBegin; at < ringEnd; ++at) {
          const Face<R3>* from = static_cast<const Face<R3>*>(found[at].handle.object);
          for (int k = 0; k < 3; ++k) {
            const Node<R3>* corner = from->cornerNode(k);
            if (corner == nullptr || !walkedNodes.add(corner->id)) continue;
            forEachFace(corner, [&](Face<R3>* c, int) {
              if (!seenFaces.add(c->id)) return;
              if (hasEdgeWithin(p, *c, radius)) found.push_back(HandleIntMap::Entry{DEHandle{c->id, c}, ring + 1});
            });
          }
        }
        ringBegin = ringEnd;
      }
    });
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.32321601");
  }
}

std::uint64_t collectAtomsWithinRadius(const R3& p, Face<R3>* start, double radius, std::vector<atom<R3>*>& atoms) {
  try {
    atoms.clear();
    HandleIntMap faces;
    collectFacesWithinRadius(p, start, radius, faces);
    for (const HandleIntMap::Entry& e : faces) {
      const Face<R3>* face = static_cast<const Face<R3>*>(e.handle.object);
      for (atom<R3>* a : face->atoms) atoms.push_back(a);
    }
    return atoms.size();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.12017354");
  }
}

bool snapSurfacePoint(meshposition& position, const R3& p, Face<R3>* f, int kind, int index) {
  if (kind < LOCATION_IN_FACE || kind > LOCATION_AT_VERTEX || f == nullptr) fc_out_log::fail();
  // An index beyond the three corners would read past the face.
  if (kind != LOCATION_IN_FACE && (index < 0 || index > 2)) fc_out_log::fail();
  R3 at = p;
  bool moved = false;
  if (kind != LOCATION_AT_VERTEX) {
    const int tried[3] = {kind == LOCATION_IN_FACE ? 0 : index, kind == LOCATION_IN_FACE ? 1 : (index + 1) % 3, 2};
    const int count = kind == LOCATION_IN_FACE ? 3 : 2;
    for (int t = 0; t < count; ++t) {
      const R3 corner = f->cornerPoint(tried[t]);
      if (!fc_geom::pointsCoincide(corner, p)) continue;
      kind = LOCATION_AT_VERTEX;
      index = tried[t];
      moved = !(corner == p);
      at = corner;
      break;
    }
  }
  position.setOnFace(at, f, kind, index);
  return moved;
}

int markNextFaceRegion(Facet<R3>& facet, FaceRegionWalk& walk) {
  try {
    const de_list* list = facet.faces != nullptr ? facet.faces->children() : nullptr;
    constexpr std::uint64_t both = MARK_LOCAL1 | MARK_LOCAL2;
    if (!walk.started_) {
      walk.started_ = true;
      walk.region_.clear();
      walk.resume_ = {};
      if (list == nullptr || list->first == nullptr) return 0;
      for (DE* face : *list) face->mark &= ~both;
      walk.resume_ = list->first->handle();
    }
    for (const DEHandle& h : walk.region_)
      if (h.isValid(false)) h.object->mark = (h.object->mark & ~MARK_LOCAL1) | MARK_LOCAL2;
    walk.region_.clear();
    // The resume face carries no mark (it was handed out to no region), so
    // the caller kept it; should it have gone after all, search from the start.
    DE* seed = nullptr;
    if (walk.resume_.object != nullptr) {
      seed = walk.resume_.isValid(true) ? walk.resume_.object : (list != nullptr ? list->first : nullptr);
      while (seed != nullptr && (seed->mark & both) != 0) seed = seed->nextSibling;
    }
    walk.resume_ = {};
    if (seed == nullptr) return 0;
    // Flood fill through shared nodes.
    seed->mark |= MARK_LOCAL1;
    walk.region_.push_back(seed->handle());
    for (std::size_t at = 0; at < walk.region_.size(); ++at) {
      const Face<R3>* face = static_cast<const Face<R3>*>(walk.region_[at].object);
      for (int k = 0; k < 3; ++k) {
        const Node<R3>* corner = face->cornerNode(k);
        if (corner == nullptr) continue;
        forEachFace(corner, [&](Face<R3>* other, int) {
          if ((other->mark & both) != 0) return;
          other->mark |= MARK_LOCAL1;
          walk.region_.push_back(other->handle());
        });
      }
    }
    // Faces before the seed were all handed out; the next region starts at
    // the first face after it that this one did not take.
    DE* next = seed->nextSibling;
    while (next != nullptr && (next->mark & both) != 0) next = next->nextSibling;
    if (next != nullptr) walk.resume_ = next->handle();
    return static_cast<int>(walk.region_.size());
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search2.1207321");
  }
}

}  // namespace fc_mesh_search2
