#include "surface/topology/near_region.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/out_log.h"

namespace fc_tpl2::crossing {

namespace {

// A cell's key hashed to one of `size` slots (a power of two, at least 2).
// The top bits of the product are taken, as they mix every bit of the key:
// its low bits leave out the key's first index, and all the cells of a row
// along that axis would pile up in one run of slots.
std::size_t cellSlot(std::uint64_t key, std::size_t size) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(size)));
}

// The cells of the reach measure: a face is filed in every cell of a grid
// of the reach's width that it meets, and each cell keeps the sum of its
// faces' normals weighted by their areas, and their area. The sum's
// direction is where the surface in the cell looks: noise on a scanned
// surface (small faces turned every way about a smooth one) evens out,
// while two sheets in one cell, the rim of a wall or the side of a needle
// cancel most of it.
class ReachCells {
 public:
  // False when the surface is too large for the grid at this width (more
  // than 2^21 cells along an axis, or faces that would be cut into more
  // pieces than four for each face and the least of 2^22 and mostPieces),
  // or a face has no area: such a surface is taken as within reach of
  // itself. Only the faces that files(corners) keeps are filed; the grid's
  // origin is the corner of the whole surface's box all the same, so that
  // grids of one surface at widths a power of two apart nest.
  template <class Files>
  bool build(const Facet<R3>& facet, double width, double mostPieces, Files&& files) {
    width_ = width;
    const de_list* list = facet.faces->children();
    if (list == nullptr) return true;
    // The box of the whole surface, and the pieces the faces filed are cut
    // into, about two for each square of the width their area covers, in
    // one pass over the faces. A run at sizes the width long makes about as
    // many faces, so more pieces than its face budget (mostPieces) are
    // sizes it does not mesh: it stops at the budget first.
    bool first = true;
    double pieces = 0.0;
    filed_.assign(list->count, 0);  // whether each face is filed, asked once
    std::size_t at = 0;
    for (DE* child : *list) {
      const Face<R3>* face = static_cast<const Face<R3>*>(child);
      const R3 p[3] = {face->cornerNode(0)->point, face->cornerNode(1)->point, face->cornerNode(2)->point};
      if (first) {
        lo_ = hi_ = p[0];
        first = false;
      }
      for (int i = 0; i < 3; ++i) {
        lo_ = R3{std::min(lo_.x, p[i].x), std::min(lo_.y, p[i].y), std::min(lo_.z, p[i].z)};
        hi_ = R3{std::max(hi_.x, p[i].x), std::max(hi_.y, p[i].y), std::max(hi_.z, p[i].z)};
      }
      if (!(filed_[at++] = files(p))) continue;
      const R3 n = fc_math::cross(fc_math::sub(p[1], p[0]), fc_math::sub(p[2], p[0]));
      pieces += fc_math::length(n) / (width_ * width_) + 1.0;
    }
    for (const double extent : {hi_.x - lo_.x, hi_.y - lo_.y, hi_.z - lo_.z})
      if (!(extent / width_ < double(kAxisCells - 4))) return false;
    if (!(pieces <= std::max(4.0 * double(list->count), std::min(mostPieces, double(kMostPieces))))) return false;
    cells_.clear();
    index_.assign(std::size_t{1} << 12, -1);
    at = 0;
    for (DE* child : *list) {
      const Face<R3>* face = static_cast<const Face<R3>*>(child);
      if (!filed_[at++]) continue;
      const R3 p[3] = {face->cornerNode(0)->point, face->cornerNode(1)->point, face->cornerNode(2)->point};
      // A face is filed in the cells of its box, or of the boxes of pieces
      // of it no wider than a cell, each with the normal of its area.
      // The pieces waiting, as a stack in pieces_ (kept at its size: a face
      // is cut into hundreds of pieces, each pushed and popped once).
      std::size_t waiting = 0;
      const auto push = [&](const Piece& piece) {
        if (waiting == pieces_.size()) pieces_.resize(2 * waiting + 16);
        pieces_[waiting++] = piece;
      };
      push(Piece{p[0], p[1], p[2]});
      while (waiting > 0) {
        const Piece piece = pieces_[--waiting];
        R3 lo, hi;
        triangleBounds(piece.p, lo, hi);
        const Ijk a = cellOf(lo), b = cellOf(hi);
        if ((b.i - a.i) + (b.j - a.j) + (b.k - a.k) > 3) {
          // Halved across its longest edge: a long, narrow face is cut
          // along its length only.
          int longest = 0;
          double most = -1.0;
          for (int e = 0; e < 3; ++e) {
            const double l = fc_math::length(fc_math::sub(piece.p[(e + 1) % 3], piece.p[e]));
            if (l > most) {
              most = l;
              longest = e;
            }
          }
          const R3& from = piece.p[longest];
          const R3& to = piece.p[(longest + 1) % 3];
          const R3& apex = piece.p[(longest + 2) % 3];
          const R3 middle = fc_math::scale(0.5, fc_math::add(from, to));
          push(Piece{from, middle, apex});
          push(Piece{middle, to, apex});
          continue;
        }
        const R3 normal = fc_math::cross(fc_math::sub(piece.p[1], piece.p[0]), fc_math::sub(piece.p[2], piece.p[0]));
        if (!std::isfinite(normal.x + normal.y + normal.z)) return false;
        const double area = fc_math::length(normal);
        for (std::int64_t i = a.i; i <= b.i; ++i)
          for (std::int64_t j = a.j; j <= b.j; ++j)
            for (std::int64_t k = a.k; k <= b.k; ++k) {
              Cell& cell = cellAt(keyOf(Ijk{i, j, k}));
              cell.sum = fc_math::add(cell.sum, normal);
              cell.area += area;
            }
      }
    }
    for (Cell& cell : cells_) {
      const double length = fc_math::length(cell.sum);
      // Faces that look every way (cancelling more than half of their
      // area) have no direction of their own: the cell fails every block.
      if (length >= kCoherent * cell.area && length > 0.0) cell.axis = fc_math::divScalar(cell.sum, length);
      else cell.coherent = false;
    }
    return true;
  }

  // The cells with faces, of those asks(key) keeps, around which the
  // cells' directions do not all lie within the cone of one direction;
  // false once they are more than most.
  template <class Asks>
  bool hotCells(std::vector<std::uint64_t>& hot, std::size_t most, Asks&& asks) {
    for (const Cell& cell : cells_)
      if (asks(cell.key) && !oneSheetAround(cell.key)) {
        hot.push_back(cell.key);
        if (hot.size() > most) return false;
      }
    return true;
  }

  std::size_t cellCount() const { return cells_.size(); }
  // Whether the surface meets the cell of the key.
  bool meetsSurface(std::uint64_t key) const { return find(key) != nullptr; }
  // The key of the cell a point of the surface lies in.
  std::uint64_t keyAt(const R3& p) const { return keyOf(cellOf(p)); }
  double width() const { return width_; }
  const R3& origin() const { return lo_; }

  struct Ijk {
    std::int64_t i, j, k;
  };
  static constexpr std::int64_t kAxisCells = std::int64_t{1} << 21;
  static constexpr std::int64_t kMostPieces = std::int64_t{1} << 22;
  static Ijk ijkOf(std::uint64_t key) {
    return Ijk{static_cast<std::int64_t>(key >> 42), static_cast<std::int64_t>((key >> 21) & (kAxisCells - 1)),
               static_cast<std::int64_t>(key & (kAxisCells - 1))};
  }
  static std::uint64_t keyOf(const Ijk& c) {
    return (static_cast<std::uint64_t>(c.i) << 42) | (static_cast<std::uint64_t>(c.j) << 21) |
           static_cast<std::uint64_t>(c.k);
  }

 private:
  struct Piece {
    R3 p[3];
  };
  struct Cell {
    std::uint64_t key = 0;
    R3 sum{};  // of its faces' normals, weighted by their areas
    double area = 0.0;  // twice their area
    R3 axis{};  // the sum's direction
    bool coherent = true;
  };

  // Half the faces' area may cancel in a cell and leave it a direction:
  // the rim of a solid as thick as the cell (its faces turning through 180
  // degrees keep 2 / pi of their area) and a corner of three faces at right
  // angles (1 / sqrt 3) keep theirs, two sheets facing each other do not.
  static constexpr double kCoherent = 0.5;

  // The cell of a point of the surface (of a face or of a piece of one,
  // never below the corner lo_ of the surface's box): its quotients are
  // never negative, so that their floors are their integer parts.
  Ijk cellOf(const R3& p) const {
    // Shifted by one, so that the cells around every cell have indices too.
    return Ijk{static_cast<std::int64_t>((p.x - lo_.x) / width_) + 1,
               static_cast<std::int64_t>((p.y - lo_.y) / width_) + 1,
               static_cast<std::int64_t>((p.z - lo_.z) / width_) + 1};
  }
  std::size_t home(std::uint64_t key) const { return cellSlot(key, index_.size()); }
  // The cell of the key, added with no faces when it has none yet. The
  // cells are summed as the faces are filed, so the measure holds a cell
  // for each cell the surface meets, not an entry for each filing. The
  // look-up is asked for every filing, the addition once for each cell.
  Cell& cellAt(std::uint64_t key) {
    for (std::size_t slot = home(key);; slot = (slot + 1) & (index_.size() - 1)) {
      const std::int32_t c = index_[slot];
      if (c < 0) return added(key, slot);
      if (cells_[static_cast<std::size_t>(c)].key == key) return cells_[static_cast<std::size_t>(c)];
    }
  }
  [[gnu::noinline]] Cell& added(std::uint64_t key, std::size_t slot) {
    if (2 * (cells_.size() + 1) > index_.size()) {
      index_.assign(2 * index_.size(), -1);
      for (std::size_t c = 0; c < cells_.size(); ++c) {
        std::size_t at = home(cells_[c].key);
        while (index_[at] >= 0) at = (at + 1) & (index_.size() - 1);
        index_[at] = static_cast<std::int32_t>(c);
      }
      return cellAt(key);
    }
    index_[slot] = static_cast<std::int32_t>(cells_.size());
    Cell cell;
    cell.key = key;
    cells_.push_back(cell);
    return cells_.back();
  }
  const Cell* find(std::uint64_t key) const {
    for (std::size_t slot = home(key);; slot = (slot + 1) & (index_.size() - 1)) {
      const std::int32_t c = index_[slot];
      if (c < 0) return nullptr;
      if (cells_[static_cast<std::size_t>(c)].key == key) return &cells_[static_cast<std::size_t>(c)];
    }
  }

  bool oneSheetAround(std::uint64_t centre) {
    directions_.clear();
    const Ijk c = ijkOf(centre);
    R3 sum{};
    for (int di = -1; di <= 1; ++di)
      for (int dj = -1; dj <= 1; ++dj)
        for (int dk = -1; dk <= 1; ++dk)
          if (const Cell* cell = find(keyOf(Ijk{c.i + di, c.j + dj, c.k + dk}))) {
            if (!cell->coherent) return false;
            directions_.push_back(cell->axis);
            sum = fc_math::add(sum, cell->sum);
          }
    if (directions_.empty()) return true;  // no face within reach
    const double length = fc_math::length(sum);
    if (!(length > 0.0)) return false;
    R3 a = fc_math::divScalar(sum, length);
    // Two directions more than twice the cone's angle apart fit in no
    // cone: the one farthest from the mean, and the one farthest from it.
    const R3 first = farthestFrom(a);
    if (fc_math::dot(first, farthestFrom(first)) < kCosTwiceCone) return false;
    // Else the direction is moved, a step at a time, toward the one that
    // looks farthest from it; it settles near the middle of the narrowest
    // cone of the block's directions (a crease or a corner). (The first
    // step's is the one just found.)
    for (int step = 0; step < 32; ++step) {
      const R3 farthest = step == 0 ? first : farthestFrom(a);
      if (fc_math::dot(farthest, a) >= kCosCone) return true;
      const R3 moved = fc_math::add(a, fc_math::mulScalar(fc_math::sub(farthest, a), 1.0 / double(step + 2)));
      const double l = fc_math::length(moved);
      if (!(l > 0.0)) return false;
      a = fc_math::divScalar(moved, l);
    }
    return false;
  }

  // The direction of the block's cells that looks farthest from d.
  R3 farthestFrom(const R3& d) const {
    R3 farthest = d;
    double worst = 2.0;
    for (const R3& n : directions_) {
      const double c = fc_math::dot(n, d);
      if (c < worst) {
        worst = c;
        farthest = n;
      }
    }
    return farthest;
  }

  static inline const double kCosCone = std::cos(kWatchedConeDegrees * 3.141592653589793 / 180.0);
  static inline const double kCosTwiceCone = std::cos(2.0 * kWatchedConeDegrees * 3.141592653589793 / 180.0);

  double width_ = 1.0;
  R3 lo_{}, hi_{};
  std::vector<Cell> cells_;
  std::vector<std::int32_t> index_;  // a cell's key hashed to its place
  std::vector<R3> directions_;       // scratch: of a block's cells
  std::vector<Piece> pieces_;        // scratch
  std::vector<char> filed_;          // scratch: of the faces, in their order
};

// Cells first..last (per axis, inclusive) as bits, the third axis fastest:
// one test a cell where a search of the keys takes a dozen.
struct CellBox {
  std::int64_t first[3] = {0, 0, 0};
  std::int64_t last[3] = {-1, -1, -1};

  static CellBox over(const std::int64_t (&first)[3], const std::int64_t (&last)[3]) {
    return CellBox{{first[0], first[1], first[2]}, {last[0], last[1], last[2]}};
  }
  // The box of the keys' cells (keys not empty).
  static CellBox of(const std::vector<std::uint64_t>& keys) {
    CellBox box;
    for (int d = 0; d < 3; ++d) {
      box.first[d] = ReachCells::kAxisCells;
      box.last[d] = -1;
    }
    for (const std::uint64_t key : keys) {
      const ReachCells::Ijk c = ReachCells::ijkOf(key);
      const std::int64_t at[3] = {c.i, c.j, c.k};
      for (int d = 0; d < 3; ++d) {
        box.first[d] = std::min(box.first[d], at[d]);
        box.last[d] = std::max(box.last[d], at[d]);
      }
    }
    return box;
  }
  // The cells it holds, or more than most when that is past most.
  std::int64_t cells(std::int64_t most) const {
    std::int64_t count = 1;
    for (int d = 0; d < 3; ++d) count = count <= most ? count * (last[d] - first[d] + 1) : count;
    return count;
  }
  // The place of cell (i, j, k) in its bits (the cell within the box).
  std::uint64_t bit(std::int64_t i, std::int64_t j, std::int64_t k) const {
    return static_cast<std::uint64_t>(((i - first[0]) * (last[1] - first[1] + 1) + (j - first[1])) *
                                          (last[2] - first[2] + 1) +
                                      (k - first[2]));
  }
  // The keys' cells (all within the box) as its bits.
  std::vector<std::uint64_t> bitsOf(const std::vector<std::uint64_t>& keys, std::int64_t cellCount) const {
    std::vector<std::uint64_t> bits(static_cast<std::size_t>((cellCount + 63) / 64), 0);
    for (const std::uint64_t key : keys) {
      const ReachCells::Ijk c = ReachCells::ijkOf(key);
      const std::uint64_t at = bit(c.i, c.j, c.k);
      bits[at >> 6] |= std::uint64_t{1} << (at & 63);
    }
    return bits;
  }
};

// The floor of a quotient well within the range of the integers.
std::int64_t floorOf(double x) {
  auto a = static_cast<std::int64_t>(x);
  a -= static_cast<double>(a) > x;
  return a;
}

}  // namespace

NearRegion NearRegion::everywhere() {
  NearRegion region;
  region.everywhere_ = true;
  return region;
}

// A box less than one and a half cells across (whose cells below cannot
// pass 125) and half a cell or more beyond the bounds, or clearly apart
// from the region, gets the answer its cells would give: meets turns it
// away before its cells are worked out.
bool NearRegion::meetsCells(const R3& lo, const R3& hi) const {
  if (isEmpty()) return false;
  const double l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
  std::int64_t from[3], to[3];
  const double o[3] = {origin_.x, origin_.y, origin_.z};
  if (!bits_.empty() && lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z) {
    // Most boxes asked near the region have a cell of it (or one beside
    // it) at their low corner, and the answer is yes whatever the rest of
    // the box holds: that cell alone first.
    std::int64_t c[3];
    bool inBounds = true;
    for (int d = 0; d < 3 && inBounds; ++d) {
      const double x = (l[d] - o[d]) / width_;
      if (!(x >= -1.0 && x < double(ReachCells::kAxisCells - 1))) {
        inBounds = false;
        break;
      }
      // The key's index is one past the floor (as below).
      c[d] = floorOf(x) + 1;
      inBounds = c[d] >= first_[d] && c[d] <= last_[d];
    }
    if (inBounds) {
      const std::uint64_t at = CellBox::over(first_, last_).bit(c[0], c[1], c[2]);
      if ((bits_[at >> 6] >> (at & 63)) & 1) return true;
    }
  }
  std::int64_t cells = 1;
  for (int d = 0; d < 3; ++d) {
    // The box's own cells, counted one cell wider on every side. The
    // surface the edits leave strays from the input's (by far less than a
    // cell) into cells beside those the input met: the slots hold the
    // empty cells beside the region too.
    const double x = (l[d] - o[d]) / width_, y = (h[d] - o[d]) / width_;
    if (x >= -4.0 && y >= -4.0 && x < double(ReachCells::kAxisCells) && y < double(ReachCells::kAxisCells)) {
      // Within the grid (as nearly every box asked is), the same in
      // integers: the floors of so small a quotient are its truncations,
      // less one below a negative fraction.
      const std::int64_t a = floorOf(x), b = floorOf(y) + 2;
      if (b < a) return true;
      if (b < 0 || a >= ReachCells::kAxisCells) return false;
      cells *= std::min(b, ReachCells::kAxisCells - 1) - std::max<std::int64_t>(a, 0) + 1;
      if (cells > 125) return true;
      from[d] = std::max<std::int64_t>(a + 1, 0);
      to[d] = std::min(b - 1, ReachCells::kAxisCells - 1);
      if (from[d] > to[d]) return false;
      continue;
    }
    const double a = std::floor(x), b = std::floor(y) + 2.0;
    if (!(a <= b)) return true;  // not a number: taken as near
    if (b < 0.0 || a >= double(ReachCells::kAxisCells)) return false;
    cells *= static_cast<std::int64_t>(std::min(b, double(ReachCells::kAxisCells - 1)) - std::max(a, 0.0)) + 1;
    // A box across many cells (a face far larger than the sizes) is
    // taken as near rather than looked at cell by cell.
    if (cells > 125) return true;
    from[d] = static_cast<std::int64_t>(std::max(a + 1.0, 0.0));
    to[d] = static_cast<std::int64_t>(std::min(b - 1.0, double(ReachCells::kAxisCells - 1)));
    if (from[d] > to[d]) return false;
  }
  // Only the box's cells within the region's bounds can hold its keys.
  for (int d = 0; d < 3; ++d) {
    from[d] = std::max(from[d], first_[d]);
    to[d] = std::min(to[d], last_[d]);
    if (from[d] > to[d]) return false;
  }
  if (bits_.empty()) {
    for (std::int64_t i = from[0]; i <= to[0]; ++i)
      for (std::int64_t j = from[1]; j <= to[1]; ++j)
        for (std::int64_t k = from[2]; k <= to[2]; ++k)
          if (holds(ReachCells::keyOf(ReachCells::Ijk{i, j, k}))) return true;
    return false;
  }
  // The bits of each row along the third axis, a word at a time (most
  // boxes asked are a row or two of one to three cells, in one word).
  const CellBox box = CellBox::over(first_, last_);
  const auto count = static_cast<std::uint64_t>(to[2] - from[2] + 1);
  for (std::int64_t i = from[0]; i <= to[0]; ++i)
    for (std::int64_t j = from[1]; j <= to[1]; ++j) {
      std::uint64_t at = box.bit(i, j, from[2]);
      for (std::uint64_t left = count; left > 0;) {
        const std::uint64_t offset = at & 63, take = std::min<std::uint64_t>(64 - offset, left);
        const std::uint64_t mask = (take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1) << offset;
        if (bits_[at >> 6] & mask) return true;
        at += take;
        left -= take;
      }
    }
  return false;
}

void NearRegion::markReach(const std::vector<std::uint64_t>& cells) {
  std::int64_t words = 1;
  for (int d = 0; d < 3; ++d) {
    reachFirst_[d] = first_[d] - 4;
    reachCount_[d] = last_[d] - first_[d] + 7;
  }
  rowWords_ = (reachCount_[2] + 63) / 64;
  for (const std::int64_t count : {reachCount_[0], reachCount_[1], rowWords_})
    words = words <= kMostBits / 64 ? words * count : words;
  if (words > kMostBits / 64) return;
  perWidth_ = 1.0 / width_;
  const std::int64_t slab = reachCount_[1] * rowWords_;
  std::vector<std::uint64_t> bits(static_cast<std::size_t>(words), 0);
  const auto set = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
    bits[static_cast<std::size_t>(i * slab + j * rowWords_ + (k >> 6))] |= std::uint64_t{1} << (k & 63);
  };
  // Cell c is marked where a cell n of the region lies within c - 1 to
  // c + 3: c from n - 3 to n + 1, along the third axis first, then the
  // rows along the second and the slabs along the first.
  for (const std::uint64_t key : cells) {
    const ReachCells::Ijk n = ReachCells::ijkOf(key);
    for (std::int64_t k = n.k - 3; k <= n.k + 1; ++k)
      set(n.i - reachFirst_[0], n.j - reachFirst_[1], k - reachFirst_[2]);
  }
  const auto spread = [&](std::int64_t lines, std::int64_t lineWords, std::int64_t groups, std::int64_t groupWords) {
    std::vector<std::uint64_t> was(static_cast<std::size_t>(lines * lineWords));
    for (std::int64_t g = 0; g < groups; ++g) {
      std::uint64_t* const at = bits.data() + g * groupWords;
      std::copy(at, at + lines * lineWords, was.begin());
      for (std::int64_t line = 0; line < lines; ++line)
        for (std::int64_t from = std::max<std::int64_t>(line - 1, 0); from <= std::min(line + 3, lines - 1); ++from)
          for (std::int64_t w = 0; w < lineWords; ++w)
            at[line * lineWords + w] |= was[static_cast<std::size_t>(from * lineWords + w)];
    }
  };
  spread(reachCount_[1], rowWords_, reachCount_[0], slab);
  spread(reachCount_[0], slab, 1, 0);
  reach_ = std::move(bits);
}

bool NearRegion::holds(std::uint64_t key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = cellSlot(key, slots_.size());;
       slot = (slot + 1) & mask) {
    if (slots_[slot] == kNoKey) return false;
    if (slots_[slot] == key) return true;
  }
}

namespace {

// The cells and those beside them, sorted.
std::vector<std::uint64_t> withNeighbours(const std::vector<std::uint64_t>& keys) {
  std::vector<std::uint64_t> near;
  near.reserve(27 * keys.size());
  for (const std::uint64_t key : keys) {
    const ReachCells::Ijk c = ReachCells::ijkOf(key);
    for (int di = -1; di <= 1; ++di)
      for (int dj = -1; dj <= 1; ++dj)
        for (int dk = -1; dk <= 1; ++dk)
          near.push_back(ReachCells::keyOf(ReachCells::Ijk{c.i + di, c.j + dj, c.k + dk}));
  }
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  return near;
}

// The cells and those beside them that the surface does not meet, sorted.
// A cell beside them that the surface meets is clear, or holds parts too
// far apart for an edit to take one through the other: an edit there
// folds the surface only against faces beside its own. The surface the
// edits leave strays from the input's (by far less than a cell) into cells
// the input did not meet, where nothing was measured.
std::vector<std::uint64_t> withEmptyNeighbours(const std::vector<std::uint64_t>& keys, const ReachCells& cells) {
  std::vector<std::uint64_t> near = withNeighbours(keys);
  std::vector<std::uint64_t> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  std::erase_if(near, [&](std::uint64_t key) {
    return cells.meetsSurface(key) && !std::binary_search(sorted.begin(), sorted.end(), key);
  });
  return near;
}

// A block of 3x3x3 cells finds two parts up to three cells apart, while
// only parts within a small share of a size have been seen to draw a
// refusal: a wall two sizes thick would be watched along its length. The
// hot cells are measured again at half the width, from the faces in or
// beside them only, and a cell is kept when a finer cell inside it is hot
// too. Two parts within half a cell of each other lie in neighbouring
// finer cells, which the finer blocks catch; parts a cell and a half or
// more apart are in no finer block together. The faces filed are all
// those within two finer cells of a kept cell, so its finer blocks see
// what a measure of the whole surface would. Where the finer measure
// cannot be made (too many pieces), the cells stay as they are.
void keepCellsWithCloseParts(const Facet<R3>& facet, const ReachCells& coarse, double mostPieces,
                             std::vector<std::uint64_t>& hot) {
  if (hot.empty()) return;
  const std::vector<std::uint64_t> around = withNeighbours(hot);
  // Those cells as bits over their bounds (one test a cell, where the
  // search of the sorted keys takes a dozen), unless the bounds hold more
  // cells than a region keeps bits for (8 MB).
  const CellBox box = CellBox::of(around);
  const std::int64_t cellCount = box.cells(NearRegion::kMostBits);
  std::vector<std::uint64_t> bits;
  if (cellCount <= NearRegion::kMostBits) bits = box.bitsOf(around, cellCount);
  const auto inAround = [&](const ReachCells::Ijk& c) {
    if (bits.empty()) return std::binary_search(around.begin(), around.end(), ReachCells::keyOf(c));
    if (c.i < box.first[0] || c.i > box.last[0] || c.j < box.first[1] || c.j > box.last[1] || c.k < box.first[2] ||
        c.k > box.last[2])
      return false;
    const std::uint64_t at = box.bit(c.i, c.j, c.k);
    return ((bits[at >> 6] >> (at & 63)) & 1) != 0;
  };
  const auto files = [&](const R3 (&p)[3]) {
    R3 lo, hi;
    triangleBounds(p, lo, hi);
    const ReachCells::Ijk a = ReachCells::ijkOf(coarse.keyAt(lo)), b = ReachCells::ijkOf(coarse.keyAt(hi));
    // A face across many cells is filed without looking.
    if ((b.i - a.i + 1) * (b.j - a.j + 1) * (b.k - a.k + 1) > 27) return true;
    for (std::int64_t i = a.i; i <= b.i; ++i)
      for (std::int64_t j = a.j; j <= b.j; ++j)
        for (std::int64_t k = a.k; k <= b.k; ++k)
          if (inAround(ReachCells::Ijk{i, j, k})) return true;
    return false;
  };
  ReachCells fine;
  if (!fine.build(facet, 0.5 * coarse.width(), mostPieces, files)) return;
  // A finer cell's index, less the shift of one, halved: the cell it lies
  // in (the grids share their origin, and halving the width doubles the
  // quotients exactly). Only the finer cells inside hot cells are tested;
  // those beside them were filed for their blocks.
  const auto holder = [](std::uint64_t key) {
    const ReachCells::Ijk f = ReachCells::ijkOf(key);
    return ReachCells::keyOf(ReachCells::Ijk{((f.i - 1) >> 1) + 1, ((f.j - 1) >> 1) + 1, ((f.k - 1) >> 1) + 1});
  };
  std::vector<std::uint64_t> sortedHot = hot;
  std::sort(sortedHot.begin(), sortedHot.end());
  const auto insideHot = [&](std::uint64_t key) {
    return std::binary_search(sortedHot.begin(), sortedHot.end(), holder(key));
  };
  std::vector<std::uint64_t> fineHot;
  fine.hotCells(fineHot, fine.cellCount(), insideHot);
  std::vector<std::uint64_t> holding;
  holding.reserve(fineHot.size());
  for (const std::uint64_t key : fineHot) holding.push_back(holder(key));
  std::sort(holding.begin(), holding.end());
  std::erase_if(hot, [&](std::uint64_t key) { return !std::binary_search(holding.begin(), holding.end(), key); });
}

}  // namespace

NearRegion nearRegion(const Facet<R3>& facet, double reach, double mostPieces) {
  try {
    if (!(reach > 0.0) || !std::isfinite(reach)) return NearRegion::everywhere();  // no sizes to measure by
    if (const de_list* list = facet.faces->children())
      for (DE* child : *list) {
        const Face<R3>* face = static_cast<const Face<R3>*>(child);
        for (int i = 0; i < 3; ++i)
          if (face->neighbours[i].face == nullptr) return NearRegion::everywhere();
      }
    ReachCells cells;
    if (!cells.build(facet, reach, mostPieces, [](const R3 (&)[3]) { return true; }))
      return NearRegion::everywhere();
    // Near over half of the surface, it is watched whole: looking up the
    // cells of every face would cost more than it saves.
    std::vector<std::uint64_t> hot;
    if (!cells.hotCells(hot, cells.cellCount() / 2, [](std::uint64_t) { return true; }))
      return NearRegion::everywhere();
    keepCellsWithCloseParts(facet, cells, mostPieces, hot);
    NearRegion region;
    region.width_ = cells.width();
    region.origin_ = cells.origin();
    if (!hot.empty()) {
      // The hot cells and the empty cells beside them, so that a box is
      // looked up only in the cells it meets.
      const std::vector<std::uint64_t> near = withEmptyNeighbours(hot, cells);
      const CellBox box = CellBox::of(near);
      for (int d = 0; d < 3; ++d) {
        region.first_[d] = box.first[d];
        region.last_[d] = box.last[d];
      }
      // Cell k (shifted by one) spans origin + (k - 1) width to origin + k
      // width. The half cell of margin must dwarf the rounding of those
      // sums and of the quotients meets works out: a millionth of the
      // coordinates' size leaves it some 10^9 times their rounding.
      const double o[3] = {region.origin_.x, region.origin_.y, region.origin_.z};
      const double w = region.width_;
      region.spaceBounds_ = true;
      region.smallSpan_ = 1.5 * w;
      for (int d = 0; d < 3; ++d) {
        region.below_[d] = o[d] + (double(region.first_[d]) - 1.5) * w;
        region.above_[d] = o[d] + (double(region.last_[d]) + 0.5) * w;
        region.spaceBounds_ = region.spaceBounds_ && w > 1e-6 * std::abs(o[d]) &&
                              std::isfinite(region.below_[d]) && std::isfinite(region.above_[d]);
      }
      const std::int64_t bits = box.cells(NearRegion::kMostBits);
      if (region.spaceBounds_) region.markReach(near);
      if (bits <= NearRegion::kMostBits) {
        region.bits_ = box.bitsOf(near, bits);
      } else {
        region.slots_.assign(std::size_t{4} << std::bit_width(near.size()), NearRegion::kNoKey);
        const std::size_t mask = region.slots_.size() - 1;
        for (const std::uint64_t key : near) {
          std::size_t slot = cellSlot(key, region.slots_.size());
          while (region.slots_[slot] != NearRegion::kNoKey) slot = (slot + 1) & mask;
          region.slots_[slot] = key;
        }
      }
    }
    return region;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.2407119");
  }
}

}  // namespace fc_tpl2::crossing
