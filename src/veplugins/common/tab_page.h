#pragma once
// What every tab plug-in's page shares: the page is built from the plug-in's
// dialog 101 (common/tab_resources.h) on the platform's dialog model, as a
// child of the editor's window, kept one at a time; its procedure hands each
// command to the page's handler by control id. Field texts live in the page's
// controls; while there is no page (a host that only converts data blocks)
// they are kept here, so LoadData then SaveData still gives the block back.
// Data blocks handed out are moveable, zero-filled, locked global memory.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "qor/platform/dialog.h"

namespace veplugin {

// The plug-in's own module (where its dialog and bitmap resources are).
inline HMODULE ThisModule() {
  static const char marker = 0;
  return qorSystem_ModuleFromAddress(&marker);
}

class TabPage {
 public:
  typedef void (*CommandHandler)(int id);
  explicit TabPage(const char* name, CommandHandler onCommand = nullptr) : name_(name), onCommand_(onCommand) {}
  // The page goes before the plug-in's code does.
  ~TabPage() { Destroy(); }

  // Creates the page under parent, replacing the page kept. False when the
  // page cannot be made.
  bool Create(HWND parent, HWND* out) {
    HWND page = CreateDialogParamA(ThisModule(), MAKEINTRESOURCE(101), parent, PageProc, (LPARAM)this);
    if (!page) return false;
    Destroy();
    window_ = page;
    for (const auto& f : fields_) SetDlgItemTextA(window_, f.first, f.second.c_str());
    if (out) *out = page;
    return true;
  }
  void Destroy() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    window_ = nullptr;
  }
  HWND Window() const { return window_ && IsWindow(window_) ? window_ : nullptr; }

  void SetText(int id, const char* text) {
    fields_[id] = text ? text : "";
    if (HWND page = Window()) SetDlgItemTextA(page, id, text ? text : "");
  }
  std::string Text(int id, size_t maxLength) const {
    std::string text;
    if (HWND page = Window()) {
      text.resize(maxLength + 1);
      text.resize(GetDlgItemTextA(page, id, text.data(), int(maxLength + 1)));
      return text;
    }
    auto it = fields_.find(id);
    text = it == fields_.end() ? "" : it->second;
    if (text.size() > maxLength) text.resize(maxLength);
    return text;
  }

 private:
  static INT_PTR PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrA(page, GWLP_USERDATA, lParam);
      return TRUE;
    }
    auto* self = reinterpret_cast<TabPage*>(GetWindowLongPtrA(page, GWLP_USERDATA));
    if (message != WM_COMMAND || !self || !self->onCommand_) return FALSE;
    self->onCommand_(LOWORD(wParam));
    return TRUE;
  }

  const char* name_;
  CommandHandler onCommand_;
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
