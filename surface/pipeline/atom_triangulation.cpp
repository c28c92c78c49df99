#include "surface/pipeline/atom_triangulation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/mark.h"
#include "core/registry.h"
#include "core/ring.h"
#include "geometry/mesh_search2.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/save_flags.h"
#include "services/sys.h"
#include "surface/pipeline/trace_files.h"
#include "surface/topology/atom.h"
#include "surface/topology/edge_collapse.h"
#include "surface/topology/edge_flips.h"
#include "surface/topology/point_insertion.h"

namespace fc_mesh {

double collapseVisitFactor = kCollapseVisitFactor;

namespace {

// A flip the test refuses still competes, far below any it accepts.
constexpr double kRefusedFlipPenalty = 1000.0;

// The atoms on one face from which their insertion sweeps only the faces
// each atom changed and finds its face through a tree (see FaceLocator).
constexpr std::size_t kIncrementalFromAtoms = 32;

// The collapse passes of the node removal repeat while a pass removes a
// node, and each visits every node. A node whose removal the removal of
// another made possible, and which the walk had passed, waits for the next
// pass: a chain of such nodes takes a pass a link. On an ordinary surface
// the chains run along its rows of nodes, so the visits grow with the nodes
// times their square root: a parametric patch of 243,000 nodes made 170
// passes, 67 visits a node; a grid whose every node but the last goes, a
// pass a row, about as many visits a node as there are nodes along a side.
// They are bounded by collapseVisitFactor times the nodes there were at the
// start times their square root and 32 more (and 1024 more): past that,
// where the passes would grow with the square of the nodes, they stop with
// an alert, and the nodes left get atoms like any the collapses could not
// remove.
constexpr double kCollapseVisitSlack = 1024.0;
constexpr double kCollapseVisitRows = 32.0;

bool countMessagesOn() { return fc_sys::sysEnv().configuration.getInt("message_level", 1) >= 1; }

void countMessage(const char* text, int count) {
  fc_out_log::message(fc_out_log::MK_INFO, text + std::to_string(count), fc_out_log::TO_BOTH);
}

void tracePair(const TraceOutput& trace, int minLevel, Facet<R3>& facet, const char* number, const char* label) {
  writeTrace(trace, minLevel, &facet, number, label, "", 0);
  writeTrace(trace, minLevel, &facet, number, label, "_m", fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
}

// The facet of the running triangulation whose whole-facet sweep stopped at
// its bound on the crossing guard's work without settling. There the node
// normals keep the flips going round (the sliver fans of a solid far
// thinner than its triangles, turned across the axes), and every later
// whole-facet sweep of the same triangulation would spend its whole bound
// again for nothing: they are left out, the surface as sound as the first
// sweep left it.
const Facet<R3>* unsettledFacet = nullptr;

int unsettledScopes = 0;

// The whole-facet sweeps of the outermost scope, which remember what the
// criterion refused (fc_tpl2::RefusalMemory): between them the node removal
// only flips and collapses nodes into neighbours that stay where they are,
// and no frame changes.
fc_tpl2::RefusalMemory* sweepMemory = nullptr;

// One triangulation, or one node removal called alone: the unsettled facet
// and the sweeps' memory are new when the outermost of them begins and
// forgotten when it ends, however it ends.
class SweepScope {
 public:
  explicit SweepScope(Facet<R3>& facet) : facet_(facet) {
    if (unsettledScopes++ != 0) return;
    unsettledFacet = nullptr;
    memory_.emplace(FLIP_NODE_NORMALS);
    sweepMemory = &*memory_;
  }
  ~SweepScope() {
    if (--unsettledScopes != 0) return;
    unsettledFacet = nullptr;
    sweepMemory = nullptr;
    memory_->forget(facet_.faces->children());
  }
  SweepScope(const SweepScope&) = delete;
  SweepScope& operator=(const SweepScope&) = delete;

 private:
  Facet<R3>& facet_;
  std::optional<fc_tpl2::RefusalMemory> memory_;
};

void sweepAllFaces(Facet<R3>& facet) {
  if (unsettledFacet == &facet) return;
  FlipSweepStats stats;
  sweepMemory->sweep(facet.faces->children(), &stats);
  if (stats.stoppedAtBound) unsettledFacet = &facet;
}

// The refusals the sweeps keep stay out of the files.
void traceSwept(const TraceOutput& trace, Facet<R3>& facet, const char* number, const char* label) {
  if (trace.writes(2)) sweepMemory->forget(facet.faces->children());
  tracePair(trace, 2, facet, number, label);
}

// ---- insertAtoms

// The atoms taken off their faces; destroyed when the call ends, however it
// ends. An atom is listed before it leaves its face, so that one lost
// half-way is still destroyed (which takes it off the face).
class DetachedAtoms {
 public:
  DetachedAtoms() = default;
  DetachedAtoms(const DetachedAtoms&) = delete;
  DetachedAtoms& operator=(const DetachedAtoms&) = delete;
  ~DetachedAtoms() {
    for (atom<R3>* a : atoms_) delete a;
  }

  // Detaches the atoms, the last first: a face list empties from its back
  // without shifting.
  void take(const std::vector<atom<R3>*>& atoms) {
    atoms_.insert(atoms_.end(), atoms.begin(), atoms.end());
    for (auto it = atoms.rbegin(); it != atoms.rend(); ++it) (*it)->detachFromOwner();
  }

 private:
  std::vector<atom<R3>*> atoms_;
};

// Atom to node, in the order the atoms were inserted: that order drives the
// closing pass and the link list, so a run is the same from one process to
// the next. The table is for lookups only; it is never walked.
class InsertedAtoms {
 public:
  void reserve(std::size_t n) {
    order_.reserve(n);
    nodeOf_.reserve(n);
  }
  void record(atom<R3>* a, Node<R3>* n) {
    order_.emplace_back(a, n);
    nodeOf_.emplace(a, n);
  }
  Node<R3>* nodeOf(const atom<R3>* a) const {
    const auto at = nodeOf_.find(a);
    return at != nodeOf_.end() ? at->second : nullptr;
  }
  const std::vector<std::pair<atom<R3>*, Node<R3>*>>& order() const { return order_; }

 private:
  std::vector<std::pair<atom<R3>*, Node<R3>*>> order_;
  std::unordered_map<const atom<R3>*, Node<R3>*> nodeOf_;
};

// An edge atom waiting for pass 3, under the key of its edge: the end
// node ids, the smaller first.
struct EdgeAtom {
  std::uint64_t loId = 0;
  std::uint64_t hiId = 0;
  Node<R3>* lo = nullptr;
  Node<R3>* hi = nullptr;
  atom<R3>* a = nullptr;

  bool sameEdge(const EdgeAtom& o) const { return loId == o.loId && hiId == o.hiId; }
};

EdgeAtom edgeAtom(atom<R3>* a, Node<R3>* n0, Node<R3>* n1) {
  if (n1->id < n0->id) std::swap(n0, n1);
  return EdgeAtom{n0->id, n1->id, n0, n1, a};
}

// Where the faces that replace a face as its atoms go in lie. They share the
// face's plane up to their corners' distances from it, and a face can take
// a point (insertPointInFace) only where the point, moved along the face's
// normal onto its plane, is inside it. So, while the point and the corners
// lie within the margin of the plane, only a face whose box in the plane,
// widened by twice the margin, holds the point can take it: the faces are
// filed by those boxes in a tree of squares over the plane (each in the
// squares of the level where its box fits one square, at most four), and a
// point asks the square it lies in at each level. Otherwise every face of
// the set is asked. Either way the faces are then tried in id order, so the
// point goes where a search of the whole set in that order puts it.
class FaceLocator {
 public:
  void start(const Face<R3>& face, std::size_t atoms) {
    origin_ = face.cornerPoint(0);
    bool ok = false;
    face.doubledArea(&normal_, &ok);
    R3 u = fc_math::sub(face.cornerPoint(1), origin_);
    planeOk_ = ok && fc_math::setLength(normal_, 1.0) && fc_math::setLength(u, 1.0);
    u_ = u;
    v_ = fc_math::cross(normal_, u_);
    double extent = 0.0;
    double scale = 0.0;
    lo_[0] = lo_[1] = HUGE_VAL;
    double hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < 3; ++i) {
      const R3 c = face.cornerPoint(i);
      extent = std::max(extent, fc_math::length(fc_math::sub(c, origin_)));
      scale = std::max({scale, std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
      double w[2];
      inPlane(c, w);
      for (int k = 0; k < 2; ++k) {
        lo_[k] = std::min(lo_[k], w[k]);
        hi[k] = std::max(hi[k], w[k]);
      }
    }
    // Far above the rounding of any point computed on the face.
    margin_ = 1e-6 * extent + 1e-9 * scale;
    farthestCorner_ = 0.0;
    side_ = std::max(hi[0] - lo_[0], hi[1] - lo_[1]) + 4.0 * margin_;
    lo_[0] -= 2.0 * margin_;
    lo_[1] -= 2.0 * margin_;
    levels_ = 1;
    while (levels_ < 20 && (std::size_t{1} << (2 * (levels_ - 1))) < atoms) ++levels_;
    squares_.clear();
    filed_ = planeOk_ && side_ > 0.0 && std::isfinite(side_);
    if (filed_) file(const_cast<Face<R3>*>(&face));
  }

  // A node placed at p: a corner of the faces from now on.
  void took(const R3& p) {
    if (planeOk_) farthestCorner_ = std::max(farthestCorner_, offPlane(p));
  }

  // Files a face made or reshaped since (its old places stay; the search
  // checks what it finds).
  void file(Face<R3>* f) {
    if (!filed_) return;
    const Place at = placeOf(*f);
    for (std::int64_t i = at.i0; i <= at.i1; ++i)
      for (std::int64_t j = at.j0; j <= at.j1; ++j) squares_[key(at.level, i, j)].push_back(f->handle());
  }

  // The faces of the set that may take p, in id order. The squares asked
  // drop the entries of faces gone, reshaped away or listed twice; of the
  // faces they hold, only those whose widened box holds p are handed out
  // (a square is far wider than most of the faces filed in it).
  void candidates(const R3& p, const HandleIntMap& set, std::vector<Face<R3>*>& out) {
    out.clear();
    if (!filed_ || offPlane(p) + farthestCorner_ > margin_) {
      const double reach = planeOk_ ? 4.0 * (offPlane(p) + farthestCorner_) + margin_ : HUGE_VAL;
      for (const HandleIntMap::Entry& e : set) {
        Face<R3>* const f = static_cast<Face<R3>*>(e.handle.object);
        if (mayHold(*f, p, reach)) out.push_back(f);
      }
      return;
    }
    double w[2];
    inPlane(p, w);
    for (int level = 0; level < levels_; ++level) {
      const std::int64_t i = square(w[0] - lo_[0], level), j = square(w[1] - lo_[1], level);
      const auto at = squares_.find(key(level, i, j));
      if (at == squares_.end()) continue;
      std::vector<DEHandle>& entries = at->second;
      kept_.clear();
      for (std::size_t k = 0; k < entries.size();) {
        Face<R3>* const f = entries[k].isValid(false) ? static_cast<Face<R3>*>(entries[k].object) : nullptr;
        bool keep = f != nullptr && std::find(kept_.begin(), kept_.end(), f) == kept_.end();
        Place now;
        if (keep) {
          now = placeOf(*f);
          keep = now.level == level && now.i0 <= i && i <= now.i1 && now.j0 <= j && j <= now.j1;
        }
        if (keep) {
          kept_.push_back(f);
          if (now.lo[0] <= w[0] && w[0] <= now.hi[0] && now.lo[1] <= w[1] && w[1] <= now.hi[1]) out.push_back(f);
          ++k;
        } else {
          entries[k] = entries.back();
          entries.pop_back();
        }
      }
    }
    std::sort(out.begin(), out.end(), [](const Face<R3>* a, const Face<R3>* b) { return a->id < b->id; });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    out.erase(std::remove_if(out.begin(), out.end(), [&](const Face<R3>* f) { return !set.contains(f); }),
              out.end());
  }

 private:
  // The level and the squares of it where a face is filed, and its box in
  // the plane widened by twice the margin.
  struct Place {
    int level = 0;
    std::int64_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    double lo[2] = {0.0, 0.0};
    double hi[2] = {0.0, 0.0};
  };
  Place placeOf(const Face<R3>& f) const {
    double lo[2] = {HUGE_VAL, HUGE_VAL};
    double hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < 3; ++i) {
      double w[2];
      inPlane(f.cornerPoint(i), w);
      for (int k = 0; k < 2; ++k) {
        lo[k] = std::min(lo[k], w[k] - 2.0 * margin_);
        hi[k] = std::max(hi[k], w[k] + 2.0 * margin_);
      }
    }
    const double width = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    Place at;
    while (at.level + 1 < levels_ && side_ / static_cast<double>(std::uint64_t{1} << (at.level + 1)) >= width)
      ++at.level;
    at.i0 = square(lo[0] - lo_[0], at.level);
    at.i1 = square(hi[0] - lo_[0], at.level);
    at.j0 = square(lo[1] - lo_[1], at.level);
    at.j1 = square(hi[1] - lo_[1], at.level);
    for (int k = 0; k < 2; ++k) {
      at.lo[k] = lo[k];
      at.hi[k] = hi[k];
    }
    return at;
  }

  // A face whose box, widened by reach on every side, holds p.
  static bool mayHold(const Face<R3>& f, const R3& p, double reach) {
    if (!(reach < HUGE_VAL)) return true;
    const R3 a = f.cornerPoint(0), b = f.cornerPoint(1), c = f.cornerPoint(2);
    return !(p.x < std::min({a.x, b.x, c.x}) - reach || p.x > std::max({a.x, b.x, c.x}) + reach ||
             p.y < std::min({a.y, b.y, c.y}) - reach || p.y > std::max({a.y, b.y, c.y}) + reach ||
             p.z < std::min({a.z, b.z, c.z}) - reach || p.z > std::max({a.z, b.z, c.z}) + reach);
  }

  double offPlane(const R3& p) const { return std::fabs(fc_math::dot(fc_math::sub(p, origin_), normal_)); }
  void inPlane(const R3& p, double w[2]) const {
    const R3 d = fc_math::sub(p, origin_);
    w[0] = fc_math::dot(d, u_);
    w[1] = fc_math::dot(d, v_);
  }
  // The square of the level holding the offset, clamped to the tree.
  std::int64_t square(double offset, int level) const {
    const double n = static_cast<double>(std::uint64_t{1} << level);
    const double at = std::floor(offset / side_ * n);
    return static_cast<std::int64_t>(std::clamp(at, 0.0, n - 1.0));
  }
  static std::uint64_t key(int level, std::int64_t i, std::int64_t j) {
    return (static_cast<std::uint64_t>(level) << 48) | (static_cast<std::uint64_t>(i) << 24) |
           static_cast<std::uint64_t>(j);
  }

  R3 origin_{};
  R3 normal_{};
  R3 u_{};
  R3 v_{};
  bool planeOk_ = false;
  bool filed_ = false;
  double margin_ = 0.0;
  double farthestCorner_ = 0.0;  // the corners' greatest distance from the plane
  double lo_[2] = {0.0, 0.0};
  double side_ = 0.0;
  int levels_ = 1;
  std::unordered_map<std::uint64_t, std::vector<DEHandle>> squares_;
  std::vector<Face<R3>*> kept_;  // the faces a square asked still holds
};

class AtomInsertion {
 public:
  AtomInsertion(Facet<R3>& facet, std::vector<AtomLinkEdge>* links) : facet_(facet), links_(links) {}

  int run() {
    vertexAndEdgeAtoms();
    inserted_.reserve(totalAtoms_);
    if (fc_run_control::isInterrupted()) return notInserted_;
    if (!faceAtoms()) return notInserted_;
    if (!edgeAtoms()) return notInserted_;
    closingPass();
    return notInserted_;
  }

 private:
  Face<R3>* setFace(std::size_t k) { return static_cast<Face<R3>*>(set_.begin()[k].handle.object); }

  // Pass 1: vertex atoms and edge atoms leave their faces; an edge atom
  // exactly at an end of its edge is a vertex atom of that end. The faces
  // left holding atoms are remembered for pass 2, in container order.
  void vertexAndEdgeAtoms() {
    const de_list* list = facet_.faces->children();
    if (list == nullptr) return;
    std::vector<atom<R3>*> leaving;
    for (DE* child : *list) {
      Face<R3>* const face = static_cast<Face<R3>*>(child);
      if (face->atoms.empty()) continue;
      leaving.clear();
      for (atom<R3>* const a : face->atoms) {
        ++totalAtoms_;
        const int kind = a->position.locationKind();
        const int i = a->position.localIndex();
        if (kind != LOCATION_AT_VERTEX && kind != LOCATION_ON_EDGE) continue;
        if (i > 2) fc_out_log::fail();
        leaving.push_back(a);
        Node<R3>* const n0 = face->cornerNode(i);
        if (n0 == nullptr) fc_out_log::fail();
        if (kind == LOCATION_AT_VERTEX) {
          inserted_.record(a, n0);
          continue;
        }
        Node<R3>* const n1 = face->cornerNode((i + 1) % 3);
        if (n1 == nullptr) fc_out_log::fail();
        if (a->position.point == n0->point) {
          inserted_.record(a, n0);
        } else if (a->position.point == n1->point) {
          inserted_.record(a, n1);
        } else {
          edgeAtoms_.push_back(edgeAtom(a, n0, n1));
        }
      }
      detached_.take(leaving);
      if (!face->atoms.empty()) atomFaces_.push_back(face->handle());
    }
  }

  // Pass 2: the atoms of each face, each inserted into one of the faces that
  // have replaced that face so far. Faces made here hold no atoms, so the
  // faces remembered by pass 1 are all there is to visit; one that a split
  // replaced took its waiting atoms with it. False on an interrupt.
  bool faceAtoms() {
    std::vector<atom<R3>*> pending;
    std::size_t j = 0;
    for (const DEHandle& h : atomFaces_) {
      if (!h.isValid(false)) continue;
      Face<R3>* const face = static_cast<Face<R3>*>(h.object);
      if (face->atoms.empty()) continue;
      pending.assign(face->atoms.begin(), face->atoms.end());
      detached_.take(pending);
      set_.clear();
      set_.insert(face, 0);
      // A face of a few atoms is swept and searched whole after each: the
      // bookkeeping of the incremental sweep and the face tree costs more
      // than it saves there, and both ways leave the same surface.
      incremental_ = pending.size() >= kIncrementalFromAtoms;
      if (incremental_) {
        flips_.restart();
        faces_.start(*face, pending.size());
      }
      for (atom<R3>* const a : pending) {
        if (j % 100 == 0) {
          fc_run_control::setStageFraction(static_cast<double>(j) / static_cast<double>(totalAtoms_));
          if (fc_run_control::isInterrupted()) return false;
        }
        ++j;
        if (Node<R3>* const n = insertFaceAtom(a))
          inserted_.record(a, n);
        else
          ++notInserted_;
      }
    }
    return true;
  }

  // The split faces leave the set, the new ones join it, and the set is
  // flipped toward smaller apex angles.
  void afterSplit(std::uint64_t splitId, const HandleIntMap* removed) {
    if (removed != nullptr)
      for (const HandleIntMap::Entry& e : *removed) set_.erase(e.handle.id);
    else
      set_.erase(splitId);
    if (!incremental_) {
      for (const HandleIntMap::Entry& e : created_) set_.insert(e.handle.object, 0);
      fc_tpl2::flipEdgesInFaceSet(FLIP_APEX_ANGLE, &set_, 0);
      return;
    }
    for (const HandleIntMap::Entry& e : created_) {
      Face<R3>* const f = de::toFaceR3(e.handle.object);
      set_.insert(f, 0);
      flips_.changed(f);
      faces_.file(f);
    }
    flips_.run(&set_);
    for (Face<R3>* f : flips_.reshaped()) faces_.file(f);
  }

  // Inside a face of the set, else on an edge made during this call, else
  // inside a face at a point nudged toward its centroid; the faces in
  // ascending id order each time. The new node, or null.
  Node<R3>* insertFaceAtom(atom<R3>* a) {
    const R3 p = a->position.point;
    Node<R3>* node = nullptr;
    near_.clear();
    if (incremental_) faces_.candidates(p, set_, near_);
    else
      for (std::size_t k = 0; k < set_.size(); ++k) near_.push_back(setFace(k));
    for (Face<R3>* const f : near_) {
      const std::uint64_t id = f->id;
      if (fc_tpl2::insertPointInFace(f, &p, &node, 0, &created_)) {
        faces_.took(p);
        afterSplit(id, nullptr);
        return node;
      }
    }
    for (std::size_t k = 0; k < set_.size(); ++k) {
      Face<R3>* const f = setFace(k);
      for (int e = 0; e < 3; ++e) {
        if (fc_tpl2::insertPointOnEdge(f, e, &p, &node, 1, 0, 0, &removed_, &created_)) {
          faces_.took(p);
          afterSplit(0, &removed_);
          return node;
        }
      }
    }
    // The nudge is a hundredth of the atom's size toward the centroid, as a
    // fraction of the way there kept within [1e-10, 1e-4]. An atom without
    // a size has no nudge: that is an internal error, as everywhere else an
    // atom's size is asked for.
    for (std::size_t k = 0; k < set_.size(); ++k) {
      Face<R3>* const f = setFace(k);
      const R3 c = faceCentroid(*f);
      const double d = fc_math::length(fc_math::sub(c, p));
      if (d == 0.0) continue;
      double t = a->size() * 0.01 / d;
      if (!(t >= 1e-10)) t = 1e-10;
      if (t > 1e-4) t = 1e-4;
      const R3 q = fc_math::add(fc_math::scale(t, c), fc_math::scale(1.0 - t, p));
      const std::uint64_t id = f->id;
      if (fc_tpl2::insertPointInFace(f, &q, &node, 0, &created_)) {
        faces_.took(q);
        afterSplit(id, nullptr);
        return node;
      }
    }
    return nullptr;
  }

  // Splits the edge u-v at p, on the face that runs from u to v when there
  // is one; the halves keep the edge's marks. The new node, or null when the
  // split is refused; an edge without faces is an internal error.
  static Node<R3>* splitEdge(Node<R3>* u, Node<R3>* v, const R3& p) {
    const EdgeFaces edge(u, v, 1);
    if (!edge.hasFace()) fc_out_log::fail();
    const FaceEdge side = edge.firstSide();
    Node<R3>* node = nullptr;
    if (!fc_tpl2::insertPointOnEdge(side.face, side.edge, &p, &node, 0, 1, 0, nullptr, nullptr)) return nullptr;
    return node;
  }

  // Pass 3: the edge atoms edge by edge in key order. Several atoms on one
  // edge split, each in turn, the first stretch of the chain of nodes along
  // the edge that the atom projects onto. False on an interrupt.
  bool edgeAtoms() {
    std::stable_sort(edgeAtoms_.begin(), edgeAtoms_.end(), [](const EdgeAtom& x, const EdgeAtom& y) {
      return x.loId != y.loId ? x.loId < y.loId : x.hiId < y.hiId;
    });
    std::vector<Node<R3>*> chain;
    std::size_t group = 0;
    for (std::size_t begin = 0, end = 0; begin < edgeAtoms_.size(); begin = end, ++group) {
      end = begin + 1;
      while (end < edgeAtoms_.size() && edgeAtoms_[end].sameEdge(edgeAtoms_[begin])) ++end;
      if (group % 100 == 0 && fc_run_control::isInterrupted()) return false;
      const EdgeAtom& key = edgeAtoms_[begin];
      if (end - begin == 1) {
        if (Node<R3>* const n = splitEdge(key.lo, key.hi, key.a->position.point))
          inserted_.record(key.a, n);
        else
          ++notInserted_;
        continue;
      }
      chain.assign({key.lo, key.hi});
      for (std::size_t m = begin; m < end; ++m) {
        atom<R3>* const a = edgeAtoms_[m].a;
        const R3 p = a->position.point;
        std::size_t k = 0;
        while (k + 1 < chain.size() &&
               !(fc_math::dot(fc_math::sub(chain[k + 1]->point, p), fc_math::sub(p, chain[k]->point)) >= 0.0))
          ++k;
        Node<R3>* const n = k + 1 < chain.size() ? splitEdge(chain[k], chain[k + 1], p) : nullptr;
        if (n == nullptr) {
          ++notInserted_;
          continue;
        }
        chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(k + 1), n);
        inserted_.record(a, n);
      }
    }
    return true;
  }

  // Frames, marks, the link list and the bindings to the clone's atoms, in
  // insertion order, each step after an interrupt check.
  void closingPass() {
    const auto& order = inserted_.order();
    if (fc_run_control::isInterrupted()) return;
    for (const auto& [a, n] : order)
      if (!(n->frame.flags & TRIPOLE_FULL_FRAME)) n->setTripole(a->frame);
    if (fc_run_control::isInterrupted()) return;
    for (const auto& [a, n] : order) n->mark |= MARK_FIXED;
    if (fc_run_control::isInterrupted()) return;
    if (links_ != nullptr) {
      links_->clear();
      for (const auto& [a, n] : order) {
        for (int i = 0; i < a->slotCount; ++i) {
          const AtomLinkSlot<R3>& slot = a->slots[i];
          if (slot.state != ATOM_LINK_REAL || slot.atom == nullptr) continue;
          Node<R3>* const m = inserted_.nodeOf(slot.atom);
          if (m != nullptr && n->id > m->id) links_->push_back(AtomLinkEdge{n, m, false});
        }
      }
    }
    for (const auto& [a, n] : order)
      if (a->twin != nullptr) a->twin->bindNode(n);
  }

  Facet<R3>& facet_;
  std::vector<AtomLinkEdge>* links_;
  int notInserted_ = 0;
  std::size_t totalAtoms_ = 0;
  DetachedAtoms detached_;
  InsertedAtoms inserted_;
  std::vector<EdgeAtom> edgeAtoms_;
  std::vector<DEHandle> atomFaces_;
  HandleIntMap set_;  // the faces that replaced the face whose atoms are inserted
  HandleIntMap created_;
  HandleIntMap removed_;
  fc_tpl2::FaceSetSweep flips_{FLIP_APEX_ANGLE};
  FaceLocator faces_;
  std::vector<Face<R3>*> near_;
  bool incremental_ = false;  // for the face whose atoms are inserted
};

// ---- removeNonAtomNodes

// Walks the node list in order while a step deletes the node it is at and
// perhaps one more (a collapse's survivor left without faces): the two
// nodes ahead are remembered by handle, and the walk goes on at the first
// of them still alive. The step answers false to stop the walk; so does
// walkNodes.
template <class Step> bool walkNodes(Facet<R3>& facet, Step&& step) {
  const de_list* list = facet.nodes->children();
  DE* at = list != nullptr ? list->first : nullptr;
  while (at != nullptr) {
    DE* const next = at->nextSibling;
    DE* const after = next != nullptr ? next->nextSibling : nullptr;
    const DEHandle nextHandle = next != nullptr ? next->handle() : DEHandle{};
    const DEHandle afterHandle = after != nullptr ? after->handle() : DEHandle{};
    if (!step(static_cast<Node<R3>*>(at))) return false;
    if (next == nullptr || nextHandle.isValid(false)) {
      at = next;
    } else if (after == nullptr || afterHandle.isValid(false)) {
      at = after;
    } else {
      fc_out_log::fail();
    }
  }
  return true;
}

class NodeRemoval {
 public:
  NodeRemoval(Facet<R3>& facet, const MarkFilter& filter) : facet_(facet), filter_(filter) {}

  int run() {
    base_ = fc_mark::countChildren(facet_.nodes, filter_);
    if (const de_list* nodes = facet_.nodes->children())
      visitLimit_ = collapseVisitFactor * static_cast<double>(nodes->count) *
                        (std::sqrt(static_cast<double>(nodes->count)) + kCollapseVisitRows) +
                    kCollapseVisitSlack;
    int previous = INT_MAX;
    for (int t = 1; !stopped_; ++t) {
      if (t >= 2) {
        const int count = fc_mark::countChildren(facet_.nodes, filter_);
        if (count == 0 || count >= previous) break;
        previous = count;
        if (flipPhase() == 0) break;
      }
      if (!collapsePhase()) return fc_mark::countChildren(facet_.nodes, filter_);
    }
    return closingPass();
  }

 private:
  // Lowers the valence of every matching node to 3 where flips allow: the
  // best scored edge at the node is flipped, as long as one flips. The
  // number of flips.
  int flipPhase() {
    int flips = 0;
    walkNodes(facet_, [&](Node<R3>* h) {
      if (!filter_.matches(h->mark)) return true;
      while (h->incidentFaceCount() > 3) {
        Face<R3>* bestFace = nullptr;
        int bestEdge = 0;
        double best = 0.0;
        fc_ring::forEachNeighbourEdge(h, [&](Node<R3>*, Face<R3>* face, int edge) {
          double v = 0.0;
          double r = 0.0;
          const bool accepted = fc_tpl2::flipEdge(0, FLIP_APEX_ANGLE, face, edge, 0, &v, &r);
          const double score = v * fc_math::halfPi + r - (accepted ? 0.0 : kRefusedFlipPenalty);
          if (bestFace == nullptr || score > best) {
            bestFace = face;
            bestEdge = edge;
            best = score;
          }
        });
        if (bestFace == nullptr || !fc_tpl2::flipEdge(1, FLIP_NORMALS_ONLY, bestFace, bestEdge, 0, nullptr, nullptr))
          break;
        ++flips;
      }
      return true;
    });
    return flips;
  }

  // Tries 0 to 2, each repeating passes over the nodes while the last one
  // removed some, with a full flip sweep after each such pass. False on an
  // interrupt.
  bool collapsePhase() {
    for (int n = 0; n < 3; ++n) {
      int removed = 0;
      do {
        removed = 0;
        const bool goOn = walkNodes(facet_, [&](Node<R3>* h) {
          if (visited_++ % 100 == 0 && fc_run_control::isInterrupted()) return false;
          if (filter_.matches(h->mark) && collapse(h, n)) {
            ++removed;
            if (++removals_ % 100 == 0)
              fc_run_control::setStageFraction(static_cast<double>(removals_) / static_cast<double>(base_));
          }
          return true;
        });
        if (!goOn) return false;
        if (removed > 0) sweepAllFaces(facet_);
        if (removed > 0 && static_cast<double>(visited_) >= visitLimit_) {
          fc_out_log::message(fc_out_log::MK_ALERT,
                              "removeNonAtomNodes stopped after " + std::to_string(visited_) +
                                  " node visits, " + std::to_string(removals_) + " nodes removed",
                              fc_out_log::TO_BOTH);
          stopped_ = true;
          return true;
        }
      } while (removed > 0);
    }
    return true;
  }

  // K survives where it is; the mark checks of the collapse only for a node
  // off the required lines.
  bool collapseInto(Node<R3>* h, Node<R3>* k, bool required) {
    const int checks = required ? 0 : 1;
    if (!fc_tpl2::eatEdge(k, h, nullptr, 0, 0.0, nullptr, 1, checks, checks, checks)) return false;
    fc_mesh_search2::collectNodeFaces(k, around_);
    fc_tpl2::flipEdgesInFaceSet(FLIP_NODE_NORMALS, &around_, 0);
    return true;
  }

  // Collapses h into its nearest neighbour: across a MARK_REQUIRED edge when
  // h has one; in try 0 not into another matching node across a plain edge;
  // in try 2 into any other candidate in ring order when that fails.
  bool collapse(Node<R3>* h, int n) {
    Node<R3>* target = nullptr;
    double nearest = 0.0;
    bool required = false;
    fc_ring::forEachNeighbourEdge(h, [&](Node<R3>* other, Face<R3>* face, int edge) {
      const bool onLine = (face->edgeMarks[edge] & MARK_REQUIRED) != 0;
      if (onLine && !required) {
        required = true;
        target = nullptr;
      }
      if (required && !onLine) return;
      if (n == 0 && !onLine && filter_.matches(other->mark)) return;
      const double d = fc_math::length(fc_math::sub(other->point, h->point));
      if (target == nullptr || d < nearest) {
        target = other;
        nearest = d;
      }
    });
    if (target == nullptr) return false;
    if (collapseInto(h, target, required)) return true;
    if (n != 2) return false;
    others_.clear();
    fc_ring::forEachNeighbourEdge(h, [&](Node<R3>* other, Face<R3>* face, int edge) {
      if (other != target && (!required || (face->edgeMarks[edge] & MARK_REQUIRED))) others_.push_back(other);
    });
    for (Node<R3>* const k : others_)
      if (collapseInto(h, k, required)) return true;
    return false;
  }

  // Counts the matching nodes left and binds each one without an atom to a
  // new vertex atom of the clone at its twin. Every node must end with an
  // atom.
  int closingPass() {
    int left = 0;
    const de_list* list = facet_.nodes->children();
    if (list == nullptr) return 0;
    for (DE* child : *list) {
      Node<R3>* const node = static_cast<Node<R3>*>(child);
      if (filter_.matches(node->mark)) {
        ++left;
        if (node->atom == nullptr) {
          Node<R3>* const twin = node->twin;
          if (twin == nullptr) fc_out_log::fail();
          Face<R3>* const face = fc_mesh_search2::firstFaceOfNode(twin);
          if (face == nullptr) fc_out_log::fail();
          meshposition position;
          position.initOnFace(twin->point, face, LOCATION_AT_VERTEX, face->cornerOf(twin));
          atom<R3>* const made = atom<R3>::createOnSurface(position, &twin->frame, true, true);
          if (made == nullptr) fc_out_log::fail();
          made->bindNode(node);
        }
      }
      if (node->atom == nullptr) fc_out_log::fail();
    }
    return left;
  }

  Facet<R3>& facet_;
  const MarkFilter filter_;
  int base_ = 0;
  int removals_ = 0;
  std::uint64_t visited_ = 0;
  double visitLimit_ = kCollapseVisitSlack;  // the most node visits of the collapse passes
  bool stopped_ = false;
  HandleIntMap around_;
  std::vector<Node<R3>*> others_;
};

// Step 13: the working nodes and the clone's nodes part.
void unlinkNodeTwins(Facet<R3>& facet) {
  try {
    if (const de_list* list = facet.nodes->children())
      for (DE* child : *list) {
        Node<R3>* const node = static_cast<Node<R3>*>(child);
        if (node->twin == nullptr) continue;
        node->twin->twin = nullptr;
        node->twin = nullptr;
      }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.121014");
  }
}

}  // namespace

int triangulateAtoms(Facet<R3>& facet, std::vector<AtomLinkEdge>* links, int traceLevel,
                     const std::string& tracePath) {
  try {
    const SweepScope scope(facet);
    const TraceOutput trace{traceLevel, tracePath};
    // MARK_FIXED: on the edges, the input triangulation that no face atom
    // may split; on the nodes, the atom nodes.
    facet.nodes->clearMarkOnChildren(MARK_FIXED);
    fc_mark::markAllFaceEdges(facet, MARK_FIXED, true);

    fc_run_control::pushSubRange(0.0, 0.5);
    const int notInserted = insertAtoms(facet, links);
    fc_run_control::popSubRange();
    tracePair(trace, 1, facet, "06.1", "(atoms_inserted)");
    if (fc_run_control::isInterrupted()) return notInserted;
    if (notInserted != 0 && countMessagesOn()) countMessage("number of not inserted atoms = ", notInserted);

    fc_mark::markAllFaceEdges(facet, MARK_FIXED, false);
    sweepAllFaces(facet);
    traceSwept(trace, facet, "06.2", "(h_refinement)");
    if (fc_run_control::isInterrupted()) return notInserted;

    fc_run_control::pushSubRange(0.5, 1.0);
    const int notRemoved = removeNonAtomNodes(facet, MarkFilter{MARK_FIXED, false});
    fc_run_control::popSubRange();
    traceSwept(trace, facet, "06.3", "(remove_nodes)");
    if (fc_run_control::isInterrupted()) return notRemoved;
    if (notRemoved != 0 && countMessagesOn()) countMessage("number of not removed nodes = ", notRemoved);

    sweepAllFaces(facet);
    traceSwept(trace, facet, "06.4", "(h_refinement)");
    if (fc_run_control::isInterrupted()) return notRemoved;

    facet.nodes->clearMarkOnChildren(MARK_REQUIRED);
    facet.nodes->clearMarkOnChildren(MARK_RIDGE);
    markNodesOnMarkedEdges(facet, MARK_REQUIRED);
    markNodesOnMarkedEdges(facet, MARK_RIDGE);
    fc_mark::markChildren(facet.nodes, MarkFilter{MARK_RIDGEPEAK, true}, MarkAction{MARK_REQUIRED, true});
    facet.nodes->clearMarkOnChildren(MARK_FIXED);

    unlinkNodeTwins(facet);
    // The node removal reports only every 100th removal: the stage's end is
    // reported here, and for tri_orto it is the end of the run's progress.
    fc_run_control::setStageFraction(1.0);
    return notInserted + notRemoved;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.1257254");
  }
}

int insertAtoms(Facet<R3>& facet, std::vector<AtomLinkEdge>* links) {
  try {
    return AtomInsertion(facet, links).run();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.123397254");
  }
}

int removeNonAtomNodes(Facet<R3>& facet, const MarkFilter& filter) {
  try {
    const SweepScope scope(facet);
    return NodeRemoval(facet, filter).run();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.125725543");
  }
}

int markNodesOnMarkedEdges(Facet<R3>& facet, std::uint64_t mask) {
  try {
    int marked = 0;
    if (const de_list* list = facet.nodes->children())
      for (DE* child : *list) {
        Node<R3>* const node = static_cast<Node<R3>*>(child);
        if (node->mark & mask) continue;
        bool touches = false;
        fc_ring::forEachNeighbourEdge(node, [&](Node<R3>*, Face<R3>* face, int edge) {
          touches = touches || (face->edgeMarks[edge] & mask) != 0;
        });
        if (!touches) continue;
        node->mark |= mask;
        ++marked;
      }
    return marked;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.1290254");
  }
}

R3 faceCentroid(const Face<R3>& face) {
  try {
    return fc_math::divScalar(fc_math::add(fc_math::add(face.cornerPoint(0), face.cornerPoint(1)), face.cornerPoint(2)),
                              3.0);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.342155373");
  }
}

}  // namespace fc_mesh
