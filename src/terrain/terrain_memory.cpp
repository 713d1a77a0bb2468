// Block memory of the terrain library. Every array of the library's records is
// allocated and released here, so one counter holds the library's total (the
// "Memory" command prints it).
#include "qor/utils/memory.h"
#include "terrain_internal.h"

namespace qorterrain {

void* AllocArray(uint64_t count, uint64_t itemSize) {
  if (count == 0 || itemSize == 0) return nullptr;
  if (count > QOR_BLOCK_MAX_SIZE / itemSize) return nullptr;
  return AllocBlock(uint32_t(count * itemSize));
}

void FreeArray(void* block) {
  if (block) FreeBlock(block);
}

uint32_t LibraryBytesHeld() { return BlockBytesHeld(); }

}  // namespace qorterrain
