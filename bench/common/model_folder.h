#pragma once
// Set-up shared by the benchmarks that load their models from a folder of
// their own (made by qortest::MakeTempFolder): plain models written into it,
// and the folder as a texture path.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/model_file_writer.h"
#include "qor/kernel/api3d.h"

namespace qorbench {

// A model with the one material "plain" and no renderables yet.
inline modeltest::Model PlainModel() {
  modeltest::Model m;
  modeltest::Material plain;
  plain.name = "plain";
  m.materials.push_back(plain);
  return m;
}

// Writes m as a model file at path; false when the file cannot be opened.
inline bool WriteModelFile(const std::filesystem::path& path, const modeltest::Model& m) {
  const std::vector<uint8_t> bytes = modeltest::WriteModel(m).b;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return true;
}

// Adds folder to the 3D API's texture paths (backslash form, ending in "\").
inline void AddTextureFolder(const std::filesystem::path& folder) {
  std::string path = folder.string() + "/";
  for (char& c : path)
    if (c == '/') c = '\\';
  qor3DAPI_AddTexturePath(path.c_str());
}

}  // namespace qorbench
