#include "surface/pipeline/mesh_atoms.h"

#include <algorithm>

#include "core/elements.h"
#include "core/mark.h"
#include "core/mark_bits.h"
#include "geometry/mesh_measure.h"
#include "services/out_log.h"

namespace fc_mesh_atoms {

namespace {

constexpr std::uint64_t kRegionMarks = MARK_LOCAL1 | MARK_LOCAL2;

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
// the first of equal weights wins as in a walk over the container.
Node<R3>* bestRegionNode(const FaceRegionWalk& walk, std::vector<Node<R3>*>& corners) {
  corners.clear();
  for (const DEHandle& h : walk.region())
    for (int k = 0; k < 3; ++k) corners.push_back(static_cast<const Face<R3>*>(h.object)->cornerNode(k));
  std::sort(corners.begin(), corners.end(), [](const Node<R3>* a, const Node<R3>* b) { return a->id < b->id; });
  corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
  Node<R3>* best = nullptr;
  double bestWeight = -1.0;
  for (Node<R3>* n : corners)
    if (canSeed(n) && n->frame.weight > bestWeight) {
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
      if (fc_mesh_measure::countFaceAtoms(walk, MARK_LOCAL1) < 4) {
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
