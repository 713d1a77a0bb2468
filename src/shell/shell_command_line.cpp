// The shell's command line: its keywords, their values, and the words that are
// none, named with the keyword each resembles.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qor/kernel/kernel.h"
#include "shell_internal.h"

namespace qorshell {

// The C library's decimal conversion, kept inside int: a word that is no number
// gives 0, one beyond the range gives the nearest end of it. A word that is not
// wholly a number ("abc", "800x600", "0x10") or lies beyond the range is named
// on standard error, quoted as given, with what the keyword takes.
int ReadInt(const char* word, const char* option, const char* takes) {
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(word, &end, 10);
  const bool whole = end != word && *end == 0;
  const bool inRange = errno != ERANGE && v <= INT_MAX && v >= INT_MIN;
  if (option && (!whole || !inRange)) {
    std::fprintf(stderr, "qorShell: -%s takes %s%s, not '%s'\n", option, takes,
                 whole ? " up to 2147483647" : "", word);
    State().commandLine.valueRefused = true;
  }
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

namespace {

enum Keyword {
  kNone,
  kWindowed,
  kDevice,
  kWidth,
  kHeight,
  kColorBits,
  kDepthBits,
  kStencilBits,
  kTripleBuff,
  kWorld,
  kWorldTexQual,
  kAutoexec,
  kSctipt,
};

struct KeywordName {
  const char* name;
  Keyword keyword;
};

constexpr KeywordName kKeywords[] = {
    {"windowed", kWindowed},       {"device", kDevice},           {"width", kWidth},
    {"height", kHeight},           {"colorbits", kColorBits},     {"depthbits", kDepthBits},
    {"stencilbits", kStencilBits}, {"triplebuff", kTripleBuff},   {"world", kWorld},
    {"worldtexqual", kWorldTexQual}, {"autoexec", kAutoexec},     {"sctipt", kSctipt},
};

DWORD ReadBits(const char* word, const char* option) {
  if (strcasecmp(word, "max") == 0) return (DWORD)-1;
  return (DWORD)ReadInt(word, option, "max or a whole number");
}

void CopyName(char* target, const char* word, const char* option) {
  size_t n = std::strlen(word);
  if (n >= (size_t)kShellNameSize) {
    std::fprintf(stderr, "qorShell: the value of \"%s\" has %zu characters; at most %d are taken. Ignored.\n",
                 option, n, kShellNameSize - 1);
    return;
  }
  std::memcpy(target, word, n + 1);
}

void TakeValue(Keyword keyword, const char* word) {
  ShellOptions& o = State().options;
  switch (keyword) {
    case kWindowed: o.windowed = ReadInt(word, "windowed"); break;
    case kDevice:
      if (strcasecmp(word, "max") == 0) o.device = QORKERNEL_DEVICE_DEFAULT;
      else if (strcasecmp(word, "raster") == 0) o.device = QORKERNEL_DEVICE_RASTER;
      else if (strcasecmp(word, "reference") == 0) o.device = QORKERNEL_DEVICE_REFERENCE;
      else if (strcasecmp(word, "tl") == 0) o.device = QORKERNEL_DEVICE_TL;
      else
        std::fprintf(stderr, "qorShell: -device takes max, raster, reference or tl, not '%s'; the device stays as "
                     "it was\n", word);
      break;
    case kWidth: o.width = (DWORD)ReadInt(word, "width"); break;
    case kHeight: o.height = (DWORD)ReadInt(word, "height"); break;
    case kColorBits: o.colorbits = ReadBits(word, "colorbits"); break;
    case kDepthBits: o.depthbits = ReadBits(word, "depthbits"); break;
    case kStencilBits: o.stencilbits = ReadBits(word, "stencilbits"); break;
    case kTripleBuff: o.triplebuff = ReadInt(word, "triplebuff"); break;
    case kWorld: CopyName(o.world, word, "world"); break;
    case kWorldTexQual: o.worldtexqual = ReadInt(word, "worldtexqual"); break;
    case kAutoexec: o.autoexec = ReadInt(word, "autoexec"); break;
    case kSctipt: CopyName(o.sctipt, word, "sctipt"); break;
    case kNone: break;
  }
}

// The distance between two words without regard to case: the fewest letters
// inserted, removed, changed or two neighbours swapped that turn one into the
// other ("widht" is one from "width", "script" one from "sctipt").
size_t WordDistance(const std::string& a, const std::string& b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  const auto lower = [](char c) { return (char)std::tolower((unsigned char)c); };
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

// The keyword a word that is none resembles (one letter off in a short word,
// two in a longer one), or null.
const char* ResembledKeyword(const std::string& word) {
  if (word.size() > 16) return nullptr;
  const size_t allowed = word.size() < 5 ? 1 : 2;
  const char* best = nullptr;
  size_t bestDistance = allowed + 1;
  for (const KeywordName& k : kKeywords) {
    const size_t distance = WordDistance(word, k.name);
    if (distance < bestDistance) best = k.name, bestDistance = distance;
  }
  return best;
}

// Words of the command line that are skipped, each run of them named in one
// line on standard error: the words that resemble a keyword with it, else the
// keywords there are. At most a few words of a long run are quoted.
class SkippedWords {
 public:
  void Add(const std::string& word) {
    if (count_ < kQuoted) quoted_ += (count_ ? " " : "") + word;
    if (const char* keyword = ResembledKeyword(word)) {
      if (resembling_.size() < 256)
        resembling_ += "; '" + word + "' resembles the keyword " + keyword + " (spelled so)";
    } else if (count_ == 0) {
      first_ = word;
    }
    ++count_;
  }
  void Flush() {
    if (count_ == 0) return;
    std::string what = resembling_.empty() ? "; '" + first_ + "' is no keyword (they are windowed, device, width, "
                                                              "height, colorbits, depthbits, stencilbits, triplebuff, "
                                                              "world, worldtexqual, autoexec and sctipt)"
                                           : resembling_;
    std::fprintf(stderr, "qorShell: the command line's '%s%s' is skipped%s\n", quoted_.c_str(),
                 count_ > kQuoted ? " ..." : "", what.c_str());
    *this = SkippedWords();
  }

 private:
  static constexpr size_t kQuoted = 8;
  size_t count_ = 0;
  std::string quoted_, first_, resembling_;
};

}  // namespace

}  // namespace qorshell

using namespace qorshell;

void ParseShellCommandLine(const char* tail) {
  ShellState& s = State();
  s.options = ShellOptions();
  s.commandLine = CommandLineFindings();
  if (!tail) return;

  Keyword waiting = kNone;
  const char* p = tail;
  std::string word;
  SkippedWords skipped;
  auto isSeparator = [](char c) { return c == '-' || c == ' ' || c == '\t'; };
  while (*p) {
    while (*p && isSeparator(*p)) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !isSeparator(*p)) ++p;
    word.assign(start, (size_t)(p - start));
    if (waiting == kNone) {
      for (const KeywordName& k : kKeywords) {
        if (strcasecmp(word.c_str(), k.name) == 0) {
          waiting = k.keyword;
          break;
        }
      }
      if (waiting == kNone)
        skipped.Add(word);
      else
        skipped.Flush();
    } else {
      TakeValue(waiting, word.c_str());
      const bool cut = *p == '-' && p[1] && p[1] != ' ' && p[1] != '\t';
      if (waiting == kSctipt) s.commandLine.sctiptCut = cut;
      if (waiting == kWorld) s.commandLine.worldCut = cut;
      waiting = kNone;
    }
  }
  skipped.Flush();
}
