#include "volume/interior/volume_atoms.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/math.h"
#include "core/tet_numbering.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "surface/pipeline/sizing.h"
#include "surface/topology/atom.h"
#include "surface/topology/meshposition.h"

namespace {

using namespace fc_math;

// Counts the items of a walk; before every hundredth it sets the stage
// fraction (items so far over total) and polls the interrupt, true when set.
class HundredthPoll {
 public:
  explicit HundredthPoll(double total) : total_(total) {}
  bool operator()() {
    const bool due = counter_ % 100 == 0;
    ++counter_;
    if (!due) return false;
    fc_run_control::setStageFraction(total_ > 0.0 ? double(counter_ - 1) / total_ : 0.0);
    return fc_run_control::isInterrupted();
  }

 private:
  double total_;
  std::int64_t counter_ = 0;
};

atom<R3>* createAtom(tripoleocell<R3>& cell, const R3& p, const tripole<R3>* frame, std::uint16_t flags) {
  meshposition position;
  position.initInGridCell(p, &cell);
  atom<R3>* const a = atom<R3>::createInVolume(position, frame);
  a->flags = flags;
  return a;
}

// The points of a lattice row: trunc(ratio), or none when that is below 1 or
// is no count at all (a spacing of zero, a NaN, a count no int holds).
std::int32_t latticeCount(double ratio) {
  if (!(ratio >= 1.0) || !(ratio < double(std::numeric_limits<std::int32_t>::max()))) return 0;
  return std::int32_t(std::trunc(ratio));
}

// Clears MARK_LOCAL1 on the mesh's nodes and edges when built and again when
// gone, whichever way the run leaves.
struct LocalMarks {
  Mesh* mesh;
  explicit LocalMarks(Mesh* m) : mesh(m) { clear(); }
  ~LocalMarks() {
    try {
      clear();
    } catch (...) {
    }
  }
  LocalMarks(const LocalMarks&) = delete;
  LocalMarks& operator=(const LocalMarks&) = delete;
  void clear() {
    mesh->nodes->clearMarkOnChildren(MARK_LOCAL1);
    mesh->edges->clearMarkOnChildren(MARK_LOCAL1);
  }
};

struct SignalRun {
  TripoleOrtoMesh<R3>* grid;
  int created = 0;

  // A signal atom at p in the stored cell holding it, with that cell's frame.
  void signalAtom(const R3& p) {
    tripoleocell<R3>* const cell = grid->cellAtPoint(p);
    if (!cell) {
      unplaced();
      return;
    }
    createAtom(*cell, p, nullptr, ATOM_SIGNAL_BOUNDARY);
    ++created;
  }
  static void unplaced() {
    fc_out_log::message(fc_out_log::MK_ALERT, "!!! unable to insert signal boundary atom.", fc_out_log::TO_BOTH);
  }

  void nodeAtom(Node<R3>* node) {
    if (node->hasMark(MARK_LOCAL1)) return;
    node->mark |= MARK_LOCAL1;
    tripoleocell<R3>* const cell = grid->cellAtPoint(node->point);
    if (!cell) {
      unplaced();
      return;
    }
    atom<R3>* const a = createAtom(*cell, node->point, &node->frame,
                                   ATOM_SIGNAL_BOUNDARY | ATOM_NODE_PROTOTYPE_BOUNDARY);
    a->bindNode(node);
    ++created;
  }

  // The rows of a boundary triangle under the apex opposite its longest edge
  // (the first of equal ones), then its edges not yet handled.
  void lattices(Cell* cell, int f) {
    Node<R3>* corner[3];
    R3 p[3];
    double sizeSum = 0.0;
    for (int c = 0; c < 3; ++c) {
      corner[c] = cell->node(fc_tet::faceNode[f][c]);
      p[c] = corner[c]->point;
      sizeSum += double(corner[c]->frame.size);
    }
    const double s = sizeSum / 3.0 / 3.0;
    // Without a spacing there is no lattice; the edges stay free for a
    // neighbouring face that has one.
    if (!(s > 0.0) || !std::isfinite(s)) return;

    double longest = -1.0;
    int d = 0;
    for (int e = 0; e < 3; ++e) {
      const double len = length(sub(p[(e + 1) % 3], p[e]));
      if (len > longest) {
        longest = len;
        d = e;
      }
    }
    const double height = length(cross(sub(p[1], p[0]), sub(p[2], p[0]))) / longest;
    const std::int32_t rows = latticeCount(height / s);
    if (rows >= 1) {
      const int apex = (d + 2) % 3, b = (apex + 1) % 3, c = (b + 1) % 3;
      const R3 A = p[apex], AB = sub(p[b], A), AC = sub(p[c], A);
      for (std::int32_t m = 1; m <= rows; ++m) {
        const double t = double(m) / double(rows + 1);
        const R3 P = add(A, scale(t, AB)), Q = add(A, scale(t, AC));
        const std::int32_t k = latticeCount(t * longest / s);
        for (std::int32_t q = 1; q <= k; ++q) signalAtom(add(P, scale(double(q) / double(k + 1), sub(Q, P))));
      }
    }

    for (int e = 0; e < 3; ++e) {
      Edge* const edge = cell->edge(fc_tet::faceEdge[f][e]);
      if (edge->hasMark(MARK_LOCAL1)) continue;
      edge->mark |= MARK_LOCAL1;
      const R3 e0 = edge->endNode(0)->point, e1 = edge->endNode(1)->point;
      const std::int32_t k = latticeCount(length(sub(e1, e0)) / s);
      for (std::int32_t q = 1; q <= k; ++q) signalAtom(add(e0, scale(double(q) / double(k + 1), sub(e1, e0))));
    }
  }
};

}  // namespace

namespace fc_orto_mesh {

int insertSignalBoundaryAtoms(Mesh* mesh, TripoleOrtoMesh<R3>* grid) {
  if (mesh == nullptr || grid == nullptr || mesh->cells == nullptr) fc_out_log::fail();
  const LocalMarks marks(mesh);
  SignalRun run{grid};
  const de_list* cells = mesh->cells->children();
  if (cells == nullptr) return 0;
  const double total = 1.1 * double(mesh->nodes->childCount() + mesh->cells->childCount());
  // Progress and the interrupt poll before every hundredth tetrahedron of
  // the two passes together.
  HundredthPoll poll(total);
  for (DE* child : *cells) {
    if (poll()) return run.created;
    Cell* const cell = static_cast<Cell*>(child);
    for (int f = 0; f < 4; ++f)
      if (!cell->neighbours[f].cell)
        for (int c = 0; c < 3; ++c) run.nodeAtom(cell->node(fc_tet::faceNode[f][c]));
  }
  for (DE* child : *cells) {
    if (poll()) return run.created;
    Cell* const cell = static_cast<Cell*>(child);
    for (int f = 0; f < 4; ++f)
      if (!cell->neighbours[f].cell) run.lattices(cell, f);
  }
  return run.created;
}

int sowAtomsInCells(TripoleOrtoMesh<R3>* grid, double size) {
  try {
    if (grid == nullptr || !grid->cells.isDefined()) fc_out_log::fail();
    // The atoms copy their cells' frames, and with them the sizes the
    // insertion gives their nodes.
    const FrameGridView view = grid->frameView();
    fc_lsize::setGridCellSizes(view, size);
    fc_lsize::setVolumeAtomSizes(view, size);

    const double distance = 0.4 * size;
    const double total = double(grid->nodeCount) + double(grid->storedCellCount);
    HundredthPoll poll(total);
    int created = 0;

    // Grid nodes inside the stored region: all eight cells around stored.
    for (std::int32_t index = 0; index < grid->nodeCount; ++index) {
      if (poll()) return created;
      const Ijk ijk = grid->nodeIjk(index);
      tripoleocell<R3>* const owner = grid->cellAtIjk(ijk);
      if (!owner) continue;
      int stored = 0;
      for (int di = -1; di <= 0; ++di)
        for (int dj = -1; dj <= 0; ++dj)
          for (int dk = -1; dk <= 0; ++dk) {
            const Ijk around{ijk[0] + di, ijk[1] + dj, ijk[2] + dk};
            if (grid->containsCell(around) && grid->cellAtIjk(around)) ++stored;
          }
      if (stored != 8) continue;
      const R3 p = grid->gridPoint(ijk);
      if (isAtomWithinDistance(p, grid, nullptr, distance)) continue;
      createAtom(*owner, p, nullptr, ATOM_NODE_PROTOTYPE_INTERNAL);
      ++created;
    }

    // Cell centres, the other half of the body-centred lattice.
    for (tripoleocell<R3>& cell : grid->cellStore) {
      if (poll()) return created;
      if (cell.cellIndex < 0) continue;
      const R3 centre = TripoleOrtoMesh<R3>::unitCellCentre(cell);
      if (isAtomWithinDistance(centre, grid, &cell, distance)) continue;
      createAtom(cell, centre, nullptr, ATOM_NODE_PROTOTYPE_INTERNAL);
      ++created;
    }
    return created;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_orto_mesh.123320363");
  }
}

bool isAtomWithinDistance(const R3& point, TripoleOrtoMesh<R3>* grid, tripoleocell<R3>* cell, double distance) {
  try {
    if (cell != nullptr) {
      grid = OrtoMesh<R3, OrtoCell_TripoleUnit>::toTripoleOrtoMesh(cell->owner);
      if (grid == nullptr) fc_out_log::fail();
    } else {
      if (grid == nullptr) fc_out_log::fail();
      cell = grid->cellAtPoint(point);
      if (cell == nullptr) return false;
    }
    // No signal atom lies nearer than the layers between the cell and the
    // surface cells, less the one the point may have crossed.
    if (distance < (double(cell->distanceToSurface) - 1.0) * grid->h) return false;

    const R3 reach{distance, distance, distance};
    const rect<R3> query(sub(point, reach), add(point, reach));
    irect range;
    if (!grid->boxToCellRange(query, true, range)) fc_out_log::fail();
    const double limit = distance * distance;
    Ijk ijk;
    for (ijk[0] = range.lo[0]; ijk[0] < range.hi[0]; ++ijk[0])
      for (ijk[1] = range.lo[1]; ijk[1] < range.hi[1]; ++ijk[1])
        for (ijk[2] = range.lo[2]; ijk[2] < range.hi[2]; ++ijk[2]) {
          const tripoleocell<R3>* const near = grid->cellAtIjk(ijk);
          if (!near) continue;
          for (const atom<R3>* a : near->unit.atoms) {
            if ((a->flags & ATOM_SIGNAL_BOUNDARY) == 0) continue;
            const R3 d = sub(a->position.point, point);
            if (dot(d, d) < limit) return true;
          }
        }
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_orto_mesh.123550363");
  }
}

}  // namespace fc_orto_mesh
