#pragma once
// What every tab plug-in's page shares: the page is a hidden child window of
// the editor's window, kept one at a time; its fields are texts by control id
// until the platform's dialog model gives the page its controls. Data blocks
// handed out are moveable, zero-filled, locked global memory.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "qor/platform/system.h"

namespace veplugin {

class TabPage {
 public:
  explicit TabPage(const char* className) : className_(className) {}

  // Creates the page under parent, replacing the page kept. False when the
  // window cannot be made.
  bool Create(HWND parent, HWND* out) {
    static LRESULT (*const proc)(HWND, UINT, WPARAM, LPARAM) = [](HWND w, UINT m, WPARAM wp, LPARAM lp) {
      return DefWindowProcA(w, m, wp, lp);
    };
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className_;
    RegisterClassA(&wc);
    HWND page = CreateWindowExA(0, className_, "", WS_CHILD, 0, 0, 200, 400, parent, nullptr, nullptr, nullptr);
    if (!page) return false;
    Destroy();
    window_ = page;
    if (out) *out = page;
    return true;
  }
  void Destroy() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    window_ = nullptr;
  }
  HWND Window() const { return window_; }

  void SetText(int id, const char* text) { fields_[id] = text ? text : ""; }
  std::string Text(int id, size_t maxLength) const {
    auto it = fields_.find(id);
    std::string text = it == fields_.end() ? "" : it->second;
    if (text.size() > maxLength) text.resize(maxLength);
    return text;
  }

 private:
  const char* className_;
  HWND window_ = nullptr;
  std::map<int, std::string> fields_;
};

// A new block of size bytes: moveable, zero-filled, locked; null on failure.
inline void* NewBlock(size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  return memory ? GlobalLock(memory) : nullptr;
}

// Releases a block from NewBlock (unlock and free).
inline void FreeBlock(void* block) {
  HGLOBAL memory = block ? GlobalHandle(block) : nullptr;
  if (!memory) return;
  GlobalUnlock(memory);
  GlobalFree(memory);
}

}  // namespace veplugin
