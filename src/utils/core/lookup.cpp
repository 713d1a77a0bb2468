/*
 * Gives each distinct key an index in order of adding, found by a linear search. BuildInverse lays
 * out a second array indexed by key value, so that IndexOfKey needs no search. That array is a
 * snapshot: keys added later are not seen until it is built again.
 */
#include "qor/utils/lookup.h"

#include <cstring>

#include "qor/utils/memory.h"

namespace {
constexpr uint32_t kGrowth = 100;  // keys are stored in steps of this many
}

LookupTable::~LookupTable() { Clear(); }

int32_t LookupTable::Find(uint32_t key) const {
  for (uint32_t i = 0; i < count_; ++i)
    if (keys_[i] == key) return static_cast<int32_t>(i);
  return -1;
}

int32_t LookupTable::Add(uint32_t key) {
  int32_t found = Find(key);
  if (found >= 0) return found;
  // The block is full whenever the count is a multiple of the step: the 101st key moves 100 keys
  // into room for 200. On failure the old keys stay.
  if (count_ % kGrowth == 0) {
    const uint64_t bytes = (static_cast<uint64_t>(count_) + kGrowth) * sizeof(uint32_t);
    if (bytes > QOR_BLOCK_MAX_SIZE) return -1;
    auto* grown = static_cast<uint32_t*>(AllocBlock(static_cast<uint32_t>(bytes)));
    if (!grown) return -1;
    if (keys_) {
      std::memcpy(grown, keys_, count_ * sizeof(uint32_t));
      FreeBlock(keys_);
    }
    keys_ = grown;
  }
  keys_[count_++] = key;
  return static_cast<int32_t>(count_ - 1);
}

uint32_t LookupTable::KeyAt(uint32_t index) const {
  QOR_ASSERT(index < count_);
  return index < count_ ? keys_[index] : 0xFFFFFFFFu;
}

bool LookupTable::BuildInverse() {
  if (inverse_) FreeBlock(inverse_);
  // Zeroed first, so after a failed build IndexOfKey answers -1 and never reads the array.
  inverseCount_ = 0;
  uint32_t largest = 0;
  for (uint32_t i = 0; i < count_; ++i)
    if (keys_[i] > largest) largest = keys_[i];
  // One word per key value up to the largest key: refuse a map no block can hold
  // (the key 0xFFFFFFFF would even wrap the entry count to 0).
  const uint64_t entries = static_cast<uint64_t>(largest) + 1;
  if (entries * sizeof(int32_t) > QOR_BLOCK_MAX_SIZE) return false;
  inverse_ = static_cast<int32_t*>(AllocBlock(static_cast<uint32_t>(entries * sizeof(int32_t))));
  if (!inverse_) return false;
  inverseCount_ = static_cast<uint32_t>(entries);
  // Bytes of 0xFF make every entry -1. Keys 5 and 2 then give six entries, with 0 at 5 and 1 at 2.
  std::memset(inverse_, 0xFF, entries * sizeof(int32_t));
  for (uint32_t i = 0; i < count_; ++i) inverse_[keys_[i]] = static_cast<int32_t>(i);
  return true;
}

int32_t LookupTable::IndexOfKey(uint32_t key) const { return key < inverseCount_ ? inverse_[key] : -1; }

void LookupTable::Clear() {
  if (keys_) FreeBlock(keys_);
  if (inverse_) FreeBlock(inverse_);
  count_ = 0;
  inverseCount_ = 0;
}
