// Global memory: fixed and moveable blocks with a lock count and a size query.
// Every handle and every block address is looked up in a table before use, so
// a stale or foreign pointer is refused instead of read. One allocation and
// one table entry a block keep allocation cheap (the engine's block store
// makes thousands of blocks when it reads a terrain).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

#include "system_internal.h"

using qorplatform::SetError;

namespace {
// A block and its bytes are one allocation: the header, then the bytes at
// kHeader past it (kept at the allocator's alignment). A moveable block's
// handle is its header; a fixed block's handle is its bytes. The table holds
// the live headers only: a handle or address is turned into the header it
// would have (by arithmetic, never by reading) and used only when the table
// holds that header.
struct Block {
  size_t size = 0;
  unsigned locks = 0;
  bool fixed = false;
  bool hasData = false;
};

constexpr uintptr_t kHeader = (sizeof(Block) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

struct Table {
  std::mutex lock;
  std::unordered_set<const Block*> live;
};

Table& T() {
  static Table* t = new Table;
  return *t;
}

void* DataOf(Block* b) { return b->hasData ? reinterpret_cast<char*>(b) + kHeader : nullptr; }
const void* HandleOf(Block* b) { return b->fixed ? DataOf(b) : b; }

// The live block whose header is at the given address, or null.
Block* Live(uintptr_t header) {
  auto it = T().live.find(reinterpret_cast<const Block*>(header));
  return it == T().live.end() ? nullptr : const_cast<Block*>(*it);
}

// The block of a handle: a moveable block's header, or a fixed block's bytes.
Block* Lookup(HGLOBAL h) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(h);
  if (Block* b = Live(at); b && !b->fixed) return b;
  if (at >= kHeader)
    if (Block* b = Live(at - kHeader); b && b->fixed) return b;
  return nullptr;
}
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (bytes > (size_t)PTRDIFF_MAX) {
    SetError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const bool fixed = !(flags & GMEM_MOVEABLE);
  // A moveable block of no bytes has no memory (it locks to null); a fixed one
  // still needs an address to be its handle.
  const bool hasData = bytes || fixed;
  const size_t n = kHeader + (hasData ? (bytes ? bytes : 1) : 0);
  void* memory = (flags & GMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
  if (!memory) {
    SetError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Block* b = new (memory) Block;
  b->fixed = fixed;
  b->size = bytes;
  b->hasData = hasData;
  {
    std::lock_guard<std::mutex> g(T().lock);
    T().live.insert(b);
  }
  return const_cast<void*>(HandleOf(b));
}

void* GlobalLock(HGLOBAL memory) {
  std::lock_guard<std::mutex> g(T().lock);
  Block* b = Lookup(memory);
  if (!b) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!b->fixed && b->hasData) ++b->locks;
  return DataOf(b);
}

BOOL GlobalUnlock(HGLOBAL memory) {
  std::lock_guard<std::mutex> g(T().lock);
  Block* b = Lookup(memory);
  if (!b) {
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (b->locks == 0) {
    SetError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --b->locks;
  SetError(ERROR_SUCCESS);
  return b->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  Block* b = nullptr;
  {
    std::lock_guard<std::mutex> g(T().lock);
    b = Lookup(memory);
    if (!b) {
      SetError(ERROR_INVALID_HANDLE);
      return memory;
    }
    T().live.erase(b);
  }
  b->~Block();
  std::free(b);
  return nullptr;
}

size_t GlobalSize(HGLOBAL memory) {
  std::lock_guard<std::mutex> g(T().lock);
  Block* b = Lookup(memory);
  if (!b) {
    SetError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return b->size;
}

HGLOBAL GlobalHandle(const void* address) {
  std::lock_guard<std::mutex> g(T().lock);
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  Block* b = at >= kHeader ? Live(at - kHeader) : nullptr;
  if (!b || !b->hasData) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(HandleOf(b));
}
