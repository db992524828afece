# Cross build for 32-bit ARM Linux, hard-float (Debian armhf: ARMv7, VFPv3-D16,
# no NEON; Debian: g++-arm-linux-gnueabihf); tests run under qemu-arm
# (Debian: qemu-user).
set(LICZARKA_LINUX_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-common.cmake)
