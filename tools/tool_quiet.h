#pragma once
// --quiet: a tool prints nothing but errors. The builders tell a finished
// build in an information box (a window on a desktop, a line on standard
// error without one); a quiet tool answers such a box itself, unseen, through
// the platform's message-box hook. Every other box (an error, a warning, a
// question) still shows as it would.
#include "qor/platform/dialog.h"
#include "qor/platform/system.h"

namespace qortool {

namespace detail {
inline int AnswerQuietly(const char* caption, const char* text, UINT type) {
  if ((type & MB_TYPEMASK) == MB_OK && (type & MB_ICONMASK) == MB_ICONINFORMATION) return IDOK;
  qorDialog_SetMessageBoxHook(nullptr);
  const int answer = MessageBoxA(nullptr, text, caption, type);
  qorDialog_SetMessageBoxHook(AnswerQuietly);
  return answer;
}
}  // namespace detail

// From now on information boxes are answered unseen.
inline void SilenceInformationBoxes() { qorDialog_SetMessageBoxHook(detail::AnswerQuietly); }

}  // namespace qortool
