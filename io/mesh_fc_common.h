#pragma once
// What the mesh file writers and readers share: a buffered text file that
// notices write failures, the coordinate format chosen by io_mesh_write_dbl,
// the quad and node-fan reads of a surface, and the warning helper of the
// readers.

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/mesh.h"

namespace fc_io_de::mesh_fc::common {

// A text file written through one large buffer. open() and close() report
// their failures as warnings naming the file.
class TextOut {
 public:
  TextOut() { buffer_.reserve(kFlushAt + 4096); }
  // Truncates the file, making a missing folder; "can't open ..." on failure.
  bool open(const std::string& path);
  TextOut& operator<<(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) flush();
    return *this;
  }
  TextOut& operator<<(char c) {
    buffer_.push_back(c);
    return *this;
  }
  TextOut& operator<<(std::int64_t value);
  TextOut& operator<<(std::uint64_t value);
  TextOut& operator<<(int value) { return *this << static_cast<std::int64_t>(value); }
  TextOut& operator<<(unsigned value) { return *this << static_cast<std::uint64_t>(value); }
  // Flushes and closes; false, with a warning, when any write failed.
  bool close();

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  void flush();
  std::ofstream stream_;
  std::string buffer_;
  std::string path_;
};

// The coordinate format of mesh files: "double" (mode 3, width 19) when
// io_mesh_write_dbl is 8, else "float" (mode 5, width 12).
struct PointFormat {
  int mode = 3;
  unsigned width = 19;
  const char* typeWord = "double";

  static PointFormat fromConfig();
  std::string text(const R3& p) const;
  // Two coordinates and " 0" for the third.
  std::string text(const R2& p) const;
};

// A face's quad partner, or null when it is in no quad.
template <class P> Face<P>* quadPartner(const Face<P>* face) { return face->quadPartner(); }
// True for a lone triangle and for the lead (smaller id) face of a quad.
template <class P> bool writesItself(const Face<P>* face) {
  const Face<P>* partner = quadPartner(face);
  return partner == nullptr || face->id < partner->id;
}
// The four corners of the quad led by face, in the quad's corner order.
void quadCorners(const Face<R3>* lead, Node<R3>* out[4]);

// A face edge counted once: it has no neighbour, or its face's id is not
// smaller than the neighbour's.
template <class P> bool ownsEdge(const Face<P>* face, int i) {
  const Face<P>* other = face->neighbours[i].face;
  return other == nullptr || face->id >= other->id;
}

// The faces around a surface node with the node's corner index in each, in
// ring order.
struct FaceCorner {
  Face<R3>* face;
  int corner;
};
void facesAround(const Node<R3>* node, std::vector<FaceCorner>& out);

// The angle-weighted mean of the unit normals of the given faces at their
// common corner node; false when it has no direction.
bool meanNormal(const std::vector<FaceCorner>& faces, R3& out);

// Node normal: the frame's normal when it has one, else the mean of its
// faces. Unlike the geometry's node normal it stores nothing in the frame:
// writing a file leaves the mesh as it was.
bool nodeNormal(const Node<R3>* node, R3& out, std::vector<FaceCorner>& scratch);

// A reader's warning (message kind 5, log and console).
void warn(const std::string& text);

// Whether the first of tokens[first, end) that does not read as a number
// spells one that is not finite ("nan", "inf", "1e400"): the readers refuse
// such a coordinate with a message of its own rather than as bad syntax.
bool firstBadNumberIsNonFinite(const std::vector<std::string>& tokens, std::size_t first, std::size_t end);

// The orientation of the polygons of a surface file, decided before any face
// is built. Files often list a few polygons the other way round. Built as
// they come, such a polygon and its neighbours clash, and whichever comes
// first in the file stays while the others are refused: the surface comes
// out open, differently for each order of the same polygons. So the readers
// gather the polygons first; within each part joined across edges that
// exactly two polygons share, the polygons are oriented alike, turning the
// fewer of them (on a tie, the turn that gives the part a positive signed
// volume: outward, for a closed part). A file whose neighbours already agree
// has nothing turned, and a polygon listed again on the same nodes keeps its
// order.
//
//   common::PolygonOrientation orientation;
//   for (...) orientation.add(corners, 3);
//   orientation.decide();
//   if (orientation.turned(i)) fc_mesh::flipElementNodes(3, corners);
class PolygonOrientation {
 public:
  void reserve(std::size_t polygons) { corners_.reserve(4 * polygons); }
  // Adds a polygon of three or four distinct nodes, in the file's corner
  // order; polygons are numbered from 0 in the order added.
  void add(Node<R3>* const* corners, int count);
  // Decides which polygons are to be built turned over.
  void decide();
  // After decide: whether polygon i is to be built turned over.
  bool turned(std::size_t polygon) const { return turned_[polygon] != 0; }

 private:
  std::size_t size() const { return corners_.size() / 4; }
  int cornerCount(std::size_t polygon) const { return corners_[4 * polygon + 3] != nullptr ? 4 : 3; }
  // The polygon's nodes as sorted addresses (0 for a triangle's fourth).
  std::array<std::uintptr_t, 4> nodeSet(std::size_t polygon) const;
  std::vector<Node<R3>*> corners_;  // four per polygon, the fourth null for a triangle
  std::vector<std::uint8_t> turned_;
};

// The readers' summary of the polygons built turned over:
// prefix + "N faces were flipped to match their neighbours"; none for 0.
void reportFlipped(const std::string& prefix, std::uint64_t count);

// The first token of the text [begin, end), split as the tokenizer of the
// readers splits lines, without copying: for scans that only need a line's
// keyword.
std::string_view firstToken(const char* begin, const char* end);

// The token equals the lower-case word, ignoring case.
bool isKey(std::string_view token, const char* word);

}  // namespace fc_io_de::mesh_fc::common

namespace fc_io_de::mesh_fc::common {

// Point numbers of nodes by id, for the writers that list nodes by position.
// Ids are usually met in ascending order, so the table is rarely sorted.
class PointNumbers {
 public:
  void add(std::uint64_t id, std::uint32_t number) { entries_.push_back({id, number}); }
  void finish();
  // The number of the node with this id; an id never added is an internal failure.
  std::uint32_t at(std::uint64_t id) const;
  void reserve(std::size_t n) { entries_.reserve(n); }

 private:
  struct Entry {
    std::uint64_t id;
    std::uint32_t number;
  };
  std::vector<Entry> entries_;
};

}  // namespace fc_io_de::mesh_fc::common
