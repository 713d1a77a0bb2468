# The terrain library's folders in their layers (docs/conventions.md), checked
# over its sources:
#   cmake -DTERRAIN_SOURCE=<folder of the library> -P terrain_layers.cmake
# - a folder includes only the folders of its row below, never one above it
#   nor a header of the library's own folder, however the include is written
#   ("..." or <...>);
# - records/ names no record of a part above it (they keep their own beside it);
# - the frame's culling (module/frame_culling.h) is written by the render path
#   only (WriteCulling): the objects' culling reads it, so the objects' draw
#   follows the terrain's.
# Each fault is printed as "layer fault: <file>: <what>"; any fails the run.
# The exports, the console group, the teardown and the test hooks in the
# library's own folder may include any folder; test hooks may write the
# culling, as they set up what a frame would.
cmake_minimum_required(VERSION 3.25)
if(NOT TERRAIN_SOURCE OR NOT IS_DIRECTORY "${TERRAIN_SOURCE}")
  message(FATAL_ERROR "terrain_layers.cmake: TERRAIN_SOURCE names no folder: '${TERRAIN_SOURCE}'")
endif()

# Lowest first: each folder with the folders it may include.
set(layers records module query sight file objects render builder)
set(may_include_records "")
set(may_include_module records)
set(may_include_query records module)
set(may_include_sight records module query)
set(may_include_file records module query sight)
set(may_include_objects records module query sight file)
set(may_include_render records module query sight objects)
set(may_include_builder records module query sight)
# The parts' own records, which records/ never names.
set(part_records TerrainDrawing CellDrawing FragmentDrawing RoadDrawing DrawnSurface FrameCulling)
# Where the frame's culling may be written (besides test hooks).
set(culling_writers "^render/" "^module/frame_culling\\.(h|cpp)$")

set(faults "")
macro(fault file text)
  list(APPEND faults "layer fault: ${file}: ${text}")
endmacro()

file(GLOB_RECURSE files RELATIVE "${TERRAIN_SOURCE}" "${TERRAIN_SOURCE}/*.h" "${TERRAIN_SOURCE}/*.cpp")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "terrain_layers.cmake: no sources under ${TERRAIN_SOURCE}")
endif()
# The headers of the library's own folder (its teardown's), which no layer includes.
file(GLOB top_headers RELATIVE "${TERRAIN_SOURCE}" "${TERRAIN_SOURCE}/*.h")
foreach(f IN LISTS files)
  set(folder "")
  if(f MATCHES "^([^/]+)/")
    set(folder "${CMAKE_MATCH_1}")
    if(NOT folder IN_LIST layers)
      fault("${f}" "folder ${folder}/ is in no layer")
    endif()
  endif()
  # The lines that are not comments.
  file(STRINGS "${TERRAIN_SOURCE}/${f}" lines)
  list(FILTER lines EXCLUDE REGEX "^[ \t]*//")
  # Both spellings of an include ("..." and <...>) reach the library's
  # folders, as its own folder is on the include path.
  set(includes "${lines}")
  list(FILTER includes INCLUDE REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" named "${line}")
    if(named MATCHES "(^|/)\\.\\.(/|$)")
      fault("${f}" "includes ${named} through a parent folder")
    elseif(folder AND named MATCHES "^([^/]+)/" AND CMAKE_MATCH_1 IN_LIST layers)
      set(other "${CMAKE_MATCH_1}")
      if(NOT other STREQUAL folder AND NOT other IN_LIST may_include_${folder})
        list(JOIN may_include_${folder} "/, " below)
        fault("${f}" "includes ${named}: ${folder}/ may include only ${below}/")
      endif()
    elseif(folder AND named IN_LIST top_headers AND NOT EXISTS "${TERRAIN_SOURCE}/${folder}/${named}")
      # A name without a folder is looked for beside the file first, then in
      # the library's own folder, which is above every layer.
      fault("${f}" "includes ${named}, a header of the library's own folder, above every layer")
    endif()
  endforeach()
  if(folder STREQUAL "records")
    foreach(name IN LISTS part_records)
      set(naming "${lines}")
      list(FILTER naming INCLUDE REGEX "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|$)")
      if(naming)
        fault("${f}" "names ${name}, a record of a part above records/")
      endif()
    endforeach()
  endif()
  set(writes "${lines}")
  list(FILTER writes INCLUDE REGEX "(^|[^A-Za-z0-9_])WriteCulling[ \t]*\\(")
  if(writes AND NOT f MATCHES "_test_hooks\\.cpp$")
    set(writer FALSE)
    foreach(pattern IN LISTS culling_writers)
      if(f MATCHES "${pattern}")
        set(writer TRUE)
      endif()
    endforeach()
    if(NOT writer)
      fault("${f}" "writes the frame's culling (WriteCulling), which only render/ writes")
    endif()
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message("${text}")
  message(FATAL_ERROR "terrain_layers.cmake: the terrain's folders break their layers (docs/conventions.md)")
endif()
list(LENGTH files count)
message(STATUS "terrain_layers.cmake: ${count} files keep their layers")
