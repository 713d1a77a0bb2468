#pragma once
// The particle arrays: zero-filled blocks of the block allocator, sized by an
// element count that is checked against the largest block.
#include <cstdint>

#include "qor/utils/memory.h"

namespace qorparticle {

// Null for 0 elements or more than a block holds.
template <class T>
T* AllocArray(uint64_t count) {
  if (count == 0 || count * sizeof(T) > QOR_BLOCK_MAX_SIZE) return nullptr;
  return static_cast<T*>(AllocBlock(uint32_t(count * sizeof(T))));
}

template <class T>
void Release(T*& block) {
  if (block) FreeBlock(block);
}

}  // namespace qorparticle
