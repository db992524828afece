# WebAssembly for WASI with Debian's clang 14: the wasm32 C library
# (wasi-libc), libc++ and libc++abi, the compiler's builtins for wasm32
# (libclang-rt-14-dev-wasm32) and lld. The libraries and headers sit in
# Debian's multiarch places for the triplet, where the compiler looks.
# CMake knows no WASI system; cmake/Platform/WASI.cmake describes it.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)

# clang 14 has no exception handling for WebAssembly, and the libc++ built
# for it throws none: every allocation failure aborts there.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
# The modules carry no names or debug sections: the page inlines them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--strip-all")

set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi /usr/include/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
