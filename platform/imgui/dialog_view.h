#pragma once
// Draws the platform's retained dialog pages with Dear ImGui, for a program
// that shows plug-in pages (the vehicle editor's window).
//
// Each frame, Draw lays a page out at the cursor of the current ImGui window:
// frames and labels on the draw list, edits as text fields, buttons as
// buttons, at their template positions scaled from dialog units to pixels.
// Typing into a field sets the control's text at once (SetDlgItemTextA). A
// click or an edit is only noted: after the frame is rendered, PostCommands
// posts WM_COMMAND (BN_CLICKED, EN_CHANGE) to the page, and the program's
// message loop dispatches it to the page procedure, so no page command (nor
// the message box or file dialog it may open) runs inside an ImGui frame.
#include <vector>

#include "qor/platform/dialog.h"

namespace qorimgui {

// Pixels per dialog unit of an 8-point "MS Sans Serif" template.
constexpr float kDialogUnitX = 1.5f;
constexpr float kDialogUnitY = 1.625f;

class DialogView {
 public:
  // Draws page (nothing for a window that is no page); returns whether it drew.
  bool Draw(HWND page, float unitX = kDialogUnitX, float unitY = kDialogUnitY);
  // Posts the commands of the frames drawn since the last call; returns how many.
  int PostCommands();

 private:
  struct Command {
    HWND page;
    int id;
    WORD code;
  };
  std::vector<Command> pending_;
};

}  // namespace qorimgui
