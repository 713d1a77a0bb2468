#pragma once
// --quiet: a tool prints nothing but errors. The terrain builder tells a
// finished build in an information box captioned "qorTerrain: Complete" (a
// window on a desktop, a line on standard error without one); a quiet tool
// answers that box itself, unseen, through the platform's message-box hook.
// Every other box still shows as it would: an error, a warning, a question,
// and the other information boxes, which tell of a failure (a texture that
// could not be made).
#include <cstring>

#include "qor/platform/dialog.h"
#include "qor/platform/system.h"

namespace qortool {

namespace detail {
inline int AnswerQuietly(const char* caption, const char* text, UINT type) {
  if (caption && std::strcmp(caption, "qorTerrain: Complete") == 0 && (type & MB_TYPEMASK) == MB_OK &&
      (type & MB_ICONMASK) == MB_ICONINFORMATION)
    return IDOK;
  qorDialog_SetMessageBoxHook(nullptr);
  const int answer = MessageBoxA(nullptr, text, caption, type);
  qorDialog_SetMessageBoxHook(AnswerQuietly);
  return answer;
}
}  // namespace detail

// From now on the builder's completion box is answered unseen.
inline void SilenceInformationBoxes() { qorDialog_SetMessageBoxHook(detail::AnswerQuietly); }

}  // namespace qortool
