#pragma once
// The 3D stream: batched sprites, faces and lines, unsorted and depth-sorted.
//
// Open a batch of one family (Begin), push primitives, close it (End). The
// stream fills a fixed vertex block, draws it with one call whenever it is full
// and at the end, and sets no texture, blend or render state of its own (except
// the clipping switch of sprite batches). Positions are three floats; colours
// are ARGB; angles are radians; sprite widths and heights are half-extents.
#include "qor/kernel/kernel_api.h"
#include "qor/platform/types.h"

QORKERNEL_API HRESULT qor3DStream_Initialize();
QORKERNEL_API HRESULT qor3DStream_Finalize();
// Per-frame statistics step, after the render routine.
QORKERNEL_API HRESULT qor3DStream_Render();

// Unsorted sprites.
QORKERNEL_API HRESULT qor3DStream_SBegin(int allowGap);
QORKERNEL_API HRESULT qor3DStream_SPushUV(const float* position, float width, float height, DWORD color, float angle,
                                          float tu0, float tv0, float tu1, float tv1);
QORKERNEL_API HRESULT qor3DStream_SPushLTRB(const float* position, float width, float height, DWORD color,
                                            float angle, float left, float top, float right, float bottom);
QORKERNEL_API HRESULT qor3DStream_SPushOriented(const float* position, float width, float height, DWORD color,
                                                float angle);
QORKERNEL_API HRESULT qor3DStream_SPushXYZ(float x, float y, float z, float rhw, float tu0, float tv0, float tu1,
                                           float tv1, float width, float height, DWORD color, float angle);
QORKERNEL_API HRESULT qor3DStream_SPushXYZRect(float left, float top, float right, float bottom, float z, float rhw,
                                               float tu0, float tv0, float tu1, float tv1, DWORD color);
QORKERNEL_API HRESULT qor3DStream_SEnd();
QORKERNEL_API HRESULT qor3DStream_SRender(int relock);

// Unsorted faces: p0..p3 in the quad order (0, 1, 2) (2, 1, 3).
QORKERNEL_API HRESULT qor3DStream_FBegin(int allowGap);
QORKERNEL_API HRESULT qor3DStream_FPush(const float* p0, const float* p1, const float* p2, const float* p3,
                                        DWORD color, float tu0, float tv0, float tu1, float tv1);
QORKERNEL_API HRESULT qor3DStream_FPush(const float* p0, const float* p1, const float* p2, const float* p3,
                                        DWORD color1, DWORD color2);
QORKERNEL_API HRESULT qor3DStream_FPush(const float* p0, const float* p1, const float* p2, const float* p3,
                                        DWORD color1, DWORD color2, float tu0, float tv0, float tu1, float tv1);
QORKERNEL_API HRESULT qor3DStream_FPushVolume(const float* from, const float* to, float width, DWORD color);
QORKERNEL_API HRESULT qor3DStream_FPushVolume(const float* center, const float* axis, float width, float length,
                                              DWORD color);
QORKERNEL_API HRESULT qor3DStream_FEnd();
QORKERNEL_API HRESULT qor3DStream_FRender(int relock);

// Lines.
QORKERNEL_API HRESULT qor3DStream_LBegin(int allowGap);
QORKERNEL_API HRESULT qor3DStream_LPush(const float* from, const float* to, DWORD color1, DWORD color2,
                                        float tuFrom, float tuTo);
QORKERNEL_API HRESULT qor3DStream_LEnd();
QORKERNEL_API HRESULT qor3DStream_LRender(int relock);

// Depth-sorted sprites and faces, drawn far to near at the end of the batch.
QORKERNEL_API HRESULT qor3DStream_SSBegin(int allowGap);
QORKERNEL_API HRESULT qor3DStream_SSPush(const float* position, float tu0, float tv0, float tu1, float tv1,
                                         float width, float height, DWORD color, float angle);
QORKERNEL_API HRESULT qor3DStream_SSEnd();
QORKERNEL_API HRESULT qor3DStream_SSRender(int relock);
QORKERNEL_API HRESULT qor3DStream_SFBegin(int allowGap);
// center may be null: the mean of the four corners is taken.
QORKERNEL_API HRESULT qor3DStream_SFPush(const float* p0, const float* p1, const float* p2, const float* p3,
                                         const float* center, DWORD color, float tu0, float tv0, float tu1,
                                         float tv1);
QORKERNEL_API HRESULT qor3DStream_SFEnd();
QORKERNEL_API HRESULT qor3DStream_SFRender(int relock);

// Test hook: the statistics text of the last frame that showed it ("" before).
QORKERNEL_API const char* qor3DStream_StatisticText();
