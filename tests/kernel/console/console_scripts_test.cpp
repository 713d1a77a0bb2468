// Console scripts: where they are found, how their lines run, loading and
// unloading, nesting.
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "console_fixture.h"
#include "support/socket_file.h"

using namespace contest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

TEST_F(ConsoleTest, ScriptSearchOrder) {
  struct Place {
    const char* folder;  // under the program folder
    const char* marker;
  };
  const Place places[] = {{"", "prog"}, {"BASE", "base"}, {"BASE/Scripts", "scripts"}};
  // Alone in each folder, the script is found there.
  for (const Place& p : places) {
    std::string name = std::string("only_") + p.marker;
    WriteFile(dir_ / p.folder / (name + ".cfg"), std::string("Cmd ") + p.marker);
    EXPECT_THAT(Run("Exec " + name), ElementsAre(std::string("3000:1:") + p.marker)) << p.marker;
  }
  // In several, the earlier folder wins: program folder, BASE, BASE\Scripts.
  WriteFile(dir_ / "BASE/Scripts/both.cfg", "Cmd scripts");
  WriteFile(dir_ / "BASE/both.cfg", "Cmd base");
  EXPECT_THAT(Run("Exec both"), ElementsAre("3000:1:base"));
  WriteFile(dir_ / "both.cfg", "Cmd prog");
  EXPECT_THAT(Run("Exec both"), ElementsAre("3000:1:prog"));
  // The name as given comes before the search.
  WriteFile(dir_ / "elsewhere/both.cfg", "Cmd given");
  EXPECT_THAT(Run("Exec \"" + Win(dir_ / "elsewhere/both") + "\""), ElementsAre("3000:1:given"));
  // A name with an extension keeps it.
  WriteFile(dir_ / "BASE/custom.txt", "Cmd txt");
  EXPECT_THAT(Run("Exec custom.txt"), ElementsAre("3000:1:txt"));
}

TEST_F(ConsoleTest, ScriptNamesMatchWithoutCase) {
  WriteFile(dir_ / "base/scripts/MixedCase.CFG", "Cmd mixed");
  EXPECT_THAT(Run("Exec mixedcase"), ElementsAre("3000:1:mixed"));
}

// The exact name in a place searched later (the working folder, the program
// folder, BASE, BASE\\Scripts) comes before a case variant (a file, a named
// pipe) in one searched earlier; a variant serves only when no place holds the
// exact name, and a name asked for in a variant's own spelling finds it.
TEST_F(ConsoleTest, TheExactNameInALaterFolderComesBeforeAVariantInAnEarlierOne) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;  // under the program folder; "|" ends a named pipe
    const char* name;
    const char* ran;  // the entry whose script ran
  } cases[] = {
      {"a file in the program folder", {"Demo.cfg", "BASE/Scripts/demo.cfg"}, "demo", "BASE/Scripts/demo.cfg"},
      {"a named pipe in BASE", {"BASE/DEMO.cfg|", "BASE/Scripts/demo.cfg"}, "demo", "BASE/Scripts/demo.cfg"},
      {"a file in the working folder", {"work/Demo.cfg", "BASE/demo.cfg"}, "demo", "BASE/demo.cfg"},
      {"asked for in the variant's spelling", {"Demo.cfg", "BASE/Scripts/demo.cfg"}, "Demo", "Demo.cfg"},
      {"no exact name: the first variant", {"BASE/Scripts/DEMO.cfg", "BASE/Demo.cfg"}, "demo", "BASE/Demo.cfg"},
  };
  const std::filesystem::path before = std::filesystem::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(dir_ / "work");
    std::filesystem::current_path(dir_ / "work");
    for (std::string entry : c.entries) {
      const bool pipe = entry.back() == '|';
      if (pipe) entry.pop_back();
      std::filesystem::create_directories((dir_ / entry).parent_path());
      if (pipe) {
        ASSERT_EQ(mkfifo((dir_ / entry).c_str(), 0600), 0);
      } else {
        std::string marker = entry;
        for (char& ch : marker) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        WriteFile(dir_ / entry, "Cmd " + marker);
      }
    }
    std::string marker = c.ran;
    for (char& ch : marker) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    EXPECT_THAT(Run(std::string("Exec ") + c.name), ElementsAre("3000:1:" + marker));
    std::filesystem::current_path(before);
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(e.path());
  }
}

TEST_F(ConsoleTest, ScriptLineEnds) {
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    std::string text = std::string("Cmd 1") + eol + "Cmd 2" + eol + eol + "Cmd 3" + eol;
    WriteFile(dir_ / "ends.cfg", text);
    EXPECT_THAT(Run("Exec ends"), ElementsAre("3000:1:1", "3000:1:2", "3000:1:3"))
        << "line end " << int(eol[0]) << (eol[1] ? " + LF" : "");
  }
  WriteFile(dir_ / "mixed.cfg", "Cmd a\r\nCmd b\nCmd c\rCmd d");
  EXPECT_THAT(Run("Exec mixed"), ElementsAre("3000:1:a", "3000:1:b", "3000:1:c", "3000:1:d"));
}

// A UTF-8 byte-order mark is not part of the first line (a log asked for
// there is kept); a script is read up to its first zero byte: the text before
// it runs, its last line too, and the zero byte's file and line are named on
// the console and on standard error.
TEST_F(ConsoleTest, ScriptByteOrderMarkAndZeroByte) {
  auto log = dir_ / "bom.log";
  WriteFile(dir_ / "bom.cfg", "\xEF\xBB\xBF" "console:SetLogFile \"" + Win(log) + "\"\r\nCmd 1\r\nPrint logged\r\n");
  EXPECT_THAT(Run("Exec bom"), ElementsAre("3000:1:1"));
  EXPECT_THAT(Plain(), Not(HasSubstr("Unknown command")));
  qorConsole_ExecuteString("Clear");
  EXPECT_THAT(ReadFile(log), HasSubstr("logged \n"));

  struct Case {
    std::string text;
    std::vector<std::string> calls;
    int line;
  };
  const Case cases[] = {
      {std::string("Cmd 1\r\nCmd 2\r\nCmd 3\0 4\r\nCmd 5\r\n", 27), {"3000:1:1", "3000:1:2", "3000:1:3"}, 3},
      {std::string("\0Cmd 1\nCmd 2", 13), {}, 1},
      {std::string("\xEF\xBB\xBF" "Cmd 1\nCmd 2\n\0", 17), {"3000:1:1", "3000:1:2"}, 3},
      {std::string("Cmd 1\nCmd 2\0", 13), {"3000:1:1", "3000:1:2"}, 2},
      {std::string("\xFF\xFE" "C\0m\0d\0", 8), {}, 1},  // UTF-16
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "zero.cfg", c.text);
    qorConsole_ExecuteString("Clear");
    g_trace.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(qorConsole_ExecuteFile("zero"), E_FAIL);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_trace, c.calls);
    std::string said = "Script " + Win(dir_ / "zero.cfg") + ", line " + std::to_string(c.line) +
                       ": a zero byte; the script ends there.\n";
    EXPECT_THAT(Plain(), HasSubstr(said)) << c.line;
    EXPECT_EQ(err, said);
  }
}

TEST_F(ConsoleTest, SelfExecStopsAtNestingLimit) {
  WriteFile(dir_ / "self.cfg", "Cmd level\r\nExec self\r\n");
  auto calls = Run("Exec self");
  EXPECT_EQ(calls, std::vector<std::string>(5, "3000:1:level"));
  EXPECT_EQ(qorConsoleTest_UrgentLines(), "Too many execs in one time.\n");
  EXPECT_THAT(Run("Exec self"), ::testing::SizeIs(5));  // depth is back at 0
  EXPECT_EQ(qorConsoleTest_ScriptLoaded("self.cfg"), 0);  // loaded for the run only
}

TEST_F(ConsoleTest, LoadReloadUnload) {
  WriteFile(dir_ / "edit.cfg", "Cmd before");
  EXPECT_EQ(qorConsole_LoadScript("edit"), S_OK);
  EXPECT_EQ(qorConsole_LoadScript("edit.cfg"), E_ABORT);
  EXPECT_EQ(qorConsole_LoadScript("SomeFolder\\edit"), E_ABORT);  // same normalised name
  WriteFile(dir_ / "edit.cfg", "Cmd after");
  EXPECT_THAT(Run("Exec edit"), ElementsAre("3000:1:before"));  // kept in memory
  Run("ReloadScript edit");
  EXPECT_THAT(Run("Exec edit"), ElementsAre("3000:1:after"));
  Run("LoadScript edit");
  EXPECT_THAT(Plain(), HasSubstr("Script edit is existing. Loading was skipped.\n"));
  EXPECT_EQ(qorConsole_UnloadScript("edit"), S_OK);
  EXPECT_EQ(qorConsole_UnloadScript("edit"), E_FAIL);
  Run("UnloadScript edit");
  EXPECT_THAT(Plain(), HasSubstr("Script edit hadn't been loaded."));
  Run("LoadScript edit");
  EXPECT_EQ(qorConsoleTest_ScriptLoaded("edit.cfg"), 1);
  Run("UnloadScript ALL");
  EXPECT_EQ(qorConsoleTest_ScriptLoaded("edit.cfg"), 0);
}

TEST_F(ConsoleTest, MissingScript) {
  EXPECT_EQ(qorConsole_ExecuteFile("nowhere"), E_HANDLE);
  EXPECT_EQ(qorConsole_LoadScript("nowhere"), E_HANDLE);
  Run("Exec nowhere");
  EXPECT_THAT(Plain(), HasSubstr("Can't find file: nowhere\n"));
  Run("LoadScript nowhere");
  EXPECT_THAT(Plain(), HasSubstr("Can't find script nowhere.\n"));
  Run("ReloadScript nowhere");
  EXPECT_EQ(qorConsole_ExecuteCommand("Exec", "nowhere"), S_OK);
  EXPECT_THAT(Plain(), HasSubstr("Can't find file: nowhere\n"));
}

// A script name that is no regular file is named with its kind, in one line,
// by exec and by LoadScript: where it is given, and where the search finds it
// under the program folder; nothing is read or run.
TEST_F(ConsoleTest, ScriptThatIsNoFileIsNamedWithItsKind) {
  const std::filesystem::path scripts = dir_ / "BASE" / "Scripts";
  std::filesystem::create_directories(scripts);
  ASSERT_EQ(mkfifo((dir_ / "fifo.cfg").c_str(), 0600), 0);
  std::filesystem::create_directories(dir_ / "folder.cfg");
  std::filesystem::create_symlink("loop_b.cfg", scripts / "loop_a.cfg");
  std::filesystem::create_symlink("loop_a.cfg", scripts / "loop_b.cfg");
  std::filesystem::create_symlink("/dev/null", dir_ / "BASE" / "device.cfg");
  const std::string socketPath = (scripts / "sock.cfg").string();
  const int sock = qortest::BindSocketAt(socketPath);
  ASSERT_GE(sock, 0);
  const struct {
    std::string name;  // as the user gives it
    std::string what;  // the entry's path and kind
  } cases[] = {
      {"fifo", (dir_ / "fifo.cfg").string() + " is a named pipe"},
      {Win(dir_ / "fifo.cfg"), (dir_ / "fifo.cfg").string() + " is a named pipe"},
      {"folder", (dir_ / "folder.cfg").string() + " is a folder"},
      {"loop_a", (scripts / "loop_a.cfg").string() + " is a loop of symbolic links"},
      {"sock", socketPath + " is a socket"},
      {"BASE\\device", (dir_ / "BASE" / "device.cfg").string() + " is a character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = c.what + ", not a script file";
    qorConsole_ExecuteString("Clear");
    EXPECT_EQ(qorConsole_LoadScript(c.name.c_str()), E_HANDLE);
    EXPECT_EQ(std::string(qorConsole_LastScriptError()), why);
    EXPECT_THAT(Run("Exec \"" + c.name + "\""), IsEmpty());
    EXPECT_EQ(Plain(), "Can't exec " + c.name + ": " + why + ".\n");
    qorConsole_ExecuteString("Clear");
    Run("LoadScript \"" + c.name + "\"");
    EXPECT_EQ(Plain(), "Can't load script " + c.name + ": " + why + ".\n");
  }
  // Nothing of that name: as before, and no reason left from the last one.
  qorConsole_ExecuteString("Clear");
  Run("Exec nowhere");
  EXPECT_EQ(Plain(), "Can't find file: nowhere\n");
  EXPECT_STREQ(qorConsole_LastScriptError(), "");
  close(sock);
}

TEST_F(ConsoleTest, ExecuteCommandRunsScript) {
  WriteFile(dir_ / "autoexec.cfg", "Shell:LoadWorld w\r\nOther");
  g_trace.clear();
  EXPECT_EQ(qorConsole_ExecuteCommand("Exec", "autoexec.cfg"), S_OK);
  EXPECT_THAT(g_trace, ElementsAre("3003:1:w", "3001:0"));
}

TEST_F(ConsoleTest, EmptyScriptRunsNothing) {
  WriteFile(dir_ / "empty.cfg", "");
  EXPECT_EQ(qorConsole_LoadScript("empty"), S_OK);
  EXPECT_EQ(qorConsole_ExecuteFile("empty"), S_OK);
  EXPECT_THAT(g_trace, IsEmpty());
}

class ConsoleStartScript : public ConsoleTest {
 protected:
  void BeforeInitialize() override {
    WriteFile(dir_ / "console.cfg", "Print from console.cfg\r\nKernel:Pause\r\nAlias hello \"Print %1\"");
  }
};

TEST_F(ConsoleStartScript, RunsAtStartWithOnlyConsoleCommands) {
  std::string t = Plain();
  EXPECT_THAT(t, HasSubstr("  Console:\nfrom console.cfg \n"));
  EXPECT_THAT(t, HasSubstr("No functions has been presented in module Kernel.\n"));
  Run("Clear");
  Run("hello there");
  EXPECT_EQ(Plain(), "there \n");
}

TEST_F(ConsoleTest, ProgramFolderIsTheExecutablesFolder) {
  qorConsoleTest_SetProgramFolder(nullptr);
  std::string folder = qorConsoleTest_ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  EXPECT_EQ(folder, Win(exe));
}

}  // namespace
