#include "io/mesh_fc_common.h"

#include <charconv>
#include <cmath>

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

const char* markName(int bit) {
  // The trailing comma of bit 24 is part of its name.
  static const char* const names[kMarkBitCount] = {
      "MARK_PROTECTED",        "MARK_FIXED",             "MARK_REQUIRED",        "MARK_RIDGE",
      "MARK_RIDGECORNER",      "MARK_RIDGEPEAK",         "MARK_RIDGE4QUAD",      "MARK_AUTODELETE_LOCK",
      "MARK_AUTODISCONNECT_LOCK", "MARK_CHARMED",        "MARK_LOCAL1",          "MARK_LOCAL2",
      "MARK_LOCAL3",           "MARK_SWAP_DONE",         "MARK_TREE",            "MARK_MESH1",
      "MARK_MESH2",            "MARK_MESH3",             "MARK_SMOOTH_COLD",     "MARK_TO_DELETE",
      "MARK_ERROR_1",          "MARK_ERROR_2",           "MARK_SFACE_NONCONF",   "MARK_DIRECTIVE_EDGE",
      "MARK_STEINER_IN_EDGE,", "MARK_STEINER_IN_FACE",   "MARK_QUAD",            "MARK_SUPER_CELL_TET",
      "MARK_SUPER_CELL_HEX",   "MARK_SUPER_CELL_PRISM",  "MARK_SUPER_CELL_PYRAMID", "MARK_RIDGE_USER",
      "MARK_FEATURE_USER",     "MARK_FEATURE_AUTO",      "MARK_GLOBAL_FIXED",    "MARK_BORDER_EDGE",
  };
  if (bit < 0 || bit >= kMarkBitCount) fc_out_log::fail();
  return names[bit];
}

void quadCorners(const Face<R3>* lead, Node<R3>* out[4]) {
  const Face<R3>* partner = quadPartner(lead);
  if (partner == nullptr || partner->quadEdge < 0) fc_out_log::fail();
  const int e = lead->quadEdge;
  out[0] = lead->cornerNode((e + 1) % 3);
  out[1] = lead->cornerNode((e + 2) % 3);
  out[2] = lead->cornerNode(e);
  out[3] = partner->cornerNode((partner->quadEdge + 2) % 3);
}

void facesAround(const Node<R3>* node, std::vector<FaceCorner>& out) {
  out.clear();
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
    if (link->owner != nullptr && link->owner->typeId() == IDT_FACE)
      out.push_back(FaceCorner{static_cast<Face<R3>*>(link->owner), link->slot});
  }
}

bool meanNormal(const std::vector<FaceCorner>& faces, R3& out) {
  R3 sum{};
  for (const FaceCorner& fc : faces) {
    const R3 p = fc.face->cornerNode(fc.corner)->point;
    const R3 a = fc_math::sub(fc.face->cornerNode((fc.corner + 1) % 3)->point, p);
    const R3 b = fc_math::sub(fc.face->cornerNode((fc.corner + 2) % 3)->point, p);
    R3 unit;
    bool ok = false;
    fc_math::triangleNormal(fc.face->cornerNode(0)->point, fc.face->cornerNode(1)->point,
                            fc.face->cornerNode(2)->point, &unit, &ok);
    if (!ok) continue;
    const double angle = std::acos(fc_math::cosAngle(a, b));
    sum = fc_math::add(sum, fc_math::scale(angle, unit));
  }
  const double length = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  out = fc_math::scale(1.0 / length, sum);
  return true;
}

bool nodeNormal(const Node<R3>* node, R3& out, std::vector<FaceCorner>& scratch) {
  if (node->frame.getNormal(out)) return true;
  facesAround(node, scratch);
  return meanNormal(scratch, out);
}

void warn(const std::string& text) { fc_out_log::message(fc_out_log::MK_WARNING, text); }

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

#include "core/mark_bits.h"
#include "core/ring.h"

namespace fc_io_de::mesh_fc::common {

namespace {
void setEdgeMarkBothSides(Face<R3>* face, int i, std::uint64_t bits) {
  face->edgeMarks[i] |= bits;
  const FaceEdge across = face->neighbours[i];
  if (across.face) across.face->edgeMarks[across.edge] |= bits;
}
}  // namespace

Face<R3>* joinQuadOnEdge(Node<R3>* a, Node<R3>* b) {
  const EdgeFaces sides(a, b, 1);
  Face<R3>* f = sides.side[0].face;
  Face<R3>* g = sides.side[1].face;
  if (f == nullptr || g == nullptr || f == g) return nullptr;
  const int ef = sides.side[0].edge;
  const int eg = sides.side[1].edge;
  if (f->quadEdge >= 0 || g->quadEdge >= 0) return nullptr;
  constexpr std::uint64_t blocking = MARK_REQUIRED | MARK_RIDGE | MARK_RIDGE4QUAD | MARK_QUAD | MARK_RIDGE_USER |
                                     MARK_FEATURE_USER | MARK_FEATURE_AUTO;
  if ((f->edgeMarks[ef] | g->edgeMarks[eg]) & blocking) return nullptr;
  f->quadEdge = static_cast<std::int8_t>(ef);
  g->quadEdge = static_cast<std::int8_t>(eg);
  f->mark |= MARK_QUAD;
  g->mark |= MARK_QUAD;
  for (int i = 0; i < 3; ++i) {
    if (i != ef) setEdgeMarkBothSides(f, i, MARK_QUAD);
    if (i != eg) setEdgeMarkBothSides(g, i, MARK_QUAD);
  }
  return f->id < g->id ? f : g;
}

void markFaceAndPartner(Face<R3>* face, std::uint64_t bits) {
  face->mark |= bits;
  if (Face<R3>* partner = quadPartner(face)) partner->mark |= bits;
}

}  // namespace fc_io_de::mesh_fc::common
