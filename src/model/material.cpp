// Materials and their texture maps: file record, textures, apply and reset
// around a subset's draw, key tracks, frame animation and scrolling, clone.
#include <cmath>
#include <cstring>

#include "model_internal.h"
#include "qor/platform/system.h"

namespace {

// What Apply replaced on each stage besides the texture, for Reset.
struct StageSave {
  // Held per stage for the whole module, not per material: each Apply needs its Reset before
  // another Apply touches the same stage, or the first saved values are lost.
  uint32_t transformFlags = 0;
  D3DMATRIX transform = {};
  bool transformSaved = false;
};
StageSave g_stageSave[kMaxMaps];

// Finds the pair of keys around the looped clock and hands them to out with the blend fraction. A
// missing or empty track never calls out, so the value it would drive stays as it was.
template <class K, class Out>
void EvaluateTrack(const K* keys, uint32_t count, float clock, int* cursor, Out out) {
  if (!keys || count == 0) return;
  float u = LoopedTime(clock, keys[0].time, keys[count - 1].time, count);
  float f;
  uint32_t i = FindKey(keys, count, u, cursor, &f);
  // A negative fraction means there is no following key to blend with; reading keys[i + 1] could
  // then run past the array.
  if (f < 0.0f)
    out(keys[i], keys[i], 0.0f);
  else
    out(keys[i], keys[i + 1], f);
}

float Lerp(float a, float b, float f) { return a + (b - a) * f; }

}  // namespace

// ---- texture maps -------------------------------------------------------------------

HRESULT TextureMap::CreateTextures() {
  // Frames that already have a texture or have no name are skipped, so this can be called again to
  // fill in just what is missing, as LoadTextures does after UnloadTextures.
  for (uint32_t f = 0; f < h.frameCount; ++f) {
    if (!names || !textures || names[f][0] == 0 || textures[f]) continue;
    bool done = false;
    if (h.fadeMipMaps) {
      // The faded chain is built from a temporary texture, which is destroyed once textures[f] has
      // been made from it. If either step fails, the plain creation below is tried instead.
      TextureHandle first = nullptr;
      if (SUCCEEDED(TexCreate(names[f], &first, 1, 1)) && first) {
        done = SUCCEEDED(TexFadeMipMaps(first, h.fade1, h.fade2, &textures[f], h.preferredFormat)) &&
               textures[f] != nullptr;
        TexDestroy(&first);
      }
    }
    if (!done && FAILED(TexCreate(names[f], &textures[f], h.preferredFormat, int(h.generateMipMaps))))
      textures[f] = nullptr;
  }
  return S_OK;
}

// The names and the handle array stay, so CreateTextures can load the same frames again.
HRESULT TextureMap::DestroyTextures() {
  if (!textures) return S_OK;
  for (uint32_t f = 0; f < h.frameCount; ++f) {
    if (textures[f]) TexDestroy(&textures[f]);
    textures[f] = nullptr;
  }
  return S_OK;
}

void TextureMap::Free() {
  // The textures must go first: their handles are found through the array freed below.
  DestroyTextures();
  FreeArray(names), names = nullptr;
  FreeArray(textures), textures = nullptr;
  FreeArray(stageStates), stageStates = nullptr;
}

// ---- material -------------------------------------------------------------------------

Material::~Material() {
  if (maps)
    for (uint32_t m = 0; m < h.mapCount; ++m) maps[m].Free();
  delete[] maps;
  FreeArray(renderStates);
  FreeKeys();
}

void Material::FreeKeys() {
  for (auto& k : colorKeys) FreeArray(k), k = nullptr;
  FreeArray(selfIllumKeys), selfIllumKeys = nullptr;
  FreeArray(opacityKeys), opacityKeys = nullptr;
  // The counts are cleared along with the arrays, and the clock and cursors start over, since a
  // cursor into the old keys could lie past the end of new ones.
  keys = KeyBlock{};
  lastTick = 0, clock = 0.0f;
  for (auto& c : cursors) c = 0;
}

// Read depends on this exact order: header, render states, the optional key block with its tracks,
// then each map with its names and stage states. A state record is three 32-bit words, a colour
// key five and a float key two.
HRESULT Material::Write(HANDLE file) {
  if (FAILED(WriteRecord(file, h))) return E_FAIL;
  if (FAILED(WriteWords(file, renderStates, h.renderStateCount * 3))) return E_FAIL;
  if (h.keyTracks) {
    if (FAILED(WriteRecord(file, keys))) return E_FAIL;
    for (int k = 0; k < 4; ++k)
      if (FAILED(WriteWords(file, colorKeys[k], keys.counts[k] * 5))) return E_FAIL;
    if (FAILED(WriteWords(file, selfIllumKeys, keys.counts[kSelfIllum] * 2))) return E_FAIL;
    if (FAILED(WriteWords(file, opacityKeys, keys.counts[kOpacity] * 2))) return E_FAIL;
  }
  for (uint32_t m = 0; m < h.mapCount; ++m) {
    TextureMap& map = maps[m];
    if (FAILED(WriteRecord(file, map.h))) return E_FAIL;
    if (FAILED(WriteBytes(file, map.names, map.h.frameCount * kNameSize))) return E_FAIL;
    if (FAILED(WriteWords(file, map.stageStates, map.h.stageStateCount * 3))) return E_FAIL;
  }
  return S_OK;
}

HRESULT Material::Read(HANDLE file) {
  if (FAILED(ReadRecord(file, h))) return E_FAIL;
  if (!NameTerminated(h.name, kNameSize, "a material name")) return E_FAIL;
  uint32_t mapCount = h.mapCount;
  h.mapCount = 0;  // counts only the maps that exist until they are read
  if (mapCount > kMaxMaps) return ReadError("material \"%s\" has %u maps, more than %u stages", h.name, mapCount, kMaxMaps);
  // A count returns to the header only once its array has been read, so a read that fails halfway
  // leaves no count that promises records which are not there.
  uint32_t stateCount = h.renderStateCount;
  h.renderStateCount = 0;
  if (FAILED(ReadArray(file, &renderStates, stateCount, "render states"))) return E_FAIL;
  h.renderStateCount = stateCount;
  if (h.keyTracks) {
    FreeKeys();
    // The counts are read into a local block and copied over track by track, for the same reason
    // as the render state count.
    KeyBlock block;
    if (FAILED(ReadRecord(file, block))) return E_FAIL;
    for (int k = 0; k < 4; ++k) {
      if (FAILED(ReadArray(file, &colorKeys[k], block.counts[k], "colour keys"))) return E_FAIL;
      keys.counts[k] = block.counts[k];
    }
    if (FAILED(ReadArray(file, &selfIllumKeys, block.counts[kSelfIllum], "self-illumination keys"))) return E_FAIL;
    keys.counts[kSelfIllum] = block.counts[kSelfIllum];
    if (FAILED(ReadArray(file, &opacityKeys, block.counts[kOpacity], "opacity keys"))) return E_FAIL;
    keys = block;
  }
  return ReadEntries(file, &maps, mapCount, &h.mapCount, "texture maps", [&](TextureMap& map) -> HRESULT {
    // Both counts are set to 0 until their arrays exist, because Free walks the textures by
    // frameCount even after a failed read.
    uint32_t frames = map.h.frameCount, stages = map.h.stageStateCount;
    map.h.frameCount = map.h.stageStateCount = 0;
    if (frames) {
      if (!FitsInFile(file, frames, kNameSize, "frame names")) return E_FAIL;
      map.names = static_cast<char(*)[kNameSize]>(AllocArray(frames, kNameSize));
      map.textures = static_cast<TextureHandle*>(AllocArray(frames, sizeof(TextureHandle)));
      if (!map.names || !map.textures) return ReadError("frame names: out of memory");
      map.h.frameCount = frames;
      if (FAILED(ReadBytes(file, map.names, frames * kNameSize))) return E_FAIL;
      for (uint32_t f = 0; f < frames; ++f)
        if (!NameTerminated(map.names[f], kNameSize, "a frame name")) return E_FAIL;
    }
    // Whole milliseconds per frame: a rate of 30 gives 33. A rate of 0 gives 0, and Apply then
    // leaves the frame alone.
    map.h.framePeriod = map.h.frameRate ? 1000 / map.h.frameRate : 0;
    // Tick values in the file belong to the run that wrote it and mean nothing against the present
    // tick count.
    map.h.lastChange = map.h.currentFrame = map.h.lastScroll = 0;
    if (FAILED(ReadArray(file, &map.stageStates, stages, "stage states"))) return E_FAIL;
    map.h.stageStateCount = stages;
    // Runs last because it needs the names and the frame count; a frame whose texture can't be
    // made stays null and doesn't fail the read.
    map.CreateTextures();
    return S_OK;
  });
}

ModelObject* Material::Clone() {
  Material* copy = new Material;
  copy->h = h;
  if (h.renderStateCount && renderStates) {
    copy->renderStates = static_cast<StateRecord*>(AllocArray(h.renderStateCount, sizeof(StateRecord)));
    if (copy->renderStates) std::memcpy(copy->renderStates, renderStates, h.renderStateCount * sizeof(StateRecord));
  }
  if (h.mapCount) copy->maps = new TextureMap[h.mapCount];
  for (uint32_t m = 0; m < h.mapCount; ++m) {
    const TextureMap& from = maps[m];
    TextureMap& to = copy->maps[m];
    to.h = from.h;
    uint32_t frames = from.h.frameCount;
    if (frames) {
      to.names = static_cast<char(*)[kNameSize]>(AllocArray(frames, kNameSize));
      to.textures = static_cast<TextureHandle*>(AllocArray(frames, sizeof(TextureHandle)));
      if (to.names && from.names) std::memcpy(to.names, from.names, frames * kNameSize);
      for (uint32_t f = 0; to.textures && from.textures && f < frames; ++f) {
        to.textures[f] = from.textures[f];
        // Textures are shared with the source, not loaded again, so each handle gets a reference
        // for the copy's own DestroyTextures to give up.
        if (to.textures[f]) TexAddRef(to.textures[f]);
      }
    }
    if (from.h.stageStateCount && from.stageStates) {
      to.stageStates = static_cast<StateRecord*>(AllocArray(from.h.stageStateCount, sizeof(StateRecord)));
      if (to.stageStates)
        std::memcpy(to.stageStates, from.stageStates, from.h.stageStateCount * sizeof(StateRecord));
    }
  }
  return copy;
}

HRESULT Material::LoadTextures() {
  for (uint32_t m = 0; maps && m < h.mapCount; ++m) maps[m].CreateTextures();
  return S_OK;
}

HRESULT Material::UnloadTextures() {
  for (uint32_t m = 0; maps && m < h.mapCount; ++m) maps[m].DestroyTextures();
  return S_OK;
}

namespace {
// Maps past the device's stage limit are not applied: 3 maps on 2 stages use the first 2. Apply
// and Reset both count this way, so the limit must not change between them.
uint32_t StageCount(const Material& m) {
  int limit = State().maxStages;
  if (limit < 0) limit = 0;
  return m.h.mapCount < uint32_t(limit) ? m.h.mapCount : uint32_t(limit);
}
}  // namespace

// Sets the device up for one draw and saves what it replaces; Reset undoes it and must run under
// the same module switches. setMaterial is 0 for unlit draws, which also leaves the key tracks and
// their clock where they are.
void Material::Apply(int setMaterial) {
  ModuleState& st = State();
  if (st.materialsEnabled) {
    if (setMaterial) {
      if (h.keyTracks) {
        // The step is taken even while animation is paused, so the paused time is not added in one
        // jump when it resumes.
        float dt = StepSeconds(&lastTick);
        if (st.animationAdvance) clock += dt;
        D3DCOLORVALUE* colours[4] = {&h.material.diffuse, &h.material.ambient, &h.material.specular,
                                     &h.material.emissive};
        for (int k = 0; k < 4; ++k)
          EvaluateTrack(colorKeys[k], keys.counts[k], clock, &cursors[k],
                        [&](const ColorKey& a, const ColorKey& b, float f) {
                          *colours[k] = {Lerp(a.r, b.r, f), Lerp(a.g, b.g, f), Lerp(a.b, b.b, f), Lerp(a.a, b.a, f)};
                        });
        // Comes after the colour tracks because it scales the diffuse colour just worked out, and
        // it replaces any emissive colour they set: diffuse 0.8 at a value of 0.5 glows at 0.4.
        EvaluateTrack(selfIllumKeys, keys.counts[kSelfIllum], clock, &cursors[4],
                      [&](const FloatKey& a, const FloatKey& b, float f) {
                        float v = Lerp(a.value, b.value, f);
                        const D3DCOLORVALUE& d = h.material.diffuse;
                        h.material.emissive = {d.r * v, d.g * v, d.b * v, d.a * v};
                      });
        // Runs last so that it overrides the alpha of the diffuse track.
        EvaluateTrack(opacityKeys, keys.counts[kOpacity], clock, &cursors[5],
                      [&](const FloatKey& a, const FloatKey& b, float f) {
                        h.material.diffuse.a = Lerp(a.value, b.value, f);
                      });
      }
      if (st.opacity >= 1.0f) {
        DevSetMaterial(&h.material);
      } else {
        // The opacity is applied to a copy; scaling the stored material would fade it further with
        // every draw.
        D3DMATERIAL7 faded = h.material;
        faded.diffuse.a *= st.opacity;
        DevSetMaterial(&faded);
      }
    }
    for (uint32_t i = 0; i < h.renderStateCount; ++i) {
      StateRecord& r = renderStates[i];
      // The old value is kept in the record itself, for Reset to put back.
      r.saved = DevGetRenderState(r.state);
      DevSetRenderState(r.state, r.value);
    }
  }
  if (!st.mapsEnabled) return;
  uint32_t stages = StageCount(*this);
  for (uint32_t s = 0; s < stages; ++s) {
    TextureMap& map = maps[s];
    // The texture reference obtained here is held until Reset releases it.
    st.savedTextures[s] = TexGet(s);
    TextureHandle texture = nullptr;
    if (map.h.frameCount && map.textures) {
      if (map.h.frameRate) {
        uint32_t now = GetTickCount();
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps to 0. At
        // most one frame is advanced per call, however long the gap: with a period of 33, both 34
        // ms and 500 ms move on by one.
        if (uint32_t(now - map.h.lastChange) > map.h.framePeriod) {
          map.h.lastChange = now;
          if (++map.h.currentFrame >= map.h.frameCount) map.h.currentFrame = 0;
        }
      }
      // Also catches a current frame that is out of range when there is no frame rate, before it
      // is used as an index.
      if (map.h.currentFrame >= map.h.frameCount) map.h.currentFrame = 0;
      texture = map.textures[map.h.currentFrame];
    }
    if (st.texturesEnabled) TexSet(s, texture);
    StageSave& save = g_stageSave[s];
    // Saved only if this map changes the matrix, and before the stage states below, which may set
    // the transform flags.
    save.transformSaved = map.h.textureMatrixFlag || map.h.scrolling;
    if (save.transformSaved) {
      save.transformFlags = DevGetStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS);
      DevGetTransform(D3DTRANSFORMSTATE_TEXTURE0 + s, &save.transform);
    }
    if (map.h.textureMatrixFlag) DevSetTransform(D3DTRANSFORMSTATE_TEXTURE0 + s, &map.h.textureMatrix);
    if (map.h.scrolling) {
      float dt = StepSeconds(&map.h.lastScroll);
      map.h.uOffset += dt * map.h.uSpeed;
      // Dropping the whole part keeps the offset small and precise; on a repeating texture it
      // can't be seen, as 1.25 and 0.25 show the same place. The sign is kept: -1.25 becomes
      // -0.25.
      map.h.uOffset -= std::trunc(map.h.uOffset);
      map.h.vOffset += dt * map.h.vSpeed;
      map.h.vOffset -= std::trunc(map.h.vOffset);
      map.h.angle += dt * map.h.rotationSpeed;
      float c = std::cos(map.h.angle), sn = std::sin(map.h.angle);
      D3DMATRIX& t = map.h.textureMatrix;
      t._11 = c * map.h.uScale;
      t._12 = -sn * map.h.vScale;
      t._21 = sn * map.h.uScale;
      t._22 = c * map.h.vScale;
      // Moves the centre of rotation to the middle of the texture: with scales of 1 and no offset,
      // (0.5, 0.5) maps to itself at any angle. Two-component coordinates take their translation
      // from the third row.
      t._31 = 0.5f - (c + sn) * 0.5f + map.h.uOffset;
      t._32 = 0.5f - (c - sn) * 0.5f + map.h.vOffset;
      DevSetTransform(D3DTRANSFORMSTATE_TEXTURE0 + s, &t);
    }
    for (uint32_t i = 0; i < map.h.stageStateCount; ++i) {
      StateRecord& r = map.stageStates[i];
      r.saved = DevGetStageState(s, r.state);
      DevSetStageState(s, r.state, r.value);
    }
  }
}

// Puts back textures, stage states, matrices and render states. The device material is not
// restored, so a later lit draw has to set its own.
void Material::Reset() {
  ModuleState& st = State();
  if (st.mapsEnabled) {
    uint32_t stages = StageCount(*this);
    for (uint32_t s = 0; s < stages; ++s) {
      TextureMap& map = maps[s];
      if (st.texturesEnabled) TexSet(s, st.savedTextures[s]);
      // Gives up the reference taken in Apply, even when texturing is off and the texture was
      // never replaced.
      TexRelease(st.savedTextures[s]);
      st.savedTextures[s] = nullptr;
      // Later records may have saved what earlier ones set: undo back to front.
      for (uint32_t i = map.h.stageStateCount; i-- > 0;)
        DevSetStageState(s, map.stageStates[i].state, map.stageStates[i].saved);
      StageSave& save = g_stageSave[s];
      // Written after the stage states, so the transform flags end at the value they had before
      // Apply.
      if (save.transformSaved) {
        DevSetTransform(D3DTRANSFORMSTATE_TEXTURE0 + s, &save.transform);
        DevSetStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, save.transformFlags);
        save.transformSaved = false;
      }
    }
  }
  if (st.materialsEnabled)
    for (uint32_t i = h.renderStateCount; i-- > 0;)
      DevSetRenderState(renderStates[i].state, renderStates[i].saved);
}
