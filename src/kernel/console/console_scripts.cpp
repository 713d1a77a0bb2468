// Console scripts, aliases and key binds.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console_internal.h"
#include "console_platform.h"
#include "qor/platform/assert.h"

namespace qorcon {

namespace {

// Stores aliases and key binds as parsed commands and runs script files line by line through the
// command language. Defining an alias or bind executes its body in a recording mode that fills the
// slots of the new object, and RunParsed replays those slots later. While an alias or bind runs it
// is out of its table, listed as running instead, so that its own commands can replace or remove
// it. Key polling turns changes of key state into presses and releases of binds. Loaded scripts
// are kept by file name, and a run holds its own reference to the text.
struct KeyName {
  char name[16];
  int32_t code;
};

// Names of the Windows virtual keys (without "VK_") and their codes.
const KeyName kKeyNames[] = {
    {"LBUTTON", 0x01},    {"RBUTTON", 0x02},  {"MBUTTON", 0x04},    {"BACK", 0x08},       {"TAB", 0x09},
    {"CLEAR", 0x0C},      {"RETURN", 0x0D},   {"SHIFT", 0x10},      {"CONTROL", 0x11},    {"MENU", 0x12},
    {"PAUSE", 0x13},      {"CAPITAL", 0x14},  {"KANA", 0x15},       {"HANGEUL", 0x15},    {"HANGUL", 0x15},
    {"JUNJA", 0x17},      {"FINAL", 0x18},    {"HANJA", 0x19},      {"KANJI", 0x19},      {"ESCAPE", 0x1B},
    {"CONVERT", 0x1C},    {"NONCONVERT", 0x1D}, {"ACCEPT", 0x1E},   {"MODECHANGE", 0x1F}, {"SPACE", 0x20},
    {"PRIOR", 0x21},      {"PGUP", 0x21},     {"NEXT", 0x22},       {"PGDN", 0x22},       {"END", 0x23},
    {"HOME", 0x24},       {"LEFT", 0x25},     {"UP", 0x26},         {"RIGHT", 0x27},      {"DOWN", 0x28},
    {"SELECT", 0x29},     {"PRINT", 0x2A},    {"EXECUTE", 0x2B},    {"SNAPSHOT", 0x2C},   {"INSERT", 0x2D},
    {"DELETE", 0x2E},     {"HELP", 0x2F},     {"LWIN", 0x5B},       {"RWIN", 0x5C},       {"APPS", 0x5D},
    {"NUMPAD0", 0x60},    {"NUMPAD1", 0x61},  {"NUMPAD2", 0x62},    {"NUMPAD3", 0x63},    {"NUMPAD4", 0x64},
    {"NUMPAD5", 0x65},    {"NUMPAD6", 0x66},  {"NUMPAD7", 0x67},    {"NUMPAD8", 0x68},    {"NUMPAD9", 0x69},
    {"MULTIPLY", 0x6A},   {"ADD", 0x6B},      {"SEPARATOR", 0x6C},  {"SUBTRACT", 0x6D},   {"DECIMAL", 0x6E},
    {"DIVIDE", 0x6F},     {"F1", 0x70},       {"F2", 0x71},         {"F3", 0x72},         {"F4", 0x73},
    {"F5", 0x74},         {"F6", 0x75},       {"F7", 0x76},         {"F8", 0x77},         {"F9", 0x78},
    {"F10", 0x79},        {"F11", 0x7A},      {"F12", 0x7B},        {"F13", 0x7C},        {"F14", 0x7D},
    {"F15", 0x7E},        {"F16", 0x7F},      {"F17", 0x80},        {"F18", 0x81},        {"F19", 0x82},
    {"F20", 0x83},        {"F21", 0x84},      {"F22", 0x85},        {"F23", 0x86},        {"F24", 0x87},
    {"NUMLOCK", 0x90},    {"SCROLL", 0x91},   {"LSHIFT", 0xA0},     {"RSHIFT", 0xA1},     {"LCONTROL", 0xA2},
    {"RCONTROL", 0xA3},   {"LMENU", 0xA4},    {"RMENU", 0xA5},      {"PROCESSKEY", 0xE5}, {"ATTN", 0xF6},
    {"CRSEL", 0xF7},      {"EXSEL", 0xF8},    {"EREOF", 0xF9},      {"PLAY", 0xFA},       {"ZOOM", 0xFB},
    {"NONAME", 0xFC},     {"PA1", 0xFD},      {"OEM_CLEAR", 0xFE},  {"DontDelete", -1},
};
// KeyCode walks the whole array and skips negative codes, so the end row's name never matches a
// key.
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == 104, "103 key names and the end row");

const char* BaseName(const char* name) {
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

// Gives the key under which a script is recorded: "sub\run", "run" and "run.cfg" all become
// "run.cfg". Folders are dropped, so equal file names from different folders share one record.
std::string NormalisedName(const char* name) {
  std::string n(BaseName(name));
  if (n.find('.') == std::string::npos) n += ".cfg";
  return n;
}

// The comparison is case-sensitive. The pointer leads into the script list, so it must not be kept
// across a load or unload.
ScriptRecord* FindScript(const std::string& normalised) {
  for (ScriptRecord& r : State().scripts)
    if (r.name == normalised) return &r;
  return nullptr;
}

// An upper bound on the commands in body: "a;b;c" gives 3 and an empty body 1. A ";" that
// separates nothing only leaves a slot unrecorded, which RunParsed skips.
size_t Slots(const char* body) { return size_t(std::count(body, body + std::strlen(body), ';')) + 1; }

// Records into slots while the body runs through the command language.
void RecordBody(RecordKind kind, std::vector<ParsedCommand>* slots, const char* body) {
  ConsoleState& s = State();
  // Saved and put back instead of reset, so that a recording started inside another one returns to
  // the outer one's slots.
  RecordKind savedKind = s.recordKind;
  std::vector<ParsedCommand>* savedSlots = s.recordSlots;
  s.recordKind = kind;
  s.recordSlots = slots;
  qorConsole_ExecuteString(body);
  s.recordKind = savedKind;
  s.recordSlots = savedSlots;
}

void ExecuteScriptLine(const char* begin, size_t length) {
  if (length < size_t(kLineLen)) {
    char line[kLineLen];
    std::memcpy(line, begin, length);
    line[length] = 0;
    qorConsole_ExecuteString(line);
  } else {
    std::string line(begin, length);  // refused by the command language with its message
    qorConsole_ExecuteString(line.c_str());
  }
}

// Lines end in CR LF, LF or a lone CR; a UTF-8 byte-order mark before the first
// line is not part of it. A script is text up to its first zero byte: what
// stands before it runs, its last line too, and the zero byte's file and line
// are named on the console and on standard error. false then.
bool ExecuteScriptText(const std::string& text, const std::string& path) {
  const char* t = text.c_str();
  size_t n = text.size();
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int line = 1;
  for (size_t i = start;;) {
    if (i >= n || t[i] == 0) {
      ExecuteScriptLine(t + start, i - start);
      if (i >= n) return true;
      qorConsole_Print("Script %s, line %d: a zero byte; the script ends there.\n", path.c_str(), line);
      std::fprintf(stderr, "Script %s, line %d: a zero byte; the script ends there.\n", path.c_str(), line);
      return false;
    }
    char c = t[i];
    if (c == '\r' || c == '\n') {
      ExecuteScriptLine(t + start, i - start);
      // CR LF is consumed as one line end; otherwise the LF would count as a further line and the
      // reported line numbers would be wrong.
      i += (c == '\r' && i + 1 < n && t[i + 1] == '\n') ? 2 : 1;
      start = i;
      ++line;
    } else {
      ++i;
    }
  }
}

void DropBind(int key) {
  ConsoleState& s = State();
  delete s.binds[key];
  s.binds[key] = nullptr;
  // A running bind is not in its slot, so the delete above misses it. The mark makes RunOutOfSlot
  // free it after its run instead of putting it back.
  for (Running<ConsoleBind>& r : s.runningBinds)
    if (r.slot == key) r.replaced = true;
}

// Takes an alias or bind out of its slot, runs its commands and puts it back,
// unless it was replaced meanwhile. slot() gives the slot's address (null when
// the table is gone).
template <typename T, typename Slot>
void RunOutOfSlot(std::vector<Running<T>>& running, long index, Slot slot, int argc, const char** argv) {
  // The slot must hold an item, which the callers check first. From here until the end this
  // function owns the item.
  T** from = slot();
  T* item = *from;
  *from = nullptr;
  // The entry keeps the item reachable while it is out of its table: ForgetCommand clears its
  // pointers, and DefineAlias or DropBind can mark it replaced.
  running.push_back({item, index, false});
  RunParsed(item->commands, argc, argv);
  bool replaced = false;
  for (size_t i = running.size(); i-- > 0;)
    if (running[i].item == item) {
      replaced = running[i].replaced;
      running.erase(running.begin() + long(i));
      break;
    }
  // The slot's address is asked for again because the commands may have grown or cleared the
  // table, which leaves the earlier address stale. If the console was shut down, the slot is gone
  // or another item sits in it, the item is freed.
  T** back = State().initialized ? slot() : nullptr;
  if (replaced || !back || *back) {
    delete item;
  } else {
    *back = item;
  }
}

// The slot stays recorded with a null command, so a later run reports the name as unknown instead
// of calling a freed command.
void ForgetIn(std::vector<ParsedCommand>& commands, const ConsoleCommand* command) {
  for (ParsedCommand& pc : commands)
    if (pc.command == command) pc.command = nullptr;
}

}  // namespace

// Defines or redefines an alias. The name must fit kAliasNameLen with its terminator and must not
// be that of a command in the unnamed group; commands in named groups do not block it.
HRESULT DefineAlias(const char* name, const char* body) {
  ConsoleState& s = State();
  if (!s.initialized || !name || !body) return E_FAIL;
  if (std::strlen(name) >= size_t(kAliasNameLen)) {
    qorConsole_Print("Error: %s\nFor Aliases use less then 16 symbols.\n", name);
    return E_FAIL;
  }
  if (FindCommand("", name)) {
    qorConsole_Print("Error: The name '%s' was registered for command name.\n", name);
    return E_FAIL;
  }
  long slot = -1;
  for (size_t i = 0; i < s.aliases.size(); ++i)
    if (s.aliases[i] && strcasecmp(s.aliases[i]->name, name) == 0) {
      delete s.aliases[i];
      s.aliases[i] = nullptr;
      slot = long(i);
      break;
    }
  // The alias may be running, perhaps redefining itself, and so be missing from the table. The new
  // one takes over its slot, and the mark has the old one freed when its run ends.
  if (slot < 0)
    for (Running<ConsoleAlias>& r : s.runningAliases)
      if (strcasecmp(r.item->name, name) == 0 && !r.replaced) {
        r.replaced = true;
        slot = r.slot;
        break;
      }
  // An empty slot is not reused for another name, since a running alias may still return to it.
  if (slot < 0) {
    slot = long(s.aliases.size());
    s.aliases.push_back(nullptr);
  }
  ConsoleAlias* a = new ConsoleAlias();
  CopyBounded(a->name, sizeof(a->name), name);
  // The slots are sized before recording, because AliasHook stores only at indexes inside the
  // vector.
  a->commands.resize(Slots(body));
  // The alias enters the table before its body is recorded, so a body that mentions its own name
  // finds it there and records the call.
  s.aliases[size_t(slot)] = a;
  RecordBody(RecordKind::Alias, &a->commands, body);
  return S_OK;
}

// Returns true when word was an alias and has been run or recorded, false when it is none or has
// 15 or more arguments. A running alias is out of the table, so a call to itself is not found and
// does not recurse.
bool AliasHook(int argc, const char** argv, const char* word) {
  ConsoleState& s = State();
  if (!s.initialized || !word || argc < 0 || argc >= 15) return false;
  size_t index = 0;
  for (; index < s.aliases.size(); ++index)
    if (s.aliases[index] && strcasecmp(s.aliases[index]->name, word) == 0) break;
  if (index == s.aliases.size()) return false;

  if (s.recordKind != RecordKind::None) {
    std::vector<ParsedCommand>* slots = s.recordSlots;
    QOR_ASSERT(slots && s.parsedIndex < int(slots->size()));
    if (!slots || s.parsedIndex < 0 || s.parsedIndex >= int(slots->size())) return true;
    ParsedCommand& pc = (*slots)[size_t(s.parsedIndex)];
    pc = ParsedCommand();
    // The record holds the alias's name and arguments, not its commands.
    pc.command = s.aliasHook;
    pc.recorded = true;
    pc.argc = argc;
    size_t at = 0;
    // Packs zero-terminated strings one after another into pc.text and returns each start: "go" at
    // 0, then "fast" at 3, then the next at 8. Whatever does not fit is cut, and once the text is
    // full further strings become "".
    auto put = [&](const char* str) -> size_t {
      size_t start = std::min(at, size_t(kLineLen - 1));
      size_t len = std::min(std::strlen(str), size_t(kLineLen - 1) - start);
      std::memcpy(pc.text + start, str, len);
      pc.text[start + len] = 0;
      at = start + len + 1;
      return start;
    };
    put(s.aliases[index]->name);
    for (int i = 0; i < argc; ++i) pc.argOffset[i] = uint16_t(put(argv[i]));
    return true;
  }

  // Run it out of its slot, so that it may redefine itself.
  RunOutOfSlot(s.runningAliases, long(index),
               [&]() { return index < s.aliases.size() ? &s.aliases[index] : nullptr; }, argc, argv);
  return true;
}

// Replays recorded commands. The vector must outlive the run, which RunOutOfSlot ensures by
// holding the item.
void RunParsed(const std::vector<ParsedCommand>& commands, int callArgc, const char** callArgv) {
  ConsoleState& s = State();
  for (size_t k = 0; k < commands.size(); ++k) {
    const ParsedCommand& pc = commands[k];
    if (!pc.recorded) continue;
    ConsoleCommand* cmd = pc.command;
    if (!cmd) {
      qorConsole_Print("Unknown command: '%s'\n", pc.text + pc.nameOffset);
      continue;
    }
    // State commands get no argument list; pc.argc goes in the last parameter, where other
    // commands get 1.
    if (cmd->stateCommand) {
      InvokeCommand(cmd, 0, nullptr, pc.argc);
      continue;
    }
    const char* args[kMaxArgs];
    int argc = std::clamp(pc.argc, 0, kMaxArgs);
    // Unused places point to "" so that each entry is a valid string. The last place carries the
    // command's name when no argument needs it.
    for (int i = 0; i < kMaxArgs; ++i) args[i] = i < argc ? pc.text + pc.argOffset[i] : "";
    if (argc < kMaxArgs) args[kMaxArgs - 1] = pc.text + pc.nameOffset;
    // Replaces an argument that starts with "%" by the caller's argument of that number. Called
    // with "a" and "b", "%2" becomes "b" and "%3" becomes "". The whole argument is replaced, so
    // "%1x" becomes "a". Without caller arguments the text stays as written.
    if (callArgc > 0 && argc > 0) {
      for (int i = 0; i < argc; ++i) {
        if (args[i][0] != '%') continue;
        int n = std::atoi(args[i] + 1);
        args[i] = n >= 1 && n <= callArgc ? callArgv[n - 1] : "";
      }
    }
    InvokeCommand(cmd, argc, args, 1);
    // The command may have shut the console down, so the rest must not run.
    if (!s.initialized) return;
  }
}

// Must run before a command is freed. The running lists are walked as well, because running
// aliases and binds are absent from the tables.
void ForgetCommand(const ConsoleCommand* command) {
  ConsoleState& s = State();
  for (ConsoleAlias* a : s.aliases)
    if (a) ForgetIn(a->commands, command);
  for (Running<ConsoleAlias>& r : s.runningAliases) ForgetIn(r.item->commands, command);
  for (ConsoleBind* b : s.binds)
    if (b) ForgetIn(b->commands, command);
  for (Running<ConsoleBind>& r : s.runningBinds) ForgetIn(r.item->commands, command);
}

// A single ASCII character is its own code, with letters raised to upper case as the virtual keys
// have them: "a" gives 0x41. Longer names are looked up without regard to case. Returns -1 for an
// unknown key.
int KeyCode(const char* keyName) {
  if (!keyName || !keyName[0]) return -1;
  if (keyName[1] == 0) {
    unsigned char c = static_cast<unsigned char>(keyName[0]);
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    return c < 0x80 ? c : -1;
  }
  for (const KeyName& k : kKeyNames)
    if (k.code >= 0 && strcasecmp(k.name, keyName) == 0) return k.code;
  return -1;
}

void BindKey(const char* keyName, const char* commands) {
  ConsoleState& s = State();
  int key = KeyCode(keyName);
  if (key < 0) {
    qorConsole_Print("Unknown key: %s", keyName);
    return;
  }
  DropBind(key);
  ConsoleBind* b = new ConsoleBind();
  b->commands.resize(Slots(commands));
  s.binds[key] = b;
  RecordBody(RecordKind::Bind, &b->commands, commands);
}

void UnbindKey(const char* keyName) {
  if (strcasecmp(keyName, "all") == 0) {
    // Empty slots are visited too, since the bind of such a key may be running and needs its mark.
    for (int k = 0; k < 256; ++k) DropBind(k);
    return;
  }
  int key = KeyCode(keyName);
  if (key < 0) {
    qorConsole_Print("Unknown key: %s", keyName);
    return;
  }
  DropBind(key);
}

namespace {

// Runs a bind out of its slot, so that its commands may rebind or unbind the key.
void RunBind(int key) {
  ConsoleState& s = State();
  RunOutOfSlot(s.runningBinds, key, [&]() { return &s.binds[key]; }, 0, nullptr);
}

}  // namespace

void BindPress(int key) {
  ConsoleState& s = State();
  if (!s.initialized || key < 0 || key > 255 || !s.binds[key]) return;
  ConsoleBind* b = s.binds[key];
  // Cleared before the run, so that afterwards it tells about this bind's commands alone.
  s.stateRan = 0;
  RunBind(key);
  // The commands may have freed or replaced the bind, so b is touched only if it is still in the
  // slot. The flag decides whether the key's release runs the bind again.
  if (s.binds[key] == b) b->stateFlag = s.stateRan;
}

void BindRelease(int key) {
  ConsoleState& s = State();
  if (!s.initialized || key < 0 || key > 255 || !s.binds[key] || !s.binds[key]->stateFlag) return;
  int saved = s.releasePass;
  // The release runs the same commands a second time, told apart by releasePass. The earlier value
  // is put back for nested runs.
  s.releasePass = 1;
  RunBind(key);
  s.releasePass = saved;
}

void ReleaseHeldBinds() {
  ConsoleState& s = State();
  for (int k = 0; k < 256; ++k)
    if (s.keyState[k]) {
      // Cleared before the bind runs, so that a nested call does not release the key again.
      s.keyState[k] = 0;
      BindRelease(k);
    }
}

// Must be called while the console is still initialized, or qorConsole_UnloadScript refuses and
// the scripts stay. Running aliases are not in the table; RunOutOfSlot frees them when they find
// their slot gone.
void ClearScriptsAliasesBinds() {
  ConsoleState& s = State();
  UnbindKey("all");
  qorConsole_UnloadScript("all");
  for (ConsoleAlias* a : s.aliases) delete a;
  s.aliases.clear();
}

}  // namespace qorcon

using namespace qorcon;

// Returns E_ABORT when a script of that file name is already loaded, E_HANDLE when none can be
// found or opened, and E_FAIL after a short read.
HRESULT qorConsole_LoadScript(const char* name) {
  ConsoleState& s = State();
  if (!s.initialized || !name) return E_FAIL;
  if (std::strlen(name) >= size_t(MAX_PATH) - 4) return E_HANDLE;  // no such path
  s.scriptWhy.clear();
  std::string normalised = NormalisedName(name);
  if (FindScript(normalised)) return E_ABORT;
  const char* base = BaseName(name);
  bool hasDot = std::strchr(base, '.') != nullptr;
  const std::string named = std::string(name) + (hasDot ? "" : ".cfg");
  // Trailing separators go because the list adds its own: "C:\Game\" gives
  // "C:\Game;C:\Game\BASE;C:\Game\BASE\Scripts".
  std::string folder = ProgramFolder();
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  const std::string list = folder + ";" + folder + "\\BASE;" + folder + "\\BASE\\Scripts";
  const char* extension = hasDot ? nullptr : ".cfg";
  std::string found, path;
  if (!FindScriptFile(named.c_str(), list.c_str(), base, extension, &found, &path)) {
    // No script file: an entry of that name that is none is named with its kind.
    s.scriptWhy = NoScriptFileAmong(named.c_str(), list.c_str(), base, extension);
    return E_HANDLE;
  }
  std::string text;
  bool shortRead = false;
  if (!ReadWholeFile(found.c_str(), &text, &shortRead, &s.scriptWhy)) return E_HANDLE;
  ScriptRecord record;
  record.name = normalised;
  record.path = path;
  // An empty or short-read file leaves text null, which qorConsole_ExecuteFile takes as nothing to
  // run. The record is added even after a short read.
  if (!shortRead && !text.empty()) record.text = std::make_shared<const std::string>(std::move(text));
  s.scripts.push_back(std::move(record));
  return shortRead ? E_FAIL : S_OK;
}

// The pointer holds only until the next load changes the text.
const char* qorConsole_LastScriptError() { return State().scriptWhy.c_str(); }

HRESULT qorConsole_UnloadScript(const char* name) {
  ConsoleState& s = State();
  if (!s.initialized || !name) return E_FAIL;
  // Tested before the name is normalised, so a script file all.cfg has to be unloaded as
  // "all.cfg".
  if (strcasecmp(name, "all") == 0) {
    s.scripts.clear();
    return S_OK;
  }
  std::string normalised = NormalisedName(name);
  for (size_t i = 0; i < s.scripts.size(); ++i)
    if (s.scripts[i].name == normalised) {
      s.scripts.erase(s.scripts.begin() + long(i));
      return S_OK;
    }
  return E_FAIL;
}

HRESULT qorConsole_ExecuteFile(const char* name) {
  ConsoleState& s = State();
  if (!s.initialized || !name) return E_FAIL;
  // Stops scripts that execute each other without end. Each return while the console is
  // initialized must give the level back.
  if (++s.scriptDepth > kMaxScriptDepth) {
    qorConsole_UrgentPrint("Too many execs in one time.");
    --s.scriptDepth;
    return E_FAIL;
  }
  std::string normalised = NormalisedName(name);
  bool loadedNow = false;
  ScriptRecord* record = FindScript(normalised);
  if (!record) {
    HRESULT hr = qorConsole_LoadScript(name);
    if (FAILED(hr)) {
      if (hr == E_FAIL) qorConsole_UnloadScript(normalised.c_str());  // short read: nothing to run
      --s.scriptDepth;
      return hr;
    }
    loadedNow = true;
    record = FindScript(normalised);
  }
  // The run keeps its own reference: unloading or reloading the script while it
  // runs leaves this run going over the text it started with.
  std::shared_ptr<const std::string> text = record ? record->text : nullptr;
  std::string path = record ? record->path : normalised;
  bool whole = !text || ExecuteScriptText(*text, path);
  // A script line may have shut the console down; the script list and the depth are then left
  // alone.
  if (!s.initialized) return whole ? S_OK : E_FAIL;
  // Only a script loaded by this call is unloaded; one loaded beforehand stays for the next run.
  if (loadedNow) qorConsole_UnloadScript(normalised.c_str());
  --s.scriptDepth;
  return whole ? S_OK : E_FAIL;
}

void qorConsole_PollBinds() {
  ConsoleState& s = State();
  if (!s.initialized) return;
  if (!WindowActive(s.window)) {
    ReleaseHeldBinds();  // focus lost: nothing stays pressed
    return;
  }
  for (int k = 0; k < 256; ++k) {
    if (!s.binds[k]) continue;
    uint8_t held = KeyHeld(k) ? 1 : 0;
    // Only a change counts: a key held over three polls gives one BindPress, and letting go gives
    // one BindRelease.
    if (held == s.keyState[k]) continue;
    s.keyState[k] = held;
    if (held)
      BindPress(k);
    else
      BindRelease(k);
  }
}
