# macOS 11.0 and later, cross-built with Zig's clang (`zig c++`), which
# ships Apple's headers and links against its own stubs of libSystem. Used
# by .ci/macos.sh, which sets, in the environment so that CMake's own test
# builds see them too:
#   LICZARKA_ZIG          the zig program
#   LICZARKA_MACOS_ARCH   x86_64 or aarch64
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20.0)  # Darwin 20: macOS 11
set(CMAKE_SYSTEM_PROCESSOR $ENV{LICZARKA_MACOS_ARCH})
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|aarch64)$" OR NOT EXISTS "$ENV{LICZARKA_ZIG}")
  message(FATAL_ERROR "Set LICZARKA_ZIG to the zig program and LICZARKA_MACOS_ARCH to x86_64 or aarch64")
endif()

set(CMAKE_CXX_COMPILER "$ENV{LICZARKA_ZIG}" c++ -target ${CMAKE_SYSTEM_PROCESSOR}-macos.11.0)
set(CMAKE_C_COMPILER "$ENV{LICZARKA_ZIG}" cc -target ${CMAKE_SYSTEM_PROCESSOR}-macos.11.0)
find_program(LICZARKA_LLVM_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(LICZARKA_LLVM_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)
set(CMAKE_AR ${LICZARKA_LLVM_AR} CACHE FILEPATH "")
set(CMAKE_RANLIB ${LICZARKA_LLVM_RANLIB} CACHE FILEPATH "")
find_program(LICZARKA_INSTALL_NAME_TOOL NAMES llvm-install-name-tool-14 llvm-install-name-tool REQUIRED)
set(CMAKE_INSTALL_NAME_TOOL ${LICZARKA_INSTALL_NAME_TOOL} CACHE FILEPATH "")
# No SDK here: Zig brings its own, and no sysroot or -arch flag may be added.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
