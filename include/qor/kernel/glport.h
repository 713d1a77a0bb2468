#pragma once
// The GL-like immediate-mode port: choose a vertex format, set current
// attributes, begin a primitive, issue vertices, end it. Besides the device's
// primitive types it draws closed line loops and quads.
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

QORKERNEL_API HRESULT GLPort_Initialize();
QORKERNEL_API HRESULT GLPort_Finalize();
QORKERNEL_API int GLPort_InitializedOK();

QORKERNEL_API HRESULT GLPort_SetVertexFormat(uint32_t format);
QORKERNEL_API uint32_t GLPort_GetVertexFormat();
QORKERNEL_API uint32_t GLPort_GetVertexSize();
QORKERNEL_API uint32_t GLPort_GetMaxNumVertices();

QORKERNEL_API HRESULT GLPort_BeginPrimitive(uint32_t type);
QORKERNEL_API void GLPort_Vertex(float x, float y, float z, float w);
QORKERNEL_API HRESULT GLPort_EndPrimitive();

QORKERNEL_API void GLPort_Normal(float x, float y, float z);
QORKERNEL_API void GLPort_Diffuse(uint32_t argb);
QORKERNEL_API void GLPort_Diffuse(float r, float g, float b, float a);
QORKERNEL_API void GLPort_Specular(uint32_t argb);
QORKERNEL_API void GLPort_Specular(float r, float g, float b, float a);
QORKERNEL_API void GLPort_DiffuseSpecular(uint32_t diffuse, uint32_t specular);
QORKERNEL_API void GLPort_TexCoords1(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords2(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords3(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords4(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords5(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords6(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords7(float s, float t, float r, float q);
QORKERNEL_API void GLPort_TexCoords8(float s, float t, float r, float q);
QORKERNEL_API void GLPort_BlendValue1(float value, int index);
QORKERNEL_API uint32_t GLPort_MakeRGBA(float r, float g, float b, float a);

QORKERNEL_API HRESULT GLPort_EnableCap(uint32_t renderState);
QORKERNEL_API HRESULT GLPort_DisableCap(uint32_t renderState);
QORKERNEL_API HRESULT GLPort_SetCap(uint32_t renderState, uint32_t value);
QORKERNEL_API HRESULT GLPort_SetBlendFunctions(uint32_t source, uint32_t destination);
QORKERNEL_API HRESULT GLPort_SetTextureAddress(uint32_t addressU, uint32_t addressV);

QORKERNEL_API void GLPort_RenderCage(const D3DVECTOR& minimum, const D3DVECTOR& maximum, uint32_t color);
QORKERNEL_API void GLPort_RenderDiamond(const D3DVECTOR& center, float size, float angle, uint32_t color);
