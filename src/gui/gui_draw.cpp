// GUI textures and 2D drawing: rectangles, cross-fades, masks, nine-part
// frames, outlines and a flat rectangle in the 3D view.
#include <cmath>

#include "gui_texture.h"
#include "qor/kernel/glport.h"
#include "qor/model/model.h"
#include "qor/platform/d3dx.h"
#include "qor/utils/degrees.h"

namespace qorgui {

namespace {
// Format for draws with one set of texture coordinates. DrawRectCommon and DrawNinePart use it
// when there is no mask.
constexpr uint32_t kScreenNoClip = GLPORT_NOCLIP | QORFVF_SCREENVERTEX;
// Carries two sets of texture coordinates per vertex, one for the texture and one for the mask.
// The choice between the two formats must agree with whether Quad is given uv1.
constexpr uint32_t kScreenNoClipMasked = GLPORT_NOCLIP | D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;
constexpr DWORD kWrap = D3DTADDRESS_WRAP, kClamp = D3DTADDRESS_CLAMP;

// Corners of a screen rectangle, bottom-left, top-left, top-right,
// bottom-right, turned by angle degrees about the centre.
void RotateRect(const ScreenRect& r, float angle, float corners[4][2]) {
  // The corner order here is shared with GuiTexture::GetCorners and FramePiece, so index i means
  // the same corner in positions and in texture coordinates. Changing it in one place alone would
  // turn or flip the picture.
  const float plain[4][2] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  // An angle this close to zero copies the corners as they are, so an upright rectangle gets no
  // rounding from the centre and half-size arithmetic.
  if (angle > -0.0001f && angle < 0.0001f) {
    for (int i = 0; i < 4; ++i) corners[i][0] = plain[i][0], corners[i][1] = plain[i][1];
    return;
  }
  const float a = angle * kDegreesToRadians, c = std::cos(a), s = std::sin(a);
  const float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
  const float hx = r.right - cx, hy = r.bottom - cy;
  // Offsets from the centre in pixels, with y growing downwards, so a positive angle turns the
  // rectangle clockwise on the screen. Rotating pixels rather than sample units keeps the corners
  // square when the two axes scale differently.
  const float offsets[4][2] = {{-hx, hy}, {-hx, -hy}, {hx, -hy}, {hx, hy}};
  for (int i = 0; i < 4; ++i) {
    corners[i][0] = offsets[i][0] * c - offsets[i][1] * s + cx;
    corners[i][1] = offsets[i][0] * s + offsets[i][1] * c + cy;
  }
}

// Height over width in sample units: a rectangle 200 wide and 100 high gives 0.5. GetCorners uses
// it to widen or heighten the texture span.
float AspectOf(int x1, int y1, int x2, int y2) { return (float)(y2 - y1) / (float)(x2 - x1); }

// Each axis is chosen on its own. The mode stays on the stage until the SavedDrawState destructor,
// or the end of qorGUI_Draw3DRect, puts it back to wrap.
void SetAddress(DWORD stage, const GuiTexture* texture) {
  qor3DAPI_SetTexAddress(stage, texture->WrapsU() ? kWrap : kClamp, texture->WrapsV() ? kWrap : kClamp);
}

// One screen-space quad; uv1 may be null (one texture set).
void Quad(const float corners[4][2], const float uv0[4][2], const float (*uv1)[2]) {
  GLPort_BeginPrimitive(GLPORT_QUADS);
  for (int i = 0; i < 4; ++i) {
    GLPort_TexCoords1(uv0[i][0], uv0[i][1], 0, 0);
    if (uv1) GLPort_TexCoords2(uv1[i][0], uv1[i][1], 0, 0);
    // The positions are already in pixels. Depth and the reciprocal w are the same at every
    // corner, so the texture is interpolated without perspective, and the callers have z switched
    // off.
    GLPort_Vertex(corners[i][0], corners[i][1], 0.5f, 0.5f);
  }
  GLPort_EndPrimitive();
}

void DrawRectCommon(void* window, int x1, int y1, int x2, int y2, uint32_t colour, GuiTexture* texture,
                    GuiTexture* mask, uint32_t blend, float angle) {
  const bool masked = mask != nullptr;
  // Lives to the end of the function, so its destructor runs after ResetDrawBlend. It also
  // switches stage 1 off again, which the shading set up below for a mask depends on.
  SavedDrawState saved(texture ? texture->Handle() : nullptr, mask ? mask->Handle() : nullptr, masked);
  SetDrawBlend(blend);
  // Stage 1 multiplies the result of stage 0 by the mask, in colour as well as in alpha, so a dark
  // mask darkens and a transparent one hides.
  if (masked) qor3DAPI_SetupShading(1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE,
                                    D3DTOP_MODULATE);
  float corners[4][2];
  RotateRect(ToScreenRect(window, x1, y1, x2, y2), angle, corners);
  const float aspect = AspectOf(x1, y1, x2, y2);
  // Without a texture the coordinates stay at zero, and stage 0 has had its texture set to null.
  float uv0[4][2] = {}, uv1[4][2] = {};
  if (texture) {
    texture->GetCorners(aspect, uv0);
    SetAddress(0, texture);
  }
  if (mask) {
    // The mask uses its own frame, tiling, offset and angle. Its coordinates belong to the
    // corners, so it turns together with the rectangle.
    mask->GetCorners(aspect, uv1);
    SetAddress(1, mask);
  }
  GLPort_Diffuse(colour);
  GLPort_SetVertexFormat(masked ? kScreenNoClipMasked : kScreenNoClip);
  Quad(corners, uv0, masked ? uv1 : nullptr);
  ResetDrawBlend();
}

// One piece of a nine-part frame from (l, t) to (r, b) with texture corners
// (umin, vmin)-(umax, vmax); with a mask, stage 1 spans the outer rectangle.
void FramePiece(float l, float t, float r, float b, float umin, float vmin, float umax, float vmax,
                const ScreenRect* outer, const float* maskRect) {
  const float corners[4][2] = {{l, b}, {l, t}, {r, t}, {r, b}};
  const float uv[4][2] = {{umin, vmax}, {umin, vmin}, {umax, vmin}, {umax, vmax}};
  if (!outer) {
    Quad(corners, uv, nullptr);
    return;
  }
  float mask[4][2];
  const float w = outer->right - outer->left, h = outer->bottom - outer->top;
  for (int i = 0; i < 4; ++i) {
    // The mask coordinate is the corner's fraction of the outer rectangle, mapped into maskRect,
    // so the pieces together show one continuous mask. With an outer rectangle from 100 to 300 and
    // a mask u range of 0.5 to 1, a corner at 150 gives fx 0.25 and u 0.625. A rectangle without
    // width or height uses fraction 0 instead of dividing by zero.
    const float fx = w != 0 ? (corners[i][0] - outer->left) / w : 0;
    const float fy = h != 0 ? (corners[i][1] - outer->top) / h : 0;
    mask[i][0] = maskRect[0] + fx * (maskRect[2] - maskRect[0]);
    mask[i][1] = maskRect[1] + fy * (maskRect[3] - maskRect[1]);
  }
  Quad(corners, uv, mask);
}

void DrawNinePart(void* window, int x1, int y1, int x2, int y2, int border, uint32_t colour, GuiTexture* texture,
                  GuiTexture* mask, uint32_t blend, int fill) {
  const bool masked = mask != nullptr;
  SavedDrawState saved(texture ? texture->Handle() : nullptr, mask ? mask->Handle() : nullptr, masked);
  SetDrawBlend(blend);
  if (masked) qor3DAPI_SetupShading(1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE,
                                    D3DTOP_MODULATE);
  // Only the addressing comes from the texture object. The pieces below use fixed coordinates over
  // the whole image, so its frame, tiling, offset and angle have no effect on a frame.
  if (texture) SetAddress(0, texture);
  // GetFrameRect picks the mask's current frame with tiling and offset, but leaves out its angle
  // and aspect setting, unlike the corners used for plain rectangles.
  float maskRect[4] = {0, 0, 1, 1};
  if (mask) {
    mask->GetFrameRect(maskRect);
    qor3DAPI_SetTexAddress(1, kWrap, kWrap);
  }
  GLPort_Diffuse(colour);
  GLPort_SetVertexFormat(masked ? kScreenNoClipMasked : kScreenNoClip);
  const ScreenRect r = ToScreenRect(window, x1, y1, x2, y2);
  const ScreenRect* outer = masked ? &r : nullptr;
  // The border is scaled separately for each axis, so it can be wider than high in pixels when the
  // screen and sample sizes differ in proportion.
  const float bx = ToScreenX(border), by = ToScreenY(border);
  // The corners take the outer quarters of the texture and are always drawn at full border size.
  // In a rectangle narrower than two borders they overlap, and w or h below is then not positive,
  // which leaves out the pieces between them.
  FramePiece(r.left, r.top, r.left + bx, r.top + by, 0, 0, 0.25f, 0.25f, outer, maskRect);
  FramePiece(r.right - bx, r.top, r.right, r.top + by, 0.75f, 0, 1, 0.25f, outer, maskRect);
  FramePiece(r.left, r.bottom - by, r.left + bx, r.bottom, 0, 0.75f, 0.25f, 1, outer, maskRect);
  FramePiece(r.right - bx, r.bottom - by, r.right, r.bottom, 0.75f, 0.75f, 1, 1, outer, maskRect);
  // Edge pieces about twice the border long; a border of 0 gives none.
  const float w = (r.right - bx) - (r.left + bx), h = (r.bottom - by) - (r.top + by);
  // A corner shows a quarter of the texture across one border, so an edge piece showing half of it
  // keeps the same scale at two borders long. Rounding up and then sharing the length evenly
  // avoids a cut-off last piece: w = 100 and bx = 8 give 6.25, so 7 pieces of about 14.3 pixels
  // each.
  const int nx = bx > 0 && w > 0 ? (int)std::ceil(w / (2 * bx)) : 0;
  const int ny = by > 0 && h > 0 ? (int)std::ceil(h / (2 * by)) : 0;
  const float stepX = nx ? w / (float)nx : 0, stepY = ny ? h / (float)ny : 0;
  for (int i = 0; i < nx; ++i) {
    const float l = r.left + bx + stepX * (float)i;
    FramePiece(l, r.top, l + stepX, r.top + by, 0.25f, 0, 0.75f, 0.25f, outer, maskRect);
    FramePiece(l, r.bottom - by, l + stepX, r.bottom, 0.25f, 0.75f, 0.75f, 1, outer, maskRect);
  }
  for (int j = 0; j < ny; ++j) {
    const float t = r.top + by + stepY * (float)j;
    FramePiece(r.left, t, r.left + bx, t + stepY, 0, 0.2f, 0.25f, 0.75f, outer, maskRect);
    FramePiece(r.right - bx, t, r.right, t + stepY, 0.75f, 0.25f, 1, 0.75f, outer, maskRect);
  }
  // The middle reuses the grid of the edge pieces, so its tiles line up with them. It needs a
  // border above 0 and space between the corners on both axes, as otherwise nx or ny is 0.
  if (fill)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const float l = r.left + bx + stepX * (float)i, t = r.top + by + stepY * (float)j;
        FramePiece(l, t, l + stepX, t + stepY, 0.25f, 0.25f, 0.75f, 0.75f, outer, maskRect);
      }
  ResetDrawBlend();
}
}  // namespace

// ---------------------------------------------------------------- coordinates

ScreenRect ToScreenRect(void* window, int x1, int y1, int x2, int y2) {
  // The window's absolute position is added in sample units before scaling. With a screen 1600
  // wide, a sample width of 800 and a window at 100, x1 = 10 becomes 1600 * 110 / 800 = 220
  // pixels. The product is formed in 64 bits so that large coordinates cannot overflow an int.
  // While the inverse sample size is still 0, every edge comes out as 0.
  const GuiState& s = State();
  const GuiWindow* w = AsWindow(window);
  const int64_t ax = w ? w->AbsoluteX() : 0, ay = w ? w->AbsoluteY() : 0;
  ScreenRect r;
  r.left = (float)((int64_t)s.screenWidth * (ax + x1)) * s.inverseSampleWidth;
  r.top = (float)((int64_t)s.screenHeight * (ay + y1)) * s.inverseSampleHeight;
  r.right = (float)((int64_t)s.screenWidth * (ax + x2)) * s.inverseSampleWidth;
  r.bottom = (float)((int64_t)s.screenHeight * (ay + y2)) * s.inverseSampleHeight;
  return r;
}

// Scales a length, so no window position is added: 16 units at 1600 pixels over 800 samples give
// 32 pixels.
float ToScreenX(int size) {
  return (float)((int64_t)State().screenWidth * size) * State().inverseSampleWidth;
}
float ToScreenY(int size) {
  return (float)((int64_t)State().screenHeight * size) * State().inverseSampleHeight;
}

// Reverses ToScreenRect: at 2 pixels per unit, pixel 220 in a window at 100 gives 220 / 2 - 100 =
// 10. The results stay floats, so fractions of a unit survive. An axis whose scale is 0 returns 0
// instead of dividing by it.
void ToWindowRect(void* window, const ScreenRect& r, float* x1, float* y1, float* x2, float* y2) {
  const GuiState& s = State();
  const GuiWindow* w = AsWindow(window);
  const float ax = w ? (float)w->AbsoluteX() : 0, ay = w ? (float)w->AbsoluteY() : 0;
  const float kx = (float)s.screenWidth * s.inverseSampleWidth, ky = (float)s.screenHeight * s.inverseSampleHeight;
  *x1 = kx != 0 ? r.left / kx - ax : 0;
  *x2 = kx != 0 ? r.right / kx - ax : 0;
  *y1 = ky != 0 ? r.top / ky - ay : 0;
  *y2 = ky != 0 ? r.bottom / ky - ay : 0;
}

// ---------------------------------------------------------------- state

void SetDrawBlend(uint32_t blend) {
  qor3DAPI_SetupBlending((QOR3DAPI_BLENDMODE)(blend & 0xFFFF));
  // Stage 0 shading is touched only when a complement flag is set. Without one the draw relies on
  // the plain modulate that ResetDrawBlend leaves behind, so each SetDrawBlend needs a matching
  // reset.
  if (blend & (QORGUI_BLEND_INVALPHA | QORGUI_BLEND_INVCOLOR)) {
    const DWORD colourArg = (blend & QORGUI_BLEND_INVCOLOR) ? (D3DTA_TEXTURE | D3DTA_COMPLEMENT) : D3DTA_TEXTURE;
    const DWORD alphaArg = (blend & QORGUI_BLEND_INVALPHA) ? (D3DTA_TEXTURE | D3DTA_COMPLEMENT) : D3DTA_TEXTURE;
    qor3DAPI_SetupShading(0, D3DTA_CURRENT, colourArg, D3DTOP_MODULATE, D3DTA_CURRENT, alphaArg, D3DTOP_MODULATE);
  }
}

// Sets fixed defaults, alpha blending and plain modulate on stage 0, rather than bringing back
// what was in force before SetDrawBlend.
void ResetDrawBlend() {
  qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ALPHA);
  qor3DAPI_SetupShading(0, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE,
                        D3DTOP_MODULATE);
}

SavedDrawState::SavedDrawState(void* texture0, void* texture1, bool masked) : masked_(masked) {
  // The old state is read before anything is set. Stage 1 is read and changed only for a masked
  // draw, and masked_ makes the destructor follow the same choice.
  qor3DAPI_GetTexture(0, &saved0_);
  if (masked_) qor3DAPI_GetTexture(1, &saved1_);
  qor3DAPI_GetCullMode(&cull_);
  qor3DAPI_GetZEnabled(&z_);
  qor3DAPI_SetTexture(0, texture0);
  if (masked_) qor3DAPI_SetTexture(1, texture1);
  qor3DAPI_SetCullMode(D3DCULL_NONE);
  qor3DAPI_SetZEnabled(0);
}

SavedDrawState::~SavedDrawState() {
  qor3DAPI_SetTexture(0, saved0_);
  if (masked_) qor3DAPI_SetTexture(1, saved1_);
  qor3DAPI_SetCullMode(cull_);
  qor3DAPI_SetZEnabled(z_);
  // Addressing is not among the saved values, so it goes back to wrap whatever it was before.
  qor3DAPI_SetTexAddress(0, kWrap);
  if (masked_) {
    qor3DAPI_SetTexAddress(1, kWrap);
    // Stage 1 must be disabled after a masked draw, or later draws with one texture would still be
    // multiplied by it.
    qor3DAPI_SetupShading(1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_TEXTURE,
                          D3DTOP_DISABLE);
  }
}

// ---------------------------------------------------------------- GuiTexture

GuiTexture::GuiTexture(TextureHandle handle, int rows_, int columns_, int order_)
    : ListNode(handle), rows(rows_ < 1 ? 1 : rows_), columns(columns_ < 1 ? 1 : columns_),
      frameCount(rows * columns), inverseRows(1.0f / (float)rows), inverseColumns(1.0f / (float)columns),
      order(order_) {}

// Gives the current frame's cell as u min, v min, u max, v max. With 2 rows, 4 columns and frame
// 5, row order gives column 1, row 1, so u 0.25 to 0.5 and v 0.5 to 1; column order gives column
// 2, row 1, so u 0.5 to 0.75. Any other order stays at the first cell. Tiling scales both the
// position and the size of the cell, and the offset is added last.
void GuiTexture::GetFrameRect(float rect[4]) const {
  int column = 0, row = 0;
  if (order == QORGUI_FRAMEORDER_COLUMNS) {
    column = frame / rows;
    row = frame % rows;
  } else if (order == QORGUI_FRAMEORDER_ROWS) {
    column = frame % columns;
    row = frame / columns;
  }
  rect[0] = (float)column * tilingU * inverseColumns + offsetU;
  rect[2] = (float)(column + 1) * tilingU * inverseColumns + offsetU;
  rect[1] = (float)row * tilingV * inverseRows + offsetV;
  rect[3] = (float)(row + 1) * tilingV * inverseRows + offsetV;
}

void GuiTexture::GetCorners(float aspectRatio, float uv[4][2]) const {
  float r[4];
  GetFrameRect(r);
  const float cu = (r[0] + r[2]) * 0.5f, cv = (r[1] + r[3]) * 0.5f;
  const float hu = r[2] - cu, hv = r[3] - cv;
  const float s = std::sin(angle), c = std::cos(angle);
  float sx = 1, sy = 1;
  // Widens the span along the rectangle's longer side so the picture is not stretched. A rectangle
  // twice as wide as high has ratio 0.5, so sx is 2 and u covers two cell widths; ratio 2 doubles
  // v instead.
  if (aspect) {
    if (aspectRatio < 1)
      sx = 1.0f / aspectRatio;
    else
      sy = aspectRatio;
  }
  const float offsets[4][2] = {{-sx, sy}, {-sx, -sy}, {sx, -sy}, {sx, sy}};
  for (int i = 0; i < 4; ++i) {
    const float a = offsets[i][0], b = offsets[i][1];
    // The rotation happens in units of half a cell, before hu and hv scale it, and turns about the
    // centre of the cell.
    uv[i][0] = (a * c - b * s) * hu + cu;
    uv[i][1] = (a * s + b * c) * hv + cv;
  }
}

}  // namespace qorgui

using namespace qorgui;

// ---------------------------------------------------------------- texture exports

void* qorGUI_CreateTexture(const char* file, int alpha, int trueColour, int rows, int columns,
                           QORGUI_FRAMEORDER order) {
  // A null return means no file name, or a texture that could not be created; nothing is added to
  // the list then.
  if (!file) return nullptr;
  // trueColour picks 8 bits per channel; otherwise a 16-bit format is used, with 4 bits of alpha
  // or with none.
  const D3DX_SURFACEFORMAT format = alpha ? (trueColour ? D3DX_SF_A8R8G8B8 : D3DX_SF_A4R4G4B4)
                             : (trueColour ? D3DX_SF_R8G8B8 : D3DX_SF_R5G6B5);
  TextureHandle handle = nullptr;
  if (FAILED(qor3DAPI_CreateTexture(file, &handle, 1, format, 1)) || !handle) return nullptr;
  qor3DAPI_DestroyMipMaps(&handle);
  auto* texture = new GuiTexture(handle, rows, columns, order);
  GuiState& s = State();
  // The first texture becomes the head of the list and later ones are appended to it. The list
  // owns the object from here on.
  if (s.textures)
    s.textures->Append(texture);
  else
    s.textures = texture;
  return texture;
}

void qorGUI_DestroyTexture(void* handle) {
  GuiTexture* texture = AsTexture(handle);
  if (!texture) return;
  ListNode* node = texture;
  // Unlink compares pointers along the list, so a handle that is not in it, such as one destroyed
  // earlier, returns before its kernel texture is touched.
  if (!Unlink(State().textures, node)) return;
  TextureHandle kernelTexture = texture->Handle();
  qor3DAPI_DestroyTexture(&kernelTexture);
  // The desktop keeps a plain pointer to its image, which would dangle once the texture is
  // deleted.
  if (State().desktop && State().desktop->image == handle) State().desktop->image = nullptr;
  delete texture;
}

// Either output may be null. A null texture reports 0 for both.
void qorGUI_GetTextureDimensions(void* handle, int* rows, int* columns) {
  GuiTexture* t = AsTexture(handle);
  if (rows) *rows = t ? t->rows : 0;
  if (columns) *columns = t ? t->columns : 0;
}

int qorGUI_GetTextureFrames(void* handle) { return handle ? AsTexture(handle)->frameCount : 0; }

void qorGUI_SetTextureFrame(void* handle, int frame) {
  // Frames past the end wrap round: with 8 frames, 10 selects 2. The constructor keeps frameCount
  // at 1 or more, so the remainder is defined.
  if (handle) AsTexture(handle)->frame = frame % AsTexture(handle)->frameCount;
}

void qorGUI_SetTextureTiling(void* handle, float u, float v) {
  if (!handle) return;
  AsTexture(handle)->tilingU = u;
  AsTexture(handle)->tilingV = v;
}

void qorGUI_SetTextureOffset(void* handle, float u, float v) {
  if (!handle) return;
  AsTexture(handle)->offsetU = u;
  AsTexture(handle)->offsetV = v;
}

void qorGUI_SetTextureAngle(void* handle, float degrees) {
  // Stored in radians and negated: turning the coordinates one way turns the visible picture the
  // other way, so positive degrees appear clockwise, as with the angle of qorGUI_DrawRect.
  if (handle) AsTexture(handle)->angle = -degrees * kDegreesToRadians;
}

void qorGUI_EnableTextureAspect(void* handle, int enable) {
  if (handle) AsTexture(handle)->aspect = enable;
}

// SavedDrawState does not cover filtering, so the setting outlasts the drawing calls.
void qorGUI_EnableFiltering(int stage, int enable) {
  const DWORD f = enable ? 2 : 1;
  qor3DAPI_SetTexFiltering((DWORD)stage, f, f, f);
}

// ---------------------------------------------------------------- drawing exports

void qorGUI_DrawRect(void* window, int x1, int y1, int x2, int y2, uint32_t colour, void* texture, uint32_t blend,
                     float angle) {
  DrawRectCommon(window, x1, y1, x2, y2, colour, AsTexture(texture), nullptr, blend, angle);
}

void qorGUI_DrawRectLerp(void* window, int x1, int y1, int x2, int y2, uint32_t colourA, uint32_t colourB,
                         void* textureA, void* textureB, float t, uint32_t blendA, uint32_t blendB, float angle) {
  // A is drawn first and B over it in the same place, each with its own blend. The weights are
  // opposite: t = 0.25 passes 0.75 to the first call and 0.25 to the second.
  qorGUI_DrawRect(window, x1, y1, x2, y2, qorModel_LerpArgb(colourA, colourB, 1.0f - t), textureA, blendA, angle);
  qorGUI_DrawRect(window, x1, y1, x2, y2, qorModel_LerpArgb(colourA, colourB, t), textureB, blendB, angle);
}

void qorGUI_DrawRectMasked(void* window, int x1, int y1, int x2, int y2, uint32_t colour, void* texture, void* mask,
                           uint32_t blend, float angle) {
  DrawRectCommon(window, x1, y1, x2, y2, colour, AsTexture(texture), AsTexture(mask), blend, angle);
}

void qorGUI_DrawFrame(void* window, int x1, int y1, int x2, int y2, int border, uint32_t colour, void* texture,
                      uint32_t blend, int fill) {
  DrawNinePart(window, x1, y1, x2, y2, border, colour, AsTexture(texture), nullptr, blend, fill);
}

void qorGUI_DrawFrameMasked(void* window, int x1, int y1, int x2, int y2, int border, uint32_t colour,
                            void* texture, void* mask, uint32_t blend, int fill) {
  DrawNinePart(window, x1, y1, x2, y2, border, colour, AsTexture(texture), AsTexture(mask), blend, fill);
}

void qorGUI_DrawFrame(void* window, int x1, int y1, int x2, int y2, uint32_t colour, float angle) {
  // No blend is set for the outline, so it uses the one in force, which the other draws here leave
  // at alpha.
  SavedDrawState saved(nullptr, nullptr, false);
  float corners[4][2];
  RotateRect(ToScreenRect(window, x1, y1, x2, y2), angle, corners);
  GLPort_Diffuse(colour);
  GLPort_SetVertexFormat(GLPORT_NOCLIP | QORFVF_SCREENCOLORVERTEX);
  GLPort_BeginPrimitive(D3DPT_LINESTRIP);
  // Five vertices for four corners: the last repeats the first and closes the line strip.
  for (int i = 0; i <= 4; ++i) GLPort_Vertex(corners[i % 4][0], corners[i % 4][1], 0.5f, 0.5f);
  GLPort_EndPrimitive();
}

// Draws flat in the plane y = 0 between the x and z of two opposite corners; a[1] and b[1] are not
// read. State is saved by hand because SavedDrawState would switch z off entirely, while here only
// z writing is turned off and the caller's z test stays in force.
void qorGUI_Draw3DRect(const float* a, const float* b, uint32_t colour, void* handle, uint32_t blend) {
  if (!a || !b) return;
  GuiTexture* texture = AsTexture(handle);
  TextureHandle savedTexture = nullptr;
  DWORD savedCull = 1;
  int savedZWrite = 1;
  qor3DAPI_GetTexture(0, &savedTexture);
  qor3DAPI_GetCullMode(&savedCull);
  qor3DAPI_GetZWriteEnabled(&savedZWrite);
  qor3DAPI_SetTexture(0, texture ? texture->Handle() : nullptr);
  qor3DAPI_SetZWriteEnabled(0);
  SetDrawBlend(blend);
  float uv[4][2] = {};
  if (texture) {
    // A ratio of 1 means no aspect correction, whatever the rectangle's real proportions.
    texture->GetCorners(1.0f, uv);
    SetAddress(0, texture);
  }
  GLPort_Diffuse(colour);
  GLPort_SetVertexFormat(QORFVF_WORLDVERTEX);
  const float corners[4][3] = {{b[0], 0, b[2]}, {b[0], 0, a[2]}, {a[0], 0, a[2]}, {a[0], 0, b[2]}};
  GLPort_BeginPrimitive(GLPORT_QUADS);
  for (int i = 0; i < 4; ++i) {
    GLPort_TexCoords1(uv[i][0], uv[i][1], 0, 0);
    GLPort_Vertex(corners[i][0], corners[i][1], corners[i][2], 0.5f);
  }
  qor3DAPI_SetCullMode(D3DCULL_NONE);
  GLPort_EndPrimitive();
  ResetDrawBlend();
  qor3DAPI_SetTexture(0, savedTexture);
  qor3DAPI_SetCullMode(savedCull);
  qor3DAPI_SetZWriteEnabled(savedZWrite);
  qor3DAPI_SetTexAddress(0, kWrap);
}
