// The console's command registry: its state, the window's hooks, the commands
// registered by group and name, and finding them.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "console_internal.h"

namespace qorcon {

namespace {

// Keeps the console's one shared state and its list of registered commands. Registration checks a
// new command against the limits and the entries already there, then appends a heap record that
// the list owns. Lookups walk the list in registration order and ignore case; some fall back from
// a named group to the unnamed group "". Removal takes the record off the list, clears what
// aliases and binds hold of it, and only then frees it. The exported calls fail with E_FAIL while
// the state is not initialized.
ConsoleWindowHooks g_hooks = {};

ConsoleCommand* FindExact(const char* group, const char* name) {
  for (ConsoleCommand* c : State().commands)
    if (strcasecmp(c->module, group) == 0 && strcasecmp(c->name, name) == 0) return c;
  return nullptr;
}

}  // namespace

ConsoleState& State() {
  static ConsoleState* state = new ConsoleState();  // never freed: outlives every static user
  return *state;
}
const ConsoleWindowHooks& Window() { return g_hooks; }
void SetWindowHooks(const ConsoleWindowHooks* hooks) { g_hooks = hooks ? *hooks : ConsoleWindowHooks{}; }
void SetKernelWindow(HWND window) { State().window = window; }

// size counts the terminator: "abcdef" into 4 bytes gives "abc". A null src gives "", and size 0
// writes nothing.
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

// The first registered match wins, even when a later name equals prefix exactly. An empty prefix
// matches the group's first command.
ConsoleCommand* FindCommandPrefix(const char* group, const char* prefix) {
  size_t n = std::strlen(prefix);
  for (int pass = 0; pass < 2; ++pass) {
    const char* g = pass == 0 ? group : "";
    for (ConsoleCommand* c : State().commands)
      if (strcasecmp(c->module, g) == 0 && strncasecmp(c->name, prefix, n) == 0) return c;
    // With group "" the first pass has already searched the unnamed group.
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
  // Id 0 asks for an automatic id, one above the highest automatic id in any group: after 1, 2 and
  // 3, removing 2 still gives 4 next.
  if (id == 0) {
    uint32_t top = 0;
    for (ConsoleCommand* c : s.commands)
      if (c->id < uint32_t(kFirstExplicitId)) top = std::max(top, c->id);
    id = top + 1;
  } else if (id < uint32_t(kFirstExplicitId)) {
    return E_FAIL;
  }
  // The name is cut before the duplicate check, so two long names that become equal once cut count
  // as the same command. An id needs to be unique only within its group.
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
  // Parsed commands hold raw pointers to c, so they are cleared before the delete.
  ForgetCommand(c);
  if (c == s.execCommand) s.execCommand = nullptr;
  delete c;
}

HRESULT qorConsole_UnregisterCommand(const char* module) {
  ConsoleState& s = State();
  if (!s.initialized || !module) return E_FAIL;
  // Going backwards, each erase shifts only entries already visited.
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

// Looks in the given group only, without the fallback. An unknown command still returns S_OK, with
// *id left at 0xFFFFFFFF.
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
