#pragma once
// --quiet, and the terrain builder's completion box. The builder tells a
// finished build in an information box captioned "qorTerrain: Complete" (a
// window on a desktop, shown until it is closed; a line on standard error
// without one). A tool that builds a terrain holds that box back while it
// writes its outputs (HoldCompletionBox) and shows it once they are written
// (ShowHeldCompletionBox): no output waits for the box to be closed, and a
// run whose outputs could not be written shows none. A quiet tool answers the
// box itself, unseen (SilenceCompletionBox). Both go through the
// platform's message-box hook. Every other box still shows as it would: an
// error, a warning, a question, and the other information boxes, which tell
// of a failure (a texture that could not be made).
#include <cstring>
#include <string>

#include "qor/platform/dialog.h"
#include "qor/platform/system.h"

namespace qortool {

namespace detail {

constexpr const char* kCompletionCaption = "qorTerrain: Complete";

struct CompletionBox {
  bool quiet = false;  // answered unseen, never shown
  bool held = false;   // one came, and waits to be shown
  std::string text;
};
inline CompletionBox& Completion() {
  static CompletionBox box;
  return box;
}

inline bool IsCompletionBox(const char* caption, UINT type) {
  return caption && std::strcmp(caption, kCompletionCaption) == 0 && (type & MB_TYPEMASK) == MB_OK &&
         (type & MB_ICONMASK) == MB_ICONINFORMATION;
}

// Shows a box as the platform does, past the hook.
inline int ShowPastTheHook(QorMessageBoxHook hook, const char* caption, const char* text, UINT type) {
  qorDialog_SetMessageBoxHook(nullptr);
  const int answer = MessageBoxA(nullptr, text, caption, type);
  qorDialog_SetMessageBoxHook(hook);
  return answer;
}

inline int AnswerCompletion(const char* caption, const char* text, UINT type) {
  if (!IsCompletionBox(caption, type)) return ShowPastTheHook(AnswerCompletion, caption, text, type);
  CompletionBox& box = Completion();
  if (!box.quiet) {
    box.held = true;
    box.text = text ? text : "";
  }
  return IDOK;
}

}  // namespace detail

// From now on the builder's completion box is answered unseen.
inline void SilenceCompletionBox() {
  detail::Completion() = {};
  detail::Completion().quiet = true;
  qorDialog_SetMessageBoxHook(detail::AnswerCompletion);
}

// From now on the builder's completion box is held back, to be shown by
// ShowHeldCompletionBox (a tool that is not quiet calls this in place of
// SilenceCompletionBox).
inline void HoldCompletionBox() {
  detail::Completion() = {};
  qorDialog_SetMessageBoxHook(detail::AnswerCompletion);
}

// Shows the completion box held back, if one came: on a desktop the call
// returns once the box is closed.
inline void ShowHeldCompletionBox() {
  detail::CompletionBox& box = detail::Completion();
  if (!box.held) return;
  box.held = false;
  detail::ShowPastTheHook(detail::AnswerCompletion, detail::kCompletionCaption, box.text.c_str(),
                          MB_OK | MB_ICONINFORMATION);
}

}  // namespace qortool
