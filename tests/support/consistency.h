#pragma once
// A mesh consistency checker for tests: after any edit, a mesh must still
// have symmetric rings (every attached link sits in the ring of the node or
// edge it names, and every ring member is a live element's link), symmetric
// neighbour tables that agree with the rings, equal twin mark words on both
// sides of a shared edge or face, and pool counters that add up.
//
//   EXPECT_TRUE(consistency::isConsistent(*fixture.mesh));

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

// The same as an assertion result that lists the faults.
template <class M> ::testing::AssertionResult isConsistent(M& object) {
  const std::vector<std::string> faults = check(object);
  if (faults.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  for (const std::string& fault : faults) result << "\n  " << fault;
  return result;
}

}  // namespace consistency
