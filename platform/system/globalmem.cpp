// Global memory: fixed and moveable blocks with a lock count and a size query.
// Every handle and every block address is looked up in a table before use, so
// a stale or foreign pointer is refused instead of read.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "system_internal.h"

using qorplatform::SetError;

namespace {
struct Block {
  void* data = nullptr;
  size_t size = 0;
  unsigned locks = 0;
  bool fixed = false;
};

struct Table {
  std::mutex lock;
  std::unordered_map<const void*, Block*> byHandle;
  std::unordered_map<const void*, Block*> byAddress;
};

Table& T() {
  static Table* t = new Table;
  return *t;
}

const void* HandleOf(Block* b) { return b->fixed ? b->data : b; }

Block* Lookup(HGLOBAL h) {
  auto it = T().byHandle.find(h);
  return it == T().byHandle.end() ? nullptr : it->second;
}
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (bytes > (size_t)PTRDIFF_MAX) {
    SetError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* b = new Block;
  b->fixed = !(flags & GMEM_MOVEABLE);
  b->size = bytes;
  // A moveable block of no bytes has no memory (it locks to null); a fixed one
  // still needs an address to be its handle.
  if (bytes || b->fixed) {
    size_t n = bytes ? bytes : 1;
    b->data = (flags & GMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
    if (!b->data) {
      delete b;
      SetError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> g(T().lock);
  T().byHandle[HandleOf(b)] = b;
  if (b->data) T().byAddress[b->data] = b;
  return const_cast<void*>(HandleOf(b));
}

void* GlobalLock(HGLOBAL memory) {
  std::lock_guard<std::mutex> g(T().lock);
  Block* b = Lookup(memory);
  if (!b) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!b->fixed && b->data) ++b->locks;
  return b->data;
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
    T().byHandle.erase(HandleOf(b));
    if (b->data) T().byAddress.erase(b->data);
  }
  std::free(b->data);
  delete b;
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
  auto it = T().byAddress.find(address);
  if (it == T().byAddress.end()) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(HandleOf(it->second));
}
