/*
 * Implements fake library exports that record what the console sends and replay it to the console
 * during tests. install() resets all shared state and points console::boundExports at these
 * functions. Two Buffer slots, chosen by type 3 or 4, enforce the input call order: begin, declare
 * nodes, set nodes, declare cells, set cells, end. Output calls then replay the stored nodes and
 * cells through cursors. command records each line and keeps its echo for returnGetStr. meshing
 * records the parsetSet values and the console's scenarios, then either fails at the configured
 * position or fills a buffer through setMesh.
 */
#include "console/fake_exports.h"

#include "console/binding.h"
#include "console/parametric_scenarios.h"
#include "console/sizing_scenarios.h"

namespace fake_exports {

namespace {

Buffer buffers[2];
std::vector<std::string> commandLines;
std::string echo;
std::vector<Meshing> meshingRecord;
std::string refusedLine;
int failAt = -1;
std::string method;
double size = 0;
std::map<std::string, int> ints;
std::map<std::string, std::string> texts;
CallerFunction_USF_GetRatio ratioCallback = nullptr;

// Type 3 maps to buffers[0] and type 4 to buffers[1]; any other type yields null, so the exported
// functions below return false or do nothing for it.
Buffer* find(int type) { return type == 3 || type == 4 ? &buffers[type - 3] : nullptr; }

bool command(const char*, const char* line, int) {
  commandLines.push_back(line);
  echo = std::string("[ ") + line + "\n";
  // A line is refused only when a refused line is set and matches exactly; a refused line is still
  // recorded and echoed.
  return refusedLine.empty() || line != refusedLine;
}
bool meshing() {
  // usf is recorded as -1 while no ratio callback is registered, otherwise as the console's
  // current scenario_usf.
  meshingRecord.push_back({method, size, console::scenario_ps, ratioCallback ? console::scenario_usf : -1});
  // The record is pushed before this check, so positions count every request from 0, failed ones
  // included. For example, failAt 1 fails the second request, which still appears in meshings().
  // Since size minus one is never -1 here, the default failAt fails nothing.
  if (static_cast<int>(meshingRecord.size()) - 1 == failAt) return false;
  // Any other method, including an empty one, takes the volume branch.
  if (method == "tri_orto" || method == "quad") {
    setMesh(3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{3, {0, 1, 2}}});
  } else {
    setMesh(4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{5, {0, 1, 2, 3}}});
    // A volume run leaves buffer 3 without a mesh.
    buffers[0] = Buffer{};
  }
  return true;
}

bool bufferEmpty(int type) {
  Buffer* b = find(type);
  // An unknown type reports false, since b is null.
  return b && !b->hasMesh;
}
void bufferClear(int type) {
  if (Buffer* b = find(type)) *b = Buffer{};
}

void inputBegin(int type) {
  if (Buffer* b = find(type)) {
    *b = Buffer{};
    // hasMesh is set as soon as input begins, before any node arrives.
    b->hasMesh = true;
    b->inputOpen = true;
  }
}
void inputEnd(int type) {
  if (Buffer* b = find(type)) b->inputOpen = false;
}
bool inputNodesBegin(int type, unsigned n) {
  Buffer* b = find(type);
  // Nodes can be declared once per input session, and the count must be nonzero.
  if (!b || !b->inputOpen || b->declaredNodes != 0 || n == 0) return false;
  b->declaredNodes = n;
  return true;
}
bool inputCellsBegin(int type, unsigned m) {
  Buffer* b = find(type);
  // Cells can be declared only after every declared node is set: declaring 3 nodes and setting 2
  // makes this fail.
  if (!b || !b->inputOpen || b->declaredNodes == 0 || b->nodes.size() != b->declaredNodes ||
      b->declaredCells != 0 || m == 0)
    return false;
  b->declaredCells = m;
  return true;
}
bool inputNodeSet(int type, void*, const double* xyz) {
  Buffer* b = find(type);
  if (!b || !b->inputOpen || b->nodes.size() >= b->declaredNodes) return false;
  b->nodes.push_back({xyz[0], xyz[1], xyz[2]});
  return true;
}
bool inputCellSet(int type, void*, int code, const unsigned* nodes) {
  Buffer* b = find(type);
  if (!b || !b->inputOpen || b->cells.size() >= b->declaredCells) return false;
  // Buffer 3 takes only code 3 (three nodes) and buffer 4 only code 5 (four nodes).
  if (code != (type == 3 ? 3 : 5)) return false;
  const int count = type == 3 ? 3 : 4;
  Cell cell{code, {}};
  for (int k = 0; k < count; ++k) {
    // Each index must name a node already set; on failure the buffer is unchanged, because indices
    // go into a local cell first.
    if (nodes[k] >= b->nodes.size()) return false;
    cell.nodes.push_back(nodes[k]);
  }
  b->cells.push_back(cell);
  return true;
}

bool outputBegin(int type) {
  Buffer* b = find(type);
  // Output needs a closed input session and a mesh, so it fails between inputBegin and inputEnd.
  if (!b || b->inputOpen || !b->hasMesh) return false;
  b->outputOpen = true;
  return true;
}
void outputEnd(int type) {
  if (Buffer* b = find(type)) b->outputOpen = false;
}
bool outputNodesBegin(int type, unsigned* n) {
  Buffer* b = find(type);
  if (!b || !b->outputOpen) return false;
  *n = static_cast<unsigned>(b->nodes.size());
  // Resetting the cursor lets a second pass start again from the first node.
  b->nextNode = 0;
  return true;
}
bool outputCellsBegin(int type, int* total, int* counts) {
  Buffer* b = find(type);
  if (!b || !b->outputOpen) return false;
  b->nextCell = 0;
  // With both pointers null, only the cell cursor is reset.
  if (!total && !counts) return true;
  *total = static_cast<int>(b->cells.size());
  const int first = type == 3 ? 3 : 5;
  // Surface codes 3 to 4 and volume codes 5 to 8 are tallied, while total counts every cell. For
  // example, one code 5 cell in buffer 4 gives total 1 and counts {1, 0, 0, 0}.
  const int kinds = type == 3 ? 2 : 4;
  for (int k = 0; k < kinds; ++k) counts[k] = 0;
  for (const Cell& c : b->cells)
    if (c.code >= first && c.code < first + kinds) ++counts[c.code - first];
  return true;
}
bool outputNodeGet(int type, void*, double* xyz) {
  Buffer* b = find(type);
  if (!b || !b->outputOpen || b->nextNode >= b->nodes.size()) return false;
  const auto& p = b->nodes[b->nextNode++];
  xyz[0] = p[0];
  xyz[1] = p[1];
  xyz[2] = p[2];
  return true;
}
bool outputCellGet(int type, void*, int* code, unsigned* nodes) {
  Buffer* b = find(type);
  if (!b || !b->outputOpen || b->nextCell >= b->cells.size()) return false;
  const Cell& c = b->cells[b->nextCell++];
  *code = c.code;
  // nodes may be null to read only the code; otherwise it receives as many entries as the cell has
  // nodes.
  if (nodes)
    for (std::size_t k = 0; k < c.nodes.size(); ++k) nodes[k] = c.nodes[k];
  return true;
}

void parsetSetClear() {
  method.clear();
  size = 0;
}
void parsetSetInt(const char*, int) {}
void parsetSetDbl(const char* key, double value) {
  // Only "h" is kept, as the recorded meshing size; any other key is ignored.
  if (std::string(key) == "h") size = value;
}
void parsetSetStr(const char* key, const char* value) {
  if (std::string(key) == "method") method = value;
}
bool parsetGetInt(const char*, int*) { return false; }
bool parsetGetDbl(const char*, double*) { return false; }
bool parsetGetStr(const char*, const char**) { return false; }
bool returnGetInt(const char* key, int* value) {
  const auto found = ints.find(key);
  if (found == ints.end()) return false;
  *value = found->second;
  return true;
}
bool returnGetDbl(const char*, double*) { return false; }
bool returnGetStr(const char* key, const char** text) {
  // "echo" comes from the last command and takes precedence over any "echo" entry in texts; the
  // pointer refers to storage that the next command replaces.
  if (std::string(key) == "echo") {
    *text = echo.c_str();
    return true;
  }
  const auto found = texts.find(key);
  if (found == texts.end()) return false;
  *text = found->second.c_str();
  return true;
}
void setGetKey(CallerFunction_GetKey) {}
void setProgress(CallerFunction_SetProgress) {}
void setNumPatches(CallerFunction_PS_GetNumPatches) {}
void setIedgeGlued(CallerFunction_PS_GetIedgeGlued) {}
void setPoint(CallerFunction_PS_GetPoint) {}
// Only this setter keeps its function; the other setters discard theirs.
void setRatio(CallerFunction_USF_GetRatio f) { ratioCallback = f; }

}  // namespace

// Only types 3 and 4 map to a buffer, so callers pass one of them.
Buffer& buffer(int type) { return *find(type); }

std::vector<std::string>& commands() { return commandLines; }

std::vector<Meshing>& meshings() { return meshingRecord; }
std::string& failingCommand() { return refusedLine; }
int& failingMeshing() { return failAt; }
std::map<std::string, int>& returnInts() { return ints; }
std::map<std::string, std::string>& returnTexts() { return texts; }
CallerFunction_USF_GetRatio sizingCallback() { return ratioCallback; }

// Resetting everything first gives each test empty buffers, no refused line, no failing request
// and no callback.
void install() {
  buffers[0] = Buffer{};
  buffers[1] = Buffer{};
  commandLines.clear();
  echo.clear();
  meshingRecord.clear();
  refusedLine.clear();
  failAt = -1;
  method.clear();
  size = 0;
  ints.clear();
  texts.clear();
  ratioCallback = nullptr;
  console::Exports& e = console::boundExports;
  e.zentrav_Command = command;
  e.zentrav_Meshing = meshing;
  e.zentrav_BufferEmpty = bufferEmpty;
  e.zentrav_BufferClear = bufferClear;
  e.zentrav_InputBegin = inputBegin;
  e.zentrav_InputEnd = inputEnd;
  e.zentrav_InputNodesBegin = inputNodesBegin;
  e.zentrav_InputCellsBegin = inputCellsBegin;
  e.zentrav_InputNodeSet = inputNodeSet;
  e.zentrav_InputCellSet = inputCellSet;
  e.zentrav_OutputBegin = outputBegin;
  e.zentrav_OutputEnd = outputEnd;
  e.zentrav_OutputNodesBegin = outputNodesBegin;
  e.zentrav_OutputCellsBegin = outputCellsBegin;
  e.zentrav_OutputNodeGet = outputNodeGet;
  e.zentrav_OutputCellGet = outputCellGet;
  e.zentrav_ParsetSetClear = parsetSetClear;
  e.zentrav_ParsetSet_int = parsetSetInt;
  e.zentrav_ParsetSet_dbl = parsetSetDbl;
  e.zentrav_ParsetSet_str = parsetSetStr;
  e.zentrav_ParsetGet_int = parsetGetInt;
  e.zentrav_ParsetGet_dbl = parsetGetDbl;
  e.zentrav_ParsetGet_str = parsetGetStr;
  e.zentrav_ReturnGet_int = returnGetInt;
  e.zentrav_ReturnGet_dbl = returnGetDbl;
  e.zentrav_ReturnGet_str = returnGetStr;
  e.zentrav_SetCallerFunction_GetKey = setGetKey;
  e.zentrav_SetCallerFunction_SetProgress = setProgress;
  e.zentrav_SetCallerFunction_PS_GetNumPatches = setNumPatches;
  e.zentrav_SetCallerFunction_PS_GetIedgeGlued = setIedgeGlued;
  e.zentrav_SetCallerFunction_PS_GetPoint = setPoint;
  e.zentrav_SetCallerFunction_USF_GetRatio = setRatio;
}

void setMesh(int type, std::vector<std::array<double, 3>> nodes, std::vector<Cell> cells) {
  Buffer& b = buffer(type);
  // Assigning a fresh Buffer also clears the session flags, declared counts and cursors.
  b = Buffer{};
  b.hasMesh = true;
  b.nodes = std::move(nodes);
  b.cells = std::move(cells);
}

}  // namespace fake_exports
