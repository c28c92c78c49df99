#include "io/mesh_fc_common.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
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

bool firstBadNumberIsNonFinite(const std::vector<std::string>& tokens, std::size_t first, std::size_t end) {
  double value = 0;
  for (std::size_t i = first; i < end && i < tokens.size(); ++i)
    if (!fc_daf::parseDouble(tokens[i], value)) return fc_daf::isNonFiniteNumber(tokens[i]);
  return false;
}

void PolygonOrientation::add(Node<R3>* const* corners, int count) {
  if (count != 3 && count != 4) fc_out_log::fail();
  for (int k = 0; k < 4; ++k) corners_.push_back(k < count ? corners[k] : nullptr);
}

std::array<std::uintptr_t, 4> PolygonOrientation::nodeSet(std::size_t polygon) const {
  std::array<std::uintptr_t, 4> nodes;
  for (int k = 0; k < 4; ++k) nodes[k] = reinterpret_cast<std::uintptr_t>(corners_[4 * polygon + k]);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

void PolygonOrientation::decide() {
  const std::size_t n = size();
  if (n > std::numeric_limits<std::uint32_t>::max() - 1) fc_out_log::fail();
  turned_.assign(n, 0);

  // The polygon sides of every edge, the edge's ends in address order; the
  // sides of one edge come together after sorting.
  struct EdgeSide {
    std::uintptr_t low, high;
    std::uint32_t polygon;
    bool forward;  // the polygon runs from low to high
  };
  std::vector<EdgeSide> sides;
  sides.reserve(3 * n);
  for (std::size_t p = 0; p < n; ++p) {
    const int count = cornerCount(p);
    for (int k = 0; k < count; ++k) {
      const auto a = reinterpret_cast<std::uintptr_t>(corners_[4 * p + k]);
      const auto b = reinterpret_cast<std::uintptr_t>(corners_[4 * p + (k + 1) % count]);
      sides.push_back(EdgeSide{std::min(a, b), std::max(a, b), static_cast<std::uint32_t>(p), a < b});
    }
  }
  std::sort(sides.begin(), sides.end(), [](const EdgeSide& x, const EdgeSide& y) {
    if (x.low != y.low) return x.low < y.low;
    if (x.high != y.high) return x.high < y.high;
    return x.polygon < y.polygon;
  });
  const auto groupEnd = [&](std::size_t i) {
    std::size_t j = i + 1;
    while (j < sides.size() && sides[j].low == sides[i].low && sides[j].high == sides[i].high) ++j;
    return j;
  };

  // A polygon listed again on the same nodes keeps the order it is listed
  // in: the copy that runs the same way stays refused, as it always was,
  // rather than being turned into the other side of a two-faced pillow.
  // Such copies share every edge, so each edge's sides find them.
  std::vector<std::uint8_t> copy(n, 0);
  std::vector<std::pair<std::array<std::uintptr_t, 4>, std::uint32_t>> group;
  for (std::size_t i = 0; i < sides.size();) {
    const std::size_t j = groupEnd(i);
    if (j - i == 2) {
      // Two polygons on the same nodes have the same address sum; the sum
      // spares sorting for the many pairs that differ.
      const auto sum = [&](std::uint32_t p) {
        std::uintptr_t total = 0;
        for (int k = 0; k < 4; ++k) total += reinterpret_cast<std::uintptr_t>(corners_[4 * std::size_t{p} + k]);
        return total;
      };
      const std::uint32_t p = sides[i].polygon, q = sides[i + 1].polygon;
      if (sum(p) == sum(q) && nodeSet(p) == nodeSet(q)) copy[q] = 1;
    } else if (j - i > 2) {
      group.clear();
      for (std::size_t k = i; k < j; ++k) group.emplace_back(nodeSet(sides[k].polygon), sides[k].polygon);
      std::sort(group.begin(), group.end());
      for (std::size_t k = 1; k < group.size(); ++k)
        if (group[k].first == group[k - 1].first) copy[group[k].second] = 1;
    }
    i = j;
  }

  // Up to four neighbours per polygon, in polygon order, across the edges
  // that exactly two polygons share (an edge of three or more is left to
  // face creation); `same` when both run along the edge the same way, so
  // that one of them must turn. Polygon order, not node addresses, decides
  // the walk below, so the outcome follows from the file alone.
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  struct Neighbour {
    std::uint32_t polygon = kNone;
    std::uint32_t same = 0;
  };
  std::vector<Neighbour> neighbours(4 * n);
  const auto link = [&](std::uint32_t p, std::uint32_t q, bool same) {
    Neighbour* slots = &neighbours[4 * std::size_t{p}];
    if (slots[3].polygon != kNone) fc_out_log::fail();
    int k = 3;
    for (; k > 0 && slots[k - 1].polygon > q; --k) slots[k] = slots[k - 1];
    slots[k] = Neighbour{q, same ? 1u : 0u};
  };
  for (std::size_t i = 0; i < sides.size();) {
    const std::size_t j = groupEnd(i);
    const EdgeSide* pair[2];
    int count = 0;
    for (std::size_t k = i; k < j && count <= 2; ++k)
      if (!copy[sides[k].polygon]) {
        if (count < 2) pair[count] = &sides[k];
        ++count;
      }
    if (count == 2) {
      const bool same = pair[0]->forward == pair[1]->forward;
      link(pair[0]->polygon, pair[1]->polygon, same);
      link(pair[1]->polygon, pair[0]->polygon, same);
    }
    i = j;
  }
  std::vector<EdgeSide>().swap(sides);

  // Each part from its first polygon outward; a polygon met again by another
  // path (a surface that can't be oriented) keeps its first turn, and face
  // creation refuses what still clashes.
  std::vector<std::uint8_t> seen(n, 0);
  std::vector<std::uint32_t> part;
  for (std::size_t seed = 0; seed < n; ++seed) {
    if (seen[seed]) continue;
    part.clear();
    part.push_back(static_cast<std::uint32_t>(seed));
    seen[seed] = 1;
    for (std::size_t head = 0; head < part.size(); ++head) {
      const std::uint32_t p = part[head];
      for (int k = 0; k < 4; ++k) {
        const Neighbour& next = neighbours[4 * std::size_t{p} + k];
        if (next.polygon == kNone) break;
        if (seen[next.polygon]) continue;
        seen[next.polygon] = 1;
        turned_[next.polygon] = static_cast<std::uint8_t>(turned_[p] ^ next.same);
        part.push_back(next.polygon);
      }
    }
    std::size_t turnedCount = 0;
    for (std::uint32_t p : part) turnedCount += turned_[p];
    bool invert = 2 * turnedCount > part.size();
    if (2 * turnedCount == part.size()) {
      // No majority: the part faces where its signed volume is positive
      // (outward, for a closed part); a flat part keeps its first polygon.
      double volume = 0.0;
      for (std::uint32_t p : part) {
        Node<R3>* const* c = &corners_[4 * std::size_t{p}];
        double six = 0.0;
        for (int k = 1; k + 1 < cornerCount(p); ++k)
          six += fc_math::dot(c[0]->point, fc_math::cross(c[k]->point, c[k + 1]->point));
        volume += turned_[p] ? -six : six;
      }
      invert = volume < 0.0;
    }
    if (invert)
      for (std::uint32_t p : part) turned_[p] ^= 1;
  }
}

void reportFlipped(const std::string& prefix, std::uint64_t count) {
  if (count > 0) warn(prefix + fc_daf::formatCount(count) + " faces were flipped to match their neighbours");
}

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

