#pragma once
// Parameter lists given as text: lines of "key = value", read by key without
// regard to case. Keys and values are read into bounded buffers; longer ones
// are cut at the limits below.
#include <cstdint>

namespace qoreffect {

constexpr int kParamKeyMax = 255;     // characters of a key
constexpr int kParamValueMax = 511;   // characters of a value
constexpr int kParamLineMax = 999;    // characters of a line split from one text
constexpr int kParamClassMax = 271;   // characters of the "Class" text
constexpr int kParamModelMax = 255;   // characters of the "Model" text

class StringParams {
 public:
  // Over the caller's lines (the texts stay the caller's); null lines read as empty.
  StringParams(char** lines, int count);
  // Over one text split at each newline (count = 1 + newlines), each line copied.
  explicit StringParams(const char* text);
  virtual ~StringParams();
  StringParams(const StringParams&) = delete;
  StringParams& operator=(const StringParams&) = delete;

  int Count() const { return count_; }
  const char* Line(int i) const { return lines_[i]; }

  // key receives at most kParamKeyMax characters and value kParamValueMax
  // (buffers of one more for the terminator).
  static void SplitLine(const char* line, char* key, char* value);
  // Index of the first line with that key (any case), its value written; -1 when none.
  int Find(const char* key, char* value) const;

  // 1 and the value when the key is found; else 0 and the output untouched.
  int GetString(const char* key, char* text, int size) const;
  int GetInt(const char* key, int* out) const;
  int GetLong(const char* key, long* out) const;
  // A value beginning with "0x" is hexadecimal, any other decimal.
  int GetHex(const char* key, uint32_t* out) const;
  int GetFloat(const char* key, float* out) const;

 private:
  char** lines_ = nullptr;
  int count_ = 0;
  bool ownsLines_ = false;
};

}  // namespace qoreffect
