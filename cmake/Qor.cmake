# Shared helpers for the engine's modules.

# qor_module(<target> SOURCES ... [LIBS ...])
# A deliverable: a shared library in the program folder, exporting only what its
# headers mark with the module's export macro.
function(qor_module target)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC ${M_LIBS})
  string(TOUPPER ${target} upper)
  target_compile_definitions(${target} PRIVATE ${upper}_BUILD=1)
endfunction()

# qor_plugin(<target> <extension> SOURCES ... [LIBS ...])
# A plug-in library whose file ends in its own extension (".qorVEObject", ".qorVETab").
function(qor_plugin target ext)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "${ext}")
endfunction()

# qor_test(<name> SOURCES ... [LIBS ...])
# A GoogleTest program; each test is its own CTest case. Tests run headless:
# no message box blocks and SDL renders offscreen through Mesa.
# Suites whose name ends in "BadInput" are also run by the sanitizer build.
function(qor_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QOR_BIN_DIR})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${QOR_BIN_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QOR_HEADLESS=1;SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy"
               TIMEOUT 300)
endfunction()

# qor_bench(<name> SOURCES ... [LIBS ...])
function(qor_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QOR_BIN_DIR}/bench)
endfunction()

# Adds every listed sub-folder that exists, so modules join the build as they land.
macro(qor_subdirs)
  foreach(d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endmacro()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
macro(qor_all_subdirs)
  file(GLOB _qor_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _qor_children)
  foreach(_c ${_qor_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_c} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_c}/CMakeLists.txt)
      add_subdirectory(${_c})
    endif()
  endforeach()
endmacro()
