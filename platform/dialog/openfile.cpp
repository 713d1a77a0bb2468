// The common open-file dialog: answered by the hook of the program that shows
// pages, else cancelled at once (nothing may wait for a user headless).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "qor/platform/dialog.h"
#include "system/system_internal.h"

namespace {
std::atomic<QorOpenFileNameHook> g_hook{nullptr};

// Offset of the character after the last separator, and of the extension
// (after the last dot of the file name; 0 when it has none).
void SetOffsets(OPENFILENAMEA* r, const char* path, size_t length) {
  size_t name = 0;
  for (size_t i = 0; i < length; ++i)
    if (path[i] == '\\' || path[i] == '/') name = i + 1;
  size_t ext = 0;
  for (size_t i = name; i < length; ++i)
    if (path[i] == '.') ext = i + 1;
  r->nFileOffset = (WORD)(name > 0xFFFF ? 0xFFFF : name);
  r->nFileExtension = (WORD)(ext > 0xFFFF ? 0 : ext);
}
}  // namespace

void qorDialog_SetOpenFileNameHook(QorOpenFileNameHook hook) { g_hook = hook; }

BOOL GetOpenFileNameA(OPENFILENAMEA* request) {
  if (!request || !request->lpstrFile || request->nMaxFile == 0) {
    qorplatform::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  QorOpenFileNameHook hook = g_hook.load();
  if (!hook) {
    if (qorSystem_IsHeadless()) std::fprintf(stderr, "GetOpenFileName: no file chooser here; cancelled\n");
    return FALSE;
  }
  const char* chosen = hook(request);
  if (!chosen) return FALSE;
  size_t length = std::strlen(chosen);
  if (length + 1 > request->nMaxFile) {
    qorplatform::SetError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(request->lpstrFile, chosen, length + 1);
  SetOffsets(request, request->lpstrFile, length);
  if (request->lpstrFileTitle && request->nMaxFileTitle > 0) {
    const char* title = request->lpstrFile + request->nFileOffset;
    size_t n = std::min(std::strlen(title), (size_t)request->nMaxFileTitle - 1);
    std::memcpy(request->lpstrFileTitle, title, n);
    request->lpstrFileTitle[n] = 0;
  }
  return TRUE;
}
