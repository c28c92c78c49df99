// Companion dumps of a surface for debugging: the direction vectors of the
// node frames, and the face atoms with their links and directions, as legacy
// VTK point sets.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "io/mesh_fc.h"
#include "io/mesh_fc_common.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "surface/topology/atom.h"

namespace fc_io_de::mesh_fc {

using common::PointFormat;
using common::TextOut;

namespace {

// Every direction row in this file is formatted here, so changing these arguments changes all
// VECTORS columns at once; the weight column below passes the same arguments to formatDouble.
std::string vectorText(const R3& v) { return fc_daf::formatR3(v, 1, 5, 12); }

// The header always says UNSTRUCTURED_GRID; writeTripoles adds only points and point data after
// it, while writeAtoms also adds CELLS for the atom links.
void writeHeader(TextOut& out) {
  out << "# vtk DataFile Version 3.0\nvtk output\nASCII\nDATASET UNSTRUCTURED_GRID\n";
}

// Node order in the container becomes point order in the dump; a container without a child list
// gives an empty vector, and each child is cast to Node<R3> without a check.
std::vector<Node<R3>*> nodesOf(Facet<R3>* surface) {
  std::vector<Node<R3>*> nodes;
  if (surface->nodes->children())
    for (DE* child : *surface->nodes->children()) nodes.push_back(static_cast<Node<R3>*>(child));
  return nodes;
}

// Atoms are taken face by face, each face's list in order; writeAtoms numbers its points from the
// position in this vector.
std::vector<atom<R3>*> atomsOf(Facet<R3>* surface) {
  std::vector<atom<R3>*> atoms;
  if (surface->faces->children())
    for (DE* child : *surface->faces->children())
      for (atom<R3>* a : static_cast<Face<R3>*>(child)->atoms) atoms.push_back(a);
  return atoms;
}

// Each node is written as several copies of its point, so that every VECTORS block has one row per
// direction at the node's position.
bool writeTripoles(Facet<R3>* surface, const std::string& path) {
  const PointFormat format = PointFormat::fromConfig();
  const std::vector<Node<R3>*> nodes = nodesOf(surface);
  std::vector<int> counts;
  std::uint64_t total = 0;
  for (const Node<R3>* node : nodes) {
    const tripole<R3>& f = node->frame;
    // The copy count is the largest of the three direction counts; for example, a frame with 2
    // directions, 3 surface directions and 1 volume direction gives 3 rows, and the Directions
    // block then writes 2 vectors and one zero vector.
    counts.push_back(std::max({f.directionCount(), f.surfaceDirectionCount(), f.volumeDirectionCount()}));
    total += counts.back();
  }
  TextOut out;
  // A file that can't be opened makes the dump return false with nothing written.
  if (!out.open(path)) return false;
  writeHeader(out);
  // If no node has any direction, the file holds only the header, because VTK sections with a
  // count of zero are not written.
  if (total > 0) {
    out << "POINTS " << total << ' ' << format.typeWord << '\n';
    for (std::size_t i = 0; i < nodes.size(); ++i)
      for (int k = 0; k < counts[i]; ++k) out << format.text(nodes[i]->point) << '\n';
    out << "POINT_DATA " << total << '\n';
    // The block walks nodes and counts in the same order as the POINTS loop, so row k of node i in
    // every block belongs to the same copied point; rows past a list's length get a zero vector.
    const auto block = [&](const char* name, auto vectorOf) {
      out << "VECTORS " << name << " float\n";
      for (std::size_t i = 0; i < nodes.size(); ++i)
        for (int k = 0; k < counts[i]; ++k) out << vectorText(vectorOf(nodes[i]->frame, k)) << '\n';
    };
    block("node_tripoles_Directions",
          [](const tripole<R3>& f, int k) { return k < f.directionCount() ? f.direction(k) : R3{}; });
    block("node_tripoles_AtomBorderDirections",
          [](const tripole<R3>& f, int k) { return k < f.surfaceDirectionCount() ? f.surfaceDirection(k) : R3{}; });
    block("node_tripoles_AtomInternalDirections",
          [](const tripole<R3>& f, int k) { return k < f.volumeDirectionCount() ? f.volumeDirection(k) : R3{}; });
    // Vector length shows curvature: each surface direction is scaled by its curvature, and a row
    // is a zero vector when no surface direction exists there or directionCurvature reports
    // failure.
    block("node_tripoles_AtomBorderDirections_length_Curvature", [](const tripole<R3>& f, int k) {
      double curvature = 0.0;
      if (k >= f.surfaceDirectionCount() || !f.directionCurvature(k, curvature)) return R3{};
      return fc_math::scale(curvature, f.surfaceDirection(k));
    });
    // One constant scalar per row, the same value on every point.
    out << "SCALARS equal float\nLOOKUP_TABLE default\n";
    for (std::uint64_t i = 0; i < total; ++i) out << "0.001\n";
    out << "SCALARS personal_power float\nLOOKUP_TABLE default\n";
    // The frame weight is repeated on every copy of a node's point.
    for (std::size_t i = 0; i < nodes.size(); ++i)
      for (int k = 0; k < counts[i]; ++k) out << fc_daf::formatDouble(nodes[i]->frame.weight, 1, 5, 12) << '\n';
  }
  return out.close();
}

// Each atom gets max(direction count, surface direction count, 1) rows, so an atom without
// directions still appears once; numberOf holds its first row, the only row that link cells use.
// Example: counts 1, 3 and 2 give first rows 0, 1 and 4.
bool writeAtoms(Facet<R3>* surface, const std::string& path) {
  const PointFormat format = PointFormat::fromConfig();
  const std::vector<atom<R3>*> atoms = atomsOf(surface);
  std::unordered_map<const atom<R3>*, std::uint64_t> numberOf;
  std::vector<int> counts;
  std::uint64_t points = 0, signedTotal = 0, surfaceTotal = 0, partnered = 0;
  for (const atom<R3>* a : atoms) {
    const int g = a->frame.directionCount();
    const int h = a->frame.surfaceDirectionCount();
    // If an atom sits in two faces' lists, emplace keeps its first number while counts still adds
    // its rows again.
    numberOf.emplace(a, points);
    counts.push_back(std::max({g, h, 1}));
    points += counts.back();
    signedTotal += g;
    surfaceTotal += h;
    // Each link is counted from both of its ends, so a consistent surface gives an even total.
    for (int i = 0; i < a->slotCount; ++i) partnered += a->slots[i].atom != nullptr ? 1 : 0;
  }
  // An odd total means some link is known to only one side, which goes to fc_out_log::fail.
  if (partnered % 2 != 0) fc_out_log::fail();
  const std::uint64_t links = partnered / 2;

  TextOut out;
  if (!out.open(path)) return false;
  writeHeader(out);
  if (points > 0) {
    out << "POINTS " << points << ' ' << format.typeWord << '\n';
    for (std::size_t i = 0; i < atoms.size(); ++i)
      for (int k = 0; k < counts[i]; ++k) out << format.text(atoms[i]->position.point) << '\n';
  }
  if (links > 0) {
    // Each cell line has three integers, "2 a b", so the size field is 3 × links.
    out << "CELLS " << links << ' ' << 3 * links << '\n';
    std::uint64_t written = 0;
    // Each link is written by the atom with the smaller number.
    for (const atom<R3>* a : atoms) {
      const std::uint64_t own = numberOf.at(a);
      for (int i = 0; i < a->slotCount; ++i) {
        const atom<R3>* partner = a->slots[i].atom;
        if (partner == nullptr) continue;
        const auto found = numberOf.find(partner);
        // A partner that isn't in this surface's face atoms has no number and goes to
        // fc_out_log::fail.
        if (found == numberOf.end()) fc_out_log::fail();
        // Because each atom's numbers are distinct, an equal number can only be a slot pointing
        // back at its own atom; such a slot is skipped here.
        if (found->second <= own) continue;
        out << "2 " << own << ' ' << found->second << '\n';
        ++written;
      }
    }
    // The loop must write exactly half of the filled slots, one line per link; any other result
    // goes to fc_out_log::fail.
    if (written != links) fc_out_log::fail();
    out << "\nCELL_TYPES " << links << '\n';
    // In legacy VTK, cell type 3 is a line.
    for (std::uint64_t i = 0; i < links; ++i) out << "3\n";
  }
  if (points > 0) {
    // The atoms scalar is 1 on every row, including the extra rows of an atom.
    out << "POINT_DATA " << points << "\nSCALARS atoms int\nLOOKUP_TABLE default\n";
    for (std::uint64_t i = 0; i < points; ++i) out << "1\n";
    const auto block = [&](const char* name, auto vectorOf) {
      out << "VECTORS " << name << " float\n";
      for (std::size_t i = 0; i < atoms.size(); ++i)
        for (int k = 0; k < counts[i]; ++k) out << vectorText(vectorOf(atoms[i]->frame, k)) << '\n';
    };
    // A vector block is written only when some atom has that kind of direction; inside it, rows
    // past an atom's own count get a zero vector.
    if (signedTotal > 0)
      block("atom_tripoles_Directions",
            [](const tripole<R3>& f, int k) { return k < f.directionCount() ? f.direction(k) : R3{}; });
    if (surfaceTotal > 0)
      block("atom_tripoles_AtomBordrerDirections",
            [](const tripole<R3>& f, int k) { return k < f.surfaceDirectionCount() ? f.surfaceDirection(k) : R3{}; });
  }
  return out.close();
}

}  // namespace

// A null surface reports false before mode is looked at; mode 0 skips writing and reports success;
// any exception from writing is passed to rethrowTagged with this dump's tag.
bool dumpNodeTripoles(int mode, Facet<R3>* surface, const std::string& path) {
  try {
    if (surface == nullptr) return false;
    if (mode == 0) return true;
    return writeTripoles(surface, path);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11211315115");
  }
}

// Follows the same null, mode and exception rules as dumpNodeTripoles, but dumps the face atoms
// and their links.
bool dumpAtoms(int mode, Facet<R3>* surface, const std::string& path) {
  try {
    if (surface == nullptr) return false;
    if (mode == 0) return true;
    return writeAtoms(surface, path);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11211315115");
  }
}

}  // namespace fc_io_de::mesh_fc
