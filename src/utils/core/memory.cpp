/*
 * Inserts elements by building a new block from the front, the inserted part and the back, then
 * freeing the old one.
 */
#include "qor/utils/memory.h"

#include <cstring>

// A refused insert returns null and leaves array with the caller; otherwise array is freed.
void* ArrayInsert(void* array, uint32_t count, uint32_t position, uint32_t insertCount, uint32_t elementSize,
                  const void* source) {
  QOR_ASSERT(position <= count);
  QOR_ASSERT(array != nullptr || count == 0);
  if (position > count || (!array && count > 0)) return nullptr;
  const uint64_t total = (static_cast<uint64_t>(count) + insertCount) * elementSize;
  QOR_ASSERT(total <= QOR_BLOCK_MAX_SIZE);
  if (total > QOR_BLOCK_MAX_SIZE) return nullptr;

  auto* block = static_cast<char*>(AllocBlock(static_cast<uint32_t>(total)));
  if (!block && total != 0) return nullptr;
  if (block) {
    // Inserting 3 four-byte elements at position 2 of 5 gives front 8, inserted 12 and back 12
    // bytes.
    const size_t front = static_cast<size_t>(position) * elementSize;
    const size_t inserted = static_cast<size_t>(insertCount) * elementSize;
    const size_t back = static_cast<size_t>(count - position) * elementSize;
    const char* old = static_cast<const char*>(array);
    if (front) std::memcpy(block, old, front);
    if (back) std::memcpy(block + front + inserted, old + front, back);
    if (source && inserted) std::memcpy(block + front, source, inserted);
  }
  // Freed last, so source may point into the old array.
  if (array) FreeBlock(array);
  return block;
}

uint32_t ArrayInsertBytesHeld() { return BlockBytesHeld(); }
