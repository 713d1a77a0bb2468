# Shared helpers for the engine's modules.

# qor_run_needs(targets...): what running the shell needs (the program, the
# shipping libraries, the plug-ins and samples it loads, the steps that write the
# data of base/). The target qorRun (top-level CMakeLists.txt) builds these and
# nothing else: no test, test build of a module or benchmark.
function(qor_run_needs)
  set_property(GLOBAL APPEND PROPERTY QOR_RUN_TARGETS ${ARGN})
endfunction()

# qor_module(<target> SOURCES ... [TEST_SOURCES ...] [LIBS ...] [PRIVATE_LIBS ...]
#            [PRIVATE_INCLUDES ...])
# A deliverable: a shared library in the program folder, exporting only what its
# headers mark with the module's export macro. The module's own folder is on its
# private include path. LIBS, the libraries its own code calls, are part of its
# interface: whatever links the module links them too, so a target names only
# what it calls itself. PRIVATE_LIBS and PRIVATE_INCLUDES only build it.
#
# Functions that only tests call live in files ending in "_test_hooks.cpp" (or
# listed under TEST_SOURCES). They never enter the shipping library: with tests
# on, a second library <target>Test is linked from the same objects plus the
# hooks, against the test builds of the modules it uses. Tests and benchmarks
# link the test builds (qor_test and qor_bench pick them), so one process never
# holds two copies of a module.
function(qor_module target)
  cmake_parse_arguments(M "" "" "SOURCES;TEST_SOURCES;LIBS;PRIVATE_LIBS;PRIVATE_INCLUDES" ${ARGN})
  set(shipping)
  set(hooks ${M_TEST_SOURCES})
  foreach(src ${M_SOURCES})
    if(src MATCHES "_test_hooks\\.cpp$")
      list(APPEND hooks ${src})
    else()
      list(APPEND shipping ${src})
    endif()
  endforeach()

  add_library(${target}_objects OBJECT ${shipping})
  target_include_directories(${target}_objects PUBLIC ${PROJECT_SOURCE_DIR}/include
                             PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${M_PRIVATE_INCLUDES})
  target_link_libraries(${target}_objects PUBLIC ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})

  add_library(${target} SHARED $<TARGET_OBJECTS:${target}_objects>)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  qor_run_needs(${target})

  if(QOR_BUILD_TESTS OR QOR_BUILD_BENCH)
    qor_test_libs(test_libs ${M_LIBS})
    add_library(${target}Test SHARED $<TARGET_OBJECTS:${target}_objects> ${hooks})
    target_include_directories(${target}Test PUBLIC ${PROJECT_SOURCE_DIR}/include
                               PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${M_PRIVATE_INCLUDES})
    target_link_libraries(${target}Test PUBLIC ${test_libs} PRIVATE ${M_PRIVATE_LIBS})
  endif()
endfunction()

# qor_static(<target> SOURCES ... [LIBS ...])
# A static library linked into the modules or programs that use it (shared
# utilities, the shell's logic). With tests on, <target>Test is built from the
# same sources against the test builds of LIBS, so that a test never pulls in a
# shipping module beside its test build.
#
# Its interface is its headers under include/qor/; its own folder is on its
# private include path only, so what links it (a module, a program, a test or a
# benchmark) never sees its internal headers. A module built from the same
# folder gets the folder through its own target (qor_module adds it).
function(qor_static target)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  # Both libraries archive the same objects: they are compiled once.
  add_library(${target}_objects OBJECT ${M_SOURCES})
  target_include_directories(${target}_objects PUBLIC ${PROJECT_SOURCE_DIR}/include
                             PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target}_objects PUBLIC ${M_LIBS})
  add_library(${target} STATIC $<TARGET_OBJECTS:${target}_objects>)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${M_LIBS})
  if(QOR_BUILD_TESTS OR QOR_BUILD_BENCH)
    qor_test_libs(test_libs ${M_LIBS})
    add_library(${target}Test STATIC $<TARGET_OBJECTS:${target}_objects>)
    target_include_directories(${target}Test PUBLIC ${PROJECT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target}Test PUBLIC ${test_libs})
  endif()
endfunction()

# qor_test_libs(<out> libs...): each library replaced by its test build where it has one.
function(qor_test_libs out)
  set(result)
  foreach(lib ${ARGN})
    if(TARGET ${lib}Test)
      list(APPEND result ${lib}Test)
    else()
      list(APPEND result ${lib})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# qor_plugin(<target> <extension> SOURCES ... [LIBS ...])
# A plug-in library whose file ends in its own extension (".qorVEObject", ".qorVETab").
function(qor_plugin target ext)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "${ext}")
  qor_run_needs(${target})
endfunction()

# qor_test(<name> SOURCES ... [LIBS ...] [SANITIZED_SHARDS <n>])
# A GoogleTest program, registered twice with CTest: as one case named after
# the program that runs all its tests in one process (label "whole"; state that
# one test leaves behind for the next shows up there), and with each test as
# its own case (label "single"). Tests run headless: no message box blocks and
# SDL renders offscreen through Mesa.
# SANITIZED_SHARDS splits a program that runs for minutes under the sanitizers
# into n processes in the sanitizer tree (GoogleTest's sharding: every test
# runs in exactly one of them, each shard's tests in one process), so that the
# sanitizer run is not held up by one long program (the shards start first);
# the normal tree still runs it whole, in one process.
function(qor_test name)
  cmake_parse_arguments(T "" "SANITIZED_SHARDS" "SOURCES;LIBS" ${ARGN})
  qor_test_libs(libs ${T_LIBS})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${libs} GTest::gtest qorTestMain Threads::Threads)
  qor_test_debug_info(${name})
  # All its sources compile as one translation unit (a unity build of the whole
  # program): the headers, GoogleTest's above all, are read once a program, and
  # a name that two of its files both keep to themselves (in their anonymous
  # namespaces) is a redefinition in every build, not only in the one where
  # added files shift them into one batch (docs/testing.md, where a new test
  # goes).
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  # The sanitizer test run preloads keep_gl.so (see CMakeLists.txt): building a
  # test program builds it too.
  if(QOR_SANITIZE)
    add_dependencies(${name} keep_gl)
  endif()
  # Test names are GoogleTest's own (parameterised suites name their cases with a
  # generator); the printed parameter values stay out of them. Mesa's software
  # rasteriser draws on the test's own thread (LP_NUM_THREADS=0): the pictures
  # are the same, and each of the many short test processes is spared starting
  # a worker per core.
  set(env "QOR_HEADLESS=1;SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;LP_NUM_THREADS=0")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${QOR_BIN_DIR}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES NO_PRETTY_TYPES
    TEST_LIST ${name}_TESTS)
  # The discovered cases get their properties from a file that CTest reads after
  # the list (properties passed through the discovery lose the list's semicolons,
  # and with them every variable of the environment but the first).
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${env}\"\n"
                      "    TIMEOUT 300 LABELS single)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
  # The whole program prints only what fails (and what the engine itself prints).
  if(QOR_SANITIZE AND T_SANITIZED_SHARDS GREATER 1)
    math(EXPR last "${T_SANITIZED_SHARDS} - 1")
    foreach(shard RANGE ${last})
      set(case ${name}.shard${shard}of${T_SANITIZED_SHARDS})
      add_test(NAME ${case} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${QOR_BIN_DIR})
      set_tests_properties(${case} PROPERTIES
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${T_SANITIZED_SHARDS};GTEST_SHARD_INDEX=${shard}"
        TIMEOUT 1800 LABELS whole COST 1000)
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${QOR_BIN_DIR})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 1800 LABELS whole)
    # A program long enough to be sharded under the sanitizers starts first here too.
    if(T_SANITIZED_SHARDS GREATER 1)
      set_tests_properties(${name} PROPERTIES COST 1000)
    endif()
  endif()
endfunction()

# qor_test_debug_info(<target>): with QOR_TEST_LINE_INFO on, a test program's
# own objects carry line tables only (-g1): failures and sanitizer reports still
# name files, lines and functions, and the tests' many small generated functions
# compile markedly faster.
function(qor_test_debug_info target)
  if(QOR_TEST_LINE_INFO)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Release,MinSizeRel>>:-g1>)
  endif()
endfunction()

# qor_bench(<name> SOURCES ... [LIBS ...])
function(qor_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  qor_test_libs(libs ${B_LIBS})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${libs} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QOR_BIN_DIR}/bench)
endfunction()
