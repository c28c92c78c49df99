#include "io/mesh_fc_common.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <cmath>

#include "core/quad.h"
#include "geometry/geom_normal.h"

#include "services/config.h"
#include "services/daf.h"
#include "services/file.h"
#include "services/out_log.h"
#include "services/sys.h"

namespace fc_io_de::mesh_fc::common {

bool TextOut::open(const std::string& path) {
  path_ = path;
  if (!fc_file::openOut(1, stream_, path, std::ios_base::out | std::ios_base::trunc)) {
    fc_out_log::message(fc_out_log::MK_WARNING, "can't open \"" + path + "\" file for writing");
    return false;
  }
  return true;
}

TextOut& TextOut::operator<<(std::int64_t value) {
  char digits[24];
  const auto done = std::to_chars(digits, digits + sizeof digits, value);
  return *this << std::string_view(digits, static_cast<std::size_t>(done.ptr - digits));
}

TextOut& TextOut::operator<<(std::uint64_t value) {
  char digits[24];
  const auto done = std::to_chars(digits, digits + sizeof digits, value);
  return *this << std::string_view(digits, static_cast<std::size_t>(done.ptr - digits));
}

void TextOut::flush() {
  if (!buffer_.empty()) stream_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

bool TextOut::close() {
  flush();
  stream_.close();
  if (stream_.fail()) {
    fc_out_log::message(fc_out_log::MK_WARNING, "file " + path_ + " could not be written completely");
    return false;
  }
  return true;
}

PointFormat PointFormat::fromConfig() {
  PointFormat format;
  if (fc_sys::sysEnv().configuration.getInt("io_mesh_write_dbl", 1) != 8) {
    format.mode = 5;
    format.width = 12;
    format.typeWord = "float";
  }
  return format;
}

std::string PointFormat::text(const R3& p) const { return fc_daf::formatR3(p, 1, mode, width); }

std::string PointFormat::text(const R2& p) const { return fc_daf::formatR2(p, mode, width) + " 0"; }

void quadCorners(const Face<R3>* lead, Node<R3>* out[4]) {
  for (int i = 0; i < 4; ++i)
    if ((out[i] = quad::pairedNode(lead, i)) == nullptr) fc_out_log::fail();
}

void facesAround(const Node<R3>* node, std::vector<FaceCorner>& out) {
  out.clear();
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
    if (link->owner != nullptr && link->owner->typeId() == IDT_FACE)
      out.push_back(FaceCorner{static_cast<Face<R3>*>(link->owner), link->slot});
  }
}

bool meanNormal(const std::vector<FaceCorner>& faces, R3& out) {
  if (faces.empty()) return false;
  std::vector<Face<R3>*> list;
  list.reserve(faces.size());
  for (const FaceCorner& fc : faces) list.push_back(fc.face);
  return fc_geom_normal::nodeNormalFromFaces(*faces.front().face->cornerNode(faces.front().corner), out, &list);
}

bool nodeNormal(const Node<R3>* node, R3& out, std::vector<FaceCorner>& scratch) {
  if (node->frame.getNormal(out)) return true;
  facesAround(node, scratch);
  return meanNormal(scratch, out);
}

void warn(const std::string& text) { fc_out_log::message(fc_out_log::MK_WARNING, text); }

std::string_view firstToken(const char* begin, const char* end) {
  const auto separator = [](char c) {
    switch (c) {
      case ' ': case ',': case ';': case '(': case ')': case '\t': case '\n': case '\r': case '\v': case '\f':
        return true;
      default:
        return false;
    }
  };
  while (begin < end && separator(*begin)) ++begin;
  const char* stop = begin;
  while (stop < end && !separator(*stop)) ++stop;
  return std::string_view(begin, static_cast<std::size_t>(stop - begin));
}

bool isKey(std::string_view token, const char* word) {
  const std::size_t n = std::strlen(word);
  if (token.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(token[i])) != word[i]) return false;
  return true;
}

}  // namespace fc_io_de::mesh_fc::common

#include <algorithm>

namespace fc_io_de::mesh_fc::common {

void PointNumbers::finish() {
  const auto byId = [](const Entry& a, const Entry& b) { return a.id < b.id; };
  if (!std::is_sorted(entries_.begin(), entries_.end(), byId)) std::sort(entries_.begin(), entries_.end(), byId);
}

std::uint32_t PointNumbers::at(std::uint64_t id) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [](const Entry& e, std::uint64_t key) { return e.id < key; });
  if (it == entries_.end() || it->id != id) fc_out_log::fail();
  return it->number;
}

}  // namespace fc_io_de::mesh_fc::common

