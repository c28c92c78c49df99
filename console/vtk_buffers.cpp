/*
 * Moves meshes between legacy ASCII VTK files and the library's surface buffer (3) and volume
 * buffer (4). Writing checks that the buffer is not empty, opens the file and writes the header.
 * It then streams nodes, cells and cell types, plus the library's cell codes when a volume mixes
 * kinds. Each pass over the cells restarts with OutputCellsBegin, and OutputEnd follows whether or
 * not streaming succeeded. Reading clears the buffer, opens the file and calls InputBegin. It then
 * feeds the nodes, then triangles from POLYGONS or tetrahedra from CELLS/CELL_TYPES, and ends with
 * InputEnd on success. Any failure clears the buffer again, and the message tells refused input
 * from bad data.
 */
#include "console/vtk_buffers.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "console/binding.h"

namespace console {

namespace {

constexpr int surfaceBuffer = 3;
constexpr int volumeBuffer = 4;

struct CellKind {
  int nodes;
  int vtkType;
};

// By cell code 3 to 8: triangle, quadrilateral, tetrahedron, hexahedron,
// prism, pyramid.
constexpr CellKind cellKinds[] = {{3, 5}, {4, 9}, {4, 10}, {8, 12}, {6, 13}, {5, 14}};

// This check must come before kindOf, which indexes cellKinds by code minus three.
bool validCode(int bufferType, int code) {
  return bufferType == surfaceBuffer ? code == 3 || code == 4 : code >= 5 && code <= 8;
}

// Code 3 gives index 0, the triangle; code 8 gives index 5, the pyramid.
const CellKind& kindOf(int code) { return cellKinds[code - 3]; }

// The library orders a prism's second triangle the other way round than VTK
// does; written as it comes, every prism would have a negative volume.
constexpr int prismToVtk[6] = {0, 2, 1, 3, 5, 4};

void writeCoordinates(std::ostream& out, const double xyz[3]) {
  char text[3 * 32];
  // The 96-byte buffer fits three %.15g numbers, which keep 15 significant digits each.
  const int length = std::snprintf(text, sizeof text, "%.15g %.15g %.15g\n", xyz[0], xyz[1], xyz[2]);
  out.write(text, length);
}

// Streams the buffer's content into the open file; false when the library
// refuses a call or gives a cell code that doesn't belong to the buffer.
bool writeBufferContent(std::ostream& out, int t) {
  const Exports& lib = boundExports;
  // Receives a value from every Get call that the writer does not use.
  int scratch = 0;
  if (!lib.zentrav_OutputBegin(t)) return false;
  unsigned n = 0;
  if (!lib.zentrav_OutputNodesBegin(t, &n)) return false;
  out << "POINTS " << n << " double\n";
  for (unsigned i = 0; i < n; ++i) {
    double xyz[3] = {0, 0, 0};
    if (!lib.zentrav_OutputNodeGet(t, &scratch, xyz)) return false;
    writeCoordinates(out, xyz);
  }

  int total = 0;
  int counts[4] = {0, 0, 0, 0};
  if (!lib.zentrav_OutputCellsBegin(t, &total, counts)) return false;
  const unsigned m = static_cast<unsigned>(total);
  // Each cell adds its node count plus one. For example, 10 triangles and 2 quadrilaterals give 4
  // × 10 + 5 × 2 = 50. For volumes the counts are in code order: tetrahedron, hexahedron, prism,
  // pyramid. The sum is computed in 64 bits.
  const std::uint64_t integers =
      t == surfaceBuffer
          ? 4ull * static_cast<unsigned>(counts[0]) + 5ull * static_cast<unsigned>(counts[1])
          : 5ull * static_cast<unsigned>(counts[0]) + 9ull * static_cast<unsigned>(counts[1]) +
                7ull * static_cast<unsigned>(counts[2]) + 6ull * static_cast<unsigned>(counts[3]);
  out << "\nCELLS " << m << " " << integers << "\n";
  for (unsigned i = 0; i < m; ++i) {
    int code = 0;
    unsigned nodes[8] = {};
    if (!lib.zentrav_OutputCellGet(t, &scratch, &code, nodes) || !validCode(t, code)) return false;
    const int count = kindOf(code).nodes;
    out << count;
    // Only prisms (code 7) are reordered; every other kind is written in the library's order.
    for (int k = 0; k < count; ++k) out << ' ' << nodes[code == 7 ? prismToVtk[k] : k];
    out << '\n';
  }

  out << "\nCELL_TYPES " << m << "\n";
  // Restarts the cell cursor for a second pass, this time asking only for codes.
  if (!lib.zentrav_OutputCellsBegin(t, nullptr, nullptr)) return false;
  for (unsigned i = 0; i < m; ++i) {
    int code = 0;
    if (!lib.zentrav_OutputCellGet(t, &scratch, &code, nullptr) || !validCode(t, code)) return false;
    out << kindOf(code).vtkType << '\n';
  }

  // Tetrahedron-only volumes and all surfaces get no CELL_DATA section; the scalars written are
  // the library's codes 5 to 8, not VTK types.
  if (t == volumeBuffer && (counts[1] != 0 || counts[2] != 0 || counts[3] != 0)) {
    out << "\nCELL_DATA " << m << "\n"
        << "SCALARS CELL_TYPE int\n"
        << "LOOKUP_TABLE default\n";
    if (!lib.zentrav_OutputCellsBegin(t, nullptr, nullptr)) return false;
    for (unsigned i = 0; i < m; ++i) {
      int code = 0;
      if (!lib.zentrav_OutputCellGet(t, &scratch, &code, nullptr)) return false;
      out << code << '\n';
    }
  }
  return true;
}

bool writeVtk(int t, const std::string& path) {
  // Checked before the file is opened, so an empty buffer creates no file.
  if (boundExports.zentrav_BufferEmpty(t)) {
    std::cout << (t == surfaceBuffer ? "ERROR. Surface in buffer of " : "ERROR. Mesh in buffer of ")
              << libraryName << " doesn't exist.\n";
    return false;
  }
  std::ofstream out(path);
  if (!out.is_open()) {
    std::cout << "ERROR. Can't open file " << path << " for writing\n";
    return false;
  }
  out << "# vtk DataFile Version 3.0\n"
      << "zentrav >> vtk output\n"
      << "ASCII\n"
      << "DATASET UNSTRUCTURED_GRID\n";
  const bool written = writeBufferContent(out, t);
  boundExports.zentrav_OutputEnd(t);
  if (!written) {
    std::cout << "ERROR. Output from " << libraryName << " buffer failed.\n";
    return false;
  }
  return true;
}

enum class ReadStatus { ok, refused, badData };

// Consumes whitespace-separated words up to and including the keyword; false at the end of the
// stream.
bool skipTo(std::istream& in, const char* keyword) {
  std::string word;
  while (in >> word)
    if (word == keyword) return true;
  return false;
}

ReadStatus readNodes(std::istream& in, int t) {
  const Exports& lib = boundExports;
  unsigned n = 0;
  std::string dataType;
  // The count is read before the library hears of the nodes, so a missing or unreadable count is
  // bad data, not a refusal.
  if (!skipTo(in, "POINTS") || !(in >> n)) return ReadStatus::badData;
  if (!lib.zentrav_InputNodesBegin(t, n)) return ReadStatus::refused;
  // The declared data type is read past; coordinates are always parsed as doubles.
  if (!(in >> dataType)) return ReadStatus::badData;
  // The declared count only bounds the loop: the file itself decides how
  // much is read, nothing is reserved for it.
  for (unsigned i = 0; i < n; ++i) {
    double xyz[3];
    if (!(in >> xyz[0] >> xyz[1] >> xyz[2])) return ReadStatus::badData;
    if (!lib.zentrav_InputNodeSet(t, nullptr, xyz)) return ReadStatus::refused;
  }
  return ReadStatus::ok;
}

ReadStatus readTriangles(std::istream& in) {
  const Exports& lib = boundExports;
  unsigned m = 0;
  if (!skipTo(in, "POLYGONS") || !(in >> m)) return ReadStatus::badData;
  if (!lib.zentrav_InputCellsBegin(surfaceBuffer, m)) return ReadStatus::refused;
  // s is the POLYGONS integer total, with 4 per triangle: "POLYGONS 2 8" gives two triangles.
  std::uint64_t total = 0;
  unsigned s = 0;
  if (!(in >> s)) return ReadStatus::badData;
  // Polygons are counted against the integer total; more polygons than
  // declared are left for the library to refuse.
  while (total < s) {
    unsigned count = 0;
    unsigned nodes[3];
    // Only triangles are accepted, and a triangle that would run past s counts as bad data.
    if (!(in >> count) || count != 3 || total + 4 > s) return ReadStatus::badData;
    if (!(in >> nodes[0] >> nodes[1] >> nodes[2])) return ReadStatus::badData;
    total += 4;
    if (!lib.zentrav_InputCellSet(surfaceBuffer, nullptr, 3, nodes)) return ReadStatus::refused;
  }
  // A file that yields no triangle is not a surface.
  return total == 0 ? ReadStatus::badData : ReadStatus::ok;
}

// Appends count values to the list; false when the stream runs out first.
bool readUnsignedList(std::istream& in, unsigned count, std::vector<unsigned>& list) {
  for (unsigned i = 0; i < count; ++i) {
    unsigned value = 0;
    if (!(in >> value)) return false;
    list.push_back(value);
  }
  return true;
}

ReadStatus readTetrahedra(std::istream& in) {
  const Exports& lib = boundExports;
  unsigned m = 0;
  unsigned s = 0;
  unsigned k = 0;
  std::vector<unsigned> list;
  std::vector<unsigned> types;
  // The whole connectivity list and the type list are read before anything goes to the library.
  if (!skipTo(in, "CELLS") || !(in >> m >> s) || !readUnsignedList(in, s, list)) return ReadStatus::badData;
  if (!skipTo(in, "CELL_TYPES") || !(in >> k) || !readUnsignedList(in, k, types)) return ReadStatus::badData;
  if (k != m) return ReadStatus::badData;
  if (!lib.zentrav_InputCellsBegin(volumeBuffer, m)) return ReadStatus::refused;
  for (unsigned i = 0; i < m; ++i) {
    // Assumes 5 integers per cell. Type 10 is the VTK tetrahedron; any other type is refused. Code
    // 5 is the library's tetrahedron code.
    const std::size_t p = 5 * static_cast<std::size_t>(i);
    if (types[i] != 10) return ReadStatus::refused;
    if (p + 4 >= list.size() || list[p] != 4) return ReadStatus::badData;
    const unsigned nodes[4] = {list[p + 1], list[p + 2], list[p + 3], list[p + 4]};
    if (!lib.zentrav_InputCellSet(volumeBuffer, nullptr, 5, nodes)) return ReadStatus::refused;
  }
  // Left-over integers after the last cell make the file bad, even though every cell was already
  // given to the library.
  if (5 * static_cast<std::size_t>(m) != list.size()) return ReadStatus::badData;
  return ReadStatus::ok;
}

bool readVtk(int t, const std::string& path) {
  const Exports& lib = boundExports;
  // Clearing first makes a successful read replace whatever the buffer held.
  lib.zentrav_BufferClear(t);
  std::ifstream in;
  // A folder opens like a file here but reads as empty: it can't be read.
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) in.open(path);
  if (!in.is_open()) {
    std::cout << "ERROR. Can't open file " << path << " for reading\n";
    return false;
  }
  lib.zentrav_InputBegin(t);
  ReadStatus status = readNodes(in, t);
  // The cells are read only after all nodes were accepted.
  if (status == ReadStatus::ok) status = t == surfaceBuffer ? readTriangles(in) : readTetrahedra(in);
  if (status == ReadStatus::ok) {
    lib.zentrav_InputEnd(t);
    return true;
  }
  // Clearing after any failure keeps a partial mesh out of the buffer.
  lib.zentrav_BufferClear(t);
  if (status == ReadStatus::refused)
    std::cout << "ERROR. Input to " << libraryName << " buffer failed.\n";
  else
    std::cout << "ERROR. Data in file  " << path << " is incorrect.\n";
  return false;
}

}  // namespace

// These wrappers only choose the buffer, 3 for surfaces and 4 for volumes.
bool writeVtkSurface(const std::string& path) { return writeVtk(surfaceBuffer, path); }

bool writeVtkVolume(const std::string& path) { return writeVtk(volumeBuffer, path); }

bool readVtkSurface(const std::string& path) { return readVtk(surfaceBuffer, path); }

bool readVtkVolume(const std::string& path) { return readVtk(volumeBuffer, path); }

}  // namespace console
