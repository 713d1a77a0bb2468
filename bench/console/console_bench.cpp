// Command lines parsed and run per second: single lines, direct calls, and a
// script of 100,000 lines.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"

namespace {

uint64_t g_calls = 0;
// Stands behind both registered commands and ignores its arguments, so the timings hold parsing
// and dispatch with next to no command work.
void Count(uint32_t, int, const char**) { ++g_calls; }

struct Console {
  std::filesystem::path dir;
  std::string folder;
  Console() {
    char tmpl[] = "/tmp/qorconsolebenchXXXXXX";
    // mkdtemp replaces the six X characters in place, which is why the template is a writable
    // array and not a string literal.
    dir = mkdtemp(tmpl);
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
    // The console is shut down before its program folder is deleted.
    qorConsole_Finalize();
    std::filesystem::remove_all(dir);
  }
};

void BM_ExecuteString(benchmark::State& state) {
  Console console;
  for (auto _ : state) qorConsole_ExecuteString("Bench:Move 1.5 \"two words\" 3; +Bench:forward // done");
  // The string holds two commands split by the semicolon, and the text after // is a comment, so
  // an iteration counts as 2 items.
  state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_ExecuteString);

void BM_ExecuteCommand(benchmark::State& state) {
  Console console;
  for (auto _ : state) qorConsole_ExecuteCommand("Bench:Move", "1.5", "two words", "3");
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ExecuteCommand);

void BM_Script100k(benchmark::State& state) {
  Console console;
  {
    // The inner scope closes the stream, so the whole script is on disk before
    // qorConsole_LoadScript looks for it.
    std::ofstream f(console.dir / "big.cfg", std::ios::binary);
    for (int i = 0; i < 100000; ++i) f << "Bench:Move " << i << " \"arg two\"\r\n";
  }
  qorConsole_LoadScript("big");
  for (auto _ : state) qorConsole_ExecuteFile("big");
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_Script100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
