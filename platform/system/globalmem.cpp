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
#include <vector>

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

// The live headers: an open-addressed table of addresses (linear probing,
// deleted slots marked), so adding and removing a block allocates nothing but
// an occasional larger table.
class HeaderSet {
 public:
  bool Contains(uintptr_t header) const {
    if (slots_.empty()) return false;
    for (size_t i = Home(header);; i = (i + 1) & mask_) {
      if (slots_[i] == header) return true;
      if (slots_[i] == kEmpty) return false;
    }
  }
  void Insert(uintptr_t header) {
    if ((used_ + 1) * 4 > slots_.size() * 3) Rehash(live_ + 1 > slots_.size() / 4 ? slots_.size() * 2 : slots_.size());
    size_t i = Home(header);
    while (slots_[i] != kEmpty && slots_[i] != kDeleted) i = (i + 1) & mask_;
    if (slots_[i] == kEmpty) ++used_;
    slots_[i] = header;
    ++live_;
  }
  void Erase(uintptr_t header) {
    if (slots_.empty()) return;
    for (size_t i = Home(header);; i = (i + 1) & mask_) {
      if (slots_[i] == header) {
        slots_[i] = kDeleted;
        --live_;
        return;
      }
      if (slots_[i] == kEmpty) return;
    }
  }

 private:
  // Headers are aligned, so neither marker is ever a header.
  static constexpr uintptr_t kEmpty = 0, kDeleted = 1;
  size_t Home(uintptr_t header) const { return size_t((uint64_t(header) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask_; }
  void Rehash(size_t size) {
    if (size < 1024) size = 1024;
    std::vector<uintptr_t> old;
    old.swap(slots_);
    slots_.assign(size, kEmpty);
    mask_ = size - 1;
    used_ = live_ = 0;
    for (uintptr_t h : old)
      if (h != kEmpty && h != kDeleted) Insert(h);
  }
  std::vector<uintptr_t> slots_;
  size_t mask_ = 0, used_ = 0, live_ = 0;  // used: live and deleted slots
};

struct Table {
  std::mutex lock;
  HeaderSet live;
};

Table& State() {
  static Table* t = new Table;
  return *t;
}

void* DataOf(Block* b) { return b->hasData ? reinterpret_cast<char*>(b) + kHeader : nullptr; }
const void* HandleOf(Block* b) { return b->fixed ? DataOf(b) : b; }

// The live block whose header is at the given address, or null.
Block* Live(uintptr_t header) {
  return State().live.Contains(header) ? reinterpret_cast<Block*>(header) : nullptr;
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
    std::lock_guard<std::mutex> g(State().lock);
    State().live.Insert(reinterpret_cast<uintptr_t>(b));
  }
  return const_cast<void*>(HandleOf(b));
}

void* GlobalLock(HGLOBAL memory) {
  std::lock_guard<std::mutex> g(State().lock);
  Block* b = Lookup(memory);
  if (!b) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!b->fixed && b->hasData) ++b->locks;
  return DataOf(b);
}

BOOL GlobalUnlock(HGLOBAL memory) {
  std::lock_guard<std::mutex> g(State().lock);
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
    std::lock_guard<std::mutex> g(State().lock);
    b = Lookup(memory);
    if (!b) {
      SetError(ERROR_INVALID_HANDLE);
      return memory;
    }
    State().live.Erase(reinterpret_cast<uintptr_t>(b));
  }
  b->~Block();
  std::free(b);
  return nullptr;
}

size_t GlobalSize(HGLOBAL memory) {
  std::lock_guard<std::mutex> g(State().lock);
  Block* b = Lookup(memory);
  if (!b) {
    SetError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return b->size;
}

HGLOBAL GlobalHandle(const void* address) {
  std::lock_guard<std::mutex> g(State().lock);
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  Block* b = at >= kHeader ? Live(at - kHeader) : nullptr;
  if (!b || !b->hasData) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(HandleOf(b));
}
