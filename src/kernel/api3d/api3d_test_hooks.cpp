// Test hooks of the texture layer (include/qor/kernel/api3d_test.h).
#include <cstdlib>

#include "api3d_internal.h"
#include "qor/kernel/api3d_test.h"

// Lets tests drop the search path with its listings and finds, refused while the layer is
// initialised, and count the listings and finds now kept.
HRESULT qor3DAPITest_ClearTexturePath() {
  qor3dapi::FinderState& state = qor3dapi::State();
  if (state.initialized) return E_FAIL;
  std::free(state.searchPath);
  state.searchPath = nullptr;
  qor3dapi::ForgetListings();
  return S_OK;
}

size_t qor3DAPITest_KeptListings() { return qor3dapi::State().listings.size(); }
size_t qor3DAPITest_KeptFinds() { return qor3dapi::State().finds.size(); }
