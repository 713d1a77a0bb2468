#pragma once
// What a library of the engine exports, and how.
//
// Everything in the engine's libraries is hidden (-fvisibility=hidden) except
// what a public header marks for export. Each module defines its own macro from
// QOR_EXPORT in its public header (QORKERNEL_API, QORMODEL_API, ...).
//
// Two kinds of export:
//  - Engine exports (qorKernel_*, qorModel_*, GLPort_*, ...) are free C++
//    functions marked with the module's macro; several are overloaded, so they
//    keep C++ linkage:
//        QORKERNEL_API HRESULT qorKernel_SetFOV(float fov);
//  - Entry points that a library from outside the engine implements and the
//    engine looks up by name (the GUI library, the mission library, the
//    vehicle-editor plug-ins, the calculator) are extern "C", under exactly the
//    names their interface gives, so that dlsym finds them unmangled:
//        QOR_EXTERN_C HRESULT qorGUI_Initialize(...);
//
// Only C types cross a library boundary: no std::string, container or other
// standard-library type in an export's arguments or result. Text comes back as
// a const char* into the library's own storage (state at the export how long it
// stays valid) or is copied into a buffer the caller passes with its size.
//
// Functions that only tests call are not part of the shipping library: see
// cmake/Qor.cmake (files ending in "_test_hooks.cpp").
#define QOR_EXPORT __attribute__((visibility("default")))
#define QOR_EXTERN_C extern "C" QOR_EXPORT
