# Shared part of the MinGW-w64 toolchain files; LICZARKA_MINGW_TRIPLET names
# the target (x86_64-w64-mingw32 or i686-w64-mingw32).
set(CMAKE_SYSTEM_NAME Windows)

# The "posix" thread model: its libstdc++ has std::thread and std::mutex,
# which the "win32" model of GCC 12 lacks and GoogleTest may use. Its
# winpthread library is linked statically like the rest.
set(CMAKE_C_COMPILER ${LICZARKA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LICZARKA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LICZARKA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LICZARKA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable, tests included, is linked statically: the program must
# run from a bare folder, and the tests must run under Wine without the
# MinGW runtime DLLs on its search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
