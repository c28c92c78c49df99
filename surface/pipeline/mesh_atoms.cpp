#include "surface/pipeline/mesh_atoms.h"

#include <algorithm>

#include "core/elements.h"
#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/geom_classify.h"
#include "geometry/mesh_measure.h"
#include "services/out_log.h"
#include "surface/pipeline/sown_atom_index.h"
#include "surface/topology/atom.h"
#include "surface/topology/frame_at_position.h"
#include "surface/topology/nearest_atom.h"
#include "surface/topology/traverse.h"

namespace fc_mesh_atoms {

namespace {

// The double just above 0.3: no other atom may lie this close (in sizes,
// walked) to a relaxed atom's new place.
constexpr double kClearance = 0.30000000000000004;
// A move into a place whose curvature radius jumps by more than this many
// sizes is not made.
constexpr double kCurvatureJump = 0.5;

// The straight distance from the atom to the end of its walk of one size
// along surface direction k; false when the walk does not reach its end.
bool walkedReach(const atom<R3>* a, int k, double size, double* distance) {
  R3 direction{};
  double left = 0.0;
  meshposition end;
  bool onFeature = false;
  if (traverseSurfacePoint(a->frame.surfaceDirection(k), true, size, 1, a->position, &a->frame,
                           TRAVERSE_STOP_ON_FEATURE, &direction, &left, &end, &onFeature) != TRAVERSE_REACHED)
    return false;
  *distance = fc_math::length(fc_math::sub(end.point, a->position.point));
  return true;
}


constexpr std::uint64_t kRegionMarks = MARK_LOCAL1 | MARK_LOCAL2;
// A region that ends sowing with fewer atoms is deleted: no cell can be made
// of them.
constexpr int kLeastRegionAtoms = 4;

bool allSizesPositive(const Facet<R3>& facet) {
  if (const de_list* list = facet.nodes->children())
    for (DE* child : *list)
      if (!(static_cast<const Node<R3>*>(child)->frame.size > 0.0f)) return false;
  return true;
}

bool canSeed(const Node<R3>* n) { return (n->frame.flags & TRIPOLE_FULL_FRAME) != 0 && n->frame.type != TRIPOLE_VOLUME; }

// The seed atom at the node: at its corner of its first face, with a copy of
// its frame. Null when the node has no face.
atom<R3>* seedAt(Node<R3>* best) {
  Face<R3>* face = fc_mesh_search2::firstFaceOfNode(best);
  if (face == nullptr) return nullptr;
  meshposition position;
  position.initOnFace(best->point, face, LOCATION_AT_VERTEX, face->cornerOf(best));
  atom<R3>* seed = atom<R3>::createOnSurface(position, &best->frame, true, true);
  if (seed == nullptr) fc_out_log::fail();
  return seed;
}

// The best seed node of the walk's current region: its faces' corners are
// exactly the nodes that touch it. They are taken in id order, which is the
// node container's order (the container appends every node it creates), so
// the first of equal weights wins as in a walk over the container. A node
// closer than its own size to one of the atoms given is passed over.
Node<R3>* bestRegionNode(const FaceRegionWalk& walk, std::vector<Node<R3>*>& corners,
                         const std::vector<const atom<R3>*>& away = {}) {
  corners.clear();
  for (const DEHandle& h : walk.region())
    for (int k = 0; k < 3; ++k) corners.push_back(static_cast<const Face<R3>*>(h.object)->cornerNode(k));
  std::sort(corners.begin(), corners.end(), [](const Node<R3>* a, const Node<R3>* b) { return a->id < b->id; });
  corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
  const auto clear = [&away](const Node<R3>* n) {
    for (const atom<R3>* a : away)
      if (fc_math::length(fc_math::sub(n->point, a->position.point)) < static_cast<double>(n->frame.size))
        return false;
    return true;
  };
  Node<R3>* best = nullptr;
  double bestWeight = -1.0;
  for (Node<R3>* n : corners)
    if (canSeed(n) && n->frame.weight > bestWeight && clear(n)) {
      best = n;
      bestWeight = n->frame.weight;
    }
  return best;
}

void clearRegionMarks(Facet<R3>& facet) { facet.faces->clearMarkOnChildren(kRegionMarks); }

}  // namespace

int seedEmptyRegions(Facet<R3>& facet) {
  try {
    // One size check for the whole walk: a single node without a size
    // stops every seed, whichever region it lies in.
    const bool sized = allSizesPositive(facet);
    const std::uint64_t faces = facet.faces->childCount();
    int count = 0;
    FaceRegionWalk walk;
    std::vector<Node<R3>*> corners;
    for (;;) {
      const int r = fc_mesh_search2::markNextFaceRegion(facet, walk);
      if (r == 0) break;
      if (sized && fc_mesh_measure::countFaceAtoms(walk, MARK_LOCAL1) == 0) {
        Node<R3>* best = bestRegionNode(walk, corners);
        try {
          if (best != nullptr && seedAt(best) != nullptr) ++count;
        } catch (...) {
          fc_out_log::rethrowTagged("fc_mesh_atoms.1150431");
        }
      }
      if (static_cast<std::uint64_t>(r) == faces) break;  // the first region was the whole surface
    }
    clearRegionMarks(facet);
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_atoms.110431");
  }
}

namespace {

// The regions with fewer than kLeastRegionAtoms atoms and a node at least its
// own size from each of them; with a list, a seed at the best such node of
// each, appended.
int sparseRegionsWithRoom(Facet<R3>& facet, std::vector<atom<R3>*>* seeds) {
  try {
    if (!allSizesPositive(facet)) return 0;
    const std::uint64_t faces = facet.faces->childCount();
    int count = 0;
    FaceRegionWalk walk;
    std::vector<Node<R3>*> corners;
    std::vector<const atom<R3>*> atoms;
    for (;;) {
      const int r = fc_mesh_search2::markNextFaceRegion(facet, walk);
      if (r == 0) break;
      atoms.clear();
      for (const DEHandle& h : walk.region()) {
        for (const atom<R3>* a : static_cast<const Face<R3>*>(h.object)->atoms) atoms.push_back(a);
        if (atoms.size() >= static_cast<std::size_t>(kLeastRegionAtoms)) break;
      }
      if (atoms.size() < static_cast<std::size_t>(kLeastRegionAtoms)) {
        Node<R3>* best = bestRegionNode(walk, corners, atoms);
        try {
          if (best != nullptr && seeds == nullptr) ++count;
          if (best != nullptr && seeds != nullptr)
            if (atom<R3>* seed = seedAt(best)) {
              seeds->push_back(seed);
              ++count;
            }
        } catch (...) {
          fc_out_log::rethrowTagged("fc_mesh_atoms.1150431");
        }
      }
      if (static_cast<std::uint64_t>(r) == faces) break;
    }
    clearRegionMarks(facet);
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_atoms.110431");
  }
}

}  // namespace

int seedSparseRegions(Facet<R3>& facet, std::vector<atom<R3>*>& seeds) { return sparseRegionsWithRoom(facet, &seeds); }

int countStalledRegions(Facet<R3>& facet) { return sparseRegionsWithRoom(facet, nullptr); }

atom<R3>* seedRegionAtom(Facet<R3>& facet) {
  try {
    Node<R3>* best = nullptr;
    double bestWeight = -1.0;
    if (const de_list* list = facet.nodes->children())
      for (DE* child : *list) {
        Node<R3>* n = static_cast<Node<R3>*>(child);
        if (!(n->frame.size > 0.0f)) return nullptr;
        if (canSeed(n) && n->frame.weight > bestWeight && fc_mark::nodeTouchesMarkedFace(n)) {
          best = n;
          bestWeight = n->frame.weight;
        }
      }
    return best != nullptr ? seedAt(best) : nullptr;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_atoms.1150431");
  }
}

int collectFaceAtoms(const Facet<R3>& facet, std::vector<atom<R3>*>& atoms) {
  try {
    int count = 0;
    if (const de_list* list = facet.faces->children())
      for (DE* child : *list)
        for (atom<R3>* a : static_cast<const Face<R3>*>(child)->atoms) {
          atoms.push_back(a);
          ++count;
        }
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_atoms.1175820");
  }
}

void numberNodes(ContTyped<Node<R3>>* nodes) {
  const de_list* list = nodes->children();
  if (list == nullptr) return;
  std::int32_t number = 0;
  for (DE* child : *list) static_cast<Node<R3>*>(child)->number = number++;
}

void deleteFaceAtoms(Facet<R3>* surface) {
  try {
    if (surface == nullptr) fc_out_log::fail();
    const de_list* faces = surface->faces->children();
    if (faces == nullptr) return;
    for (DE* child : *faces) {
      Face<R3>* const face = static_cast<Face<R3>*>(child);
      while (!face->atoms.empty()) {
        atom<R3>* const first = face->atoms.front();
        const std::size_t before = face->atoms.size();
        delete first;
        if (face->atoms.size() == before) fc_out_log::fail();  // it did not leave the list
      }
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_atoms.11653220");
  }
}

bool relaxAtom(atom<R3>* a, double threshold, SownAtomIndex* index) {
  try {
    if ((a->flags & (ATOM_ON_MARKED | ATOM_ON_RIDGE | ATOM_PINNED)) != 0) return false;
    if (a->linkCount() < 2) return false;
    if ((a->frame.flags & TRIPOLE_FULL_FRAME) == 0 || a->frame.type != TRIPOLE_SURFACE) return false;
    R3 normal{};
    if (!a->frame.getNormal(normal)) return false;
    const R3 p = a->position.point;
    const double size = a->size();

    // Per tangent axis with a neighbour on both sides: the point dividing
    // the neighbours in the ratio of the atom's own reach each way.
    struct Axis {
      R3 n0, n1;
      double w0, w1;
    };
    Axis axes[2];
    int counted = 0;
    R3 target{};
    for (int j = 0; j < 2 && 2 * j + 1 < a->slotCount; ++j) {
      const atom<R3>* n0 = a->slots[2 * j].atom;
      const atom<R3>* n1 = a->slots[2 * j + 1].atom;
      if (n0 == nullptr || n1 == nullptr) continue;
      double d0 = 0.0, d1 = 0.0;
      if (!walkedReach(a, 2 * j, size, &d0) || !walkedReach(a, 2 * j + 1, size, &d1)) continue;
      Axis& axis = axes[counted++];
      axis = {n0->position.point, n1->position.point, d0 / (d0 + d1), d1 / (d0 + d1)};
      target = fc_math::add(target, fc_math::add(fc_math::scale(axis.w0, axis.n1), fc_math::scale(axis.w1, axis.n0)));
    }
    if (counted == 0) return false;
    target = fc_math::divScalar(target, counted);

    R3 t1{};
    fc_geom::projectOntoPlane(t1, fc_math::add(p, fc_math::scale(0.5, fc_math::sub(target, p))), p, normal);
    // Keep the ratio of the distances to each axis's neighbours.
    R3 correction{};
    for (int j = 0; j < counted; ++j) {
      const Axis& axis = axes[j];
      const R3 to0 = fc_math::sub(t1, axis.n0);
      const R3 to1 = fc_math::sub(t1, axis.n1);
      const double e0 = fc_math::length(to0);
      const double e1 = fc_math::length(to1);
      const double s = e0 + e1;
      const R3 r = e0 > s * axis.w0 ? fc_math::add(axis.n0, fc_math::scale(s * axis.w0 / e0, to0))
                                    : fc_math::add(axis.n1, fc_math::scale(s * axis.w1 / e1, to1));
      correction = fc_math::add(correction, fc_math::sub(r, t1));
    }
    const R3 t2 = fc_math::add(t1, fc_math::divScalar(correction, counted));
    const R3 move = fc_math::sub(t2, p);
    const double length = fc_math::length(move);
    if (length < threshold * size) return false;

    for (const double walk : {length, 0.5 * length}) {
      R3 direction{};
      double left = 0.0;
      meshposition end;
      bool onFeature = false;
      if (traverseSurfacePoint(move, false, walk, 0, a->position, &a->frame, TRAVERSE_STOP_ON_FEATURE, &direction,
                               &left, &end, &onFeature) != TRAVERSE_REACHED)
        continue;
      Face<R3>* endFace = static_cast<Face<R3>*>(end.owner);
      if (index != nullptr ? index->anyWithin(end, endFace, size, kClearance, a)
                           : fc_mesh_search2::findNearestAtom(end, endFace, size, kClearance, a, nullptr) != nullptr)
        continue;
      tripole<R3> frame;
      if (!fc_tripole::tripoleAtPosition(2, end, frame)) return false;
      if (fc_mesh_measure::curvatureJumpAtAtom(kCurvatureJump, *a, frame)) continue;
      const Face<R3>* fromFace = static_cast<const Face<R3>*>(a->position.owner);
      if (!a->moveToPosition(end, &frame)) return false;
      if (index != nullptr) index->moved(a, fromFace, p);
      return true;
    }
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_atoms.120317254");
  }
}

void relaxAtoms(const std::vector<atom<R3>*>& list, double threshold, SownAtomIndex* index) {
  try {
    for (atom<R3>* a : list) {
      if ((a->flags & ATOM_SETTLED) != 0) continue;
      if (!relaxAtom(a, threshold, index)) {
        a->flags |= ATOM_SETTLED;
        continue;
      }
      // Its neighbours' balance changed with it: try them again.
      a->flags &= static_cast<std::uint16_t>(~ATOM_SETTLED);
      for (int i = 0; i < a->slotCount; ++i)
        if (atom<R3>* n = a->slots[i].atom) n->flags &= static_cast<std::uint16_t>(~ATOM_SETTLED);
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_atoms.11753220");
  }
}

}  // namespace fc_mesh_atoms

namespace fc_mesh {

int removeSparseComponents(Facet<R3>& facet) {
  try {
    // A region covering every face is the whole surface: nothing follows it.
    // Compared with the count before any deletion; after one, a later region
    // of the size of the faces left is not the whole surface.
    const std::uint64_t faces = facet.faces->childCount();
    int count = 0;
    FaceRegionWalk walk;
    for (;;) {
      const int r = fc_mesh_search2::markNextFaceRegion(facet, walk);
      if (r == 0) break;
      if (fc_mesh_measure::countFaceAtoms(walk, MARK_LOCAL1) < fc_mesh_atoms::kLeastRegionAtoms) {
        deleteMarkedFaces(facet, &walk);
        ++count;
      }
      if (static_cast<std::uint64_t>(r) == faces) break;
    }
    facet.faces->clearMarkOnChildren(MARK_LOCAL1 | MARK_LOCAL2);
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.121514");
  }
}

int deleteMarkedFaces(Facet<R3>& facet, const FaceRegionWalk* region) {
  try {
    int count = 0;
    if (region != nullptr) {
      for (const DEHandle& h : region->region())
        if (h.isValid(false) && h.object->parent == facet.faces && h.object->hasMark(MARK_LOCAL1)) {
          delete static_cast<Face<R3>*>(h.object);
          ++count;
        }
      return count;
    }
    const de_list* list = facet.faces->children();
    for (DE* child = list != nullptr ? list->first : nullptr; child != nullptr;) {
      DE* next = child->nextSibling;
      if (child->hasMark(MARK_LOCAL1)) {
        delete static_cast<Face<R3>*>(child);
        ++count;
      }
      child = next;
    }
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.1215714");
  }
}

}  // namespace fc_mesh
