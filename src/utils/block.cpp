// The block store behind AllocBlock: a zero-filled heap block with a small
// header in front of the address handed out, holding a mark and the size.
#include <cstdlib>
#include <cstring>

#include "qor/utils/memory.h"

namespace {

constexpr uint32_t kLiveMark = 0x4B4C4251u;  // "QBLK"
constexpr uint32_t kDeadMark = 0x44414544u;  // released

struct BlockHeader {
  uint32_t mark;
  uint32_t size;
  uint64_t reserved;  // keeps the data 16-byte aligned
};
static_assert(sizeof(BlockHeader) == 16);

BlockHeader* HeaderOf(const void* block) {
  return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(BlockHeader));
}

}  // namespace

void* qorBlockAlloc(uint32_t size) {
  if (size == 0 || size > QOR_BLOCK_MAX_SIZE) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + size));
  if (!header) return nullptr;
  header->mark = kLiveMark;
  header->size = size;
  return header + 1;
}

uint32_t qorBlockSize(const void* block) {
  if (!block || reinterpret_cast<uintptr_t>(block) % alignof(BlockHeader) != 0) return 0;
  const BlockHeader* header = HeaderOf(block);
  return header->mark == kLiveMark ? header->size : 0;
}

void qorBlockFree(void* block) {
  if (qorBlockSize(block) == 0) return;
  BlockHeader* header = HeaderOf(block);
  header->mark = kDeadMark;
  std::free(header);
}
