// The buffer protocol through the exports: the flag sequence, the order
// errors with their ids, and the output of nodes, triangles, quads and
// supercells.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "geometry/mesh_measure.h"
#include "interface/exchange_buffers.h"
#include "interface/runners.h"
#include "support/return_ids.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "volume/hex/supercell.h"
#include "zentrav.h"

namespace {

// The closed unit cube: node i at (i & 1, (i >> 1) & 1, (i >> 2) & 1), two
// outward triangles per side, each pair split along its diagonal.
const double cubeNodes[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
// Triangles 2k and 2k + 1 form side k: z = 0, z = 1, y = 0, y = 1, x = 0, x = 1. The quad test
// relies on this pairing.
const unsigned cubeTriangles[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                       {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};

// Direct access to the buffers behind types 3 and 4, so tests can read flags, counters and the
// stored object that the exports never expose.
dll_contexchange& surfaceBuffer() { return fc_dll2::exchangeContext().surfaceBuffer; }
dll_contexchange& volumeBuffer() { return fc_dll2::exchangeContext().volumeBuffer; }

// Both buffers are cleared before and after each test, so each one starts empty and leaves nothing
// behind. Clearing also empties the return set.
class ExchangeBuffersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zentrav_BufferClear(3);
    zentrav_BufferClear(4);
  }
  void TearDown() override {
    zentrav_BufferClear(3);
    zentrav_BufferClear(4);
  }

  // Fatal assertions in a helper return only from the helper, so a caller goes on after a failed
  // input.
  static void inputCube() {
    zentrav_InputBegin(3);
    ASSERT_TRUE(zentrav_InputNodesBegin(3, 8));
    for (const auto& node : cubeNodes) ASSERT_TRUE(zentrav_InputNodeSet(3, nullptr, node));
    ASSERT_TRUE(zentrav_InputCellsBegin(3, 12));
    for (const auto& triangle : cubeTriangles) ASSERT_TRUE(zentrav_InputCellSet(3, nullptr, 3, triangle));
    zentrav_InputEnd(3);
  }

  ScopedLog log_;
};

// Flag bits the table walks through: 0x1 input begun, 0x2 nodes declared, 0x4 all nodes in, 0x8
// cells declared, 0x10 all cells in; InputEnd resets them to 0. For example, "nodes 3" gives 0x3,
// the third node turns it into 0x5, and "cells 1" adds 0x8 for 0xD.
TEST_F(ExchangeBuffersTest, InputFlagSequence) {
  struct Step {
    const char* call;
    bool ok;
    unsigned flags;
    int id;
  };
  const double xyz[3] = {0, 0, 0};
  const unsigned triangle[3] = {0, 1, 2};
  auto run = [&](const std::string& call) -> bool {
    if (call == "begin") {
      zentrav_InputBegin(3);
      return true;
    }
    if (call == "nodes 0") return zentrav_InputNodesBegin(3, 0);
    if (call == "nodes 3") return zentrav_InputNodesBegin(3, 3);
    if (call == "node") return zentrav_InputNodeSet(3, nullptr, xyz);
    if (call == "cells 0") return zentrav_InputCellsBegin(3, 0);
    if (call == "cells 1") return zentrav_InputCellsBegin(3, 1);
    if (call == "cell") return zentrav_InputCellSet(3, nullptr, 3, triangle);
    if (call == "end") {
      zentrav_InputEnd(3);
      return true;
    }
    ADD_FAILURE() << call;
    return false;
  };
  // Each repeated begin is refused once its stage has started, and any extra element beyond the
  // declared count fails with 1014.
  const Step steps[] = {
      {"node", false, 0x0, 1014},    {"begin", true, 0x1, 0},       {"cells 1", false, 0x1, 1016},
      {"nodes 0", false, 0x1, 1016}, {"nodes 3", true, 0x3, 1016},  {"nodes 3", false, 0x3, 1016},
      {"cell", false, 0x3, 1014},    {"node", true, 0x3, 1014},     {"node", true, 0x3, 1014},
      {"cells 1", false, 0x3, 1016}, {"node", true, 0x5, 1016},     {"node", false, 0x5, 1014},
      {"cells 0", false, 0x5, 1016}, {"cells 1", true, 0xD, 1016},  {"cells 1", false, 0xD, 1016},
      {"cell", true, 0x15, 1016},    {"cell", false, 0x15, 1014},   {"end", true, 0x0, 0},
      {"node", false, 0x0, 1014},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(run(step.call), step.ok) << step.call;
    // The flags must be unchanged after each refused call.
    EXPECT_EQ(surfaceBuffer().flags, step.flags) << step.call;
    // A success leaves the return set alone: the last error stays readable.
    EXPECT_EQ(errorId(), step.id) << step.call;
  }
  // The one triangle stays in the buffer after InputEnd.
  EXPECT_FALSE(zentrav_BufferEmpty(3));
}

// Each refused cell leaves cellCounter unchanged, so the declared count of two can still be met by
// later valid cells.
TEST_F(ExchangeBuffersTest, RefusedCellsKeepTheCounters) {
  zentrav_InputBegin(3);
  ASSERT_TRUE(zentrav_InputNodesBegin(3, 4));
  const double points[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const auto& p : points) ASSERT_TRUE(zentrav_InputNodeSet(3, nullptr, p));
  ASSERT_TRUE(zentrav_InputCellsBegin(3, 2));

  struct Case {
    int code;
    unsigned nodes[3];
    int id;
    int idEx;
  };
  // Quad code 4 is refused on input with the same detail as a wrong code.
  const Case refused[] = {
      {5, {0, 1, 2}, 1015, 1208},  // a tetrahedron code in the surface buffer
      {4, {0, 1, 2}, 1015, 1208},  // quads are output only
      {3, {0, 4, 2}, 1015, 1209},  // index equal to the node count
      {3, {0, 1, 0}, 1015, 1210},  // repeated node
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(zentrav_InputCellSet(3, nullptr, c.code, c.nodes));
    EXPECT_EQ(errorId(), c.id);
    EXPECT_EQ(errorIdEx(), c.idEx);
    EXPECT_EQ(surfaceBuffer().cellCounter, 0u);
  }
  const unsigned first[3] = {0, 1, 3};
  EXPECT_TRUE(zentrav_InputCellSet(3, nullptr, 3, first));
  // The same directed edges again: the facet refuses the connection.
  EXPECT_FALSE(zentrav_InputCellSet(3, nullptr, 3, first));
  EXPECT_EQ(errorIdEx(), 1210);
  // Only the first triangle counted.
  EXPECT_EQ(surfaceBuffer().cellCounter, 1u);
  // A later cell may try again; index 3 = node count - 1 is accepted.
  const unsigned second[3] = {1, 2, 3};
  EXPECT_TRUE(zentrav_InputCellSet(3, nullptr, 3, second));
  // 0x15: both declared cells are in and input is still open.
  EXPECT_EQ(surfaceBuffer().flags, 0x15u);
  // A newer failure replaces the older one.
  EXPECT_FALSE(zentrav_InputNodeSet(3, nullptr, points[0]));
  EXPECT_EQ(errorId(), 1014);
  // The detail is reset as well, so a failure with no detail reads 0.
  EXPECT_EQ(errorIdEx(), 0);
}

// A refused coordinate logs two lines, the id's text and then the reason. The reason names the
// first non-finite coordinate in x, y, z order (the y infinity, not the later NaN) and the index
// the node would take. Flags and counter stay as they were.
TEST_F(ExchangeBuffersTest, NonFiniteCoordinatesAreRefused) {
  zentrav_InputBegin(3);
  ASSERT_TRUE(zentrav_InputNodesBegin(3, 2));
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double xyz[3];
    const char* reason;  // logged after the id's text
  } bad[] = {
      {{std::nan(""), 0, 0}, "[warning: node 0: coordinate x is not a finite number (nan)"},
      {{0, inf, std::nan("")}, "[warning: node 0: coordinate y is not a finite number (inf)"},
      {{0, 0, -inf}, "[warning: node 0: coordinate z is not a finite number (-inf)"},
  };
  for (const auto& p : bad) {
    log_.clear();
    EXPECT_FALSE(zentrav_InputNodeSet(3, nullptr, p.xyz));
    EXPECT_EQ(errorId(), 1014);  // the id stays; the reason names the coordinate
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"[warning: Incorrect functions call order in buffer input.",
                                                      p.reason}));
    EXPECT_EQ(surfaceBuffer().nodeCounter, 0u);
    EXPECT_EQ(surfaceBuffer().flags, 0x3u);
  }
  const double good[3] = {1e300, -1e-300, 0};
  EXPECT_TRUE(zentrav_InputNodeSet(3, nullptr, good));
  log_.clear();
  EXPECT_FALSE(zentrav_InputNodeSet(3, nullptr, bad[0].xyz));
  // One node is already in, so the rejected node would have been node 1.
  EXPECT_EQ(log_.lines().back(), "[warning: node 1: coordinate x is not a finite number (nan)");
  // Out of order, a bad coordinate is not the reason.
  EXPECT_TRUE(zentrav_InputNodeSet(3, nullptr, good));
  log_.clear();
  EXPECT_FALSE(zentrav_InputNodeSet(3, nullptr, bad[0].xyz));
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"[warning: Incorrect functions call order in buffer input."}));
}

// A declared count bounds the input; the memory follows the nodes that
// actually arrive and is given back when the input ends or the buffer is
// cleared.
TEST_F(ExchangeBuffersTest, DeclaredCountsBoundTheInputWithoutTakingItsMemory) {
  // A reference to the buffer's own table, which stays valid across clears, so its capacity can be
  // watched.
  const std::vector<Node<R3>*>& pointers = surfaceBuffer().nodePointers;
  zentrav_InputBegin(3);
  ASSERT_TRUE(zentrav_InputNodesBegin(3, 1u << 28));
  // A count of 1 << 28 is only a bound; the table reserves no more than NODE_POINTERS_RESERVED.
  EXPECT_LE(pointers.capacity(), NODE_POINTERS_RESERVED);
  const double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (const auto& q : p) ASSERT_TRUE(zentrav_InputNodeSet(3, nullptr, q));
  zentrav_BufferClear(3);
  EXPECT_EQ(pointers.capacity(), 0u);

  // More nodes than the reserve: the table grows, never past the count.
  const unsigned n = NODE_POINTERS_RESERVED + 5;
  zentrav_InputBegin(3);
  ASSERT_TRUE(zentrav_InputNodesBegin(3, n));
  for (unsigned i = 0; i < n; ++i) {
    const double xyz[3] = {double(i), 0, 0};
    ASSERT_TRUE(zentrav_InputNodeSet(3, nullptr, xyz));
  }
  EXPECT_EQ(surfaceBuffer().flags, 0x5u);
  EXPECT_EQ(pointers.size(), n);
  // The table grows past its reserve but never beyond the declared count, so capacity ends at
  // exactly n.
  EXPECT_EQ(pointers.capacity(), n);
  ASSERT_TRUE(zentrav_InputCellsBegin(3, 1));
  // n - 1 is the highest valid index.
  const unsigned last[3] = {0, n - 1, n / 2};  // the last node resolves like the first
  EXPECT_TRUE(zentrav_InputCellSet(3, nullptr, 3, last));
  zentrav_InputEnd(3);
  // InputEnd releases the pointer table, but the mesh stays in the buffer.
  EXPECT_EQ(pointers.capacity(), 0u);
  EXPECT_FALSE(zentrav_BufferEmpty(3));
}

// A count from 0x80000000 up exceeds 2147483647 and is refused with 1016 and a reason naming the
// count. Nothing is reserved and the flags stay put, so the largest fitting count is accepted
// next. For the cells cases, three nodes are entered first so that cells begin in order.
TEST_F(ExchangeBuffersTest, CountsBeyondTheLimitAreRefusedWithTheReason) {
  struct Case {
    bool cells;
    unsigned count;
  };
  // Both edges of the refused range: just past 2147483647 and the largest unsigned.
  const Case cases[] = {{false, 0x80000000u}, {false, 0xFFFFFFFFu}, {true, 0x80000000u}, {true, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    zentrav_InputBegin(3);
    if (c.cells) {
      ASSERT_TRUE(zentrav_InputNodesBegin(3, 3));
      const double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
      for (const auto& q : p) ASSERT_TRUE(zentrav_InputNodeSet(3, nullptr, q));
    }
    const unsigned flags = surfaceBuffer().flags;
    log_.clear();
    EXPECT_FALSE(c.cells ? zentrav_InputCellsBegin(3, c.count) : zentrav_InputNodesBegin(3, c.count));
    EXPECT_EQ(errorId(), 1016);
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{"[warning: Incorrect functions call order or function parameter in buffer.",
                                        "[warning: " + std::to_string(c.count) + (c.cells ? " cells" : " nodes") +
                                            " declared; a buffer holds at most 2147483647"}));
    EXPECT_EQ(surfaceBuffer().flags, flags);
    EXPECT_LE(surfaceBuffer().nodePointers.capacity(), NODE_POINTERS_RESERVED);
    // The largest count that fits is taken.
    EXPECT_TRUE(c.cells ? zentrav_InputCellsBegin(3, 0x7FFFFFFF) : zentrav_InputNodesBegin(3, 0x7FFFFFFF));
  }
  // Out of order, the count is not the reason.
  log_.clear();
  // The last pass began cells, so this begin is refused for order alone and logs only the general
  // line.
  EXPECT_FALSE(zentrav_InputNodesBegin(3, 0xFFFFFFFFu));
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{"[warning: Incorrect functions call order or function parameter in buffer."}));
}

// Null coordinate or node arrays fail with 1014 and are never dereferenced. The null node array
// leaves flags at 0xD, still waiting for the one declared cell.
TEST_F(ExchangeBuffersTest, NullPointersAreRefusedNotFollowed) {
  zentrav_InputBegin(3);
  ASSERT_TRUE(zentrav_InputNodesBegin(3, 3));
  EXPECT_FALSE(zentrav_InputNodeSet(3, nullptr, nullptr));
  EXPECT_EQ(errorId(), 1014);
  const double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (const auto& q : p) ASSERT_TRUE(zentrav_InputNodeSet(3, nullptr, q));
  ASSERT_TRUE(zentrav_InputCellsBegin(3, 1));
  EXPECT_FALSE(zentrav_InputCellSet(3, nullptr, 3, nullptr));
  EXPECT_EQ(errorId(), 1014);
  EXPECT_EQ(surfaceBuffer().flags, 0xDu);

  int value = 7;
  double number = 7;
  const char* text = nullptr;
  // Getters with a null key or a null output fail without writing. Setters with a null key or
  // value store nothing, so "method" stays unset.
  EXPECT_FALSE(zentrav_ReturnGet_int(nullptr, &value));
  EXPECT_FALSE(zentrav_ReturnGet_int("error_id", nullptr));
  EXPECT_FALSE(zentrav_ReturnGet_dbl(nullptr, &number));
  EXPECT_FALSE(zentrav_ReturnGet_str("error_text", nullptr));
  EXPECT_FALSE(zentrav_ParsetGet_int(nullptr, &value));
  EXPECT_FALSE(zentrav_ParsetGet_dbl("h", nullptr));
  EXPECT_FALSE(zentrav_ParsetGet_str(nullptr, &text));
  zentrav_ParsetSet_int(nullptr, 1);
  zentrav_ParsetSet_str("method", nullptr);
  zentrav_ParsetSet_str(nullptr, "quad");
  EXPECT_FALSE(zentrav_ParsetGet_str("method", &text));
  // The failed getters left value untouched.
  EXPECT_EQ(value, 7);

  EXPECT_FALSE(zentrav_Command(nullptr, "peak_angle", 1));
  EXPECT_EQ(errorId(), 1011);
  EXPECT_FALSE(zentrav_Command("do", nullptr, 0));
  EXPECT_EQ(errorId(), 1011);
}

// A type with no buffer reports not empty and fails every call. Input element sets fail with 1014
// and input begins with 1016; each output call fails with 1017, including the InputCellSet for
// type -1.
TEST_F(ExchangeBuffersTest, OtherBufferTypes) {
  EXPECT_FALSE(zentrav_BufferEmpty(5));
  EXPECT_TRUE(zentrav_BufferEmpty(3));
  const double xyz[3] = {0, 0, 0};
  const unsigned nodes[4] = {0, 1, 2, 3};
  unsigned n = 0;
  int total = 0;
  struct Case {
    const char* call;
    bool result;
    int id;
  };
  // These calls run while the array is built, one after another in element order; only their
  // results are checked in the loop.
  const Case cases[] = {
      {"InputNodesBegin", zentrav_InputNodesBegin(7, 3), 1016},
      {"InputNodeSet", zentrav_InputNodeSet(7, nullptr, xyz), 1014},
      {"InputCellsBegin", zentrav_InputCellsBegin(0, 1), 1016},
      {"InputCellSet", zentrav_InputCellSet(-1, nullptr, 5, nodes), 1014},
      {"OutputBegin", zentrav_OutputBegin(7), 1017},
      {"OutputNodesBegin", zentrav_OutputNodesBegin(7, &n), 1017},
      {"OutputNodeGet", zentrav_OutputNodeGet(7, nullptr, nullptr), 1017},
      {"OutputCellsBegin", zentrav_OutputCellsBegin(7, &total, nullptr), 1017},
      {"OutputCellGet", zentrav_OutputCellGet(7, nullptr, nullptr, nullptr), 1017},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.result) << c.call;
  }
  // The ids, one call at a time (each failure replaces the one before).
  EXPECT_FALSE(zentrav_InputNodeSet(7, nullptr, xyz));
  // Each id is read right after its own call, because the next failure overwrites it.
  EXPECT_EQ(errorId(), 1014);
  EXPECT_FALSE(zentrav_InputNodesBegin(7, 3));
  EXPECT_EQ(errorId(), 1016);
  EXPECT_FALSE(zentrav_OutputBegin(7));
  EXPECT_EQ(errorId(), 1017);
  // Clearing exports clear the return set even for another type.
  zentrav_InputEnd(9);
  EXPECT_EQ(errorId(), 0);
}

// After the cube is in, a second node count is refused. InputBegin then clears the return set, so
// "error_id" is absent and the getter fails; errorId would read that as 0.
TEST_F(ExchangeBuffersTest, ReturnSetIsClearedByTheClearingExports) {
  inputCube();
  EXPECT_FALSE(zentrav_InputNodesBegin(3, 1));
  EXPECT_EQ(errorId(), 1016);
  int id = 0;
  zentrav_InputBegin(3);
  EXPECT_FALSE(zentrav_ReturnGet_int("error_id", &id));
  EXPECT_FALSE(zentrav_InputCellsBegin(3, 1));
  // The clearing export for buffer 4 also clears the failure just made on buffer 3.
  zentrav_BufferClear(4);
  EXPECT_EQ(errorId(), 0);
  EXPECT_FALSE(zentrav_InputCellsBegin(3, 1));
  EXPECT_TRUE(zentrav_ReturnGet_int("error_id", &id));
  // The text lives in the string map only.
  EXPECT_FALSE(zentrav_ReturnGet_int("error_text", &id));
  const char* text = nullptr;
  ASSERT_TRUE(zentrav_ReturnGet_str("error_text", &text));
  EXPECT_STREQ(text, "Incorrect functions call order or function parameter in buffer.");
  // The failure was logged as a warning.
  EXPECT_EQ(log_.lines().back(), "[warning: Incorrect functions call order or function parameter in buffer.");
}

// The int, double and string maps are separate: h as a double is invisible to the int getter until
// an int h is set. ParsetSetClear empties all three.
TEST_F(ExchangeBuffersTest, ParsetMapsAreSeparate) {
  zentrav_ParsetSetClear();
  zentrav_ParsetSet_dbl("h", 0.5);
  zentrav_ParsetSet_str("method", "quad");
  int i = 0;
  double d = 0;
  const char* text = nullptr;
  EXPECT_FALSE(zentrav_ParsetGet_int("h", &i));
  EXPECT_TRUE(zentrav_ParsetGet_dbl("h", &d));
  EXPECT_EQ(d, 0.5);
  ASSERT_TRUE(zentrav_ParsetGet_str("method", &text));
  EXPECT_STREQ(text, "quad");
  zentrav_ParsetSet_int("h", 3);
  EXPECT_TRUE(zentrav_ParsetGet_int("h", &i));
  EXPECT_EQ(i, 3);
  zentrav_ParsetSetClear();
  EXPECT_FALSE(zentrav_ParsetGet_dbl("h", &d));
}

// Output flags: 0x20 output begun, 0x40 nodes begun, 0x80 nodes done, 0x200 cells done. For
// example, after the eighth node 0x40 gives way to 0x80, giving 0xA0.
TEST_F(ExchangeBuffersTest, CubeComesBackAsItWentIn) {
  EXPECT_FALSE(zentrav_OutputBegin(3));
  EXPECT_EQ(errorId(), 1018);

  zentrav_InputBegin(3);
  EXPECT_FALSE(zentrav_OutputBegin(3));  // input not ended
  EXPECT_EQ(errorId(), 1017);
  inputCube();

  ASSERT_TRUE(zentrav_OutputBegin(3));
  EXPECT_EQ(surfaceBuffer().flags, 0x20u);
  unsigned n = 0;
  ASSERT_TRUE(zentrav_OutputNodesBegin(3, &n));
  ASSERT_EQ(n, 8u);
  EXPECT_EQ(surfaceBuffer().flags, 0x60u);
  for (const auto& expected : cubeNodes) {
    double xyz[3];
    ASSERT_TRUE(zentrav_OutputNodeGet(3, nullptr, xyz));
    EXPECT_EQ(xyz[0], expected[0]);
    EXPECT_EQ(xyz[1], expected[1]);
    EXPECT_EQ(xyz[2], expected[2]);
  }
  EXPECT_EQ(surfaceBuffer().flags, 0xA0u);
  EXPECT_FALSE(zentrav_OutputNodeGet(3, nullptr, nullptr));
  EXPECT_EQ(errorId(), 1017);

  int total = 0;
  int counts[2] = {-1, -1};
  ASSERT_TRUE(zentrav_OutputCellsBegin(3, &total, counts));
  EXPECT_EQ(total, 12);
  EXPECT_EQ(counts[0], 12);
  EXPECT_EQ(counts[1], 0);
  for (const auto& expected : cubeTriangles) {
    int code = 0;
    // Prefilled with 99 to show that a triangle writes only three entries.
    unsigned nodes[4] = {99, 99, 99, 99};
    ASSERT_TRUE(zentrav_OutputCellGet(3, nullptr, &code, nodes));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(std::vector<unsigned>(nodes, nodes + 3), std::vector<unsigned>(expected, expected + 3));
    EXPECT_EQ(nodes[3], 99u);
  }
  EXPECT_EQ(surfaceBuffer().flags, 0x2A0u);
  EXPECT_FALSE(zentrav_OutputCellGet(3, nullptr, nullptr, nullptr));

  // Without pointers the last count stands: the same cells again.
  ASSERT_TRUE(zentrav_OutputCellsBegin(3, nullptr, nullptr));
  int code = 0;
  unsigned nodes[4];
  ASSERT_TRUE(zentrav_OutputCellGet(3, nullptr, &code, nodes));
  EXPECT_EQ(nodes[0], cubeTriangles[0][0]);
  zentrav_OutputEnd(3);
  EXPECT_EQ(surfaceBuffer().flags, 0u);
  // Output does not consume the buffer: after OutputEnd the cube is still there, and output calls
  // need a new OutputBegin.
  EXPECT_FALSE(zentrav_BufferEmpty(3));
  EXPECT_FALSE(zentrav_OutputNodesBegin(3, &n));

  zentrav_BufferClear(3);
  EXPECT_TRUE(zentrav_BufferEmpty(3));
}

TEST_F(ExchangeBuffersTest, CellCountingIsKeptOnlyByACountingCall) {
  inputCube();
  ASSERT_TRUE(zentrav_OutputBegin(3));
  ASSERT_TRUE(zentrav_OutputNodesBegin(3, nullptr));
  // Right after output begin nothing has been counted: the output is done at once.
  ASSERT_TRUE(zentrav_OutputCellsBegin(3, nullptr, nullptr));
  // Only the cells-done bit 0x200 is set, without the begun bit 0x100, because nothing was
  // counted.
  EXPECT_EQ(surfaceBuffer().flags & 0x300u, 0x200u);
  EXPECT_FALSE(zentrav_OutputCellGet(3, nullptr, nullptr, nullptr));
}

// Cells are numbered by the node output, which this test skips, so the node total is 0. Each
// numbered cell fails as an internal error, logging two lines and no id. A null node array skips
// numbering, so the cell is still given.
TEST_F(ExchangeBuffersTest, CellNumbersNeedNodeOutputFirst) {
  inputCube();
  ASSERT_TRUE(zentrav_OutputBegin(3));
  int total = 0;
  ASSERT_TRUE(zentrav_OutputCellsBegin(3, &total, nullptr));
  unsigned nodes[4];
  int code = 0;
  // Node total 0: every cell fails as an internal error, without an id.
  EXPECT_FALSE(zentrav_OutputCellGet(3, nullptr, &code, nodes));
  EXPECT_EQ(errorId(), 0);
  const std::vector<std::string> lines = log_.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "[RUNTIME PROGRAM ERROR: error dll_contexchange.12052323 code-blue");
  EXPECT_EQ(lines.back(), "[RUNTIME PROGRAM ERROR: error fc_dll.1110143 code-blue");
  // Without a node array the cells still come out.
  EXPECT_TRUE(zentrav_OutputCellGet(3, nullptr, &code, nullptr));
}

// Joins two neighbouring triangles into a quad across their shared edge.
void joinAcrossSharedEdge(Face<R3>* a, Face<R3>* b) {
  // Finds b among a's three neighbours. a records its own edge index, and b records the index of
  // the same edge on b's side, taken from the neighbour entry.
  for (int i = 0; i < 3; ++i) {
    if (a->neighbours[i].face != b) continue;
    a->quadEdge = static_cast<std::int8_t>(i);
    b->quadEdge = static_cast<std::int8_t>(a->neighbours[i].edge);
    return;
  }
  FAIL() << "the faces are no neighbours";
}

// Pairs 0, 1, 3 and 5 are sides z = 0, z = 1, y = 1 and x = 1. Their eight triangles become four
// quads, and sides y = 0 and x = 0 stay as four triangles: eight cells in all.
TEST_F(ExchangeBuffersTest, QuadsComeOutOnceAtTheirLeadFace) {
  inputCube();
  Facet<R3>* facet = de::toFacetR3(surfaceBuffer().object);
  ASSERT_NE(facet, nullptr);
  std::vector<Face<R3>*> faces;
  for (DE* child : *facet->faces->children()) faces.push_back(de::toFaceR3(child));
  ASSERT_EQ(faces.size(), 12u);
  EXPECT_EQ(faces[0]->cornerNode(0)->kind, 2);  // surface nodes
  // Four sides become quads across their diagonals; two stay triangles.
  for (int pair : {0, 1, 3, 5}) joinAcrossSharedEdge(faces[2 * pair], faces[2 * pair + 1]);

  ASSERT_TRUE(zentrav_OutputBegin(3));
  ASSERT_TRUE(zentrav_OutputNodesBegin(3, nullptr));
  int total = 0;
  int counts[2] = {0, 0};
  ASSERT_TRUE(zentrav_OutputCellsBegin(3, &total, counts));
  EXPECT_EQ(total, 8);
  EXPECT_EQ(counts[0], 4);
  EXPECT_EQ(counts[1], 4);

  // In face order; a quad at its first triangle (the smaller id), its corners
  // from the far end of the diagonal round to the partner's far corner.
  const std::vector<std::vector<unsigned>> expected = {
      {0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5}, {0, 5, 4}, {2, 6, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7, 5},
  };
  for (const auto& cell : expected) {
    int code = 0;
    unsigned got[4] = {};
    ASSERT_TRUE(zentrav_OutputCellGet(3, nullptr, &code, got));
    EXPECT_EQ(code, cell.size() == 4 ? 4 : 3);
    EXPECT_EQ(std::vector<unsigned>(got, got + cell.size()), cell);
  }
  // After the eight cells, one more get fails with 1017.
  EXPECT_FALSE(zentrav_OutputCellGet(3, nullptr, nullptr, nullptr));
  EXPECT_EQ(errorId(), 1017);
}

// The volume buffer refuses triangle code 3 with detail 1208. It then takes three tetrahedra by
// code 5, and two of them are grouped by hand into a pyramid supercell.
TEST_F(ExchangeBuffersTest, VolumeBufferTetrahedraAndSupercells) {
  // A square pyramid of two tetrahedra (base 0..3, apex 4) and a lone
  // tetrahedron on node 5 above one of its faces.
  const double points[6][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}, {0.5, -1, 0.5}};
  const unsigned tets[3][4] = {{0, 1, 2, 4}, {0, 2, 3, 4}, {0, 5, 1, 4}};
  zentrav_InputBegin(4);
  ASSERT_TRUE(zentrav_InputNodesBegin(4, 6));
  for (const auto& p : points) ASSERT_TRUE(zentrav_InputNodeSet(4, nullptr, p));
  ASSERT_TRUE(zentrav_InputCellsBegin(4, 3));
  const unsigned triangle[3] = {0, 1, 2};
  EXPECT_FALSE(zentrav_InputCellSet(4, nullptr, 3, triangle));
  EXPECT_EQ(errorIdEx(), 1208);
  for (const auto& t : tets) ASSERT_TRUE(zentrav_InputCellSet(4, nullptr, 5, t));
  zentrav_InputEnd(4);

  Mesh* mesh = de::toMesh(volumeBuffer().object);
  ASSERT_NE(mesh, nullptr);
  std::vector<Node<R3>*> nodes;
  for (DE* child : *mesh->nodes->children()) nodes.push_back(de::toNodeR3(child));
  std::vector<Cell*> cells;
  for (DE* child : *mesh->cells->children()) cells.push_back(de::toCell(child));
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(nodes[0]->kind, 4);

  // Group the first two cells into a pyramid; the second is its head.
  auto* pyramid = new supercell();
  pyramid->kind = SUPERCELL_PYRAMID;
  for (int i = 0; i < 5; ++i) pyramid->nodes[i] = nodes[i];
  // members[0] is the head, so the pyramid is emitted at cell 1's place in the cell list.
  pyramid->members[0] = cells[1];
  pyramid->members[1] = cells[0];
  pyramid->count = 2;
  cells[0]->supercell = pyramid;
  cells[1]->supercell = pyramid;

  ASSERT_TRUE(zentrav_OutputBegin(4));
  unsigned n = 0;
  ASSERT_TRUE(zentrav_OutputNodesBegin(4, &n));
  EXPECT_EQ(n, 6u);
  int total = 0;
  int counts[4] = {};
  ASSERT_TRUE(zentrav_OutputCellsBegin(4, &total, counts));
  EXPECT_EQ(total, 2);
  // counts are indexed by code - 5: one tetrahedron and one pyramid, two cells for three
  // tetrahedra.
  EXPECT_EQ(std::vector<int>(counts, counts + 4), (std::vector<int>{1, 0, 0, 1}));

  int code = 0;
  unsigned got[8] = {};
  ASSERT_TRUE(zentrav_OutputCellGet(4, nullptr, &code, got));  // cell 0 skipped, cell 1 heads the pyramid
  EXPECT_EQ(code, 8);
  EXPECT_EQ(std::vector<unsigned>(got, got + 5), (std::vector<unsigned>{0, 1, 2, 3, 4}));
  ASSERT_TRUE(zentrav_OutputCellGet(4, nullptr, &code, got));
  EXPECT_EQ(code, 5);
  EXPECT_EQ(std::vector<unsigned>(got, got + 4), (std::vector<unsigned>{0, 5, 1, 4}));
  EXPECT_FALSE(zentrav_OutputCellGet(4, nullptr, &code, got));
  // No node was read, so 0x40 stays without 0x80, and 0x200 marks cells done.
  EXPECT_EQ(volumeBuffer().flags, 0x260u);  // nodes begun, not read; cells done
}

}  // namespace

namespace {

// A tetrahedron with a repeated node and the same tetrahedron twice both fail with 1015 and detail
// 1210. Only the one valid tetrahedron is counted.
TEST_F(ExchangeBuffersTest, VolumeCellTheMeshCannotConnectIsRefused) {
  const double points[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  zentrav_InputBegin(4);
  ASSERT_TRUE(zentrav_InputNodesBegin(4, 4));
  for (const auto& p : points) ASSERT_TRUE(zentrav_InputNodeSet(4, nullptr, p));
  ASSERT_TRUE(zentrav_InputCellsBegin(4, 2));
  const unsigned repeated[4] = {0, 0, 1, 2};
  const unsigned tet[4] = {0, 1, 2, 3};
  EXPECT_FALSE(zentrav_InputCellSet(4, nullptr, 5, repeated));
  EXPECT_EQ(errorIdEx(), 1210);
  EXPECT_TRUE(zentrav_InputCellSet(4, nullptr, 5, tet));
  EXPECT_FALSE(zentrav_InputCellSet(4, nullptr, 5, tet));  // the same cell twice
  EXPECT_EQ(errorId(), 1015);
  EXPECT_EQ(errorIdEx(), 1210);
  EXPECT_EQ(volumeBuffer().cellCounter, 1u);
}

// A buffer whose input ended with nothing in it still outputs: nodes and cells both finish at once
// with counts 0.
TEST_F(ExchangeBuffersTest, ObjectWithoutElementsHasNothingToOutput) {
  for (int type : {3, 4}) {
    SCOPED_TRACE(type);
    zentrav_InputBegin(type);
    zentrav_InputEnd(type);
    ASSERT_TRUE(zentrav_OutputBegin(type));
    // Points at the buffer for type, for reading its flags.
    const dll_contexchange& buffer = *fc_dll2::exchangeContext().buffer(type);
    unsigned n = 9;
    ASSERT_TRUE(zentrav_OutputNodesBegin(type, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buffer.flags, 0xA0u);
    EXPECT_FALSE(zentrav_OutputNodeGet(type, nullptr, nullptr));
    EXPECT_EQ(errorId(), 1017);
    int total = 9;
    int counts[4] = {9, 9, 9, 9};
    ASSERT_TRUE(zentrav_OutputCellsBegin(type, &total, counts));
    EXPECT_EQ(total, 0);
    // Only the first two entries are checked, the ones both buffer types fill.
    EXPECT_EQ(counts[0] + counts[1], 0);
    EXPECT_EQ(buffer.flags, 0x2A0u);
    EXPECT_FALSE(zentrav_OutputCellGet(type, nullptr, nullptr, nullptr));
    EXPECT_EQ(errorId(), 1017);
  }
}

// The faces of an output element by its code, as lists of its node numbers.
std::vector<std::vector<unsigned>> elementFaces(int code, const unsigned* n) {
  // The faces of each code in the output's corner order: four triangles for a tetrahedron (5),
  // bottom, top and four sides for a hexahedron (6), two triangles and three quads for a prism
  // (7), the base and four triangles for a pyramid (8).
  switch (code) {
    case 5:
      return {{n[1], n[2], n[3]}, {n[0], n[3], n[2]}, {n[0], n[1], n[3]}, {n[0], n[2], n[1]}};
    case 6:
      return {{n[0], n[1], n[2], n[3]}, {n[4], n[5], n[6], n[7]}, {n[0], n[1], n[5], n[4]},
              {n[1], n[2], n[6], n[5]}, {n[2], n[3], n[7], n[6]}, {n[3], n[0], n[4], n[7]}};
    case 7:
      return {{n[0], n[1], n[2]}, {n[3], n[4], n[5]}, {n[0], n[1], n[4], n[3]}, {n[1], n[2], n[5], n[4]},
              {n[2], n[0], n[3], n[5]}};
    case 8:
      return {{n[0], n[1], n[2], n[3]}, {n[0], n[1], n[4]}, {n[1], n[2], n[4]}, {n[2], n[3], n[4]}, {n[3], n[0], n[4]}};
  }
  // Any other code records a failure and gives no faces.
  ADD_FAILURE() << "code " << code;
  return {};
}

// The row's cells per cube, as the supercells show: cube 1 uses cells 6..11 for its two prisms,
// and cube 2 uses 12 and 13 for a pyramid, 14 for a one-cell supercell and three more as lone
// tetrahedra. Output gives eight elements: hexahedron, prisms, pyramid, then four tetrahedra.
TEST_F(ExchangeBuffersTest, HexDominantCountsAgreeWithTheCellsReturned) {
  // A row of three unit cubes: a hexahedron; two prisms (the first headed
  // by its last cell in list order); a pyramid, a one-cell tetrahedral
  // supercell and three lone tetrahedra.
  fixtures::VolumeMesh row = fixtures::cubeRow(3);
  std::vector<Cell*>& c = row.cells;
  fixtures::groupRowCubeAsHex(row, 0);
  Node<R3>* k[8];
  fixtures::rowCubeCorners(row, 1, k);
  const std::vector<Node<R3>*> prismA = {k[0], k[1], k[2], k[4], k[5], k[6]};
  const std::vector<Node<R3>*> prismB = {k[0], k[2], k[3], k[4], k[6], k[7]};
  // Headed by cell 11, so this prism comes out after the one headed by cell 7.
  fixtures::makeSupercell(SUPERCELL_PRISM, {k[0], k[1], k[2], k[4], k[5], k[6]}, {c[11], c[6], c[10]});
  fixtures::makeSupercell(SUPERCELL_PRISM, {k[0], k[2], k[3], k[4], k[6], k[7]}, {c[7], c[8], c[9]});
  // Output numbers follow the node list, which is the fixture's node order.
  auto numbers = [&](const std::vector<Node<R3>*>& corners) {
    // A node's output number is its position in row.nodes; a corner not in the list would give the
    // list's size.
    std::vector<unsigned> result;
    for (Node<R3>* corner : corners)
      result.push_back(static_cast<unsigned>(std::find(row.nodes.begin(), row.nodes.end(), corner) - row.nodes.begin()));
    return result;
  };
  fixtures::rowCubeCorners(row, 2, k);
  fixtures::makeSupercell(SUPERCELL_PYRAMID, {k[0], k[1], k[2], k[3], k[6]}, {c[13], c[12]});
  fixtures::makeSupercell(SUPERCELL_TET, {c[14]->node(0), c[14]->node(1), c[14]->node(2), c[14]->node(3)}, {c[14]});
  int boundaryByMeasure[2] = {-1, -1};
  // Counted on the mesh before it goes to the buffer, as a check against the faces read back.
  fc_mesh_measure::countBoundaryFaces(*row.mesh, boundaryByMeasure);
  // release() ends the fixture's ownership; the volume buffer then holds the mesh as its object.
  volumeBuffer().replaceObject(row.mesh.release());

  ASSERT_TRUE(zentrav_OutputBegin(4));
  unsigned n = 0;
  ASSERT_TRUE(zentrav_OutputNodesBegin(4, &n));
  std::vector<std::array<double, 3>> points(n);
  for (auto& p : points) ASSERT_TRUE(zentrav_OutputNodeGet(4, nullptr, p.data()));
  int total = 0;
  int counts[4] = {};
  ASSERT_TRUE(zentrav_OutputCellsBegin(4, &total, counts));
  // Indexed by code - 5: four tetrahedra, one hexahedron, two prisms, one pyramid.
  EXPECT_EQ(std::vector<int>(counts, counts + 4), (std::vector<int>{4, 1, 2, 1}));
  EXPECT_EQ(total, 8);

  // Every cell that comes out, tallied by kind, and the faces on the outside
  // of the row (all nodes on one side of its box) split into triangles and quads.
  std::vector<int> codes;
  int byKind[4] = {};
  int boundary[2] = {};
  for (int i = 0; i < total; ++i) {
    int code = 0;
    unsigned nodes[8] = {};
    ASSERT_TRUE(zentrav_OutputCellGet(4, nullptr, &code, nodes));
    codes.push_back(code);
    // The prisms come out at their first members: cell 7, then cell 11.
    if (i == 1) {
      EXPECT_EQ(std::vector<unsigned>(nodes, nodes + 6), numbers(prismB));
    }
    if (i == 2) {
      EXPECT_EQ(std::vector<unsigned>(nodes, nodes + 6), numbers(prismA));
    }
    ASSERT_GE(code, 5);
    ASSERT_LE(code, 8);
    ++byKind[code - 5];
    for (const std::vector<unsigned>& face : elementFaces(code, nodes)) {
      for (int axis = 0; axis < 3; ++axis) {
        const double at = points[face[0]][axis];
        // A face lies on the outside when all its nodes share a coordinate equal to 0 or the box's
        // far side: 3 along x and 1 otherwise. The faces between cubes, at x = 1 and x = 2, are
        // never counted.
        const bool onSide = (at == 0.0 || at == (axis == 0 ? 3.0 : 1.0)) &&
                            std::all_of(face.begin(), face.end(), [&](unsigned v) { return points[v][axis] == at; });
        if (onSide) ++boundary[face.size() == 4 ? 1 : 0];
      }
    }
  }
  EXPECT_FALSE(zentrav_OutputCellGet(4, nullptr, nullptr, nullptr));
  EXPECT_EQ(errorId(), 1017);
  EXPECT_EQ(codes, (std::vector<int>{6, 7, 7, 8, 5, 5, 5, 5}));
  EXPECT_EQ(std::vector<int>(byKind, byKind + 4), std::vector<int>(counts, counts + 4));
  // The 3 x 1 x 1 box has 14 unit squares on its outside. The eight quads cover eight of them, and
  // twelve triangles cover the other six in pairs.
  EXPECT_EQ(std::vector<int>(boundary, boundary + 2), (std::vector<int>{12, 8}));
  EXPECT_EQ(std::vector<int>(boundaryByMeasure, boundaryByMeasure + 2), std::vector<int>(boundary, boundary + 2));
}

}  // namespace
