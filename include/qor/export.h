#pragma once
// Marks a function or datum as part of a library's exported interface. Everything
// else in the engine's libraries is hidden.
#define QOR_EXPORT __attribute__((visibility("default")))
#define QOR_EXTERN_C extern "C" QOR_EXPORT
