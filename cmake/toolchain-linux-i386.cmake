# Cross build for 32-bit x86 Linux (Debian: g++-i686-linux-gnu). Tests run
# natively where the kernel can run 32-bit programs, else under qemu-i386
# (Debian: qemu-user); cmake/run-i386.sh decides at each run.
set(LICZARKA_LINUX_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-common.cmake)
