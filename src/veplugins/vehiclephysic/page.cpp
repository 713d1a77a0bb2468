// The "VPhysic" page: the 21 values of the physics parameter block by field,
// the comment, and the calculator library it runs on the values.
#include "vehiclephysic/page.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/tab_page.h"
#include "qor/platform/system.h"
#include "qor/veplugins/veplugin.h"

namespace vphysic {

namespace {

// The field of each block value, in block order (64 and 68 cross: "Angular Z"
// is field 1021, "Angular X" field 1020).
const int kFieldOfValue[QORVE_VPHYSIC_VALUES] = {1001, 1002, 1003, 1004, 1007, 1008, 1009, 1010, 1011, 1012, 1013,
                                                 1014, 1015, 1017, 1018, 1019, 1021, 1020, 1022, 1023, 1024};
constexpr int kComment = 1005;
constexpr int kReset = 1006;
constexpr int kCalculator = 1016;

veplugin::TabPage g_page("qorVEVehiclePhysicPage", PageCommand);
bool g_warned = false;  // the obsolete-data warning, once per process

// The calculator library and its entry points (unbound while not loaded).
HMODULE g_calculator = nullptr;
typedef int (*RunMeridFn)(int* result);
typedef int (*SetDataFn)(void* block);
typedef int (*GetDataFn)(void* block);
RunMeridFn g_runMerid = nullptr;
SetDataFn g_setData = nullptr;
GetDataFn g_getData = nullptr;

// Does nothing once the library is loaded. If the library or one of its entry points is absent,
// the matching pointer stays null, so PageCommand tests each pointer before it calls through it.
void LoadCalculator() {
  if (g_calculator) return;
  g_calculator = LoadLibraryA("MeridLib.dll");
  if (!g_calculator) return;
  g_runMerid = reinterpret_cast<RunMeridFn>(GetProcAddress(g_calculator, "RunMerid"));
  g_setData = reinterpret_cast<SetDataFn>(GetProcAddress(g_calculator, "SetData"));
  g_getData = reinterpret_cast<GetDataFn>(GetProcAddress(g_calculator, "GetData"));
}

// The entry points lie inside the library and dangle once it is unloaded, so they are cleared
// together with the handle. Clearing the handle also lets the next CreatePage load the library
// again.
void FreeCalculator() {
  if (g_calculator) FreeLibrary(g_calculator);
  g_calculator = nullptr;
  g_runMerid = nullptr;
  g_setData = nullptr;
  g_getData = nullptr;
}

}  // namespace

// The calculator is loaded only after the window exists. A missing library does not fail the page.
bool CreatePage(HWND parent, HWND* out) {
  if (!g_page.Create(parent, out)) return false;
  LoadCalculator();
  return true;
}

void DestroyPage() {
  g_page.Destroy();
  FreeCalculator();
}

// Starts from the defaults and overwrites them only with a full block, so every field gets a value
// whatever comes in. Only the 21 floats (84 bytes) at the head of the block are shown.
void LoadPage(const void* data, uint32_t size) {
  float values[QORVE_VPHYSIC_VALUES];
  std::memcpy(values, kVPhysicDefaults, sizeof values);
  // An empty block is normal and stays silent, which is how the reset command calls it with null
  // and 0. Only a non-empty block that can't be used warns.
  if (data && size >= QORVE_VPHYSIC_BLOCK) {
    std::memcpy(values, data, sizeof values);
  } else if (size != 0 && !g_warned) {
    g_warned = true;
    MessageBoxA(g_page.Window(), "WARNING!!!\nVPhysic Tab Data obsolete or corrupted !!!", "VPhysic Tab",
                MB_ICONWARNING);
  }
  for (int i = 0; i < QORVE_VPHYSIC_VALUES; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", values[i]);
    g_page.SetText(kFieldOfValue[i], text);
  }
  std::string comment;
  // The comment follows the block. Its length is bounded by the bytes that remain, so a comment
  // without a terminator is not read past the end.
  if (data && size > QORVE_VPHYSIC_BLOCK)
    comment.assign(static_cast<const char*>(data) + QORVE_VPHYSIC_BLOCK,
                   strnlen(static_cast<const char*>(data) + QORVE_VPHYSIC_BLOCK, size - QORVE_VPHYSIC_BLOCK));
  g_page.SetText(kComment, comment.c_str());
}

// On success the caller owns the new block and releases it with FreeBlock, as PageCommand does. On
// failure the outputs are untouched.
bool SavePage(void** data, int32_t* size) {
  std::string comment = g_page.Text(kComment, 1023);
  size_t bytes = comment.size() + QORVE_VPHYSIC_BLOCK + 1;
  uint8_t* block = static_cast<uint8_t*>(veplugin::NewBlock(bytes));
  if (!block) return false;
  for (int i = 0; i < QORVE_VPHYSIC_VALUES; ++i) {
    // Text that does not start with a number gives 0.
    float value = float(std::strtod(g_page.Text(kFieldOfValue[i], 255).c_str(), nullptr));
    std::memcpy(block + 4 * i, &value, 4);
  }
  std::memcpy(block + QORVE_VPHYSIC_BLOCK, comment.c_str(), comment.size() + 1);
  *data = block;
  *size = int32_t(bytes);
  return true;
}

void PageCommand(int id) {
  if (id == kReset) {
    LoadPage(nullptr, 0);
  } else if (id == kCalculator) {
    void* block = nullptr;
    int32_t size = 0;
    if (!SavePage(&block, &size)) return;
    if (g_setData) g_setData(block);
    int result = 0;
    if (g_runMerid) g_runMerid(&result);
    // The calculator's values go back through the same block and size, so the comment saved behind
    // them survives the reload. Without a positive result the fields stay as typed.
    if (result > 0 && g_getData) {
      g_getData(block);
      LoadPage(block, uint32_t(size));
    }
    veplugin::FreeBlock(block);
  }
}

}  // namespace vphysic
