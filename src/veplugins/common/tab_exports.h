#pragma once
// The exports every tab plug-in shares: its names, a bitmap, and the page
// exports forwarding to the plug-in's page (namespace ns: CreatePage,
// DestroyPage, and for tabs with data LoadPage and SavePage).
#include <cstdio>

#include "common/tab_page.h"
#include "qor/veplugins/veplugin.h"

// The id of the tab's bitmap resource (136; the engine tab's is 102).
#ifndef QORVE_TAB_BITMAP
#define QORVE_TAB_BITMAP 136
#endif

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
  /* The tab's bitmap resource (an HBITMAP). */     \
  int32_t qorVETab_GetBitmap(void** out) {            \
    if (out) *out = LoadBitmapA(veplugin::ThisModule(), MAKEINTRESOURCE(QORVE_TAB_BITMAP)); \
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
