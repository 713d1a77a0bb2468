#pragma once
// The particle library calls the model library makes while it draws particle
// holders. The particle systems themselves come with the particle library.
#include "qor/model/model.h"

// Prepares the particle library for this frame's particle draws.
QORMODEL_API HRESULT qorParticle_PrepareToRender();
// Draws one particle system at the device's world transform; E_FAIL for null.
QORMODEL_API HRESULT qorParticle_RenderParticle(void* particleSystem);
// Destroys a particle system; E_FAIL for null.
QORMODEL_API HRESULT qorParticle_CloseHandle(void* particleSystem);
