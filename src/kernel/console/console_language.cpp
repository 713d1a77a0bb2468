// The command language: a line cut into pieces at ";", each piece's sign,
// group and words, and the command it names run or recorded (for an alias or a
// key bind).
#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "console_internal.h"
#include "qor/platform/assert.h"

namespace qorcon {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void LayoutInput() {
  if (Window().layoutInput) Window().layoutInput();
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

}  // namespace

}  // namespace qorcon

using namespace qorcon;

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
