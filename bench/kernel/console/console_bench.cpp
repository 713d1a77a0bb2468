// Command lines parsed and run per second: single lines, direct calls, and a
// script of 100,000 lines; lines printed per second with colour codes, the
// console text full and the log on.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "support/temp_folder.h"

namespace {

uint64_t g_calls = 0;
void Count(uint32_t, int, const char**) { ++g_calls; }

struct Console {
  std::filesystem::path dir;
  std::string folder;
  Console() {
    dir = qortest::MakeTempFolder("qorconsolebench");
    folder = dir.string() + "/";
    for (char& c : folder)
      if (c == '/') c = '\\';
    qorConsoleTest_SetProgramFolder(folder.c_str());
    qorConsole_Initialize();
    qorConsole_EnableInvisibleOutput(0);
    qorConsole_RegisterCommand("Bench", "Move", 3, Count, 0, 2, 0);
    qorConsole_RegisterCommand("Bench", "forward", 0, Count, 0, 0, 1);
  }
  ~Console() {
    qorConsole_Finalize();
    std::filesystem::remove_all(dir);
  }
};

// Fails the benchmark unless every command it counts reached its callback.
void CheckCalls(benchmark::State& state, uint64_t before, uint64_t perIteration) {
  const uint64_t expected = uint64_t(state.iterations()) * perIteration;
  if (g_calls - before != expected)
    state.SkipWithError(("ran " + std::to_string(g_calls - before) + " commands of " + std::to_string(expected)).c_str());
  state.SetItemsProcessed(int64_t(expected));
}

void BM_ExecuteString(benchmark::State& state) {
  Console console;
  const uint64_t before = g_calls;
  // Two commands; "//" opens a comment only at the start of a piece.
  for (auto _ : state) qorConsole_ExecuteString("Bench:Move 1.5 \"two words\" 3; +Bench:forward; // done");
  CheckCalls(state, before, 2);
}
BENCHMARK(BM_ExecuteString);

void BM_ExecuteCommand(benchmark::State& state) {
  Console console;
  const uint64_t before = g_calls;
  for (auto _ : state) qorConsole_ExecuteCommand("Bench:Move", "1.5", "two words", "3");
  CheckCalls(state, before, 1);
}
BENCHMARK(BM_ExecuteCommand);

void BM_Script100k(benchmark::State& state) {
  Console console;
  {
    std::ofstream f(console.dir / "big.cfg", std::ios::binary);
    for (int i = 0; i < 100000; ++i) f << "Bench:Move " << i << " \"arg two\"\r\n";
  }
  qorConsole_LoadScript("big");
  const uint64_t before = g_calls;
  for (auto _ : state) qorConsole_ExecuteFile("big");
  CheckCalls(state, before, 100000);
}
BENCHMARK(BM_Script100k)->Unit(benchmark::kMillisecond);

// Prints of a coloured line into a full console text with the log on: the
// colour codes are walked where the text is dropped, written to the log and
// searched for the last colour.
void BM_PrintColouredLogged(benchmark::State& state) {
  Console console;
  qorConsole_EnableInvisibleOutput(1);
  const std::string log = console.folder + "bench.log";
  if (qorConsole_EnableLog(log.c_str()) != S_OK) {
    state.SkipWithError("the log cannot be opened");
    return;
  }
  int64_t lines = 0;
  for (auto _ : state) {
    qorConsole_SetFontColor(0xFF20A0E0u + uint32_t(lines & 7));
    qorConsole_Print("line %lld: ~\x01\xFF\xFF\xFF" "coloured~\xFF\xFF\xFF\xFF text of %s\n", (long long)lines,
                     "C:\\games\\qor\\demo.qorWorld");
    ++lines;
  }
  qorConsole_EnableLog(nullptr);
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_PrintColouredLogged);

}  // namespace

BENCHMARK_MAIN();
