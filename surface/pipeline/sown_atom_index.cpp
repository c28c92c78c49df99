#include "surface/pipeline/sown_atom_index.h"

#include <algorithm>
#include <cmath>

#include "core/math.h"
#include "services/sys.h"
#include "surface/topology/path_length.h"

namespace {

// A leaf splits once it holds more entries than this.
constexpr std::size_t kLeafEntries = 16;
// Cubes stop splitting at this depth: atoms at one point never part.
constexpr std::int32_t kDeepest = 60;
// The search box is widened by this fraction of the coordinates, far above
// their rounding, so that no atom the straight test would pass lies outside
// it.
constexpr double kBoxMargin = 1e-9;

const Face<R3>* faceOf(const atom<R3>* a) {
  return a->position.ownerKind == OWNER_FACE ? static_cast<const Face<R3>*>(a->position.owner) : nullptr;
}

// The child of a cube that holds the point: one bit per axis, set on the
// centre's side and above. A point's way down depends only on these
// comparisons, never on rounding a cube's bounds.
int octant(const R3& centre, const R3& p) {
  return (p.x >= centre.x ? 1 : 0) | (p.y >= centre.y ? 2 : 0) | (p.z >= centre.z ? 4 : 0);
}

}  // namespace

void SownAtomIndex::enter(FaceTree& tree, const Entry& e) {
  ++tree.count;
  std::int32_t at = 0;
  while (tree.cubes[static_cast<std::size_t>(at)].firstChild >= 0) {
    const Cube& c = tree.cubes[static_cast<std::size_t>(at)];
    at = c.firstChild + octant(c.centre, e.point);
  }
  tree.cubes[static_cast<std::size_t>(at)].entries.push_back(e);
  if (tree.cubes[static_cast<std::size_t>(at)].entries.size() <= kLeafEntries ||
      tree.cubes[static_cast<std::size_t>(at)].depth >= kDeepest)
    return;
  // Split the leaf: eight children, its entries shared among them.
  const std::int32_t first = static_cast<std::int32_t>(tree.cubes.size());
  const R3 centre = tree.cubes[static_cast<std::size_t>(at)].centre;
  const double q = 0.5 * tree.cubes[static_cast<std::size_t>(at)].half;
  const std::int32_t depth = tree.cubes[static_cast<std::size_t>(at)].depth + 1;
  for (int k = 0; k < 8; ++k) {
    Cube child;
    child.centre = R3{centre.x + ((k & 1) ? q : -q), centre.y + ((k & 2) ? q : -q), centre.z + ((k & 4) ? q : -q)};
    child.half = q;
    child.depth = depth;
    tree.cubes.push_back(std::move(child));
  }
  Cube& split = tree.cubes[static_cast<std::size_t>(at)];
  split.firstChild = first;
  for (const Entry& x : split.entries)
    tree.cubes[static_cast<std::size_t>(first + octant(split.centre, x.point))].entries.push_back(x);
  std::vector<Entry>().swap(split.entries);
}

bool SownAtomIndex::remove(FaceTree& tree, const atom<R3>* a, const R3& at, std::uint64_t& stamp) {
  std::int32_t c = 0;
  while (tree.cubes[static_cast<std::size_t>(c)].firstChild >= 0) {
    const Cube& cube = tree.cubes[static_cast<std::size_t>(c)];
    c = cube.firstChild + octant(cube.centre, at);
  }
  std::vector<Entry>& entries = tree.cubes[static_cast<std::size_t>(c)].entries;
  const auto e = std::find_if(entries.begin(), entries.end(), [a](const Entry& x) { return x.item == a; });
  if (e == entries.end()) return false;
  stamp = e->stamp;
  // The order within a leaf does not matter: searches sort by stamp.
  *e = entries.back();
  entries.pop_back();
  --tree.count;
  return true;
}

void SownAtomIndex::rebuild(FaceTree& tree, const Face<R3>* face) {
  // The root spans the face; atoms a rounding outside it go to its outer
  // children all the same.
  R3 lo = face->cornerPoint(0), hi = lo;
  for (int k = 1; k < 3; ++k) {
    const R3 p = face->cornerPoint(k);
    lo = R3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = R3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  Cube root;
  root.centre = R3{0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y), 0.5 * (lo.z + hi.z)};
  root.half = 0.5 * std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  tree.cubes.clear();
  tree.cubes.push_back(std::move(root));
  tree.count = 0;
  tree.stale = false;
  // The list's order is the stamps' order.
  for (atom<R3>* a : face->atoms) enter(tree, Entry{a, nextStamp_++, a->position.point});
}

SownAtomIndex::FaceTree* SownAtomIndex::treeFor(const Face<R3>* face) {
  if (face->atoms.size() < leastAtoms_) return nullptr;
  const auto [at, fresh] = trees_.try_emplace(face);
  FaceTree& tree = at->second;
  if (fresh || tree.stale || tree.count != face->atoms.size()) rebuild(tree, face);
  return &tree;
}

const std::vector<atom<R3>*>& SownAtomIndex::candidates(const FaceTree& tree, const R3& p, double r) {
  ordered_.clear();
  const double m = r + kBoxMargin * (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) + r);
  const R3 lo{p.x - m, p.y - m, p.z - m}, hi{p.x + m, p.y + m, p.z + m};
  found_.clear();
  stack_.assign(1, 0);
  while (!stack_.empty()) {
    const Cube& c = tree.cubes[static_cast<std::size_t>(stack_.back())];
    stack_.pop_back();
    if (c.firstChild < 0) {
      for (const Entry& e : c.entries)
        if (e.point.x >= lo.x && e.point.x <= hi.x && e.point.y >= lo.y && e.point.y <= hi.y &&
            e.point.z >= lo.z && e.point.z <= hi.z)
          found_.push_back(e);
      continue;
    }
    // A child below the centre on an axis holds points under it, one above
    // points at it or over it.
    const int xs = (lo.x < c.centre.x ? 1 : 0) | (hi.x >= c.centre.x ? 2 : 0);
    const int ys = (lo.y < c.centre.y ? 1 : 0) | (hi.y >= c.centre.y ? 2 : 0);
    const int zs = (lo.z < c.centre.z ? 1 : 0) | (hi.z >= c.centre.z ? 2 : 0);
    for (int k = 0; k < 8; ++k)
      if ((xs >> (k & 1) & 1) && (ys >> (k >> 1 & 1) & 1) && (zs >> (k >> 2 & 1) & 1))
        stack_.push_back(c.firstChild + k);
  }
  std::sort(found_.begin(), found_.end(), [](const Entry& a, const Entry& b) { return a.stamp < b.stamp; });
  for (const Entry& e : found_) ordered_.push_back(e.item);
  return ordered_;
}

template <class Visit>
void SownAtomIndex::search(const meshposition& position, Face<R3>* startFace, double size, double factor,
                           const atom<R3>* excluded, Visit&& visit) {
  ++counts_.searches;
  if (startFace == nullptr) return;
  const double r = size * factor;
  fc_mesh_search2::collectFacesWithinRadius(position.point, startFace, r, faces_);
  const int frameMode = fc_sys::sysEnv().configuration.chordsPerCircle > 0 ? 1 : 0;
  // True when the visit ends the search.
  const auto tryAtom = [&](atom<R3>* a) {
    if (a == excluded) return false;
    ++counts_.compared;
    // The walk is dear: only atoms within reach in a straight line try it.
    if (fc_math::length(fc_math::sub(a->position.point, position.point)) > r) return false;
    double walked = 0.0;
    if (findPathLength_usingTraverse(position, a->position.point, r, size, frameMode, &walked, nullptr) != 1)
      return false;
    return visit(a, walked);
  };
  for (const HandleIntMap::Entry& e : faces_) {
    const Face<R3>* face = static_cast<const Face<R3>*>(e.handle.object);
    if (const FaceTree* tree = treeFor(face)) {
      for (atom<R3>* a : candidates(*tree, position.point, r))
        if (tryAtom(a)) return;
    } else {
      for (atom<R3>* a : face->atoms)
        if (tryAtom(a)) return;
    }
  }
}

atom<R3>* SownAtomIndex::findNearest(const meshposition& position, Face<R3>* startFace, double size, double factor,
                                     const atom<R3>* excluded, double* lengthOut) {
  atom<R3>* nearest = nullptr;
  double nearestLength = 0.0;
  search(position, startFace, size, factor, excluded, [&](atom<R3>* a, double walked) {
    // Only a strictly shorter walk replaces the nearest so far.
    if (nearest == nullptr || walked < nearestLength) {
      nearest = a;
      nearestLength = walked;
    }
    return false;
  });
  if (nearest != nullptr && lengthOut != nullptr) *lengthOut = nearestLength;
  return nearest;
}

bool SownAtomIndex::anyWithin(const meshposition& position, Face<R3>* startFace, double size, double factor,
                              const atom<R3>* excluded) {
  bool any = false;
  search(position, startFace, size, factor, excluded, [&](atom<R3>*, double) { return any = true; });
  return any;
}

void SownAtomIndex::added(atom<R3>* a) {
  if (trees_.empty()) return;
  const auto at = trees_.find(faceOf(a));
  if (at != trees_.end()) enter(at->second, Entry{a, nextStamp_++, a->position.point});
}

void SownAtomIndex::moved(atom<R3>* a, const Face<R3>* fromFace, const R3& from) {
  if (trees_.empty()) return;
  bool kept = false;
  std::uint64_t stamp = 0;
  if (const auto at = trees_.find(fromFace); at != trees_.end()) {
    kept = remove(at->second, a, from, stamp);
    // Not where the tree put it: the tree no longer matches the list.
    if (!kept) at->second.stale = true;
  }
  const Face<R3>* to = faceOf(a);
  const auto at = trees_.find(to);
  if (at == trees_.end()) return;
  // A move within the face keeps the atom's place on the list; a move to
  // another face appends it there.
  enter(at->second, Entry{a, to == fromFace && kept ? stamp : nextStamp_++, a->position.point});
}
