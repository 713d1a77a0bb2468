#pragma once
// Dialogs, bitmaps and the common open-file dialog, by their Win32 names.
//
// A dialog here is retained: CreateDialogParamA builds a page from a dialog
// template that a module carries as a resource, and the page keeps the text of
// every control. The page procedure is called exactly as on Windows
// (WM_INITDIALOG once, then WM_COMMAND with the control id in the low word of
// wParam), so a plug-in's page code reads as it would there, and it runs, and
// is tested, with no display at all. Whatever draws a page (the vehicle
// editor's window) reads the controls through the qorDialog_* queries below
// and feeds edits and clicks back through SetDlgItemTextA and WM_COMMAND.
//
// Templates and bitmaps are registered through the resource registrar of
// qor/platform/system.h under RT_DIALOG and RT_BITMAP:
//
//   static const QorDialogItem kItems[] = {
//     {QORDLG_EDIT, 1001, 10, 10, 60, 12, 0, ""},
//     {QORDLG_BUTTON, 1006, 10, 30, 60, 14, 0, "Reset to defaults"}};
//   static const QorDialogTemplate kPage = {QOR_DIALOG_TAG, 108, 513, WS_CHILD, "", "MS Sans Serif", 8,
//                                           2, kItems};
//   static QorResourceRegistrar page(&kPage, RT_DIALOG, MAKEINTRESOURCE(101), &kPage, sizeof kPage);
//
// Everything here runs on the main loop's thread. Pages are windows: IsWindow,
// GetWindowLongPtrA, SendMessageA, PostMessageA and DestroyWindow work on them,
// and a page goes when its parent window goes.
#include "qor/platform/system.h"

// ---------------------------------------------------------------- values
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_DIALOG MAKEINTRESOURCE(5)

#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111

// Notification codes (high word of WM_COMMAND's wParam).
#define BN_CLICKED 0
#define EN_CHANGE 0x0300

// Control styles a template may carry.
#define ES_MULTILINE 0x0004u
#define ES_READONLY 0x0800u
#define BS_DEFPUSHBUTTON 0x0001u

#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))

// The longest text a control keeps (characters, without the terminator);
// longer texts are cut there.
#define QOR_DIALOG_TEXT_MAX 32767

typedef intptr_t INT_PTR;
// A page procedure: TRUE when it handled the message.
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// A bitmap: an opaque handle that only this layer reads.
struct QorBitmapRec;
typedef QorBitmapRec* HBITMAP;

// ---------------------------------------------------------------- templates
enum QorDialogItemKind : WORD {
  QORDLG_STATIC = 1,    // a label
  QORDLG_EDIT = 2,      // a text field (ES_MULTILINE, ES_READONLY)
  QORDLG_BUTTON = 3,    // a push button (BS_DEFPUSHBUTTON); clicks send WM_COMMAND BN_CLICKED
  QORDLG_GROUPBOX = 4,  // a labelled frame around other items
};

// One control of a template. Positions and sizes are dialog units.
struct QorDialogItem {
  WORD kind;  // QorDialogItemKind
  WORD id;    // control id (labels and frames may share -1 = 0xFFFF)
  short x, y, cx, cy;
  DWORD style;
  const char* text;  // initial text or caption; null is empty
};

#define QOR_DIALOG_TAG 0x474C4451u  // "QDLG"

// A dialog template, registered as a resource of type RT_DIALOG whose size is
// sizeof(QorDialogTemplate). Size in dialog units.
struct QorDialogTemplate {
  DWORD tag;  // QOR_DIALOG_TAG
  short cx, cy;
  DWORD style;  // WS_CHILD, WS_VISIBLE, ...
  const char* caption;
  const char* fontName;
  WORD fontSize;
  WORD itemCount;  // at most 1,024
  const QorDialogItem* items;
};

#define QOR_BITMAP_TAG 0x504D4251u  // "QBMP"

// A bitmap resource of type RT_BITMAP whose size is sizeof(QorBitmapTemplate):
// width x height pixels, rows top to bottom, each pixel 0xAARRGGBB.
struct QorBitmapTemplate {
  DWORD tag;  // QOR_BITMAP_TAG
  WORD width, height;  // 1..4096 each
  const DWORD* pixels;
};

// ---------------------------------------------------------------- dialogs
// Builds a page from the dialog template named by templateName (an id through
// MAKEINTRESOURCE, or a name) among instance's resources, as a child of parent
// (null or a live window), and sends WM_INITDIALOG (lParam = initParam) to
// proc. Returns the page, or null when the template is missing or malformed,
// the parent is no window or proc is null.
QORPLATFORM_API HWND CreateDialogParamA(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC proc,
                                        LPARAM initParam);
// The control of a page with that id, as a window; null when none.
QORPLATFORM_API HWND GetDlgItem(HWND page, int id);
QORPLATFORM_API int GetDlgCtrlID(HWND control);
// Sets a control's text (cut at QOR_DIALOG_TEXT_MAX). FALSE when the page or
// control does not exist.
QORPLATFORM_API BOOL SetDlgItemTextA(HWND page, int id, const char* text);
// Copies at most size - 1 characters of a control's text into buffer and ends
// them with a zero; returns the count copied. 0 (and an empty buffer when size
// > 0) when the page or control does not exist.
QORPLATFORM_API UINT GetDlgItemTextA(HWND page, int id, char* buffer, int size);
// A message for a control: WM_SETTEXT (lParam the text), WM_GETTEXT (wParam
// the buffer size, lParam the buffer) and WM_GETTEXTLENGTH reach its text; any
// other message answers 0.
QORPLATFORM_API LRESULT SendDlgItemMessageA(HWND page, int id, UINT message, WPARAM wParam, LPARAM lParam);

inline HWND CreateDialogParam(HINSTANCE i, const char* t, HWND p, DLGPROC d, LPARAM l) {
  return CreateDialogParamA(i, t, p, d, l);
}
inline HWND CreateDialogA(HINSTANCE i, const char* t, HWND p, DLGPROC d) { return CreateDialogParamA(i, t, p, d, 0); }
inline HWND CreateDialog(HINSTANCE i, const char* t, HWND p, DLGPROC d) { return CreateDialogParamA(i, t, p, d, 0); }
inline BOOL SetDlgItemText(HWND p, int id, const char* t) { return SetDlgItemTextA(p, id, t); }
inline UINT GetDlgItemText(HWND p, int id, char* b, int n) { return GetDlgItemTextA(p, id, b, n); }

// ---------------------------------------------------------------- bitmaps
#define IMAGE_BITMAP 0
#define LR_DEFAULTCOLOR 0x0000u

// Loads a bitmap resource (RT_BITMAP) of the module. Null when it is missing
// or malformed. Free it with DeleteObject.
QORPLATFORM_API HBITMAP LoadBitmapA(HINSTANCE instance, const char* name);
// IMAGE_BITMAP only (width and height 0: the bitmap's own size); as LoadBitmapA.
QORPLATFORM_API HANDLE LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags);
// Frees a bitmap; FALSE for anything that is no live bitmap.
QORPLATFORM_API BOOL DeleteObject(HBITMAP bitmap);
// The size and pixels (0xAARRGGBB, rows top to bottom) of a live bitmap, for a
// host that draws it; FALSE for anything else. The pixels stay valid until
// DeleteObject.
QORPLATFORM_API BOOL qorDialog_GetBitmap(HBITMAP bitmap, int* width, int* height, const DWORD** pixels);
inline HBITMAP LoadBitmap(HINSTANCE i, const char* n) { return LoadBitmapA(i, n); }
inline HANDLE LoadImage(HINSTANCE i, const char* n, UINT t, int cx, int cy, UINT f) {
  return LoadImageA(i, n, t, cx, cy, f);
}

// ---------------------------------------------------------------- open-file dialog
#define OFN_READONLY 0x00000001u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_EXPLORER 0x00080000u

struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  const char* lpstrFilter;  // pairs of zero-ended texts, ended by an empty text
  char* lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based
  char* lpstrFile;     // in: the start path; out: the chosen path
  DWORD nMaxFile;      // characters of lpstrFile, terminator included
  char* lpstrFileTitle;
  DWORD nMaxFileTitle;
  const char* lpstrInitialDir;
  const char* lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  const char* lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  const char* lpTemplateName;
};
typedef OPENFILENAMEA OPENFILENAME;

// Answers an open-file dialog: returns the chosen path, or null when the user
// cancelled. The text must stay valid until the hook is called again.
typedef const char* (*QorOpenFileNameHook)(const OPENFILENAMEA* request);

// Asks the installed hook for a file. Without a hook (headless, or a program
// that shows no file chooser) the dialog counts as cancelled: FALSE at once.
// A chosen path that does not fit lpstrFile is refused (FALSE) and lpstrFile
// keeps its start path. On success nFileOffset and nFileExtension are set.
QORPLATFORM_API BOOL GetOpenFileNameA(OPENFILENAMEA* request);
inline BOOL GetOpenFileName(OPENFILENAMEA* r) { return GetOpenFileNameA(r); }

// ---------------------------------------------------------------- hosts of pages
// A program that draws pages (the vehicle editor's window) answers the
// open-file dialog and message boxes itself; null removes a hook. Message
// boxes answer with what the hook returns.
QORPLATFORM_API void qorDialog_SetOpenFileNameHook(QorOpenFileNameHook hook);
QORPLATFORM_API void qorDialog_SetMessageBoxHook(QorMessageBoxHook hook);

// What a host reads to draw a page. Texts point into the page and stay valid
// until the control's text changes or the page goes.
struct QorDialogItemInfo {
  WORD kind;  // QorDialogItemKind
  int id;
  short x, y, cx, cy;  // dialog units
  DWORD style;
  const char* text;
};
struct QorDialogInfo {
  short cx, cy;  // dialog units
  const char* caption;
  const char* fontName;
  WORD fontSize;
  int itemCount;
  HWND parent;
};
// FALSE when page is no page.
QORPLATFORM_API BOOL qorDialog_GetInfo(HWND page, QorDialogInfo* info);
// FALSE when page is no page or index is outside 0..itemCount-1.
QORPLATFORM_API BOOL qorDialog_GetItem(HWND page, int index, QorDialogItemInfo* info);
// The pages whose parent is parent, oldest first: writes up to max and returns
// how many there are.
QORPLATFORM_API int qorDialog_PagesOf(HWND parent, HWND* pages, int max);
