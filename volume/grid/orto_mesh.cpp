#include "volume/grid/orto_mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/elements.h"
#include "services/out_log.h"
#include "services/time.h"

namespace {

// The module name of the grid's error texts, "error ortomesh.<code>
// code-blue": constant data, there before any initialiser runs (its place in
// the load order is fc_load_order::ORTHO_GRID_TEXT).
constexpr std::string_view kModuleName = "ortomesh";

[[noreturn]] void rethrowGrid(const char* code) {
  std::string tag(kModuleName);
  tag += '.';
  tag += code;
  fc_out_log::rethrowTagged(tag.c_str());
}

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

double axis(const R3& p, int d) { return d == 0 ? p.x : (d == 1 ? p.y : p.z); }
void setAxis(R3& p, int d, double v) { (d == 0 ? p.x : (d == 1 ? p.y : p.z)) = v; }

// Stops timerHash when a timed operation leaves, also by a failure.
struct HashTiming {
  HashTiming() { timerHash.start(); }
  ~HashTiming() { timerHash.stop(); }
  HashTiming(const HashTiming&) = delete;
  HashTiming& operator=(const HashTiming&) = delete;
};

// ---- Handle lists

// Grows the list to hold one more handle.
void growList(HandleList& list, HandleArena& arena) {
  const std::uint32_t capacity = list.capacity == 0 ? 4 : 2 * list.capacity;
  DEHandle* const grown = arena.take(capacity);
  if (list.size != 0) std::memcpy(grown, list.data, list.size * sizeof(DEHandle));
  if (list.data != nullptr) arena.giveBack(list.data, list.capacity);
  list.data = grown;
  list.capacity = capacity;
}

// Whether the handle's element still lives: its pool slot carries the
// handle's id until the element is destroyed (then 0) or the slot is reused
// (then a new id); DEHandle::isValid decides the same for elements, through
// two calls per handle that a scan of hundreds of handles can't afford.
inline bool isLive(const DEHandle& handle) { return handle.id != 0 && handle.object->id == handle.id; }

// Makes room for one more handle: the handles of deleted elements go first,
// and the list grows only when that frees less than half of it. A list that
// no query reads (a mesh refined by insertions deletes most cells it
// files) stays as long as the live elements it holds, not as all it was given.
void makeRoom(HandleList& list, HandleArena& arena) {
  std::uint32_t kept = 0;
  for (std::uint32_t r = 0; r < list.size; ++r)
    if (isLive(list.data[r])) list.data[kept++] = list.data[r];
  list.size = kept;
  if (2 * kept > list.capacity || list.capacity == 0) growList(list, arena);
}

// Adds the handle in id order unless it is there. New elements carry the
// largest ids, so the common case appends.
inline void addHandle(HandleList& list, const DEHandle& handle, HandleArena& arena) {
  if (list.size != 0 && list.data[list.size - 1].id >= handle.id) {
    DEHandle* const end = list.data + list.size;
    DEHandle* const at = std::lower_bound(list.data, end, handle.id,
                                          [](const DEHandle& h, std::uint64_t id) { return h.id < id; });
    if (at->id == handle.id) return;
    if (list.size == list.capacity) {
      makeRoom(list, arena);
      addHandle(list, handle, arena);
      return;
    }
    const std::size_t index = std::size_t(at - list.data);
    std::memmove(list.data + index + 1, list.data + index, (list.size - index) * sizeof(DEHandle));
    list.data[index] = handle;
    ++list.size;
    return;
  }
  if (list.size == list.capacity) makeRoom(list, arena);
  list.data[list.size++] = handle;
}

// A query box as the scans test it.
struct QueryBox {
  R3 lo, hi;
  bool open;     // half-open: touching its high faces is no overlap
  bool defined;  // an undefined box overlaps nothing, whatever its corners hold
  explicit QueryBox(const rect<R3>& q)
      : lo(q.lo), hi(q.hi), open((q.flags & rect<R3>::KIND) != 0), defined(q.isDefined()) {}
};

// The element's box overlaps the query on every axis. Element boxes are
// closed; where the box whose high coordinate is compared is half-open,
// touching is no overlap.
inline bool overlaps(const rect<R3>& e, const QueryBox& q) {
  if (q.open ? (e.lo.x >= q.hi.x || e.lo.y >= q.hi.y || e.lo.z >= q.hi.z)
             : (e.lo.x > q.hi.x || e.lo.y > q.hi.y || e.lo.z > q.hi.z))
    return false;
  if ((e.flags & rect<R3>::KIND) != 0) return q.lo.x < e.hi.x && q.lo.y < e.hi.y && q.lo.z < e.hi.z;
  return q.lo.x <= e.hi.x && q.lo.y <= e.hi.y && q.lo.z <= e.hi.z;
}



// The handles met so far by a query that reads several lists, with whether
// each was alive: an element filed in several buckets is tested once.
// Open addressing over the ids, sized for the handles the lists hold.
class SeenHandles {
 public:
  // Over the caller's storage, which it keeps for the next query.
  SeenHandles(std::vector<std::uint64_t>& ids, std::vector<std::uint8_t>& live, std::size_t handles)
      : ids_(ids), live_(live) {
    std::size_t capacity = 64;
    while (capacity < 2 * handles) capacity *= 2;
    ids_.assign(capacity, 0);
    live_.resize(capacity);
    mask_ = capacity - 1;
  }
  // Null when the id is new (it is then entered, its verdict to be set);
  // else its verdict.
  std::uint8_t* find(std::uint64_t id, bool& fresh) {
    for (std::size_t at = (id * 0x9e3779b97f4a7c15ull) >> 20 & mask_;; at = (at + 1) & mask_) {
      if (ids_[at] == id) {
        fresh = false;
        return &live_[at];
      }
      if (ids_[at] == 0) {
        ids_[at] = id;
        fresh = true;
        return &live_[at];
      }
    }
  }

 private:
  std::vector<std::uint64_t>& ids_;
  std::vector<std::uint8_t>& live_;
  std::size_t mask_ = 0;
};

// Tests the handles of a list against the query, dropping the dead ones;
// with seen, only those no earlier list of the query held. The elements'
// first lines are asked for before the tests, so that the misses of a cold
// query overlap instead of following each other.
void scanList(HandleList& list, const QueryBox& query, std::uint64_t typeMask, HandleSet& out, SeenHandles* seen) {
  for (std::uint32_t r = 0; r < list.size; ++r) __builtin_prefetch(list.data[r].object);
  std::uint32_t kept = 0;
  for (std::uint32_t r = 0; r < list.size; ++r) {
    const DEHandle handle = list.data[r];
    std::uint8_t* verdict = nullptr;
    if (seen != nullptr) {
      bool fresh = false;
      verdict = seen->find(handle.id, fresh);
      if (!fresh) {
        if (*verdict != 0) list.data[kept++] = handle;
        continue;
      }
    }
    const bool live = isLive(handle);
    if (verdict != nullptr) *verdict = live ? 1 : 0;
    if (!live) continue;
    list.data[kept++] = handle;
    DE* const element = handle.object;
    if ((element->typeMask() & typeMask) == 0) continue;
    const rect<R3> box = element->box3();
    if (query.defined && box.isDefined() && overlaps(box, query)) out.push_back(handle);
  }
  list.size = kept;
}

constexpr int kSplit = OrtoCell_HashUnit::kSplit;
constexpr int kBucketCount = kSplit * kSplit * kSplit;
// An element overlapping more buckets than this is filed in the cell's own
// list: a few elements that span a cell cost one handle there instead of up
// to 64, and the many of ordinary size stay in their buckets.
constexpr int kWideLimit = 27;

int bucketIndex(int x, int y, int z) { return (x * kSplit + y) * kSplit + z; }

// A list longer than this hands its elements down to its halves, down to
// regions of a bucket width / 2^kMaxHalvings.
constexpr std::uint32_t kHalvingLength = 64;
constexpr int kMaxHalvings = 10;

// The region of a list: per axis its low coordinate, and its width, in
// bucket widths from the cell's low corner. Halving is exact.
struct Region {
  double lo[3];
  double width;
};

// Per axis the halves (0 low, 1 high) from first to last that a reach
// meets: a coordinate at the middle or above lies in the high half. The
// number of halves met.
int halvesMet(const BucketReach& reach, const Region& region, int first[3], int last[3]) {
  int count = 1;
  for (int d = 0; d < 3; ++d) {
    const double middle = region.lo[d] + 0.5 * region.width;
    first[d] = reach.lo[d] >= middle ? 1 : 0;
    last[d] = reach.hi[d] >= middle ? 1 : 0;
    count *= last[d] - first[d] + 1;
  }
  return count;
}

Region halfOf(const Region& region, int x, int y, int z) {
  const double half = 0.5 * region.width;
  return Region{{region.lo[0] + x * half, region.lo[1] + y * half, region.lo[2] + z * half}, half};
}

int halfIndex(const int at[3]) { return (at[0] * 2 + at[1]) * 2 + at[2]; }

void fileIn(HandleList& list, const DEHandle& handle, const BucketReach& reach, const Region& region, int depth,
            const ElementReach& where, HandleArena& arena);

// The list's elements that lie within one half go down into it; those that
// meet several stay, and the dead go.
void handDown(HandleList& list, const Region& region, int depth, const ElementReach& where, HandleArena& arena) {
  list.halves = new HandleList[8]{};
  std::uint32_t kept = 0;
  for (std::uint32_t r = 0; r < list.size; ++r) {
    const DEHandle handle = list.data[r];
    if (!isLive(handle)) continue;
    BucketReach reach;
    int first[3], last[3];
    if (!where.reachOf(handle.object, reach) || halvesMet(reach, region, first, last) != 1) {
      list.data[kept++] = handle;
      continue;
    }
    fileIn(list.halves[halfIndex(first)], handle, reach, halfOf(region, first[0], first[1], first[2]), depth + 1,
           where, arena);
  }
  list.size = kept;
}

// Files the handle in the list, or in the half it lies within once the list
// has handed its elements down; a list grown long hands them down.
void fileIn(HandleList& list, const DEHandle& handle, const BucketReach& reach, const Region& region, int depth,
            const ElementReach& where, HandleArena& arena) {
  int first[3], last[3];
  if (list.halves != nullptr && halvesMet(reach, region, first, last) == 1) {
    fileIn(list.halves[halfIndex(first)], handle, reach, halfOf(region, first[0], first[1], first[2]), depth + 1,
           where, arena);
    return;
  }
  addHandle(list, handle, arena);
  if (list.halves == nullptr && list.size > kHalvingLength && depth < kMaxHalvings)
    handDown(list, region, depth, where, arena);
}

// Adds the list when it holds handles, and the halves the reach meets.
void collectLists(HandleList& list, const BucketReach& reach, const Region& region, std::vector<HandleList*>& out) {
  if (list.size != 0) out.push_back(&list);
  if (list.halves == nullptr) return;
  int first[3], last[3];
  halvesMet(reach, region, first, last);
  for (int x = first[0]; x <= last[0]; ++x)
    for (int y = first[1]; y <= last[1]; ++y)
      for (int z = first[2]; z <= last[2]; ++z)
        collectLists(list.halves[(x * 2 + y) * 2 + z], reach, halfOf(region, x, y, z), out);
}

void deleteHalves(HandleList& list) {
  if (list.halves == nullptr) return;
  for (int i = 0; i < 8; ++i) deleteHalves(list.halves[i]);
  delete[] list.halves;
  list.halves = nullptr;
}

void emptyList(HandleList& list) {
  list.size = 0;
  if (list.halves != nullptr)
    for (int i = 0; i < 8; ++i) emptyList(list.halves[i]);
}

std::uint64_t handlesIn(const HandleList& list) {
  std::uint64_t n = list.size;
  if (list.halves != nullptr)
    for (int i = 0; i < 8; ++i) n += handlesIn(list.halves[i]);
  return n;
}

std::uint64_t halvesBytes(const HandleList& list) {
  if (list.halves == nullptr) return 0;
  std::uint64_t n = 8 * sizeof(HandleList);
  for (int i = 0; i < 8; ++i) n += halvesBytes(list.halves[i]);
  return n;
}

Region bucketRegion(int x, int y, int z) { return Region{{double(x), double(y), double(z)}, 1.0}; }

}  // namespace

// ---- irect

std::int32_t irect::count(int axisIndex, int mode) const {
  if (!isDefined()) return 0;
  return hi[axisIndex] - lo[axisIndex] + (mode == 0 ? 1 : 0);
}

std::int32_t irect::cellIndex(const Ijk& ijk, bool quiet) const {
  try {
    if (isDefined() && lo[0] <= ijk[0] && ijk[0] < hi[0] && lo[1] <= ijk[1] && ijk[1] < hi[1] &&
        lo[2] <= ijk[2] && ijk[2] < hi[2]) {
      const std::int64_t ny = hi[1] - lo[1], nz = hi[2] - lo[2];
      return static_cast<std::int32_t>((std::int64_t(ijk[0]) * ny + ijk[1]) * nz + ijk[2]);
    }
    if (quiet) return -1;
    fc_out_log::fail();
  } catch (...) {
    fc_out_log::rethrowTagged("irect.100336");
  }
}

Ijk irect::ijkOfIndex(std::int32_t index, int mode) const {
  try {
    if (!isDefined() || (mode != 0 && mode != 1) || index < 0) fc_out_log::fail();
    const std::int64_t c1 = count(1, mode), c2 = count(2, mode);
    if (c1 <= 0 || c2 <= 0) fc_out_log::fail();
    const std::int64_t i = index / (c1 * c2), j = (index / c2) % c1, k = index % c2;
    const Ijk result{static_cast<std::int32_t>(lo[0] + i), static_cast<std::int32_t>(lo[1] + j),
                     static_cast<std::int32_t>(lo[2] + k)};
    for (int d = 0; d < 3; ++d) {
      const bool inside = mode == 0 ? result[d] <= hi[d] : result[d] < hi[d];
      if (result[d] < lo[d] || !inside) fc_out_log::fail();
    }
    return result;
  } catch (...) {
    fc_out_log::rethrowTagged("irect.100356");
  }
}

std::int32_t irect::cellIndexFromXFastest(std::int32_t index) const {
  try {
    const std::int64_t nx = count(0, 1), ny = count(1, 1);
    if (nx <= 0 || ny <= 0 || index < 0) fc_out_log::fail();
    const std::int64_t k = index / (nx * ny), j = (index % (nx * ny)) / nx, i = index % nx;
    return cellIndex(Ijk{static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), static_cast<std::int32_t>(k)},
                     false);
  } catch (...) {
    fc_out_log::rethrowTagged("irect.159326");
  }
}

bool irect::cursor::atEnd() const {
  if (!range.isDefined()) return true;
  const std::int64_t total = std::int64_t(range.count(0, mode)) * range.count(1, mode) * range.count(2, mode);
  return index >= total;
}

// ---- Handle storage

DEHandle* HandleArena::take(std::uint32_t capacity) {
  const int sizeClass = std::countr_zero(capacity) & 31;  // capacities are powers of two
  if (DEHandle* slot = free_[sizeClass]) {
    std::memcpy(&free_[sizeClass], slot, sizeof(DEHandle*));
    return slot;
  }
  const std::size_t bytes = std::size_t(capacity) * sizeof(DEHandle);
  if (bytes > kBlockBytes / 8) {
    // A list as long as this is rare: a slot of its own.
    void* const own = std::malloc(bytes);
    if (own == nullptr) throw std::bad_alloc();
    blocks_.push_back(own);
    bytes_ += bytes;
    return static_cast<DEHandle*>(own);
  }
  if (std::size_t(end_ - next_) < bytes) {
    void* const block = std::malloc(kBlockBytes);
    if (block == nullptr) throw std::bad_alloc();
    blocks_.push_back(block);
    bytes_ += kBlockBytes;
    next_ = static_cast<char*>(block);
    end_ = next_ + kBlockBytes;
  }
  DEHandle* const slot = reinterpret_cast<DEHandle*>(next_);
  next_ += bytes;
  return slot;
}

void HandleArena::giveBack(DEHandle* slot, std::uint32_t capacity) {
  const int sizeClass = std::countr_zero(capacity) & 31;
  std::memcpy(static_cast<void*>(slot), &free_[sizeClass], sizeof(DEHandle*));
  free_[sizeClass] = slot;
}

void HandleArena::release() {
  for (void* block : blocks_) std::free(block);
  blocks_.clear();
  next_ = end_ = nullptr;
  std::fill(std::begin(free_), std::end(free_), nullptr);
  bytes_ = 0;
}

// ---- Hash unit

OrtoCell_HashUnit::~OrtoCell_HashUnit() {
  if (split != nullptr)
    for (int b = 0; b < kBucketCount; ++b) deleteHalves(split[b]);
  delete[] split;
}

void OrtoCell_HashUnit::insert(DE* e, const Buckets& buckets, const BucketReach& reach, const ElementReach& where,
                               HandleArena& arena) {
  try {
    if (e == nullptr) fc_out_log::fail();
    const DEHandle handle{e->id, e};
    int spanned = 1;
    for (int d = 0; d < 3; ++d) spanned *= buckets.hi[d] - buckets.lo[d] + 1;
    if (spanned > kWideLimit) {
      addHandle(whole, handle, arena);
      return;
    }
    if (split == nullptr) split = new HandleList[kBucketCount]{};
    for (int x = buckets.lo[0]; x <= buckets.hi[0]; ++x)
      for (int y = buckets.lo[1]; y <= buckets.hi[1]; ++y)
        for (int z = buckets.lo[2]; z <= buckets.hi[2]; ++z)
          fileIn(split[bucketIndex(x, y, z)], handle, reach, bucketRegion(x, y, z), 0, where, arena);
  } catch (...) {
    fc_out_log::rethrowTagged("hashunit.11238722");
  }
}

void OrtoCell_HashUnit::lists(const Buckets& buckets, const BucketReach& reach, std::vector<HandleList*>& out) {
  if (whole.size != 0) out.push_back(&whole);
  if (split == nullptr) return;
  for (int x = buckets.lo[0]; x <= buckets.hi[0]; ++x)
    for (int y = buckets.lo[1]; y <= buckets.hi[1]; ++y)
      for (int z = buckets.lo[2]; z <= buckets.hi[2]; ++z)
        collectLists(split[bucketIndex(x, y, z)], reach, bucketRegion(x, y, z), out);
}

void OrtoCell_HashUnit::clear() {
  whole.size = 0;
  if (split != nullptr)
    for (int b = 0; b < kBucketCount; ++b) emptyList(split[b]);
}

std::uint64_t OrtoCell_HashUnit::handleCount() const {
  std::uint64_t n = whole.size;
  if (split != nullptr)
    for (int b = 0; b < kBucketCount; ++b) n += handlesIn(split[b]);
  return n;
}

std::uint64_t OrtoCell_HashUnit::byteCount() const {
  if (split == nullptr) return 0;
  std::uint64_t n = kBucketCount * sizeof(HandleList);
  for (int b = 0; b < kBucketCount; ++b) n += halvesBytes(split[b]);
  return n;
}

// ---- Cell records

template <class P, class Unit> OrtoCell<P, Unit>::OrtoCell(const OrtoCell& other) {
  if (other.cellIndex != -1) fc_out_log::fail();
}

template <class P, class Unit> OrtoCell<P, Unit>::~OrtoCell() {
  if constexpr (std::same_as<Unit, OrtoCell_TripoleUnit>) deleteAtoms();
}

template <class P, class Unit> void OrtoCell<P, Unit>::reset() {
  try {
    cellIndex = -1;
    position = -1;
    distanceToSurface = -1;
    classBits = 0;
    if constexpr (std::same_as<Unit, OrtoCell_TripoleUnit>) {
      deleteAtoms();
      unit.frame.reset(TRIPOLE_VOLUME, false);
    } else {
      unit.clear();
    }
  } catch (...) {
    fc_out_log::rethrowTagged("tripoleocell.387805");
  }
}

template <class P, class Unit> void OrtoCell<P, Unit>::deleteAtoms() {
  if constexpr (std::same_as<Unit, OrtoCell_TripoleUnit>) {
    // Last first: each atom's destructor takes it off this list.
    while (!unit.atoms.empty()) {
      const std::size_t before = unit.atoms.size();
      delete unit.atoms.back();
      if (unit.atoms.size() == before) unit.atoms.pop_back();  // its position named another owner
    }
  }
}

template <class P, class Unit>
void OrtoCell<P, Unit>::addAtom(atom<R3>* a)
  requires std::same_as<Unit, OrtoCell_TripoleUnit>
{
  try {
    if (a == nullptr || a->position.ownerKind != OWNER_GRID_CELL || a->position.owner != static_cast<void*>(this))
      fc_out_log::fail();
    unit.atoms.push_back(a);
  } catch (...) {
    fc_out_log::rethrowTagged("tripoleocell.125032");
  }
}

template <class P, class Unit>
void OrtoCell<P, Unit>::removeAtom(atom<R3>* a)
  requires std::same_as<Unit, OrtoCell_TripoleUnit>
{
  try {
    if (a == nullptr || a->position.ownerKind != OWNER_GRID_CELL || a->position.owner != static_cast<void*>(this))
      fc_out_log::fail();
    // From the back: a cell deletes its atoms last first.
    const auto at = std::find(unit.atoms.rbegin(), unit.atoms.rend(), a);
    if (at == unit.atoms.rend()) fc_out_log::fail();
    unit.atoms.erase(std::next(at).base());
  } catch (...) {
    fc_out_log::rethrowTagged("tripoleocell.117132");
  }
}

// ---- Volume atoms

template <class P>
atom<P>* atom<P>::createInVolume(const meshpositionT<P>& position, const tripole<P>* frame)
  requires std::same_as<P, R3>
{
  try {
    if (position.spaceKind != SPACE_VOLUME || position.ownerKind != OWNER_GRID_CELL || position.owner == nullptr)
      fc_out_log::fail();
    tripoleocell<R3>& cell = *static_cast<tripoleocell<R3>*>(position.owner);
    auto created = std::make_unique<atom>();
    created->frame.assign(frame != nullptr ? *frame : cell.unit.frame);
    created->position = position;
    cell.addAtom(created.get());
    // From here a failure destroys the atom, which takes it off the list again.
    created->setLinkCount(created->frame.volumeDirectionCount());
    return created.release();
  } catch (...) {
    fc_out_log::rethrowTagged("atom.1172220");
  }
}

template atom<R3>* atom<R3>::createInVolume(const meshposition&, const tripole<R3>*);

// ---- Grid

template <class P, class Unit> OrtoMesh<P, Unit>::~OrtoMesh() {
  try {
    OrtoMesh::clear();
  } catch (...) {
  }
}

template <class P, class Unit> void OrtoMesh<P, Unit>::clear() {
  try {
    h = 0.0;
    box.lo = R3{};
    box.hi = R3{};
    box.flags &= static_cast<std::uint8_t>(~rect<R3>::DEFINED);
    cells.lo = Ijk{};
    cells.hi = Ijk{};
    cells.flags &= static_cast<std::uint8_t>(~irect::DEFINED);
    cellCount = 0;
    nodeCount = 0;
    storedCellCount = 0;
    std::vector<std::int32_t>().swap(indexMap);
    std::vector<Record>().swap(cellStore);
  } catch (...) {
    rethrowGrid("3871305");
  }
}

namespace {

// The cells per axis and the corners of the grid that build lays over the
// box; false when it refuses. Sizes are decided in double and checked before
// anything is converted: a box far larger than its cell size must be
// refused, not wrapped.
bool planGrid(const rect<R3>& over, double cellSize, std::int64_t n[3], R3& low, R3& high) {
  if (!over.isDefined() || !(cellSize > 0.0) || !std::isfinite(cellSize)) return false;
  const R3 centre = over.centre();
  for (int d = 0; d < 3; ++d) {
    const double cellsAlong = std::trunc((axis(over.hi, d) - axis(over.lo, d)) / cellSize) + 4.0;
    if (!(cellsAlong <= double(kInt32Max))) return false;  // also NaN
    n[d] = static_cast<std::int64_t>(cellsAlong);
    const double lo = axis(centre, d) - 0.5 * double(n[d] - 1) * cellSize;
    const double hi = lo + double(n[d]) * cellSize;
    if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
    setAxis(low, d, lo);
    setAxis(high, d, hi);
  }
  if (n[0] * n[1] > kInt32Max || n[0] * n[1] * n[2] > kInt32Max) return false;
  return (n[0] + 1) * (n[1] + 1) * (n[2] + 1) <= kInt32Max;
}

}  // namespace

template <class P, class Unit> bool OrtoMesh<P, Unit>::build(const rect<R3>& over, double cellSize) {
  std::int64_t n[3];
  R3 low, high;
  if (!planGrid(over, cellSize, n, low, high)) return false;
  clear();
  h = cellSize;
  box = rect<R3>(low, high);
  box.flags |= rect<R3>::KIND;
  cells.lo = Ijk{0, 0, 0};
  cells.hi = Ijk{static_cast<std::int32_t>(n[0]), static_cast<std::int32_t>(n[1]), static_cast<std::int32_t>(n[2])};
  cells.flags |= irect::DEFINED | irect::BUILT;
  cellCount = static_cast<std::int32_t>(n[0] * n[1] * n[2]);
  nodeCount = static_cast<std::int32_t>((n[0] + 1) * (n[1] + 1) * (n[2] + 1));
  indexMap.assign(std::size_t(cellCount), -1);
  return true;
}

template <class P, class Unit> std::int64_t OrtoMesh<P, Unit>::plannedCellCount(const rect<R3>& over, double cellSize) {
  std::int64_t n[3];
  R3 low, high;
  return planGrid(over, cellSize, n, low, high) ? n[0] * n[1] * n[2] : -1;
}

template <class P, class Unit> void OrtoMesh<P, Unit>::allocateRecords(std::int32_t n) {
  std::vector<Record>().swap(cellStore);
  storedCellCount = 0;
  cellStore.resize(std::size_t(n));
  storedCellCount = n;
}

template <class P, class Unit>
void OrtoMesh<P, Unit>::placeRecord(std::int32_t k, std::int32_t index, std::uint16_t classBits) {
  Record& record = cellStore[std::size_t(k)];
  record.cellIndex = index;
  record.position = k;
  record.owner = this;
  record.classBits = classBits;
  indexMap[std::size_t(index)] = k;
}

template <class P, class Unit> typename OrtoMesh<P, Unit>::Record* OrtoMesh<P, Unit>::cellAt(std::int32_t index) {
  if (indexMap.empty() || cellStore.empty() || index < 0 || index >= cellCount) return nullptr;
  const std::int32_t position = indexMap[std::size_t(index)];
  if (position < 0 || std::size_t(position) >= cellStore.size()) return nullptr;
  return &cellStore[std::size_t(position)];
}

template <class P, class Unit> typename OrtoMesh<P, Unit>::Record* OrtoMesh<P, Unit>::cellAtIjk(const Ijk& ijk) {
  try {
    if (indexMap.empty() || cellStore.empty()) return nullptr;
    const std::int32_t index = cells.cellIndex(ijk, true);
    return index == -1 ? nullptr : cellAt(index);
  } catch (...) {
    rethrowGrid("38119810");
  }
}

template <class P, class Unit> typename OrtoMesh<P, Unit>::Record* OrtoMesh<P, Unit>::cellAtPoint(const R3& p) {
  Ijk ijk;
  if (!pointToIjk(p, false, ijk)) return nullptr;
  return cellAtIjk(ijk);
}

template <class P, class Unit> bool OrtoMesh<P, Unit>::scaled(const R3& p, double t[3]) const {
  if (!box.isDefined()) return false;
  for (int d = 0; d < 3; ++d) {
    const double v = axis(p, d);
    if (std::isnan(v)) return false;
    t[d] = (v - axis(box.lo, d)) / h;
  }
  return true;
}

template <class P, class Unit> bool OrtoMesh<P, Unit>::pointToIjk(const R3& p, bool clamp, Ijk& out) const {
  try {
    double t[3];
    if (!scaled(p, t)) return false;
    for (int d = 0; d < 3; ++d) {
      const double v = axis(p, d);
      if (!clamp && (v < axis(box.lo, d) || v >= axis(box.hi, d))) return false;
      // Clamped in double, so that no coordinate far outside (or infinite)
      // is ever converted.
      const double f = std::clamp(std::floor(t[d]), 0.0, double(cells.hi[d] - 1));
      out[d] = static_cast<std::int32_t>(f);
    }
    return true;
  } catch (...) {
    rethrowGrid("3871310");
  }
}

template <class P, class Unit>
bool OrtoMesh<P, Unit>::boxToCellRange(const rect<R3>& query, bool clamp, irect& out) const {
  try {
    if (!box.isDefined()) return false;
    if (clamp) {
      for (int d = 0; d < 3; ++d) {
        const double glo = axis(box.lo, d), ghi = axis(box.hi, d);
        const double qlo = axis(query.lo, d), qhi = axis(query.hi, d);
        if (glo > qlo && glo > qhi) return false;
        if (qlo >= ghi && qhi >= ghi) return false;
      }
    }
    Ijk a, b;
    if (!pointToIjk(query.lo, clamp, a) || !pointToIjk(query.hi, clamp, b)) return false;
    for (int d = 0; d < 3; ++d) {
      out.lo[d] = std::min(a[d], b[d] + 1);
      out.hi[d] = std::max(a[d], b[d] + 1);
    }
    out.flags = irect::DEFINED;
    return true;
  } catch (...) {
    rethrowGrid("38129810");
  }
}

template <class P, class Unit> bool OrtoMesh<P, Unit>::containsCell(const Ijk& ijk) const {
  try {
    if (!cells.isDefined()) return false;
    for (int d = 0; d < 3; ++d)
      if (ijk[d] < cells.lo[d] || ijk[d] >= cells.hi[d]) return false;
    return true;
  } catch (...) {
    rethrowGrid("3095110");
  }
}

template <class P, class Unit> Ijk OrtoMesh<P, Unit>::cellIjk(std::int32_t index) const {
  return cells.ijkOfIndex(index, 1);
}

template <class P, class Unit> Ijk OrtoMesh<P, Unit>::nodeIjk(std::int32_t index) const {
  return cells.ijkOfIndex(index, 0);
}

template <class P, class Unit> bool OrtoMesh<P, Unit>::tryGridPoint(const Ijk& ijk, R3& out) const {
  try {
    if (!box.isDefined()) return false;
    for (int d = 0; d < 3; ++d)
      if (ijk[d] < 0 || ijk[d] > cells.hi[d]) return false;
    for (int d = 0; d < 3; ++d) {
      const double lo = axis(box.lo, d), hi = axis(box.hi, d);
      double v;
      if (ijk[d] == 0)
        v = lo;
      else if (ijk[d] == cells.hi[d])
        v = hi;
      else
        v = std::clamp(lo + ijk[d] * h, lo, hi);
      setAxis(out, d, v);
    }
    return true;
  } catch (...) {
    rethrowGrid("3873310");
  }
}

template <class P, class Unit> R3 OrtoMesh<P, Unit>::gridPoint(const Ijk& ijk) const {
  try {
    R3 p;
    if (!tryGridPoint(ijk, p)) fc_out_log::fail();
    return p;
  } catch (...) {
    rethrowGrid("38122310");
  }
}

template <class P, class Unit> bool OrtoMesh<P, Unit>::tryCellBox(const Ijk& ijk, rect<R3>& out) const {
  try {
    if (!containsCell(ijk)) return false;
    R3 lo, hi;
    if (!tryGridPoint(ijk, lo) || !tryGridPoint(Ijk{ijk[0] + 1, ijk[1] + 1, ijk[2] + 1}, hi)) return false;
    out = rect<R3>(lo, hi);
    out.flags |= rect<R3>::KIND;
    return true;
  } catch (...) {
    rethrowGrid("38119810");
  }
}

template <class P, class Unit> rect<R3> OrtoMesh<P, Unit>::cellBox(const Ijk& ijk) const {
  try {
    rect<R3> cellRect;
    if (!tryCellBox(ijk, cellRect)) fc_out_log::fail();
    return cellRect;
  } catch (...) {
    rethrowGrid("3902310");
  }
}

template <class P, class Unit> R3 OrtoMesh<P, Unit>::cellCentre(const Ijk& ijk) const {
  try {
    return cellBox(ijk).centre();
  } catch (...) {
    rethrowGrid("3098110");
  }
}

template <class P, class Unit> Ijk OrtoMesh<P, Unit>::unitCellIjk(const Record& cell) {
  if (cell.owner == nullptr) fc_out_log::fail();
  return cell.owner->cellIjk(cell.cellIndex);
}

template <class P, class Unit> rect<R3> OrtoMesh<P, Unit>::unitCellBox(const Record& cell) {
  const Ijk ijk = unitCellIjk(cell);
  return cell.owner->cellBox(ijk);
}

template <class P, class Unit> R3 OrtoMesh<P, Unit>::unitCellCentre(const Record& cell) {
  return unitCellBox(cell).centre();
}

template <class P, class Unit> TripoleOrtoMesh<P>* OrtoMesh<P, Unit>::toTripoleOrtoMesh(GridBase* grid) {
  return dynamic_cast<TripoleOrtoMesh<P>*>(grid);
}

// ---- Spatial hash

template <class P> HashOrtoMesh<P>* HashOrtoMesh<P>::create(const rect<R3>& over, double cellSize) {
  try {
    auto grid = std::make_unique<HashOrtoMesh>();
    if (!grid->build(over, cellSize)) return nullptr;
    return grid.release();
  } catch (...) {
    rethrowGrid("3871305");
  }
}

template <class P> void HashOrtoMesh<P>::clear() {
  try {
    acceptedTypes = 0;
    walkStart = DEHandle{};
    movedNodes_.clear();
    fresh_.clear();
    waiting_.clear();
    Base::clear();
    arena_.release();
  } catch (...) {
    rethrowGrid("3871305");
  }
}

template <class P> void HashOrtoMesh<P>::onNotify(const DEEvent& event) {
  try {
    if (event.source == nullptr) fc_out_log::fail();
    if (this->storedCellCount == 0) return;
    HashTiming timing;
    if (event.kind == 1) {
      if (fileLate) {
        if ((event.source->typeMask() & acceptedTypes) != 0) keepFresh(event.source);
      } else {
        insertElementIfAccepted(event.source);
      }
      // The elements around a moved node hear of the move under the node's
      // name, one after the other, and each drops its cached box only then:
      // they are filed at their new boxes before the next query.
      if (event.source->typeId() == IDT_R3_NODE &&
          (movedNodes_.empty() || movedNodes_.back().id != event.source->id))
        movedNodes_.push_back(DEHandle{event.source->id, event.source});
    } else if (event.kind == 2 && event.sub == 1) {
      if (!fileLate) {
        insertElement(event.object);
      } else {
        if (event.object == nullptr) fc_out_log::fail();
        if ((event.object->typeMask() & acceptedTypes) != 0) keepFresh(event.object);
      }
    }
  } catch (...) {
    rethrowGrid("12001520");
  }
}

template <class P> void HashOrtoMesh<P>::fileAroundMovedNodes() {
  for (const DEHandle& moved : movedNodes_) {
    if (!isLive(moved)) continue;
    Node<R3>& node = *static_cast<Node<R3>*>(moved.object);
    for (circular_connector* link = node.hub.next; link != &node.hub; link = link->next)
      if ((link->owner->typeMask() & acceptedTypes) != 0) insertElement(link->owner);
  }
  movedNodes_.clear();
}

namespace {

// Where the box of scaled corners lo, hi lies in cell: the same arithmetic
// for every element and query, so that their order along each axis holds.
BucketReach reachInCell(const Ijk& cell, const double lo[3], const double hi[3]) {
  BucketReach reach;
  for (int d = 0; d < 3; ++d) {
    const double base = double(cell[d]) * kSplit;
    reach.lo[d] = lo[d] * kSplit - base;
    reach.hi[d] = hi[d] * kSplit - base;
  }
  return reach;
}

}  // namespace

template <class P> class HashOrtoMesh<P>::CellReach final : public ElementReach {
 public:
  CellReach(const HashOrtoMesh& hash, const Ijk& cell) : hash_(hash), cell_(cell) {}
  bool reachOf(DE* e, BucketReach& out) const override {
    const rect<R3> box = e->box3();
    double lo[3], hi[3];
    if (!box.isDefined() || !hash_.scaled(box.lo, lo) || !hash_.scaled(box.hi, hi)) return false;
    out = reachInCell(cell_, lo, hi);
    return true;
  }

 private:
  const HashOrtoMesh& hash_;
  Ijk cell_;
};

namespace {

// The buckets of cell (i, j, k) between the first and last bucket coordinates.
OrtoCell_HashUnit::Buckets bucketsInCell(const Ijk& cell, const Ijk& first, const Ijk& last) {
  OrtoCell_HashUnit::Buckets b;
  for (int d = 0; d < 3; ++d) {
    const std::int32_t base = cell[d] * kSplit;
    b.lo[d] = static_cast<std::uint8_t>(std::clamp(first[d] - base, 0, kSplit - 1));
    b.hi[d] = static_cast<std::uint8_t>(std::clamp(last[d] - base, 0, kSplit - 1));
  }
  return b;
}

}  // namespace

template <class P> void HashOrtoMesh<P>::keepFresh(DE* e) {
  if (fresh_.size() == fresh_.capacity() && !fresh_.empty()) {
    // Elements notified and deleted again before any query (the cells of
    // the flips between two insertions) need no place.
    std::erase_if(fresh_, [](const DEHandle& h) { return !isLive(h); });
    if (2 * fresh_.size() > fresh_.capacity()) fresh_.reserve(2 * fresh_.capacity());
  }
  fresh_.push_back(DEHandle{e->id, e});
}

template <class P> void HashOrtoMesh<P>::fileLateElements() {
  for (const std::vector<DEHandle>* list : {&waiting_, &fresh_})
    for (const DEHandle& h : *list)
      if (isLive(h)) insertElement(h.object);
  waiting_.clear();
  fresh_.clear();
}

template <class P>
bool HashOrtoMesh<P>::filedWhereAsked(DE* e, const irect& range, const Ijk& first, const Ijk& last) const {
  const rect<R3> elementBox = e->box3();
  if (!elementBox.isDefined()) return false;
  irect filed;
  Ijk filedFirst, filedLast;
  if (!bucketRange(elementBox, true, filed, filedFirst, filedLast)) return false;
  Ijk lo, hi;
  for (int d = 0; d < 3; ++d) {
    lo[d] = std::max(range.lo[d], filed.lo[d]);
    hi[d] = std::min(range.hi[d], filed.hi[d]);
    if (lo[d] >= hi[d]) return false;
  }
  const std::int64_t ny = this->cells.hi[1], nz = this->cells.hi[2];
  for (std::int32_t i = lo[0]; i < hi[0]; ++i)
    for (std::int32_t j = lo[1]; j < hi[1]; ++j)
      for (std::int32_t k = lo[2]; k < hi[2]; ++k) {
        const std::int32_t position = this->indexMap[std::size_t((i * ny + j) * nz + k)];
        if (position < 0) continue;
        const OrtoCell_HashUnit& unit = this->cellStore[std::size_t(position)].unit;
        if ((unit.flags & OrtoCell_HashUnit::ACTIVE) == 0) continue;
        // Filed in the cell's own list, which every query of the cell reads,
        // or in buckets that this query reads.
        const Ijk cell{i, j, k};
        const OrtoCell_HashUnit::Buckets mine = bucketsInCell(cell, filedFirst, filedLast);
        int spanned = 1;
        for (int d = 0; d < 3; ++d) spanned *= mine.hi[d] - mine.lo[d] + 1;
        if (spanned > kWideLimit) return true;
        const OrtoCell_HashUnit::Buckets asked = bucketsInCell(cell, first, last);
        bool meet = true;
        for (int d = 0; d < 3; ++d) meet = meet && mine.lo[d] <= asked.hi[d] && asked.lo[d] <= mine.hi[d];
        if (meet) return true;
      }
  return false;
}

template <class P> void HashOrtoMesh<P>::pointToBucket(const double t[3], Ijk& out) const {
  // floor(kSplit * t) is kSplit * floor(t) plus the bucket within the cell,
  // exactly (kSplit is a power of two), so the cell of a bucket is the cell
  // pointToIjk gives.
  for (int d = 0; d < 3; ++d) {
    const double f = std::clamp(std::floor(t[d] * kSplit), 0.0, double(this->cells.hi[d]) * kSplit - 1.0);
    out[d] = static_cast<std::int32_t>(f);
  }
}

template <class P>
bool HashOrtoMesh<P>::bucketRange(const rect<R3>& box, bool filing, irect& cellRange, Ijk& first, Ijk& last) const {
  double tlo[3], thi[3];
  return bucketRange(box, filing, cellRange, first, last, tlo, thi);
}

template <class P>
bool HashOrtoMesh<P>::bucketRange(const rect<R3>& box, bool filing, irect& cellRange, Ijk& first, Ijk& last,
                                  double tlo[3], double thi[3]) const {
  const rect<R3>& grid = this->box;
  if (!grid.isDefined()) return false;
  for (int d = 0; d < 3; ++d) {
    const double glo = axis(grid.lo, d), ghi = axis(grid.hi, d);
    const double qlo = axis(box.lo, d), qhi = axis(box.hi, d);
    if (glo > qlo && glo > qhi) return false;
    if (qlo >= ghi && qhi >= ghi) return false;
  }
  if (!this->scaled(box.lo, tlo) || !this->scaled(box.hi, thi)) return false;
  pointToBucket(tlo, first);
  pointToBucket(thi, last);
  for (int d = 0; d < 3; ++d) {
    const std::int32_t a = first[d] / kSplit, b = last[d] / kSplit;
    cellRange.lo[d] = std::min(a, b + 1);
    cellRange.hi[d] = std::max(a, b + 1);
  }
  cellRange.flags = irect::DEFINED;
  // Inside a cell, a box face lying exactly on a plane between two buckets
  // only touches the bucket beyond it. An element filed up to that plane is
  // left out of the bucket beyond, and a query starting on such a plane
  // looks into the bucket before it instead; the pair still meets in a
  // common bucket, and elements on a lattice (a block of cubes whose faces
  // lie on bucket planes) are filed in a quarter of the buckets. Planes
  // between cells keep the grid's rule: the element is filed beyond.
  for (int d = 0; d < 3; ++d) {
    const double t = (filing ? thi[d] : tlo[d]) * kSplit;
    const std::int32_t at = filing ? last[d] : first[d];
    if (t != double(at) || at % kSplit == 0) continue;  // not on a plane, or on a cell plane
    if (filing && last[d] > first[d]) --last[d];
    if (!filing) --first[d];
  }
  return true;
}


template <class P> bool HashOrtoMesh<P>::insertElement(DE* e) {
  try {
    if (this->storedCellCount == 0) return false;
    if (e == nullptr) fc_out_log::fail();
    if ((e->typeMask() & acceptedTypes) == 0) return false;
    const rect<R3> elementBox = e->box3();
    if (!elementBox.isDefined()) return false;
    irect range;
    Ijk first, last;
    double tlo[3], thi[3];
    if (!bucketRange(elementBox, true, range, first, last, tlo, thi)) return false;
    const std::int64_t ny = this->cells.hi[1], nz = this->cells.hi[2];
    for (std::int32_t i = range.lo[0]; i < range.hi[0]; ++i)
      for (std::int32_t j = range.lo[1]; j < range.hi[1]; ++j)
        for (std::int32_t k = range.lo[2]; k < range.hi[2]; ++k) {
          const std::int32_t position = this->indexMap[std::size_t((i * ny + j) * nz + k)];
          if (position < 0) continue;
          OrtoCell_HashUnit& unit = this->cellStore[std::size_t(position)].unit;
          if ((unit.flags & OrtoCell_HashUnit::ACTIVE) == 0) continue;
          const Ijk cell{i, j, k};
          unit.insert(e, bucketsInCell(cell, first, last), reachInCell(cell, tlo, thi), CellReach(*this, cell), arena_);
        }
    return true;
  } catch (...) {
    rethrowGrid("3005110");
  }
}

template <class P> bool HashOrtoMesh<P>::insertElementIfAccepted(DE* e) {
  try {
    if (this->storedCellCount == 0) return false;
    if (e == nullptr) fc_out_log::fail();
    if ((e->typeMask() & acceptedTypes) == 0) return false;
    return insertElement(e);
  } catch (...) {
    rethrowGrid("30109520");
  }
}

template <class P> bool HashOrtoMesh<P>::insertTree(DE* e) {
  try {
    if (this->storedCellCount == 0) return false;
    if (e == nullptr) fc_out_log::fail();
    const bool inserted = insertElement(e);
    if (const de_list* children = e->children())
      for (DE* child : *children) insertTree(child);
    return inserted;
  } catch (...) {
    rethrowGrid("3095110");
  }
}

template <class P> void HashOrtoMesh<P>::clearCells() {
  try {
    for (auto& record : this->cellStore) record.unit.clear();
    walkStart = DEHandle{};
    movedNodes_.clear();
    fresh_.clear();
    waiting_.clear();
  } catch (...) {
    rethrowGrid("12023920");
  }
}

template <class P>
std::int32_t HashOrtoMesh<P>::findElementsInBox(const rect<R3>& query, std::uint64_t typeMask, HandleSet& out) {
  try {
    HashTiming timing;
    out.clear();
    fileAroundMovedNodes();
    // What the query before this one tested directly and still lives is
    // filed now.
    for (const DEHandle& h : waiting_)
      if (isLive(h)) insertElement(h.object);
    waiting_.clear();
    irect range;
    Ijk first, last;
    double tlo[3], thi[3];
    if (!bucketRange(query, false, range, first, last, tlo, thi)) return 0;
    std::vector<HandleList*>& lists = scratchLists_;
    lists.clear();
    const std::int64_t ny = this->cells.hi[1], nz = this->cells.hi[2];
    for (std::int32_t i = range.lo[0]; i < range.hi[0]; ++i)
      for (std::int32_t j = range.lo[1]; j < range.hi[1]; ++j)
        for (std::int32_t k = range.lo[2]; k < range.hi[2]; ++k) {
          const std::int32_t position = this->indexMap[std::size_t((i * ny + j) * nz + k)];
          if (position < 0) continue;
          OrtoCell_HashUnit& unit = this->cellStore[std::size_t(position)].unit;
          if ((unit.flags & OrtoCell_HashUnit::ACTIVE) == 0) continue;
          const Ijk cell{i, j, k};
          unit.lists(bucketsInCell(cell, first, last), reachInCell(cell, tlo, thi), lists);
        }
    const QueryBox box(query);
    for (const HandleList* list : lists) tested_ += list->size;
    tested_ += fresh_.size();
    if (lists.size() == 1) {
      // One list answers in id order, each element once.
      scanList(*lists[0], box, typeMask, out, nullptr);
    } else if (lists.size() > 1) {
      // Several may hold the same element: each is tested once, and the
      // answers are put in id order.
      std::size_t handles = 0;
      for (const HandleList* list : lists) handles += list->size;
      SeenHandles seen(scratchIds_, scratchVerdicts_, handles);
      for (HandleList* list : lists) scanList(*list, box, typeMask, out, &seen);
      std::sort(out.begin(), out.end(), [](const DEHandle& a, const DEHandle& b) { return a.id < b.id; });
    }
    // The elements notified since the last query, tested as their filing
    // would answer; they wait for the next query to be filed.
    const std::size_t filedAnswers = out.size();
    for (const DEHandle& h : fresh_) {
      if (!isLive(h)) continue;
      waiting_.push_back(h);
      DE* const element = h.object;
      if ((element->typeMask() & typeMask) == 0) continue;
      const rect<R3> elementBox = element->box3();
      if (box.defined && elementBox.isDefined() && overlaps(elementBox, box) &&
          filedWhereAsked(element, range, first, last))
        out.push_back(h);
    }
    fresh_.clear();
    if (out.size() > filedAnswers) {
      // In id order, each once (a moved element may also be filed).
      const auto byId = [](const DEHandle& a, const DEHandle& b) { return a.id < b.id; };
      std::sort(out.begin(), out.end(), byId);
      out.erase(std::unique(out.begin(), out.end(), [](const DEHandle& a, const DEHandle& b) { return a.id == b.id; }),
                out.end());
    }
    return static_cast<std::int32_t>(out.size());
  } catch (...) {
    rethrowGrid("3095720");
  }
}

template <class P> bool HashOrtoMesh<P>::reachesOnlyActiveCells(const rect<R3>& query) const {
  irect range;
  Ijk first, last;
  if (!query.isDefined() || !bucketRange(query, false, range, first, last)) return false;
  // A query clamped to the grid reaches beyond it, where nothing is filed.
  for (int d = 0; d < 3; ++d)
    if (axis(query.lo, d) < axis(this->box.lo, d) || axis(query.hi, d) >= axis(this->box.hi, d)) return false;
  const std::int64_t ny = this->cells.hi[1], nz = this->cells.hi[2];
  for (std::int32_t i = range.lo[0]; i < range.hi[0]; ++i)
    for (std::int32_t j = range.lo[1]; j < range.hi[1]; ++j)
      for (std::int32_t k = range.lo[2]; k < range.hi[2]; ++k) {
        const std::int32_t position = this->indexMap[std::size_t((i * ny + j) * nz + k)];
        if (position < 0) return false;
        if ((this->cellStore[std::size_t(position)].unit.flags & OrtoCell_HashUnit::ACTIVE) == 0) return false;
      }
  return true;
}

template <class P> void HashOrtoMesh<P>::setCellFlags(CellFlagMask selector, CellFlagMask action) {
  try {
    fileAroundMovedNodes();  // where the cells were active when the nodes moved
    fileLateElements();      // likewise for the elements notified
    for (auto& record : this->cellStore) {
      const bool shares = (record.classBits & selector.mask) != 0;
      if (shares != selector.set) continue;
      std::uint16_t& flags = record.unit.flags;
      flags = action.set ? std::uint16_t(flags | action.mask) : std::uint16_t(flags & ~action.mask);
    }
  } catch (...) {
    rethrowGrid("3817915");
  }
}

template <class P> std::uint64_t HashOrtoMesh<P>::handleCount() const {
  std::uint64_t n = 0;
  for (const auto& record : this->cellStore) n += record.unit.handleCount();
  return n;
}

template <class P> std::uint64_t HashOrtoMesh<P>::byteCount() const {
  std::uint64_t n = sizeof(*this) + this->indexMap.capacity() * sizeof(std::int32_t) +
                    this->cellStore.capacity() * sizeof(typename Base::Record);
  for (const auto& record : this->cellStore) n += record.unit.byteCount();
  return n + arena_.byteCount();
}

// ---- Tripole grid

template <class P> TripoleOrtoMesh<P>* TripoleOrtoMesh<P>::create(const rect<R3>& over, double cellSize) {
  try {
    auto grid = std::make_unique<TripoleOrtoMesh>();
    if (!grid->build(over, cellSize)) return nullptr;
    return grid.release();
  } catch (...) {
    rethrowGrid("3871305");
  }
}

template <class P> void TripoleOrtoMesh<P>::markAtoms(bool on) {
  try {
    for (auto& record : this->cellStore)
      for (atom<R3>* a : record.unit.atoms)
        a->flags = on ? std::uint16_t(a->flags | ATOM_LOCAL1) : std::uint16_t(a->flags & ~ATOM_LOCAL1);
  } catch (...) {
    rethrowGrid("3817915");
  }
}

template <class P> FrameGridView TripoleOrtoMesh<P>::frameView() {
  try {
    FrameGridView view;
    if (!this->cells.isDefined() || this->indexMap.empty()) return view;
    view.valid = true;
    view.lo = this->cells.lo;
    view.hi = this->cells.hi;
    view.h = this->h;
    view.indexMap = this->indexMap.data();
    view.cells.resize(this->cellStore.size());
    for (std::size_t p = 0; p < this->cellStore.size(); ++p) {
      auto& record = this->cellStore[p];
      FrameGridCell& cell = view.cells[p];
      if (record.cellIndex < 0) fc_out_log::fail();  // an unplaced record
      cell.ijk = this->cellIjk(record.cellIndex);
      cell.centre = this->cellCentre(cell.ijk);
      cell.frame = &record.unit.frame;
      cell.atoms = &record.unit.atoms;
    }
    return view;
  } catch (...) {
    rethrowGrid("3817925");
  }
}

template class OrtoCell<R3, OrtoCell_HashUnit>;
template class OrtoCell<R3, OrtoCell_TripoleUnit>;
template class OrtoMesh<R3, OrtoCell_HashUnit>;
template class OrtoMesh<R3, OrtoCell_TripoleUnit>;
template class HashOrtoMesh<R3>;
template class TripoleOrtoMesh<R3>;
