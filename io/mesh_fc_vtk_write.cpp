// Legacy VTK writers of surfaces and volume meshes. Every file is an ASCII
// unstructured grid: header, points, cells, cell types and, per writer, cell
// data arrays of integers.

#include <unordered_map>
#include <vector>

#include "core/mark_bits.h"
#include "io/mesh_fc.h"
#include "io/mesh_fc_common.h"
#include "services/out_log.h"
#include "volume/hex/supercell.h"

namespace fc_io_de::mesh_fc {

using common::PointFormat;
using common::PointNumbers;
using common::TextOut;

namespace {

void writeHeader(TextOut& out) {
  out << "# vtk DataFile Version 3.0\nvtk output\nASCII\nDATASET UNSTRUCTURED_GRID\n";
}

void writePointsLine(TextOut& out, std::uint64_t count, const PointFormat& format) {
  out << "POINTS " << count << ' ' << format.typeWord << '\n';
}

void writeCellsLine(TextOut& out, std::uint64_t cells, std::uint64_t total) {
  out << "\nCELLS " << cells << ' ' << total << '\n';
}

void writeCellTypesLine(TextOut& out, std::uint64_t cells) { out << "\nCELL_TYPES " << cells << '\n'; }

void writeArrayHead(TextOut& out, std::string_view name) {
  out << "SCALARS " << name << " int\nLOOKUP_TABLE default\n";
}

// Emits the same line count times. It serves the CELL_TYPES and data columns, where every cell of
// one kind carries one value. A zero count writes nothing.
void writeRepeated(TextOut& out, std::string_view line, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) out << line;
}

// The nodes of a pool in container order.
template <class P>
std::vector<Node<P>*> nodeList(ContTyped<Node<P>>* pool) {
  // A pool whose children() is null yields an empty vector.
  std::vector<Node<P>*> nodes;
  nodes.reserve(pool->childCount());
  if (pool->children())
    for (DE* child : *pool->children()) nodes.push_back(static_cast<Node<P>*>(child));
  return nodes;
}

// The POINTS block: one line a node, in list order, which also numbers the
// nodes for the cell lines that follow.
template <class P>
void writeNumberedPoints(TextOut& out, const std::vector<Node<P>*>& nodes, const PointFormat& format,
                         PointNumbers& numbers) {
  numbers.reserve(nodes.size());
  // With no nodes, no POINTS line is written. numbers.finish is still called, and the numbers run
  // from 0, so the k-th POINTS line is point k.
  if (!nodes.empty()) {
    writePointsLine(out, nodes.size(), format);
    std::uint32_t number = 0;
    for (Node<P>* node : nodes) {
      numbers.add(node->id, number++);
      out << format.text(node->point) << '\n';
    }
  }
  // finish comes after every add and before any numbers.at lookup in the cell lines.
  numbers.finish();
}

// A surface writer over Facet<R3> or Facet<R2>: triangles, and with the
// topology bit also the distinct edges and the nodes as cells of their own.
template <class P>
bool writeVtkFacet(int mode, SaveFlags flags, Facet<P>* surface, const std::string& path) {
  // A null surface is a failure. Mode 0 reports success without creating any file.
  if (surface == nullptr) return false;
  if (mode == 0) return true;
  // The topology bit adds edge and vertex cells and all CELL_DATA arrays; without it, only
  // triangles are written.
  const bool topology = (flags & SAVE_TOPOLOGY_AND_MARKS) != 0;
  const PointFormat format = PointFormat::fromConfig();

  const std::vector<Node<P>*> nodes = nodeList(surface->nodes);
  std::vector<Face<P>*> faces;
  faces.reserve(surface->faces->childCount());
  if (surface->faces->children())
    for (DE* child : *surface->faces->children()) faces.push_back(static_cast<Face<P>*>(child));

  // All counts are taken before the file is opened, because the CELLS line needs the cell count
  // and the total integer count up front.
  std::uint64_t edges = 0;
  std::uint64_t marksInUse = 0;
  bool groups = false;
  bool materials = false;
  if (topology) {
    // marksInUse gathers every bit set on any node, face or face edge, so only bits that occur get
    // an array. Likewise, groups and materials get an array only when some face has a nonzero
    // value.
    for (Node<P>* node : nodes) marksInUse |= node->mark;
    for (Face<P>* face : faces) {
      marksInUse |= face->mark | face->edgeMarks[0] | face->edgeMarks[1] | face->edgeMarks[2];
      groups = groups || face->group != 0;
      materials = materials || face->material != 0;
      // An edge is counted only for the face side where common::ownsEdge holds. The same test
      // drives the edge cell lines and the edge mark values, so counts, lines and values stay
      // aligned.
      for (int i = 0; i < 3; ++i) edges += common::ownsEdge(face, i) ? 1 : 0;
    }
  }
  const std::uint64_t vertices = topology ? nodes.size() : 0;
  // Example: 2 faces, 5 owned edges and 4 nodes with topology give 11 cells.
  const std::uint64_t cells = faces.size() + edges + vertices;

  TextOut out;
  if (!out.open(path)) return false;
  writeHeader(out);
  PointNumbers numbers;
  writeNumberedPoints(out, nodes, format, numbers);

  if (cells > 0) {
    // Each cell line holds its point count plus the indices: 4 integers per triangle, 3 per edge
    // and 2 per vertex. The example above gives 8 + 15 + 8 = 31.
    writeCellsLine(out, cells, 4 * faces.size() + 3 * edges + 2 * vertices);
    for (Face<P>* face : faces) {
      out << "3 ";
      for (int k = 0; k < 3; ++k) out << numbers.at(face->cornerNode(k)->id) << ' ';
      out << '\n';
    }
    if (topology) {
      for (Face<P>* face : faces)
        for (int i = 0; i < 3; ++i)
          if (common::ownsEdge(face, i))
            out << "2 " << numbers.at(face->cornerNode(i)->id) << ' '
                << numbers.at(face->cornerNode((i + 1) % 3)->id) << " \n";
      // Vertex cells write k directly because node k of the list received point number k.
      for (std::uint32_t k = 0; k < nodes.size(); ++k) out << "1 " << k << " \n";
    }
    // VTK cell types follow the same order as the cell lines: 5 triangle, 3 line, 1 vertex.
    writeCellTypesLine(out, cells);
    writeRepeated(out, "5\n", faces.size());
    writeRepeated(out, "3\n", edges);
    writeRepeated(out, "1\n", vertices);
  }

  if (topology) {
    // Every array has one value per cell in CELLS order: faces, then owned edges, then nodes.
    out << "CELL_DATA " << cells << '\n';
    // ELEMENTS_TYPE holds the point count of each cell: 3, 2 or 1.
    writeArrayHead(out, "ELEMENTS_TYPE");
    writeRepeated(out, "3\n", faces.size());
    writeRepeated(out, "2\n", edges);
    writeRepeated(out, "1\n", vertices);
    // Writes one integer array that only faces have; the edge and vertex cells after them get 0.
    const auto writeFaceIds = [&](std::string_view name, auto idOf) {
      writeArrayHead(out, name);
      for (Face<P>* face : faces) out << static_cast<unsigned>(idOf(face)) << '\n';
      writeRepeated(out, "0\n", edges + vertices);
    };
    if (groups) writeFaceIds("ID_GROUP", [](const Face<P>* f) { return f->group; });
    if (materials) writeFaceIds("ID_MATERIAL", [](const Face<P>* f) { return f->material; });
    // There is one array per mark bit in use, named from fc_mark::markNames. A cell whose mark
    // word has the bit gets 2, and any other cell gets 1.
    for (int k = 0; k < markBitCount; ++k) {
      const std::uint64_t bit = std::uint64_t{1} << k;
      if ((marksInUse & bit) == 0) continue;
      writeArrayHead(out, fc_mark::markNames[k]);
      const auto value = [bit](std::uint64_t word) { return (word & bit) != 0 ? "2\n" : "1\n"; };
      for (Face<P>* face : faces) out << value(face->mark);
      // Edge marks use the same ownsEdge test and loop order as the edge cells above.
      for (Face<P>* face : faces)
        for (int i = 0; i < 3; ++i)
          if (common::ownsEdge(face, i)) out << value(face->edgeMarks[i]);
      for (Node<P>* node : nodes) out << value(node->mark);
    }
  }
  // The writer's result is whatever close returns.
  return out.close();
}

// The cells of the mesh in container order.
std::vector<Cell*> cellList(Mesh* mesh) {
  std::vector<Cell*> cells;
  cells.reserve(mesh->cells->childCount());
  if (mesh->cells->children())
    for (DE* child : *mesh->cells->children()) cells.push_back(static_cast<Cell*>(child));
  return cells;
}

// A cell face counted once: no neighbour, or this cell's id not smaller.
bool ownsCellFace(const Cell* cell, int k) {
  // A face shared by two cells goes out only from the cell whose id is not smaller: cells 3 and 7
  // sharing a face leave it to cell 7. A face without a neighbour always belongs to its cell.
  const Cell* other = cell->neighbours[k].cell;
  return other == nullptr || cell->id >= other->id;
}

// True for a node that only lies inside supercells: all its cells belong to
// supercells and it is a corner of none of them.
bool insideSupercells(const Node<R3>* node) {
  bool anyCell = false;
  // Walks the node's circular list from the hub back to the hub, skipping links whose owner is
  // null or is not a 3D cell.
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
    if (link->owner == nullptr || link->owner->typeId() != IDT_R3_CELL) continue;
    const Cell* cell = static_cast<const Cell*>(link->owner);
    const supercell* group = cell->supercell;
    // Any cell outside a supercell keeps the node, since that tetrahedron writes its own four
    // nodes.
    if (group == nullptr) return false;
    anyCell = true;
    const int corners = group->kind == SUPERCELL_HEX ? 8 : group->kind == SUPERCELL_PRISM ? 6
                        : group->kind == SUPERCELL_PYRAMID ? 5 : 4;
    // Only the first corners entries of nodes are corners, and a node among them is written as a
    // supercell point.
    for (int i = 0; i < corners; ++i)
      if (group->nodes[i] == node) return false;
  }
  // A node with no cell at all returns false and so stays in the output.
  return anyCell;
}

}  // namespace

bool writeVtkFacet3(int mode, SaveFlags flags, Facet<R3>* surface, const std::string& path) {
  try {
    // Any exception goes to fc_out_log::rethrowTagged with a fixed tag.
    return writeVtkFacet(mode, flags, surface, path);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11211315115");
  }
}

bool writeVtkFacet2(int mode, SaveFlags flags, Facet<R2>* surface, const std::string& path) {
  try {
    return writeVtkFacet(mode, flags, surface, path);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11211315115");
  }
}

bool writeVtkFacet3Plain(int mode, Facet<R3>* surface, const std::string& path) {
  try {
    if (surface == nullptr) return false;
    if (mode == 0) return true;
    const PointFormat format = PointFormat::fromConfig();
    const std::vector<Node<R3>*> nodes = nodeList(surface->nodes);
    std::vector<Face<R3>*> triangles;
    std::vector<Face<R3>*> quads;
    if (surface->faces->children())
      for (DE* child : *surface->faces->children()) {
        Face<R3>* face = static_cast<Face<R3>*>(child);
        // A face with no quad partner is a triangle. A partnered face becomes a quad cell only
        // when common::writesItself holds; otherwise it adds no cell.
        if (common::quadPartner(face) == nullptr)
          triangles.push_back(face);
        else if (common::writesItself(face))
          quads.push_back(face);
      }

    TextOut out;
    if (!out.open(path)) return false;
    writeHeader(out);
    PointNumbers numbers;
    writeNumberedPoints(out, nodes, format, numbers);
    const std::uint64_t cells = triangles.size() + quads.size();
    if (cells > 0) {
      // The total is 4 integers per triangle and 5 per quad: 3 triangles and 2 quads give 12 + 10
      // = 22.
      writeCellsLine(out, cells, 4 * triangles.size() + 5 * quads.size());
      for (Face<R3>* face : triangles) {
        out << "3 ";
        for (int k = 0; k < 3; ++k) out << numbers.at(face->cornerNode(k)->id) << ' ';
        out << '\n';
      }
      for (Face<R3>* face : quads) {
        Node<R3>* corners[4];
        common::quadCorners(face, corners);
        out << "4 ";
        for (Node<R3>* corner : corners) out << numbers.at(corner->id) << ' ';
        out << '\n';
      }
      writeCellTypesLine(out, cells);
      writeRepeated(out, "5\n", triangles.size());
      // VTK types 5 triangle and 9 quad, in the order the cell lines were written.
      writeRepeated(out, "9\n", quads.size());
    }
    return out.close();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11298215");
  }
}

bool writeVtkMeshElements(int mode, SaveFlags flags, Mesh* mesh, const std::string& path) {
  try {
    if (mesh == nullptr) return false;
    if (mode == 0) return true;
    const PointFormat format = PointFormat::fromConfig();
    const std::vector<Node<R3>*> nodes = nodeList(mesh->nodes);
    const std::vector<Cell*> cells = cellList(mesh);
    std::vector<Edge*> edges;

    // Marks are gathered only with the topology bit. A nonzero word then switches on its kind of
    // extra cells: faces, edges or vertices.
    std::uint64_t nodeMarks = 0, edgeMarks = 0, faceMarks = 0, cellMarks = 0;
    if (flags & SAVE_TOPOLOGY_AND_MARKS) {
      for (Node<R3>* node : nodes) nodeMarks |= node->mark;
      if (mesh->edges->children())
        for (DE* child : *mesh->edges->children()) edgeMarks |= child->mark;
      for (Cell* cell : cells) {
        cellMarks |= cell->mark;
        faceMarks |= cell->faceMarks[0] | cell->faceMarks[1] | cell->faceMarks[2] | cell->faceMarks[3];
      }
    }
    // Edges are listed only when some edge mark is set. children() cannot be null here, since
    // edgeMarks could only become nonzero by iterating it.
    if (edgeMarks != 0)
      for (DE* child : *mesh->edges->children()) edges.push_back(static_cast<Edge*>(child));
    std::uint64_t faceCount = 0;
    // Each cell face is counted once, through ownsCellFace, and only when some face mark is set.
    if (faceMarks != 0)
      for (Cell* cell : cells)
        for (int k = 0; k < 4; ++k) faceCount += ownsCellFace(cell, k) ? 1 : 0;
    const std::uint64_t vertices = nodeMarks != 0 ? nodes.size() : 0;
    const std::uint64_t total = cells.size() + faceCount + edges.size() + vertices;
    // CELL_DATA appears only when some mark bit is set; otherwise the file carries geometry alone.
    const bool cellData = (nodeMarks | edgeMarks | faceMarks | cellMarks) != 0;

    TextOut out;
    if (!out.open(path)) return false;
    writeHeader(out);
    PointNumbers numbers;
    writeNumberedPoints(out, nodes, format, numbers);
    if (total > 0) {
      // Example: 10 tets, 12 owned faces, no edges and 8 vertices give 30 cells and 50 + 48 + 0 +
      // 16 = 114 integers.
      writeCellsLine(out, total, 5 * cells.size() + 4 * faceCount + 3 * edges.size() + 2 * vertices);
      for (Cell* cell : cells) {
        out << "4 ";
        for (int i = 0; i < 4; ++i) out << numbers.at(cell->node(i)->id) << ' ';
        out << '\n';
      }
      if (faceCount > 0)
        for (Cell* cell : cells)
          for (int k = 0; k < 4; ++k) {
            if (!ownsCellFace(cell, k)) continue;
            out << "3 ";
            for (int i : fc_tet::faceNode[k]) out << numbers.at(cell->node(i)->id) << ' ';
            out << '\n';
          }
      for (Edge* edge : edges)
        out << "2 " << numbers.at(edge->endNode(0)->id) << ' ' << numbers.at(edge->endNode(1)->id) << " \n";
      // Vertex k is point k, from the list-order numbering.
      for (std::uint64_t k = 0; k < vertices; ++k) out << "1 " << k << " \n";
      writeCellTypesLine(out, total);
      // VTK types: 10 tetra, 5 triangle, 3 line, 1 vertex.
      writeRepeated(out, "10\n", cells.size());
      writeRepeated(out, "5\n", faceCount);
      writeRepeated(out, "3\n", edges.size());
      writeRepeated(out, "1\n", vertices);
    }
    if (cellData) {
      out << "CELL_DATA " << total << '\n';
      writeArrayHead(out, "ELEMENTS_TYPE");
      // Here ELEMENTS_TYPE runs 4, 3, 2, 1 for tets, faces, edges and vertices.
      writeRepeated(out, "4\n", cells.size());
      writeRepeated(out, "3\n", faceCount);
      writeRepeated(out, "2\n", edges.size());
      writeRepeated(out, "1\n", vertices);
      // There are no group or material arrays here. Each bit used on any kind gets one array
      // covering all cells, and kinds without the bit write 1.
      const std::uint64_t inUse = nodeMarks | edgeMarks | faceMarks | cellMarks;
      for (int b = 0; b < markBitCount; ++b) {
        const std::uint64_t bit = std::uint64_t{1} << b;
        if ((inUse & bit) == 0) continue;
        writeArrayHead(out, fc_mark::markNames[b]);
        const auto value = [bit](std::uint64_t word) { return (word & bit) != 0 ? "2\n" : "1\n"; };
        for (Cell* cell : cells) out << value(cell->mark);
        if (faceCount > 0)
          for (Cell* cell : cells)
            for (int k = 0; k < 4; ++k)
              if (ownsCellFace(cell, k)) out << value(cell->faceMarks[k]);
        for (Edge* edge : edges) out << value(edge->mark);
        for (std::uint64_t k = 0; k < vertices; ++k) out << value(nodes[k]->mark);
      }
    }
    return out.close();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11257235");
  }
}

bool writeVtkMeshBoundary(int mode, Mesh* mesh, const std::string& path) {
  try {
    if (mesh == nullptr) return false;
    if (mode == 0) return true;
    const PointFormat format = PointFormat::fromConfig();
    const std::vector<Cell*> cells = cellList(mesh);
    std::unordered_map<const Node<R3>*, std::uint32_t> numbers;
    std::vector<Node<R3>*> points;
    std::vector<std::uint32_t> triangles;  // three point numbers a face
    // A face with no neighbour is a boundary face. Only its nodes go out, numbered on first sight
    // by try_emplace, so a node on several boundary faces keeps one number.
    for (Cell* cell : cells)
      for (int k = 0; k < 4; ++k) {
        if (cell->neighbours[k].cell != nullptr) continue;
        for (int i : fc_tet::faceNode[k]) {
          Node<R3>* node = cell->node(i);
          const auto [it, added] = numbers.try_emplace(node, static_cast<std::uint32_t>(points.size()));
          if (added) points.push_back(node);
          triangles.push_back(it->second);
        }
      }

    TextOut out;
    if (!out.open(path)) return false;
    writeHeader(out);
    // Without boundary faces there are no points either, and the file holds only the header.
    if (!triangles.empty()) {
      writePointsLine(out, points.size(), format);
      for (Node<R3>* node : points) out << format.text(node->point) << '\n';
      const std::uint64_t faces = triangles.size() / 3;
      // A lone tetrahedron gives 4 faces, 4 points and 16 integers.
      writeCellsLine(out, faces, 4 * faces);
      for (std::size_t i = 0; i < triangles.size(); i += 3)
        out << "3 " << triangles[i] << ' ' << triangles[i + 1] << ' ' << triangles[i + 2] << '\n';
      writeCellTypesLine(out, faces);
      writeRepeated(out, "5\n", faces);
    }
    return out.close();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11257235");
  }
}

bool writeVtkMeshCellTypes(int mode, Mesh* mesh, const std::string& path) {
  try {
    if (mesh == nullptr) return false;
    if (mode == 0) return true;
    const PointFormat format = PointFormat::fromConfig();
    const std::vector<Cell*> cells = cellList(mesh);
    std::vector<Node<R3>*> nodes;
    // Nodes that lie only inside supercells are left out, so the numbering covers nodes of plain
    // tets and supercell corners.
    for (Node<R3>* node : nodeList(mesh->nodes))
      if (!insideSupercells(node)) nodes.push_back(node);

    // VTK type, node count and CELL_TYPE value per supercell kind.
    struct KindCodes {
      int vtkType, corners, cellType;
    };
    // Rows are indexed by the kind value, and a plain tetrahedron uses row 0. The vtkType column
    // is tetra 10, hexahedron 12, wedge 13 and pyramid 14.
    static constexpr KindCodes codes[4] = {{10, 4, 5}, {12, 8, 6}, {13, 6, 7}, {14, 5, 8}};
    std::uint64_t elements = 0, total = 0;
    bool anySupercell = false;
    for (Cell* cell : cells) {
      const supercell* group = cell->supercell;
      if (group == nullptr) {
        ++elements;
        // A plain tet needs 5 integers: the count plus 4 nodes.
        total += 5;
      } else if (group->members[0] == cell) {
        // A kind outside the table range calls fc_out_log::fail before codes is indexed.
        if (group->kind < SUPERCELL_TET || group->kind > SUPERCELL_PYRAMID) fc_out_log::fail();
        anySupercell = true;
        ++elements;
        // A supercell needs corners + 1 integers, for example 9 for a hexahedron.
        total += codes[group->kind].corners + 1;
      }
    }

    TextOut out;
    if (!out.open(path)) return false;
    writeHeader(out);
    PointNumbers numbers;
    writeNumberedPoints(out, nodes, format, numbers);
    // types records each written element's row in CELLS order, for both the CELL_TYPES and
    // CELL_TYPE sections.
    std::vector<int> types;
    types.reserve(elements);
    if (elements > 0) {
      writeCellsLine(out, elements, total);
      for (Cell* cell : cells) {
        const supercell* group = cell->supercell;
        if (group == nullptr) {
          out << "4 ";
          for (int i = 0; i < 4; ++i) out << numbers.at(cell->node(i)->id) << ' ';
          out << '\n';
          types.push_back(0);
          continue;
        }
        if (group->members[0] != cell) continue;
        // A prism goes out with the corner order that makes VTK's wedge
        // positively oriented.
        static constexpr int prismOrder[6] = {0, 2, 1, 3, 5, 4};
        const int corners = codes[group->kind].corners;
        out << corners << ' ';
        for (int i = 0; i < corners; ++i) {
          const int k = group->kind == SUPERCELL_PRISM ? prismOrder[i] : i;
          out << numbers.at(group->nodes[k]->id) << ' ';
        }
        out << '\n';
        types.push_back(group->kind);
      }
      writeCellTypesLine(out, elements);
      for (int kind : types) out << codes[kind].vtkType << '\n';
    }
    // CELL_TYPE is written only when some supercell exists, so a mesh of plain tets gets no cell
    // data.
    if (anySupercell) {
      out << "CELL_DATA " << elements << '\n';
      writeArrayHead(out, "CELL_TYPE");
      for (int kind : types) out << codes[kind].cellType << '\n';
    }
    return out.close();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11257235");
  }
}

}  // namespace fc_io_de::mesh_fc
