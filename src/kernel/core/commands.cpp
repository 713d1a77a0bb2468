// The kernel's console font and its "Kernel" commands (with the root command Test).
#include <cstdlib>

#include "core_links.h"
#include "core_state.h"
#include "kernel_device.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/console_window.h"
#include "qor/kernel/kernel.h"
#include "qor/platform/system.h"

using namespace qorkernel;

namespace {

enum : uint32_t {
  kCmdPause = 0xC01,
  kCmdTest = 0xC02,
  kCmdBgColor = 0xC03,
  kCmdMemory = 0xC04,
  kCmdEvict = 0xC0A,
  kCmdDebugOutput = 0xC0B,
};

// The demonstration's table of random figures: the kernel's own 15-bit
// generator, seeded as at load by every start of the kernel.
constexpr uint32_t kFirstSeed = 1;
uint32_t g_random = kFirstSeed;
int Random15() {
  g_random = g_random * 214013u + 2531011u;
  return (int)((g_random >> 16) & 0x7FFF);
}

int ArgInt(int argc, const char** argv, int index) {
  if (!argv || index >= argc || !argv[index]) return 0;
  return std::atoi(argv[index]);
}

// Renders frames until ms milliseconds have passed (or a clock that stands
// still has had a thousand frames).
void RenderFor(DWORD ms) {
  DWORD start = GetTickCount();
  for (int frames = 0; GetTickCount() - start < ms && frames < 1000; ++frames) {
    if (FAILED(qorKernel_Render())) break;
  }
}

void ConsoleTest() {
  qorConsole_Print("Console test");
  qorConsole_Print("\nDemonstrates\tstandart console behaviour...");
  qorConsole_Print("\nHeavy\t\tcalculations...");
  qorConsole_Print("\nPerforming");
  for (int i = 0; i < 20; ++i) {
    qorConsole_Print(".");
    RenderFor(20);
  }
  qorConsole_Print("\nDone.");
  qorConsole_Print("\nAnother test...");
  qorConsole_Print("\nPerforming:     ");
  for (int i = 0; i <= 100; ++i) {
    qorConsole_Print("\b\b\b\b%3d%%", i);
    RenderFor(10);
  }
  qorConsole_Print("\nDone0xfe.");
  qorConsole_Print("\nTable:E");
  qorConsole_Print("\n");
  for (int c = 1; c <= 5; ++c) qorConsole_Print("\tCol%d", c);
  for (int l = 1; l <= 5; ++l) {
    qorConsole_Print("\nLine%d", l);
    for (int c = 0; c < 5; ++c) qorConsole_Print("\t%d", Random15());
  }
  qorConsole_Print("\nDone.\nPress any key....");
}

void KernelConsoleHandler(uint32_t id, int argc, const char** argv) {
  KernelState& s = State();
  switch (id) {
    case kCmdPause:
      s.paused = !s.paused;
      break;
    case kCmdTest:
      ConsoleTest();
      break;
    case kCmdBgColor: {
      DWORD r = (DWORD)ArgInt(argc, argv, 0) & 0xFF;
      DWORD g = (DWORD)ArgInt(argc, argv, 1) & 0xFF;
      DWORD b = (DWORD)ArgInt(argc, argv, 2) & 0xFF;
      qorKernel_SetBackgroundColor(0xFF000000u + r * 65536u + g * 256u + b);
      break;
    }
    case kCmdMemory: {
      DWORD freeLocal = 0, totalLocal = 0, freeTexture = 0, totalTexture = 0;
      qorKernel_Memory(&freeLocal, &totalLocal, &freeTexture, &totalTexture);
      qorConsole_UrgentPrint("Local: %d/%d; AGP: %d/%d", (int)(freeLocal >> 20), (int)(totalLocal >> 20),
                             (int)(freeTexture >> 20), (int)(totalTexture >> 20));
      break;
    }
    case kCmdEvict:
      if (qorkernel::Direct3D()) EvictManagedTextures(qorkernel::Direct3D());
      break;
    case kCmdDebugOutput:
      s.debugTextOff = (ArgInt(argc, argv, 0) == 0) ? 1 : 0;
      break;
    default:
      break;
  }
}

}  // namespace

namespace qorkernel {

void RegisterKernelCommands() {
  // A start after a finalisation prints the table of the first start.
  g_random = kFirstSeed;
  // The commands keep their order within each group, the one order the console
  // lists and completes them in.
  static const QorConsoleCommand kKernelCommands[] = {
      {"Pause", kCmdPause, 0}, {"BgColor", kCmdBgColor, 3, 3},      {"Memory", kCmdMemory, 0},
      {"Evict", kCmdEvict, 0}, {"DebugOutput", kCmdDebugOutput, 1},
  };
  static const QorConsoleCommand kRootCommands[] = {
      {"Test", kCmdTest, 0},
  };
  qorConsole_RegisterCommands("Kernel", kKernelCommands, KernelConsoleHandler);
  qorConsole_RegisterCommands("", kRootCommands, KernelConsoleHandler);
}

bool LoadConsoleFont() {
  HMODULE module = qorSystem_ModuleFromAddress((const void*)&LoadConsoleFont);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCE(101), "qorFont");
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(loaded));
  DWORD size = SizeofResource(module, found);
  if (!bytes) {
    FreeResource(loaded);
    return false;
  }
  void* texture = CreateFontTexture(bytes, size);
  FreeResource(loaded);
  if (!texture) return false;
  qor3DAPI_DestroyMipMaps(&texture);
  qorConsole_SetFont(texture);
  return true;
}

}  // namespace qorkernel
