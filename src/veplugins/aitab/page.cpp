// The "AI" page: the current library path (256 bytes), shown by its file
// part on button 1006, and the parameter text of field 1005.
#include "aitab/page.h"

#include <cstring>
#include <string>

#include "common/tab_page.h"
#include "qor/veplugins/veplugin.h"

namespace aitab {

namespace {

// Keeps the tab's data as one block: a path filling the first QORVE_AI_PATH bytes, then the
// parameter text with its terminator. LoadPage splits a block into g_path and the text field,
// SavePage joins them again, and PageCommand picks or clears the path. The button shows just the
// file part, so g_path holds the full path and ShowPath has to follow a change to it.
constexpr int kParameters = 1005;
constexpr int kLibraryButton = 1006;

veplugin::TabPage g_page("qorVEAITabPage", PageCommand);
char g_path[QORVE_AI_PATH] = {};
bool g_warned = false;

void ShowPath() {
  const char* slash = std::strrchr(g_path, '\\');
  g_page.SetText(kLibraryButton, slash ? slash + 1 : g_path);
}

}  // namespace

bool CreatePage(HWND parent, HWND* out) { return g_page.Create(parent, out); }
void DestroyPage() { g_page.Destroy(); }

void LoadPage(const void* data, uint32_t size) {
  const char* bytes = static_cast<const char*>(data);
  if (bytes && size >= QORVE_AI_PATH) {
    std::memcpy(g_path, bytes, QORVE_AI_PATH);
    g_path[QORVE_AI_PATH - 1] = 0;
  } else {
    g_path[0] = 0;
    // An empty block clears the page silently; a short one warns, but only once while the plug-in
    // stays loaded.
    if (size != 0 && !g_warned) {
      g_warned = true;
      MessageBoxA(g_page.Window(), "WARNING!!!\nVPhysic Tab Data obsolete or corrupted !!!", "VPhysic Tab",
                  MB_ICONWARNING);
    }
  }
  ShowPath();
  std::string text;
  // The text may lack a terminator, so strnlen stops at the block's end.
  if (bytes && size > QORVE_AI_PATH) text.assign(bytes + QORVE_AI_PATH, strnlen(bytes + QORVE_AI_PATH, size - QORVE_AI_PATH));
  g_page.SetText(kParameters, text.c_str());
}

bool SavePage(void** data, int32_t* size) {
  std::string text = g_page.Text(kParameters, 1023);
  // With a 256-byte path, a text of 5 characters gives 256 + 5 + 1 = 262 bytes.
  size_t bytes = text.size() + QORVE_AI_PATH + 1;
  char* block = static_cast<char*>(veplugin::NewBlock(bytes));
  if (!block) return false;
  std::memcpy(block, g_path, QORVE_AI_PATH);
  std::memcpy(block + QORVE_AI_PATH, text.c_str(), text.size() + 1);
  *data = block;
  *size = int32_t(bytes);
  return true;
}

void PageCommand(int id) {
  if (id != kLibraryButton) return;
  char file[256];
  std::memcpy(file, g_path, 255);
  file[255] = 0;
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = g_page.Window();
  ofn.lpstrFilter = "All Files (*.*)\0*.*\0Dynamic Link Libraries (*.dll)\0*.dll\0";
  ofn.nFilterIndex = 2;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 255;
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (GetOpenFileNameA(&ofn)) {
    std::memcpy(g_path, file, sizeof file);
    g_path[QORVE_AI_PATH - 1] = 0;
  } else if (MessageBoxA(g_page.Window(), "Reset Content ?", "AI Tab", MB_ICONQUESTION | MB_YESNO) == IDYES) {
    g_path[0] = 0;
  }
  ShowPath();
}

}  // namespace aitab
