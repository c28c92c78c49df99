#pragma once
// The named bits of the 64-bit mark words: one word per object, one per face
// edge and one per cell face. Bit n has the value 2^n; bits 36 to 63 are unused.

#include <cstdint>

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
