#pragma once
// A mesh consistency checker for tests: after any edit, a mesh must still
// have symmetric rings (every attached link sits in the ring of the node or
// edge it names, and every ring member is a live element's link), symmetric
// neighbour tables that agree with the rings, equal twin mark words on both
// sides of a shared edge or face, and pool counters that add up. A surface
// also keeps its quad marks (MARK_QUAD on a face exactly when it is paired,
// on every outer edge of a quad, never on a diagonal), its atom links
// symmetric (atom and node, atom and neighbour atom) and the cached open-edge
// flag of its nodes true to the rings.
//
//   EXPECT_TRUE(consistency::isConsistent(*fixture.mesh));
//
// The local edits keep the Euler characteristic of a surface, and a refused
// edit leaves every field a snapshot records as it was:
//   const int chi = consistency::eulerCharacteristic(*m.facet);
//   const consistency::Snapshot before(*m.facet);
//   EXPECT_FALSE(edit(...));
//   EXPECT_TRUE(consistency::unchanged(before, *m.facet));

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cont_typed.h"
#include "core/mesh.h"

namespace consistency {

// The faults found, one line each; empty when the object is consistent.
std::vector<std::string> check(Facet<R3>& facet);
std::vector<std::string> check(Facet<R2>& facet);
std::vector<std::string> check(Mesh& mesh);
std::vector<std::string> check(Wire<R3>& wire);
std::vector<std::string> check(Wire<R2>& wire);
// Counters, blocks and children of one pool.
std::vector<std::string> checkPool(const de_pool& pool);

// Nodes minus edges plus faces; an edge shared by two faces counts once.
int eulerCharacteristic(const Facet<R3>& facet);

// What an edit may change in a surface, in container order: per node its
// id, point, marks, kind, atom and patch position; per face its id, corner
// node ids, neighbours, mark words, quad index, group, material and atoms.
struct Snapshot {
  explicit Snapshot(const Facet<R3>& facet);
  std::vector<std::string> lines;
};
// True when the surface still gives the snapshot; otherwise the first line
// that differs.
::testing::AssertionResult unchanged(const Snapshot& before, const Facet<R3>& facet);

// Computes every node's cached open-edge flag, so that the checker can
// catch an edit that leaves one stale.
void warmNodeCaches(Facet<R3>& facet);

// The same as an assertion result that lists the faults.
template <class M> ::testing::AssertionResult isConsistent(M& object) {
  const std::vector<std::string> faults = check(object);
  if (faults.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  for (const std::string& fault : faults) result << "\n  " << fault;
  return result;
}

// isConsistent, and the Euler characteristic is still chi.
inline ::testing::AssertionResult isConsistentWithEuler(Facet<R3>& facet, int chi) {
  ::testing::AssertionResult result = isConsistent(facet);
  if (!result) return result;
  const int now = eulerCharacteristic(facet);
  if (now != chi) return ::testing::AssertionFailure() << "Euler characteristic " << now << ", was " << chi;
  return ::testing::AssertionSuccess();
}

}  // namespace consistency
