#pragma once
// A state block of the device: a recorded or captured set of states. Only the
// entries present are applied.
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "device/internal.h"

namespace qorplatform {

struct StateBlock {
  struct LightRec {
    bool hasLight = false, hasEnable = false;
    D3DLIGHT7 light{};
    bool enable = false;
  };
  std::map<DWORD, DWORD> rs;
  std::map<std::pair<DWORD, DWORD>, DWORD> tss;
  std::map<DWORD, Surface*> tex;  // holds a reference on each texture
  std::map<DWORD, D3DMATRIX> xf;
  bool hasVP = false, hasMat = false;
  D3DVIEWPORT7 vp{};
  D3DMATERIAL7 mat{};
  std::map<DWORD, LightRec> lights;
  std::map<DWORD, std::array<float, 4>> clip;

  ~StateBlock() {
    for (auto& t : tex)
      if (t.second) t.second->Release();
  }
  void SetTex(DWORD stage, Surface* s) {
    if (s) s->AddRef();
    auto it = tex.find(stage);
    if (it != tex.end()) {
      if (it->second) it->second->Release();
      it->second = s;
    } else {
      tex[stage] = s;
    }
  }
  // The render and stage states in one flat list each, made on the first
  // apply after the maps changed: a block is applied far more often than it
  // is recorded or captured.
  std::vector<std::pair<DWORD, DWORD>> rsList;
  struct StageEntry {
    DWORD stage, state, value;
  };
  std::vector<StageEntry> tssList;
  bool listsValid = false;

  // Sets the device's states to the entries present.
  void Apply(Device& d);
  // Refreshes every entry present with the device's current value.
  void Capture(Device& d);
};

}  // namespace qorplatform
