/*
 * Marks volume-mesh edges directive from two sources: surface faces whose edges carry
 * MARK_DIRECTIVE_EDGE, mapped to volume nodes through each node's twin, and the real links between
 * node-bearing atoms in the tripole grid's cells. One Walk counter spans both passes, so the stage
 * fraction climbs over the faces first and then the cells. Trace files are written only after both
 * passes finish.
 */
#include "volume/hex/directive_edges.h"

#include <cstdint>

#include "core/mark_bits.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/save_flags.h"
#include "surface/pipeline/trace_files.h"
#include "surface/topology/atom.h"
#include "volume/grid/orto_mesh.h"

namespace fc_hex {

namespace {

// markBetween sets both bits together; an edge that is already marked is marked again and counted
// again.
constexpr std::uint64_t kDirective = MARK_DIRECTIVE_EDGE | MARK_PROTECTED;

// Counts the items of the walk: at every thousandth (the first included)
// reports the fraction and polls the interrupt; true once interrupted.
struct Walk {
  std::int64_t count = 0;
  std::int64_t total = 0;
  bool step() {
    // The post-increment reports at items 1, 1001, 2001 and so on. At item 1001 of 4000, the
    // fraction is (1001-1)/4000 = 0.25.
    if (count++ % 1000 != 0) return false;
    fc_run_control::setStageFraction(total > 0 ? double(count - 1) / double(total) : 0.0);
    return fc_run_control::isInterrupted();
  }
};

// Returns false when either node is missing or no edge joins them, so an unmapped surface node
// adds nothing.
bool markBetween(const Node<R3>* a, const Node<R3>* b) {
  if (a == nullptr || b == nullptr) return false;
  Edge* const edge = a->edgeTo(b);
  if (edge == nullptr) return false;
  edge->mark |= kDirective;
  return true;
}

}  // namespace

int markDirectiveEdges(Mesh* mesh, Facet<R3>* surface, int traceLevel, const std::string* tracePath) {
  try {
    if (mesh == nullptr) fc_out_log::fail();
    fc_run_control::setStageFraction(0.0);
    // Both a null surface and a surface without a face list skip the surface pass.
    const de_list* faces = surface && surface->faces ? surface->faces->children() : nullptr;
    TripoleOrtoMesh<R3>* const grid = TripoleOrtoMesh<R3>::toTripoleOrtoMesh(mesh->tripoleGrid);
    Walk walk;
    // The total is faces plus grid cells, so one fraction covers both passes.
    walk.total = (faces ? static_cast<std::int64_t>(faces->count) : 0) + (grid ? grid->cellCount : 0);
    int marked = 0;

    if (faces != nullptr)
      for (DE* child : *faces) {
        if (walk.step()) return marked;
        const Face<R3>* face = static_cast<const Face<R3>*>(child);
        for (int i = 0; i < 3; ++i) {
          if (!face->edgeHasMark(i, MARK_DIRECTIVE_EDGE)) continue;
          const Face<R3>* across = face->neighbour(i);
          // The face with the larger id marks the edge. A boundary edge (no neighbour) or a
          // smaller-id neighbour leaves it to this face.
          if (across != nullptr && across->id > face->id) continue;  // that face handles it
          const Node<R3>* a = face->cornerNode(i);
          // Edge i runs from corner i to corner (i+1)%3, e.g. i=2 joins corners 2 and 0.
          const Node<R3>* b = face->cornerNode((i + 1) % 3);
          if (a && b && markBetween(a->twin, b->twin)) ++marked;
        }
      }

    if (grid != nullptr)
      for (std::int32_t index = 0; index < grid->cellCount; ++index) {
        if (walk.step()) return marked;
        const tripoleocell<R3>* cell = grid->cellAt(index);
        if (cell == nullptr) continue;
        for (const atom<R3>* a : cell->unit.atoms) {
          // Only prototype atoms that received a volume node take part.
          if ((a->flags & (ATOM_NODE_PROTOTYPE_BOUNDARY | ATOM_NODE_PROTOTYPE_INTERNAL)) == 0 || a->node == nullptr)
            continue;
          for (int s = 0; s < a->slotCount; ++s) {
            const AtomLinkSlot<R3>& slot = a->slots[s];
            if (slot.state != ATOM_LINK_REAL || slot.atom == nullptr) continue;
            const Node<R3>* other = slot.atom->node;
            // Handled from the node with the larger id.
            if (other == nullptr || !(other->id < a->node->id)) continue;
            if (markBetween(a->node, other)) ++marked;
          }
        }
      }

    using namespace fc_io_de;
    if (traceLevel > 0 && tracePath != nullptr) {
      if (surface != nullptr)
        fc_mesh::writeTetTrace(traceLevel, 1, tracePath, surface,
                               "10.00(facet,  before super_unification)_m.vtk", SAVE_TOPOLOGY_AND_MARKS);
      fc_mesh::writeTetTrace(traceLevel, 1, tracePath, mesh, "10.00(mesh,  before super_unification).vtk", 0);
      fc_mesh::writeTetTrace(traceLevel, 1, tracePath, mesh, "10.01(mesh,  directive_edges marked)_m.vtk",
                             SAVE_TOPOLOGY_AND_MARKS);
    }
    return marked;
  } catch (...) {
    // Any exception from these steps goes to rethrowTagged with this function's tag.
    fc_out_log::rethrowTagged("fc_hex.12509021");
  }
}

}  // namespace fc_hex
