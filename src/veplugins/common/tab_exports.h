#pragma once
// The exports every tab plug-in shares: its names, a bitmap, and the page
// exports forwarding to the plug-in's page (namespace ns: CreatePage,
// DestroyPage, and for tabs with data LoadPage and SavePage).
#include <cstdio>

#include "qor/veplugins/veplugin.h"

QORVE_TAB_EXPORTS(QORVE_DECLARE_TAB)

#define QORVE_TAB_NAMES(tabName, objectName)          \
  int32_t qorVETab_GetTabName(char* out) {            \
    std::snprintf(out, 32, "%s", tabName);            \
    return 0;                                         \
  }                                                   \
  int32_t qorVETab_GetObjectName(char* out) {         \
    std::snprintf(out, 32, "%s", objectName);         \
    return 0;                                         \
  }                                                   \
  /* No bitmap model on this platform yet: null. */   \
  int32_t qorVETab_GetBitmap(void** out) {            \
    if (out) *out = nullptr;                          \
    return 0;                                         \
  }

#define QORVE_TAB_PAGE(ns)                                          \
  int32_t qorVETab_CreateDialog(HWND parent, HWND* out) {           \
    return ns::CreatePage(parent, out) ? 0 : E_FAIL;                \
  }                                                                 \
  int32_t qorVETab_DestroyDialog() {                                \
    ns::DestroyPage();                                              \
    return 0;                                                       \
  }

#define QORVE_TAB_DATA(ns)                                          \
  int32_t qorVETab_LoadData(void* data, uint32_t size) {            \
    ns::LoadPage(data, size);                                       \
    return 0;                                                       \
  }                                                                 \
  int32_t qorVETab_SaveData(void** data, int32_t* size) {           \
    return ns::SavePage(data, size) ? 0 : E_FAIL;                   \
  }
