// Placeholder particle calls until the particle library lands: no particle
// system exists yet, so there is nothing to prepare or draw.
#include "qor/model/particle.h"

HRESULT qorParticle_PrepareToRender() { return S_OK; }
HRESULT qorParticle_RenderParticle(void* particleSystem) { return particleSystem ? S_OK : E_FAIL; }
HRESULT qorParticle_CloseHandle(void* particleSystem) { return particleSystem ? S_OK : E_FAIL; }
