// The device's state blocks: recording (BeginStateBlock .. EndStateBlock),
// creating from the current states (all, pixel or vertex states), applying,
// capturing and deleting.
#include <cstring>
#include <memory>

#include "device/internal.h"
#include "device/state_block.h"

namespace qorplatform {

namespace {
// Which render states a pixel or vertex state block captures.
bool IsPixelRS(DWORD s) {
  switch (s) {
    case D3DRENDERSTATE_ZENABLE: case D3DRENDERSTATE_FILLMODE: case D3DRENDERSTATE_SHADEMODE:
    case D3DRENDERSTATE_LINEPATTERN: case D3DRENDERSTATE_ZWRITEENABLE: case D3DRENDERSTATE_ALPHATESTENABLE:
    case D3DRENDERSTATE_LASTPIXEL: case D3DRENDERSTATE_SRCBLEND: case D3DRENDERSTATE_DESTBLEND:
    case D3DRENDERSTATE_ZFUNC: case D3DRENDERSTATE_ALPHAREF: case D3DRENDERSTATE_ALPHAFUNC:
    case D3DRENDERSTATE_DITHERENABLE: case D3DRENDERSTATE_STIPPLEDALPHA: case D3DRENDERSTATE_FOGSTART:
    case D3DRENDERSTATE_FOGEND: case D3DRENDERSTATE_FOGDENSITY: case D3DRENDERSTATE_EDGEANTIALIAS:
    case D3DRENDERSTATE_ALPHABLENDENABLE: case D3DRENDERSTATE_ZBIAS: case D3DRENDERSTATE_STENCILENABLE:
    case D3DRENDERSTATE_STENCILFAIL: case D3DRENDERSTATE_STENCILZFAIL: case D3DRENDERSTATE_STENCILPASS:
    case D3DRENDERSTATE_STENCILFUNC: case D3DRENDERSTATE_STENCILREF: case D3DRENDERSTATE_STENCILMASK:
    case D3DRENDERSTATE_STENCILWRITEMASK: case D3DRENDERSTATE_TEXTUREFACTOR: case D3DRENDERSTATE_COLORKEYENABLE:
      return true;
    default:
      // The wrap states have consecutive numbers, so a range test covers them.
      return s >= D3DRENDERSTATE_WRAP0 && s <= D3DRENDERSTATE_WRAP7;
  }
}
// Shade mode and the fog start, end and density are in both lists, so a pixel block and a vertex
// block each capture them.
bool IsVertexRS(DWORD s) {
  switch (s) {
    case D3DRENDERSTATE_SHADEMODE: case D3DRENDERSTATE_SPECULARENABLE: case D3DRENDERSTATE_CULLMODE:
    case D3DRENDERSTATE_FOGENABLE: case D3DRENDERSTATE_FOGCOLOR: case D3DRENDERSTATE_FOGTABLEMODE:
    case D3DRENDERSTATE_FOGSTART: case D3DRENDERSTATE_FOGEND: case D3DRENDERSTATE_FOGDENSITY:
    case D3DRENDERSTATE_RANGEFOGENABLE: case D3DRENDERSTATE_AMBIENT: case D3DRENDERSTATE_COLORVERTEX:
    case D3DRENDERSTATE_FOGVERTEXMODE: case D3DRENDERSTATE_CLIPPING: case D3DRENDERSTATE_LIGHTING:
    case D3DRENDERSTATE_NORMALIZENORMALS: case D3DRENDERSTATE_LOCALVIEWER: case D3DRENDERSTATE_EXTENTS:
    case D3DRENDERSTATE_DIFFUSEMATERIALSOURCE: case D3DRENDERSTATE_SPECULARMATERIALSOURCE:
    case D3DRENDERSTATE_AMBIENTMATERIALSOURCE: case D3DRENDERSTATE_EMISSIVEMATERIALSOURCE:
    case D3DRENDERSTATE_VERTEXBLEND: case D3DRENDERSTATE_CLIPPLANEENABLE:
      return true;
    default:
      return false;
  }
}
// Every other stage state counts as a pixel state in CreateStateBlock, so the two kinds of block
// share no stage state.
bool IsVertexTSS(DWORD s) { return s == D3DTSS_TEXCOORDINDEX || s == D3DTSS_TEXTURETRANSFORMFLAGS; }
}  // namespace

// Replays the block through the device's unchecked setters, so stateChanges does not grow, though
// SetTex still counts each texture that differs.
void StateBlock::Apply(Device& d) {
  // The flat lists are copies of the rs and tss maps for quick replay. Code that changes those
  // maps must clear listsValid, as Capture does, or the next Apply sends old values.
  if (!listsValid) {
    rsList.assign(rs.begin(), rs.end());
    tssList.clear();
    for (auto& [k, v] : tss) tssList.push_back({k.first, k.second, v});
    listsValid = true;
  }
  for (auto& [s, v] : rsList) d.SetRS(s, v);
  // Order matters here: an ADDRESS entry overwrites any ADDRESSU and ADDRESSV values set before
  // it.
  for (const StageEntry& e : tssList) d.SetTSS(e.stage, e.state, e.value);
  // SetTex takes the device's own reference, so the block keeps its own. A null entry unbinds the
  // stage.
  for (auto& [stage, s] : tex) d.SetTex(stage, s);
  for (auto& [i, m] : xf) d.SetTransformIndex(i, m);
  if (hasVP) d.vp_ = vp;
  if (hasMat) d.mat_ = mat;
  for (auto& [i, l] : lights) {
    Device::Light& dl = d.lights_[i];
    if (l.hasLight) dl.light = l.light, dl.set = true;
    if (l.hasEnable) dl.enabled = l.enable;
  }
  for (auto& [i, p] : clip) std::memcpy(d.clip_[i], p.data(), sizeof(float) * 4);
}

// Refreshes the values of states the block already holds and adds no new ones, so a block recorded
// with two render states still has two afterwards.
void StateBlock::Capture(Device& d) {
  listsValid = false;
  for (auto& [s, v] : rs) v = d.rs_[s];
  for (auto& [k, v] : tss) v = d.tss_[k.first][k.second];
  for (auto& [stage, s] : tex) {
    Surface* cur = d.tex_[stage];
    // The new reference is taken before the old one is dropped, so the count cannot reach zero in
    // between when both are the same surface.
    if (cur) cur->AddRef();
    if (s) s->Release();
    s = cur;
  }
  for (auto& [i, m] : xf) m = d.xf_[i];
  if (hasVP) vp = d.vp_;
  if (hasMat) mat = d.mat_;
  for (auto& [i, l] : lights) {
    auto it = d.lights_.find(i);
    // A light the device has no entry for keeps the values the block already had.
    if (it == d.lights_.end()) continue;
    if (l.hasLight) l.light = it->second.light;
    if (l.hasEnable) l.enable = it->second.enabled;
  }
  for (auto& [i, p] : clip) std::memcpy(p.data(), d.clip_[i], sizeof(float) * 4);
}

HRESULT Device::BeginStateBlock() {
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  // From here until EndStateBlock the setters find recording_ set and write into this block,
  // leaving the device's state unchanged.
  recording_ = std::make_unique<StateBlock>();
  return D3D_OK;
}

HRESULT Device::EndStateBlock(DWORD* handle) {
  if (!recording_) return D3DERR_NOTINBEGINSTATEBLOCK;
  // A null handle is refused before the block is moved, so recording continues and the call can be
  // repeated.
  if (!handle) return DDERR_INVALIDPARAMS;
  DWORD h = nextBlock_++;
  // Moving the pointer out leaves recording_ null, which ends the recording and lets the setters
  // reach the device again.
  blocks_[h] = std::move(recording_);
  *handle = h;
  return D3D_OK;
}

HRESULT Device::ApplyStateBlock(DWORD handle) {
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return D3DERR_INVALIDSTATEBLOCK;
  it->second->Apply(*this);
  ++counters_.stateBlockApplies;
  return D3D_OK;
}

HRESULT Device::CaptureStateBlock(DWORD handle) {
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return D3DERR_INVALIDSTATEBLOCK;
  it->second->Capture(*this);
  return D3D_OK;
}

HRESULT Device::DeleteStateBlock(DWORD handle) {
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  // Erasing the entry destroys the block it owns. Handles come from a counter, so a deleted number
  // is not handed out again by the next creation.
  if (blocks_.erase(handle) == 0) return D3DERR_INVALIDSTATEBLOCK;
  return D3D_OK;
}

// Works in two steps: the loops enter a placeholder for each state the type covers, then Capture
// fills in the device's current values.
HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) {
  if (!handle) return DDERR_INVALIDPARAMS;
  if (recording_) return D3DERR_INBEGINSTATEBLOCK;
  if (type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE) return DDERR_INVALIDPARAMS;
  auto b = std::make_unique<StateBlock>();
  bool all = type == D3DSBT_ALL, pixel = type == D3DSBT_PIXELSTATE, vertex = type == D3DSBT_VERTEXSTATE;
  for (DWORD s = 1; s < QOR_D3D_RENDERSTATE_COUNT; ++s)
    if (all || (pixel && IsPixelRS(s)) || (vertex && IsVertexRS(s))) b->rs[s] = 0;
  for (DWORD st = 0; st < QOR_D3D_MAX_STAGES; ++st)
    for (DWORD s = 1; s <= D3DTSS_TEXTURETRANSFORMFLAGS; ++s)
      if (all || (pixel && !IsVertexTSS(s)) || (vertex && IsVertexTSS(s))) b->tss[{st, s}] = 0;
  if (all) {
    // Empty stages are included, so applying the block also unbinds textures that were set later.
    for (DWORD st = 0; st < QOR_D3D_MAX_STAGES; ++st) b->tex[st] = nullptr;
    // These are exactly the indices that TransformIndex accepts.
    for (DWORD i : {1u, 2u, 3u, 4u, 5u, 6u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u}) b->xf[i] = D3DMATRIX{};
    b->hasVP = b->hasMat = true;
    for (DWORD i = 0; i < 6; ++i) b->clip[i] = {};
  }
  // Only lights the device has now get an entry; one added later is left alone when the block is
  // applied or captured again. An entry without parameters contributes its enable flag alone.
  if (all || vertex)
    for (auto& [i, l] : lights_) {
      auto& rec = b->lights[i];
      rec.hasLight = l.set;
      rec.hasEnable = true;
    }
  // This must follow the loops above, because Capture reads only states that already have an
  // entry.
  b->Capture(*this);
  DWORD h = nextBlock_++;
  blocks_[h] = std::move(b);
  *handle = h;
  return D3D_OK;
}

}  // namespace qorplatform
