#pragma once
// The reason a file read failed, as the readers of the engine's files keep it:
// the first failure wins (the callers unwinding after it leave it as it is),
// and the text is reported once when the read gives up.
#include <cstdarg>
#include <cstdio>

#include "qor/platform/types.h"

class ReadErrorText {
 public:
  // Before a read: no reason yet.
  void Clear() { text_[0] = 0; }
  // Records the reason unless one is already recorded; always E_FAIL.
  HRESULT Set(const char* format, va_list args) {
    if (text_[0] == 0) vsnprintf(text_, sizeof text_, format, args);
    return E_FAIL;
  }
  // The reason, with fallback recorded first when the read failed without one.
  const char* Reason(const char* fallback) {
    if (text_[0] == 0) snprintf(text_, sizeof text_, "%s", fallback);
    return text_;
  }
  // The reason recorded ("" when none).
  const char* Text() const { return text_; }

 private:
  char text_[256] = "";
};

// Defines a reader's HRESULT ReadError(const char* format, ...): records the
// reason (printf style) in text, a ReadErrorText, and returns E_FAIL.
#define QOR_DEFINE_READ_ERROR(text)                  \
  HRESULT ReadError(const char* format, ...) {       \
    va_list args;                                    \
    va_start(args, format);                          \
    const HRESULT result = (text).Set(format, args); \
    va_end(args);                                    \
    return result;                                   \
  }
