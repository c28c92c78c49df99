// Trace dumps of the volume mesher's ortho grids for debugging: the grids as
// legacy VTK rectilinear grids with integer cell scalars, and the companions
// of the tripole grid (cell frames; volume atoms with their flags, frame
// directions and links) as legacy VTK point sets.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "io/mesh_fc.h"
#include "io/mesh_fc_common.h"
#include "services/daf.h"
#include "services/file.h"
#include "services/out_log.h"
#include "surface/topology/atom.h"

namespace fc_io_de::mesh_fc {

using common::PointFormat;
using common::TextOut;

namespace {

// All direction rows and weight values in this file share the same fixed formatting arguments.
std::string vectorText(const R3& v) { return fc_daf::formatR3(v, 1, 5, 12); }
std::string floatText(double value) { return fc_daf::formatDouble(value, 1, 5, 12); }

// The dataset word is RECTILINEAR_GRID for the grid and UNSTRUCTURED_GRID for the point-set
// companions.
void writeHeader(TextOut& out, const char* dataset) {
  out << "# vtk DataFile Version 3.0\nvtk output\nASCII\nDATASET " << dataset << '\n';
}

// Picks coordinate d of a point: 0 gives x, 1 gives y, and any other value gives z.
double axisOf(const R3& p, int d) { return d == 0 ? p.x : (d == 1 ? p.y : p.z); }

// Serves both grid kinds: the active-unit block is compiled in only when Unit is
// OrtoCell_HashUnit; every other block is written for both.
template <class Unit> bool writeGrid(OrtoMesh<R3, Unit>& grid, const std::string& path) {
  using Record = typename OrtoMesh<R3, Unit>::Record;
  const PointFormat format = PointFormat::fromConfig();
  // The records in VTK's cell order (x fastest); null for a cell without one.
  std::vector<const Record*> records(std::size_t(grid.cellCount), nullptr);
  // cellIndexFromXFastest maps position n in VTK's order to the grid's own cell index, and cellAt
  // returns that cell's record.
  for (std::int32_t n = 0; n < grid.cellCount; ++n) records[std::size_t(n)] = grid.cellAt(grid.cells.cellIndexFromXFastest(n));

  TextOut out;
  if (!out.open(path)) return false;
  writeHeader(out, "RECTILINEAR_GRID");
  // The DIMENSIONS entry and each axis' coordinate list both come from count(d, 0), so the two
  // always agree.
  out << "DIMENSIONS " << grid.cells.count(0, 0) << ' ' << grid.cells.count(1, 0) << ' ' << grid.cells.count(2, 0)
      << '\n';
  const char* const axisNames[3] = {"X", "Y", "Z"};
  for (int d = 0; d < 3; ++d) {
    const std::int32_t nodes = grid.cells.count(d, 0);
    out << axisNames[d] << "_COORDINATES " << nodes << " double\n";
    // Coordinates along axis d are read from grid points whose other two indices are 0, which
    // gives one coordinate list per axis.
    for (std::int32_t j = 0; j < nodes; ++j) {
      Ijk ijk{0, 0, 0};
      ijk[d] = j;
      // The coordinates use the configured point format's mode and width, not the fixed vector
      // formatting.
      out << fc_daf::formatDouble(axisOf(grid.gridPoint(ijk), d), 1, format.mode, format.width) << '\n';
    }
  }
  out << "CELL_DATA " << grid.cellCount << '\n';
  // Each block writes one integer per entry of records, in x-fastest order, so every scalar lines
  // up with CELL_DATA.
  const auto block = [&](const char* name, auto valueOf) {
    out << "SCALARS " << name << " int\nLOOKUP_TABLE default\n";
    for (const Record* record : records) out << valueOf(record) << '\n';
  };
  // hasClass builds a predicate for one class bit: it gives 1 when the record exists and has that
  // bit, and 0 otherwise.
  const auto hasClass = [](std::uint16_t bit) {
    return [bit](const Record* r) { return r != nullptr && (r->classBits & bit) != 0 ? 1 : 0; };
  };
  block("real_cells", [](const Record* r) { return r != nullptr ? 1 : 0; });
  if constexpr (std::same_as<Unit, OrtoCell_HashUnit>)
    block("active_hashunit_cells",
          [](const Record* r) { return r != nullptr && (r->unit.flags & OrtoCell_HashUnit::ACTIVE) != 0 ? 1 : 0; });
  block("TOC_SURFACE_INTERSECTED", hasClass(TOC_SURFACE_INTERSECTED));
  block("TOC_VOLUME_INTERSECTED", hasClass(TOC_VOLUME_INTERSECTED));
  block("TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED", hasClass(TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED));
  // distanceToSurface is truncated to int, and a cell without a record is written as -10.
  block("distance_to_surface", [](const Record* r) { return r != nullptr ? int(r->distanceToSurface) : -10; });
  return out.close();
}

// The grid's atoms: stored cells in position order, each cell's list in
// order; with prototypesOnly, those with a node-prototype flag.
std::vector<atom<R3>*> atomsOf(TripoleOrtoMesh<R3>& grid, bool prototypesOnly) {
  std::vector<atom<R3>*> atoms;
  for (auto& record : grid.cellStore)
    for (atom<R3>* a : record.unit.atoms)
      if (!prototypesOnly || (a->flags & (ATOM_NODE_PROTOTYPE_BOUNDARY | ATOM_NODE_PROTOTYPE_INTERNAL)) != 0)
        atoms.push_back(a);
  return atoms;
}

// Each stored cell is written as one point per direction of its frame, all at the cell centre; a
// cell with no directions gives no point.
bool writeCellTripoles(TripoleOrtoMesh<R3>& grid, const std::string& path) {
  const PointFormat format = PointFormat::fromConfig();
  std::uint64_t total = 0;
  // Example: stored cells with 3, 0 and 2 directions give 5 points, the first centre three times
  // and the third twice.
  for (const auto& record : grid.cellStore) total += std::uint64_t(record.unit.frame.directionCount());
  TextOut out;
  if (!out.open(path)) return false;
  writeHeader(out, "UNSTRUCTURED_GRID");
  if (total > 0) {
    out << "POINTS " << total << ' ' << format.typeWord << '\n';
    for (const auto& record : grid.cellStore) {
      const int n = record.unit.frame.directionCount();
      if (n == 0) continue;
      // The centre is formatted once and reused for each of the cell's rows.
      const std::string centre = format.text(TripoleOrtoMesh<R3>::unitCellCentre(record));
      for (int k = 0; k < n; ++k) out << centre << '\n';
    }
    out << "POINT_DATA " << total << "\nVECTORS orto_cells_tripoles_Directions float\n";
    // This loop has no skip for zero counts, but a zero count writes no row, so it stays in step
    // with the POINTS loop.
    for (const auto& record : grid.cellStore)
      for (int k = 0; k < record.unit.frame.directionCount(); ++k)
        out << vectorText(record.unit.frame.direction(k)) << '\n';
    out << "SCALARS equal float\nLOOKUP_TABLE default\n";
    for (std::uint64_t i = 0; i < total; ++i) out << "0.001\n";
    out << "SCALARS personal_power float\nLOOKUP_TABLE default\n";
    for (const auto& record : grid.cellStore) {
      const int n = record.unit.frame.directionCount();
      if (n == 0) continue;
      // The frame weight is repeated once per direction row of the cell.
      const std::string weight = floatText(record.unit.frame.weight);
      for (int k = 0; k < n; ++k) out << weight << '\n';
    }
  }
  return out.close();
}

// Writes one point per atom of every stored cell, with no extra rows; each listed flag becomes a
// 0/1 integer scalar, followed by the frame weight.
bool writeAtomScalars(TripoleOrtoMesh<R3>& grid, const std::string& path) {
  const PointFormat format = PointFormat::fromConfig();
  const std::vector<atom<R3>*> atoms = atomsOf(grid, false);
  TextOut out;
  if (!out.open(path)) return false;
  writeHeader(out, "UNSTRUCTURED_GRID");
  if (!atoms.empty()) {
    out << "POINTS " << atoms.size() << ' ' << format.typeWord << '\n';
    for (const atom<R3>* a : atoms) out << format.text(a->position.point) << '\n';
    out << "POINT_DATA " << atoms.size() << '\n';
    const struct {
      const char* name;
      std::uint16_t bit;
    } flags[] = {{"ATOM_SIGNAL_BOUNDARY", ATOM_SIGNAL_BOUNDARY},
                 {"ATOM_NODE_PROTOTYPE_BOUNDARY", ATOM_NODE_PROTOTYPE_BOUNDARY},
                 {"ATOM_NODE_PROTOTYPE_INTERNAL", ATOM_NODE_PROTOTYPE_INTERNAL},
                 {"ATOM_INSERTED", ATOM_INSERTED},
                 {"ATOM_LOCAL1", ATOM_LOCAL1}};
    for (const auto& flag : flags) {
      out << "SCALARS " << flag.name << " int\nLOOKUP_TABLE default\n";
      for (const atom<R3>* a : atoms)
        out << (a->position.ownerKind == OWNER_GRID_CELL && (a->flags & flag.bit) != 0 ? "1\n" : "0\n");
    }
    out << "SCALARS personal_power float\nLOOKUP_TABLE default\n";
    for (const atom<R3>* a : atoms) out << floatText(a->frame.weight) << '\n';
  }
  return out.close();
}

// Uses the same row scheme and block names as the surface node dump, limited to atoms with a
// node-prototype flag.
bool writeAtomVectors(TripoleOrtoMesh<R3>& grid, const std::string& path) {
  const PointFormat format = PointFormat::fromConfig();
  const std::vector<atom<R3>*> atoms = atomsOf(grid, true);
  std::vector<int> counts;
  std::uint64_t total = 0;
  for (const atom<R3>* a : atoms) {
    const tripole<R3>& f = a->frame;
    // Each atom gets as many rows as the largest of its three direction counts, so every block
    // below has one row per direction.
    counts.push_back(std::max({f.directionCount(), f.surfaceDirectionCount(), f.volumeDirectionCount()}));
    total += std::uint64_t(counts.back());
  }
  TextOut out;
  if (!out.open(path)) return false;
  writeHeader(out, "UNSTRUCTURED_GRID");
  if (total > 0) {
    out << "POINTS " << total << ' ' << format.typeWord << '\n';
    for (std::size_t i = 0; i < atoms.size(); ++i)
      for (int k = 0; k < counts[i]; ++k) out << format.text(atoms[i]->position.point) << '\n';
    out << "POINT_DATA " << total << '\n';
    const auto block = [&](const char* name, auto vectorOf) {
      out << "VECTORS " << name << " float\n";
      for (std::size_t i = 0; i < atoms.size(); ++i)
        for (int k = 0; k < counts[i]; ++k) out << vectorText(vectorOf(atoms[i]->frame, k)) << '\n';
    };
    block("node_tripoles_Directions",
          [](const tripole<R3>& f, int k) { return k < f.directionCount() ? f.direction(k) : R3{}; });
    block("node_tripoles_AtomBorderDirections",
          [](const tripole<R3>& f, int k) { return k < f.surfaceDirectionCount() ? f.surfaceDirection(k) : R3{}; });
    block("node_tripoles_AtomInternalDirections",
          [](const tripole<R3>& f, int k) { return k < f.volumeDirectionCount() ? f.volumeDirection(k) : R3{}; });
  }
  return out.close();
}

// Dumps the prototype atoms' slots as line cells: links between atoms, and short stubs for slots
// without a partner, each cell tagged with its link kind.
bool writeAtomLinks(TripoleOrtoMesh<R3>& grid, const std::string& path) {
  const PointFormat format = PointFormat::fromConfig();
  const std::vector<atom<R3>*> atoms = atomsOf(grid, true);
  // Point numbers: each atom, then a stub point per slot without partner.
  std::unordered_map<const atom<R3>*, std::uint64_t> numberOf;
  std::uint64_t points = 0, halfCells = 0;
  for (const atom<R3>* a : atoms) {
    // An atom's stubs are numbered straight after it; for example, an atom with three slots, one
    // of them free, takes numbers 0 and 1, and the next atom starts at 2.
    numberOf.emplace(a, points);
    std::uint64_t partnered = 0, free = 0;
    for (int k = 0; k < a->slotCount; ++k) (a->slots[k].atom != nullptr ? partnered : free) += 1;
    points += 1 + free;
    // A link adds one half from each of its ends, while a free slot adds two halves because only
    // its own atom writes it; halves / 2 is then links plus stubs. Example: A and B linked, and A
    // has one free slot, gives 1 + 1 + 2 = 4 halves, so 2 cells.
    halfCells += partnered + 2 * free;
  }
  // Two atoms that both know the link still add up to an even count.
  if (halfCells % 2 != 0) fc_out_log::fail();  // a link one side does not know of
  const std::uint64_t cells = halfCells / 2;

  TextOut out;
  if (!out.open(path)) return false;
  writeHeader(out, "UNSTRUCTURED_GRID");
  // With no atoms, the file holds only the header.
  if (points == 0) return out.close();
  out << "POINTS " << points << ' ' << format.typeWord << '\n';
  for (const atom<R3>* a : atoms) {
    out << format.text(a->position.point) << '\n';
    // A stub ends at position + 0.35 × frame size × volume direction k, using the volume direction
    // with the slot's index.
    const double reach = 0.35 * double(a->frame.size);
    for (int k = 0; k < a->slotCount; ++k)
      if (a->slots[k].atom == nullptr)
        out << format.text(fc_math::add(a->position.point, fc_math::scale(reach, a->frame.volumeDirection(k)))) << '\n';
  }
  // Per cell in CELLS order: -1 for a link, else the stub slot's state.
  std::vector<std::int32_t> states;
  states.reserve(cells);
  if (cells > 0) {
    out << "CELLS " << cells << ' ' << 3 * cells << '\n';
    for (const atom<R3>* a : atoms) {
      const std::uint64_t own = numberOf.at(a);
      // Stubs are numbered in slot order, the same order the POINTS loop wrote their tips, so
      // stub++ matches the written coordinates.
      std::uint64_t stub = own + 1;
      for (int k = 0; k < a->slotCount; ++k) {
        const atom<R3>* partner = a->slots[k].atom;
        if (partner == nullptr) {
          out << "2 " << own << ' ' << stub++ << '\n';
          // A stub cell carries its slot's state for the CELL_DATA blocks.
          states.push_back(a->slots[k].state);
          continue;
        }
        const auto found = numberOf.find(partner);
        if (found == numberOf.end()) fc_out_log::fail();  // a partner that is not dumped
        if (found->second < own) continue;  // the partner with the smaller number wrote it
        out << "2 " << own << ' ' << found->second << '\n';
        // The value -1 marks a real link in states.
        states.push_back(-1);
      }
    }
    // states must hold exactly one entry per cell, or the call goes to fc_out_log::fail.
    if (states.size() != cells) fc_out_log::fail();
    out << "\nCELL_TYPES " << cells << '\n';
    for (std::uint64_t i = 0; i < cells; ++i) out << "3\n";
  }
  // With zero cells, CELL_DATA 0 and four empty scalar blocks are still written.
  out << "CELL_DATA " << cells << '\n';
  const auto block = [&](const char* name, auto valueOf) {
    out << "SCALARS " << name << " int\nLOOKUP_TABLE default\n";
    for (std::int32_t state : states) out << valueOf(state) << '\n';
  };
  // Each block is a 0/1 indicator over states; a stub whose state is none of the three link
  // constants is 0 in all four blocks.
  block("links_real", [](std::int32_t s) { return s == -1 ? 1 : 0; });
  block("links_free", [](std::int32_t s) { return s == ATOM_LINK_FREE ? 1 : 0; });
  block("links_occupied", [](std::int32_t s) { return s == ATOM_LINK_OCCUPIED ? 1 : 0; });
  block("links_vacuum", [](std::int32_t s) { return s == ATOM_LINK_VACUUM ? 1 : 0; });
  return out.close();
}

}  // namespace

// The main grid goes to path; companion files get the path without its extension, a suffix such as
// "_t", a dot and the same extension. The results of the companion dumps are ignored, so the call
// reports true once the grid is written.
bool dumpTripoleOrtoMesh(SaveFlags flags, TripoleOrtoMesh<R3>* grid, const std::string& path) {
  try {
    if (grid == nullptr) return false;
    if (!writeGrid(*grid, path)) return false;
    const std::string base = fc_file::pathWithoutExt(path);
    const std::string extension = fc_file::extension(path);
    if ((flags & SAVE_TRIPOLES) != 0) dumpOrtoCellTripoles(grid, base + "_t." + extension);
    if ((flags & SAVE_ATOMS) != 0) {
      dumpAtomScalars(grid, base + "_a_scalars." + extension);
      dumpAtomVectors(grid, base + "_a_vectors." + extension);
    }
    if ((flags & SAVE_ATOM_LINKS) != 0) dumpAtomLinks(grid, base + "_a_links." + extension);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.1187345");
  }
}

// Writes only the hash grid, with no companion files; a null grid gives false.
bool dumpHashOrtoMesh(HashOrtoMesh<R3>* grid, const std::string& path) {
  try {
    return grid != nullptr && writeGrid(*grid, path);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.1187345");
  }
}

// These public wrappers give false for a null grid and otherwise return what their writer returns;
// exceptions go to rethrowTagged with the wrapper's tag.
bool dumpOrtoCellTripoles(TripoleOrtoMesh<R3>* grid, const std::string& path) {
  try {
    return grid != nullptr && writeCellTripoles(*grid, path);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.112782115");
  }
}

bool dumpAtomScalars(TripoleOrtoMesh<R3>* grid, const std::string& path) {
  try {
    return grid != nullptr && writeAtomScalars(*grid, path);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.112783115");
  }
}

bool dumpAtomVectors(TripoleOrtoMesh<R3>* grid, const std::string& path) {
  try {
    return grid != nullptr && writeAtomVectors(*grid, path);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.112782115");
  }
}

bool dumpAtomLinks(TripoleOrtoMesh<R3>* grid, const std::string& path) {
  try {
    return grid != nullptr && writeAtomLinks(*grid, path);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.112782115");
  }
}

}  // namespace fc_io_de::mesh_fc
