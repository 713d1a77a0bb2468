#pragma once
// The developer's plan-view window of the terrain builder: a drawing area that
// shows curves in normalised terrain coordinates (x across 0..1, y down 0..1)
// with a 32-level zoom stack (drag a band with the left button to zoom, right
// click to go back one level), panning with the middle button and the keys
// F1 to F12 (commands 1 to 12 of the paint callback). Drawing goes into an
// off-screen RGB canvas; command 0 asks the callback for the whole picture.
//
// RunDebugViewport blocks while the window is open on a desktop (it waits for
// events rather than polling, so an open viewport costs no processor time) and
// ends on Escape or when the window is closed. Headless (qorSystem_IsHeadless)
// it paints once, writes the canvas as a PNG file and returns at once.
//
// The window's own entry points keep the names the terrain builder calls them
// by (CreateDebugViewport, DestroyDebugViewport, RunDebugViewport,
// DebugViewToPixelX/Y); zoom and pan are qorDebugViewport_*, drawing into the
// canvas qorDebugCanvas_*.
#include <cstdint>

#include "qor/platform/system.h"

struct DebugViewRect {
  float xMin, xMax, yMin, yMax;
  // Both extents become their mean about the centre.
  void MakeSquare();
  void Shift(float dx, float dy);
};

// command 0: draw everything into the canvas; 1 to 12: the keys F1 to F12.
typedef void (*DebugPaintCallback)(int command);

// The canvas size in pixels (the viewport starts at 960 x 718, the dialog's
// drawing area); the zoom stack is reset to the whole terrain (level 0).
QORPLATFORM_API HRESULT CreateDebugViewport(int width, int height);
QORPLATFORM_API void DestroyDebugViewport();
// Runs the viewport with paint as its callback (kept registered afterwards).
// pngPath: where a headless run writes the picture (null: none). Returns 0.
QORPLATFORM_API int RunDebugViewport(DebugPaintCallback paint, const char* pngPath);
// Sends one command to the registered callback as a key would (nothing when none).
QORPLATFORM_API void qorDebugViewport_Command(int command);

// Pixel column / row of a normalised position in the current zoom rectangle,
// clamped to -100 .. width + 100 (height + 100).
QORPLATFORM_API int DebugViewToPixelX(float nx);
QORPLATFORM_API int DebugViewToPixelY(float ny);

// Zoom and pan, as the mouse drives them (pixels of the drawing area).
QORPLATFORM_API void qorDebugViewport_ZoomToBand(int x0, int y0, int x1, int y1);
QORPLATFORM_API void qorDebugViewport_Back();
QORPLATFORM_API void qorDebugViewport_Pan(int fromX, int fromY, int toX, int toY);

// Drawing into the canvas (colours 0xRRGGBB).
QORPLATFORM_API int qorDebugCanvas_Width();
QORPLATFORM_API int qorDebugCanvas_Height();
QORPLATFORM_API void qorDebugCanvas_Clear();
QORPLATFORM_API void qorDebugCanvas_Line(int x0, int y0, int x1, int y1, uint32_t rgb, int width);
// Fills the box with its right and bottom pixels included.
QORPLATFORM_API void qorDebugCanvas_FillBox(int x0, int y0, int x1, int y1, uint32_t rgb);
QORPLATFORM_API void qorDebugCanvas_Frame(int x0, int y0, int x1, int y1, uint32_t rgb);
// The canvas pixel (0xRRGGBB); 0 outside.
QORPLATFORM_API uint32_t qorDebugCanvas_Pixel(int x, int y);
QORPLATFORM_API BOOL qorDebugCanvas_SavePng(const char* path);
