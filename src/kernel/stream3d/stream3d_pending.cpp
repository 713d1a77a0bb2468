// Placeholder 3D stream until the batcher lands.
#include "qor/kernel/stream3d.h"

HRESULT qor3DStream_Initialize() { return S_OK; }
HRESULT qor3DStream_Finalize() { return S_OK; }
HRESULT qor3DStream_Render() { return S_OK; }
