#pragma once
// Shared pieces of the model tests: a scratch folder, files written from byte
// blocks, models read from them, and a settable clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/model_file_writer.h"
#include "qor/kernel/globals.h"
#include "qor/model/model.h"
#include "qor/platform/device.h"
#include "qor/platform/fileio.h"
#include "qor/platform/system.h"
#include "support/temp_folder.h"
#include "support/test_device.h"

namespace modeltest {

inline DWORD g_tick = 0;
inline DWORD FakeTick() { return g_tick; }

// A fresh scratch folder per test; the test runs with it as the current folder.
class ScratchFolder {
 public:
  ScratchFolder() {
    dir_ = qortest::MakeTempFolder("qormodel_");
    EXPECT_FALSE(dir_.empty()) << "no temporary folder";
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& file) const { return (dir_ / file).string(); }

 private:
  std::filesystem::path dir_, previous_;
};

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads a model from a file holding bytes; null when the read fails.
inline ModelData* ReadModelBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                                 HRESULT* status = nullptr) {
  WriteFile(path, bytes);
  HANDLE file = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  ModelData* model = nullptr;
  HRESULT hr = qorModel_ReadModel(file, &model);
  qorCloseHandle(file);
  if (status) *status = hr;
  return SUCCEEDED(hr) ? model : nullptr;
}

// The bytes qorModel_WriteModel produces for model.
inline std::vector<uint8_t> WrittenBytes(const std::string& path, ModelData* model) {
  HANDLE file =
      qorCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorModel_WriteModel(file, model), S_OK);
  qorCloseHandle(file);
  return ReadFile(path);
}

// Closes a model when the test ends.
struct ModelHolder {
  ModelData* model = nullptr;
  ModelHolder() = default;
  explicit ModelHolder(ModelData* m) : model(m) {}
  ModelHolder(const ModelHolder&) = delete;
  ModelHolder& operator=(const ModelHolder&) = delete;
  ~ModelHolder() { qorModel_CloseHandle(model); }
  ModelData* get() const { return model; }
};

inline Renderable* Find(ModelData* model, const char* name) {
  Renderable* r = nullptr;
  EXPECT_EQ(qorModel_GetRenderable(model, name, &r), S_OK) << name;
  return r;
}

inline D3DMATRIX LocalOf(Renderable* r) {
  D3DMATRIX m{};
  EXPECT_EQ(qorModel_GetRenderableMatrix(r, &m), S_OK);
  return m;
}

// The kernel's device globals over a null device (states stored, draws counted).
// The platform's null device, published as the kernel's while it lives.
using NullDevice = qortest::NullDevice;

inline D3DMATRIX Matrix(const std::array<float, 16>& f) {
  D3DMATRIX m;
  std::memcpy(&m, f.data(), 64);
  return m;
}

inline bool SameMatrix(const D3DMATRIX& a, const D3DMATRIX& b, float tolerance = 1e-5f) {
  const float* x = &a._11;
  const float* y = &b._11;
  for (int i = 0; i < 16; ++i)
    if (std::fabs(x[i] - y[i]) > tolerance) return false;
  return true;
}

}  // namespace modeltest
