#pragma once
// The GL-like immediate-mode port: choose a vertex format, set current
// attributes, begin a primitive, issue vertices, end it. Besides the device's
// primitive types it draws closed line loops and quads.
//
// One port per process (the kernel's), on the kernel's thread. The kernel's
// start-up initialises it and its shutdown finalises it. Vertices are assembled
// in a 307,200-byte buffer in system memory and drawn with one DrawPrimitive
// call at the end of a primitive (every quad with one call of its own).
//
// Units: positions are whatever the vertex format says (world units for
// D3DFVF_XYZ, pixels plus depth 0..1 and rhw for D3DFVF_XYZRHW); colours are
// 32-bit ARGB (alpha in the high byte) or floats 0..1 per channel; texture
// coordinates are s, t, r, q as the texture stage reads them.
//
// Failure values: E_FAIL where stated; results of the device pass through.
// Without a device the drawing and state calls do nothing and return 0.
#include "qor/kernel/kernel_api.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"

// Primitive types of GLPort_BeginPrimitive beyond the device's own (1..6).
#define GLPORT_LINELOOP 0x10000u
#define GLPORT_QUADS 0x20000u
// Flag of GLPort_SetVertexFormat that switches clipping off; not stored.
#define GLPORT_NOCLIP 0x80000000u
// Size of the port's vertex buffer in bytes.
#define GLPORT_BUFFER_BYTES 307200u

// ---- life cycle ----
// First call: allocates the vertex buffer (E_FAIL when that fails) and sets the
// format 0x112 (XYZ, NORMAL, TEX1). Later calls return 0 and change nothing.
QORKERNEL_API HRESULT GLPort_Initialize();
// Frees the buffer; vertices issued afterwards are dropped. Always 0.
QORKERNEL_API HRESULT GLPort_Finalize();
QORKERNEL_API int GLPort_InitializedOK();  // 1 between the two, else 0

// ---- vertex format ----
// A flexible vertex format (D3DFVF_* bits), plus GLPORT_NOCLIP to switch the
// device's clipping off. Components are laid out in the device's order:
// position (XYZ 12 bytes or XYZRHW 16), normal 12, the 0x020 field 4 (never
// written), diffuse 4, specular 4, texture sets 1..8 (1 to 4 floats each, by
// their size codes). With a device it also unbinds the textures of the unused
// stages, turns lighting on exactly for formats with a normal, culls
// counter-clockwise for XYZ (none for XYZRHW) and maps texture set t to stage t.
// E_FAIL, with the previous format kept, for a normal or XYZ together with
// XYZRHW, the blend-weight position codes (XYZB1..XYZB5) and more than 8
// texture sets; else 0 (also without a device).
QORKERNEL_API HRESULT GLPort_SetVertexFormat(uint32_t format);
QORKERNEL_API uint32_t GLPort_GetVertexFormat();  // as set, without GLPORT_NOCLIP
QORKERNEL_API uint32_t GLPort_GetVertexSize();    // bytes per vertex
// GLPORT_BUFFER_BYTES / vertex size, rounded down (0 for an empty format).
QORKERNEL_API uint32_t GLPort_GetMaxNumVertices();

// ---- primitives ----
// type: a device primitive type (1 point list, 2 line list, 3 line strip,
// 4 triangle list, 5 triangle strip, 6 triangle fan), GLPORT_LINELOOP (a line
// strip closed back to its first vertex) or GLPORT_QUADS (each four vertices,
// given around the quad's edge, drawn as a strip of their own). Vertices issued
// before are discarded. E_FAIL while a primitive is open or for type 0; else 0.
QORKERNEL_API HRESULT GLPort_BeginPrimitive(uint32_t type);
// Stores one vertex with the current attributes; w is the rhw of pre-transformed
// formats and ignored otherwise. Dropped without notice once the buffer holds
// GLPort_GetMaxNumVertices() vertices, or before GLPort_Initialize.
QORKERNEL_API void GLPort_Vertex(float x, float y, float z, float w);
// Closes the primitive (a loop gets its first vertex again when there is room)
// and draws it: the device's DrawPrimitive result, 0 when there is nothing to
// draw. E_FAIL when no primitive is open.
QORKERNEL_API HRESULT GLPort_EndPrimitive();

// ---- current attributes (kept until changed; all 0 at start) ----
QORKERNEL_API void GLPort_Normal(float x, float y, float z);
// ARGB, or r, g, b, a in 0..1 packed by GLPort_MakeRGBA.
QORKERNEL_API void GLPort_Diffuse(uint32_t argb);
QORKERNEL_API void GLPort_Diffuse(float r, float g, float b, float a);
QORKERNEL_API void GLPort_Specular(uint32_t argb);
QORKERNEL_API void GLPort_Specular(float r, float g, float b, float a);
QORKERNEL_API void GLPort_DiffuseSpecular(uint32_t diffuse, uint32_t specular);
// Coordinates of texture set 1 to 8; a set with fewer coordinates takes the
// first ones.
QORKERNEL_API void GLPort_TexCoords1(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords2(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords3(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords4(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords5(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords6(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords7(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords8(float s, float t, float r, float q);
// Blend weight number index (0..4); another index is ignored.
QORKERNEL_API void GLPort_BlendValue1(float value, int index);
// ARGB from channels in 0..1: each 255 × value truncated and limited to 0..255
// (a value that is no number gives 0).
QORKERNEL_API uint32_t GLPort_MakeRGBA(float r, float g, float b, float a);

// ---- device state ----
// renderState: a D3DRENDERSTATETYPE. Enable sets 1, Disable 0, SetCap value.
// E_FAIL for state 0; else the device's result.
QORKERNEL_API HRESULT GLPort_EnableCap(uint32_t renderState);
QORKERNEL_API HRESULT GLPort_DisableCap(uint32_t renderState);
QORKERNEL_API HRESULT GLPort_SetCap(uint32_t renderState, uint32_t value);
// Source and destination blend factors (D3DBLEND). E_FAIL when either set fails.
QORKERNEL_API HRESULT GLPort_SetBlendFunctions(uint32_t source, uint32_t destination);
// Texture addressing of stage 0 (D3DTADDRESS: 1 wrap, 2 mirror, 3 clamp), also
// D3DTSS_ADDRESS when both are equal. E_FAIL when the U or V set fails.
QORKERNEL_API HRESULT GLPort_SetTextureAddress(uint32_t addressU, uint32_t addressV);

// ---- wire shapes for debug drawing ----
// Both leave the format 0x142 (XYZ, DIFFUSE, TEX1) and their colour (ARGB) as
// the current ones, and draw line lists (24 vertices) in world units.
// The 12 edges of the axis-aligned box between the two corners.
QORKERNEL_API void GLPort_RenderCage(const D3DVECTOR& minimum, const D3DVECTOR& maximum, uint32_t color);
// An octahedron marker: tips size above and below center, the four equator
// corners at center + 0.5 × size × (±X' ± Z'), X' and Z' the x and z axes
// turned by angle (radians) about y.
QORKERNEL_API void GLPort_RenderDiamond(const D3DVECTOR& center, float size, float angle, uint32_t color);
