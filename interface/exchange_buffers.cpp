/*
 * Moves a mesh between the caller and a buffer in fixed call orders, kept by the flags of
 * dll_contexchange. Input creates a Facet<R3> for a surface buffer or a Mesh for a volume buffer,
 * then takes the declared number of nodes. It records each node's pointer so that cells given
 * later by node index can find their corners, then takes the declared number of triangles or
 * tetrahedra. Output numbers the nodes and walks the node list, then the face or cell list,
 * emitting a paired quad once at its lead face and a supercell once at its first member.
 */
#include "interface/exchange_buffers.h"

#include <algorithm>
#include <cmath>

#include "core/elements.h"
#include "core/mesh.h"
#include "core/quad.h"
#include "geometry/mesh_measure.h"
#include "services/out_log.h"
#include "surface/pipeline/mesh_atoms.h"
#include "surface/pipeline/triangle_count.h"
#include "volume/hex/supercell.h"

namespace {

// Output code of a supercell, by its kind.
constexpr int supercellCellCode[4] = {CELLTYPE_TETRA, CELLTYPE_HEXA, CELLTYPE_PRISM, CELLTYPE_PYRAMID};

// The node pool of a buffer's object; the object is a Facet<R3> or a Mesh.
ContTyped<Node<R3>>* nodePoolOf(DE* object) {
  if (Facet<R3>* facet = de::toFacetR3(object)) return facet->nodes;
  if (Mesh* mesh = de::toMesh(object)) return mesh->nodes;
  // Any other object kind goes to fc_out_log::fail.
  fc_out_log::fail();
}

// A container without a child list reads as empty: no first child and a count of 0.
DE* firstChild(DE* container) {
  de_list* list = container->children();
  return list != nullptr ? list->first : nullptr;
}

std::uint64_t childCountOf(DE* container) {
  de_list* list = container->children();
  return list != nullptr ? list->count : 0;
}

// The output number of a node, which must lie below the node total that
// node output counted.
std::uint32_t outputNumber(const Node<R3>* node, std::uint64_t nodeTotal) {
  // A negative number, or one at or above the total counted by outputNodesBegin, goes to fail.
  if (node == nullptr || node->number < 0 || static_cast<std::uint64_t>(node->number) >= nodeTotal)
    fc_out_log::fail();
  return static_cast<std::uint32_t>(node->number);
}

// Writes the output numbers of a cell's count nodes (nodeAt(i) is node i),
// all checked before the first is written so a failure leaves nodes as it was.
template <class NodeAt>
void writeOutputNumbers(std::uint32_t* nodes, int count, std::uint64_t nodeTotal, NodeAt nodeAt) {
  // With null nodes the cell's node numbers are neither looked up nor checked.
  if (nodes == nullptr) return;
  // Eight places, the corner count of a hexahedron, the largest of the output codes; count must
  // not exceed it.
  std::uint32_t numbers[8];
  for (int i = 0; i < count; ++i) numbers[i] = outputNumber(nodeAt(i), nodeTotal);
  for (int i = 0; i < count; ++i) nodes[i] = numbers[i];
}

}  // namespace

dll_contexchange::dll_contexchange() { reset(true); }

dll_contexchange::~dll_contexchange() {
  // The member is cleared before the delete, so it never points at an object being destroyed.
  // Anything thrown is logged and swallowed, the logging included, so nothing escapes the
  // destructor.
  try {
    DE* old = object;
    object = nullptr;
    delete old;
  } catch (...) {
    try {
      fc_out_log::errorTag("dll_contexchange.12527190");
    } catch (...) {
    }
  }
}

void dll_contexchange::reset(bool destroy) {
  // Both kinds of reset clear the flags and counters. Only destroy also frees the object and
  // zeroes generation, which lets outputBegin use reset(false) to keep the object it is about to
  // read.
  flags = 0;
  nodeCounter = 0;
  cellCounter = 0;
  nodeTotal = 0;
  cellTotal = 0;
  // Released, not kept: a large input must not hold its table afterwards.
  std::vector<Node<R3>*>().swap(nodePointers);
  if (!destroy) return;
  try {
    generation = 0;
    DE* old = object;
    object = nullptr;
    delete old;
  } catch (...) {
    fc_out_log::rethrowTagged("dll_contexchange.12505390");
  }
}

void dll_contexchange::replaceObject(DE* newObject) {
  // The buffer takes ownership of newObject; the old object is freed first.
  reset(true);
  object = newObject;
}

void dll_contexchange::inputBegin(DE* newObject) {
  replaceObject(newObject);
  // Exactly this flag, the state inputNodesBegin demands.
  flags = EXF_INPUT_BEGUN;
}

void dll_contexchange::inputBeginSurface() {
  try {
    // The old object is freed before the new one is allocated, so the two are never held together.
    // If the allocation throws, the buffer is left empty.
    reset(true);
    inputBegin(new Facet<R3>());
  } catch (...) {
    fc_out_log::rethrowTagged("dll_contexchange.12553890");
  }
}

void dll_contexchange::inputBeginVolume() {
  try {
    reset(true);
    inputBegin(new Mesh());
  } catch (...) {
    fc_out_log::rethrowTagged("dll_contexchange.12553890");
  }
}

bool dll_contexchange::inputNodesBegin(std::uint32_t n, bool& tooMany) {
  // Exact equality: a second node-input begin, or one after nodes were
  // given, is refused.
  tooMany = false;
  // A count of 0 is refused with tooMany left false; only a count above MAX_DECLARED_COUNT sets
  // it.
  if (flags != EXF_INPUT_BEGUN || n == 0) return false;
  if (n > MAX_DECLARED_COUNT) {
    tooMany = true;
    return false;
  }
  // The count is the caller's word only: take room for the first nodes and
  // let the rest come with the nodes themselves.
  nodePointers.clear();
  nodePointers.reserve(std::min(n, NODE_POINTERS_RESERVED));
  nodeCounter = 0;
  nodeTotal = n;
  flags |= EXF_NODES_OPEN;
  return true;
}

bool dll_contexchange::inputNodeSet(const double* xyz, InputNodeOutcome& outcome) {
  // The default outcome, kept for every refusal except a non-finite coordinate.
  outcome = INPUT_NODE_ORDER;
  if ((flags & EXF_NODES_OPEN) == 0 || nodeCounter >= nodeTotal) return false;
  // A NaN or infinite coordinate would make every later geometric decision
  // undefined.
  if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) {
    outcome = INPUT_NODE_NOT_FINITE;
    return false;
  }
  try {
    // Room first, so that a failed growth leaves no node without its entry;
    // the table doubles, up to the declared count.
    if (nodePointers.size() == nodePointers.capacity()) {
      // The table's size equals nodeCounter, which is below nodeTotal here, so the capped reserve
      // always grows it. From empty it takes NODE_POINTERS_RESERVED and doubles after that.
      const std::uint64_t grown = std::max<std::uint64_t>(2 * nodePointers.capacity(), NODE_POINTERS_RESERVED);
      nodePointers.reserve(static_cast<std::size_t>(std::min(grown, nodeTotal)));
    }
    int kind = 0;
    // The kind passed to addNode depends only on the object's type.
    if (object->typeId() == IDT_FACET)
      kind = 2;
    else if (object->typeId() == IDT_R3_MESH)
      kind = 4;
    else
      fc_out_log::fail();
    Node<R3>* node = nodePoolOf(object)->addNode(R3{xyz[0], xyz[1], xyz[2]}, kind);
    if (node == nullptr) return false;
    nodePointers.push_back(node);
    // The last declared node closes node input: further nodes are refused and inputCellsBegin
    // becomes possible.
    if (++nodeCounter == nodeTotal) flags = (flags & ~EXF_NODES_OPEN) | EXF_NODES_DONE;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("dll_contexchange.12553320");
  }
}

bool dll_contexchange::inputCellsBegin(std::uint32_t m, bool& tooMany) {
  tooMany = false;
  // Exact equality: every declared node must have arrived, and cell input must not have begun yet.
  if (flags != (EXF_INPUT_BEGUN | EXF_NODES_DONE) || m == 0) return false;
  if (m > MAX_DECLARED_COUNT) {
    tooMany = true;
    return false;
  }
  cellCounter = 0;
  cellTotal = m;
  flags |= EXF_CELLS_OPEN;
  return true;
}

bool dll_contexchange::inputCellCorners(int code, int expectedCode, int count, const std::uint32_t* nodes,
                                        Node<R3>** corners, InputCellOutcome& outcome) {
  if ((flags & EXF_CELLS_OPEN) == 0 || cellCounter >= cellTotal) {
    outcome = INPUT_CELL_ORDER;
    return false;
  }
  // Only triangles are taken for a surface buffer and only tetrahedra for a volume buffer.
  if (code != expectedCode) {
    outcome = INPUT_CELL_TYPE;
    return false;
  }
  for (int i = 0; i < count; ++i) {
    // Cells begin only once nodes are done, so nodePointers then holds nodeTotal entries and any
    // index below that is valid. On a bad index, corners written earlier stay but go unused.
    if (nodes[i] >= nodeTotal) {
      outcome = INPUT_CELL_NODE_INDEX;
      return false;
    }
    corners[i] = nodePointers[nodes[i]];
  }
  return true;
}

void dll_contexchange::inputCellStep() {
  // Only accepted cells count toward the declared total; the last one closes cell input.
  if (++cellCounter == cellTotal) flags = (flags & ~EXF_CELLS_OPEN) | EXF_CELLS_DONE;
}

bool dll_contexchange::inputCellSetSurface(int code, const std::uint32_t* nodes, InputCellOutcome& outcome) {
  try {
    Node<R3>* corners[3];
    if (!inputCellCorners(code, CELLTYPE_TRIANGLE, 3, nodes, corners, outcome)) return false;
    Facet<R3>* facet = de::toFacetR3(object);
    if (facet == nullptr) fc_out_log::fail();
    // A face the container refuses is reported and not counted.
    if (facet->addFace(corners[0], corners[1], corners[2]) == nullptr) {
      outcome = INPUT_CELL_REFUSED;
      return false;
    }
    inputCellStep();
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("dll_contexchange.12023321");
  }
}

bool dll_contexchange::inputCellSetVolume(int code, const std::uint32_t* nodes, InputCellOutcome& outcome) {
  try {
    Node<R3>* corners[4];
    if (!inputCellCorners(code, CELLTYPE_TETRA, 4, nodes, corners, outcome)) return false;
    Mesh* mesh = de::toMesh(object);
    if (mesh == nullptr) fc_out_log::fail();
    if (mesh->createCell(corners[0], corners[1], corners[2], corners[3], false) == nullptr) {
      outcome = INPUT_CELL_REFUSED;
      return false;
    }
    inputCellStep();
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("dll_contexchange.12023321");
  }
}

bool dll_contexchange::outputBegin() {
  // Refused without an object or while the input-begun flag stands.
  if (object == nullptr || (flags & EXF_INPUT_BEGUN) != 0) return false;
  // reset(false) clears the counters and node table but keeps the object. numberNodes then gives
  // each node the number that outputNumber checks.
  reset(false);
  fc_mesh_atoms::numberNodes(nodePoolOf(object));
  flags = EXF_OUTPUT_BEGUN;
  return true;
}

bool dll_contexchange::outputNodesBegin(std::uint32_t* n) {
  if ((flags & EXF_OUTPUT_BEGUN) == 0) return false;
  ContTyped<Node<R3>>* pool = nodePoolOf(object);
  const std::uint64_t count = childCountOf(pool);
  // The child count is cut to 32 bits, the width the interface reports.
  nodeTotal = static_cast<std::uint32_t>(count);
  if (n != nullptr) *n = static_cast<std::uint32_t>(nodeTotal);
  nodeCounter = 0;
  nodeIterator = firstChild(pool);
  // An empty pool starts out done, so outputNodeGet refuses at once.
  flags |= (count != 0) ? EXF_NODE_OUTPUT_OPEN : EXF_NODE_OUTPUT_DONE;
  return true;
}

bool dll_contexchange::outputNodeGet(double* xyz) {
  try {
    if ((flags & EXF_NODE_OUTPUT_OPEN) == 0 || nodeCounter >= nodeTotal || nodeIterator == nullptr) return false;
    const Node<R3>* node = de::toNodeR3(nodeIterator);
    if (node == nullptr) fc_out_log::fail();
    // A null xyz still steps past the node and counts it.
    if (xyz != nullptr) {
      xyz[0] = node->point.x;
      xyz[1] = node->point.y;
      xyz[2] = node->point.z;
    }
    nodeIterator = nodeIterator->nextSibling;
    if (++nodeCounter == nodeTotal) flags = (flags & ~EXF_NODE_OUTPUT_OPEN) | EXF_NODE_OUTPUT_DONE;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("dll_contexchange.12023322");
  }
}

bool dll_contexchange::cellOutputBegin(int* total, int* counts, bool surface) {
  if ((flags & EXF_OUTPUT_BEGUN) == 0) return false;
  try {
    DE* pool = nullptr;
    if (surface) {
      Facet<R3>* facet = de::toFacetR3(object);
      if (facet == nullptr) fc_out_log::fail();
      pool = facet->faces;
      // Counts are taken only when asked for; otherwise cellTotal keeps its value. Because
      // outputBegin sets cellTotal to 0, the first call after it must pass total or counts for any
      // cell to come out.
      if (total != nullptr || counts != nullptr) {
        const std::uint64_t triangles = fc_mesh::triangleCount(*facet);
        const std::uint64_t quads = fc_mesh_measure::countQuads(*facet);
        // The total is what outputCellGetSurface counts against: one per triangle and one per
        // quad, whose partner face it skips.
        cellTotal = triangles + quads;
        if (total != nullptr) *total = static_cast<int>(cellTotal);
        if (counts != nullptr) {
          counts[0] = static_cast<int>(triangles);
          counts[1] = static_cast<int>(quads);
        }
      }
    } else {
      Mesh* mesh = de::toMesh(object);
      if (mesh == nullptr) fc_out_log::fail();
      pool = mesh->cells;
      if (total != nullptr || counts != nullptr) {
        ElementCounts byKind;
        cellTotal = fc_mesh_measure::countElementsByKind(*mesh, &byKind);
        if (total != nullptr) *total = static_cast<int>(cellTotal);
        if (counts != nullptr) {
          // counts[0..3] follow the order of supercellCellCode, so the caller's array needs four
          // places for a volume and two for a surface.
          counts[0] = static_cast<int>(byKind.tetrahedra);
          counts[1] = static_cast<int>(byKind.hexahedra);
          counts[2] = static_cast<int>(byKind.prisms);
          counts[3] = static_cast<int>(byKind.pyramids);
        }
      }
    }
    // Without pointers the last count stands: callers read the cells again.
    cellCounter = 0;
    cellIterator = firstChild(pool);
    flags |= (cellTotal != 0) ? EXF_CELL_OUTPUT_OPEN : EXF_CELL_OUTPUT_DONE;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("dll_contexchange.12023523");
  }
}

bool dll_contexchange::outputCellsBeginSurface(int* total, int* counts) {
  return cellOutputBegin(total, counts, true);
}

bool dll_contexchange::outputCellsBeginVolume(int* total, int* counts) {
  return cellOutputBegin(total, counts, false);
}

void dll_contexchange::cellOutputStep() {
  // Called only after a cell was written, so the iterator is not null here.
  cellIterator = cellIterator->nextSibling;
  if (++cellCounter == cellTotal) flags = (flags & ~EXF_CELL_OUTPUT_OPEN) | EXF_CELL_OUTPUT_DONE;
}

bool dll_contexchange::outputCellGetSurface(int* code, std::uint32_t* nodes) {
  try {
    if ((flags & EXF_CELL_OUTPUT_OPEN) == 0 || cellCounter >= cellTotal) return false;
    for (;;) {
      // If the list ends before cellTotal cells have come out, the call refuses without counting.
      if (cellIterator == nullptr) return false;
      Face<R3>* face = de::toFaceR3(cellIterator);
      if (face == nullptr) fc_out_log::fail();
      const Face<R3>* lead = quad::leadFace(face);
      // No lead face means a plain triangle. The lead face itself gives the quad, its four corners
      // taken from pairedNode.
      if (lead == nullptr) {
        writeOutputNumbers(nodes, 3, nodeTotal, [face](int i) { return face->cornerNode(i); });
        if (code != nullptr) *code = CELLTYPE_TRIANGLE;
        break;
      }
      if (lead == face) {
        writeOutputNumbers(nodes, 4, nodeTotal, [face](int i) { return quad::pairedNode(face, i); });
        if (code != nullptr) *code = CELLTYPE_QUAD;
        break;
      }
      // The partner of a quad: the pair comes out at its lead face.
      cellIterator = cellIterator->nextSibling;
    }
    cellOutputStep();
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("dll_contexchange.12052323");
  }
}

bool dll_contexchange::outputCellGetVolume(int* code, std::uint32_t* nodes) {
  try {
    if ((flags & EXF_CELL_OUTPUT_OPEN) == 0 || cellCounter >= cellTotal) return false;
    for (;;) {
      if (cellIterator == nullptr) return false;
      Cell* cell = de::toCell(cellIterator);
      if (cell == nullptr) fc_out_log::fail();
      const supercell* group = cell->supercell;
      // No supercell means a plain tetrahedron.
      if (group == nullptr) {
        writeOutputNumbers(nodes, 4, nodeTotal, [cell](int i) { return cell->node(i); });
        if (code != nullptr) *code = CELLTYPE_TETRA;
        break;
      }
      if (group->count > 0 && group->members[0] == cell) {
        // The kind indexes supercellCellCode and picks the corner count, so a kind outside 0..3
        // goes to fail.
        if (group->kind < 0 || group->kind > 3) fc_out_log::fail();
        writeOutputNumbers(nodes, supercell::cornerCount(group->kind), nodeTotal,
                           [group](int i) { return group->nodes[i]; });
        if (code != nullptr) *code = supercellCellCode[group->kind];
        break;
      }
      // A later member of a supercell: the group comes out at its first member.
      cellIterator = cellIterator->nextSibling;
    }
    cellOutputStep();
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("dll_contexchange.1275107");
  }
}

// Only the two buffer types have a buffer; any other type gives null, which callers must test.
dll_contexchange* ExchangeContext::buffer(int type) {
  if (type == BUFFER_SURFACE) return &surfaceBuffer;
  if (type == BUFFER_VOLUME) return &volumeBuffer;
  return nullptr;
}
