#include "volume/hex/supercell.h"

#include "core/element_hooks.h"
#include "core/elements.h"
#include "core/mark_bits.h"

namespace {

// The member mark of each kind, indexed by supercell_kind.
constexpr std::uint64_t kindMark[4] = {MARK_SUPER_CELL_TET, MARK_SUPER_CELL_HEX,
                                       MARK_SUPER_CELL_PRISM, MARK_SUPER_CELL_PYRAMID};

}  // namespace

supercell::~supercell() {
  if (members != inlineMembers) delete[] members;
}

void supercell::dissolve() {
  const std::uint64_t memberMarks =
      MARK_PROTECTED | (kind >= 0 && kind < 4 ? kindMark[kind] : std::uint64_t{0});
  // After a dissolve the members are gone from the record (the inline store
  // emptied, a heap array freed) while count stays: a second dissolve finds
  // nothing to release.
  const int n = members == inlineMembers && count > inlineMemberCount ? inlineMemberCount : count;
  for (int m = 0; m < n; ++m) {
    Cell* const cell = members[m];
    if (!cell) continue;
    for (int e = 0; e < 6; ++e)
      if (Edge* const edge = cell->edge(e)) edge->kind = 4;
    cell->supercell = nullptr;
    cell->mark &= ~memberMarks;
  }
  if (members != inlineMembers) {
    delete[] members;
    members = inlineMembers;
  }
  for (Cell*& cell : inlineMembers) cell = nullptr;
}

namespace fc_element_hooks {

void destroySupercell(supercell* s) {
  s->dissolve();
  delete s;
}

}  // namespace fc_element_hooks

std::int64_t hexProgressTotal = 0;
std::int64_t hexProgressCount = -1;
