// Legacy VTK reader: the surface elements of an ASCII UNSTRUCTURED_GRID
// (triangles and quads) or POLYDATA (vertices, lines, polygons of 3 or 4
// points) become one surface mesh; integer cell arrays named "fixed" and
// "feature" mark the faces, edges and nodes the cells stand for.

#include <algorithm>
#include <memory>
#include <vector>

#include "core/link.h"
#include "core/mark_bits.h"
#include "core/quad.h"
#include "core/ring.h"
#include "io/io.h"
#include "io/mesh_fc.h"
#include "io/mesh_fc_common.h"
#include "services/cmd_pattern.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "services/string.h"
#include "surface/topology/quad_diagonal.h"

namespace fc_io_de::mesh_fc {

namespace {

// Raised inside the reader for a line, a list or a cell that breaks the
// format, with its message; caught by the reader itself.
struct VtkFileError {
  // The message read() passes to warn before it returns false.
  std::string text;
};

// The part of the file the current line belongs to; CellData follows a CELL_DATA line.
enum class Section { None, Unstructured, Polydata, CellData };
// The value list that the following lines fill until expected_ values have been read.
enum class List { None, Points, Cells, CellTypes, Vertices, Lines, Polygons, Scalars };
enum class ValueKind { Signed, Unsigned, Real };

// One SCALARS array. Only the vector that matches kind is filled.
struct VtkDataArray {
  std::string name;
  ValueKind kind = ValueKind::Signed;
  std::vector<std::int32_t> signedValues;
  std::vector<std::uint32_t> unsignedValues;
  std::vector<double> realValues;

  std::size_t size() const {
    return kind == ValueKind::Signed ? signedValues.size()
           : kind == ValueKind::Unsigned ? unsignedValues.size() : realValues.size();
  }
  // Reads only integer kinds; applyMarks skips Real arrays before calling this.
  bool nonZero(std::size_t i) const {
    return kind == ValueKind::Signed ? signedValues[i] != 0 : unsignedValues[i] != 0;
  }
};

// One record per cell in file order, at the same index as its CELL_DATA values. face is set for
// kind 0, the point indices first and second for edges and vertices, and holds once the record is
// filled.
struct VtkElementRecord {
  Face<R3>* face = nullptr;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint64_t marks = 0;
  int kind = 0;  // 0 face, 1 edge, 2 vertex
  bool holds = false;
};

// A triangle or quad cell waiting to be built: its element entry, its number
// in the messages (CELL or POLYGON id) and its distinct corners.
struct VtkPolygon {
  std::uint32_t entry = 0;
  std::uint32_t id = 0;
  int count = 0;
  Node<R3>* corners[4] = {};
};

bool isWord(const std::string& token, const char* word) { return fc_cmd::compareNoCase(token, word) == 0; }

// Reads lines one by one through handleLine, which feeds an open list first and otherwise
// dispatches on the section. After the last line, read checks the counts, and build and applyMarks
// turn the lists into the mesh.
class VtkReader {
 public:
  bool read(const std::string& path, std::list<DE*>& objects);

 private:
  void handleLine(std::size_t remaining);
  void handleSectionNone();
  bool handlePoints(std::size_t remaining);
  bool handleConnectivity(List list, std::uint32_t& declared, std::size_t remaining);
  void handleCellData(std::size_t remaining);
  void handleListValues();
  void openList(List list, std::uint64_t expected, std::size_t remaining);
  void build();
  void collectPolygon(const std::vector<std::uint32_t>& list, std::uint64_t p, std::uint32_t n, std::uint32_t entry,
                      std::uint32_t id);
  // Builds the triangle or quad; false (after its messages) when refused.
  bool buildPolygon(const VtkPolygon& polygon);
  Node<R3>* nodeAt(std::uint32_t index) const;
  void applyMarks();
  // A line that breaks the format (after the end of the file: the last line,
  // where a list was cut short).
  [[noreturn]] void syntaxError() const {
    throw VtkFileError{"*.vtk file reading: incorrect syntax(ln. " + fc_daf::formatUInt(static_cast<unsigned>(lineNumber_)) +
                       ")"};
  }
  // Lists that do not fit together, found while the mesh is built.
  [[noreturn]] void dataError(const char* what) const {
    throw VtkFileError{std::string("*.vtk file reading: incorrect data, ") + what};
  }

  std::vector<char> buffer_;
  std::vector<std::string> tokens_;
  std::string line_;
  ParsedCommand parsed_;
  std::uint64_t lineNumber_ = 0;
  // Counts lines with tokens; the first two (version and title) are skipped and the third must say
  // ASCII.
  std::uint64_t nonEmpty_ = 0;
  Section section_ = Section::None;
  List list_ = List::None;
  std::uint64_t valueIndex_ = 0;
  std::uint64_t expected_ = 0;
  // Set when a line ends a section; read then hands the same line to handleLine again under the
  // new state.
  bool reread_ = false;
  bool cellsSeen_ = false;

  std::vector<double> points_;
  std::vector<std::uint32_t> cells_, cellTypes_, vertices_, lines_, polygons_;
  // The counts declared on the CELLS, CELL_TYPES, VERTICES, LINES and POLYGONS lines.
  std::uint32_t cellCount_ = 0, cellTypeCount_ = 0, vertexCount_ = 0, lineCount_ = 0, polygonCount_ = 0;
  std::uint32_t cellDataCount_ = 0;
  std::vector<VtkDataArray> arrays_;

  std::unique_ptr<Facet<R3>> surface_;
  std::vector<Node<R3>*> nodes_;
  std::vector<VtkElementRecord> elements_;
  std::vector<VtkPolygon> pending_;
  std::uint64_t repeated_ = 0;
};

void VtkReader::openList(List list, std::uint64_t expected, std::size_t remaining) {
  // Every value takes a character and a separator: a count the rest of the
  // file can't hold is refused before anything is sized by it.
  if (expected > (static_cast<std::uint64_t>(remaining) + 1) / 2) syntaxError();
  list_ = list;
  expected_ = expected;
  valueIndex_ = 0;
}

void VtkReader::handleSectionNone() {
  if (nonEmpty_ <= 2) return;
  if (nonEmpty_ == 3) {
    if (!isWord(tokens_[0], "ASCII")) syntaxError();
    return;
  }
  // A DATASET of another type leaves the section at None, so its lines are passed over here.
  if (isWord(tokens_[0], "DATASET") && tokens_.size() == 2) {
    if (isWord(tokens_[1], "UNSTRUCTURED_GRID"))
      section_ = Section::Unstructured;
    else if (isWord(tokens_[1], "POLYDATA"))
      section_ = Section::Polydata;
  } else if (isWord(tokens_[0], "CELL_DATA") && tokens_.size() == 2) {
    bool overflow = false;
    if (!fc_daf::parseUInt(tokens_[1], cellDataCount_, overflow)) syntaxError();
    const std::uint64_t polydata = std::uint64_t{vertexCount_} + lineCount_ + polygonCount_;
    // CELL_DATA may not declare more values than the larger of the unstructured and polydata cell
    // counts.
    if (cellDataCount_ > std::max<std::uint64_t>(cellCount_, polydata)) syntaxError();
    section_ = Section::CellData;
  }
}

bool VtkReader::handlePoints(std::size_t remaining) {
  if (!isWord(tokens_[0], "POINTS") || tokens_.size() < 2) return false;
  std::uint32_t count = 0;
  bool overflow = false;
  if (!fc_daf::parseUInt(tokens_[1], count, overflow)) syntaxError();
  // Three coordinates per point; POINTS 0 opens no list.
  if (count > 0) openList(List::Points, 3 * std::uint64_t{count}, remaining);
  return true;
}

bool VtkReader::handleConnectivity(List list, std::uint32_t& declared, std::size_t remaining) {
  // Fewer than three tokens returns false, so handleLine ends the section and rereads the line.
  if (tokens_.size() < 3) return false;
  if (!fc_cmd::matchDataLine(parsed_, line_, "<str> <uint> <uint>")) syntaxError();
  declared = parsed_.list_uint[0];
  const std::uint32_t values = parsed_.list_uint[1];
  // Each entry takes at least its count value.
  if (declared > 0 && values < declared) syntaxError();
  if (list == List::Cells) cellsSeen_ = true;
  if (declared > 0) openList(list, values, remaining);
  return true;
}

void VtkReader::handleCellData(std::size_t remaining) {
  if (!isWord(tokens_[0], "SCALARS")) {
    // Any line other than SCALARS ends the cell data and is read again in section None.
    section_ = Section::None;
    reread_ = true;
    return;
  }
  if (tokens_.size() != 3 && tokens_.size() != 4) syntaxError();
  std::uint32_t components = 1;
  bool overflow = false;
  // A component count past 4 is refused.
  if (tokens_.size() == 4 && (!fc_daf::parseUInt(tokens_[3], components, overflow) || components > 4)) syntaxError();
  VtkDataArray array;
  array.name = tokens_[1];
  const std::string& type = tokens_[2];
  if (type == "char" || type == "short" || type == "int" || type == "long")
    array.kind = ValueKind::Signed;
  else if (type == "bit" || type == "unsigned_char" || type == "unsigned_short" || type == "unsigned_int" ||
           type == "unsigned_long")
    array.kind = ValueKind::Unsigned;
  else if (type == "float" || type == "double")
    array.kind = ValueKind::Real;
  else
    syntaxError();
  arrays_.push_back(std::move(array));
  list_ = List::Scalars;
  // The array is pushed before its values arrive; handleListValues fills arrays_.back().
  expected_ = std::uint64_t{components} * cellDataCount_;
  valueIndex_ = 0;
  // The same size bound as openList, applied to the component count times the CELL_DATA count.
  if (expected_ > (static_cast<std::uint64_t>(remaining) + 1) / 2) syntaxError();
}

void VtkReader::handleListValues() {
  if (list_ == List::Scalars) {
    // The LOOKUP_TABLE line after SCALARS carries no values.
    if (isWord(tokens_[0], "LOOKUP_TABLE")) return;
    if (expected_ == 0) {
      list_ = List::None;
      return;
    }
  }
  std::vector<std::uint32_t>* target = nullptr;
  switch (list_) {
    case List::Cells: target = &cells_; break;
    case List::CellTypes: target = &cellTypes_; break;
    case List::Vertices: target = &vertices_; break;
    case List::Lines: target = &lines_; break;
    case List::Polygons: target = &polygons_; break;
    default: break;
  }
  VtkDataArray* array = list_ == List::Scalars ? &arrays_.back() : nullptr;
  // The first line of a list sizes its storage to the full expected count; later lines fill it
  // from valueIndex_ on.
  if (valueIndex_ == 0) {
    if (list_ == List::Points)
      points_.assign(expected_, 0.0);
    else if (target != nullptr)
      target->assign(expected_, 0);
    else if (array->kind == ValueKind::Signed)
      array->signedValues.assign(expected_, 0);
    else if (array->kind == ValueKind::Unsigned)
      array->unsignedValues.assign(expected_, 0);
    else
      array->realValues.assign(expected_, 0.0);
  }
  // A list may spread over any number of lines, with any number of values on each.
  for (std::size_t t = 0; t < tokens_.size(); ++t) {
    const std::string& token = tokens_[t];
    bool ok = false, overflow = false;
    if (list_ == List::Points) {
      ok = fc_daf::parseDouble(token, points_[valueIndex_]);
    } else if (target != nullptr) {
      ok = fc_daf::parseUInt(token, (*target)[valueIndex_], overflow);
    } else if (array->kind == ValueKind::Signed) {
      ok = fc_daf::parseInt(token, array->signedValues[valueIndex_], overflow);
    } else if (array->kind == ValueKind::Unsigned) {
      ok = fc_daf::parseUInt(token, array->unsignedValues[valueIndex_], overflow);
    } else {
      ok = fc_daf::parseDouble(token, array->realValues[valueIndex_]);
    }
    if (!ok) {
      if (list_ == List::Points && fc_daf::isNonFiniteNumber(token)) {
        throw VtkFileError{"*.vtk file reading: a coordinate is not a finite number (ln. " +
                           fc_daf::formatUInt(static_cast<unsigned>(lineNumber_)) + ")"};
      }
      syntaxError();
    }
    if (++valueIndex_ == expected_) {
      // The list must end exactly at the end of a line; extra tokens after the last value are a
      // syntax error.
      if (t + 1 != tokens_.size()) syntaxError();
      list_ = List::None;
      return;
    }
  }
}

void VtkReader::handleLine(std::size_t remaining) {
  // An open list takes every line until it is complete, whatever keyword the line starts with.
  if (list_ != List::None) {
    handleListValues();
    return;
  }
  switch (section_) {
    case Section::None:
      handleSectionNone();
      return;
    case Section::Unstructured:
      if (handlePoints(remaining)) return;
      if (isWord(tokens_[0], "CELLS") && handleConnectivity(List::Cells, cellCount_, remaining)) return;
      if (isWord(tokens_[0], "CELL_TYPES") && tokens_.size() >= 2) {
        bool overflow = false;
        if (!fc_daf::parseUInt(tokens_[1], cellTypeCount_, overflow)) syntaxError();
        // The types list takes its length from the CELLS line before it.
        if (!cellsSeen_) syntaxError();
        // The types list is sized from cellCount_; a differing CELL_TYPES count is refused in
        // read.
        if (cellTypeCount_ > 0) openList(List::CellTypes, cellCount_, remaining);
        return;
      }
      break;
    case Section::Polydata:
      if (handlePoints(remaining)) return;
      if (isWord(tokens_[0], "VERTICES") && handleConnectivity(List::Vertices, vertexCount_, remaining)) return;
      if (isWord(tokens_[0], "LINES") && handleConnectivity(List::Lines, lineCount_, remaining)) return;
      if (isWord(tokens_[0], "POLYGONS") && handleConnectivity(List::Polygons, polygonCount_, remaining)) return;
      break;
    case Section::CellData:
      handleCellData(remaining);
      return;
  }
  // A line no case takes ends the dataset section and is read again under None, where a DATASET or
  // CELL_DATA line can start a new section.
  section_ = Section::None;
  reread_ = true;
}

constexpr const char* kListTooShort = "a cell list is shorter than the cells it declares";
constexpr const char* kNoSuchPoint = "a cell refers to a point that is not in POINTS";

Node<R3>* VtkReader::nodeAt(std::uint32_t index) const {
  if (index >= nodes_.size()) dataError(kNoSuchPoint);
  return nodes_[index];
}

void VtkReader::collectPolygon(const std::vector<std::uint32_t>& list, std::uint64_t p, std::uint32_t n,
                               std::uint32_t entry, std::uint32_t id) {
  // Index p holds the corner count and the corners follow it. For example, p = 4 and n = 3 need
  // values 5, 6 and 7, so the list must hold at least 8.
  if (p + n >= list.size()) dataError(kListTooShort);
  VtkPolygon polygon;
  polygon.entry = entry;
  polygon.id = id;
  polygon.count = static_cast<int>(n);
  for (std::uint32_t k = 0; k < n; ++k) polygon.corners[k] = nodeAt(list[p + 1 + k]);
  // A cell with a repeated corner is counted and dropped; its element record keeps holds false.
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = i + 1; j < n; ++j)
      if (polygon.corners[i] == polygon.corners[j]) {
        ++repeated_;
        return;
      }
  pending_.push_back(polygon);
}

bool VtkReader::buildPolygon(const VtkPolygon& polygon) {
  const auto idText = [&] {
    return std::string(cellCount_ != 0 ? "(CELL id=" : "(POLYGON id=") + fc_daf::formatCount(polygon.id) + ")";
  };
  Node<R3>* const* q = polygon.corners;
  if (polygon.count == 3) {
    Face<R3>* face = surface_->addFace(q[0], q[1], q[2]);
    if (face == nullptr) {
      common::warn("*.vtk file reading: unable to create triangle surface face " + idText());
      return false;
    }
    elements_[polygon.entry].face = face;
    elements_[polygon.entry].holds = true;
    return true;
  }
  const auto refuse = [&] { common::warn("*.vtk file reading: unable to create quadrilateral surface face " + idText()); };
  // The quad is split along q[d]–q[(d+2)%4]: for d = 0 into the triangles (0, 1, 2) and (2, 3, 0).
  const int d = fc_tpl2::chooseQuadDiagonal(q[0]->point, q[1]->point, q[2]->point, q[3]->point);
  if (surface_->addFace(q[d], q[d + 1], q[(d + 2) % 4]) == nullptr) refuse();
  if (surface_->addFace(q[(d + 2) % 4], q[(d + 3) % 4], q[d]) == nullptr) refuse();
  // The two triangles are joined along the diagonal; the returned lead face stands for the quad in
  // its element record.
  Face<R3>* lead = quad::joinOnEdge(q[d], q[(d + 2) % 4]);
  if (lead == nullptr) {
    refuse();
    return false;
  }
  elements_[polygon.entry].face = lead;
  elements_[polygon.entry].holds = true;
  return true;
}

void VtkReader::build() {
  surface_ = std::make_unique<Facet<R3>>();
  const std::size_t pointCount = points_.size() / 3;
  nodes_.reserve(pointCount);
  for (std::size_t i = 0; i < pointCount; ++i) {
    // Nodes are added in POINTS order, so a point index is also an index into nodes_.
    Node<R3>* node = surface_->nodes->addNode(R3{points_[3 * i], points_[3 * i + 1], points_[3 * i + 2]}, 2);
    if (node == nullptr) fc_out_log::fail();
    nodes_.push_back(node);
  }
  std::vector<double>().swap(points_);

  if (cellCount_ != 0) {
    std::uint64_t p = 0;
    for (std::uint32_t c = 0; c < cellCount_; ++c) {
      if (p >= cells_.size() || c >= cellTypes_.size()) dataError(kListTooShort);
      const std::uint32_t n = cells_[p];
      // Only type 5 cells with 3 points and type 9 cells with 4 points become faces; every other
      // cell just advances p, and its record stays empty.
      if ((n == 3 && cellTypes_[c] == 5) || (n == 4 && cellTypes_[c] == 9)) collectPolygon(cells_, p, n, c, c);
      p += std::uint64_t{n} + 1;
    }
  } else {
    // r numbers vertices, then lines, then polygons, the same order CELL_DATA values follow.
    std::uint32_t r = 0;
    std::uint64_t p = 0;
    for (std::uint32_t i = 0; i < vertexCount_; ++i, ++r) {
      if (p >= vertices_.size()) dataError(kListTooShort);
      const std::uint32_t n = vertices_[p];
      // Only single-point vertex cells are recorded; others are passed over.
      if (n == 1) {
        if (p + 1 >= vertices_.size()) dataError(kListTooShort);
        if (vertices_[p + 1] >= nodes_.size()) dataError(kNoSuchPoint);
        elements_[r] = VtkElementRecord{nullptr, vertices_[p + 1], 0, 0, 2, true};
      }
      p += std::uint64_t{n} + 1;
    }
    p = 0;
    for (std::uint32_t i = 0; i < lineCount_; ++i, ++r) {
      if (p >= lines_.size()) dataError(kListTooShort);
      const std::uint32_t n = lines_[p];
      if (n == 2) {
        if (p + 2 >= lines_.size()) dataError(kListTooShort);
        if (lines_[p + 1] >= nodes_.size() || lines_[p + 2] >= nodes_.size()) dataError(kNoSuchPoint);
        elements_[r] = VtkElementRecord{nullptr, lines_[p + 1], lines_[p + 2], 0, 1, true};
      }
      p += std::uint64_t{n} + 1;
    }
    p = 0;
    for (std::uint32_t k = 0; k < polygonCount_; ++k, ++r) {
      if (p >= polygons_.size()) dataError(kListTooShort);
      const std::uint32_t n = polygons_[p];
      // The element entry is r, but the POLYGON id in messages is the position k within POLYGONS.
      if (n == 3 || n == 4) collectPolygon(polygons_, p, n, r, k);
      p += std::uint64_t{n} + 1;
    }
  }

  // Every pending polygon is added before decide, so turned(i) matches index i of pending_.
  common::PolygonOrientation orientation;
  orientation.reserve(pending_.size());
  for (const VtkPolygon& polygon : pending_) orientation.add(polygon.corners, polygon.count);
  orientation.decide();
  std::uint64_t flipped = 0;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const bool turned = orientation.turned(i);
    if (turned) fc_mesh::flipElementNodes(pending_[i].count, pending_[i].corners);
    // Only faces that were actually built are counted as flipped.
    if (buildPolygon(pending_[i])) flipped += turned;
  }
  std::vector<VtkPolygon>().swap(pending_);
  if (repeated_ > 0)
    common::warn("*.vtk file reading: " + fc_daf::formatCount(repeated_) +
                 " cells skipped, their corners are not distinct points");
  common::reportFlipped("*.vtk file reading: ", flipped);

  // Points that no face uses go; an element that names one later finds null.
  for (Node<R3>*& node : nodes_)
    if (fc_link::deleteNodeIfFree(node) == 1) node = nullptr;
}

void VtkReader::applyMarks() {
  for (const VtkDataArray& array : arrays_) {
    // An array longer than the elements would mark what isn't there.
    if (array.size() > elements_.size()) dataError("CELL_DATA holds more values than there are cells");
  }
  for (const VtkDataArray& array : arrays_) {
    // Real-valued arrays never mark anything.
    if (array.kind == ValueKind::Real) continue;
    std::uint64_t bits = 0;
    if (isWord(array.name, "fixed"))
      bits = MARK_FIXED;
    else if (isWord(array.name, "feature"))
      bits = MARK_FEATURE_USER;
    else
      continue;
    // Value i marks element i; a shorter array marks only the leading elements.
    for (std::size_t i = 0; i < array.size(); ++i)
      if (array.nonZero(i)) elements_[i].marks |= bits;
  }
  for (const VtkElementRecord& entry : elements_) {
    if (!entry.holds) continue;
    if (entry.kind == 0) {
      // quad::setMark is used so that a quad's mark covers both of its triangles.
      quad::setMark(entry.face, entry.marks, true);
    } else if (entry.kind == 1) {
      Node<R3>* a = nodes_[entry.first];
      Node<R3>* b = nodes_[entry.second];
      const EdgeFaces sides(a, b, 1);
      if (a == nullptr || b == nullptr || !sides.hasFace()) {
        common::warn("*.vtk file reading: unable to identify edge (LINE with POINT IDs: " +
                     fc_daf::formatUInt(entry.first) + ", " + fc_daf::formatUInt(entry.second) + ")");
        continue;
      }
      // Either face of the edge will do; the mark is also put on the neighbour across the edge, so
      // both faces carry it.
      const FaceEdge side = sides.side[0].face ? sides.side[0] : sides.side[1];
      side.face->edgeMarks[side.edge] |= entry.marks;
      const FaceEdge twin = side.face->neighbours[side.edge];
      if (twin.face) twin.face->edgeMarks[twin.edge] |= entry.marks;
    } else {
      Node<R3>* node = nodes_[entry.first];
      // The point was removed with the free nodes: nothing to mark.
      if (node == nullptr) dataError("a vertex refers to a point that no face uses");
      node->mark |= entry.marks;
    }
  }
}

bool VtkReader::read(const std::string& path, std::list<DE*>& objects) {
  objects.clear();
  // Read in text mode, unlike the STL reader.
  if (!fc_io::readFile(path, fc_io::READ_TEXT, buffer_)) return false;
  try {
    for (std::size_t at = 0; fc_io::getLine(buffer_.data(), buffer_.size(), at, &at, line_);) {
      ++lineNumber_;
      if (fc_string2::tokenize(line_, &tokens_, 0, 0) == 0) continue;
      ++nonEmpty_;
      do {
        reread_ = false;
        // remaining counts the bytes after the current line, which bounds the sizes of lists
        // opened on it.
        handleLine(buffer_.size() - at);
      } while (reread_);
    }
    std::vector<char>().swap(buffer_);
    // A list cut short would leave its points at the origin.
    if (list_ != List::None && valueIndex_ < expected_ && !(list_ == List::Scalars && expected_ == 0)) syntaxError();
    if (cellCount_ != cellTypeCount_) {
      common::warn("*.vtk file reading: incorrect syntax, number of cells not equal to number of celltypes");
      return false;
    }
    // Unstructured files have one element per cell; polydata files have one per vertex, line and
    // polygon entry.
    std::uint64_t elementCount = cellCount_;
    if (cellCount_ != 0) {
      if (vertexCount_ != 0 || lineCount_ != 0 || polygonCount_ != 0) {
        common::warn("*.vtk file reading: incorrect data, both POLYDATA and UNSTRUCTURED can not be used in one file");
        return false;
      }
    } else {
      elementCount = std::uint64_t{vertexCount_} + lineCount_ + polygonCount_;
    }
    // Sized before build, which writes records by their entry indices.
    elements_.assign(elementCount, VtkElementRecord{});
    // A file that yields no face is not read; one without a line of data is
    // empty.
    const auto empty = [this] {
      common::warn(nonEmpty_ == 0 ? "*.vtk file is empty" : "*.vtk file holds no surface cell");
      return false;
    };
    // Without any connectivity list there is nothing to build.
    if (cells_.empty() && vertices_.empty() && lines_.empty() && polygons_.empty()) return empty();
    build();
    if (surface_->faces->childCount() == 0) return empty();
    applyMarks();
  } catch (const VtkFileError& error) {
    common::warn(error.text);
    return false;
  }
  // Ownership of the surface passes to the caller's list.
  objects.push_back(surface_.release());
  return true;
}

}  // namespace

bool readVtk(const std::string& path, std::list<DE*>& objects) {
  try {
    VtkReader reader;
    return reader.read(path, objects);
  } catch (...) {
    // Exceptions other than VtkFileError leave the reader here, rethrown with this tag.
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.112111512");
  }
}

}  // namespace fc_io_de::mesh_fc
