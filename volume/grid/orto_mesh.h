#pragma once
// Ortho grids: regular grids of cubes of edge h laid over a box, on which the
// volume mesher stands. A grid keeps records only for the cells that matter
// (cut by the surface, or inside it); the fills decide which (volume/grid/orto_fill.h).
// Two kinds of cell record share the containers and lookups:
//   - HashOrtoMesh: the spatial hash; each cell keeps handles of the mesh
//     elements whose boxes overlap it, and answers box queries in id order;
//   - TripoleOrtoMesh: the frame grid; each cell keeps a volume frame and the
//     volume atoms it owns.
// Cells are numbered linearly with the third index fastest; grid and cell
// boxes are half-open (their high faces do not belong to them).
//
//   HashOrtoMesh<R3>* hash = HashOrtoMesh<R3>::create(surface->box3(), 4 * h);
//   fc_orto_mesh::fillSpatialHash(hash, surface);
//   hash->acceptedTypes = de::typeMaskOf(IDT_R3_CELL) | de::typeMaskOf(IDT_R3_NODE);
//   hash->insertTree(mesh);
//   HandleSet near;
//   hash->findElementsInBox(rect<R3>(p, p), de::typeMaskOf(IDT_R3_CELL), near);

#include <array>
#include <concepts>
#include <cstdint>
#include <vector>

#include "core/de.h"
#include "core/grid_base.h"
#include "core/math.h"
#include "core/rect.h"
#include "core/registry.h"
#include "surface/topology/atom.h"
#include "surface/topology/frame_grid.h"
#include "surface/topology/tripole.h"

// Cell (or node) indices along the three axes.
using Ijk = std::array<std::int32_t, 3>;

// Handles in ascending id, each once: the answer of a box query.
using HandleSet = std::vector<DEHandle>;

// An integer box of grid indices: lo inclusive, hi one past the last cell
// (and the index of the last node).
struct irect {
  static constexpr std::uint8_t DEFINED = 0x01;
  static constexpr std::uint8_t BUILT = 0x02;  // set by every grid build; nothing reads it

  Ijk lo{};
  Ijk hi{};
  std::uint8_t flags = 0;

  bool isDefined() const { return (flags & DEFINED) != 0; }
  // Cells (mode 1) or nodes (mode 0) along the axis; 0 when undefined.
  std::int32_t count(int axis, int mode) const;
  // The linear index of cell ijk; -1 (quiet) or a failure when it lies
  // outside or the range is undefined.
  std::int32_t cellIndex(const Ijk& ijk, bool quiet) const;
  // The indices of a node (mode 0) or cell (mode 1) index, lo added. Fails
  // for an index outside, an undefined range or another mode.
  Ijk ijkOfIndex(std::int32_t index, int mode) const;
  // The linear index of the cell numbered with the first index fastest (the
  // cell order of a VTK rectilinear grid).
  std::int32_t cellIndexFromXFastest(std::int32_t index) const;

  struct cursor;
};

// Walks the cells (mode 1) or nodes (mode 0) of a range in linear order:
//   for (irect::cursor c{range, 1, 0}; !c.atEnd(); ++c.index) use(c.ijk());
struct irect::cursor {
  irect range;
  std::int32_t mode = 1;
  std::int32_t index = 0;
  Ijk ijk() const { return range.ijkOfIndex(index, mode); }
  // True once index has passed the last cell (node), and at once for an
  // undefined range.
  bool atEnd() const;
};

// Class bits of a grid cell, set by the fills.
enum OrtoCellClass : std::uint16_t {
  TOC_SURFACE_INTERSECTED = 1,                 // the surface cuts the cell
  TOC_VOLUME_INTERSECTED = 2,                  // the cell lies at least partly in the volume
  TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED = 4,  // inside the volume and not cut
};

// A selector or an action on the flag words of hash cells: a selector with
// set matches class bits sharing a bit with mask, one without set those
// sharing none; an action with set ORs mask in, one without removes it.
struct CellFlagMask {
  std::uint16_t mask = 0;
  bool set = false;
};

// A sorted list of handles in one bucket of a hash cell; ids ascending,
// unique. Its storage belongs to the hash's HandleArena.
//
// A bucket is as wide as the mesh's nominal size, and where the mesh is
// graded far finer (a thin part, a sharp tip) one bucket can hold thousands
// of elements, each query scanning them all. So a list grown long hands
// down to the eight halves of its region (and they to theirs) the elements
// whose boxes lie within one half; an element meeting several stays. A
// query reads the list and the halves its own box meets; a point where an
// element's box and the query meet lies in a half both met, so the answers
// are those of the whole bucket.
struct HandleList {
  DEHandle* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t capacity = 0;
  HandleList* halves = nullptr;  // eight, x slowest; null until the list grows long
};

// Where a box lies in a hash cell: per axis, its low and high coordinate in
// bucket widths from the cell's low corner (the buckets of the cell lie at
// 0 .. kSplit).
struct BucketReach {
  double lo[3];
  double hi[3];
};

// Where the current box of an element lies in one hash cell, for the lists
// that hand their elements down; false for an element without a box.
class ElementReach {
 public:
  virtual bool reachOf(DE* e, BucketReach& out) const = 0;

 protected:
  ~ElementReach() = default;
};

// The storage of a hash's handle lists: large blocks cut into slots of
// power-of-two capacities, a slot given back reused by the next list of its
// size. A hash files millions of handles in hundreds of thousands of lists
// that grow one by one; taking their memory a list at a time from the heap
// cost more than filing the handles. Freed with the hash.
class HandleArena {
 public:
  HandleArena() = default;
  HandleArena(const HandleArena&) = delete;
  HandleArena& operator=(const HandleArena&) = delete;
  ~HandleArena() { release(); }

  // A slot for capacity handles (a power of two, at least 4).
  DEHandle* take(std::uint32_t capacity);
  // Takes the slot back for reuse.
  void giveBack(DEHandle* slot, std::uint32_t capacity);
  // Frees every block; every slot taken is gone.
  void release();
  // Bytes taken from the heap.
  std::uint64_t byteCount() const { return bytes_; }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
  std::vector<void*> blocks_;  // blocks, and slots too large for a block
  char* next_ = nullptr;
  char* end_ = nullptr;
  DEHandle* free_[32] = {};  // per log2 capacity: slots given back, linked through their first bytes
  std::uint64_t bytes_ = 0;
};

// The handles of a spatial hash cell. The cell is split into kSplit^3
// buckets: an element of ordinary size is filed in the buckets its box
// overlaps, so that a point query tests tens of boxes rather than the
// hundreds of elements a cell holds; an element whose box spans most of the
// cell is filed once, in the cell's own list, which every query of the cell
// reads. Handles of deleted or moved elements stay until a query meets them.
class OrtoCell_HashUnit {
 public:
  static constexpr int kSplit = 4;
  static constexpr std::uint16_t ACTIVE = 0x1;

  // Inclusive bucket indices along each axis, 0..kSplit-1.
  struct Buckets {
    std::uint8_t lo[3];
    std::uint8_t hi[3];
  };

  OrtoCell_HashUnit() = default;
  // A copy is a new empty unit.
  OrtoCell_HashUnit(const OrtoCell_HashUnit&) {}
  OrtoCell_HashUnit& operator=(const OrtoCell_HashUnit&) = delete;
  ~OrtoCell_HashUnit();

  // Files e's handle in the buckets (its box's part of the cell; reach is
  // where that box lies), growing lists in the arena; an element already
  // filed there stays once. where places the elements of a list that hands
  // them down.
  void insert(DE* e, const Buckets& buckets, const BucketReach& reach, const ElementReach& where,
              HandleArena& arena);
  // Adds to out the lists that hold handles among this cell's own list, the
  // buckets and, in a bucket whose list handed its elements down, the halves
  // that the query's reach meets.
  void lists(const Buckets& buckets, const BucketReach& reach, std::vector<HandleList*>& out);
  // Forgets every handle (the memory is kept for the next fill).
  void clear();
  // Handles held (a handle filed in several buckets counts in each), and the
  // bytes of its bucket table and halves, for the benchmarks.
  std::uint64_t handleCount() const;
  std::uint64_t byteCount() const;

  HandleList whole;           // elements spanning most of the cell
  HandleList* split = nullptr;  // kSplit^3 buckets, x slowest; null until needed
  std::uint16_t flags = ACTIVE;
};

// The frame and the volume atoms of a tripole-grid cell. The cell owns its
// atoms (in insertion order): resetting or destroying the cell deletes them.
struct OrtoCell_TripoleUnit {
  tripole<R3> frame{TRIPOLE_VOLUME};
  std::vector<atom<R3>*> atoms;
};

template <class P, class Unit> class OrtoMesh;

// A cell record of a grid's store. A new or reset record is unplaced
// (cellIndex and position -1); a fill places it.
template <class P, class Unit> class OrtoCell {
 public:
  OrtoCell() = default;
  // A new unplaced record with an empty unit; copying a placed record fails.
  OrtoCell(const OrtoCell& other);
  OrtoCell& operator=(const OrtoCell&) = delete;
  // A tripole cell deletes its atoms.
  virtual ~OrtoCell();
  // Back to unplaced: indices and distance -1, no class; a hash unit forgets
  // its handles (keeping its flags), a tripole unit deletes its atoms and
  // gets a fresh volume frame.
  virtual void reset();

  // The atom list of a tripole cell. Both fail for an atom whose position
  // does not name this cell; removing also for an atom not on the list.
  void addAtom(atom<R3>* a)
    requires std::same_as<Unit, OrtoCell_TripoleUnit>;
  void removeAtom(atom<R3>* a)
    requires std::same_as<Unit, OrtoCell_TripoleUnit>;

  Unit unit;
  std::int16_t distanceToSurface = -1;  // cell layers to the nearest surface cell; -1 none
  std::uint16_t classBits = 0;          // OrtoCellClass bits
  std::int32_t cellIndex = -1;          // linear index in the grid; -1 unplaced
  std::int32_t position = -1;           // place in the grid's store; -1 unplaced
  OrtoMesh<P, Unit>* owner = nullptr;   // the grid whose store holds the record

 private:
  void deleteAtoms();
};

// The cell record of a tripole grid, which volume atoms name as their owner.
template <class P> using tripoleocell = OrtoCell<P, OrtoCell_TripoleUnit>;

template <class P> class TripoleOrtoMesh;

// The grid: geometry, index range, the map from cell to record, the records.
template <class P, class Unit> class OrtoMesh : public GridBase {
 public:
  using Record = OrtoCell<P, Unit>;

  OrtoMesh() = default;
  OrtoMesh(const OrtoMesh&) = delete;
  OrtoMesh& operator=(const OrtoMesh&) = delete;
  ~OrtoMesh() override;
  // Back to the empty, unbuilt grid: no box, no cells, no records.
  virtual void clear();

  // Lays the grid over the box: per axis trunc(extent / h) + 4 cells, from
  // the box centre - (n - 1) h / 2 up to n h higher (half a cell more above
  // than below), every map entry -1, no records. False, grid unchanged, for
  // an undefined box, an h that is not positive and finite, or more cells or
  // nodes than an int32 holds.
  bool build(const rect<R3>& box, double h);
  // The number of cells build would lay over the box, or -1 when it would refuse.
  static std::int64_t plannedCellCount(const rect<R3>& box, double h);

  // Destroys every record and gives the store n new unplaced ones.
  void allocateRecords(std::int32_t n);
  // Places record k at the cell with linear index cellIndex.
  void placeRecord(std::int32_t k, std::int32_t cellIndex, std::uint16_t classBits);

  // Lookups. A cell or point outside the grid gives null or false, not a failure.
  Record* cellAt(std::int32_t index);
  Record* cellAtIjk(const Ijk& ijk);
  Record* cellAtPoint(const R3& p);
  // The cell holding p, per axis floor((p - lo) / h). Without clamping false
  // for a point outside the half-open box; with clamping a point outside
  // maps to the border cell. False for a non-finite coordinate either way
  // (a NaN is never inside), and for an undefined grid.
  bool pointToIjk(const R3& p, bool clamp, Ijk& out) const;
  // The cells a box overlaps: from the cell of its low corner to the cell of
  // its high corner, so a box ending on a grid plane also takes the cell
  // beyond it. With clamping false only for a box wholly outside; without,
  // for any corner outside.
  bool boxToCellRange(const rect<R3>& query, bool clamp, irect& out) const;
  bool containsCell(const Ijk& ijk) const;
  Ijk cellIjk(std::int32_t index) const;
  Ijk nodeIjk(std::int32_t index) const;
  // Grid node ijk; index 0 and the last index give the box corners exactly.
  bool tryGridPoint(const Ijk& ijk, R3& out) const;
  // The same; fails for a node outside.
  R3 gridPoint(const Ijk& ijk) const;
  // The half-open box of cell ijk; false for a cell outside.
  bool tryCellBox(const Ijk& ijk, rect<R3>& out) const;
  // The same; fails for a cell outside.
  rect<R3> cellBox(const Ijk& ijk) const;
  R3 cellCentre(const Ijk& ijk) const;
  // The same through a stored record's owner and linear index.
  static Ijk unitCellIjk(const Record& cell);
  static rect<R3> unitCellBox(const Record& cell);
  static R3 unitCellCentre(const Record& cell);
  // The grid as a tripole grid, or null (also for null).
  static TripoleOrtoMesh<P>* toTripoleOrtoMesh(GridBase* grid);

  double h = 0.0;
  rect<R3> box;  // half-open; defined once built
  irect cells;
  std::int32_t cellCount = 0;
  std::int32_t nodeCount = 0;
  std::int32_t storedCellCount = 0;
  // Per linear cell index: the record's position, or -1. A fill marks -2 and
  // -3 while it runs.
  std::vector<std::int32_t> indexMap;
  std::vector<Record> cellStore;

 protected:
  // Per axis (p - lo) / h, the cell coordinate the lookups floor; false for
  // an undefined grid or a NaN coordinate.
  bool scaled(const R3& p, double t[3]) const;
};

// The spatial hash.
template <class P> class HashOrtoMesh final : public OrtoMesh<P, OrtoCell_HashUnit> {
 public:
  using Base = OrtoMesh<P, OrtoCell_HashUnit>;

  // A grid built over the box, without records; null when it can't be built.
  static HashOrtoMesh* create(const rect<R3>& box, double h);
  // Also forgets the accepted types.
  void clear() override;

  // Kind 1 (source moved): the source, if of an accepted type, and for a
  // moved node the elements of accepted types around it, whose boxes moved
  // with it (filed before the next query); kind 2 sub 1 (child inserted):
  // the child. Fails for an event without source; nothing while the hash
  // holds no records. Timed on timerHash.
  //
  // What a notification brings is filed late: the first query after it
  // tests the element directly (answering exactly what its filing would
  // answer), the second files it if it still lives. A mesh that rebuilds
  // a region between two queries (a cavity of cospherical points: every
  // cell of the region huge, and gone again at the next insertion) thus
  // files nothing of what dies before the second query.
  void onNotify(const DEEvent& event) override;

  // Files e in every active cell its box overlaps. False when the hash holds
  // no records, e's type is not accepted, its box is undefined or misses the grid.
  bool insertElement(DE* e);
  // False without records or for a type not accepted; else insertElement.
  bool insertElementIfAccepted(DE* e);
  // insertElement of e and of every element below it, whatever the types of
  // the containers walked; the result of e itself. False without records.
  bool insertTree(DE* e);
  // Forgets every handle; records, flags and classes stay.
  void clearCells();
  // Fills out with the live elements of the types whose boxes overlap the
  // query (a half-open query excludes a touch of its high faces), ascending
  // id, each once; their number. Timed on timerHash.
  std::int32_t findElementsInBox(const rect<R3>& query, std::uint64_t typeMask, HandleSet& out);
  // Whether every cell the query reaches has a record that is active, so that
  // findElementsInBox answers every element of the types taken whose box
  // overlaps the query (elsewhere it leaves out the elements filed only in
  // cells without records, or inactive).
  bool reachesOnlyActiveCells(const rect<R3>& query) const;
  // For every record whose class bits match the selector, applies the action
  // to its flag word.
  void setCellFlags(CellFlagMask selector, CellFlagMask action);

  // Handles and bytes held by the cells, for the benchmarks.
  std::uint64_t handleCount() const;
  std::uint64_t byteCount() const;
  // The handles the queries so far met in the lists they read (and the
  // elements notified since the query before), each list's handles counted:
  // the work of the queries, for the tests and benchmarks.
  std::uint64_t handlesTested() const { return tested_; }

  std::uint64_t acceptedTypes = 0;  // type-mask bits of the elements taken
  // Where the point insertion's next search starts its walk to the cell
  // holding its point: the node the last insertion placed, or a corner of
  // the cell the last search reached (insertions go on near each other); a
  // node, since a refused cavity rebuilds the cells it tried; null id when
  // there is none. Kept with the hash, which lives no longer than the mesh it
  // is hung on; forgotten with the handles.
  DEHandle walkStart;
  // Test seam: while false, a notification files at once. The answers are
  // the same either way.
  bool fileLate = true;

 private:
  HandleArena arena_;  // the storage of the cells' handle lists
  std::uint64_t tested_ = 0;
  // What a query works in, kept for the next: the lists it reads, and the
  // ids it met with whether each was alive.
  std::vector<HandleList*> scratchLists_;
  std::vector<std::uint64_t> scratchIds_;
  std::vector<std::uint8_t> scratchVerdicts_;
  // Nodes moved since the last query, whose surrounding elements are still
  // to be filed at their new boxes.
  std::vector<DEHandle> movedNodes_;

  // Elements notified since the last query (fresh), and those the last
  // query tested directly (waiting), none filed yet.
  std::vector<DEHandle> fresh_;
  std::vector<DEHandle> waiting_;

  // Files the elements of accepted types around the moved nodes that still
  // live at their current boxes.
  void fileAroundMovedNodes();
  // Files every live element of the two lists; empties them.
  void fileLateElements();
  // Adds a notified element to the fresh ones; the dead are dropped when
  // the list would grow.
  void keepFresh(DE* e);
  // Whether a query over the cell range and buckets would meet the element,
  // filed at its current box, in an active cell.
  bool filedWhereAsked(DE* e, const irect& range, const Ijk& first, const Ijk& last) const;

  // Per axis the bucket coordinate (kSplit per cell) of a point's scaled
  // coordinates, clamped to the grid.
  void pointToBucket(const double t[3], Ijk& out) const;
  // The cells and, per axis, the first and last bucket of a box filed
  // (filing) or asked for; false when it lies wholly outside. With tlo and
  // thi, also the box's scaled corners.
  bool bucketRange(const rect<R3>& box, bool filing, irect& cellRange, Ijk& first, Ijk& last) const;
  bool bucketRange(const rect<R3>& box, bool filing, irect& cellRange, Ijk& first, Ijk& last, double tlo[3],
                   double thi[3]) const;
  // Where elements lie in one cell, for the lists that hand them down.
  class CellReach;
};

// The frame and atom grid.
template <class P> class TripoleOrtoMesh final : public OrtoMesh<P, OrtoCell_TripoleUnit> {
 public:
  // A grid built over the box, without records; null when it can't be built.
  static TripoleOrtoMesh* create(const rect<R3>& box, double h);
  // The frame grid hears nothing.
  void onNotify(const DEEvent&) override {}
  // Sets (on) or clears ATOM_LOCAL1 on every atom of every record.
  void markAtoms(bool on);
  // The view of the stored cells that the frame propagation and the sizing
  // work on (surface/topology/frame_grid.h): store order, each cell's
  // indices, centre, frame and atom list, the lookup through indexMap. It
  // points into the grid and holds while the records stay; an unbuilt grid
  // gives an invalid view.
  FrameGridView frameView();
};

extern template class OrtoCell<R3, OrtoCell_HashUnit>;
extern template class OrtoCell<R3, OrtoCell_TripoleUnit>;
extern template class OrtoMesh<R3, OrtoCell_HashUnit>;
extern template class OrtoMesh<R3, OrtoCell_TripoleUnit>;
extern template class HashOrtoMesh<R3>;
extern template class TripoleOrtoMesh<R3>;
