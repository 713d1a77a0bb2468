#pragma once
// The engine start-up the vehicle benchmarks share, and its shut-down: the
// benchmark's clock, the console with its output kept off the screen, the 3D
// API with the benchmark's folder on its texture path, and the effects.
#include <filesystem>

#include "common/model_folder.h"
#include "qor/effect/effect.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/platform/system_test.h"

namespace qorbench {

inline void StartEngine(const std::filesystem::path& folder, QorTickSource tick) {
  qorSystemTest_SetTickSource(tick);
  qorConsole_Initialize();
  qorConsole_EnableInvisibleOutput(1);
  qor3DAPI_Initialize();
  AddTextureFolder(folder);
  qorEffect_Initialize();
}

inline void StopEngine() {
  qorEffect_Finalize();
  qor3DAPI_Finalize();
  qorConsole_Finalize();
  qorSystemTest_SetTickSource(nullptr);
}

}  // namespace qorbench
