# GoogleTest for the unit tests. Native builds use the system's package; a
# cross build cannot (the package holds libraries for the build machine), so
# it compiles GoogleTest from its sources, by default where Debian's
# `googletest` package puts them, and offers the same GTest:: targets.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(LICZARKA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources for cross builds")
if(NOT EXISTS ${LICZARKA_GOOGLETEST_SOURCE}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "Cross builds need the GoogleTest sources in "
          "LICZARKA_GOOGLETEST_SOURCE (Debian: apt-get install googletest)")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Link GoogleTest with the same C runtime as the tests (matters for MSVC).
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
# WebAssembly under WASI has no threads.
if(WASI)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
endif()
# SYSTEM: the project's warning flags never reach into GoogleTest's headers.
add_subdirectory(${LICZARKA_GOOGLETEST_SOURCE}/googletest
                 ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# WASI has no dup or mkstemp for capturing output, and clang 14 no
# exceptions for WebAssembly: GoogleTest is built without either there.
if(WASI)
  target_compile_definitions(gtest PUBLIC GTEST_HAS_STREAM_REDIRECTION=0 GTEST_HAS_EXCEPTIONS=0)
  target_compile_options(gtest PRIVATE -fno-exceptions)
endif()
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
