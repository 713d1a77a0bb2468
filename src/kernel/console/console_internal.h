#pragma once
// The console's state, shared by its parts inside qorKernel: the registry and
// command language, scripts, aliases and binds, output and history, and the
// console window (which lays out and draws what lives here).
//
// For the console window:
//  - It owns `shown`, `scroll`, the font and its buffers; it sets `shown` in
//    qorConsole_Show and clears it when the slide out ends.
//  - Text to lay out: State().text / textLen (its pieces: console_text.h),
//    `fontColor`, `backgroundColor`, `animationTime`, `currentGroup`; the urgent
//    overlay: `urgentMode`, `urgentLines` ([0] on screen), UrgentUpdate(now).
//  - Show: UrgentClear(), ReleaseHeldBinds(). Hidden frames: qorConsole_PollBinds().
//  - Input line: EnterLine(line) on Enter (echo, history, run), HistoryBrowse(-1/+1)
//    for Up/Down, FindCommandPrefix / Commands() / GroupExists for TAB completion.
//  - Bind test mode (`bindTestMode`): BindPress(vk) / BindRelease(vk) on key messages.
//  - SetWindowHooks: layout after changes, list metrics, key wait, finalisation.
//  - The kernel hands its window with SetKernelWindow before qorConsole_Initialize.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "qor/kernel/console.h"

namespace qorcon {

constexpr int kMaxCommands = 2048;
constexpr int kFirstExplicitId = 2048;
constexpr int kGroupLen = 32;      // field size: at most 31 characters
constexpr int kNameLen = 64;       // field size: at most 63 characters
constexpr int kLineLen = 256;      // command language line: at most 255 characters
constexpr int kMaxArgs = 16;
constexpr int kTextSize = 5120;    // console text buffer, its terminating zero included
constexpr int kTextChars = kTextSize - 1;  // at most this many characters of console text
constexpr int kPrintSize = 2048;   // one formatted print: at most 2047 characters
constexpr int kHistoryEntries = 16;
constexpr int kHistoryLen = 256;
constexpr int kAliasNameLen = 16;  // at most 15 characters
constexpr int kMaxScriptDepth = 5;
constexpr uint32_t kUrgentShowMs = 2000;
constexpr uint32_t kUrgentColor = 0xFFFFFF01u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Ids of the console's own commands.
enum : uint32_t {
  kIdList = 0x1505, kIdColor, kIdBgColor, kIdTime, kIdVisibleOutput, kIdEnableCommand, kIdUnregCommand,
  kIdHide, kIdSetLogFile, kIdBindTest, kIdEcho, kIdExec, kIdShow, kIdRootGroup, kIdBind, kIdUnbind,
  kIdAlias, kIdAliasesList, kIdAliasHook, kIdLoadScript, kIdReloadScript, kIdUnloadScript, kIdPrint,
  kIdUrgentPrint, kIdClear, kIdMove
};
static_assert(kIdExec == 0x1510 && kIdAliasHook == 0x1517 && kIdMove == 0x151E, "ids of the console's commands");

struct ConsoleCommand {
  char module[kGroupLen];
  char name[kNameLen];
  int argCount;
  ConsoleCommandCallback callback;
  uint32_t id;
  int optionalArgs;
  int enabled;
  int stateCommand;
};

// One command line recorded into an alias or key bind. The text is the word
// buffer: the command name and the arguments, each ending in a zero.
struct ParsedCommand {
  ConsoleCommand* command = nullptr;  // null: unused slot, or its command was unregistered
  bool recorded = false;              // the slot was filled (its text names the command)
  int argc = 0;                       // state command: the sign (1 press, 0 release)
  char text[kLineLen] = {};
  uint16_t nameOffset = 0;
  uint16_t argOffset[kMaxArgs] = {};
};

struct ConsoleAlias {
  char name[kAliasNameLen] = {};
  std::vector<ParsedCommand> commands;
};

struct ConsoleBind {
  int stateFlag = 0;
  std::vector<ParsedCommand> commands;
};

struct ScriptRecord {
  std::string name;                    // normalised name
  std::string path;                    // the file it was read from
  std::shared_ptr<const std::string> text;  // null: empty file or short read
};

// What the console window supplies. Every entry may be null (no window: the
// console then works without drawing, as in tests and tools).
// Showing and hiding are the window's exports (qorConsole_Show, qorConsole_Hide).
struct ConsoleWindowHooks {
  void (*layoutText)();    // the console text changed
  void (*layoutInput)();   // the current group or input line changed
  // Console rectangle and character cell, for the command listing.
  void (*listMetrics)(int* consoleWidth, int* consoleHeight, int* charWidth, int* charHeight);
  void (*waitKey)(char key);  // paging: wait for a key (0 for any)
  void (*finalize)();         // release the font and drawing buffers
};

enum class RecordKind { None, Alias, Bind };

// An alias or bind taken out of its slot while it runs; replaced: redefined,
// rebound or unbound meanwhile, so it is deleted instead of put back.
template <typename T>
struct Running {
  T* item;
  long slot;  // alias table index or key
  bool replaced;
};

// The log file and where it stands in the console text (console_log.cpp): the
// writer's marker (text before it has been handed to the log) and the written
// point (text before it is in the file; finished lines are written ahead of
// the marker). Both are positions in State().text, outside colour codes.
struct ConsoleLog {
  int marker = 0;
  int written = 0;        // never before the marker
  char name[256] = {};    // empty: logging is off
  HANDLE file = nullptr;  // null: none; INVALID_HANDLE_VALUE: it could not be opened
  bool lineOpen = false;  // the file's last byte is not a line end
  int broken = 0;         // a write failed (reported once): nothing more goes to this file
  std::string failure;    // a failed write, to report
  int reporting = 0;
};

struct ConsoleState {
  int initialized = 0;
  HWND window = nullptr;

  // Registry and command language.
  std::vector<ConsoleCommand*> commands;
  ConsoleCommand* aliasHook = nullptr;  // outside the registry
  ConsoleCommand* execCommand = nullptr;
  char currentGroup[kGroupLen] = {};
  RecordKind recordKind = RecordKind::None;
  std::vector<ParsedCommand>* recordSlots = nullptr;  // the alias or bind being recorded
  int parsedIndex = 0;    // ParsedCommand being filled
  int releasePass = 0;
  int stateRan = 0;

  // Scripts, aliases, binds.
  std::vector<ScriptRecord> scripts;
  std::vector<ConsoleAlias*> aliases;
  ConsoleBind* binds[256] = {};
  uint8_t keyState[256] = {};
  std::vector<Running<ConsoleAlias>> runningAliases;
  std::vector<Running<ConsoleBind>> runningBinds;
  int bindTestMode = 0;
  int scriptDepth = 0;
  std::string scriptWhy;  // why the last load found no script file ("" : nothing there)

  // Output.
  // The text (at most kTextChars characters); a print is appended before the
  // oldest text leaves, so there is room for one more part of kTextChars.
  char text[kTextSize + kTextChars] = {};
  int textLen = 0;
  std::vector<std::string> urgentLines;  // [0] is on screen
  uint32_t urgentTick = 0;
  int urgentMode = 0;
  ConsoleLog log;
  int outputWhileHidden = 1;
  int echo = 1;
  char history[kHistoryEntries][kHistoryLen] = {};
  int historyCount = 0;
  int historyWrite = 0;
  int historyBrowse = 0;

  // Window state read and written by the console window.
  int shown = 0;
  int scroll = 0;
  uint32_t fontColor = kWhite;
  uint32_t backgroundColor = 0x6F0000FFu;
  uint32_t animationTime = 400;
};

ConsoleState& State();
const ConsoleWindowHooks& Window();
// Installed by the console window (for instance from a static initialiser in
// its own source); null removes it.
void SetWindowHooks(const ConsoleWindowHooks* hooks);
// The kernel hands its window before qorConsole_Initialize.
void SetKernelWindow(HWND window);

// Registry.
ConsoleCommand* FindCommand(const char* group, const char* name);
// First command of the group (root group as fall-back) whose name begins with prefix.
ConsoleCommand* FindCommandPrefix(const char* group, const char* prefix);
bool GroupExists(const char* group);
const std::vector<ConsoleCommand*>& Commands();
void ConsoleCommandHandler(uint32_t id, int argc, const char** argv);
// Registers the console's own commands: the root group's, then "console"'s.
void RegisterOwnCommands();
// Runs one command: a state command with its sign (inverted in the release pass
// of a key bind), an ordinary one with its arguments (skipped in the release
// pass, except Exec and alias calls).
void InvokeCommand(ConsoleCommand* command, int argc, const char** args, int sign);

// Scripts, aliases, binds.
HRESULT DefineAlias(const char* name, const char* body);
bool AliasHook(int argc, const char** argv, const char* word);  // true: an alias ran or was recorded
void BindKey(const char* keyName, const char* commands);
void UnbindKey(const char* keyName);
int KeyCode(const char* keyName);  // -1 when none
void BindPress(int key);
void BindRelease(int key);
void ReleaseHeldBinds();  // opening the console: release every held bound key
void RunParsed(const std::vector<ParsedCommand>& commands, int callArgc, const char** callArgv);
void ForgetCommand(const ConsoleCommand* command);  // unregistration: recordings stop naming it
void ClearScriptsAliasesBinds();

// Output.
HRESULT VPrint(const char* format, va_list args);
// Formats into out (size bytes, always terminated). false for a bad format.
bool FormatText(char* out, size_t size, const char* format, va_list args);
void AppendText(const char* text, size_t length);  // the print gate applies
void ClearText();
// The log (console_log.cpp) follows the console text as it changes.
void LogTextLeaving(int count);  // the first count characters of the text are about to be dropped
void LogCharRemoved(int at);     // a backspace removed the character at position at
void LogTextAppended();          // text was appended (its drops and backspaces done)
void LogClear();        // Clear: the text goes to the log; the text starts again
void FlushLog();        // the whole text goes to the log
void CloseLog();        // close the file, ending its last line (a log change, finalisation)
void ReportLogError();  // report a failed save or write (outside of appending text)
void UrgentUpdate(uint32_t now);  // expire the top urgent line (once a frame while urgent)
void UrgentClear();               // showing the console drops the overlay
uint32_t LastTextColor();
bool TextEndsWithNewLine();
void HistoryAdd(const char* line);
const char* HistoryBrowse(int direction);  // -1 older (Up), +1 newer (Down)
// A line entered in the input line: echo, history, run.
void EnterLine(const char* line);

// Small bounded string helpers.
void CopyBounded(char* dst, size_t size, const char* src);

}  // namespace qorcon
