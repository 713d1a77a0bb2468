# Nothing but the platform's one message pump and one context maker
# (platform/system/display_end.cpp) reads SDL's events from the display or
# makes a GL context: the display's end knows a thread in SDL's reading of the
# events, and a context being made, only there. Checked over the sources:
#   cmake -DQOR_SOURCE=<folder> -P display_calls.cmake
# Each call elsewhere is printed as "display call: <file>:<line>: <call>";
# any fails the run. Comments are not calls. SDL_PeepEvents, which only takes
# what the pump queued, may be called anywhere.
cmake_minimum_required(VERSION 3.25)
if(NOT QOR_SOURCE OR NOT IS_DIRECTORY "${QOR_SOURCE}")
  message(FATAL_ERROR "display_calls.cmake: QOR_SOURCE names no folder: '${QOR_SOURCE}'")
endif()
set(allowed "platform/system/display_end.cpp")
set(calls "SDL_PollEvent|SDL_WaitEvent|SDL_WaitEventTimeout|SDL_PumpEvents|SDL_GL_CreateContext")

set(globs)
foreach(folder src platform tools samples bench tests include)
  foreach(extension c cc cpp h hpp inl)
    list(APPEND globs "${QOR_SOURCE}/${folder}/*.${extension}")
  endforeach()
endforeach()
file(GLOB_RECURSE files RELATIVE "${QOR_SOURCE}" ${globs})
# The check's own faults are checked apart (a tree of their own).
list(FILTER files EXCLUDE REGEX "(^|/)display_call_faults/")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "display_calls.cmake: no sources under ${QOR_SOURCE}")
endif()
set(faults "")
foreach(f IN LISTS files)
  if(f IN_LIST allowed)
    continue()
  endif()
  file(READ "${QOR_SOURCE}/${f}" whole)
  if(NOT whole MATCHES "SDL_(PollEvent|WaitEvent|PumpEvents|GL_CreateContext)")
    continue()
  endif()
  file(STRINGS "${QOR_SOURCE}/${f}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "(^|[^A-Za-z0-9_])(${calls})([^A-Za-z0-9_]|$)")
      list(APPEND faults "display call: ${f}:${number}: ${CMAKE_MATCH_2}")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message("${text}")
  message(FATAL_ERROR "display_calls.cmake: SDL's events are read, or a GL context made, outside the platform's "
                      "pump and context maker (qorSystem_PumpSDLEvents, qorSystem_CreateGLContext)")
endif()
list(LENGTH files count)
message(STATUS "display_calls.cmake: ${count} files leave SDL's events and GL contexts to the platform")
