# Shared part of the Linux cross toolchain files; LICZARKA_LINUX_TRIPLET names
# the Debian cross compiler (aarch64-linux-gnu, s390x-linux-gnu, ...).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${LICZARKA_LINUX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LICZARKA_LINUX_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${LICZARKA_LINUX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable, tests included, is linked statically: the emulator then
# needs no library path into the cross compiler's sysroot, and the program
# is the same self-contained file the package ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
