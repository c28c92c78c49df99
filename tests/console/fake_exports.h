#pragma once
// An in-process stand-in for the library's 32 exports: two exchange buffers
// that keep what they are given and hand it back in the same order, and a
// command processor that records lines and echoes them as "[ <line>".

#include <array>
#include <map>
#include <string>
#include <vector>

#include "zentrav.h"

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

// A meshing request as the library saw it: its parameters and the console's
// scenarios at the time (usf -1 when no sizing callback was registered).
struct Meshing {
  std::string method;
  double h = 0;
  int ps = 0;
  int usf = -1;
};

// The meshing requests in order. A request succeeds unless its position
// (from 0) is failingMeshing(); a surface method then leaves one triangle in
// buffer 3, a volume method one tetrahedron in buffer 4 and an empty buffer
// 3, as the library does.
std::vector<Meshing>& meshings();
int& failingMeshing();

// A command line equal to this one is refused (empty: none).
std::string& failingCommand();

// The return set that zentrav_ReturnGet_int and _str answer from ("echo"
// aside); tests fill it.
std::map<std::string, int>& returnInts();
std::map<std::string, std::string>& returnTexts();

// The sizing callback registered last (null: none).
CallerFunction_USF_GetRatio sizingCallback();

// Empties both buffers, the records and the return set and points
// console::boundExports at the fake functions.
void install();

// Puts a ready mesh into a buffer, as a meshing run would leave it.
void setMesh(int type, std::vector<std::array<double, 3>> nodes, std::vector<Cell> cells);

}  // namespace fake_exports
