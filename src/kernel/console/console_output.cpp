// Console output: the formatter, the text buffer with its colour codes, urgent
// lines and the history of entered lines (the log file: console_log.cpp).
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "console_internal.h"
#include "console_platform.h"
#include "console_text.h"
#include "qor/platform/assert.h"

namespace qorcon {

namespace {

constexpr size_t kMaxConversion = 64;

// Removes every backspace from position start on, with the shown character
// before it (a colour code before a backspace is kept; a quoted tilde goes
// whole).
void ApplyBackspaces(int start) {
  ConsoleState& s = State();
  std::string out;
  std::vector<Piece> shown;  // the shown pieces of out, their size as the place where they begin
  out.reserve(size_t(s.textLen));
  const int walked = WalkPieces(s.text, s.textLen, 0, s.textLen, true, [&](int at, Piece piece) {
    if (piece.kind == PieceKind::kChar && s.text[at] == '\b' && at >= start) {
      if (!shown.empty()) {
        const int k = shown.back().size;
        const int size = PieceAt(out.data(), int(out.size()), k).size;
        shown.pop_back();
        out.erase(size_t(k), size_t(size));
        for (int b = 0; b < size; ++b) LogCharRemoved(k);
      }
      return true;
    }
    if (piece.kind != PieceKind::kCode) shown.push_back({piece.kind, int(out.size())});
    out.append(s.text + at, size_t(piece.size));
    return true;
  });
  out.append(s.text + walked, size_t(s.textLen - walked));  // a code still being printed
  std::memcpy(s.text, out.data(), out.size());
  s.textLen = int(out.size());
  s.text[s.textLen] = 0;
}

// Appends n characters (at most the text's size), dropping the oldest whole
// pieces to make room. The text is appended first, so that a colour code
// printed in parts is whole when the drop meets it.
void AppendPart(const char* src, int n) {
  ConsoleState& s = State();
  int start = s.textLen;
  std::memcpy(s.text + s.textLen, src, size_t(n));
  s.textLen += n;
  s.text[s.textLen] = 0;
  if (s.textLen > kTextChars) {
    const int drop = std::min(PieceBoundary(s.text, s.textLen, s.textLen - kTextChars), s.textLen);
    LogTextLeaving(drop);
    std::memmove(s.text, s.text + drop, size_t(s.textLen - drop));
    s.textLen -= drop;
    s.text[s.textLen] = 0;
    start = std::max(0, start - drop);
  }
  if (std::memchr(s.text + start, '\b', size_t(s.textLen - start))) ApplyBackspaces(start);
  LogTextAppended();
}

void AppendRaw(const char* src, size_t n) {
  ConsoleState& s = State();
  while (n > 0) {
    int part = int(std::min(n, size_t(kTextChars)));
    AppendPart(src, part);
    src += part;
    n -= size_t(part);
  }
  if (s.shown && Window().layoutText) Window().layoutText();
}

bool OutputAllowed() {
  const ConsoleState& s = State();
  return s.shown || s.urgentMode || s.outputWhileHidden;
}

enum class Length { None, hh, h, l, ll, j, z, t, L };

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename T>
int FormatOne(char* out, size_t size, const char* pattern, int stars, const int* star, T value) {
  switch (stars) {
    case 0: return std::snprintf(out, size, pattern, value);
    case 1: return std::snprintf(out, size, pattern, star[0], value);
    default: return std::snprintf(out, size, pattern, star[0], star[1], value);
  }
}
#pragma GCC diagnostic pop

// A string or character conversion's text.
template <typename T>
std::string FormatArgument(const std::string& pattern, int stars, const int* star, T value) {
  const int length = FormatOne(nullptr, 0, pattern.c_str(), stars, star, value);
  if (length <= 0) return {};
  std::string text(size_t(length) + 1, '\0');
  FormatOne(text.data(), text.size(), pattern.c_str(), stars, star, value);
  text.resize(size_t(length));
  return text;
}

// The arguments of a format, read in turn by the steps below.
struct Arguments {
  va_list list;
};

// The text being formatted: at most size - 1 characters, ended by a zero.
struct FormattedText {
  char* out;
  size_t size;
  size_t used = 0;

  void Put(const char* p, size_t n) {
    n = std::min(n, size - 1 - used);
    std::memcpy(out + used, p, n);
    used += n;
  }
  // Counts what a snprintf into the rest wrote (its result), as far as it fits.
  void Advance(int written) {
    if (written > 0) used += std::min(size_t(written), size - 1 - used);
  }
  char* Rest() const { return out + used; }
  size_t Room() const { return size - used; }
  // An argument's text: shown as it is, its "~" quoted (console_text.h); a
  // quoted tilde is never cut in two.
  void PutQuoted(const std::string& text) {
    std::string quoted;
    AppendQuoted(quoted, text.data(), text.size());
    size_t n = std::min(quoted.size(), size - 1 - used);
    size_t marks = 0;  // the marks before the cut: an odd run would split a pair
    while (marks < n && quoted[n - 1 - marks] == kCodeMark) ++marks;
    if (n < quoted.size() && marks % 2) --n;
    std::memcpy(out + used, quoted.data(), n);
    used += n;
  }
};

// One conversion of the format: "%", its flags, width and precision (a "*"
// takes its value from the arguments), its length and its letter.
struct Conversion {
  std::string flags = "%";
  int stars = 0;
  int star[2] = {0, 0};
  Length length = Length::None;
  char letter = 0;
};

// The length modifier at q (none, hh, h, ll, l, q, I64, j, z, t or L); q is
// moved past it.
Length ReadLength(const char*& q) {
  static const struct {
    const char* text;
    Length length;
  } kLengths[] = {{"hh", Length::hh}, {"h", Length::h},   {"ll", Length::ll}, {"l", Length::l},
                  {"q", Length::ll},  {"I64", Length::ll}, {"j", Length::j},  {"z", Length::z},
                  {"t", Length::t},   {"L", Length::L}};
  for (const auto& l : kLengths) {
    const size_t n = std::strlen(l.text);
    if (std::strncmp(q, l.text, n) == 0) {
      q += n;
      return l.length;
    }
  }
  return Length::None;
}

// Reads the conversion that starts at f (its "%"), the values of its stars
// among them; f is moved past it. False for a conversion this formatter does
// not take (an unknown letter, too long).
bool ReadConversion(const char*& f, Arguments& a, Conversion* c) {
  const char* q = f + 1;
  while (*q && std::strchr("-+ #0123456789.*", *q) && c->flags.size() <= kMaxConversion) {
    if (*q == '*') {
      if (c->stars == 2) break;
      c->star[c->stars++] = va_arg(a.list, int);
    }
    c->flags += *q++;
  }
  c->length = ReadLength(q);
  c->letter = *q;
  if (!c->letter || !std::strchr("CXcdiouxEGefgaAFSsnp", c->letter) || size_t(q - f) > kMaxConversion) return false;
  f = q + 1;
  return true;
}

// An integer conversion: its argument fetched with the type its length gives it.
void FormatInteger(const Conversion& c, Arguments& a, FormattedText& t) {
  const bool isSigned = c.letter == 'd' || c.letter == 'i';
  std::string pattern = c.flags;
  auto integer = [&](auto signedType, auto unsignedType, const char* modifier) {
    pattern += modifier;
    pattern += c.letter;
    if (isSigned)
      t.Advance(FormatOne(t.Rest(), t.Room(), pattern.c_str(), c.stars, c.star, va_arg(a.list, decltype(signedType))));
    else
      t.Advance(
          FormatOne(t.Rest(), t.Room(), pattern.c_str(), c.stars, c.star, va_arg(a.list, decltype(unsignedType))));
  };
  switch (c.length) {
    case Length::ll:
    case Length::L: integer(0LL, 0ULL, "ll"); break;
    case Length::l: integer(0L, 0UL, "l"); break;
    case Length::j: integer(intmax_t(0), uintmax_t(0), "j"); break;
    case Length::z: integer(ptrdiff_t(0), size_t(0), "z"); break;
    case Length::t: integer(ptrdiff_t(0), size_t(0), "t"); break;
    case Length::hh: integer(0, 0u, "hh"); break;
    case Length::h: integer(0, 0u, "h"); break;
    case Length::None: integer(0, 0u, ""); break;
  }
}

// A conversion's text, its argument taken from the arguments.
void FormatConversion(const Conversion& c, Arguments& a, FormattedText& t) {
  std::string pattern = c.flags;
  auto format = [&](const char* letters, auto value) {
    pattern += letters;
    t.Advance(FormatOne(t.Rest(), t.Room(), pattern.c_str(), c.stars, c.star, value));
  };
  // A string or a character: formatted in place, and quoted only when a "~"
  // came with it.
  auto formatQuoted = [&](const char* letters, auto value) {
    const size_t at = t.used;
    format(letters, value);
    if (std::memchr(t.out + at, kCodeMark, t.used - at)) {
      t.used = at;
      t.PutQuoted(FormatArgument(pattern, c.stars, c.star, value));
    }
  };
  switch (c.letter) {
    case 'c':
    case 'C': {
      const int v = va_arg(a.list, int);
      if ((v & 0xFF) != 0) formatQuoted("c", v);  // a zero would end the text
      break;
    }
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X': FormatInteger(c, a, t); break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      const char letters[3] = {c.length == Length::L ? 'L' : c.letter, c.length == Length::L ? c.letter : '\0', 0};
      if (c.length == Length::L) format(letters, va_arg(a.list, long double));
      else format(letters, va_arg(a.list, double));
      break;
    }
    case 's':
    case 'S': {
      const char* v = va_arg(a.list, const char*);
      formatQuoted("s", v ? v : "(null)");
      break;
    }
    case 'p': format("p", va_arg(a.list, void*)); break;
    case 'n': (void)va_arg(a.list, void*); break;  // counts are not written back
  }
}


}  // namespace

bool FormatText(char* out, size_t size, const char* format, va_list args) {
  if (!out || size == 0) return false;
  FormattedText t{out, size};
  Arguments a;
  va_copy(a.list, args);
  bool ok = true;
  for (const char* f = format; *f && ok;) {
    if (*f != '%') {
      const char* next = std::strchr(f, '%');
      const size_t n = next ? size_t(next - f) : std::strlen(f);
      t.Put(f, n);
      f += n;
    } else if (f[1] == '%') {
      t.Put("%", 1);
      f += 2;
    } else {
      Conversion c;
      ok = ReadConversion(f, a, &c);
      if (ok) FormatConversion(c, a, t);
    }
    out[t.used] = 0;
  }
  va_end(a.list);
  if (!ok) QOR_ASSERT(!"console print: bad conversion in the format");
  out[t.used] = 0;
  return ok;
}

HRESULT VPrint(const char* format, va_list args) {
  ConsoleState& s = State();
  if (!s.initialized) return E_FAIL;
  if (!OutputAllowed()) return S_OK;
  if (!format) return E_FAIL;
  s.scroll = 0;
  char buf[kPrintSize];
  if (!FormatText(buf, sizeof(buf), format, args)) return E_FAIL;
  AppendRaw(buf, std::strlen(buf));
  ReportLogError();
  return S_OK;
}

void AppendText(const char* text, size_t length) {
  if (!State().initialized || !OutputAllowed()) return;
  State().scroll = 0;
  AppendRaw(text, length);
  ReportLogError();
}

void ClearText() {
  ConsoleState& s = State();
  LogClear();
  s.textLen = 0;
  s.text[0] = 0;
  qorConsole_SetFontColor(kWhite);
  ReportLogError();
}

uint32_t LastTextColor() {
  const ConsoleState& s = State();
  return ColourBefore(s.text, s.textLen, 0, s.textLen, kWhite);
}

bool TextEndsWithNewLine() {
  const ConsoleState& s = State();
  return s.textLen > 0 && s.text[s.textLen - 1] == '\n';
}

void UrgentUpdate(uint32_t now) {
  ConsoleState& s = State();
  if (!s.urgentMode) return;
  if (!s.urgentLines.empty() && uint32_t(now - s.urgentTick) > kUrgentShowMs) {
    s.urgentLines.erase(s.urgentLines.begin());
    s.urgentTick = now;
    if (Window().layoutText) Window().layoutText();
  }
  if (s.urgentLines.empty()) s.urgentMode = 0;
}

void UrgentClear() {
  ConsoleState& s = State();
  s.urgentLines.clear();
  s.urgentMode = 0;
}

void HistoryAdd(const char* line) {
  ConsoleState& s = State();
  if (!line) return;
  while (*line == ' ' || *line == '\t') ++line;
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
  n = std::min(n, size_t(kHistoryLen - 2));
  std::string entry(line, n);
  int before = (s.historyWrite + kHistoryEntries - 1) % kHistoryEntries;
  if (entry != s.history[before]) {
    std::memcpy(s.history[s.historyWrite], entry.c_str(), n + 1);
    if (s.historyCount < kHistoryEntries - 1) {
      ++s.historyCount;
      s.historyWrite = s.historyCount;
    } else {
      s.historyWrite = (s.historyWrite + 1) % kHistoryEntries;
      s.history[s.historyWrite][0] = 0;
    }
  }
  s.historyBrowse = s.historyWrite;
}

const char* HistoryBrowse(int direction) {
  ConsoleState& s = State();
  s.historyBrowse += direction < 0 ? -1 : 1;
  if (s.historyBrowse < 0) s.historyBrowse = s.historyCount;
  if (s.historyBrowse > s.historyCount) s.historyBrowse = 0;
  return s.history[s.historyBrowse];
}

void EnterLine(const char* line) {
  ConsoleState& s = State();
  if (!s.initialized || !line) return;
  while (*line == ' ' || *line == '\t') ++line;
  std::string trimmed(line);
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
  if (s.echo) {
    if (!TextEndsWithNewLine()) qorConsole_Print("\n");
    qorConsole_Print("%s>%s\n", s.currentGroup, trimmed.c_str());
  }
  HistoryAdd(trimmed.c_str());
  qorConsole_ExecuteString(trimmed.c_str());
}

}  // namespace qorcon

using namespace qorcon;

HRESULT qorConsole_Print(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  HRESULT hr = VPrint(format, ap);
  va_end(ap);
  return hr;
}

HRESULT qorConsole_UrgentPrint(const char* format, ...) {
  ConsoleState& s = State();
  if (!s.initialized || !format) return E_FAIL;
  char body[kPrintSize];
  va_list ap;
  va_start(ap, format);
  bool ok = FormatText(body, sizeof(body), format, ap);
  va_end(ap);
  if (!ok) return E_FAIL;
  size_t n = std::strlen(body);
  if (n > 0 && body[n - 1] == '\n') body[--n] = 0;

  if (s.textLen > 0 && !TextEndsWithNewLine()) AppendText("\n", 1);
  uint32_t after = LastTextColor();
  std::string wrapped;
  wrapped.reserve(n + 11);
  AppendCode(wrapped, kUrgentColor);
  wrapped.append(body, n);
  AppendCode(wrapped, after);
  wrapped += '\n';
  AppendText(wrapped.data(), wrapped.size());

  if (!s.shown) {
    bool wasEmpty = s.urgentLines.empty();
    size_t start = 0;
    for (;;) {
      size_t end = std::string::npos;
      for (size_t i = start; i < n; ++i)
        if (body[i] == '\n') {
          end = i;
          break;
        }
      if (end == std::string::npos) {
        s.urgentLines.emplace_back(body + start, n - start);
        break;
      }
      s.urgentLines.emplace_back(body + start, end - start);
      start = end + 1;
    }
    if (wasEmpty) s.urgentTick = Tick();
    s.urgentMode = 1;
  }
  if (Window().layoutText) Window().layoutText();
  return S_OK;
}

HRESULT qorConsole_EnableInvisibleOutput(int enable) {
  State().outputWhileHidden = enable;
  return S_OK;
}

HRESULT qorConsole_Echo(int enable) {
  if (!State().initialized) return E_FAIL;
  State().echo = enable;
  return S_OK;
}

HRESULT qorConsole_SetFontColor(uint32_t argb) {
  ConsoleState& s = State();
  if (!s.initialized) return E_FAIL;
  s.fontColor = argb;
  char code[kCodeSize];
  WriteCode(code, argb);  // a byte no colour holds is raised by one
  AppendText(code, sizeof(code));
  return S_OK;
}

HRESULT qorConsole_SetBackgroundColor(uint32_t argb) {
  ConsoleState& s = State();
  if (!s.initialized) return E_FAIL;
  s.backgroundColor = argb;
  if (Window().layoutText) Window().layoutText();
  return S_OK;
}

HRESULT qorConsole_SetAnimationTime(uint32_t milliseconds) {
  ConsoleState& s = State();
  if (!s.initialized) return E_FAIL;
  s.animationTime = milliseconds;
  return S_OK;
}

