#pragma once
// Block memory of the engine's large arrays (vertices, indices, tables, grids).
//
// AllocBlock and FreeBlock are compiled into every source file that includes
// this header, and each source file keeps its own running total of the bytes it
// holds in blocks (BlockBytesHeld). A block is zero-filled and knows its size.
// FreeBlock is a statement, not a function: it reports the releasing file and
// line when the address is not a live block, and clears the caller's pointer.
#include <cstdint>

#include "qor/platform/assert.h"

// Largest block the allocator hands out; larger requests fail.
#define QOR_BLOCK_MAX_SIZE 0x7FFFFFFFu

// The block store behind AllocBlock: the platform's moveable, zero-filled
// global memory, locked at allocation; the size is the platform's size query.
void* qorBlockAlloc(uint32_t size);       // null for 0, or above QOR_BLOCK_MAX_SIZE, or when memory runs out
uint32_t qorBlockSize(const void* block);  // 0 for null or an address that is not a live block
void qorBlockFree(void* block);           // ignores an address that is not a live block

// Bytes held in blocks by this source file.
[[maybe_unused]] static uint32_t g_qorBlockBytes = 0;

static inline void* AllocBlock(uint32_t size) {
  if (size == 0) return nullptr;
  void* block = qorBlockAlloc(size);
  QOR_ASSERT(block != nullptr);
  if (block) g_qorBlockBytes += size;
  return block;
}

static inline uint32_t BlockBytesHeld() { return g_qorBlockBytes; }

#define FreeBlock(pointer)                                 \
  do {                                                     \
    uint32_t qorFreedSize_ = qorBlockSize(pointer);        \
    QOR_ASSERT(qorFreedSize_ != 0);                        \
    if (qorFreedSize_ != 0) {                              \
      g_qorBlockBytes -= qorFreedSize_;                    \
      qorBlockFree(pointer);                               \
    }                                                      \
    (pointer) = nullptr;                                   \
  } while (0)

// A new block holding the count elements of array with insertCount elements of
// elementSize bytes inserted at position (copied from source, zeros when source
// is null); array, when not null, is released. Refused with a debug assertion
// (null returned, array left alone) when position is beyond count or the new
// size does not fit a block.
void* ArrayInsert(void* array, uint32_t count, uint32_t position, uint32_t insertCount, uint32_t elementSize,
                  const void* source);
// Bytes held in blocks by ArrayInsert's source file (blocks it made, less those it released).
uint32_t ArrayInsertBytesHeld();
