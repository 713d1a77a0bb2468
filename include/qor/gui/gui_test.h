#pragma once
// Hooks of the GUI host that only tests call (built into qorGUITest only).
#include "qor/gui/gui.h"

// The module's attach and detach steps, as the loader runs them; detach gives
// 0 when the module was not attached.
QORGUI_API void qorGUITest_Attach();
QORGUI_API int qorGUITest_Detach();
QORGUI_API int qorGUITest_AttachCount();
// The desktop window and the window under the mouse.
QORGUI_API void* qorGUITest_Desktop();
QORGUI_API void* qorGUITest_Hovered();
// The frame clock: elapsed milliseconds and seconds of the last frame.
QORGUI_API uint32_t qorGUITest_ElapsedMs();
QORGUI_API float qorGUITest_ElapsedSeconds();
// The loaded library's resolved path ("" when none).
QORGUI_API const char* qorGUITest_LibraryPath();
// Back to the first frame: no previous tick, no elapsed time.
QORGUI_API void qorGUITest_ResetClock();

// Texture placement: the current frame's rectangle (umin, vmin, umax, vmax)
// and the corner coordinates for a rectangle of the given aspect, as
// u, v pairs in the order bottom-left, top-left, top-right, bottom-right.
QORGUI_API void qorGUITest_FrameRect(void* texture, float rect[4]);
QORGUI_API void qorGUITest_TextureCorners(void* texture, float aspect, float uv[8]);
// A texture around a kernel texture handle, for tests without image files.
QORGUI_API void* qorGUITest_WrapTexture(void* kernelTexture, int rows, int columns, int order);
// Glyph rectangles in pixels (left, top, right, bottom per code) parsed from a
// glyph table held in memory.
QORGUI_API void qorGUITest_ParseGlyphTable(const char* data, size_t size, float glyphs[256][4]);
// A text's paragraphs and formatted lines.
QORGUI_API int qorGUITest_ParagraphCount(void* text);
QORGUI_API int qorGUITest_WordCount(void* text, int paragraph);
QORGUI_API int qorGUITest_WordOffset(void* text, int paragraph, int word);
QORGUI_API int qorGUITest_LineCount(void* text);
QORGUI_API const char* qorGUITest_Line(void* text, int line);
// The current text settings.
QORGUI_API void* qorGUITest_CurrentFont();
QORGUI_API void qorGUITest_FontSize(int* height, int* width);
