// The block store behind AllocBlock: moveable, zero-filled global memory of the
// platform, locked once at allocation and kept locked for the block's life. The
// platform keeps every block in a table, so an address that is not a live block
// is recognised without reading the memory around it.
#include "qor/platform/system.h"
#include "qor/utils/memory.h"

void* qorBlockAlloc(uint32_t size) {
  if (size == 0 || size > QOR_BLOCK_MAX_SIZE) return nullptr;
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!handle) return nullptr;
  void* block = GlobalLock(handle);
  if (!block) GlobalFree(handle);
  return block;
}

uint32_t qorBlockSize(const void* block) {
  if (!block) return 0;
  HGLOBAL handle = GlobalHandle(block);
  return handle ? static_cast<uint32_t>(GlobalSize(handle)) : 0;
}

void qorBlockFree(void* block) {
  if (!block) return;
  HGLOBAL handle = GlobalHandle(block);
  if (!handle) return;
  GlobalUnlock(handle);
  GlobalFree(handle);
}
