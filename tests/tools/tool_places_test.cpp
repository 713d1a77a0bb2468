// A tool writes only where its arguments tell it to: the files it names, or
// the folders it is given. Everything else in the folder it runs in, files
// where a tool might put a texture beside its outputs among it, stays as it
// was, and nothing is added there.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "tool_run_fixture.h"

namespace fs = std::filesystem;

namespace {

using qortooltest::Changed;
using qortooltest::EntriesUnder;
using qortooltest::Ran;
using qortooltest::ToolRunFixture;

struct Placed {
  std::string what;
  const char* tool;
  std::string arguments;  // "FONT" stands for a font
  std::vector<std::string> writes;  // the files the run writes, under the folder it runs in
  const char* models;               // a folder given the sample models first (null: none)
};
void PrintTo(const Placed& c, std::ostream* os) { *os << c.what; }

// The sample models and their textures in a folder.
std::vector<std::string> ModelFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const char* file : {"cube.bmp", "glow.bmp", "blast.bmp", "cube.qorModel", "hull.qorModel", "gun.qorModel",
                           "tree.qorModel"})
    files.push_back(folder + "/" + file);
  return files;
}

// Files where a tool might put something beside its outputs: the textures
// folder beside a models folder, the folder it runs in, a base folder's.
const std::vector<std::string> kDecoys = {"textures/vpointer.dds", "out/textures/vpointer.dds", "vpointer.dds",
                                          "out/base/textures/vpointer.dds", "out/models/vpointer.dds"};

class ToolPlaces : public ToolRunFixture, public ::testing::WithParamInterface<Placed> {};

TEST_P(ToolPlaces, WritesOnlyWhatItsArgumentsName) {
  const Placed& c = GetParam();
  if (c.models) {
    ASSERT_NO_FATAL_FAILURE(ExportModels(c.models));
  }
  Sentinels("", kDecoys);
  auto expected = EntriesUnder(start_);
  std::string arguments = c.arguments;
  if (arguments.rfind("FONT ", 0) == 0) arguments.replace(0, 4, QOR_TEST_FONT);
  const Ran r = Run(std::string("'") + c.tool + "' --quiet " + arguments);
  ASSERT_EQ(r.code, 0) << r.err;
  auto after = EntriesUnder(start_);
  // What the run was told to write, and the folders it made for it.
  for (const std::string& file : c.writes) {
    ASSERT_EQ(after.count(file), 1u) << file << " not written";
    EXPECT_NE(after.at(file), "<folder>") << file;
    expected[file] = after.at(file);
    for (fs::path folder = fs::path(file).parent_path(); !folder.empty(); folder = folder.parent_path())
      expected.emplace(folder.string(), "<folder>");
  }
  EXPECT_EQ(Changed(expected, after), "");
}

std::vector<Placed> PlacedRuns() {
  std::vector<std::string> modelsAndPointer = ModelFiles("out/models");
  modelsAndPointer.push_back("out/pointer/vpointer.dds");
  std::vector<Placed> runs = {
      {"fontgen", QOR_TOOL_FONTGEN, "FONT out/font.cpp out/font.dds", {"out/font.cpp", "out/font.dds"}, nullptr},
      {"guifontgen", QOR_TOOL_GUIFONTGEN, "FONT 12 out/font.tga out/font.txt", {"out/font.tga", "out/font.txt"},
       nullptr},
      {"modelexport given its model folder", QOR_TOOL_MODELEXPORT, "out/models", ModelFiles("out/models"), nullptr},
      {"modelexport given new folders for its models and the pointer", QOR_TOOL_MODELEXPORT,
       "out/models out/pointer", modelsAndPointer, nullptr},
      {"terraingen", QOR_TOOL_TERRAINGEN, "--samples 33 --cells 2 --size 64 out/t.qorTerrain", {"out/t.qorTerrain"},
       nullptr},
      {"demoworld",
       QOR_TOOL_DEMOWORLD,
       "out/base",
       {"out/base/models/defshadow.dds", "out/base/textures/detail.bmp", "out/base/textures/water.bmp",
        "out/base/textures/road.bmp", "out/base/textures/sun.bmp", "out/base/textures/flares.bmp",
        "out/base/textures/earth.bmp", "out/base/__worlds/demo.qorWorld"},
       "out/base"},
      {"vehicleeditor", QOR_TOOL_VEHICLEEDITOR, "out/v.qorVehicles", {"out/v.qorVehicles"}, nullptr}};
#ifdef QOR_TOOL_VEHICLEEDITORWINDOW
  runs.push_back({"vehicleeditorwindow", QOR_TOOL_VEHICLEEDITORWINDOW, "--tab AI --screenshot out/ai.png",
                  {"out/ai.png"}, nullptr});
#endif
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolPlaces, ::testing::ValuesIn(PlacedRuns()), qortest::NameFromWhat());

}  // namespace
