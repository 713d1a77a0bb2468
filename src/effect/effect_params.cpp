// Parameter lists as text and the create exports that take them: only the
// fly family knows a class ("Model2FlyEffect"); the hit family knows none and
// the others accept anything and create nothing.
#include "effect_params.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "effect_internal.h"
#include "qor/utils/memory.h"

namespace qoreffect {

namespace {

// Splits lines of text into trimmed keys and values and turns them into effect settings. A
// StringParams holds an array of line pointers; its typed getters go through Find, which splits
// the lines afresh on each lookup, so nothing is parsed in advance and the first of two equal keys
// wins. The fly creator seeds its settings with defaults, lets the keys that are present overwrite
// them and passes the result to the Model2FlyEffect creator. Only Class is required there.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Copies [begin, end) trimmed of white space at both ends, cut at max characters.
void CopyTrimmed(const char* begin, const char* end, char* out, int max) {
  while (begin < end && IsSpace(*begin)) ++begin;
  while (end > begin && IsSpace(end[-1])) --end;
  // Trimming comes before the cut, so blanks around the text do not use up the limit. The output
  // needs max + 1 bytes.
  size_t n = size_t(end - begin);
  if (n > size_t(max)) n = size_t(max);
  std::memcpy(out, begin, n);
  out[n] = 0;
}

}  // namespace

StringParams::StringParams(char** lines, int count) {
  if (count <= 0 || !lines) return;
  lines_ = static_cast<char**>(AllocBlock(uint32_t(count) * sizeof(char*)));
  if (!lines_) return;
  std::memcpy(lines_, lines, size_t(count) * sizeof(char*));
  // Set only once the array exists, so a failed allocation leaves an empty list that Find and the
  // destructor can handle.
  count_ = count;
}

// The text "a\nb\n" has two newlines and so gives three lines, the last one empty.
StringParams::StringParams(const char* text) : ownsLines_(true) {
  if (!text) return;
  int count = 1;
  for (const char* c = text; *c; ++c) count += *c == '\n';
  lines_ = static_cast<char**>(AllocBlock(uint32_t(count) * sizeof(char*)));
  if (!lines_) return;
  // Cleared first because the allocation of a single line may fail below; its null entry then
  // reads as an empty line in SplitLine and is passed over by the destructor.
  std::memset(lines_, 0, size_t(count) * sizeof(char*));
  count_ = count;
  const char* start = text;
  for (int i = 0; i < count; ++i) {
    const char* end = std::strchr(start, '\n');
    if (!end) end = start + std::strlen(start);
    size_t n = size_t(end - start);
    if (n > size_t(kParamLineMax)) n = size_t(kParamLineMax);
    lines_[i] = static_cast<char*>(AllocBlock(kParamLineMax + 1));
    if (lines_[i]) {
      std::memset(lines_[i], 0, kParamLineMax + 1);
      std::memcpy(lines_[i], start, n);
    }
    // At the terminator start stays where it is instead of stepping past the end of the text.
    start = *end ? end + 1 : end;
  }
}

StringParams::~StringParams() {
  if (!lines_) return;
  if (ownsLines_)
    for (int i = 0; i < count_; ++i)
      if (lines_[i]) FreeBlock(lines_[i]);
  FreeBlock(lines_);
}

// Only the first '=' divides the line, so " Model = a=b " gives the key "Model" and the value
// "a=b". A line without one is all key and has an empty value.
void StringParams::SplitLine(const char* line, char* key, char* value) {
  key[0] = 0, value[0] = 0;
  if (!line) return;
  const char* equals = std::strchr(line, '=');
  const char* end = line + std::strlen(line);
  CopyTrimmed(line, equals ? equals : end, key, kParamKeyMax);
  if (equals) CopyTrimmed(equals + 1, end, value, kParamValueMax);
}

int StringParams::Find(const char* key, char* value) const {
  if (!key) return -1;
  char lineKey[kParamKeyMax + 1];
  char lineValue[kParamValueMax + 1];
  for (int i = 0; i < count_; ++i) {
    SplitLine(lines_[i], lineKey, lineValue);
    if (strcasecmp(lineKey, key) == 0) {
      std::memcpy(value, lineValue, std::strlen(lineValue) + 1);
      return i;
    }
  }
  return -1;
}

// A text that had to be cut still returns 1: with size 4, "abcdef" is stored as "abc".
int StringParams::GetString(const char* key, char* text, int size) const {
  char value[kParamValueMax + 1];
  if (!text || size <= 0 || Find(key, value) < 0) return 0;
  size_t n = std::strlen(value);
  if (n > size_t(size - 1)) n = size_t(size - 1);
  std::memcpy(text, value, n);
  text[n] = 0;
  return 1;
}

int StringParams::GetInt(const char* key, int* out) const {
  long v = 0;
  if (!GetLong(key, &v)) return 0;
  *out = int(v);
  return 1;
}

// A value that is no number still counts as found: "12abc" gives 12 and "abc" gives 0, both with a
// return of 1.
int StringParams::GetLong(const char* key, long* out) const {
  char value[kParamValueMax + 1];
  if (Find(key, value) < 0) return 0;
  *out = std::strtol(value, nullptr, 10);  // atol's reading, defined on overflow
  return 1;
}

int StringParams::GetHex(const char* key, uint32_t* out) const {
  char value[kParamValueMax + 1];
  if (Find(key, value) < 0) return 0;
  // "0x1F" gives 31, while "1F" gives 1 because the decimal reading stops at the first letter.
  if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    unsigned int v = 0;
    std::sscanf(value, "%x", &v);
    *out = v;
  } else {
    *out = uint32_t(std::strtol(value, nullptr, 10));
  }
  return 1;
}

int StringParams::GetFloat(const char* key, float* out) const {
  char value[kParamValueMax + 1];
  if (Find(key, value) < 0) return 0;
  *out = float(std::strtod(value, nullptr));
  return 1;
}

}  // namespace qoreffect

using namespace qoreffect;

namespace {

// The custom creators' common refusals: not initialised, or a name of the super list.
bool CustomRefused(const char* name) { return !State().initialized || !name || FindSuperEffect(name); }

}  // namespace

HRESULT qorEffect_CreateCustomFlyEffect(const char* name, char** lines, int count) {
  if (CustomRefused(name)) return E_FAIL;
  char model[kParamModelMax + 1] = "";
  int prelight = 1, random = 0, variance = 0;
  float angular = 0;
  uint32_t flags = 0;
  {
    // The inner scope frees the line array before the effect is created; the model name lives on
    // in its own buffer.
    StringParams params(lines, count);
    char kind[kParamClassMax + 1];
    if (!params.GetString("Class", kind, sizeof(kind))) return E_FAIL;
    if (strcasecmp(kind, "Model2FlyEffect") != 0) return E_FAIL;
    params.GetString("Model", model, sizeof(model));
    params.GetInt("Prelight", &prelight);
    params.GetInt("Random", &random);
    params.GetFloat("AngVelocity", &angular);
    params.GetInt("AngVelVar", &variance);
    params.GetHex("Flags", &flags);
  }
  return qorEffect_CreateModel2FlyEffect(name, model, prelight, random, angular, variance, flags, 100);
}

// Each path returns E_FAIL, so a caller cannot tell a refused name from an unknown class.
HRESULT qorEffect_CreateCustomHitEffect(const char* name, char** lines, int count) {
  if (CustomRefused(name)) return E_FAIL;
  StringParams params(lines, count);
  char kind[kParamClassMax + 1];
  params.GetString("Class", kind, sizeof(kind));
  return E_FAIL;  // no class of hit effect is made from text
}

HRESULT qorEffect_CreateCustomFireEffect(const char*, char**, int) { return S_OK; }
HRESULT qorEffect_CreateCustomUserEffect(const char*, char**, int) { return S_OK; }
