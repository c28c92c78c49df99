#include "surface/topology/crossing_guard.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/grid_base.h"
#include "core/registry.h"
#include "core/ring.h"
#include "geometry/geom_classify.h"
#include "services/out_log.h"

namespace fc_tpl2::crossing {

std::uint64_t examinedFaces = 0;

namespace {

struct Box {
  R3 lo;
  R3 hi;

  static Box of(const R3 (&p)[3]) {
    Box b;
    triangleBounds(p, b.lo, b.hi);
    return b;
  }
  static Box unite(const Box& a, const Box& b) {
    return Box{R3{std::min(a.lo.x, b.lo.x), std::min(a.lo.y, b.lo.y), std::min(a.lo.z, b.lo.z)},
               R3{std::max(a.hi.x, b.hi.x), std::max(a.hi.y, b.hi.y), std::max(a.hi.z, b.hi.z)}};
  }
  bool overlaps(const Box& o) const {
    return !(o.lo.x > hi.x || o.hi.x < lo.x || o.lo.y > hi.y || o.hi.y < lo.y || o.lo.z > hi.z || o.hi.z < lo.z);
  }
  bool same(const Box& o) const {
    return lo.x == o.lo.x && lo.y == o.lo.y && lo.z == o.lo.z && hi.x == o.hi.x && hi.y == o.hi.y && hi.z == o.hi.z;
  }
  bool holds(const Box& o) const {
    return lo.x <= o.lo.x && lo.y <= o.lo.y && lo.z <= o.lo.z && o.hi.x <= hi.x && o.hi.y <= hi.y && o.hi.z <= hi.z;
  }
  // The sum of the edges along the three axes: how wide a box is, also for
  // a face that lies in an axis plane or along an axis.
  double span() const { return (hi.x - lo.x) + (hi.y - lo.y) + (hi.z - lo.z); }
  // The centre's coordinate along the axis (0 x, 1 y, 2 z).
  double centre(int axis) const {
    return axis == 0 ? 0.5 * (lo.x + hi.x) : axis == 1 ? 0.5 * (lo.y + hi.y) : 0.5 * (lo.z + hi.z);
  }
  // Half the surface area: the cost of a box in the tree.
  double cost() const {
    const double x = hi.x - lo.x, y = hi.y - lo.y, z = hi.z - lo.z;
    return x * y + y * z + z * x;
  }
  // Each axis widened by a tenth of its own extent: a sliver's box stays as
  // thin as the sliver across it.
  Box widened() const {
    const R3 m{0.1 * (hi.x - lo.x), 0.1 * (hi.y - lo.y), 0.1 * (hi.z - lo.z)};
    return Box{R3{lo.x - m.x, lo.y - m.y, lo.z - m.z}, R3{hi.x + m.x, hi.y + m.y, hi.z + m.z}};
  }
};

// Storage of the tree's nodes that grows a block at a time: a node keeps
// its place when more are added, and growing the tree never holds the old
// and the new copy of it at once, as a doubling array does. Blocks stay
// when the tree is built anew smaller, to be filled again.
template <class T> class Blocks {
 public:
  T& operator[](int i) { return blocks_[static_cast<std::size_t>(i) >> kShift][i & kMask]; }
  const T& operator[](int i) const { return blocks_[static_cast<std::size_t>(i) >> kShift][i & kMask]; }
  std::size_t size() const { return size_; }
  // A new element at the end, value-initialised.
  void emplace_back() {
    if (size_ == blocks_.size() << kShift) blocks_.push_back(std::make_unique<T[]>(std::size_t{1} << kShift));
    (*this)[static_cast<int>(size_)] = T{};
    ++size_;
  }
  // The first count elements kept (count at most the size).
  void truncate(std::size_t count) { size_ = count; }

 private:
  static constexpr int kShift = 10;
  static constexpr int kMask = (1 << kShift) - 1;
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

// The leaf of each face filed, by the face's id (never 0): one array of
// slots, a face found at its hashed slot or a few after it, rather than a
// node of its own for every face as a node-based map has.
class LeafIndex {
 public:
  // The face's leaf, or -1.
  int find(std::uint64_t id) const {
    if (slots_.empty()) return -1;
    for (std::size_t i = home(id);; i = (i + 1) & mask()) {
      if (slots_[i].id == id) return slots_[i].leaf;
      if (slots_[i].id == 0) return -1;
    }
  }
  // Files the face at the leaf, or moves it there.
  void set(std::uint64_t id, int leaf) {
    if (2 * (count_ + 1) > slots_.size()) grow(count_ + 1);
    std::size_t i = home(id);
    while (slots_[i].id != 0 && slots_[i].id != id) i = (i + 1) & mask();
    if (slots_[i].id == 0) ++count_;
    slots_[i] = Slot{id, leaf};
  }
  void erase(std::uint64_t id) {
    if (slots_.empty()) return;
    std::size_t i = home(id);
    while (slots_[i].id != id) {
      if (slots_[i].id == 0) return;
      i = (i + 1) & mask();
    }
    // The faces after it in its run move up where their search passes the
    // hole, so that no search stops short of them.
    for (std::size_t j = (i + 1) & mask(); slots_[j].id != 0; j = (j + 1) & mask()) {
      const std::size_t k = home(slots_[j].id);
      const bool passesHole = i <= j ? (k <= i || k > j) : (k <= i && k > j);
      if (passesHole) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
    --count_;
  }
  void reserve(std::size_t count) {
    if (2 * count > slots_.size()) grow(count);
  }
  // Empties it, keeping its slots.
  void clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    count_ = 0;
  }
  std::size_t size() const { return count_; }
  // Calls visit(id, leaf) for every face filed.
  template <class Visit> void forEach(Visit&& visit) const {
    for (const Slot& slot : slots_)
      if (slot.id != 0) visit(slot.id, slot.leaf);
  }

 private:
  struct Slot {
    std::uint64_t id = 0;
    int leaf = 0;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t home(std::uint64_t id) const { return (id * 0x9E3779B97F4A7C15ull) >> shift_; }
  // At least twice as many slots as the count, a power of two.
  void grow(std::size_t count) {
    int bits = 4;
    while ((std::size_t{1} << bits) < 2 * count) ++bits;
    std::vector<Slot> old(std::size_t{1} << bits);
    old.swap(slots_);
    shift_ = 64 - bits;
    count_ = 0;
    for (const Slot& slot : old)
      if (slot.id != 0) set(slot.id, slot.leaf);
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  int shift_ = 64;
};

void cornersOf(const Face<R3>* face, R3 (&p)[3]) {
  for (int i = 0; i < 3; ++i) p[i] = face->cornerNode(i)->point;
}

// The faces of a surface in a tree of boxes that the edits keep up to date:
// each face's leaf holds its box widened by a tenth on every axis, so that
// a face that changes a little keeps its leaf, and a query finds every face
// whose present box meets the query's. A face that leaves its leaf's box, or
// has shrunk well inside it, is filed anew with a fresh box, in the leaf it
// has (the boxes above it refitted): a box left wider than its face makes
// every query that passes near it walk further, and an edit moves a face
// within the faces around it, whose leaves lie near its own. Faces deleted
// since they were filed are found out by their handles and dropped as
// queries meet them or the tree is built anew. The tree is kept balanced by
// rotations as faces come and go, and is built anew from its leaves (halved
// at the median along the widest spread of their centres) when it has taken
// in as many new leaves as it held at its last build: leaves added one at a
// time make a tree that answers the same but whose queries pass several
// times the nodes, and the build costs about what those insertions cost.
class FaceTree final : public GridBase {
 public:
  FaceTree(const Facet<R3>& facet, NearRegion region) : facet_(&facet), region_(std::move(region)) {
    if (const de_list* list = facet.faces->children()) {
      if (region_.isEverywhere()) leafOf_.reserve(list->count);
      for (DE* child : *list) {
        Face<R3>* const face = static_cast<Face<R3>*>(child);
        const Box tight = tightBox(face);
        if (!watches(tight)) continue;
        leafOf_.set(face->id, newLeaf(face, tight.widened()));
      }
    }
    rebuild();
  }

  // Whether a face of the box lies where the tree watches.
  bool watches(const Box& box) const { return region_.isEverywhere() || region_.meets(box.lo, box.hi); }
  const Facet<R3>& facet() const { return *facet_; }

  // The edits tell the tree themselves.
  void onNotify(const DEEvent&) override {}

  // Files the face, or files it again when it left its leaf's box or the box
  // has become loose about it.
  void put(Face<R3>* face) {
    const Box tight = tightBox(face);
    if (!watches(tight)) {
      drop(face);
      return;
    }
    const Box fat = tight.widened();
    int leaf = leafOf_.find(face->id);
    if (leaf >= 0) {
      const Box& held = nodes_[leaf].box;
      if (held.holds(tight) && held.span() <= 2.0 * fat.span()) return;
      nodes_[leaf].box = fat;
      if (leaf != root_) refitFrom(nodes_[leaf].parent);
      return;
    }
    leaf = newLeaf(face, fat);
    leafOf_.set(face->id, leaf);
    insertLeaf(leaf);
    if (++insertedSinceBuild_ > std::max(builtLeaves_, kLeastBuild)) rebuild();
  }

  // Takes the face out (before it is deleted).
  void drop(const Face<R3>* face) {
    const int leaf = leafOf_.find(face->id);
    if (leaf < 0) return;
    removeLeaf(leaf);
    release(leaf);
    leafOf_.erase(face->id);
  }

  // Calls visit(face, mayMeet) for every live face whose leaf box meets the
  // box, until visit answers true; mayMeet is true, or, where the query
  // finds many faces, screen(leaf box), asked a few faces ahead (screen
  // false: the caller needs no more of the face than that it lives, and its
  // corners are not fetched).
  template <class Screen, class Visit> void query(const Box& box, Screen&& screen, Visit&& visit) {
    if (root_ < 0) return;
    stale_.clear();
    found_.clear();
    walk(box);
    // The leaves in the order the walk met them.
    const std::size_t found = found_.size();
    if (found < kFewFound) {
      for (const int leaf : found_) {
        const LeafFace& f = faces_[leaf];
        if (!isAlive(f))
          stale_.push_back(leaf);
        else if (visit(f.face, true))
          break;
      }
      dropStale();
      return;
    }
    // Many faces: a query on a thin sheet finds thousands, scattered in
    // memory, each read through its corners' rings to their nodes. The
    // lines of the faces ahead are fetched a few faces early, a step of the
    // chain at a time, so that their waits overlap rather than follow one
    // another; the nodes only of those the screen keeps.
    const auto fetchFace = [&](std::size_t k) {
      if (k < found) {
        const Face<R3>* const face = faces_[found_[k]].face;
        __builtin_prefetch(face);
        __builtin_prefetch(&face->corners[0]);
        __builtin_prefetch(&face->corners[2]);
      }
    };
    bool mayMeet[kFetchNodesAhead + 1];
    const auto fetchNodes = [&](std::size_t k) {
      if (k >= found) return;
      const int leaf = found_[k];
      bool& may = mayMeet[k % (kFetchNodesAhead + 1)];
      may = screen(nodes_[leaf].box);
      if (!may) return;
      // The face is not asked whether it lives: a dead face's slot is
      // still held, its links are only fetched, never followed, and a
      // fetch of any address is harmless. (The point's address is worked
      // out as a number: a dead slot's link may hold anything, null too.)
      const Face<R3>* const face = faces_[leaf].face;
      for (int c = 0; c < 3; ++c) {
        const auto hub = reinterpret_cast<std::uintptr_t>(face->corners[c].hub);
        __builtin_prefetch(reinterpret_cast<const void*>(hub));
        if (pointFromHub_ != 0)
          __builtin_prefetch(reinterpret_cast<const void*>(hub + static_cast<std::uintptr_t>(pointFromHub_)));
      }
    };
    for (std::size_t k = 0; k < kFetchFaceAhead; ++k) fetchFace(k);
    for (std::size_t k = 0; k < kFetchNodesAhead; ++k) fetchNodes(k);
    for (std::size_t k = 0; k < found; ++k) {
      fetchFace(k + kFetchFaceAhead);
      fetchNodes(k + kFetchNodesAhead);
      const int leaf = found_[k];
      const LeafFace& f = faces_[leaf];
      if (!isAlive(f)) {
        stale_.push_back(leaf);
        continue;
      }
      if (pointFromHub_ == 0) notePointFromHub(f.face);
      if (visit(f.face, mayMeet[k % (kFetchNodesAhead + 1)])) break;
    }
    dropStale();
  }

  [[gnu::always_inline]] void dropStale() {
    for (const int leaf : stale_) {
      leafOf_.erase(faces_[leaf].id);
      removeLeaf(leaf);
      release(leaf);
    }
  }

 private:
  // The leaves whose boxes meet the box into found_, a node's second child
  // walked before its first. The nodes waiting are one more than the tree
  // is high at most (about 1.44 log2 of its leaves, as its balance keeps
  // it): they wait on the call's frame, or in the walk's vector for a tree
  // too high for that.
  void walk(const Box& box) {
    constexpr int kFrameStack = 96;
    if (nodes_[root_].height + 2 > kFrameStack) {
      walk(box, stack_);
      return;
    }
    FrameStack<kFrameStack> frame;
    walk(box, frame);
  }
  template <int kSize> struct FrameStack {
    int at[kSize];
    int top = 0;
    bool empty() const { return top == 0; }
    void push_back(int i) { at[top++] = i; }
    int back() const { return at[top - 1]; }
    void pop_back() { --top; }
    void clear() { top = 0; }
  };
  // A node waits only when its box meets the box: the children are looked
  // at as their parent is taken, and only those that meet it wait.
  template <class Stack> void walk(const Box& box, Stack& stack) {
    stack.clear();
    if (!nodes_[root_].box.overlaps(box)) return;
    stack.push_back(root_);
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const TreeNode& n = nodes_[i];
      if (n.child[0] < 0) {
        found_.push_back(i);
        continue;
      }
      if (nodes_[n.child[0]].box.overlaps(box)) stack.push_back(n.child[0]);
      if (nodes_[n.child[1]].box.overlaps(box)) stack.push_back(n.child[1]);
    }
  }

  // What a query reads of a node, in one cache line: the time of a query
  // goes into fetching the nodes it passes.
  struct alignas(64) TreeNode {
    Box box;
    int parent = -1;
    int child[2] = {-1, -1};
    int height = 0;  // -1 on the free list
  };
  // A leaf's face, at the index of its node.
  struct LeafFace {
    Face<R3>* face = nullptr;
    std::uint64_t id = 0;
  };

  static bool isAlive(const LeafFace& leaf) { return DEHandle{leaf.id, leaf.face}.isValid(false); }

  // A query that finds fewer faces visits them as they come, with no
  // fetching ahead and no screening: too few to wait long on, and most
  // queries on a surface meshed finer than its thickness.
  static constexpr std::size_t kFewFound = 128;
  // How far ahead of the face a query visits its face and its nodes are
  // fetched.
  static constexpr std::size_t kFetchFaceAhead = 12;
  static constexpr std::size_t kFetchNodesAhead = 5;
  // Where a node's point lies from its ring's hub, in bytes (0 until a live
  // face has shown it): the one layout every node has.
  std::ptrdiff_t pointFromHub_ = 0;
  void notePointFromHub(const Face<R3>* face) {
    const Node<R3>* const node = face->cornerNode(0);
    if (node != nullptr)
      pointFromHub_ = reinterpret_cast<const char*>(&node->point) - reinterpret_cast<const char*>(&node->hub);
  }

  // The fewest insertions between two builds: a small tree is rebuilt no
  // more often than every this many.
  static constexpr std::size_t kLeastBuild = 256;

  static Box tightBox(const Face<R3>* face) {
    R3 p[3];
    cornersOf(face, p);
    return Box::of(p);
  }

  int newLeaf(Face<R3>* face, const Box& box) {
    const int leaf = allocate();
    nodes_[leaf].box = box;
    faces_[leaf] = LeafFace{face, face->id};
    return leaf;
  }

  int allocate() {
    if (free_ >= 0) {
      const int i = free_;
      free_ = nodes_[i].parent;
      nodes_[i] = TreeNode{};
      faces_[i] = LeafFace{};
      return i;
    }
    nodes_.emplace_back();
    faces_.emplace_back();
    return static_cast<int>(nodes_.size()) - 1;
  }
  void release(int i) {
    nodes_[i] = TreeNode{};
    nodes_[i].height = -1;
    nodes_[i].parent = free_;
    faces_[i] = LeafFace{};
    free_ = i;
  }
  bool isLeaf(int i) const { return nodes_[i].child[0] < 0; }

  // The tree built anew over the leaves of the faces still alive, in the
  // storage it has (about as large as the most faces the surface had).
  void rebuild() {
    order_.reserve(leafOf_.size());
    leafOf_.forEach([&](std::uint64_t, int leaf) {
      const LeafFace& f = faces_[leaf];
      if (DEHandle{f.id, f.face}.isValid(false)) order_.push_back(leaf);
    });
    // The leaves move to the front of the storage in the order they lie in
    // it: the k-th of them lies at k or beyond.
    std::sort(order_.begin(), order_.end());
    const int count = static_cast<int>(order_.size());
    leafOf_.clear();
    for (int k = 0; k < count; ++k) {
      const int from = order_[k];
      const Box box = nodes_[from].box;
      nodes_[k] = TreeNode{};
      nodes_[k].box = box;
      faces_[k] = faces_[from];
      leafOf_.set(faces_[k].id, k);
      order_[k] = k;
    }
    nodes_.truncate(order_.size());
    faces_.truncate(order_.size());
    free_ = -1;
    centres_.resize(3 * order_.size());
    for (int k = 0; k < count; ++k)
      for (int a = 0; a < 3; ++a) centres_[3 * k + a] = nodes_[k].box.centre(a);
    root_ = count > 0 ? build(0, count, -1) : -1;
    insertedSinceBuild_ = 0;
    builtLeaves_ = order_.size();
    std::vector<int>().swap(order_);  // as large as the leaves
    std::vector<double>().swap(centres_);
  }

  // The subtree over the leaves order_[begin, end), halved at the median of
  // their box centres along the axis they spread most.
  int build(int begin, int end, int parent) {
    if (end - begin == 1) {
      nodes_[order_[begin]].parent = parent;
      return order_[begin];
    }
    double lo[3];
    double hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = centres_[3 * order_[begin] + a];
    for (int k = begin + 1; k < end; ++k)
      for (int a = 0; a < 3; ++a) {
        const double c = centres_[3 * order_[k] + a];
        lo[a] = std::min(lo[a], c);
        hi[a] = std::max(hi[a], c);
      }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
    const int middle = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
                     [&](int a, int b) { return centres_[3 * a + axis] < centres_[3 * b + axis]; });
    const int node = static_cast<int>(nodes_.size());
    nodes_.emplace_back();
    faces_.emplace_back();
    const int left = build(begin, middle, node);
    const int right = build(middle, end, node);
    TreeNode& n = nodes_[node];
    n.parent = parent;
    n.child[0] = left;
    n.child[1] = right;
    n.box = Box::unite(nodes_[left].box, nodes_[right].box);
    n.height = 1 + std::max(nodes_[left].height, nodes_[right].height);
    return node;
  }

  // Where the box costs least to add: the node itself (the leaf becomes its
  // sibling) or one of its children, as the box-area heuristic goes.
  void insertLeaf(int leaf) {
    if (root_ < 0) {
      root_ = leaf;
      nodes_[leaf].parent = -1;
      return;
    }
    const Box box = nodes_[leaf].box;
    int at = root_;
    // The costs of the node the descent is at, with the box and alone: a
    // child's, worked out at its parent, when the descent goes on to it.
    double combined = Box::unite(nodes_[at].box, box).cost();
    double own = nodes_[at].box.cost();
    while (!isLeaf(at)) {
      const TreeNode& n = nodes_[at];
      const double here = 2.0 * combined;
      const double inheritance = 2.0 * (combined - own);
      double down[2], grown[2], alone[2] = {0.0, 0.0};
      for (int k = 0; k < 2; ++k) {
        const TreeNode& c = nodes_[n.child[k]];
        grown[k] = Box::unite(c.box, box).cost();
        if (isLeaf(n.child[k])) {
          down[k] = grown[k] + inheritance;
        } else {
          alone[k] = c.box.cost();
          down[k] = grown[k] - alone[k] + inheritance;
        }
      }
      if (here < down[0] && here < down[1]) break;
      const int k = down[0] < down[1] ? 0 : 1;
      at = n.child[k];
      combined = grown[k];
      own = alone[k];
    }
    const int sibling = at;
    const int oldParent = nodes_[sibling].parent;
    const int parent = allocate();
    nodes_[parent].parent = oldParent;
    nodes_[parent].box = Box::unite(box, nodes_[sibling].box);
    nodes_[parent].height = nodes_[sibling].height + 1;
    nodes_[parent].child[0] = sibling;
    nodes_[parent].child[1] = leaf;
    nodes_[sibling].parent = parent;
    nodes_[leaf].parent = parent;
    if (oldParent < 0)
      root_ = parent;
    else
      nodes_[oldParent].child[nodes_[oldParent].child[0] == sibling ? 0 : 1] = parent;
    refitFrom(nodes_[leaf].parent);
  }

  void removeLeaf(int leaf) {
    if (leaf == root_) {
      root_ = -1;
      return;
    }
    const int parent = nodes_[leaf].parent;
    const int grand = nodes_[parent].parent;
    const int sibling = nodes_[parent].child[nodes_[parent].child[0] == leaf ? 1 : 0];
    release(parent);
    if (grand < 0) {
      root_ = sibling;
      nodes_[sibling].parent = -1;
      return;
    }
    nodes_[grand].child[nodes_[grand].child[0] == parent ? 0 : 1] = sibling;
    nodes_[sibling].parent = grand;
    refitFrom(grand);
  }

  // Boxes and heights from the node up to the root, balancing on the way.
  // Above the first node, one that is not turned and keeps its box and
  // height keeps those of every node above it: the walk ends there (most
  // changes are small boxes deep inside their ancestors'), leaving a lean
  // above as it was, which bounds how deep queries go and nothing else.
  void refitFrom(int i) {
    bool first = true;
    while (i >= 0) {
      const int at = balance(i);
      TreeNode& n = nodes_[at];
      const TreeNode& c0 = nodes_[n.child[0]];
      const TreeNode& c1 = nodes_[n.child[1]];
      const int height = 1 + std::max(c0.height, c1.height);
      const Box box = Box::unite(c0.box, c1.box);
      if (!first && at == i && height == n.height && box.same(n.box)) return;
      first = false;
      n.height = height;
      n.box = box;
      i = n.parent;
    }
  }

  void replaceChild(int parent, int from, int to) {
    if (parent < 0)
      root_ = to;
    else
      nodes_[parent].child[nodes_[parent].child[0] == from ? 0 : 1] = to;
  }

  // Rotates the taller child of a up when the heights of a's children differ
  // by more than one; the node now in a's place.
  int balance(int a) {
    if (isLeaf(a) || nodes_[a].height < 2) return a;
    const int b = nodes_[a].child[0];
    const int c = nodes_[a].child[1];
    const int lean = nodes_[c].height - nodes_[b].height;
    if (lean > 1) return rotateUp(a, 1);
    if (lean < -1) return rotateUp(a, 0);
    return a;
  }

  // The child k of a (u) takes a's place; a keeps its other child and takes
  // the lower of u's children, u keeps the higher.
  int rotateUp(int a, int k) {
    const int u = nodes_[a].child[k];
    const int other = nodes_[a].child[1 - k];
    const int f = nodes_[u].child[0];
    const int g = nodes_[u].child[1];
    const int keep = nodes_[f].height > nodes_[g].height ? f : g;
    const int give = keep == f ? g : f;
    nodes_[u].parent = nodes_[a].parent;
    replaceChild(nodes_[a].parent, a, u);
    nodes_[u].child[0] = a;
    nodes_[u].child[1] = keep;
    nodes_[a].parent = u;
    nodes_[a].child[k] = give;
    nodes_[give].parent = a;
    nodes_[a].box = Box::unite(nodes_[other].box, nodes_[give].box);
    nodes_[a].height = 1 + std::max(nodes_[other].height, nodes_[give].height);
    nodes_[u].box = Box::unite(nodes_[a].box, nodes_[keep].box);
    nodes_[u].height = 1 + std::max(nodes_[a].height, nodes_[keep].height);
    return u;
  }

  const Facet<R3>* facet_;  // the facet watched
  NearRegion region_;
  Blocks<TreeNode> nodes_;
  Blocks<LeafFace> faces_;
  int root_ = -1;
  int free_ = -1;
  LeafIndex leafOf_;
  std::size_t insertedSinceBuild_ = 0;
  std::size_t builtLeaves_ = 0;
  std::vector<int> order_;  // scratch of a build, freed after it
  // Scratch of a build: the centres of the leaves' boxes, three a leaf,
  // worked out once rather than at every level and comparison.
  std::vector<double> centres_;
  std::vector<int> stack_;
  std::vector<int> stale_;
  std::vector<int> found_;
};

// The trees of the watches alive (one, while a request runs): the facet's
// grid is a tree when it is one of them, which a comparison tells without
// asking the grid's type at every edit. Every edit asks for them, so they
// are kept where no first-use check stands before them.
constinit std::vector<FaceTree*> watchedTreeList;
std::vector<FaceTree*>& watchedTrees() { return watchedTreeList; }

FaceTree* treeOf(const Facet<R3>& facet) {
  if (facet.grid == nullptr) return nullptr;
  for (FaceTree* tree : watchedTrees())
    if (tree == facet.grid) return tree;
  return nullptr;
}

// The tree watching the face's facet, or null: the facet the face's
// container hangs on is compared with the watched ones, which every edit
// asks about each face it changes, rather than cast to a facet.
FaceTree* treeOfFace(const Face<R3>* face) {
  if (face == nullptr || face->parent == nullptr) return nullptr;
  for (FaceTree* tree : watchedTrees()) {
    const Facet<R3>& facet = tree->facet();
    if (static_cast<const DE*>(&facet) == face->parent->parent) return facet.grid == tree ? tree : nullptr;
  }
  return nullptr;
}

// Corner i of t is corner shared[i] of u: one node, or two nodes at one point.
// Written out, with u's corners read once: the guard asks it of every pair
// of faces it tests.
inline void sharedCorners(const Node<R3>* const (&tn)[3], const R3 (&tp)[3], const Node<R3>* const (&un)[3],
                          const R3 (&up)[3], int (&shared)[3]) {
  const Node<R3>* const u0 = un[0];
  const Node<R3>* const u1 = un[1];
  const Node<R3>* const u2 = un[2];
  for (int i = 0; i < 3; ++i) {
    const Node<R3>* const a = tn[i];
    const R3& q = tp[i];
    shared[i] = (a == u0 || q == up[0]) ? 0 : (a == u1 || q == up[1]) ? 1 : (a == u2 || q == up[2]) ? 2 : -1;
  }
}

// Scratch for the boxes and shapes of one call (the library runs in one
// thread).
std::vector<Box>& plannedBoxes() {
  static std::vector<Box> boxes;
  return boxes;
}
std::vector<fc_geom_classify::MeetingTriangle>& plannedShapes() {
  static std::vector<fc_geom_classify::MeetingTriangle> shapes;
  return shapes;
}

// The ground a triangle covers, for telling quickly that a box lies apart
// from it: every point of the triangle lies within the height over its
// longest edge of that edge (the angles at the edge's ends are acute), so a
// box whose centre lies further from the edge than that height, the box's
// half diagonal and a margin holds no point of the triangle. The margin, a
// billionth of the coordinates' size, dwarfs the rounding of these sums
// and of the triangles' own tests: a face in such a box meets the triangle
// in no test, as it shares no point with it, not even a corner, and lies
// further from it than any rounding reaches. A long thin triangle, a needle
// across the axes, has a box that holds much of the surface around it, of
// which this leaves only the faces along it.
struct Reach {
  R3 from;
  R3 along;
  double alongSquared = 0.0;
  double radius = 0.0;  // the height, the margin added
  bool usable = false;

  static Reach of(const fc_geom_classify::MeetingTriangle& t) {
    Reach r;
    if (!t.hasArea) return r;
    int e = 0;
    double longest = -1.0;
    for (int i = 0; i < 3; ++i) {
      const R3 d = fc_math::sub(t.p[(i + 1) % 3], t.p[i]);
      const double l = fc_math::dot(d, d);
      if (l > longest) {
        longest = l;
        e = i;
      }
    }
    r.from = t.p[e];
    r.along = fc_math::sub(t.p[(e + 1) % 3], t.p[e]);
    r.alongSquared = longest;
    const R3 apex = fc_math::sub(t.p[(e + 2) % 3], r.from);
    const double height = fc_math::length(fc_math::cross(apex, r.along)) / std::sqrt(longest);
    double size = std::sqrt(longest);
    for (const R3& p : t.p) size += std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z);
    r.radius = height + 1e-9 * size;
    r.usable = std::isfinite(r.radius) && longest > 0.0;
    return r;
  }

  // Whether the box lies beyond the triangle's reach (false when that is
  // not certain, or a number is not one).
  bool clearOf(const Box& box) const {
    if (!usable) return false;
    const R3 centre{0.5 * (box.lo.x + box.hi.x), 0.5 * (box.lo.y + box.hi.y), 0.5 * (box.lo.z + box.hi.z)};
    const R3 half{0.5 * (box.hi.x - box.lo.x), 0.5 * (box.hi.y - box.lo.y), 0.5 * (box.hi.z - box.lo.z)};
    const R3 w = fc_math::sub(centre, from);
    const double t = std::clamp(fc_math::dot(w, along) / alongSquared, 0.0, 1.0);
    const R3 off = fc_math::sub(w, fc_math::scale(t, along));
    const double apart = radius + fc_math::length(half);
    return fc_math::dot(off, off) > apart * apart;
  }
};

std::vector<Reach>& plannedReaches() {
  static std::vector<Reach> reaches;
  return reaches;
}

}  // namespace

Watch::Watch(Facet<R3>& facet, NearRegion region) : facet_(facet) {
  if (facet_.grid != nullptr) fc_out_log::fail();
  FaceTree* const tree = new FaceTree(facet_, std::move(region));
  facet_.grid = tree;
  watchedTrees().push_back(tree);
}

Watch::~Watch() {
  std::vector<FaceTree*>& trees = watchedTrees();
  trees.erase(std::remove(trees.begin(), trees.end(), facet_.grid), trees.end());
  delete facet_.grid;
  facet_.grid = nullptr;
}

bool isWatched(const Facet<R3>& facet) { return treeOf(facet) != nullptr; }

bool watchesBox(const Facet<R3>& facet, const EditBox& box) {
  const FaceTree* const tree = treeOf(facet);
  return tree != nullptr && tree->watches(Box{box.lo, box.hi});
}

const Facet<R3>* watchedFacetOf(const Face<R3>* face) {
  const FaceTree* const tree = treeOfFace(face);
  return tree != nullptr ? &tree->facet() : nullptr;
}

// Scratch: the faces folded back at the nodes of a flat edit (one thread;
// constinit, as every guarded edit asks for it).
constinit std::vector<const Face<R3>*> foldedFaceList;

// How far a point of a flat edit may lie from its plane, for an edit of the
// extent whose points' coordinates reach the magnitude. The first term is a
// trillionth of the extent. The second is the rounding of the points
// themselves: a point made in a plane (an atom of an input face) is stored
// rounded to the nearest double, up to half an ulp on each axis, which puts
// it up to 0.87 epsilon times the magnitude off the plane, and the plane's
// own corner as much again; four times epsilon covers both and the
// arithmetic of the distance. Far from the origin (coordinates near 1000,
// that rounding about 1.1e-13) it is what lets through the edits of under a
// tenth, which the first term alone sends to the full test however flat they
// are made; near it (coordinates within 1, the term under 9e-16) it stays
// below the first term of every edit of 1e-3 or more, which are judged as
// they were. Either way the tolerance is a few ulps of the coordinates or a
// trillionth of the edit: no gap between two parts of a surface that the
// guard keeps is that narrow, as the coordinates cannot tell so narrow a gap
// from a touch.
inline double flatTolerance(double extent, double magnitude) {
  return 1e-12 * extent + 4.0 * std::numeric_limits<double>::epsilon() * magnitude;
}

// A plane through the point, with the unit normal (ok false: none).
struct Plane {
  R3 origin;
  R3 normal;
  bool ok = false;
};

// The plane of the largest face among the planned faces, what they were
// before and the gone faces. Asked rarely, of edits nearly flat.
[[gnu::noinline]] Plane largestPlane(const Planned* planned, int count, const Face<R3>* const* gone, int goneCount) {
  R3 best[3];
  double largest = 0.0;
  const auto consider = [&](const R3 (&t)[3]) {
    const R3 n = fc_math::cross(fc_math::sub(t[1], t[0]), fc_math::sub(t[2], t[0]));
    const double area = fc_math::dot(n, n);
    if (area > largest) {
      largest = area;
      std::copy(t, t + 3, best);
    }
  };
  R3 corners[3];
  for (int k = 0; k < count; ++k) {
    consider(planned[k].point);
    if (const Face<R3>* const f = planned[k].face) {
      cornersOf(f, corners);
      consider(corners);
    }
  }
  for (int k = 0; k < goneCount; ++k) {
    cornersOf(gone[k], corners);
    consider(corners);
  }
  Plane plane;
  plane.origin = best[0];
  if (largest > 0.0) fc_math::triangleNormal(best[0], best[1], best[2], &plane.normal, &plane.ok);
  return plane;
}

// Whether the edit replaces the face: it is one the planned faces reshape
// or one the edit takes away.
[[gnu::always_inline]] static inline bool replacedBy(const Face<R3>* f, const Planned* planned, int count,
                                                     const Face<R3>* const* gone, int goneCount) {
  for (int k = 0; k < count; ++k)
    if (planned[k].face == f) return true;
  for (int k = 0; k < goneCount; ++k)
    if (gone[k] == f) return true;
  return false;
}

// Whether the edit stays in one plane: it replaces faces, every corner of
// the planned faces, of what they were before and of the gone faces lies
// within flatTolerance of one plane, and no face that was there turns over.
// The plane is that of the first planned face or, where a point lies only a
// little too far from it, that of the largest face among them: the plane of
// a sliver, tilted by the rounding of its corners, leaves the far points of
// an edit along it beyond the tolerance. Such an edit covers the ground the
// faces it replaces covered, up to the tolerance, and meets no other part of
// the surface that did not meet those faces already, but for the faces at
// its nodes that look against the plane: a face folded back over the plane
// at a node met the old faces only there, and may lie across a new diagonal
// (the rim of a solid thinner than its triangles, flattened into one sheet,
// or the far side of a thin sheet at its rim). Those faces are listed in
// folded (a face once each time the planned faces name one of its corners)
// for the caller to test; when one of them is a face the edit replaces, the
// edit does not count as flat.
bool staysFlat(const Planned* planned, int count, const Face<R3>* const* gone, int goneCount,
               std::vector<const Face<R3>*>& folded) {
  folded.clear();
  if (goneCount == 0 && std::none_of(planned, planned + count, [](const Planned& p) { return p.face != nullptr; }))
    return false;  // all new ground
  const auto forEachPoint = [&](auto&& visit) {
    for (int k = 0; k < count; ++k) {
      for (const R3& p : planned[k].point)
        if (!visit(p)) return;
      if (const Face<R3>* const f = planned[k].face)
        for (int i = 0; i < 3; ++i)
          if (!visit(f->cornerNode(i)->point)) return;
    }
    for (int k = 0; k < goneCount; ++k)
      for (int i = 0; i < 3; ++i)
        if (!visit(gone[k]->cornerNode(i)->point)) return;
  };
  R3 normal;
  bool ok = false;
  fc_math::triangleNormal(planned[0].point[0], planned[0].point[1], planned[0].point[2], &normal, &ok);
  if (!ok) return false;
  R3 origin = planned[0].point[0];
  Box box = Box::of(planned[0].point);
  forEachPoint([&](const R3& p) {
    box = Box::unite(box, Box{p, p});
    return true;
  });
  // The extent first, so that the distances stop at the first point too far
  // from the plane: most edits of a curved surface have one among their
  // first points.
  const double extent = std::max({box.hi.x - box.lo.x, box.hi.y - box.lo.y, box.hi.z - box.lo.z});
  const double magnitude = std::max(std::max(std::max(std::fabs(box.lo.x), std::fabs(box.hi.x)),
                                              std::max(std::fabs(box.lo.y), std::fabs(box.hi.y))),
                                     std::max(std::fabs(box.lo.z), std::fabs(box.hi.z)));
  // (A distance that is not a number counts for none.)
  const double most = flatTolerance(extent, magnitude);
  if (!(0.0 <= most)) return false;
  // The first plane, then, where a point lies only a little too far from
  // it, the other: a point a millionth of the extent off the plane, far more
  // than the rounding of a sliver's corners tilts it by, lies off the edit's
  // other planes too, and a curved surface's edits end there.
  for (int pass = 0;; ++pass) {
    double off = 0.0;  // of the first point further than most, if any
    forEachPoint([&](const R3& p) {
      const double d = std::fabs(fc_math::dot(fc_math::sub(p, origin), normal));
      if (!(d > most)) return true;
      off = d;
      return false;
    });
    if (off == 0.0) break;
    if (pass > 0 || !(off <= 1e-6 * extent)) return false;
    const Plane plane = largestPlane(planned, count, gone, goneCount);
    if (!plane.ok) return false;
    origin = plane.origin;
    normal = plane.normal;
  }
  for (int k = 0; k < count; ++k) {
    const Face<R3>* const f = planned[k].face;
    if (f == nullptr) continue;
    R3 was;
    R3 will;
    bool hasWas = false;
    bool hasWill = false;
    fc_math::triangleNormal(f->cornerNode(0)->point, f->cornerNode(1)->point, f->cornerNode(2)->point, &was, &hasWas);
    fc_math::triangleNormal(planned[k].point[0], planned[k].point[1], planned[k].point[2], &will, &hasWill);
    if (!hasWas || !hasWill || !(fc_math::dot(was, will) > 0.0)) return false;
  }
  bool replacesFolded = false;
  for (int k = 0; k < count && !replacesFolded; ++k)
    for (const Node<R3>* node : planned[k].node) {
      if (node == nullptr || replacesFolded) continue;
      fc_ring::forEachFace(node, [&](Face<R3>* f, int) {
        const R3 o = f->cornerNode(0)->point;
        const R3 n = fc_math::cross(fc_math::sub(f->cornerNode(1)->point, o), fc_math::sub(f->cornerNode(2)->point, o));
        if (fc_math::dot(n, normal) >= 0.0) return;
        if (replacedBy(f, planned, count, gone, goneCount)) replacesFolded = true;
        else folded.push_back(f);
      });
    }
  return !replacesFolded;
}

bool wouldCross(const Facet<R3>& facet, const Planned* planned, int count, const Face<R3>* const* gone,
                int goneCount) {
  FaceTree* const tree = treeOf(facet);
  if (tree == nullptr || count == 0) return false;
  // The planned faces' boxes; where none of them comes near another part
  // of the surface, no face can cross one.
  std::vector<Box>& boxes = plannedBoxes();
  boxes.clear();
  Box all = Box::of(planned[0].point);
  bool near = false;
  for (int k = 0; k < count; ++k) {
    boxes.push_back(Box::of(planned[k].point));
    near = near || tree->watches(boxes.back());
    all = Box::unite(all, boxes.back());
  }
  if (!near) return false;
  std::vector<const Face<R3>*>& folded = foldedFaceList;
  const bool flat = staysFlat(planned, count, gone, goneCount, folded);
  if (flat && folded.empty()) return false;
  // A flat edit against the faces folded back at its nodes; any other, the
  // planned faces among themselves, then every face the tree finds in their
  // joint box against each planned face whose box it meets.
  std::vector<fc_geom_classify::MeetingTriangle>& shapes = plannedShapes();
  shapes.clear();
  for (int k = 0; k < count; ++k) shapes.emplace_back(planned[k].point);
  std::optional<fc_geom_classify::MeetingTriangle> shape;  // of the face found, when made
  // Whether the face, which the edit leaves alone, meets a planned face.
  // (Inlined: the query's two loops each call it, and the guard spends its
  // time in it.)
  const auto meetsPlanned = [&](const Face<R3>* other) __attribute__((always_inline)) {
    const Node<R3>* const n[3] = {other->cornerNode(0), other->cornerNode(1), other->cornerNode(2)};
    const R3 p[3] = {n[0]->point, n[1]->point, n[2]->point};
    const Box box = Box::of(p);
    int first = 0;
    while (first < count && !boxes[first].overlaps(box)) ++first;
    if (first == count) return false;
    // Most faces found lie clear of the plane of every planned face near
    // them, which the planned face's normal tells alone: the face's own
    // normal is worked out only for the others.
    shape.reset();
    // (A planned face without area meets nothing.)
    for (int k = first; k < count; ++k) {
      if (!shapes[k].hasArea || !boxes[k].overlaps(box)) continue;
      int shared[3];
      sharedCorners(planned[k].node, planned[k].point, n, p, shared);
      if (fc_geom_classify::clearOfPlane(shapes[k], p, shared)) continue;
      if (!shape) shape.emplace(p);
      if (fc_geom_classify::trianglesMeetOffPlane(shapes[k], *shape, shared)) return true;
    }
    return false;
  };
  if (flat) {
    for (const Face<R3>* other : folded) {
      ++examinedFaces;
      if (meetsPlanned(other)) return true;
    }
    return false;
  }
  for (int k = 0; k < count; ++k)
    for (int m = k + 1; m < count; ++m) {
      if (!boxes[k].overlaps(boxes[m])) continue;
      int shared[3];
      sharedCorners(planned[k].node, planned[k].point, planned[m].node, planned[m].point, shared);
      if (fc_geom_classify::trianglesMeet(shapes[k], shapes[m], shared)) return true;
    }
  bool meets = false;
  // Worked out at the first screening (a query that finds few faces asks
  // none).
  std::vector<Reach>& reaches = plannedReaches();
  reaches.clear();
  // Whether a face whose box lies in the leaf box may meet a planned face:
  // false when, for every planned face with an area whose box the leaf box
  // meets, the leaf box lies beyond its reach. (The leaf box holds the box
  // of its face as it is now: the edits file every face they change.)
  const auto mayMeet = [&](const Box& held) {
    if (reaches.empty())
      for (int k = 0; k < count; ++k) reaches.push_back(Reach::of(shapes[k]));
    for (int k = 0; k < count; ++k)
      if (shapes[k].hasArea && boxes[k].overlaps(held) && !reaches[k].clearOf(held)) return true;
    return false;
  };
  tree->query(all, mayMeet, [&](Face<R3>* other, bool may) __attribute__((always_inline)) {
    if (replacedBy(other, planned, count, gone, goneCount)) return false;
    ++examinedFaces;
    if (!may) return false;
    meets = meetsPlanned(other);
    return meets;
  });
  return meets;
}


bool moveWouldCross(const Node<R3>* node, const R3& to) {
  if (watchedTrees().empty()) return false;
  const Face<R3>* first = nullptr;
  fc_ring::forEachFace(node, [&](Face<R3>* face, int) {
    if (first == nullptr) first = face;
  });
  const FaceTree* const tree = treeOfFace(first);
  if (tree == nullptr) return false;
  const Facet<R3>* const facet = &tree->facet();
  EditBox box(to);
  fc_ring::forEachFace(node, [&](Face<R3>* face, int corner) {
    box.add(face->cornerNode((corner + 1) % 3)->point);
    box.add(face->cornerNode((corner + 2) % 3)->point);
  });
  if (!tree->watches(Box{box.lo, box.hi})) return false;
  static std::vector<Planned> ring;  // scratch (one thread)
  ring.clear();
  fc_ring::forEachFace(node, [&](Face<R3>* face, int corner) {
    Planned p;
    p.face = face;
    for (int i = 0; i < 3; ++i) {
      p.node[i] = face->cornerNode(i);
      p.point[i] = i == corner ? to : p.node[i]->point;
    }
    ring.push_back(p);
  });
  return wouldCross(*facet, ring.data(), static_cast<int>(ring.size()), nullptr, 0);
}

void refresh(Face<R3>* face) {
  if (FaceTree* const tree = treeOfFace(face)) tree->put(face);
}

void forget(const Face<R3>* face) {
  if (FaceTree* const tree = treeOfFace(face)) tree->drop(face);
}

void forgetRing(const Node<R3>* node) {
  if (watchedTrees().empty()) return;
  fc_ring::forEachFace(node, [](Face<R3>* face, int) { forget(face); });
}

void refreshRing(const Node<R3>* node) {
  if (watchedTrees().empty()) return;
  fc_ring::forEachFace(node, [](Face<R3>* face, int) { refresh(face); });
}

}  // namespace fc_tpl2::crossing
