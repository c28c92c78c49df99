#pragma once
// The named bits of the 64-bit mark words: one word per object, one per face
// edge and one per cell face. Bit n has the value 2^n; bits 36 to 63 are unused.
//
// The operations on marks are in core/mark.h.

#include <cstdint>
#include <string>

inline constexpr std::uint64_t MARK_PROTECTED = std::uint64_t{1} << 0;
inline constexpr std::uint64_t MARK_FIXED = std::uint64_t{1} << 1;
inline constexpr std::uint64_t MARK_REQUIRED = std::uint64_t{1} << 2;
inline constexpr std::uint64_t MARK_RIDGE = std::uint64_t{1} << 3;
inline constexpr std::uint64_t MARK_RIDGECORNER = std::uint64_t{1} << 4;
inline constexpr std::uint64_t MARK_RIDGEPEAK = std::uint64_t{1} << 5;
inline constexpr std::uint64_t MARK_RIDGE4QUAD = std::uint64_t{1} << 6;
inline constexpr std::uint64_t MARK_AUTODELETE_LOCK = std::uint64_t{1} << 7;
inline constexpr std::uint64_t MARK_AUTODISCONNECT_LOCK = std::uint64_t{1} << 8;
inline constexpr std::uint64_t MARK_CHARMED = std::uint64_t{1} << 9;
inline constexpr std::uint64_t MARK_LOCAL1 = std::uint64_t{1} << 10;
inline constexpr std::uint64_t MARK_LOCAL2 = std::uint64_t{1} << 11;
inline constexpr std::uint64_t MARK_LOCAL3 = std::uint64_t{1} << 12;
inline constexpr std::uint64_t MARK_SWAP_DONE = std::uint64_t{1} << 13;
inline constexpr std::uint64_t MARK_TREE = std::uint64_t{1} << 14;
inline constexpr std::uint64_t MARK_MESH1 = std::uint64_t{1} << 15;
inline constexpr std::uint64_t MARK_MESH2 = std::uint64_t{1} << 16;
inline constexpr std::uint64_t MARK_MESH3 = std::uint64_t{1} << 17;
inline constexpr std::uint64_t MARK_SMOOTH_COLD = std::uint64_t{1} << 18;
inline constexpr std::uint64_t MARK_TO_DELETE = std::uint64_t{1} << 19;
inline constexpr std::uint64_t MARK_ERROR_1 = std::uint64_t{1} << 20;
inline constexpr std::uint64_t MARK_ERROR_2 = std::uint64_t{1} << 21;
inline constexpr std::uint64_t MARK_SFACE_NONCONF = std::uint64_t{1} << 22;
inline constexpr std::uint64_t MARK_DIRECTIVE_EDGE = std::uint64_t{1} << 23;
inline constexpr std::uint64_t MARK_STEINER_IN_EDGE = std::uint64_t{1} << 24;
inline constexpr std::uint64_t MARK_STEINER_IN_FACE = std::uint64_t{1} << 25;
inline constexpr std::uint64_t MARK_QUAD = std::uint64_t{1} << 26;
inline constexpr std::uint64_t MARK_SUPER_CELL_TET = std::uint64_t{1} << 27;
inline constexpr std::uint64_t MARK_SUPER_CELL_HEX = std::uint64_t{1} << 28;
inline constexpr std::uint64_t MARK_SUPER_CELL_PRISM = std::uint64_t{1} << 29;
inline constexpr std::uint64_t MARK_SUPER_CELL_PYRAMID = std::uint64_t{1} << 30;
inline constexpr std::uint64_t MARK_RIDGE_USER = std::uint64_t{1} << 31;
inline constexpr std::uint64_t MARK_FEATURE_USER = std::uint64_t{1} << 32;
inline constexpr std::uint64_t MARK_FEATURE_AUTO = std::uint64_t{1} << 33;
inline constexpr std::uint64_t MARK_GLOBAL_FIXED = std::uint64_t{1} << 34;
inline constexpr std::uint64_t MARK_BORDER_EDGE = std::uint64_t{1} << 35;

inline constexpr int markBitCount = 36;

// The bits that protect an object or a cell face from the tetrahedral
// cavities and flips: on the object word for nodes, edges and cells, on the
// face word for cell faces.
inline constexpr std::uint64_t MARK_PROTECTION_MASK = MARK_PROTECTED | MARK_FIXED | MARK_REQUIRED | MARK_GLOBAL_FIXED;

namespace fc_mark {

// The names of bits 0..35, index = bit number, as the mesh files write them.
// Bit 24 is "MARK_STEINER_IN_EDGE," with its comma: files carry it so.
extern const std::string markNames[markBitCount];

// The values of the named bits: markValues[n] = 2^n.
inline constexpr std::uint64_t markValues[markBitCount] = {
    MARK_PROTECTED,        MARK_FIXED,           MARK_REQUIRED,         MARK_RIDGE,
    MARK_RIDGECORNER,      MARK_RIDGEPEAK,       MARK_RIDGE4QUAD,       MARK_AUTODELETE_LOCK,
    MARK_AUTODISCONNECT_LOCK, MARK_CHARMED,      MARK_LOCAL1,           MARK_LOCAL2,
    MARK_LOCAL3,           MARK_SWAP_DONE,       MARK_TREE,             MARK_MESH1,
    MARK_MESH2,            MARK_MESH3,           MARK_SMOOTH_COLD,      MARK_TO_DELETE,
    MARK_ERROR_1,          MARK_ERROR_2,         MARK_SFACE_NONCONF,    MARK_DIRECTIVE_EDGE,
    MARK_STEINER_IN_EDGE,  MARK_STEINER_IN_FACE, MARK_QUAD,             MARK_SUPER_CELL_TET,
    MARK_SUPER_CELL_HEX,   MARK_SUPER_CELL_PRISM, MARK_SUPER_CELL_PYRAMID, MARK_RIDGE_USER,
    MARK_FEATURE_USER,     MARK_FEATURE_AUTO,    MARK_GLOBAL_FIXED,     MARK_BORDER_EDGE,
};

}  // namespace fc_mark

// Selects mark words: with present, those having at least one of the bits;
// without, those having none. {0, false} matches every word, {0, true} none.
struct MarkFilter {
  std::uint64_t mask = 0;
  bool present = true;

  bool matches(std::uint64_t word) const { return present == ((word & mask) != 0); }
  bool operator==(const MarkFilter&) const = default;
};

// Changes mark words: sets the bits (set) or clears them.
struct MarkAction {
  std::uint64_t mask = 0;
  bool set = true;

  std::uint64_t applied(std::uint64_t word) const { return set ? (word | mask) : (word & ~mask); }
  void apply(std::uint64_t& word) const { word = applied(word); }
  // The filter of words already in this action's target state: setting, a
  // word with one of the bits; clearing, a word with none.
  MarkFilter target() const { return MarkFilter{mask, set}; }
  bool operator==(const MarkAction&) const = default;
};
