#include "core/cont_typed.h"

#include "services/out_log.h"

de_pool::de_pool(std::size_t slotSize, std::size_t slotAlign)
    : slotSize_(slotSize), slotAlign_(slotAlign) {}

de_pool::~de_pool() {
  // ContTyped<T> has already released; this covers a pool torn down early.
  try {
    release();
  } catch (...) {
  }
  for (void* block : blocks) ::operator delete(block, std::align_val_t(slotAlign_));
  blocks.clear();
  blockSizes.clear();
  freeSlots.clear();
  freeCount = 0;
  nextIndex = 0;
  capacity = 0;
}

void* de_pool::allocate() {
  void* slot;
  if (freeCount > 0) {
    if (!freeSlots.empty()) {
      slot = freeSlots.back();
      freeSlots.pop_back();
    } else {
      slot = static_cast<char*>(blocks.back()) + nextIndex * slotSize_;
      ++nextIndex;
    }
  } else {
    if (!grow()) {
      fc_out_log::message(fc_out_log::MK_INTERNAL, "error conttyped.100002 memory allocation failed",
                          fc_out_log::TO_BOTH);
      fc_out_log::allocationFailed = true;
      ++fc_out_log::allocationFailures;
      return nullptr;
    }
    slot = blocks.back();
    nextIndex = 1;
  }
  --freeCount;
  lastHandedOut_ = slot;
  // Start fetching the slot handed out next: its cache lines then arrive
  // while the caller connects this element, instead of stalling the next
  // constructor on every line of a cold slot.
  const char* next = nullptr;
  if (!freeSlots.empty()) {
    next = static_cast<const char*>(freeSlots.back());
  } else if (freeCount > 0) {
    next = static_cast<const char*>(blocks.back()) + nextIndex * slotSize_;
  }
  if (next != nullptr) {
    for (std::size_t offset = 0; offset < slotSize_; offset += 64) __builtin_prefetch(next + offset, 1, 3);
    __builtin_prefetch(next + slotSize_ - 1, 1, 3);
  }
  return slot;
}

bool de_pool::grow() {
  // Growing before the newest block is used up would strand its slots.
  if (capacity != 0 && nextIndex < blockSizes.back()) {
    fc_out_log::errorTag("conttyped.1240527");
    fc_out_log::fail();
  }
  void* block = nullptr;
  if (testRefuseBlocks > 0) {
    --testRefuseBlocks;
  } else {
    block = ::operator new(blockSlots * slotSize_, std::align_val_t(slotAlign_), std::nothrow);
  }
  if (block == nullptr) {
    fc_out_log::message(fc_out_log::MK_INTERNAL, "error conttyped.100001 memory allocation failed",
                        fc_out_log::TO_BOTH);
    return false;
  }
  try {
    blocks.push_back(block);
    blockSizes.push_back(blockSlots);
  } catch (...) {
    if (blocks.size() > blockSizes.size()) blocks.pop_back();
    ::operator delete(block, std::align_val_t(slotAlign_));
    fc_out_log::message(fc_out_log::MK_INTERNAL, "error conttyped.100001 memory allocation failed",
                        fc_out_log::TO_BOTH);
    return false;
  }
  freeCount += blockSlots;
  capacity += blockSlots;
  nextIndex = 0;
  // Memory is to be had again: a failure from here on is not for want of it.
  fc_out_log::allocationFailed = false;
  return true;
}

bool de_pool::holdsSlot(const void* address) const {
  if (address == nullptr) return false;
  if (address == lastHandedOut_) return true;
  const char* at = static_cast<const char*>(address);
  // Newest block first: that is where almost every insertion comes from.
  for (std::size_t b = blocks.size(); b-- > 0;) {
    const char* start = static_cast<const char*>(blocks[b]);
    if (at >= start && at < start + blockSizes[b] * slotSize_) {
      return static_cast<std::size_t>(at - start) % slotSize_ == 0;
    }
  }
  return false;
}

void de_pool::giveBackSlot(void* slot) {
  freeSlots.push_back(slot);
  ++freeCount;
}

void de_pool::discard(DE* element) {
  if (element == nullptr) return;
  const bool placed = element->parent != nullptr;
  const bool ours = holdsSlot(element);
  delete element;
  if (!placed && ours) giveBackSlot(element);
}

void de_pool::returnSlot(DE* formerParent, void* slot) {
  if (formerParent != nullptr && formerParent->typeId() == IDT_CONT_TYPED) {
    static_cast<de_pool*>(formerParent)->giveBackSlot(slot);
  }
}
