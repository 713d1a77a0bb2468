#pragma once
// The console of qorKernel: command registry and command language, scripts,
// aliases, key binds, printed output, log file and history.
//
// Every module registers a group of commands with one callback and an id per
// command. Lines of the command language reach those callbacks:
//   group:command arg "quoted arg" ; other ; // comment
//   +state / -state        press / release of a state command
#include <cstddef>
#include <cstdint>
#include "qor/kernel/kernel_api.h"
#include "qor/platform/types.h"

// id: the command's id. argc: the number of arguments (0..16) for an ordinary
// command; for a state command 1 on press and 0 on release, and argv is null.
// Lines of the command language hand 16 entries: the arguments, then empty
// strings, the sixteenth entry carrying the command word when there is room.
typedef void (*ConsoleCommandCallback)(uint32_t id, int argc, const char** argv);

// Registry. Ids: 0 asks for an automatic id; explicit ids start at 2048.
QORKERNEL_API HRESULT qorConsole_RegisterCommand(const char* module, const char* name, int argCount,
                                                 ConsoleCommandCallback callback, uint32_t id,
                                                 int optionalArgs, int stateCommand);
QORKERNEL_API HRESULT qorConsole_RegisterCommand(const char* name, int argCount, ConsoleCommandCallback callback,
                                                 uint32_t id, int optionalArgs, int stateCommand);

// One row of a module's command table: the command's name and id, its argument
// count, how many of those arguments may be left out, and whether it is a state
// command (+name / -name).
struct QorConsoleCommand {
  const char* name;
  uint32_t id;
  int argCount;
  int optionalArgs = 0;
  int stateCommand = 0;
};

// Registers every row of a table in its order under module, all with one
// callback; true when every row was registered.
template <size_t N>
inline bool qorConsole_RegisterCommands(const char* module, const QorConsoleCommand (&table)[N],
                                        ConsoleCommandCallback callback) {
  bool all = true;
  for (const QorConsoleCommand& c : table)
    all = SUCCEEDED(qorConsole_RegisterCommand(module, c.name, c.argCount, callback, c.id, c.optionalArgs,
                                               c.stateCommand)) &&
          all;
  return all;
}

QORKERNEL_API HRESULT qorConsole_UnregisterCommand(const char* module);
QORKERNEL_API HRESULT qorConsole_UnregisterCommand(const char* module, const char* name);
QORKERNEL_API HRESULT qorConsole_GetCommandID(const char* module, const char* name, uint32_t* id);
QORKERNEL_API HRESULT qorConsole_EnableCommand(const char* module, const char* name, int enable);

// Command language.
QORKERNEL_API HRESULT qorConsole_ExecuteString(const char* text);
QORKERNEL_API HRESULT qorConsole_ExecuteStrings(const char** texts, int count);
// Direct call: the word ("group:name" or a root command), then exactly the
// command's argument count of const char* arguments.
QORKERNEL_API HRESULT qorConsole_ExecuteCommand(const char* word, ...);

QORKERNEL_API HRESULT qorConsole_Initialize();
QORKERNEL_API HRESULT qorConsole_Finalize();

// Scripts (".cfg"). E_HANDLE when there is no script file of that name.
QORKERNEL_API HRESULT qorConsole_LoadScript(const char* name);
// Why the last qorConsole_LoadScript (or the load of qorConsole_ExecuteFile)
// that gave E_HANDLE found no script file, in one phrase: "PATH is a named pipe,
// not a script file" (a folder, a character or block device, a socket, a loop
// of symbolic links), or "PATH cannot be read: REASON"; "" when there is no
// entry of that name at all (and after a load that found its file).
QORKERNEL_API const char* qorConsole_LastScriptError();
QORKERNEL_API HRESULT qorConsole_UnloadScript(const char* name);
// A script's lines end in CR LF, LF or CR; a UTF-8 byte-order mark is skipped.
// A zero byte stops the script before its line (named on the console): E_FAIL.
QORKERNEL_API HRESULT qorConsole_ExecuteFile(const char* name);

// Key binds: polled once a frame while the console is hidden (the console's
// frame does it); runs the press or release of every bound key whose held state
// changed while the kernel's window is active, and releases every held key when
// the window has lost the focus.
QORKERNEL_API void qorConsole_PollBinds();

// Output. A "~" of the format followed by four colour bytes (blue, green, red,
// alpha; none of them 0, 8 or 10, the first no "~") switches the colour of the
// following text; "~~" in the format prints one "~". The text of a %s or %c
// argument (a name, a path, a line the user typed) is printed as it is: a "~"
// in it is a "~", never the start of a colour code.
QORKERNEL_API HRESULT qorConsole_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
QORKERNEL_API HRESULT qorConsole_UrgentPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// What a door to another module answers for an entry that was not handed over
// (the module is not in the build, or not started): "Module NAME is missing"
// on a line of its own, and E_FAIL. With reported, the line is printed once:
// only while *reported is false, which it then sets (the door clears it when
// the modules are connected again).
inline HRESULT qorConsole_ModuleMissing(const char* module, bool* reported = nullptr) {
  if (!reported || !*reported) {
    if (reported) *reported = true;
    qorConsole_Print("\nModule %s is missing\n", module);
  }
  return E_FAIL;
}
// The log gets the console text without its colour codes, written in pieces of
// 4,096 characters (and the rest on Clear, on finalisation and when the log
// changes); every finished line is in the file as soon as it is printed. The
// file is replaced; null or "" switches logging off. E_FAIL when it cannot be
// created (the path and the reason are printed); a write that fails later is
// reported once and ends the writing to that file.
QORKERNEL_API HRESULT qorConsole_EnableLog(const char* fileName);
QORKERNEL_API HRESULT qorConsole_EnableInvisibleOutput(int enable);
QORKERNEL_API HRESULT qorConsole_Echo(int enable);

// Colours and timing of the console window.
QORKERNEL_API HRESULT qorConsole_SetFontColor(uint32_t argb);
QORKERNEL_API HRESULT qorConsole_SetBackgroundColor(uint32_t argb);
QORKERNEL_API HRESULT qorConsole_SetAnimationTime(uint32_t milliseconds);
