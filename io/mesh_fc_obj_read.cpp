// Wavefront .obj reader: vertices, normals (only their indices matter) and
// faces of three or four corners, with object, group and material names.
// Edges across which the faces use different normals become user ridges;
// edges between faces of different group or material become user features.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <memory>
#include <vector>

#include "core/link.h"
#include "core/mark_bits.h"
#include "core/quad.h"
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

// One corner of an f line: one-based indices with negative ones already resolved; a normal of 0
// means none, and the texture value is kept as read.
struct ObjCorner {
  std::int32_t vertex = 0;
  std::int32_t texture = 0;
  std::int32_t normal = 0;
};

// One entry per f line with at least three corners, in file order; faceIndex_ maps built triangles
// back to it by index.
struct ObjFace {
  std::int32_t cornerCount = 0;  // 0: a line that builds nothing
  Face<R3>* face = nullptr;
  // Registry ids, where 0 means no group or no material.
  std::uint16_t group = 0;
  std::uint16_t material = 0;
  ObjCorner corners[4];
  std::uint64_t line = 0;
};

bool isWord(const std::string& token, const char* word) { return fc_cmd::compareNoCase(token, word) == 0; }

// The tokens from first on are joined with single spaces, so runs of whitespace inside names
// collapse.
std::string joinFrom(const std::vector<std::string>& tokens, std::size_t first) {
  std::string text;
  for (std::size_t i = first; i < tokens.size(); ++i) {
    if (i > first) text += ' ';
    text += tokens[i];
  }
  return text;
}

// The id of a name in a registry table, adding a new one; 0 when the table
// is full (the 16-bit id would wrap).
template <class Key, class Table, class Index>
std::uint16_t registryId(const Key& key, Table& table, Index& index) {
  // A name already registered keeps its id. New ids are table size + 1, starting at 1; past 65535
  // names the id wraps to 0, and the name is neither stored nor indexed, so it shares 0 with
  // "none".
  const auto found = index.find(key);
  if (found != index.end()) return found->second;
  const std::uint16_t id = static_cast<std::uint16_t>(table.size() + 1);
  if (id == 0) return 0;
  table.push_back(key);
  index.emplace(key, id);
  return id;
}

class ObjReader {
 public:
  bool read(const std::string& path, std::list<DE*>& objects);

 private:
  enum class Status { Ok, Syntax, Vertex, Normal };
  bool firstPass();
  bool secondPass();
  Status readCorner(const std::string& token, ObjCorner& corner);
  void buildFaces();
  // The nodes of the entry's corners; false when it builds nothing (a line
  // kept unused, or corners that are not distinct vertices).
  bool cornersOf(const ObjFace& entry, Node<R3>* q[4]) const;
  // Builds the entry's triangle or quad on the corners q; false (after the
  // message) when refused.
  bool buildEntry(ObjFace& entry, std::uint32_t index, Node<R3>* q[4]);
  void markNormalBreaks();
  void markGroupBorders();
  // A face created for the ObjFace; false (after the message) when refused.
  Face<R3>* addTriangle(Node<R3>* a, Node<R3>* b, Node<R3>* c) { return surface_->addFace(a, b, c); }

  // Holds the whole file text until secondPass ends.
  std::vector<char> buffer_;
  std::vector<std::string> tokens_;
  std::vector<std::string> parts_;
  std::vector<R3> points_;
  // Totals from firstPass serve as reserve sizes and as upper bounds for indices, so a face may
  // name a vertex defined later in the file.
  std::uint64_t vertexCount_ = 0, normalCount_ = 0, faceCount_ = 0;
  std::uint64_t dataLines_ = 0;  // lines other than blanks and comments
  // Running counts during secondPass; negative indices count back from them.
  std::uint64_t verticesSoFar_ = 0, normalsSoFar_ = 0;
  std::vector<ObjFace> faces_;
  FacetAux aux_;
  std::string object_, group_;
  std::uint16_t groupId_ = 0, materialId_ = 0;
  std::unique_ptr<Facet<R3>> surface_;
  // nodes_[k] is the node of vertex k + 1.
  std::vector<Node<R3>*> nodes_;
  std::vector<std::pair<const Face<R3>*, std::uint32_t>> faceIndex_;  // sorted by face
};

bool ObjReader::firstPass() {
  const char* data = buffer_.data();
  const char* const end = data + buffer_.size();
  while (data < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
    if (lineEnd == nullptr) lineEnd = end;
    // Only the first token of each line is examined.
    const std::string_view key = common::firstToken(data, lineEnd);
    if (!key.empty() && key[0] != '#') ++dataLines_;
    if (common::isKey(key, "v"))
      ++vertexCount_;
    else if (common::isKey(key, "vn"))
      ++normalCount_;
    else if (common::isKey(key, "f"))
      ++faceCount_;
    data = lineEnd + 1;
  }
  points_.reserve(vertexCount_);
  faces_.reserve(faceCount_);
  return true;
}

ObjReader::Status ObjReader::readCorner(const std::string& token, ObjCorner& corner) {
  std::string text = token;
  // "a//c" becomes "a/0/c", so a missing texture reads as 0 and the normal stays third.
  const std::size_t slashes = text.find("//");
  if (slashes != std::string::npos) text.replace(slashes, 2, "/0/");
  const int count = fc_string2::tokenize(text, &parts_, 0, 0, " \t/");
  // "a" gives one part and "a/b" two; more than three parts is a syntax error.
  if (count < 1 || count > 3) return Status::Syntax;
  std::int32_t values[3] = {0, 0, 0};
  for (int i = 0; i < count; ++i) {
    bool overflow = false;
    if (!fc_daf::parseInt(parts_[i], values[i], overflow)) return Status::Syntax;
  }
  // A negative index counts back from the entries defined so far.
  const auto absolute = [](std::int64_t index, std::uint64_t soFar) {
    // For example, −1 after 10 vertices gives 10, and −10 gives 1.
    return index < 0 ? static_cast<std::int64_t>(soFar) + 1 + index : index;
  };
  const std::int64_t vertex = absolute(values[0], verticesSoFar_);
  if (vertex < 1 || static_cast<std::uint64_t>(vertex) > vertexCount_) return Status::Vertex;
  const std::int64_t normal = absolute(values[2], normalsSoFar_);
  // A normal index of 0 means none and is not range-checked.
  if (values[2] != 0 && (normal < 1 || static_cast<std::uint64_t>(normal) > normalCount_)) return Status::Normal;
  corner.vertex = static_cast<std::int32_t>(vertex);
  corner.texture = values[1];
  corner.normal = static_cast<std::int32_t>(values[2] != 0 ? normal : 0);
  return Status::Ok;
}

bool ObjReader::secondPass() {
  std::string line;
  std::uint64_t lineNumber = 0;
  const auto lineText = [&] { return fc_daf::formatCount(lineNumber); };
  // lineNumber counts every line, blanks included, so messages match the file.
  for (std::size_t at = 0; fc_io::getLine(buffer_.data(), buffer_.size(), at, &at, line);) {
    ++lineNumber;
    const std::size_t count = static_cast<std::size_t>(fc_string2::tokenize(line, &tokens_, 0, 0));
    // Blank lines and tokens starting with '#' are skipped.
    if (count == 0 || tokens_[0][0] == '#') continue;
    const std::string& key = tokens_[0];
    bool syntaxOk = true;
    bool nonFinite = false;  // the line failed on a number that is not finite
    if (isWord(key, "v")) {
      R3 p{};
      double* xyz[3] = {&p.x, &p.y, &p.z};
      // At least two numbers are required; tokens 1–3 are parsed, so "v 1 2" leaves z at 0, and
      // tokens past the third are ignored.
      syntaxOk = count >= 3;
      for (std::size_t i = 1; syntaxOk && i < count && i <= 3; ++i) syntaxOk = fc_daf::parseDouble(tokens_[i], *xyz[i - 1]);
      if (syntaxOk) {
        points_.push_back(p);
        ++verticesSoFar_;
      } else {
        // This only picks the wording of the message below.
        nonFinite = count >= 3 && common::firstBadNumberIsNonFinite(tokens_, 1, 4);
      }
    } else if (isWord(key, "vn")) {
      double v = 0;
      // Exactly three numbers are required; they are checked but discarded, because normals matter
      // only through their indices.
      syntaxOk = count == 4 && fc_daf::parseDouble(tokens_[1], v) && fc_daf::parseDouble(tokens_[2], v) &&
                 fc_daf::parseDouble(tokens_[3], v);
      if (syntaxOk)
        ++normalsSoFar_;
      else
        nonFinite = count == 4 && common::firstBadNumberIsNonFinite(tokens_, 1, 4);
    } else if (isWord(key, "f")) {
      syntaxOk = count >= 4;
      if (syntaxOk) {
        faces_.emplace_back();
        ObjFace& face = faces_.back();
        // Five corners or more: the line is kept as an unused entry.
        if (count <= 5) {
          // count − 1 corners: four tokens make a triangle, five a quad.
          face.cornerCount = static_cast<std::int32_t>(count - 1);
          face.group = groupId_;
          face.material = materialId_;
          face.line = lineNumber;
          for (std::size_t i = 1; i < count; ++i) {
            const Status status = readCorner(tokens_[i], face.corners[i - 1]);
            // A syntax error reports below, while an out-of-range vertex or normal aborts at once
            // with its own message.
            if (status == Status::Syntax) {
              syntaxOk = false;
              break;
            }
            if (status == Status::Vertex) {
              common::warn("*.obj file reading: incorrect number of vertex (ln. " + lineText() + ")");
              return false;
            }
            if (status == Status::Normal) {
              common::warn("*.obj file reading: incorrect number of vertex normal (ln. " + lineText() + ")");
              return false;
            }
          }
        }
      }
    } else if (isWord(key, "o") || isWord(key, "g")) {
      // o takes its first token and g joins all its tokens. Each keeps the other's current name,
      // and the pair selects the group id, which is 0 when both are empty.
      if (isWord(key, "o"))
        object_ = count > 1 ? tokens_[1] : std::string();
      else
        group_ = joinFrom(tokens_, 1);
      groupId_ = object_.empty() && group_.empty()
                     ? 0
                     : registryId(std::make_pair(object_, group_), aux_.groups, aux_.groupIndex);
    } else if (isWord(key, "mtllib")) {
      if (count >= 2) aux_.materialLibraries.push_back(joinFrom(tokens_, 1));
    } else if (isWord(key, "usemtl")) {
      // Only the first token names the material; none at all resets to no material.
      const std::string name = count > 1 ? tokens_[1] : std::string();
      materialId_ = name.empty() ? 0 : registryId(name, aux_.materials, aux_.materialIndex);
    }
    // Any failed line stops the whole read.
    if (!syntaxOk) {
      common::warn(std::string("*.obj file reading: ") +
                   (nonFinite ? "a coordinate is not a finite number" : "incorrect syntax") + " (line " + lineText() +
                   ")");
      return false;
    }
  }
  return true;
}

bool ObjReader::cornersOf(const ObjFace& entry, Node<R3>* q[4]) const {
  // Entries kept unused build nothing.
  if (entry.cornerCount == 0) return false;
  for (int k = 0; k < entry.cornerCount; ++k) q[k] = nodes_[entry.corners[k].vertex - 1];
  // A repeated vertex, as in "f 1 2 1", refuses the entry.
  for (int i = 0; i < entry.cornerCount; ++i)
    for (int j = i + 1; j < entry.cornerCount; ++j)
      if (q[i] == q[j]) return false;
  return true;
}

bool ObjReader::buildEntry(ObjFace& entry, std::uint32_t index, Node<R3>* q[4]) {
  const std::string lineText = fc_daf::formatCount(entry.line);
  if (entry.cornerCount == 3) {
    Face<R3>* face = addTriangle(q[0], q[1], q[2]);
    if (face == nullptr) {
      common::warn("*.obj file reading: unable to create triangle face (line " + lineText + ")");
      return false;
    }
    face->group = entry.group;
    face->material = entry.material;
    entry.face = face;
    faceIndex_.emplace_back(face, index);
    return true;
  }
  // The triangles (d, d+1, d+2) and (d+2, d+3, d) share the diagonal q[d]–q[d+2]; for d = 1 they
  // are (q1, q2, q3) and (q3, q0, q1).
  const int d = fc_tpl2::chooseQuadDiagonal(q[0]->point, q[1]->point, q[2]->point, q[3]->point);
  const auto refuse = [&] { common::warn("*.obj file reading: unable to create quadrilateral face (line " + lineText + ")"); };
  Face<R3>* first = addTriangle(q[d], q[d + 1], q[(d + 2) % 4]);
  if (first == nullptr) {
    refuse();
    return false;
  }
  Face<R3>* second = addTriangle(q[(d + 2) % 4], q[(d + 3) % 4], q[d]);
  if (second == nullptr) {
    refuse();
    // A refused quad deletes its triangles; the node lock set in read keeps this from removing
    // nodes.
    delete first;
    return false;
  }
  // Joining across the diagonal gives the lead face stored in entry.face; both triangles map to
  // the same entry index.
  Face<R3>* lead = quad::joinOnEdge(q[d], q[(d + 2) % 4]);
  if (lead == nullptr) {
    refuse();
    delete first;
    delete second;
    return false;
  }
  entry.face = lead;
  for (Face<R3>* face : {first, second}) {
    face->group = entry.group;
    face->material = entry.material;
    faceIndex_.emplace_back(face, index);
  }
  return true;
}

void ObjReader::buildFaces() {
  common::PolygonOrientation orientation;
  // Every buildable polygon is gathered before decide, so the choice of turns sees all of them.
  orientation.reserve(faces_.size());
  std::uint64_t repeated = 0;
  for (const ObjFace& entry : faces_) {
    Node<R3>* q[4];
    if (cornersOf(entry, q))
      orientation.add(q, entry.cornerCount);
    else if (entry.cornerCount != 0)
      ++repeated;
  }
  orientation.decide();
  std::uint64_t flipped = 0;
  std::size_t polygon = 0;
  for (std::uint32_t index = 0; index < faces_.size(); ++index) {
    ObjFace& entry = faces_[index];
    Node<R3>* q[4];
    if (!cornersOf(entry, q)) continue;
    // polygon advances only for entries cornersOf accepts, in the same order as the first loop, so
    // it matches the order given to add.
    const bool turned = orientation.turned(polygon++);
    if (turned) fc_mesh::flipElementNodes(entry.cornerCount, q);
    // Only turned polygons that were actually built are counted.
    if (buildEntry(entry, index, q)) flipped += turned;
  }
  if (repeated > 0)
    common::warn("*.obj file reading: " + fc_daf::formatCount(repeated) +
                 " faces skipped, their corners are not distinct vertices");
  common::reportFlipped("*.obj file reading: ", flipped);
}

void ObjReader::markNormalBreaks() {
  // Sorting by face pointer lets entryOf binary-search; a quad adds two pairs with the same index.
  std::sort(faceIndex_.begin(), faceIndex_.end());
  const auto entryOf = [&](const Face<R3>* face) -> const ObjFace* {
    const auto it = std::lower_bound(faceIndex_.begin(), faceIndex_.end(), std::make_pair(face, std::uint32_t{0}));
    return it != faceIndex_.end() && it->first == face ? &faces_[it->second] : nullptr;
  };
  // The normal index of the entry's corner at the node (vertices are never
  // merged, so a node is one vertex).
  const auto normalAt = [&](const ObjFace* entry, const Node<R3>* node) {
    for (int k = 0; k < entry->cornerCount; ++k)
      if (nodes_[entry->corners[k].vertex - 1] == node) return entry->corners[k].normal;
    return 0;
  };
  // Already-marked edges, boundary edges and a quad's own diagonal are skipped.
  for (const auto& [constFace, index] : faceIndex_) {
    Face<R3>* f = const_cast<Face<R3>*>(constFace);
    for (int i = 0; i < 3; ++i) {
      Face<R3>* g = f->neighbours[i].face;
      if ((f->edgeMarks[i] & MARK_RIDGE_USER) || g == nullptr || g == common::quadPartner(f)) continue;
      const ObjFace* other = entryOf(g);
      if (other == nullptr) continue;
      bool brk = false;
      // A break needs both faces to give a normal index at the same endpoint, with the two indices
      // different. Normals 2 and 5 at one end mark a ridge, while 0 on either side never does.
      // Indices are compared, not vectors.
      for (int end = 0; end < 2 && !brk; ++end) {
        const Node<R3>* node = f->cornerNode((i + end) % 3);
        const int a = normalAt(&faces_[index], node);
        const int b = normalAt(other, node);
        brk = a >= 1 && b >= 1 && a != b;
      }
      if (!brk) continue;
      // The mark goes on both sides, using neighbours[i].edge for g's edge number, so g's own
      // visit skips this edge.
      f->edgeMarks[i] |= MARK_RIDGE_USER;
      g->edgeMarks[f->neighbours[i].edge] |= MARK_RIDGE_USER;
    }
  }
}

void ObjReader::markGroupBorders() {
  if (surface_->faces->children() == nullptr) return;
  for (DE* child : *surface_->faces->children()) {
    Face<R3>* f = static_cast<Face<R3>*>(child);
    for (int i = 0; i < 3; ++i) {
      Face<R3>* g = f->neighbours[i].face;
      if ((f->edgeMarks[i] & MARK_FEATURE_USER) || g == nullptr || g == common::quadPartner(f)) continue;
      // Edges where pair16Differ returns false for the two (group, material) pairs stay unmarked;
      // the others get the feature mark on both sides.
      if (!de::pair16Differ({f->group, f->material}, {g->group, g->material})) continue;
      f->edgeMarks[i] |= MARK_FEATURE_USER;
      g->edgeMarks[f->neighbours[i].edge] |= MARK_FEATURE_USER;
    }
  }
}

bool ObjReader::read(const std::string& path, std::list<DE*>& objects) {
  // objects is emptied first, so the caller gets an empty list on any failure.
  objects.clear();
  if (!fc_io::readFile(path, fc_io::READ_TEXT, buffer_)) return false;
  firstPass();
  if (!secondPass()) return false;
  // Swapping with an empty vector releases the file text before building.
  std::vector<char>().swap(buffer_);
  // A file that yields no face is not read; one without a line of data is
  // empty.
  const auto noFace = [this] {
    common::warn(dataLines_ == 0 ? "*.obj file is empty" : "*.obj file holds no face");
    return false;
  };
  if (faces_.empty()) return noFace();

  // surface_ owns the surface until release, so an early return or an exception frees it.
  surface_ = std::make_unique<Facet<R3>>();
  nodes_.reserve(points_.size());
  for (const R3& p : points_) {
    Node<R3>* node = surface_->nodes->addNode(p, 2);
    if (node == nullptr) fc_out_log::fail();
    // Locked while faces come and go, so that a refused quad does not take
    // the nodes of later faces with it.
    node->mark |= MARK_AUTODELETE_LOCK;
    nodes_.push_back(node);
  }
  buildFaces();
  // The lock is removed only after every face is built; each node is then handed to
  // deleteNodeIfFree.
  for (Node<R3>* node : nodes_) node->mark &= ~MARK_AUTODELETE_LOCK;
  for (Node<R3>* node : nodes_) fc_link::deleteNodeIfFree(node);
  // A file whose entries were all refused also counts as holding no face.
  if (surface_->faces->childCount() == 0) return noFace();
  // Normal breaks are checked only when the file has vn lines, and borders only when a group or
  // material was registered.
  if (normalCount_ > 0) markNormalBreaks();
  if (!aux_.groups.empty() || !aux_.materials.empty()) markGroupBorders();
  surface_->aux = aux_;
  // Ownership of the surface passes to the caller through objects.
  objects.push_back(surface_.release());
  return true;
}

}  // namespace

bool readObj(const std::string& path, std::list<DE*>& objects) {
  try {
    // A fresh reader for each call keeps no state between files; exceptions are rethrown with this
    // reader's tag.
    ObjReader reader;
    return reader.read(path, objects);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.1311512");
  }
}

}  // namespace fc_io_de::mesh_fc
