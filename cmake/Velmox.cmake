# Helpers every layer uses, so adding a layer is a folder and a few lines.

# Our own code builds with the warnings on; third-party headers come in as
# SYSTEM includes and never trip them. Warnings become errors only with
# VELMOX_WERROR (CI turns it on): a packager's compiler and flags may warn
# where ours do not, and a warning must never break their build.
option(VELMOX_WERROR "Treat compiler warnings as errors" OFF)
set(VELMOX_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(VELMOX_WERROR)
  list(APPEND VELMOX_WARNINGS -Werror)
endif()
# g++ 12 at -O3 reports std::string concatenations such as
# `"x" + std::string(...)` as overlapping copies (-Wrestrict, GCC bug
# 105651, fixed in 13); the warning is off there so every build type builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VELMOX_WARNINGS -Wno-restrict)
endif()

# Debug sections compressed in objects and executables: every test program
# links most of the layers, so a tree with full debug info fills gigabytes
# (a CI run builds four trees on one disk). gdb, addr2line and the sanitizers'
# symbolizer read compressed sections as they are.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
check_cxx_compiler_flag(-gz VELMOX_COMPILER_HAS_GZ)
check_linker_flag(CXX -gz VELMOX_LINKER_HAS_GZ)
if(VELMOX_COMPILER_HAS_GZ AND VELMOX_LINKER_HAS_GZ)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

if(VELMOX_SANITIZE)
  add_compile_options(-fsanitize=${VELMOX_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${VELMOX_SANITIZE})
  if(VELMOX_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Fuzz builds instrument every library for coverage; only the targets link
# libFuzzer's main.
if(VELMOX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

find_program(VELMOX_CCACHE ccache)
if(VELMOX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VELMOX_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VELMOX_CCACHE})
endif()

# velmox_library(<name> <sources...>): the static library velmox_<name>,
# with the repository root as its include root ("platform/clock.h").
function(velmox_library name)
  add_library(velmox_${name} STATIC ${ARGN})
  target_include_directories(velmox_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(velmox_${name} PRIVATE ${VELMOX_WARNINGS})
endfunction()

# velmox_test(<name> [OWN_MAIN] SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable; each TEST becomes its own CTest entry. OWN_MAIN:
# the sources hold main() (GoogleTest's is left out).
function(velmox_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELMOX_WARNINGS})
  set(gtest_libs GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    list(APPEND gtest_libs GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${gtest_libs} Threads::Threads)
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
endfunction()

# velmox_test_under_xvfb(<target> [SHARDS <n>] [TIMEOUT <s>] [LABELS <labels...>])
# The GoogleTest program <target> once more on a real X display (a private
# Xvfb server, Qt's xcb platform; fails without xvfb-run), as <n> CTest
# entries that each run one shard of its tests (GoogleTest's own sharding),
# so an entry stays well inside its time-out on a loaded machine and under
# the sanitizers as the program grows, and the entries run side by side.
# Every test should run there: an entry that skips a test, or whose shard ran
# none, fails.
function(velmox_test_under_xvfb target)
  velmox_test_on_display(${target} run_under_xvfb.sh under_xvfb ${ARGN})
endfunction()

# velmox_test_under_openbox(<target> [SHARDS <n>] [TIMEOUT <s>] [LABELS <labels...>])
# The same on a private Xvfb server under a window manager (openbox; fails
# without xvfb-run or openbox): what a desktop does with the windows (their
# focus, their activation) is the window manager's.
function(velmox_test_under_openbox target)
  velmox_test_on_display(${target} run_under_openbox.sh under_openbox ${ARGN})
endfunction()

# The entries of velmox_test_under_xvfb and velmox_test_under_openbox:
# <target> run by tests/kit_qt/<runner>, named <target>_<suffix>[_<k>_of_<n>].
function(velmox_test_on_display target runner suffix)
  cmake_parse_arguments(ARG "" "SHARDS;TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(fail "\\[  SKIPPED \\]" "Running 0 tests")
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(name ${target}_${suffix})
    if(ARG_SHARDS GREATER 1)
      math(EXPR number "${shard} + 1")
      set(name ${name}_${number}_of_${ARG_SHARDS})
    endif()
    add_test(NAME ${name}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/kit_qt/${runner} $<TARGET_FILE:${target}>)
    set_tests_properties(${name} PROPERTIES
      FAIL_REGULAR_EXPRESSION "${fail}"
      TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
    if(ARG_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endforeach()
endfunction()

# velmox_bench(<name> SOURCES <files...> LIBS <targets...>)
function(velmox_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELMOX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# velmox_fuzz(<name> SOURCES <files...> LIBS <targets...>): a libFuzzer target.
function(velmox_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELMOX_WARNINGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY VELMOX_FUZZ_TARGETS ${name})
endfunction()
