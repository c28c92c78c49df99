#pragma once
// Local numbering of a tetrahedron. Face f lies opposite node f; its nodes are
// listed so that its normal points out of a positively oriented cell.

#include <cstdint>

namespace fc_tet {
inline constexpr int faceNode[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
// Edge i of face f runs from its i-th to its (i+1)-th node.
inline constexpr int faceEdge[4][3] = {{3, 5, 4}, {2, 5, 1}, {0, 4, 2}, {1, 3, 0}};
inline constexpr int edgeNode[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
inline constexpr int nodeEdge[4][3] = {{0, 1, 2}, {0, 4, 3}, {1, 3, 5}, {2, 5, 4}};
// The local edge joining two distinct local nodes (either order); -1 on the
// diagonal. Built from edgeNode.
inline constexpr struct NodePairEdge {
  int edge[4][4] = {};
  constexpr NodePairEdge() {
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) edge[a][b] = -1;
    for (int e = 0; e < 6; ++e) {
      edge[edgeNode[e][0]][edgeNode[e][1]] = e;
      edge[edgeNode[e][1]][edgeNode[e][0]] = e;
    }
  }
} nodePairEdge{};

// For three distinct local nodes a, b, c (the face opposite the fourth):
// 0 when they follow the cyclic order of that face's row, 1 when they run
// the other way. Built from faceNode.
struct RowSides {
  std::uint8_t side[4][4][4] = {};
  constexpr RowSides() {
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b)
        for (int c = 0; c < 4; ++c) {
          side[a][b][c] = 1;
          if (a == b || b == c || a == c) continue;
          const int* row = faceNode[6 - a - b - c];
          for (int r = 0; r < 3; ++r)
            if (row[r] == a && row[(r + 1) % 3] == b && row[(r + 2) % 3] == c) side[a][b][c] = 0;
        }
  }
};
inline constexpr RowSides rowSides{};
}  // namespace fc_tet
