// Placeholder GL-like port until it lands.
#include "qor/kernel/glport.h"

namespace { int g_portReady = 0; }
HRESULT GLPort_Initialize() { g_portReady = 1; return S_OK; }
HRESULT GLPort_Finalize() { g_portReady = 0; return S_OK; }
int GLPort_InitializedOK() { return g_portReady; }
