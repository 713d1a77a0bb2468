#pragma once
// The model builder of qorModel: an outside model exporter describes a model
// call by call and receives a finished model handle, which it can save with
// qorModel_SaveModel or render at once.
//
// The builder holds one open object of each kind at a time. Calls nest in
// brackets:
//   BeginModel .. EndModel
//     TexturePath
//     BeginMaterial .. EndMaterial   (setters; MaterialBeginAnimKeys .. MaterialEndAnimKeys;
//                                      BeginMap .. EndMap, at most 8 maps; the map shortcuts)
//     BeginLODChain .. EndLODChain   (AddLODLevel names meshes that have ended)
//     BeginMesh/Flare/Particle/Dummy .. End...   (Matrix; BeginAnimSequence .. EndAnimSequence;
//                                      BeginVisibilityKeys .. EndVisibilityKeys; mesh geometry;
//                                      flare setters; ParticleHandle)
// Every call answers 0, or E_FAIL when its bracket is not open or it breaks a
// limit; a refused call changes nothing.
//
// Material numbers: material 0 of a model is its default material; the
// materials the exporter begins follow from 1. Faces and primitives name them
// by these numbers less one (a negative number names the default material).
#include "qor/model/model.h"
#include "qor/platform/d3dx.h"

// ---- model, texture folders ----
QORMODEL_API HRESULT qorModelBuilder_BeginModel(const char* name);
// At most 100 folders of up to 255 characters.
QORMODEL_API HRESULT qorModelBuilder_TexturePath(const char* folder);
// Needs no open material or renderable; model must not be null. The model then
// belongs to the caller (qorModel_CloseHandle).
QORMODEL_API HRESULT qorModelBuilder_EndModel(ModelData** model);

// ---- level-of-detail chains (at most 100 levels, increasing distances) ----
QORMODEL_API HRESULT qorModelBuilder_BeginLODChain();
QORMODEL_API HRESULT qorModelBuilder_AddLODLevel(const char* meshName, float distance);
QORMODEL_API HRESULT qorModelBuilder_EndLODChain();

// ---- materials ----
QORMODEL_API HRESULT qorModelBuilder_BeginMaterial(const char* name);
QORMODEL_API HRESULT qorModelBuilder_MaterialAmbient(float red, float green, float blue);
QORMODEL_API HRESULT qorModelBuilder_MaterialDiffuse(float red, float green, float blue);
QORMODEL_API HRESULT qorModelBuilder_MaterialSpecular(float red, float green, float blue);
QORMODEL_API HRESULT qorModelBuilder_MaterialSelfIllumination(float red, float green, float blue);
// Emissive = amount × the diffuse colour of this moment.
QORMODEL_API HRESULT qorModelBuilder_MaterialSelfIllumination(float amount);
// Diffuse alpha = 1 - transparency.
QORMODEL_API HRESULT qorModelBuilder_MaterialOpacity(float transparency);
QORMODEL_API HRESULT qorModelBuilder_MaterialSpecularLevel(float level);
QORMODEL_API HRESULT qorModelBuilder_MaterialGlossiness(float glossiness);
QORMODEL_API HRESULT qorModelBuilder_MaterialTwoSided(int flag);
QORMODEL_API HRESULT qorModelBuilder_MaterialWire(int flag);
QORMODEL_API HRESULT qorModelBuilder_MaterialFaceted(int flag);
QORMODEL_API HRESULT qorModelBuilder_MaterialFaceMap(int flag);
QORMODEL_API HRESULT qorModelBuilder_MaterialCollapseMatrix(int flag);
QORMODEL_API HRESULT qorModelBuilder_MaterialSortFaces(int flag);
QORMODEL_API HRESULT qorModelBuilder_MaterialRenderState(DWORD state, DWORD value);
// Refused while a map or a key block is open.
QORMODEL_API HRESULT qorModelBuilder_EndMaterial();

// ---- material key tracks ----
QORMODEL_API HRESULT qorModelBuilder_MaterialBeginAnimKeys();
QORMODEL_API HRESULT qorModelBuilder_MaterialDiffuseKey(float time, float red, float green, float blue, float alpha);
QORMODEL_API HRESULT qorModelBuilder_MaterialAmbientKey(float time, float red, float green, float blue, float alpha);
QORMODEL_API HRESULT qorModelBuilder_MaterialSpecularKey(float time, float red, float green, float blue,
                                                         float alpha);
QORMODEL_API HRESULT qorModelBuilder_MaterialEmissiveKey(float time, float red, float green, float blue,
                                                         float alpha);
QORMODEL_API HRESULT qorModelBuilder_MaterialOpacityKey(float time, float value);
QORMODEL_API HRESULT qorModelBuilder_MaterialEmissiveFloatKey(float time, float value);
QORMODEL_API HRESULT qorModelBuilder_MaterialEndAnimKeys();

// ---- texture maps (at most 8 per material) ----
QORMODEL_API HRESULT qorModelBuilder_BeginMap();
// A frame named by a texture file (up to 99 characters).
QORMODEL_API HRESULT qorModelBuilder_MapTexture(const char* fileName);
// A frame holding a ready texture; the map takes it over without adding a reference.
QORMODEL_API HRESULT qorModelBuilder_MapSurface(void* surface);
QORMODEL_API HRESULT qorModelBuilder_MapFrameRate(int framesPerSecond);
QORMODEL_API HRESULT qorModelBuilder_MapPrefferedFormat(D3DX_SURFACEFORMAT format);
QORMODEL_API HRESULT qorModelBuilder_MapGenerateMipMaps(int flag);
QORMODEL_API HRESULT qorModelBuilder_MapFadeMipmaps(int flag, float first, float second);
QORMODEL_API HRESULT qorModelBuilder_MapScale(float u, float v, float w);
QORMODEL_API HRESULT qorModelBuilder_MapOffset(float u, float v, float w);
QORMODEL_API HRESULT qorModelBuilder_MapAngle(float radians);
QORMODEL_API HRESULT qorModelBuilder_MapSpeeds(float uSpeed, float vSpeed, float wSpeed, float rotationSpeed);
QORMODEL_API HRESULT qorModelBuilder_MapTextureStageState(DWORD state, DWORD value);
// The address of the open map's value for state (valid until the next map call).
QORMODEL_API HRESULT qorModelBuilder_FindMapTextureStageState(DWORD state, DWORD** value);
QORMODEL_API HRESULT qorModelBuilder_EndMap();

// Shortcuts: each opens and closes a map of its own and answers 0 whatever its steps answer.
QORMODEL_API HRESULT qorModelBuilder_DiffuseMap(const char* fileName);
QORMODEL_API HRESULT qorModelBuilder_AmbientMap(const char* fileName);
QORMODEL_API HRESULT qorModelBuilder_ReflectionMap(const char* fileName);

// Map kinds the library does not draw: accepted without effect, answering E_FAIL.
QORMODEL_API HRESULT qorModelBuilder_SelfIllumMap(const char* fileName);
QORMODEL_API HRESULT qorModelBuilder_OpacityMap(const char* fileName);
QORMODEL_API HRESULT qorModelBuilder_SpecularMap(const char* fileName);
QORMODEL_API HRESULT qorModelBuilder_GlossinessMap(const char* fileName);
QORMODEL_API HRESULT qorModelBuilder_SpecularLevelMap(const char* fileName);
QORMODEL_API HRESULT qorModelBuilder_FilterColorMap(const char* fileName);
QORMODEL_API HRESULT qorModelBuilder_BumpMap(const char* fileName);
QORMODEL_API HRESULT qorModelBuilder_RefractionMap(const char* fileName);
QORMODEL_API HRESULT qorModelBuilder_ReliefMap(const char* fileName);
QORMODEL_API HRESULT qorModelBuilder_SortTranslucent();

// ---- renderable keys and transform ----
QORMODEL_API HRESULT qorModelBuilder_BeginAnimSequence(const char* name);
QORMODEL_API HRESULT qorModelBuilder_AnimKeyPosition(float time, float x, float y, float z, DWORD tag);
QORMODEL_API HRESULT qorModelBuilder_AnimKeyScale(float time, float x, float y, float z, DWORD tag);
QORMODEL_API HRESULT qorModelBuilder_AnimKeyRotation(float time, float x, float y, float z, float w, DWORD tag);
QORMODEL_API HRESULT qorModelBuilder_EnableAnimSequence(int flag);
QORMODEL_API HRESULT qorModelBuilder_EndAnimSequence();
QORMODEL_API HRESULT qorModelBuilder_BeginVisibilityKeys();
QORMODEL_API HRESULT qorModelBuilder_VisibilityKey(float time, int visible);
QORMODEL_API HRESULT qorModelBuilder_EndVisibilityKeys();
// The renderable's frame: three axes and a position, 3 floats each.
QORMODEL_API HRESULT qorModelBuilder_Matrix(const float* xAxis, const float* yAxis, const float* zAxis,
                                            const float* position);

// ---- renderables ----
// level: 0 for a root, at most one more than the previous renderable's level.
QORMODEL_API HRESULT qorModelBuilder_BeginMesh(const char* name, int level);
QORMODEL_API HRESULT qorModelBuilder_EndMesh();
QORMODEL_API HRESULT qorModelBuilder_BeginFlare(const char* name, int level);
QORMODEL_API HRESULT qorModelBuilder_EndFlare();
QORMODEL_API HRESULT qorModelBuilder_BeginParticle(const char* name, int level);
QORMODEL_API HRESULT qorModelBuilder_EndParticle();
QORMODEL_API HRESULT qorModelBuilder_BeginDummy(const char* name, int level);
QORMODEL_API HRESULT qorModelBuilder_EndDummy();

// ---- mesh geometry ----
QORMODEL_API HRESULT qorModelBuilder_Vertex(float x, float y, float z);
// Edge flags: not 0 means visible. u0, v0 .. u2, v2: texture coordinates of the three corners.
QORMODEL_API HRESULT qorModelBuilder_Face(DWORD a, DWORD b, DWORD c, DWORD smoothingGroups, int edgeAB, int edgeBC,
                                          int edgeCA, int material, float u0, float v0, float u1, float v1,
                                          float u2, float v2);
QORMODEL_API HRESULT qorModelBuilder_BeginMapChannel();
QORMODEL_API HRESULT qorModelBuilder_MapChannelFace(float u0, float v0, float u1, float v1, float u2, float v2);
QORMODEL_API HRESULT qorModelBulider_EndMapChannel();
QORMODEL_API HRESULT qorModelBuilder_BeginMorphStage(float time);
QORMODEL_API HRESULT qorModelBuilder_MorphStageVertex(float x, float y, float z);
QORMODEL_API HRESULT qorModelBuilder_EndMorphStage();
// A ready subset. vertices and indices must be blocks of AllocBlock
// (qor/utils/memory.h); the mesh takes them over once the call succeeds.
QORMODEL_API HRESULT qorModelBuilder_Primitive(DWORD primitiveType, DWORD fvf, void* vertices, DWORD vertexCount,
                                               WORD* indices, DWORD indexCount, int material);

// ---- flares ----
QORMODEL_API HRESULT qorModelBuilder_FlareTexture(const char* fileName);
QORMODEL_API HRESULT qorModelBuilder_FlareSize(float width, float height);
QORMODEL_API HRESULT qorModelBuilder_FlareColor(DWORD argb);
// Percent; multiplied into the colour when the flare ends.
QORMODEL_API HRESULT qorModelBuilder_FlareOpacity(float percent);
QORMODEL_API HRESULT qorModelBuilder_FlarePower(float power);
QORMODEL_API HRESULT qorModelBuilder_FlarePerspective(int flag);
QORMODEL_API HRESULT qorModelBuilder_FlareZEnable(int flag);
// 0 modulate, 1 twice, 2 four times.
QORMODEL_API HRESULT qorModelBuilder_FlareModulate(int mode);

// ---- particle holders ----
// A system from the particle library; the holder owns it from now on.
QORMODEL_API HRESULT qorModelBuilder_ParticleHandle(void* particleSystem);
