#pragma once
// The surface exchange buffer as the meshing tests fill and read it: a
// generated surface goes in through the input exports, node by node and
// triangle by triangle; the meshed surface is read where the buffer holds it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <unordered_map>

#include "core/mesh.h"
#include "interface/exchange_buffers.h"
#include "interface/runners.h"
#include "zentrav.h"

namespace surface_buffer {

// Clears the surface buffer and gives it the surface's nodes (in container
// order) and triangles.
inline void fill(const Facet<R3>& surface) {
  zentrav_BufferClear(3);
  zentrav_InputBegin(3);
  std::unordered_map<const DE*, std::uint32_t> index;
  ASSERT_TRUE(zentrav_InputNodesBegin(3, static_cast<unsigned>(surface.nodes->childCount())));
  for (DE* child : *surface.nodes->children()) {
    const R3 p = static_cast<const Node<R3>*>(child)->point;
    const double xyz[3] = {p.x, p.y, p.z};
    index.emplace(child, static_cast<std::uint32_t>(index.size()));
    ASSERT_TRUE(zentrav_InputNodeSet(3, nullptr, xyz));
  }
  ASSERT_TRUE(zentrav_InputCellsBegin(3, static_cast<unsigned>(surface.faces->childCount())));
  for (DE* child : *surface.faces->children()) {
    const Face<R3>* f = static_cast<const Face<R3>*>(child);
    const unsigned corners[3] = {index.at(f->cornerNode(0)), index.at(f->cornerNode(1)), index.at(f->cornerNode(2))};
    ASSERT_TRUE(zentrav_InputCellSet(3, nullptr, 3, corners));
  }
  zentrav_InputEnd(3);
}

// The surface the buffer holds, or null.
inline const Facet<R3>* held() {
  return static_cast<const Facet<R3>*>(fc_dll2::exchangeContext().surfaceBuffer.object);
}

}  // namespace surface_buffer
