#pragma once
// An in-process stand-in for the library's 32 exports: two exchange buffers
// that keep what they are given and hand it back in the same order, and a
// command processor that records lines and echoes them as "[ <line>".

#include <array>
#include <string>
#include <vector>

namespace fake_exports {

struct Cell {
  int code = 0;
  std::vector<unsigned> nodes;
};

struct Buffer {
  bool hasMesh = false;
  std::vector<std::array<double, 3>> nodes;
  std::vector<Cell> cells;
  // call-order state
  bool inputOpen = false, outputOpen = false;
  unsigned declaredNodes = 0, declaredCells = 0;
  std::size_t nextNode = 0, nextCell = 0;
};

// Buffer 3 (surface) or 4 (volume).
Buffer& buffer(int type);

// Lines received by zentrav_Command, in order.
std::vector<std::string>& commands();

// Empties both buffers and the command record and points
// console::boundExports at the fake functions.
void install();

// Puts a ready mesh into a buffer, as a meshing run would leave it.
void setMesh(int type, std::vector<std::array<double, 3>> nodes, std::vector<Cell> cells);

}  // namespace fake_exports
