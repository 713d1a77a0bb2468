#pragma once
// Culling and drawing of terrain objects: the culling buffers, the per-object
// cull and the pass walk the render path calls, and the drawing of every kind
// (specials, omni lights as flares, spot lights as beams, user objects through
// their callbacks, model objects with levels of detail and sprites).
#include <cstdint>

#include "qor/kernel/api3d.h"
#include "records/records_internal.h"

namespace qorterrain {

// Passes of RenderTerrainObjects: -1 culls then draws, 0 culls only, any other
// value draws that pass (model objects: 1 models, 2 sprites).
constexpr int kPassCullAndDraw = -1;
constexpr int kPassCull = 0;
constexpr int kPassModels = 1;
constexpr int kPassSprites = 2;

// Installs the drawing of every kind in the objects' hook table (at start-up).
void InstallObjectDrawing();

// The culling buffers (centres, radii, results) for n instances; they only grow.
bool ObjectRenderBuffers(uint32_t n);
void ReleaseObjectRenderBuffers();
uint32_t ObjectRenderBufferCapacity();

// Set by the render path at most every 500 ms: visible instances are tested
// for line of sight again on such a frame (hidden ones are tested every frame).
void SetObjectRefresh(int refresh);
int ObjectRefresh();

// Sets each render-chain list's cell-visible byte from its cell, culls the
// instances of visible cells against the culling view, tests line of sight
// and prepares the instances that pass.
void CullObject(TerrainObject* object);
// Walks the object chain from first: for each object of that type id, pass -1
// culls and draws pass -1, pass 0 culls only, any other pass draws that pass.
void RenderTerrainObjects(TerrainObject* first, int32_t type, int pass);
// Empties every object's render chain.
void ClearRenderChains(TerrainObject* first);

// Sets the refresh flag for this frame: when now (ms) is more than 500 past the
// last refresh stamp, the stamp becomes now and the flag 1; otherwise 0.
void UpdateObjectRefresh(uint32_t now);
// Hands every instance list of the camera's PVS cells whose frustum flag is set
// to its object's render chain (disabled objects take none).
void RegisterVisibleObjectLists(Terrain* t);

// The state-block steps the render path owns; a null entry is skipped.
struct ObjectPassBlocks {
  void (*applyBase)();      // the base block
  void (*applyFogWhite)();  // the fog block with the white ramp on stage 1
};
// The object passes after the lists are registered, each with its states:
// a model objects choose (cull); b models (fog block, one model stage, stage 0
// wrap, lighting on); c specials inside a sorted-face batch (sprite texture when
// asked, no culling, alpha test greater than 0, stage 0 clamp); d model sprites
// in the same batch; e spot beams (base block, blending source alpha + one,
// no z-write); f omni flares in a sprite batch (z-write, blending one + one, the
// flare texture); g user objects (blending source alpha, inverse source alpha).
// Then every render chain is emptied and culling (counter-clockwise), alpha
// test (off) and stage 0 addressing (wrap) are restored.
void RenderObjectPasses(TerrainObject* first, const ObjectPassBlocks& blocks, TextureHandle spriteTexture,
                        TextureHandle flareTexture);

// Specials: the cross and billboard alphas (0..255) at a biased distance d.
void SpecialsFadeAlphas(const Specials* s, float d, int* cross, int* billboard);

// Spot lights: the beam texture, created on the first drawn frame, goes with the object.
void ReleaseSpotTexture(SpotLight* light);

// ---- model objects (terrain_object_model.cpp) ------------------------------------------------
// Mode-2 per-instance lit copies at placement; E_FAIL when a copy cannot be made.
HRESULT MakeInstanceCopies(TerrainModelObject* object, ModelObjectInstance* instance, const D3DMATRIX* m);
// Whether every loaded level of detail has its flat copy (the terrain can be
// written); reports the first that has none on the console.
bool ModelObjectWritable(TerrainModelObject* object);
// Every model object of the terrain is writable (checked before any byte is written).
bool TerrainObjectsWritable(Terrain* t);
// Animation time of an instance at the frame stamp now (ms); advances its clock.
float ModelAnimationTime(TerrainModelObject* object, ModelObjectInstance* instance, uint32_t now);
void PrepareModelInstance(TerrainModelObject* object, ModelObjectInstance* instance);
void DrawModelInstance(TerrainModelObject* object, ModelObjectInstance* instance, int pass);

}  // namespace qorterrain
