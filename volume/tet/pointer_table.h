#pragma once
// A small open-addressing table keyed by pointers, for the scratch of one
// topology operation at a time (an insertion's cavity, a fan of flips):
// begin() forgets every entry without touching the slots, as a stamp marks
// the live ones, so that an operation that needs a few entries pays for a
// few, whatever the largest one before it needed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fc_tpl3 {

class PointerTable {
 public:
  // Forgets every entry; room for about expected keys.
  void begin(std::size_t expected) {
    std::size_t need = 64;
    while (need < 2 * expected) need *= 2;
    if (need > keys_.size()) {
      keys_.assign(need, nullptr);
      values_.assign(need, 0);
      stamps_.assign(need, 0);
      stamp_ = 0;
    }
    if (++stamp_ == 0) {
      std::fill(stamps_.begin(), stamps_.end(), 0u);
      stamp_ = 1;
    }
    // Only as many slots as this operation needs: after one large operation
    // a small one stays in a few cache lines.
    mask_ = need - 1;
  }
  // The value slot of the key; found says whether the key was there (a new
  // key's slot holds 0).
  std::intptr_t& at(const void* key, bool& found) {
    for (std::size_t h = slotOf(key);; h = (h + 1) & mask_) {
      if (stamps_[h] != stamp_) {
        stamps_[h] = stamp_;
        keys_[h] = key;
        values_[h] = 0;
        found = false;
        return values_[h];
      }
      if (keys_[h] == key) {
        found = true;
        return values_[h];
      }
    }
  }
  // The value slot of the key, made (holding 0) when absent.
  std::intptr_t& at(const void* key) {
    bool found = false;
    return at(key, found);
  }
  // The value slot of the key, null when absent.
  std::intptr_t* find(const void* key) {
    for (std::size_t h = slotOf(key);; h = (h + 1) & mask_) {
      if (stamps_[h] != stamp_) return nullptr;
      if (keys_[h] == key) return &values_[h];
    }
  }

 private:
  std::size_t slotOf(const void* key) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) >> 4) * 0x9e3779b97f4a7c15ull >> 40) &
           mask_;
  }
  std::vector<const void*> keys_;
  std::vector<std::intptr_t> values_;
  std::vector<std::uint32_t> stamps_;
  std::uint32_t stamp_ = 0;
  std::size_t mask_ = 0;
};

}  // namespace fc_tpl3
