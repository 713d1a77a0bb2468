// The console's own commands: the root group's ("?", Exec, Bind, Alias, Print
// and the others) and the "console" group's (Color, Time, Hide, Show and the
// others), and what each one does.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console_internal.h"
#include "qor/kernel/console_window.h"

namespace qorcon {

namespace {

// The console's own commands: the root ones, then the "console" group's. Each
// group keeps its rows in the order it lists them in.
const QorConsoleCommand kOwnRootCommands[] = {
    {"?", kIdList, 1, 1},
    {"EnableCommand", kIdEnableCommand, 2},
    {"UnregCommand", kIdUnregCommand, 1},
    {"hi", kIdBindTest, 0},
    {"echo", kIdEcho, 1, 1},
    {"Exec", kIdExec, 1},
    {"..", kIdRootGroup, 0},
    {"Bind", kIdBind, 2},
    {"Unbind", kIdUnbind, 1},
    {"Alias", kIdAlias, 2},
    {"AliasesList", kIdAliasesList, 0},
    {"LoadScript", kIdLoadScript, 1},
    {"ReloadScript", kIdReloadScript, 1},
    {"UnloadScript", kIdUnloadScript, 1},
    {"Print", kIdPrint, 20, 20},
    {"UrgentPrint", kIdUrgentPrint, 1},
    {"Clear", kIdClear, 0},
    {"Move", kIdMove, 0, 0, 1},
};
// The numbers after an id are the most arguments taken and how many of them may be left out: Color
// accepts 0 to 3, BgColor exactly 3. Dispatch refuses other counts before the handler runs.
const QorConsoleCommand kOwnConsoleCommands[] = {
    {"Color", kIdColor, 3, 3}, {"BgColor", kIdBgColor, 3},
    {"Time", kIdTime, 1},      {"VisibleOutput", kIdVisibleOutput, 1},
    {"Hide", kIdHide, 0},      {"SetLogFile", kIdSetLogFile, 1},
    {"Show", kIdShow, 0},
};

// Prints the command names in columns under a heading for each group. "/p" as the first argument
// pauses after each screenful.
void ListCommands(int argc, const char** argv) {
  ConsoleState& s = State();
  bool paging = argc >= 1 && strcasecmp(argv[0], "/p") == 0;
  int width = 640, height = 240, charW = 16, charH = 16;
  if (Window().listMetrics) Window().listMetrics(&width, &height, &charW, &charH);
  int advance = charW - 5;
  // A column is 16 characters wide. With the default metrics the advance is 11, 640 / 11 is 58, 58
  // / 16 is 3, and one less leaves 2 columns; the rows come to 240 / 19 - 2 = 10.
  int columns = advance > 0 ? (width / advance) / 16 - 1 : 0;
  if (columns < 1) columns = 1;  // a console narrower than one column still lists one
  int rows = charH + 3 > 0 ? height / (charH + 3) - 2 : 1;
  if (rows < 1) rows = 1;

  std::vector<std::string> groups;
  if (s.currentGroup[0]) {
    groups.emplace_back(s.currentGroup);
  } else {
    // At the root, each distinct group is listed once, compared without case, up to 32 groups.
    for (ConsoleCommand* c : s.commands) {
      bool seen = false;
      for (const std::string& g : groups) seen = seen || strcasecmp(g.c_str(), c->module) == 0;
      if (!seen && groups.size() < 32) groups.emplace_back(c->module);
    }
  }
  for (const std::string& g : groups) {
    uint32_t previous = s.fontColor;
    qorConsole_SetFontColor(kWhite);
    qorConsole_Print("%s:\n", g.c_str());
    qorConsole_SetFontColor(0xFF1FFF1Fu);
    int column = 0, row = 0;
    for (size_t i = 0; i < s.commands.size(); ++i) {
      ConsoleCommand* c = s.commands[i];
      if (strcasecmp(c->module, g.c_str()) != 0) continue;
      size_t len = std::strlen(c->name);
      // The tabs suit stops every 8 characters: a name under 8 needs two to fill its column, one
      // of 8 to 15 needs one, and a longer name counts as two columns below.
      qorConsole_Print("%s%s", c->name, len >= 8 && len < 16 ? "\t" : "\t\t");
      column += len >= 16 ? 2 : 1;
      if (column >= columns) {
        qorConsole_Print("\n");
        column = 0;
        // Only full lines count towards a page, and the count starts again with each group; the
        // heading is not included.
        if (paging && ++row >= rows) {
          qorConsole_Print("Press any Key.");
          if (Window().waitKey) Window().waitKey(0);
          qorConsole_Print("\n");
          row = 0;
        }
      }
    }
    qorConsole_SetFontColor(previous);
    // A full last line has already ended itself, so only a partly filled one needs a line end.
    if (column > 0) qorConsole_Print("\n");
  }
}

// Reports only E_HANDLE and E_ABORT; success and other results print nothing.
void ScriptLoadMessages(HRESULT hr, const char* name) {
  if (hr == E_HANDLE && *qorConsole_LastScriptError())
    qorConsole_Print("Can't load script %s: %s.\n", name, qorConsole_LastScriptError());
  else if (hr == E_HANDLE)
    qorConsole_Print("Can't find script %s.\n", name);
  else if (hr == E_ABORT)
    qorConsole_Print("Script %s is existing. Loading was skipped.\n", name);
}

// Packs three decimal words as 0x00RRGGBB, so 255 128 0 gives 0xFF8000. Each keeps its low byte
// only: 256 becomes 0 and -1 becomes 255. All three are read whatever the count, so callers must
// pad missing ones; NameArguments does so with "", which reads as 0.
uint32_t ColorArgs(const char** argv) {
  uint32_t r = uint32_t(std::atoi(argv[0])) & 0xFF;
  uint32_t g = uint32_t(std::atoi(argv[1])) & 0xFF;
  uint32_t b = uint32_t(std::atoi(argv[2])) & 0xFF;
  return (r << 16) | (g << 8) | b;
}

}  // namespace

// Both tables share one handler that tells commands apart by id alone, so ids must differ across
// the two.
void RegisterOwnCommands() {
  qorConsole_RegisterCommands("", kOwnRootCommands, ConsoleCommandHandler);
  qorConsole_RegisterCommands("console", kOwnConsoleCommands, ConsoleCommandHandler);
}

// Most cases read argv without checking argc, relying on the count check in Dispatch and on the ""
// padding of unused arguments.
void ConsoleCommandHandler(uint32_t id, int argc, const char** argv) {
  if (argc >= 15) return;
  ConsoleState& s = State();
  switch (id) {
    case kIdList: ListCommands(argc, argv); break;
    case kIdColor: qorConsole_SetFontColor(0xFF000000u + ColorArgs(argv)); break;
    case kIdBgColor:
      // Keeps the current alpha, unlike Color, which forces it opaque: from 0x6F0000FF, arguments
      // 255 0 0 give 0x6FFF0000.
      qorConsole_SetBackgroundColor((s.backgroundColor & 0xFF000000u) | ColorArgs(argv));
      break;
    case kIdTime: qorConsole_SetAnimationTime(uint32_t(std::atoi(argv[0]))); break;
    case kIdVisibleOutput: qorConsole_EnableInvisibleOutput(std::atoi(argv[0])); break;
    case kIdEnableCommand:
      // The name goes with the current group, which Dispatch switches to the prefix group while a
      // "group:command" call runs.
      if (FAILED(qorConsole_EnableCommand(s.currentGroup, argv[0], std::atoi(argv[1]))))
        qorConsole_Print("Command failed.\n");
      break;
    case kIdUnregCommand:
      if (FAILED(qorConsole_UnregisterCommand(s.currentGroup, argv[0]))) qorConsole_Print("Command failed.\n");
      break;
    case kIdHide: qorConsole_Hide(); break;
    case kIdSetLogFile:
      if (FAILED(qorConsole_EnableLog(argv[0]))) qorConsole_Print("Command failed.\n");
      break;
    case kIdBindTest:
      s.bindTestMode = !s.bindTestMode;
      qorConsole_UrgentPrint(s.bindTestMode ? "Test Bind on" : "Test Bind off");
      break;
    // Only "off", in any case, turns echo off; any other word, or none, turns it on.
    case kIdEcho: qorConsole_Echo(strcasecmp(argc >= 1 ? argv[0] : "", "off") != 0); break;
    case kIdExec:
      if (qorConsole_ExecuteFile(argv[0]) != E_HANDLE) break;
      if (*qorConsole_LastScriptError())
        qorConsole_Print("Can't exec %s: %s.\n", argv[0], qorConsole_LastScriptError());
      else
        qorConsole_Print("Can't find file: %s\n", argv[0]);
      break;
    case kIdShow: qorConsole_Show(); break;
    case kIdRootGroup:
      // An empty name stands for the root group. The input line is laid out here because
      // qorConsole_ExecuteCommand does not do it after calling a handler.
      s.currentGroup[0] = 0;
      if (Window().layoutInput) Window().layoutInput();
      break;
    case kIdBind: BindKey(argv[0], argv[1]); break;
    case kIdUnbind: UnbindKey(argv[0]); break;
    case kIdAlias: DefineAlias(argv[0], argv[1]); break;
    case kIdAliasesList:
      // Slots can be null, for instance while an alias is out of its slot running, so an alias
      // that calls this does not list itself.
      for (size_t i = 0; i < s.aliases.size(); ++i)
        if (s.aliases[i]) qorConsole_Print("%s\n", s.aliases[i]->name);
      break;
    case kIdAliasHook:
      // NameArguments puts the command word in the last argument slot whenever the arguments leave
      // it free; the argc limit above guarantees that here.
      if (!AliasHook(argc, argv, argv[kMaxArgs - 1])) qorConsole_Print("Unknown command: '%s'\n", argv[kMaxArgs - 1]);
      break;
    case kIdLoadScript: ScriptLoadMessages(qorConsole_LoadScript(argv[0]), argv[0]); break;
    case kIdReloadScript:
      // Unloading comes first because loading a script that is still present is skipped with
      // E_ABORT. Its result is ignored, so a script that was not loaded is simply loaded.
      qorConsole_UnloadScript(argv[0]);
      ScriptLoadMessages(qorConsole_LoadScript(argv[0]), argv[0]);
      break;
    case kIdUnloadScript:
      if (FAILED(qorConsole_UnloadScript(argv[0]))) qorConsole_Print("Script %s hadn't been loaded.", argv[0]);
      break;
    case kIdPrint:
      for (int i = 0; i < argc; ++i) qorConsole_Print("%s ", argv[i]);
      qorConsole_Print("\n");
      break;
    // Passed through "%s" so that a percent sign in the user's text is not taken as a format.
    case kIdUrgentPrint: qorConsole_UrgentPrint("%s", argv[0]); break;
    case kIdClear: ClearText(); break;
    // A state command: InvokeCommand passes the sign in argc, 1 or 0, and a null argv, so argv
    // must not be read here.
    case kIdMove: qorConsole_UrgentPrint(argc ? "Stop" : "Move"); break;
    default: break;
  }
}

}  // namespace qorcon
