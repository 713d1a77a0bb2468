// Retained dialog pages drawn with Dear ImGui (dialog_view.h).
#include "dialog_view.h"

#include <string>

#include "imgui.h"
#include "imgui_stdlib.h"

namespace qorimgui {

// Rebuilds the page from the dialog's current state on every frame, so an edit's new text has to
// reach its control before the next frame reads it again. Draw queues commands in pending_ and
// PostCommands empties it in the same order. Each entry carries its own page, so several pages can
// be drawn before one PostCommands call.
bool DialogView::Draw(HWND page, float unitX, float unitY) {
  QorDialogInfo info{};
  if (!qorDialog_GetInfo(page, &info)) return false;
  ImGui::PushID(page);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text), border = ImGui::GetColorU32(ImGuiCol_Border);
  for (int i = 0; i < info.itemCount; ++i) {
    QorDialogItemInfo item{};
    if (!qorDialog_GetItem(page, i, &item)) continue;
    // With the default units, an item at x 10, y 8 lands 15 pixels right of the origin and 13
    // below it.
    ImVec2 at(origin.x + item.x * unitX, origin.y + item.y * unitY);
    ImVec2 size(item.cx * unitX, item.cy * unitY);
    // The index, under the page's own ID, keeps the shared "##edit" and "##button" labels
    // distinct.
    ImGui::PushID(i);
    switch (item.kind) {
      case QORDLG_GROUPBOX: {
        // The top edge runs through the middle of the caption, whose background fill then
        // interrupts the line.
        float half = ImGui::GetTextLineHeight() / 2;
        dl->AddRect(ImVec2(at.x, at.y + half), ImVec2(at.x + size.x, at.y + size.y), border);
        if (item.text[0]) {
          ImVec2 ts = ImGui::CalcTextSize(item.text);
          ImVec2 tp(at.x + 6, at.y);
          dl->AddRectFilled(ImVec2(tp.x - 2, tp.y), ImVec2(tp.x + ts.x + 2, tp.y + ts.y),
                            ImGui::GetColorU32(ImGuiCol_WindowBg));
          dl->AddText(tp, text, item.text);
        }
        break;
      }
      case QORDLG_STATIC:
        dl->AddText(at, text, item.text);
        break;
      case QORDLG_EDIT: {
        ImGui::SetCursorScreenPos(at);
        std::string value = item.text;
        ImGuiInputTextFlags flags = (item.style & ES_READONLY) ? ImGuiInputTextFlags_ReadOnly : 0;
        bool changed;
        if (item.style & ES_MULTILINE) {
          changed = ImGui::InputTextMultiline("##edit", &value, size, flags);
        } else {
          ImGui::SetNextItemWidth(size.x);
          changed = ImGui::InputText("##edit", &value, flags);
        }
        // Items with id -1 cannot be addressed singly, so typing there is dropped.
        if (changed && item.id != -1) {
          SetDlgItemTextA(page, item.id, value.c_str());
          pending_.push_back({page, item.id, (WORD)EN_CHANGE});
        }
        break;
      }
      case QORDLG_BUTTON:
        ImGui::SetCursorScreenPos(at);
        if (ImGui::Button(item.text[0] ? item.text : "##button", size) && item.id != -1)
          pending_.push_back({page, item.id, (WORD)BN_CLICKED});
        break;
      default:
        break;
    }
    ImGui::PopID();
  }
  // The page's whole area belongs to the window's content.
  ImGui::SetCursorScreenPos(origin);
  // Moving the cursor reserves no space; this item does, even for an empty page.
  ImGui::Dummy(ImVec2(info.cx * unitX, info.cy * unitY));
  ImGui::PopID();
  return true;
}

int DialogView::PostCommands() {
  std::vector<Command> commands;
  // Emptied up front: a command whose page is gone or whose post fails is dropped, not retried.
  commands.swap(pending_);
  int posted = 0;
  for (const Command& c : commands) {
    if (!IsWindow(c.page)) continue;  // a page that went since the frame
    if (PostMessageA(c.page, WM_COMMAND, MAKEWPARAM(c.id, c.code), (LPARAM)GetDlgItem(c.page, c.id))) ++posted;
  }
  return posted;
}

}  // namespace qorimgui
