# Cross build for 64-bit ARM Linux (Debian: g++-aarch64-linux-gnu); tests run
# under qemu-aarch64 (Debian: qemu-user).
set(LICZARKA_LINUX_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-common.cmake)
