// Start and end of the console: its own commands registered and its start-up
// script run; at the end its log closed and every command, script, alias and
// bind let go.
#include "console_internal.h"
#include "qor/kernel/console_window.h"

using namespace qorcon;

HRESULT qorConsole_Initialize() {
  ConsoleState& s = State();
  if (s.initialized || s.shown) return E_FAIL;
  HWND window = s.window;
  s = ConsoleState();
  s.window = window;
  s.initialized = 1;
  RegisterOwnCommands();
  s.execCommand = FindCommand("", "Exec");
  s.aliasHook = new ConsoleCommand{};
  s.aliasHook->callback = ConsoleCommandHandler;
  s.aliasHook->id = kIdAliasHook;
  s.aliasHook->enabled = 1;
  qorConsole_Print("~\xFF\xFF\xFF\xFF  Console:\n");
  qorConsole_ExecuteFile("console");
  return S_OK;
}

HRESULT qorConsole_Finalize() {
  ConsoleState& s = State();
  if (!s.initialized) return E_FAIL;
  FlushLog();
  CloseLog();
  ReportLogError();
  if (s.shown) qorConsole_Hide();
  ClearScriptsAliasesBinds();
  s.urgentLines.clear();
  for (ConsoleCommand* c : s.commands) delete c;
  s.commands.clear();
  delete s.aliasHook;
  s.aliasHook = nullptr;
  s.execCommand = nullptr;
  if (Window().finalize) Window().finalize();
  s = ConsoleState();
  return S_OK;
}
