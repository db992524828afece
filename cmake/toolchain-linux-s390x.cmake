# Cross build for 64-bit IBM Z Linux, big-endian (Debian: g++-s390x-linux-gnu);
# tests run under qemu-s390x (Debian: qemu-user).
set(LICZARKA_LINUX_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-common.cmake)
