// The sample "Tab1" page: fields 1000..1002 ("Float1:".."Float3:") and 1003 ("String1:").
#include "vehicletab1/page.h"

#include <cstdlib>
#include <cstring>

#include "common/tab_page.h"
#include "qor/veplugins/veplugin.h"

namespace tab1 {

namespace {
veplugin::TabPage g_page("qorVEVehicleTab1Page");
}

bool CreatePage(HWND parent, HWND* out) { return g_page.Create(parent, out); }
void DestroyPage() { g_page.Destroy(); }

// Accepts only a block of exactly the expected size. Anything else shows 1, 2, 3 and an empty
// string.
void LoadPage(const void* data, uint32_t size) {
  float values[3] = {1.0f, 2.0f, 3.0f};
  // One byte longer than the stored 256, so the text stays terminated even when the block's string
  // fills its whole space.
  char text[257] = {};
  if (data && size == QORVE_TAB1_BLOCK) {
    std::memcpy(values, data, sizeof values);
    std::memcpy(text, static_cast<const char*>(data) + 12, 256);
  }
  for (int i = 0; i < 3; ++i) {
    char field[64];
    std::snprintf(field, sizeof field, "%.3f", values[i]);
    g_page.SetText(1000 + i, field);
  }
  g_page.SetText(1003, text);
}

// Bytes 0 to 11 hold the floats and the string starts at byte 12. The caller takes ownership of
// the block.
bool SavePage(void** data, int32_t* size) {
  uint8_t* block = static_cast<uint8_t*>(veplugin::NewBlock(QORVE_TAB1_BLOCK));
  if (!block) return false;
  for (int i = 0; i < 3; ++i) {
    float value = float(std::strtod(g_page.Text(1000 + i, 255).c_str(), nullptr));
    std::memcpy(block + 4 * i, &value, 4);
  }
  // At most 255 characters are asked for, so that with the terminator the string fits its 256
  // bytes.
  std::string text = g_page.Text(1003, 255);
  std::memcpy(block + 12, text.c_str(), text.size() + 1);
  *data = block;
  *size = int32_t(QORVE_TAB1_BLOCK);
  return true;
}

}  // namespace tab1
