// The console's command registry, the command language, start and end of the
// console, and the console's own commands.
#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "console_internal.h"
#include "qor/kernel/console_window.h"
#include "qor/platform/assert.h"

namespace qorcon {

namespace {

ConsoleWindowHooks g_hooks = {};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

ConsoleCommand* FindExact(const char* group, const char* name) {
  for (ConsoleCommand* c : State().commands)
    if (strcasecmp(c->module, group) == 0 && strcasecmp(c->name, name) == 0) return c;
  return nullptr;
}

void LayoutInput() {
  if (g_hooks.layoutInput) g_hooks.layoutInput();
}

// Records a parsed command into the slot being filled.
void Record(ConsoleCommand* cmd, int argcOrSign, const char* words, const char* name, const char* const* argv,
            int argc) {
  ConsoleState& s = State();
  std::vector<ParsedCommand>* slots = s.recordSlots;
  QOR_ASSERT(slots != nullptr);
  QOR_ASSERT(slots == nullptr || s.parsedIndex < int(slots->size()));
  if (!slots || s.parsedIndex < 0 || s.parsedIndex >= int(slots->size())) return;
  ParsedCommand& pc = (*slots)[size_t(s.parsedIndex)];
  pc.command = cmd;
  pc.recorded = true;
  pc.argc = argcOrSign;
  std::memcpy(pc.text, words, kLineLen);
  pc.text[kLineLen - 1] = 0;
  for (int i = 0; i < kMaxArgs; ++i) pc.argOffset[i] = 0;
  pc.nameOffset = uint16_t(name - words);
  for (int i = 0; i < argc && i < kMaxArgs; ++i) pc.argOffset[i] = uint16_t(argv[i] - words);
  if (cmd == s.execCommand && argc >= 1) qorConsole_LoadScript(argv[0]);
}

}  // namespace

void InvokeCommand(ConsoleCommand* cmd, int argc, const char** args, int sign) {
  ConsoleState& s = State();
  ConsoleCommandCallback cb = cmd->callback;
  uint32_t id = cmd->id;
  if (cmd->stateCommand) {
    s.stateRan = 1;
    cb(id, s.releasePass ? !sign : sign, nullptr);
  } else {
    if (s.releasePass && cmd != s.execCommand && cmd != s.aliasHook) return;
    cb(id, argc, args);
  }
}

namespace {

// A piece of a line taken apart: its sign, its command group and its words.
// argv, name and args point into words (a piece's words are not copied).
struct PieceWords {
  int sign = 1;                    // 1, or 0 after "-" (the release of a state command)
  char group[kGroupLen];           // the group the command is looked up in
  bool qualified = false;          // the piece named its group ("group:command")
  char words[kLineLen] = {};       // the words, each ended by a terminator
  const char* argv[kMaxArgs + 1];  // the command word and the arguments (the first kMaxArgs + 1)
  int count = 0;                   // the words found (may pass kMaxArgs + 1)
  const char* name = nullptr;      // the command word
  int argc = 0;
  // The arguments, "" past argc; the last holds the command word when argc leaves it free.
  const char* args[kMaxArgs];
};

// A leading "+" or "-" sets the sign (1 or 0) and is skipped.
void ReadSign(char*& p, int& sign) {
  if (*p == '+') {
    ++p;
    sign = 1;
  } else if (*p == '-') {
    ++p;
    sign = 0;
  }
}

// The ':' that ends a group prefix in the first word (outside quotes), or null.
char* GroupColon(char* p) {
  bool quoted = false;
  for (char* c = p; *c; ++c) {
    if (*c == '"') {
      quoted = !quoted;
    } else if (*c == ':' && !quoted) {
      return c;
    } else if (IsBlank(*c)) {
      break;
    }
  }
  return nullptr;
}

// The group prefix in the first word; p moves past it (and the sign after it).
// false when the piece ends with it: a group nobody registered in (reported),
// or a bare "group:" that makes the group current.
bool ReadGroupPrefix(char*& p, PieceWords& w) {
  ConsoleState& s = State();
  CopyBounded(w.group, sizeof(w.group), s.currentGroup);
  char* colon = GroupColon(p);
  if (!colon) return true;
  *colon = 0;
  if (!GroupExists(p)) {
    uint32_t previous = s.fontColor;
    qorConsole_SetFontColor(0xFFFF0000u);
    qorConsole_Print("No functions has been presented in module %s.", p);
    qorConsole_SetFontColor(previous);
    qorConsole_Print("\n");
    return false;
  }
  CopyBounded(w.group, sizeof(w.group), p);
  p = colon + 1;
  while (IsBlank(*p)) ++p;
  ReadSign(p, w.sign);
  if (*p == 0) {
    if (s.recordKind == RecordKind::None)
      CopyBounded(s.currentGroup, sizeof(s.currentGroup), w.group);
    else
      qorConsole_Print("You can't set module in alias or bind command.\n");
    return false;
  }
  w.qualified = true;
  return true;
}

// Words: blanks separate them and become terminators. A double quote at the
// start of a word opens a quoted argument (blanks belong to it) that the next
// double quote closes; "" is an empty argument.
void SplitWords(const char* p, PieceWords& w) {
  CopyBounded(w.words, sizeof(w.words), p);
  char* r = w.words;
  for (;;) {
    while (IsBlank(*r)) *r++ = 0;
    if (*r == 0) break;
    char* start;
    if (*r == '"') {
      start = ++r;
      while (*r && *r != '"') ++r;
      if (*r) *r++ = 0;
    } else {
      start = r;
      while (*r && !IsBlank(*r)) ++r;
    }
    if (w.count <= kMaxArgs) w.argv[w.count] = start;
    ++w.count;
  }
}

// The command word and the argument list; false (reported) when there is no
// command word or more arguments than a command takes.
bool NameArguments(PieceWords& w) {
  if (w.count == 0) {
    // Only a sign and blanks: the command word is empty and names nothing.
    qorConsole_Print("Unknown command: '%s'\n", "");
    return false;
  }
  w.name = w.argv[0];
  w.argc = w.count - 1;
  if (w.argc > kMaxArgs) {
    qorConsole_Print("Error: Command '%s' has more than %d arguments.\n", w.name, kMaxArgs);
    return false;
  }
  for (int i = 0; i < kMaxArgs; ++i) w.args[i] = i < w.argc ? w.argv[i + 1] : "";
  if (w.argc < kMaxArgs) w.args[kMaxArgs - 1] = w.name;
  return true;
}

// Runs (or records) the command the words name: an alias first, then the
// command of the group, checked for its argument count and being enabled. A
// command named with its group runs with that group current.
void Dispatch(PieceWords& w) {
  ConsoleState& s = State();
  if (w.argc < 15 && AliasHook(w.argc, w.args, w.name)) return;

  ConsoleCommand* cmd = FindCommand(w.group, w.name);
  if (!cmd) {
    qorConsole_Print("Unknown command: '%s'\n", w.name);
    return;
  }
  if (w.argc < cmd->argCount - cmd->optionalArgs || w.argc > cmd->argCount) {
    qorConsole_Print("Error: Command '%s' has %d Argument(s).\n", cmd->name, cmd->argCount);
    return;
  }
  if (!cmd->enabled) {
    qorConsole_Print("Command '%s' unable.\n", cmd->name);
    return;
  }
  if (s.recordKind != RecordKind::None) {
    Record(cmd, cmd->stateCommand ? w.sign : w.argc, w.words, w.name, w.argv + 1, w.argc);
    return;
  }
  if (w.qualified) {
    char saved[kGroupLen];
    CopyBounded(saved, sizeof(saved), s.currentGroup);
    CopyBounded(s.currentGroup, sizeof(s.currentGroup), w.group);
    InvokeCommand(cmd, w.argc, w.args, w.sign);
    CopyBounded(s.currentGroup, sizeof(s.currentGroup), saved);
  } else {
    InvokeCommand(cmd, w.argc, w.args, w.sign);
  }
}

// One piece of a line (between ";" separators): taken apart into its words,
// then run. false: the piece is a comment, so the rest of the line is too.
bool ExecutePiece(char* piece) {
  char* p = piece;
  while (IsBlank(*p)) ++p;
  int sign = 1;
  ReadSign(p, sign);
  if (p[0] == '/' && p[1] == '/') return false;
  size_t len = std::strlen(p);
  while (len > 1 && IsBlank(p[len - 1])) p[--len] = 0;
  if (*p == 0) return true;

  PieceWords w;
  w.sign = sign;
  if (!ReadGroupPrefix(p, w)) return true;
  SplitWords(p, w);
  if (!NameArguments(w)) return true;
  Dispatch(w);
  return true;
}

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
const QorConsoleCommand kOwnConsoleCommands[] = {
    {"Color", kIdColor, 3, 3}, {"BgColor", kIdBgColor, 3},
    {"Time", kIdTime, 1},      {"VisibleOutput", kIdVisibleOutput, 1},
    {"Hide", kIdHide, 0},      {"SetLogFile", kIdSetLogFile, 1},
    {"Show", kIdShow, 0},
};

void ListCommands(int argc, const char** argv) {
  ConsoleState& s = State();
  bool paging = argc >= 1 && strcasecmp(argv[0], "/p") == 0;
  int width = 640, height = 240, charW = 16, charH = 16;
  if (g_hooks.listMetrics) g_hooks.listMetrics(&width, &height, &charW, &charH);
  int advance = charW - 5;
  int columns = advance > 0 ? (width / advance) / 16 - 1 : 0;
  if (columns < 1) columns = 1;  // a console narrower than one column still lists one
  int rows = charH + 3 > 0 ? height / (charH + 3) - 2 : 1;
  if (rows < 1) rows = 1;

  std::vector<std::string> groups;
  if (s.currentGroup[0]) {
    groups.emplace_back(s.currentGroup);
  } else {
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
      qorConsole_Print("%s%s", c->name, len >= 8 && len < 16 ? "\t" : "\t\t");
      column += len >= 16 ? 2 : 1;
      if (column >= columns) {
        qorConsole_Print("\n");
        column = 0;
        if (paging && ++row >= rows) {
          qorConsole_Print("Press any Key.");
          if (g_hooks.waitKey) g_hooks.waitKey(0);
          qorConsole_Print("\n");
          row = 0;
        }
      }
    }
    qorConsole_SetFontColor(previous);
    if (column > 0) qorConsole_Print("\n");
  }
}

void ScriptLoadMessages(HRESULT hr, const char* name) {
  if (hr == E_HANDLE && *qorConsole_LastScriptError())
    qorConsole_Print("Can't load script %s: %s.\n", name, qorConsole_LastScriptError());
  else if (hr == E_HANDLE)
    qorConsole_Print("Can't find script %s.\n", name);
  else if (hr == E_ABORT)
    qorConsole_Print("Script %s is existing. Loading was skipped.\n", name);
}

uint32_t ColorArgs(const char** argv) {
  uint32_t r = uint32_t(std::atoi(argv[0])) & 0xFF;
  uint32_t g = uint32_t(std::atoi(argv[1])) & 0xFF;
  uint32_t b = uint32_t(std::atoi(argv[2])) & 0xFF;
  return (r << 16) | (g << 8) | b;
}

}  // namespace

ConsoleState& State() {
  static ConsoleState* state = new ConsoleState();  // never freed: outlives every static user
  return *state;
}
const ConsoleWindowHooks& Window() { return g_hooks; }
void SetWindowHooks(const ConsoleWindowHooks* hooks) { g_hooks = hooks ? *hooks : ConsoleWindowHooks{}; }
void SetKernelWindow(HWND window) { State().window = window; }

void CopyBounded(char* dst, size_t size, const char* src) {
  if (size == 0) return;
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

ConsoleCommand* FindCommand(const char* group, const char* name) {
  ConsoleCommand* c = FindExact(group, name);
  if (!c && group[0]) c = FindExact("", name);
  return c;
}

ConsoleCommand* FindCommandPrefix(const char* group, const char* prefix) {
  size_t n = std::strlen(prefix);
  for (int pass = 0; pass < 2; ++pass) {
    const char* g = pass == 0 ? group : "";
    for (ConsoleCommand* c : State().commands)
      if (strcasecmp(c->module, g) == 0 && strncasecmp(c->name, prefix, n) == 0) return c;
    if (!group[0]) break;
  }
  return nullptr;
}

bool GroupExists(const char* group) {
  for (ConsoleCommand* c : State().commands)
    if (strcasecmp(c->module, group) == 0) return true;
  return false;
}

const std::vector<ConsoleCommand*>& Commands() { return State().commands; }

void ConsoleCommandHandler(uint32_t id, int argc, const char** argv) {
  if (argc >= 15) return;
  ConsoleState& s = State();
  switch (id) {
    case kIdList: ListCommands(argc, argv); break;
    case kIdColor: qorConsole_SetFontColor(0xFF000000u + ColorArgs(argv)); break;
    case kIdBgColor:
      qorConsole_SetBackgroundColor((s.backgroundColor & 0xFF000000u) | ColorArgs(argv));
      break;
    case kIdTime: qorConsole_SetAnimationTime(uint32_t(std::atoi(argv[0]))); break;
    case kIdVisibleOutput: qorConsole_EnableInvisibleOutput(std::atoi(argv[0])); break;
    case kIdEnableCommand:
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
      s.currentGroup[0] = 0;
      LayoutInput();
      break;
    case kIdBind: BindKey(argv[0], argv[1]); break;
    case kIdUnbind: UnbindKey(argv[0]); break;
    case kIdAlias: DefineAlias(argv[0], argv[1]); break;
    case kIdAliasesList:
      for (size_t i = 0; i < s.aliases.size(); ++i)
        if (s.aliases[i]) qorConsole_Print("%s\n", s.aliases[i]->name);
      break;
    case kIdAliasHook:
      if (!AliasHook(argc, argv, argv[kMaxArgs - 1])) qorConsole_Print("Unknown command: '%s'\n", argv[kMaxArgs - 1]);
      break;
    case kIdLoadScript: ScriptLoadMessages(qorConsole_LoadScript(argv[0]), argv[0]); break;
    case kIdReloadScript:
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
    case kIdUrgentPrint: qorConsole_UrgentPrint("%s", argv[0]); break;
    case kIdClear: ClearText(); break;
    case kIdMove: qorConsole_UrgentPrint(argc ? "Stop" : "Move"); break;
    default: break;
  }
}

}  // namespace qorcon

using namespace qorcon;

HRESULT qorConsole_RegisterCommand(const char* module, const char* name, int argCount,
                                   ConsoleCommandCallback callback, uint32_t id, int optionalArgs,
                                   int stateCommand) {
  ConsoleState& s = State();
  if (!s.initialized || !callback || !module || !name) return E_FAIL;
  if (int(s.commands.size()) >= kMaxCommands) return E_FAIL;
  if (std::strlen(module) >= size_t(kGroupLen) || !name[0]) return E_FAIL;
  if (argCount < 0 || argCount > 64) return E_FAIL;
  if (id == 0) {
    uint32_t top = 0;
    for (ConsoleCommand* c : s.commands)
      if (c->id < uint32_t(kFirstExplicitId)) top = std::max(top, c->id);
    id = top + 1;
  } else if (id < uint32_t(kFirstExplicitId)) {
    return E_FAIL;
  }
  char cut[kNameLen];
  CopyBounded(cut, sizeof(cut), name);
  for (ConsoleCommand* c : s.commands)
    if (strcasecmp(c->module, module) == 0 && (strcasecmp(c->name, cut) == 0 || c->id == id)) return E_FAIL;
  ConsoleCommand* c = new ConsoleCommand{};
  CopyBounded(c->module, sizeof(c->module), module);
  std::memcpy(c->name, cut, sizeof(cut));
  c->argCount = argCount;
  c->callback = callback;
  c->id = id;
  c->optionalArgs = optionalArgs;
  c->enabled = 1;
  c->stateCommand = stateCommand;
  s.commands.push_back(c);
  return S_OK;
}

HRESULT qorConsole_RegisterCommand(const char* name, int argCount, ConsoleCommandCallback callback, uint32_t id,
                                   int optionalArgs, int stateCommand) {
  return qorConsole_RegisterCommand("", name, argCount, callback, id, optionalArgs, stateCommand);
}

static void RemoveCommandAt(size_t i) {
  ConsoleState& s = State();
  ConsoleCommand* c = s.commands[i];
  s.commands.erase(s.commands.begin() + long(i));
  ForgetCommand(c);
  if (c == s.execCommand) s.execCommand = nullptr;
  delete c;
}

HRESULT qorConsole_UnregisterCommand(const char* module) {
  ConsoleState& s = State();
  if (!s.initialized || !module) return E_FAIL;
  for (size_t i = s.commands.size(); i-- > 0;)
    if (strcasecmp(s.commands[i]->module, module) == 0) RemoveCommandAt(i);
  return S_OK;
}

HRESULT qorConsole_UnregisterCommand(const char* module, const char* name) {
  ConsoleState& s = State();
  if (!s.initialized || !module || !name) return E_FAIL;
  ConsoleCommand* c = FindCommand(module, name);
  if (!c) return E_FAIL;
  for (size_t i = 0; i < s.commands.size(); ++i)
    if (s.commands[i] == c) {
      RemoveCommandAt(i);
      break;
    }
  return S_OK;
}

HRESULT qorConsole_GetCommandID(const char* module, const char* name, uint32_t* id) {
  if (!module || !name || !id) return E_FAIL;
  *id = 0xFFFFFFFFu;
  ConsoleState& s = State();
  if (!s.initialized) return E_FAIL;
  for (ConsoleCommand* c : s.commands)
    if (strcasecmp(c->module, module) == 0 && strcasecmp(c->name, name) == 0) *id = c->id;
  return S_OK;
}

HRESULT qorConsole_EnableCommand(const char* module, const char* name, int enable) {
  ConsoleState& s = State();
  if (!s.initialized || !module || !name) return E_FAIL;
  ConsoleCommand* c = FindCommand(module, name);
  if (!c) return E_FAIL;
  c->enabled = enable;
  return S_OK;
}

HRESULT qorConsole_ExecuteString(const char* text) {
  ConsoleState& s = State();
  if (!s.initialized || !text) return E_FAIL;
  size_t n = strnlen(text, kLineLen);
  if (n >= size_t(kLineLen)) {
    // The text is shown cut, so that the message itself fits one print.
    std::string shown(text, strnlen(text, 1024));
    qorConsole_Print("\n%s\nThis command has more then 255 simbols\n", shown.c_str());
    return E_FAIL;
  }
  char line[kLineLen];
  std::memcpy(line, text, n + 1);
  int savedIndex = s.parsedIndex;
  s.parsedIndex = 0;
  char* piece = line;
  bool quoted = false;
  for (char* p = line;; ++p) {
    char c = *p;
    if (c == '"') quoted = !quoted;
    if ((c == ';' && !quoted) || c == 0) {
      *p = 0;
      bool more = ExecutePiece(piece);
      ++s.parsedIndex;
      if (!more || c == 0) break;
      piece = p + 1;
    }
  }
  s.parsedIndex = savedIndex;
  LayoutInput();
  return S_OK;
}

HRESULT qorConsole_ExecuteStrings(const char** texts, int count) {
  if (!State().initialized || !texts) return E_FAIL;
  for (int i = 0; i < count; ++i)
    if (texts[i]) qorConsole_ExecuteString(texts[i]);
  return S_OK;
}

HRESULT qorConsole_ExecuteCommand(const char* word, ...) {
  ConsoleState& s = State();
  if (!s.initialized || !word) return E_FAIL;
  if (word[0] == '+' || word[0] == '-') return qorConsole_ExecuteString(word);
  char group[kGroupLen] = {};
  const char* name = word;
  if (const char* colon = std::strchr(word, ':')) {
    size_t len = size_t(colon - word);
    if (len >= size_t(kGroupLen)) return S_OK;  // no group has such a name
    std::memcpy(group, word, len);
    group[len] = 0;
    name = colon + 1;
    if (!*name) {
      CopyBounded(s.currentGroup, sizeof(s.currentGroup), group);
      LayoutInput();
      return S_OK;
    }
  }
  ConsoleCommand* c = FindCommand(group, name);
  if (!c) return S_OK;
  int n = c->argCount;
  std::vector<const char*> args(size_t(std::max(n, kMaxArgs)), "");
  va_list ap;
  va_start(ap, word);
  for (int i = 0; i < n; ++i) {
    const char* a = va_arg(ap, const char*);
    args[size_t(i)] = a ? a : "";
  }
  va_end(ap);
  c->callback(c->id, n, args.data());
  return S_OK;
}

HRESULT qorConsole_Initialize() {
  ConsoleState& s = State();
  if (s.initialized || s.shown) return E_FAIL;
  HWND window = s.window;
  s = ConsoleState();
  s.window = window;
  s.initialized = 1;
  qorConsole_RegisterCommands("", kOwnRootCommands, ConsoleCommandHandler);
  qorConsole_RegisterCommands("console", kOwnConsoleCommands, ConsoleCommandHandler);
  s.execCommand = FindExact("", "Exec");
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
  if (g_hooks.finalize) g_hooks.finalize();
  s = ConsoleState();
  return S_OK;
}
