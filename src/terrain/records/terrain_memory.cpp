// Block memory of the terrain library. Every array of the library's records is
// allocated and released here, so one counter holds the library's total (the
// "Memory" command prints it).
#include "qor/platform/system.h"
#include "qor/utils/memory.h"
#include "records_internal.h"

namespace qorterrain {

void* AllocArray(uint64_t count, uint64_t itemSize) {
  if (count == 0 || itemSize == 0) return nullptr;
  if (count > QOR_BLOCK_MAX_SIZE / itemSize) return nullptr;
  return AllocBlock(uint32_t(count * itemSize));
}

void* AllocArrayToFill(uint64_t count, uint64_t itemSize) {
  if (count == 0 || itemSize == 0) return nullptr;
  if (count > QOR_BLOCK_MAX_SIZE / itemSize) return nullptr;
  // A block like AllocBlock's (FreeArray releases it), less the zero fill: its
  // bytes are about to be overwritten, and clearing them first would cost a
  // second pass over fresh memory.
  const uint32_t size = uint32_t(count * itemSize);
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!handle) return nullptr;
  void* block = GlobalLock(handle);
  if (!block) {
    GlobalFree(handle);
    return nullptr;
  }
  g_qorBlockBytes += size;
  return block;
}

void FreeArray(void* block) {
  if (block) FreeBlock(block);
}

uint32_t LibraryBytesHeld() { return BlockBytesHeld(); }

}  // namespace qorterrain
