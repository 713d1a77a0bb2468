#pragma once
// One vehicle-editor plug-in library from the program folder's "QORVEPLUGINS",
// loaded for a test and freed after it, with its tab data calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qor/platform/system.h"
#include "qor/veplugins/veplugin.h"

namespace veplugintest {

class PlugInLibrary {
 public:
  explicit PlugInLibrary(const char* file) {
    char folder[4096] = "";
    qorSystem_GetProgramFolder(folder, sizeof folder);
    module_ = LoadLibraryA((std::string(folder) + "QORVEPLUGINS\\" + file).c_str());
  }
  ~PlugInLibrary() {
    if (module_) FreeLibrary(module_);
  }
  PlugInLibrary(const PlugInLibrary&) = delete;
  PlugInLibrary& operator=(const PlugInLibrary&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  template <class Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(GetProcAddress(module_, name));
  }
  // The tab's LoadData of block.
  void Load(const void* block, uint32_t size) const {
    Get<qorVETab_LoadDataFn>("qorVETab_LoadData")(const_cast<void*>(block), size);
  }
  // The tab's SaveData: the block it gives, its memory freed.
  std::vector<uint8_t> Save() const {
    void* data = nullptr;
    int32_t bytes = 0;
    EXPECT_EQ(Get<qorVETab_SaveDataFn>("qorVETab_SaveData")(&data, &bytes), 0);
    std::vector<uint8_t> out;
    if (!data) return out;
    out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
    HGLOBAL memory = GlobalHandle(data);
    EXPECT_NE(memory, nullptr);  // moveable global memory, locked
    GlobalUnlock(memory);
    GlobalFree(memory);
    return out;
  }

 private:
  HMODULE module_ = nullptr;
};

}  // namespace veplugintest
