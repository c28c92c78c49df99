#pragma once
// The exchange context of the exported interface: the return set, the request
// parameters and the two exchange buffers through which a caller pushes a mesh
// in node by node and cell by cell and reads one back. Each buffer is a small
// state machine: its flags word decides which call may come next.

#include <cstdint>
#include <vector>

#include "services/parset.h"

class DE;
struct R3;
template <class P>
class Node;

// The buffer selected by a buffer export.
enum BufferType : int { BUFFER_SURFACE = 3, BUFFER_VOLUME = 4 };

// Cell kinds of cell input and output.
enum CellTypeCode : int {
  CELLTYPE_TRIANGLE = 3,
  CELLTYPE_QUAD = 4,
  CELLTYPE_TETRA = 5,
  CELLTYPE_HEXA = 6,
  CELLTYPE_PRISM = 7,
  CELLTYPE_PYRAMID = 8,
};

// Bits of a buffer's flags word.
enum ExchangeFlag : std::uint32_t {
  EXF_INPUT_BEGUN = 0x1,
  EXF_NODES_OPEN = 0x2,
  EXF_NODES_DONE = 0x4,
  EXF_CELLS_OPEN = 0x8,
  EXF_CELLS_DONE = 0x10,
  EXF_OUTPUT_BEGUN = 0x20,
  EXF_NODE_OUTPUT_OPEN = 0x40,
  EXF_NODE_OUTPUT_DONE = 0x80,
  EXF_CELL_OUTPUT_OPEN = 0x100,
  EXF_CELL_OUTPUT_DONE = 0x200,
};

// The most nodes or cells an input may declare: node numbers and cell totals
// go back out as int.
inline constexpr std::uint32_t MAX_DECLARED_COUNT = 0x7FFFFFFF;

// Node pointers reserved when node input begins; beyond it the table grows
// with the nodes that arrive, never past the declared count.
inline constexpr std::uint32_t NODE_POINTERS_RESERVED = 1u << 16;

// Why a node input was refused; the export maps it to messages.
enum InputNodeOutcome : int {
  INPUT_NODE_ORDER = 0,       // node input not open, all declared nodes given, or no node made
  INPUT_NODE_NOT_FINITE = 1,  // a coordinate is NaN or infinite
};

// Why a cell input was refused; the export maps it to error ids.
enum InputCellOutcome : int {
  INPUT_CELL_ORDER = 0,       // cell input not open, or all declared cells given
  INPUT_CELL_TYPE = 1,        // unsupported cell type
  INPUT_CELL_NODE_INDEX = 2,  // a node index not below the node total
  INPUT_CELL_REFUSED = 3,     // the mesh refused the cell
};

// One exchange buffer: a Facet<R3> (type 3) or a Mesh (type 4).
class dll_contexchange {
 public:
  DE* object = nullptr;          // owned; null when the buffer is empty
  std::uint32_t flags = 0;       // ExchangeFlag bits
  std::uint32_t generation = 0;  // successful meshing runs on the surface held
  std::uint64_t nodeCounter = 0;
  std::uint64_t cellCounter = 0;
  std::uint64_t nodeTotal = 0;
  std::uint64_t cellTotal = 0;
  DE* nodeIterator = nullptr;  // next node to output; null at the end of the list
  DE* cellIterator = nullptr;  // next face or cell to examine; null at the end
  std::vector<Node<R3>*> nodePointers;  // input index to node, filled as nodes arrive

  dll_contexchange();
  // Destroys the object; a failure is logged and not passed on.
  ~dll_contexchange();
  dll_contexchange(const dll_contexchange&) = delete;
  dll_contexchange& operator=(const dll_contexchange&) = delete;

  // Clears flags and counters and frees the node pointers' storage; with
  // destroy the object goes too. Without it, a half-done input or output is
  // forgotten and the object kept (input end, output end, and after every
  // meshing run, which may have deleted nodes that the node pointers name).
  void reset(bool destroy);
  // Gives the buffer a new object, destroying the old one.
  void replaceObject(DE* newObject);

  void inputBeginSurface();
  void inputBeginVolume();
  // n only bounds the input: storage grows with the nodes that arrive. A
  // count above MAX_DECLARED_COUNT is refused with tooMany set (only when the
  // call came in order).
  bool inputNodesBegin(std::uint32_t n, bool& tooMany);
  bool inputNodeSet(const double* xyz, InputNodeOutcome& outcome);
  bool inputCellsBegin(std::uint32_t m, bool& tooMany);
  bool inputCellSetSurface(int code, const std::uint32_t* nodes, InputCellOutcome& outcome);
  bool inputCellSetVolume(int code, const std::uint32_t* nodes, InputCellOutcome& outcome);

  // Needs an object and no open input (told apart by the export).
  bool outputBegin();
  bool outputNodesBegin(std::uint32_t* n);
  bool outputNodeGet(double* xyz);
  // counts: 2 entries {lone triangles, quads}.
  bool outputCellsBeginSurface(int* total, int* counts);
  // counts: 4 entries {tetrahedra, hexahedra, prisms, pyramids}.
  bool outputCellsBeginVolume(int* total, int* counts);
  // nodes: room for 4 entries.
  bool outputCellGetSurface(int* code, std::uint32_t* nodes);
  // nodes: room for 8 entries.
  bool outputCellGetVolume(int* code, std::uint32_t* nodes);

 private:
  void inputBegin(DE* newObject);
  // The order, cell type and node index checks of a cell input; on success
  // corners holds the count nodes named.
  bool inputCellCorners(int code, int expectedCode, int count, const std::uint32_t* nodes, Node<R3>** corners,
                        InputCellOutcome& outcome);
  // Counts a cell taken in and closes cell input after the last.
  void inputCellStep();
  bool cellOutputBegin(int* total, int* counts, bool surface);
  void cellOutputStep();
};

// The one context of the exported interface (fc_dll2::exchangeContext).
class ExchangeContext {
 public:
  Parset ReturnSet;  // results of the last call
  Parset PARSET;     // request parameters
  dll_contexchange surfaceBuffer;
  dll_contexchange volumeBuffer;

  // The members go in reverse order: volume buffer, surface buffer, PARSET,
  // return set.
  ExchangeContext() = default;
  ~ExchangeContext() = default;
  ExchangeContext(const ExchangeContext&) = delete;
  ExchangeContext& operator=(const ExchangeContext&) = delete;

  // The buffer of a type, or null for a type other than 3 and 4.
  dll_contexchange* buffer(int type);
};
