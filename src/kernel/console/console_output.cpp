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

}  // namespace

bool FormatText(char* out, size_t size, const char* format, va_list args) {
  if (!out || size == 0) return false;
  size_t o = 0;
  auto put = [&](const char* p, size_t n) {
    n = std::min(n, size - 1 - o);
    std::memcpy(out + o, p, n);
    o += n;
  };
  auto advance = [&](int written) {
    if (written > 0) o += std::min(size_t(written), size - 1 - o);
  };
  // An argument's text: shown as it is, its "~" quoted (console_text.h); a
  // quoted tilde is never cut in two.
  auto putArgument = [&](const std::string& text) {
    std::string quoted;
    AppendQuoted(quoted, text.data(), text.size());
    size_t n = std::min(quoted.size(), size - 1 - o);
    size_t marks = 0;  // the marks before the cut: an odd run would split a pair
    while (marks < n && quoted[n - 1 - marks] == kCodeMark) ++marks;
    if (n < quoted.size() && marks % 2) --n;
    std::memcpy(out + o, quoted.data(), n);
    o += n;
  };
  const char* f = format;
  while (*f) {
    if (*f != '%') {
      const char* next = std::strchr(f, '%');
      size_t n = next ? size_t(next - f) : std::strlen(f);
      put(f, n);
      f += n;
      continue;
    }
    if (f[1] == '%') {
      put("%", 1);
      f += 2;
      continue;
    }
    // Flags, width and precision, then the length and the conversion letter.
    std::string flags = "%";
    int stars = 0;
    int star[2] = {0, 0};
    const char* q = f + 1;
    while (*q && std::strchr("-+ #0123456789.*", *q) && flags.size() <= kMaxConversion) {
      if (*q == '*') {
        if (stars == 2) break;
        star[stars++] = va_arg(args, int);
      }
      flags += *q++;
    }
    Length len = Length::None;
    if (q[0] == 'h' && q[1] == 'h') { len = Length::hh; q += 2; }
    else if (q[0] == 'h') { len = Length::h; q += 1; }
    else if (q[0] == 'l' && q[1] == 'l') { len = Length::ll; q += 2; }
    else if (q[0] == 'l') { len = Length::l; q += 1; }
    else if (q[0] == 'q') { len = Length::ll; q += 1; }
    else if (q[0] == 'I' && q[1] == '6' && q[2] == '4') { len = Length::ll; q += 3; }
    else if (q[0] == 'j') { len = Length::j; q += 1; }
    else if (q[0] == 'z') { len = Length::z; q += 1; }
    else if (q[0] == 't') { len = Length::t; q += 1; }
    else if (q[0] == 'L') { len = Length::L; q += 1; }
    char conv = *q;
    if (!conv || !std::strchr("CXcdiouxEGefgaAFSsnp", conv) || size_t(q - f) > kMaxConversion) {
      QOR_ASSERT(!"console print: bad conversion in the format");
      return false;
    }
    f = q + 1;
    char* dst = out + o;
    size_t room = size - o;
    std::string pattern = flags;
    switch (conv) {
      case 'c':
      case 'C': {
        int v = va_arg(args, int);
        if ((v & 0xFF) == 0) break;  // a zero would end the text
        pattern += 'c';
        const size_t at = o;
        advance(FormatOne(dst, room, pattern.c_str(), stars, star, v));
        if (std::memchr(out + at, kCodeMark, o - at)) {
          o = at;
          putArgument(FormatArgument(pattern, stars, star, v));
        }
        break;
      }
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        // Each argument is fetched with the type its length gives it.
        bool isSigned = conv == 'd' || conv == 'i';
        auto integer = [&](auto signedType, auto unsignedType, const char* modifier) {
          pattern += modifier;
          pattern += conv;
          if (isSigned)
            advance(FormatOne(dst, room, pattern.c_str(), stars, star, va_arg(args, decltype(signedType))));
          else
            advance(FormatOne(dst, room, pattern.c_str(), stars, star, va_arg(args, decltype(unsignedType))));
        };
        switch (len) {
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
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (len == Length::L) {
          pattern += 'L';
          pattern += conv;
          advance(FormatOne(dst, room, pattern.c_str(), stars, star, va_arg(args, long double)));
        } else {
          pattern += conv;
          advance(FormatOne(dst, room, pattern.c_str(), stars, star, va_arg(args, double)));
        }
        break;
      case 's':
      case 'S': {
        const char* v = va_arg(args, const char*);
        pattern += 's';
        // Formatted in place; quoted only when a "~" came with it.
        const size_t at = o;
        advance(FormatOne(dst, room, pattern.c_str(), stars, star, v ? v : "(null)"));
        if (std::memchr(out + at, kCodeMark, o - at)) {
          o = at;
          putArgument(FormatArgument(pattern, stars, star, v ? v : "(null)"));
        }
        break;
      }
      case 'p': {
        void* v = va_arg(args, void*);
        pattern += 'p';
        advance(FormatOne(dst, room, pattern.c_str(), stars, star, v));
        break;
      }
      case 'n':
        (void)va_arg(args, void*);  // counts are not written back
        break;
    }
    out[o] = 0;
  }
  out[o] = 0;
  return true;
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
  wrapped += "~\x01\xFF\xFF\xFF";
  wrapped.append(body, n);
  wrapped += '~';
  for (int i = 0; i < 4; ++i) wrapped += char((after >> (8 * i)) & 0xFF);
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
  // No colour byte is 0, 8 or 10, and the first is no "~" (console_text.h):
  // such a byte is raised by one.
  char code[kCodeSize] = {kCodeMark};
  for (int i = 0; i < 4; ++i) {
    unsigned char b = (argb >> (8 * i)) & 0xFF;
    if (!IsColourByte(char(b)) || (i == 0 && b == kCodeMark)) ++b;
    code[1 + i] = char(b);
  }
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

