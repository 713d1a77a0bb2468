// Bitmaps from a module's RT_BITMAP resources, as opaque handles whose pixels
// a host can read to draw them.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "qor/platform/dialog.h"
#include "system/system_internal.h"

// Copies bitmap resources into records that live in one list under one lock, and hands out the
// record's address as the handle. LoadImageA goes through LoadBitmapA, which checks the resource
// before copying it. DeleteObject and qorDialog_GetBitmap look a handle up in the list before they
// use it.
struct QorBitmapRec {
  int width = 0, height = 0;
  std::vector<DWORD> pixels;
};

namespace {

// Bounds the copy at 4096 * 4096 pixels, or 64 MB.
const WORD kMaxSide = 4096;

// Live bitmaps; kept to the end of the process, so that a handle can be
// checked before it is read.
struct Bitmaps {
  std::mutex lock;
  std::vector<std::unique_ptr<QorBitmapRec>> list;
};

Bitmaps& State() {
  static Bitmaps* b = new Bitmaps;
  return *b;
}

// The caller must hold the lock. The handle is compared and not read, so a stale one does no harm
// here.
bool IsLive(const QorBitmapRec* bitmap) {
  for (auto& b : State().list)
    if (b.get() == bitmap) return true;
  return false;
}

}  // namespace

HBITMAP LoadBitmapA(HINSTANCE instance, const char* name) {
  HRSRC res = FindResourceA(instance, name, RT_BITMAP);
  if (!res) return nullptr;
  // The exact size is required before any field of the template is read.
  if (SizeofResource(instance, res) != sizeof(QorBitmapTemplate)) {
    qorplatform::SetError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  HGLOBAL loaded = LoadResource(instance, res);
  auto* t = static_cast<const QorBitmapTemplate*>(loaded ? LockResource(loaded) : nullptr);
  if (!t || t->tag != QOR_BITMAP_TAG || !t->pixels || t->width == 0 || t->height == 0 || t->width > kMaxSide ||
      t->height > kMaxSide) {
    qorplatform::SetError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  auto bitmap = std::make_unique<QorBitmapRec>();
  bitmap->width = t->width;
  bitmap->height = t->height;
  bitmap->pixels.assign(t->pixels, t->pixels + (size_t)t->width * t->height);
  std::lock_guard<std::mutex> g(State().lock);
  State().list.push_back(std::move(bitmap));
  // The address stays valid as the list grows, since the vector moves the owning pointers and not
  // the records.
  return State().list.back().get();
}

HANDLE LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT) {
  if (type != IMAGE_BITMAP || cx != 0 || cy != 0) {
    qorplatform::SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadBitmapA(instance, name);
}

BOOL DeleteObject(HBITMAP bitmap) {
  std::lock_guard<std::mutex> g(State().lock);
  auto& list = State().list;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& b) { return b.get() == bitmap; });
  // An unknown handle, or one already deleted, ends here.
  if (it == list.end()) return FALSE;
  list.erase(it);
  return TRUE;
}

BOOL qorDialog_GetBitmap(HBITMAP bitmap, int* width, int* height, const DWORD** pixels) {
  std::lock_guard<std::mutex> g(State().lock);
  if (!IsLive(bitmap)) return FALSE;
  if (width) *width = bitmap->width;
  if (height) *height = bitmap->height;
  // The pointer outlives the lock and stays good until DeleteObject frees the bitmap.
  if (pixels) *pixels = bitmap->pixels.data();
  return TRUE;
}
