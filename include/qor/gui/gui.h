#pragma once
// The GUI host qorGUI: the layer an in-game user interface runs on.
//
// The interface itself lives in an outside library, the GUI library, which the
// host loads by name (qorGUI_OpenGUILibrary) and drives once per frame through
// its four C entry points:
//
//   void Login(int, int);          once after loading, with (0, 0)
//   void Logout();                 before the library is freed
//   void Update(uint32_t elapsed); every frame, first (milliseconds)
//   void Render();                 every frame, last
//
// The GUI library builds its screens from the host's windows: a tree whose root
// is the desktop, each window with a procedure (GuiWindowProc) that draws it on
// message 2 and handles its input. The host walks the tree every frame (update
// to every window, render to every visible one, parents before children), hit
// tests the mouse, keeps the keyboard focus with tab stops and the mouse
// capture, and animates three factors per window (visibility, enable, focus).
//
// Coordinates: window positions, sizes and drawing rectangles are in sample
// units (qorGUI_SetupSampleResolution); the desktop is exactly that large.
// Screen pixels are the client size of the main window
// (qorGUI_SetupScreenResolution). A sample value v becomes the screen value
// (screen width * v) * (1 / sample width) on x, likewise with heights on y.
// Mouse positions arrive as 0..1 of the client area and become
// trunc(sample width * x), trunc(sample height * y).
//
// The GUI host reports no refusal: its exports return nothing, or the object
// or value asked for (0 or null for a null window), except the library calls
// that return 0 or E_FAIL. Window handles travel as untyped pointers that only
// this library dereferences.
#include <cstdint>

#include "qor/export.h"
#include "qor/platform/types.h"

#define QORGUI_API QOR_EXPORT

// Messages a window procedure receives. param2 is always the window's
// application data; param1 points at storage of the sender that is valid only
// during the call.
enum QORGUI_WINMSG : int32_t {
  QORGUI_WM_UPDATE = 1,          // every window, every frame; param1: const uint32_t* elapsed ms
  QORGUI_WM_RENDER = 2,          // every visible window, every frame; param1 null
  QORGUI_WM_KEYDOWN = 100,       // focus window; param1: int32_t* virtual key
  QORGUI_WM_KEYUP = 101,         // as 100
  QORGUI_WM_CHAR = 102,          // focus window; param1: int32_t* character code
  QORGUI_WM_MOUSEMOVE = 201,     // capture window, else hovered window; param1: GuiMouseRecord*
  QORGUI_WM_LBUTTONDOWN = 202,   // as 201
  QORGUI_WM_LBUTTONUP = 203,     // as 201
  QORGUI_WM_RBUTTONDOWN = 204,   // as 201
  QORGUI_WM_RBUTTONUP = 205,     // as 201
  QORGUI_WM_MBUTTONDOWN = 206,   // as 201
  QORGUI_WM_MBUTTONUP = 207,     // as 201
  QORGUI_WM_MOUSEENTER = 208,    // the new hovered window; as 201
  QORGUI_WM_MOUSELEAVE = 209,    // the previous hovered window; as 201
  QORGUI_WM_DESTROY = 301,       // the window, as it is destroyed; param1 null
  QORGUI_WM_PARENTSHOW = 302,    // children of a window shown or hidden; param1: int* show (0 hidden)
  QORGUI_WM_SETFOCUS = 303,      // the new focus window; param1 null
  QORGUI_WM_KILLFOCUS = 304,     // the previous focus window; param1 null
  QORGUI_WM_FORWARD = 401,       // a window's own procedure; param1: GuiForwardRecord*
  QORGUI_WM_HIDDEN = 501,        // visibility factor reached 0
  QORGUI_WM_SHOWN = 502,         // visibility factor reached 1
  QORGUI_WM_DISABLED = 503,      // enable factor reached 0
  QORGUI_WM_ENABLED = 504,       // enable factor reached 1
  QORGUI_WM_UNFOCUSED = 505,     // focus factor reached 0
  QORGUI_WM_FOCUSED = 506,       // focus factor reached 1
};

// Style bits the host reads; every other bit belongs to the GUI library and
// serves as a mask of message 401.
#define QORGUI_STYLE_NOHIT 1u    // the window and its subtree are never hit by the mouse
#define QORGUI_STYLE_VISIBLE 2u  // shown at creation
#define QORGUI_STYLE_TABSTOP 4u  // may take the keyboard focus

// The record of every mouse message: position in sample units relative to the
// desktop, the key flags exactly as the caller passed them (MK_ values), and a
// reserved word that is always 0.
struct GuiMouseRecord {
  int32_t x;
  int32_t y;
  uint32_t flags;
  uint32_t reserved;
};
static_assert(sizeof(GuiMouseRecord) == 16, "GuiMouseRecord is four 32-bit words");

// Message 401: the default procedure sends message with param to each child
// whose style has any bit of mask. 16 bytes on 64-bit: the parameter is a
// pointer at offset 8.
struct GuiForwardRecord {
  uint32_t mask;
  uint32_t message;
  void* param;
};
static_assert(sizeof(GuiForwardRecord) == 16, "GuiForwardRecord is mask, message, pointer");

typedef int32_t (*GuiWindowProc)(void* window, QORGUI_WINMSG message, void* param1, void* param2);

// The entry points a GUI library exports (C linkage, exactly these names).
extern "C" {
typedef void (*GuiLoginProc)(int, int);
typedef void (*GuiLogoutProc)();
typedef void (*GuiUpdateProc)(uint32_t elapsedMilliseconds);
typedef void (*GuiRenderProc)();
}

// ---------------------------------------------------------------- module
// Clears the texture, font, text and model lists; the desktop, the windows and
// the GUI library are untouched. Always 0.
QORGUI_API HRESULT qorGUI_Initialize();
// Deletes the four lists; the windows stay. Always 0.
QORGUI_API HRESULT qorGUI_Finalize();
// The client size of the main window in pixels.
QORGUI_API void qorGUI_SetupScreenResolution(int width, int height);
// The GUI's own resolution in sample units; also the desktop's size.
QORGUI_API void qorGUI_SetupSampleResolution(int width, int height);
// A size in sample units as pixels (floats); a null output is skipped.
QORGUI_API void qorGUI_ComputeScreenMetrics(int width, int height, float* screenWidth, float* screenHeight);

// ---------------------------------------------------------------- the GUI library
// Loads a GUI library and binds its four entry points; then closes the one
// loaded before and calls Login (0, 0). A null or empty name only closes the
// current library (0). ".dll" is appended to a name without '.', and a name
// without ':' is taken relative to the program folder; ".dll" loads the ".so"
// of that name. At most 255 characters, and the resolved path must lie inside
// the program folder. A library that cannot be loaded, or lacks an entry
// point, gives a message box and E_FAIL, and the current library stays.
QORGUI_API HRESULT qorGUI_OpenGUILibrary(const char* name);
// Logout, then frees the library: 0 (also when none is loaded), or E_FAIL with
// a message box when freeing fails. Windows whose procedure lay in the freed
// library fall back to qorGUI_DefWindowProc.
QORGUI_API HRESULT qorGUI_CloseGUILibrary();

// ---------------------------------------------------------------- frame and input
// The frame: Update with the milliseconds since the previous frame that had a
// library (0 on the first), the update walk, the desktop's render, Render.
// Without a library nothing happens and the clock stands still. Always 0.
QORGUI_API HRESULT qorGUI_Render();
// The next frame steps as long as the last one did, however long ago that
// was: the time between is not the GUI's. The world restarts it where its
// own clocks restart (its start, resume and load), as it takes the frame
// from the GUI until its next pause or stop. Always 0.
QORGUI_API HRESULT qorGUI_RestartClock();
// Messages 100, 101, 102 to the focus window (dropped when none).
QORGUI_API void qorGUI_OnKeyDown(int key);
QORGUI_API void qorGUI_OnKeyUp(int key);
QORGUI_API void qorGUI_OnChar(int character);
// Mouse input: x, y are 0..1 of the client area, flags the MK_ key flags; the
// double-click argument of the button-down calls is not used.
QORGUI_API void qorGUI_OnMouseMove(float x, float y, unsigned int flags);
QORGUI_API void qorGUI_OnLButtonDown(float x, float y, unsigned int flags, int doubleClick);
QORGUI_API void qorGUI_OnLButtonUp(float x, float y, unsigned int flags);
QORGUI_API void qorGUI_OnRButtonDown(float x, float y, unsigned int flags, int doubleClick);
QORGUI_API void qorGUI_OnRButtonUp(float x, float y, unsigned int flags);
QORGUI_API void qorGUI_OnMButtonDown(float x, float y, unsigned int flags, int doubleClick);
QORGUI_API void qorGUI_OnMButtonUp(float x, float y, unsigned int flags);
// Calls the window's procedure with (window, message, param, application data)
// and returns its result; -1 for a null window or one without a procedure.
QORGUI_API int32_t qorGUI_SendMessage(void* window, QORGUI_WINMSG message, void* param);

// ---------------------------------------------------------------- windows
// Creates a window at x, y (sample units, relative to the parent) of width by
// height; a null parent means the desktop, a null procedure qorGUI_DefWindowProc.
// With QORGUI_STYLE_VISIBLE it starts to fade in at once.
QORGUI_API void* qorGUI_CreateWindow(uint32_t style, int x, int y, int width, int height, void* parent,
                                     GuiWindowProc procedure, void* appData, uint32_t id);
// Destroys the window and its children (children first, each receiving 301),
// and clears the focus, capture and hover when they lie in that subtree. The
// desktop cannot be destroyed; a window not in its parent's children is left.
QORGUI_API void qorGUI_DestroyWindow(void* window);
// Handles only 401 (forwards one level down); 0 for every message.
QORGUI_API int32_t qorGUI_DefWindowProc(void* window, QORGUI_WINMSG message, void* param1, void* param2);
// Start the visibility or enable animation toward 1 (non-zero) or 0. Enabling
// acts on hit testing and tab stops at once.
QORGUI_API void qorGUI_ShowWindow(void* window, int show);
QORGUI_API void qorGUI_EnableWindow(void* window, int enable);
// Visibility factor above 0; the enabled flag; the window has the focus (0 for null).
QORGUI_API int qorGUI_IsWindowVisible(void* window);
QORGUI_API int qorGUI_IsWindowEnabled(void* window);
QORGUI_API int qorGUI_IsWindowFocused(void* window);
// Factors 0..1; direction (when not null) receives -1, 0 or 1, the sign of the
// factor's velocity. A null window gives 1.0 for visibility and 0 otherwise.
QORGUI_API float qorGUI_GetVisibilityFactor(void* window, int* direction);
QORGUI_API float qorGUI_GetEnableFactor(void* window, int* direction);
QORGUI_API float qorGUI_GetFocusFactor(void* window, int* direction);
// Transition times in milliseconds (0 counts as 100,000); running animations
// keep their speed until the next change.
QORGUI_API void qorGUI_SetupWindowAnimation(void* window, uint32_t show, uint32_t hide, uint32_t enable,
                                            uint32_t disable, uint32_t focus, uint32_t unfocus);
// Absolute position in desktop coordinates; size; style; id; application data.
QORGUI_API void qorGUI_GetWindowPos(void* window, int* x, int* y);
QORGUI_API void qorGUI_GetWindowSize(void* window, int* width, int* height);
QORGUI_API uint32_t qorGUI_GetWindowStyle(void* window);
QORGUI_API void qorGUI_SetWindowStyle(void* window, uint32_t style);
QORGUI_API uint32_t qorGUI_GetWindowID(void* window);
QORGUI_API void* qorGUI_GetWindowAppData(void* window);
// The parent, null when it is the desktop.
QORGUI_API void* qorGUI_GetWindowParent(void* window);
QORGUI_API int qorGUI_GetNumChildren(void* window);
// The child at index, null when index is negative or not below the count.
QORGUI_API void* qorGUI_GetChild(void* window, int index);
// Siblings after and before the window, null at the ends.
QORGUI_API void* qorGUI_GetNext(void* window);
QORGUI_API void* qorGUI_GetPrev(void* window);

// ---------------------------------------------------------------- focus and capture
// Only tab stops take the focus; while a capture is set, only the capture
// window. Null removes the focus.
QORGUI_API void qorGUI_SetFocus(void* window);
QORGUI_API void* qorGUI_GetFocus();
// Next and previous tab stop among the focus window's siblings, wrapping.
QORGUI_API void qorGUI_SetFocusNext();
QORGUI_API void qorGUI_SetFocusPrev();
// Focus into the window's remembered (or, with reselect, first) tab-stop child.
QORGUI_API void qorGUI_SelectWindow(void* window, int reselect);
QORGUI_API void qorGUI_SetCapture(void* window);
QORGUI_API void* qorGUI_GetCapture();
// Clears the capture only when window holds it.
QORGUI_API void qorGUI_ReleaseCapture(void* window);

// ---------------------------------------------------------------- desktop
// The desktop's background image (a GUI texture) and colour (ARGB).
QORGUI_API void qorGUI_SetDesktopImage(void* texture);
QORGUI_API void qorGUI_SetDesktopColor(uint32_t color);

// ================================================================ textures and 2D drawing
// Rectangles are in sample units relative to a window (null: the desktop).
// Screen corners run bottom-left, top-left, top-right, bottom-right. The blend
// argument holds a QOR3DAPI_BLENDMODE (1..6) in its low 16 bits; 0x10000
// complements the texture's alpha and 0x20000 its colour before they are
// modulated with the colour. Every textured draw leaves blend mode 3 and plain
// modulation on stage 0. A null texture draws with the colour alone.

// How animation frames are numbered in a texture's grid.
enum QORGUI_FRAMEORDER : int {
  QORGUI_FRAMEORDER_COLUMNS = 1,  // down each column, column after column
  QORGUI_FRAMEORDER_ROWS = 2,     // along each row, row after row
};
#define QORGUI_BLEND_INVALPHA 0x10000u
#define QORGUI_BLEND_INVCOLOR 0x20000u

// Loads an image from the texture search path with rows x columns frames
// (values below 1 count as 1); alpha and trueColour choose the surface format.
// Null when the image cannot be loaded.
QORGUI_API void* qorGUI_CreateTexture(const char* file, int alpha, int trueColour, int rows, int columns,
                                      QORGUI_FRAMEORDER order);
// Releases the kernel texture and deletes the texture; one not made here is left alone.
QORGUI_API void qorGUI_DestroyTexture(void* texture);
QORGUI_API void qorGUI_GetTextureDimensions(void* texture, int* rows, int* columns);
QORGUI_API int qorGUI_GetTextureFrames(void* texture);
// Current frame = frame % frame count (the sign of frame kept).
QORGUI_API void qorGUI_SetTextureFrame(void* texture, int frame);
// Tiling factors; an axis repeats only when its tiling is above 1.0001, else clamps.
QORGUI_API void qorGUI_SetTextureTiling(void* texture, float u, float v);
// Offsets in texture units.
QORGUI_API void qorGUI_SetTextureOffset(void* texture, float u, float v);
// Rotation of the image in degrees (counter-clockwise on screen for positive values).
QORGUI_API void qorGUI_SetTextureAngle(void* texture, float degrees);
// With the aspect flag the shorter side spans one frame, so the image keeps its proportions.
QORGUI_API void qorGUI_EnableTextureAspect(void* texture, int enable);
// Linear (non-zero) or point filtering on a texture stage.
QORGUI_API void qorGUI_EnableFiltering(int stage, int enable);
// A rectangle turned by angle degrees (clockwise on screen) about its centre.
QORGUI_API void qorGUI_DrawRect(void* window, int x1, int y1, int x2, int y2, uint32_t colour, void* texture,
                                uint32_t blend, float angle);
// Two rectangles cross-faded by t (0..1): the first with colour mixed (1 - t)
// of the way from A to B, the second t of the way.
QORGUI_API void qorGUI_DrawRectLerp(void* window, int x1, int y1, int x2, int y2, uint32_t colourA,
                                    uint32_t colourB, void* textureA, void* textureB, float t, uint32_t blendA,
                                    uint32_t blendB, float angle);
// A rectangle seen through a mask texture on stage 1.
QORGUI_API void qorGUI_DrawRectMasked(void* window, int x1, int y1, int x2, int y2, uint32_t colour,
                                      void* texture, void* mask, uint32_t blend, float angle);
// A nine-part frame cut from the texture at 0.25 and 0.75; border in sample
// units; fill non-zero also draws the interior.
QORGUI_API void qorGUI_DrawFrame(void* window, int x1, int y1, int x2, int y2, int border, uint32_t colour,
                                 void* texture, uint32_t blend, int fill);
QORGUI_API void qorGUI_DrawFrameMasked(void* window, int x1, int y1, int x2, int y2, int border, uint32_t colour,
                                       void* texture, void* mask, uint32_t blend, int fill);
// The outline of a rectangle turned by angle degrees, as a line strip.
QORGUI_API void qorGUI_DrawFrame(void* window, int x1, int y1, int x2, int y2, uint32_t colour, float angle);
// A rectangle flat on the plane y = 0 of the 3D view between two corners
// (three floats each, world units); for model views.
QORGUI_API void qorGUI_Draw3DRect(const float* cornerA, const float* cornerB, uint32_t colour, void* texture,
                                  uint32_t blend);

// ================================================================ fonts and text
// A bitmap font is an image plus a glyph table beside it: a text file of the
// image's name with ".txt" holding groups of five numbers (code, left, top,
// right, bottom in pixels), separated by blanks, commas, tabs, line ends or
// '='; words are skipped. Sizes are in sample units.
enum QORGUI_TEXTALIGN : int {
  QORGUI_ALIGN_LEFT_TOP = 1,
  QORGUI_ALIGN_RIGHT_BOTTOM = 2,
  QORGUI_ALIGN_CENTRE = 3,
  QORGUI_ALIGN_STRETCH = 4,  // fills the box width (horizontal) or height (vertical)
  QORGUI_ALIGN_SPREAD = 5,   // first glyph at the left, last at the right; centred vertically
};

// Null when the glyph table is not found or the image does not load.
QORGUI_API void* qorGUI_CreateFont(const char* image, int trueColour);
QORGUI_API void qorGUI_DestroyFont(void* font);
// The current font and text colour (ARGB).
QORGUI_API void qorGUI_SetFont(void* font, uint32_t colour);
// Glyph height and the drawn width of 'A' in sample units (10 and 10 at load).
QORGUI_API void qorGUI_SetFontSize(int height, int width);
QORGUI_API void qorGUI_SetFontAlign(QORGUI_TEXTALIGN horizontal, QORGUI_TEXTALIGN vertical);
// One string in a box. setState 0: the caller has set the font texture and
// opened a sprite batch.
QORGUI_API void qorGUI_DrawString(void* window, const char* text, int x1, int y1, int x2, int y2, uint32_t blend,
                                  int setState);
// Strings one per line in a box.
QORGUI_API void qorGUI_DrawStrings(void* window, const char* const* strings, int count, int x1, int y1, int x2,
                                   int y2, uint32_t blend);
// One string centred in a box with the console font.
QORGUI_API void qorGUI_DrawSysString(void* window, const char* text, int x1, int y1, int x2, int y2,
                                     uint32_t colour);
// A text of paragraphs (one per non-empty line) made from text in memory.
QORGUI_API void* qorGUI_LoadText(const char* text);
// Word-wraps a text to lineWidth for a font and size; the current font and
// size are left as they were. Lines hold at most 255 characters.
QORGUI_API void qorGUI_FormatText(void* text, void* font, int height, int width, int lineWidth);
// The formatted lines that fit the box.
QORGUI_API void qorGUI_DrawText(void* window, void* text, int x1, int y1, int x2, int y2, uint32_t blend);
QORGUI_API void qorGUI_UnloadText(void* text);

// ================================================================ model views
// The GUI model of a model file (the same object for the same path in any
// letter case); null when the file is not found.
QORGUI_API void* qorGUI_LoadModel(const char* file);
// A GUI model around a model handle made elsewhere (never closed by the GUI).
QORGUI_API void* qorGUI_CreateModelIndirect(void* modelHandle);
// Takes the GUI model out of the module's chain (it is not freed).
QORGUI_API void qorGUI_DestroyModel(void* model);
// Renders with an opacity (below 1 sets the model library's global opacity
// for the call) and a mask of renderable classes.
QORGUI_API void qorGUI_RenderModel(void* model, float opacity, uint32_t classMask);
// The model's world transform becomes a translation (world units).
QORGUI_API void qorGUI_SetModelOffset(void* model, float x, float y, float z);
// Bounding radius in world units; 0 for null.
QORGUI_API float qorGUI_GetModelRadius(void* model);
// Axis-aligned box as two vectors of three floats.
QORGUI_API void qorGUI_GetModelBox(void* model, float* min, float* max);
// 1 when the model handle has a renderable of that name.
QORGUI_API int qorGUI_FindDummyIndirect(void* modelHandle, const char* name);
// Hangs a model handle on a named dummy: 0, or E_FAIL when the dummy is not found.
QORGUI_API HRESULT qorGUI_SetDummyModelIndirect(void* model, const char* dummy, void* attachHandle);
QORGUI_API HRESULT qorGUI_SetModelOpacityIndirect(void* modelHandle, float opacity);
// A 3D viewport over a window rectangle with its own camera (field of view in
// degrees as the kernel's camera takes it, planes in world units; eye, target
// and up point at three floats; null target is the origin, null up is +y).
// The first call saves the kernel's viewport and camera; RestoreViewport puts them back.
QORGUI_API void qorGUI_SetViewport(void* window, int x1, int y1, int x2, int y2, float fieldOfView,
                                   float nearPlane, float farPlane, const float* eye, const float* target,
                                   const float* up);
QORGUI_API void qorGUI_RestoreViewport();
QORGUI_API void qorGUI_SetViewportDepth(float minZ, float maxZ);
// Mirrors the 3D view vertically; an unchanged value does nothing.
QORGUI_API void qorGUI_MirrorViewport(int mirror);
