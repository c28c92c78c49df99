// Medit .mesh reader: a surface mesh from the Triangles section (planar in
// dimension 2) and a line mesh from the Edges section. Quadrilaterals and
// Tetrahedra are checked line by line and not built.

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/link.h"
#include "core/quad.h"
#include "geometry/geom.h"
#include "io/io.h"
#include "io/mesh_fc.h"
#include "io/mesh_fc_common.h"
#include "services/cmd_pattern.h"
#include "services/config.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "services/string.h"
#include "services/sys.h"

namespace fc_io_de::mesh_fc {

namespace {

// None means the reader is between sections and looks at each line as a possible keyword.
enum class Section { None, Dimension, Vertices, Edges, Triangles, Quadrilaterals, Tetrahedra };

// A failure of the file, reported by the reader's catch with the text.
struct MeshFileError {
  // Empty text means the problem was already reported, so the catch in read adds no warning.
  std::string text;
};

const char* const kPrefix = "*.mesh file reading: ";

// readMesh makes a new reader for each call; read does not reset the line counters, the section
// state or the collected arrays.
class MeditReader {
 public:
  bool read(const std::string& path, std::list<DE*>& objects, bool invert);

 private:
  // remaining is the number of buffer bytes after the current line; it bounds counts in setCount.
  void handleLine(std::size_t remaining);
  void dataLine();
  // Always throws; form is the word placed before the line number in the message.
  [[noreturn]] void syntax(const char* form) const {
    throw MeshFileError{std::string(kPrefix) + "incorrect syntax (" + form + " " +
                        fc_daf::formatUInt(static_cast<unsigned>(lineNumber_)) + ")"};
  }
  void setCount(std::uint32_t count, std::size_t remaining);
  template <class P> void buildWire(const std::vector<P>& points, std::unique_ptr<Wire<P>>& slot);
  template <class P> void buildFacet(const std::vector<P>& points, std::unique_ptr<Facet<P>>& slot);

  std::vector<char> buffer_;
  std::vector<std::string> tokens_;
  std::string line_;
  ParsedCommand parsed_;
  std::uint64_t lineNumber_ = 0;
  std::uint64_t dataLines_ = 0;  // lines other than blanks and comments
  // section_, countRead_, count_ and index_ follow one section: whether its count line was seen,
  // how many items it declares, and which item comes next.
  Section section_ = Section::None;
  bool countRead_ = false;
  std::uint32_t count_ = 0;
  std::uint32_t index_ = 0;
  // Without a Dimension section, vertices are read as points of space.
  int dimension_ = 3;
  // io_mesh_forced: 0 refuses a file with inverted planar cells, 2 accepts it with a warning per
  // cell, and other values accept it and warn only once at the end.
  int forced_ = 0;
  bool invert_ = false;
  std::vector<R2> points2_;
  std::vector<R3> points3_;
  // Flat lists of vertex ids as written in the file (1-based): 2 per edge, 3 per triangle and 4
  // per quadrilateral or tetrahedron.
  std::vector<std::uint32_t> edges_, triangles_, quads_, tets_;

  // These stay owned here until read succeeds; on failure they are freed with the reader.
  std::unique_ptr<Facet<R2>> facet2_;
  std::unique_ptr<Facet<R3>> facet3_;
  std::unique_ptr<Wire<R2>> wire2_;
  std::unique_ptr<Wire<R3>> wire3_;
};

// Keywords match without regard to case; any other word gives None, and handleLine then ignores
// the line.
Section sectionOf(const std::string& word) {
  static const std::pair<const char*, Section> keywords[] = {
      {"Dimension", Section::Dimension},   {"Vertices", Section::Vertices},
      {"Edges", Section::Edges},           {"Triangles", Section::Triangles},
      {"Quadrilaterals", Section::Quadrilaterals}, {"Tetrahedra", Section::Tetrahedra}};
  for (const auto& [name, section] : keywords)
    if (fc_cmd::compareNoCase(word, name) == 0) return section;
  return Section::None;
}

// Example: with 10 bytes left, a count of up to 6 is accepted and 7 is refused.
void MeditReader::setCount(std::uint32_t count, std::size_t remaining) {
  // Every item takes a line of at least two characters: a count the rest of
  // the file can't hold is refused before anything is sized by it.
  if (count > remaining / 2 + 1) syntax("line");
  count_ = count;
  countRead_ = count > 0;
  index_ = 0;
}

void MeditReader::handleLine(std::size_t remaining) {
  bool overflow = false;
  std::uint32_t value = 0;
  if (section_ == Section::None) {
    // A keyword line has one or two tokens; a line with more tokens never opens a section.
    const Section opened = tokens_.size() <= 2 ? sectionOf(tokens_[0]) : Section::None;
    if (opened == Section::None) return;
    if (tokens_.size() == 1) {
      section_ = opened;
      // Dimension has no count line; its single value comes next, so the count is preset to 1.
      countRead_ = opened == Section::Dimension;
      count_ = countRead_ ? 1 : 0;
      index_ = 0;
      return;
    }
    // The keyword and its value on one line, as other writers put them.
    if (!fc_daf::parseUInt(tokens_[1], value, overflow)) return;
    section_ = opened;
    if (opened == Section::Dimension) {
      count_ = 1;
      index_ = 0;
      // The value is passed through dataLine as if it were on a line of its own; index_ then
      // reaches 1 and the section closes.
      line_ = tokens_[1];
      dataLine();
      return;
    }
    setCount(value, remaining);
    // A zero count closes the section at once, because no items follow.
    if (value == 0) section_ = Section::None;
    return;
  }
  if (!countRead_) {
    // Inside a section that has no count yet, the whole line must be a single unsigned number.
    if (!fc_daf::parseUInt(line_, value, overflow)) syntax("line");
    setCount(value, remaining);
    return;
  }
  dataLine();
}

void MeditReader::dataLine() {
  // at is the item index within the current section; each target array is sized from count_ when
  // the first item is read.
  const std::size_t at = index_;
  switch (section_) {
    case Section::Dimension: {
      std::uint32_t value = 0;
      bool overflow = false;
      if (!fc_daf::parseUInt(line_, value, overflow)) syntax("line");
      if (value != 2 && value != 3)
        throw MeshFileError{std::string(kPrefix) + "incorrect 'Dimension' value (ln. " +
                            fc_daf::formatUInt(static_cast<unsigned>(lineNumber_)) + ")"};
      dimension_ = static_cast<int>(value);
      break;
    }
    case Section::Vertices: {
      if (!fc_cmd::matchDataLine(parsed_, line_, "<dbl>::min=2::max=4")) {
        // A failed match with at most four tokens, where the first bad token is a non-finite
        // number, gets its own message; every other failure is a syntax error.
        if (tokens_.size() <= 4 && common::firstBadNumberIsNonFinite(tokens_, 0, tokens_.size())) {
          throw MeshFileError{std::string(kPrefix) + "a coordinate is not a finite number (line " +
                              fc_daf::formatUInt(static_cast<unsigned>(lineNumber_)) + ")"};
        }
        syntax("line");
      }
      const std::vector<double>& v = parsed_.list_dbl;
      if (dimension_ == 2) {
        if (at == 0) points2_.assign(count_, R2{});
        // In dimension 2 only the first two values are kept, and any further values are dropped.
        points2_[at] = R2{v[0], v[1]};
      } else {
        // A point of space needs its third coordinate in the line.
        if (v.size() < 3) syntax("line");
        if (at == 0) points3_.assign(count_, R3{});
        points3_[at] = R3{v[0], v[1], v[2]};
      }
      break;
    }
    case Section::Edges:
      // An edge line has two vertex ids and may have a third value, which is not stored.
      if (!fc_cmd::matchDataLine(parsed_, line_, "<uint>::min=2::max=3")) syntax("line");
      if (at == 0) edges_.assign(2 * std::size_t{count_}, 0);
      edges_[2 * at] = parsed_.list_uint[0];
      edges_[2 * at + 1] = parsed_.list_uint[1];
      break;
    case Section::Triangles:
    case Section::Quadrilaterals:
    case Section::Tetrahedra: {
      if (!fc_cmd::matchDataLine(parsed_, line_, "<uint>::min=3::max=5")) syntax("line");
      const std::size_t corners = section_ == Section::Triangles ? 3 : 4;
      // With a minimum of 3 values, a three-value line in Quadrilaterals or Tetrahedra passes the
      // pattern but fails here.
      if (parsed_.list_uint.size() < corners) syntax("ln.");
      std::vector<std::uint32_t>& target =
          section_ == Section::Triangles ? triangles_ : section_ == Section::Quadrilaterals ? quads_ : tets_;
      if (at == 0) target.assign(corners * count_, 0);
      for (std::size_t k = 0; k < corners; ++k) target[corners * at + k] = parsed_.list_uint[k];
      break;
    }
    case Section::None:
      break;
  }
  // After the last item the section closes, and the next line is looked at as a keyword again.
  if (++index_ == count_) {
    section_ = Section::None;
    countRead_ = false;
  }
}

// Points of space are added through addNode; planar nodes are built in storage from allocate with
// placement new and then inserted as children.
template <class P> Node<P>* newNode(ContTyped<Node<P>>* pool, const P& point, int kind) {
  if constexpr (std::is_same_v<P, R3>) {
    Node<R3>* node = pool->addNode(point, kind);
    if (node == nullptr) fc_out_log::fail();
    return node;
  } else {
    void* slot = pool->allocate();
    if (slot == nullptr) fc_out_log::fail();
    Node<R2>* node = ::new (slot) Node<R2>(point, kind);
    pool->insertChild(node);
    return node;
  }
}

template <class P> void MeditReader::buildWire(const std::vector<P>& points, std::unique_ptr<Wire<P>>& slot) {
  slot = std::make_unique<Wire<P>>();
  std::vector<Node<P>*> nodes;
  nodes.reserve(points.size());
  for (const P& p : points) nodes.push_back(newNode(slot->nodes, p, 1));
  std::uint64_t repeated = 0;
  for (std::size_t e = 0; e < edges_.size() / 2; ++e) {
    for (int k = 0; k < 2; ++k) {
      const std::uint32_t id = edges_[2 * e + k];
      if (id < 1 || id > points.size())
        throw MeshFileError{std::string(kPrefix) + "incorrect edge data, no nodes with id=" + fc_daf::formatUInt(id) +
                            " detected in \"Vertices\", (edge id=" + fc_daf::formatCount(e + 1) + ")"};
    }
    Node<P>* a = nodes[edges_[2 * e] - 1];
    Node<P>* b = nodes[edges_[2 * e + 1] - 1];
    // An edge whose two ends are one vertex is counted, skipped, and reported in a single warning.
    if (a == b) {
      ++repeated;
      continue;
    }
    void* place = slot->edgeWires->allocate();
    if (place == nullptr) fc_out_log::fail();
    EdgeWire<P>* edge = ::new (place) EdgeWire<P>();
    bool joined;
    if constexpr (std::is_same_v<P, R3>)
      joined = fc_link::connectEdgeWireR3(edge, a, b);
    else
      joined = fc_link::connectEdgeWireR2(edge, a, b);
    if (!joined) {
      // The allocated edge is discarded before fc_out_log::fail, so it is never inserted.
      slot->edgeWires->discard(edge);
      fc_out_log::fail();
    }
    slot->edgeWires->insertChild(edge);
  }
  if (repeated > 0)
    common::warn(std::string(kPrefix) + fc_daf::formatCount(repeated) + " edges skipped, their two ends are one vertex");
  // Each node goes through deleteNodeIfFree only after every edge is linked.
  for (Node<P>* node : nodes) fc_link::deleteNodeIfFree(node);
}

// Builds the surface the same way as the wire, with kind-2 nodes and one face per triangle.
template <class P> void MeditReader::buildFacet(const std::vector<P>& points, std::unique_ptr<Facet<P>>& slot) {
  slot = std::make_unique<Facet<P>>();
  std::vector<Node<P>*> nodes;
  nodes.reserve(points.size());
  for (const P& p : points) nodes.push_back(newNode(slot->nodes, p, 2));
  std::int32_t inverted = 0;
  std::uint64_t repeated = 0;
  for (std::size_t c = 0; c < triangles_.size() / 3; ++c) {
    const std::string cellText = "(cell id=" + fc_daf::formatCount(c + 1) + ")";
    Node<P>* corner[3];
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t id = triangles_[3 * c + k];
      if (id < 1 || id > points.size())
        throw MeshFileError{std::string(kPrefix) + "incorrect cell data, no nodes with id=" + fc_daf::formatUInt(id) +
                            " detected in \"Vertices\", " + cellText};
      corner[k] = nodes[id - 1];
    }
    // The corners are flipped before the degeneracy and orientation checks, so those checks see
    // the inverted order.
    if (invert_) fc_mesh::flipElementNodes(3, corner);
    if (corner[0] == corner[1] || corner[1] == corner[2] || corner[2] == corner[0]) {
      ++repeated;
      continue;
    }
    if constexpr (std::is_same_v<P, R2>) {
      // Only planar meshes are checked; a negative determinant counts the cell as inverted.
      if (fc_geom::triangleDeterminant2d(corner[0]->point, corner[1]->point, corner[2]->point) < 0.0) {
        if (forced_ == 0) {
          common::warn(std::string(kPrefix) + "inverted cell " + cellText);
          fc_out_log::message(fc_out_log::MK_INFO, "use 'io_mesh_forced=1' to read file with inverted cells");
          // The cause was already warned about above, so the exception carries no text.
          throw MeshFileError{};
        }
        ++inverted;
        if (forced_ == 2) common::warn(std::string(kPrefix) + "inverted cell " + cellText);
      }
    }
    // A null result from addFace is reported as one edge side used by two cells, which stops the
    // read.
    if (slot->addFace(corner[0], corner[1], corner[2]) == nullptr)
      throw MeshFileError{std::string(kPrefix) + "incorrect cell data, one edge side for two cells " + cellText};
  }
  if (repeated > 0)
    common::warn(std::string(kPrefix) + fc_daf::formatCount(repeated) +
                 " triangles skipped, their corners are not three distinct vertices");
  for (Node<P>* node : nodes) fc_link::deleteNodeIfFree(node);
  // This is the only report of inverted cells when io_mesh_forced is neither 0 nor 2.
  if (inverted != 0) common::warn(std::string(kPrefix) + fc_daf::formatInt(inverted) + " inverted cells in part");
}

bool MeditReader::read(const std::string& path, std::list<DE*>& objects, bool invert) {
  objects.clear();
  invert_ = invert;
  // The default of 1 accepts inverted cells and reports only their total.
  forced_ = fc_sys::sysEnv().configuration.getInt("io_mesh_forced", 1);
  if (!fc_io::readFile(path, fc_io::READ_TEXT, buffer_)) return false;
  try {
    // getLine moves at past the line, so the bytes after it are what bound a section count.
    for (std::size_t at = 0; fc_io::getLine(buffer_.data(), buffer_.size(), at, &at, line_);) {
      ++lineNumber_;
      // Blank lines and lines whose first token starts with '#' are skipped and don't count as
      // data lines.
      if (fc_string2::tokenize(line_, &tokens_, 0, 0) == 0 || tokens_[0][0] == '#') continue;
      ++dataLines_;
      handleLine(buffer_.size() - at);
    }
    // Frees the file text before the meshes are built.
    std::vector<char>().swap(buffer_);
    // A section cut short would leave its items at zero: the file ends too
    // early, at its last line.
    if (section_ != Section::None) syntax("line");
    // Uses the vertex array that matches dimension_ as it stands at the end of the file.
    if (!edges_.empty()) {
      if (dimension_ == 2)
        buildWire(points2_, wire2_);
      else
        buildWire(points3_, wire3_);
    }
    if (!triangles_.empty()) {
      if (dimension_ == 2)
        buildFacet(points2_, facet2_);
      else
        buildFacet(points3_, facet3_);
    }
    // A file that yields neither a face nor an edge is not read; one without
    // a line of data is empty.
    const bool faces =
        (facet2_ && facet2_->faces->childCount() > 0) || (facet3_ && facet3_->faces->childCount() > 0);
    const bool edges =
        (wire2_ && wire2_->edgeWires->childCount() > 0) || (wire3_ && wire3_->edgeWires->childCount() > 0);
    // The message depends on whether any data line was seen.
    if (!faces && !edges)
      throw MeshFileError{dataLines_ == 0 ? "*.mesh file is empty" : "*.mesh file holds no triangle and no edge"};
  } catch (const MeshFileError& error) {
    if (!error.text.empty()) common::warn(error.text);
    return false;
  }
  // Results go out in a fixed order: planar surface, spatial surface, planar wire, spatial wire;
  // missing ones are skipped, and ownership passes to the caller's list.
  for (DE* object : {static_cast<DE*>(facet2_.release()), static_cast<DE*>(facet3_.release()),
                     static_cast<DE*>(wire2_.release()), static_cast<DE*>(wire3_.release())})
    if (object != nullptr) objects.push_back(object);
  return true;
}

}  // namespace

// A file error ends in a warning and false; any other exception is passed to rethrowTagged.
bool readMesh(const std::string& path, std::list<DE*>& objects, bool invert) {
  try {
    MeditReader reader;
    return reader.read(path, objects, invert);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.112111512");
  }
}

}  // namespace fc_io_de::mesh_fc
