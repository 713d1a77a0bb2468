// The world library's door to the device (see world_device.h).
#include "world_device.h"

namespace qorworld {

// Borrows the device's blending for one shadow draw: WorldShadowCallback calls this, draws the
// spot, then hands the same struct to EndShadowStates.
void BeginShadowStates(ShadowStates* saved) {
  IDirect3DDevice7* d = g_pD3DDev;
  if (!d) return;
  // All nine reads come before the first write, otherwise the struct would hold the shadow's own
  // values and the restore would change nothing.
  d->GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &saved->blend);
  d->GetRenderState(D3DRENDERSTATE_SRCBLEND, &saved->source);
  d->GetRenderState(D3DRENDERSTATE_DESTBLEND, &saved->destination);
  d->GetTextureStageState(0, D3DTSS_COLOROP, &saved->colourOp);
  d->GetTextureStageState(0, D3DTSS_COLORARG1, &saved->colourArg1);
  d->GetTextureStageState(0, D3DTSS_COLORARG2, &saved->colourArg2);
  d->GetTextureStageState(0, D3DTSS_ALPHAOP, &saved->alphaOp);
  d->GetTextureStageState(0, D3DTSS_ALPHAARG1, &saved->alphaArg1);
  d->GetTextureStageState(0, D3DTSS_ALPHAARG2, &saved->alphaArg2);
  d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  // Source alpha weights the spot and its inverse the ground: black at alpha 128 of 255 turns a
  // ground value of 200 into about 100, and alpha 0 leaves it at 200.
  d->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // Alpha is multiplied too, so the texture's alpha shapes the spot while the diffuse alpha caps
  // its darkness.
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// Expects a struct filled by BeginShadowStates on this device, since its fields are written back
// unchecked.
void EndShadowStates(const ShadowStates& saved) {
  IDirect3DDevice7* d = g_pD3DDev;
  if (!d) return;
  d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, saved.blend);
  d->SetRenderState(D3DRENDERSTATE_SRCBLEND, saved.source);
  d->SetRenderState(D3DRENDERSTATE_DESTBLEND, saved.destination);
  // Only stage 0's operations and arguments are restored; the texture bound there is neither saved
  // nor changed here.
  d->SetTextureStageState(0, D3DTSS_COLOROP, saved.colourOp);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, saved.colourArg1);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, saved.colourArg2);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, saved.alphaOp);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, saved.alphaArg1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, saved.alphaArg2);
}

}  // namespace qorworld
