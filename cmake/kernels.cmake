# Adds the scanner's vector kernels that suit the target processor to
# `target`; other processors get the scalar table alone.
#
# The target is recognised by what the compiler predefines, not by
# CMAKE_SYSTEM_PROCESSOR, whose spelling differs between systems and
# toolchain files (x86_64, AMD64, i686, x86, ...).
include(CheckCXXSourceCompiles)
include(CheckCXXCompilerFlag)

check_cxx_source_compiles([[
#if !defined(__x86_64__) && !defined(__i386__)
#error not x86
#endif
int main() { return __builtin_cpu_supports("sse2") ? 0 : 1; }
]] LICZARKA_TARGET_X86)

if(LICZARKA_TARGET_X86)
  check_cxx_compiler_flag(-mavx2 LICZARKA_HAS_MAVX2)
  if(NOT LICZARKA_HAS_MAVX2)
    message(FATAL_ERROR "The x86 kernels need a compiler that accepts -mavx2")
  endif()
  # 64-bit Windows aligns the stack to 16 bytes only, and GCC may spill
  # 32-byte vectors there with aligned moves; the assembler can turn every
  # such move into an unaligned one.
  if(WIN32)
    set(CMAKE_REQUIRED_FLAGS "-mavx2 -Wa,-muse-unaligned-vector-move")
    check_cxx_source_compiles("int main() { return 0; }" LICZARKA_HAS_UNALIGNED_MOVES)
    unset(CMAKE_REQUIRED_FLAGS)
    if(NOT LICZARKA_HAS_UNALIGNED_MOVES)
      message(FATAL_ERROR "The AVX2 kernels on Windows need binutils 2.38 or newer")
    endif()
  endif()
endif()

function(liczarka_add_kernels target)
  if(NOT LICZARKA_TARGET_X86)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/program/scan_kernels_none.cpp)
    return()
  endif()
  set(sse2_file ${PROJECT_SOURCE_DIR}/program/scan_kernels_x86.cpp)
  set(avx2_file ${PROJECT_SOURCE_DIR}/program/scan_kernels_avx2.cpp)
  target_sources(${target} PRIVATE ${sse2_file} ${avx2_file})
  # SSE2 is the baseline of x86-64; on 32-bit x86 only this file may use it,
  # and the table is offered after a run-time check.
  set_source_files_properties(${sse2_file} TARGET_DIRECTORY ${target}
    PROPERTIES COMPILE_OPTIONS -msse2)
  set(avx2_options -mavx2)
  if(WIN32)
    list(APPEND avx2_options -Wa,-muse-unaligned-vector-move)
  endif()
  set_source_files_properties(${avx2_file} TARGET_DIRECTORY ${target}
    PROPERTIES COMPILE_OPTIONS "${avx2_options}")
endfunction()
