#pragma once
// The file layer: Win32-shaped file calls over the Linux file system. Paths come
// in the modules' backslash form; every component is matched without regard to
// case. A handle is pointer-sized; the invalid handle is -1.
#include "qor/platform/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

QORPLATFORM_API void qorOpenFolder(const char* folder);
QORPLATFORM_API void qorCloseFolder();
QORPLATFORM_API HANDLE qorCreateFile(const char* name, DWORD access, DWORD share, void* security,
                                     DWORD disposition, DWORD flags, HANDLE templateFile);
QORPLATFORM_API BOOL qorReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void* overlapped);
QORPLATFORM_API BOOL qorWriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* done, void* overlapped);
QORPLATFORM_API BOOL qorCloseHandle(HANDLE file);
QORPLATFORM_API DWORD qorSetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method);
QORPLATFORM_API DWORD qorGetFileSize(HANDLE file, DWORD* high);
QORPLATFORM_API DWORD qorGetFileAttributes(const char* name);
QORPLATFORM_API DWORD qorSearchPath(const char* folders, const char* name, const char* extension, DWORD length,
                                    char* buffer, char** filePart);
QORPLATFORM_API BOOL qorFileIO_IsZip(HANDLE file);
