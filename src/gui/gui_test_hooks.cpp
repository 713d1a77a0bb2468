// Test hooks of the GUI host (include/qor/gui/gui_test.h).
#include "gui_internal.h"
#include "qor/gui/gui_test.h"

using namespace qorgui;

// Gives tests direct access to the GUI's internals. Some functions read one value from the shared
// State(), while others pass a handle on to the texture, glyph table or text code and return the
// result as plain numbers. Text handles must come from qorGUI_LoadText, and line queries find
// nothing until the text has been formatted.
void qorGUITest_Attach() { Attach(); }
int qorGUITest_Detach() { return Detach() ? 1 : 0; }
int qorGUITest_AttachCount() { return State().attachCount; }
void* qorGUITest_Desktop() { return State().desktop; }
void* qorGUITest_Hovered() { return State().hover; }
uint32_t qorGUITest_ElapsedMs() { return State().clock.ms; }
float qorGUITest_ElapsedSeconds() { return State().elapsedSeconds; }
const char* qorGUITest_LibraryPath() { return State().libraryPath; }

// Clears a pending restart as well as the time, and with elapsedSeconds at 0 AnimateFactor moves
// no factor until a new value is stored.
void qorGUITest_ResetClock() {
  State().clock.Reset();
  State().restartClock = false;
  State().elapsedSeconds = 0;
}

// ---------------------------------------------------------------- drawing

#include "gui_texture.h"
#include "gui_text.h"

void qorGUITest_FrameRect(void* texture, float rect[4]) { AsTexture(texture)->GetFrameRect(rect); }

void qorGUITest_TextureCorners(void* texture, float aspect, float uv[8]) {
  float corners[4][2];
  AsTexture(texture)->GetCorners(aspect, corners);
  // Corner i lands in uv[2 * i] and uv[2 * i + 1], so the top-right corner, number 2, is uv[4] and
  // uv[5].
  for (int i = 0; i < 4; ++i) uv[2 * i] = corners[i][0], uv[2 * i + 1] = corners[i][1];
}

void* qorGUITest_WrapTexture(void* kernelTexture, int rows, int columns, int order) {
  auto* texture = new GuiTexture(kernelTexture, rows, columns, order);
  // The wrapper joins the shared texture list, whose head is null while the list is empty.
  if (State().textures)
    State().textures->Append(texture);
  else
    State().textures = texture;
  return texture;
}

void qorGUITest_ParseGlyphTable(const char* data, size_t size, float glyphs[256][4]) {
  ParseGlyphTable(data, size, glyphs);
}

namespace {
TextParagraph* ParagraphAt(void* text, int index) {
  // An index past the end runs off the list and gives null; zero or less gives the first
  // paragraph.
  ListNode* node = AsText(text)->paragraphs;
  while (node && index-- > 0) node = node->next;
  return static_cast<TextParagraph*>(node);
}
}  // namespace

int qorGUITest_ParagraphCount(void* text) {
  ListNode* head = AsText(text)->paragraphs;
  return head ? (int)head->Count() : 0;
}
int qorGUITest_WordCount(void* text, int paragraph) {
  TextParagraph* p = ParagraphAt(text, paragraph);
  // -1 means there is no such paragraph, which keeps it apart from a count of 0.
  return p ? (int)p->words.size() : -1;
}
int qorGUITest_WordOffset(void* text, int paragraph, int word) {
  TextParagraph* p = ParagraphAt(text, paragraph);
  // The offset counts from the paragraph's first character that is not white space: in "ab cd"
  // word 1 gives 3.
  return p && word >= 0 && (size_t)word < p->words.size() ? (int)p->words[(size_t)word] : -1;
}
int qorGUITest_LineCount(void* text) { return (int)AsText(text)->lines.size(); }
const char* qorGUITest_Line(void* text, int line) {
  GuiText* t = AsText(text);
  // The pointer leads into the text's own storage, so it is valid only until the text is formatted
  // again or unloaded.
  return line >= 0 && (size_t)line < t->lines.size() ? t->lines[(size_t)line].data() : nullptr;
}
void* qorGUITest_CurrentFont() { return State().font; }
void qorGUITest_FontSize(int* height, int* width) {
  *height = State().fontHeight;
  *width = State().fontWidth;
}
