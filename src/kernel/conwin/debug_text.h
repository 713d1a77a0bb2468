#pragma once
// Debug text drawn with the console font: the kernel's qorKernel_DrawDebugText
// and the D3DX context's debug text both come here.
#include "qor/platform/system.h"

namespace qorwin {

// Draws text with its top-left corner at (x, y), fractions of a picture of
// width × height pixels, in the colour, with the console font's glyphs at 5/8
// of their size: 10 × 10 pixel cells 6 pixels apart, lines 12 pixels apart
// (for the 16-pixel cells of the kernel's font). "\n" starts a new line below,
// "\t" moves to the next tab stop (every 8 columns); any other character
// without a glyph leaves a one-column gap. A text whose glyphs would run past the picture's right or
// bottom edge moves left or up just enough to lie whole inside it (never past
// the left or top edge). E_FAIL without console, font, device or text, or for
// an empty picture.
HRESULT DrawDebugText(const char* text, float x, float y, int width, int height, DWORD color);

}  // namespace qorwin
