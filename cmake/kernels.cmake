# Adds the scanner's vector kernels that suit the target processor to
# `target`: SSE2 and AVX2 on x86, NEON on 64-bit ARM, SIMD128 on
# WebAssembly (unless PORTABLE is given: the page's module for engines
# without SIMD). Other processors, and
# every build with LICZARKA_VECTOR_KERNELS=OFF, get the portable scalar table
# alone (so its speed can be measured on any machine).
#
# The target is recognised by what the compiler predefines, not by
# CMAKE_SYSTEM_PROCESSOR, whose spelling differs between systems and
# toolchain files (x86_64, AMD64, i686, x86, arm64, aarch64, ...).
include(CheckCXXSourceCompiles)
include(CheckCXXCompilerFlag)

check_cxx_source_compiles([[
#if !defined(__x86_64__) && !defined(__i386__)
#error not x86
#endif
int main() { return 0; }
]] LICZARKA_PROCESSOR_X86)

# The x86 tables are offered after asking the processor (cpuid, xgetbv,
# program/cpu_x86.cpp), which needs <cpuid.h> and GNU inline assembly, not
# the compiler's runtime.
if(LICZARKA_PROCESSOR_X86)
  check_cxx_source_compiles([[
#include <cpuid.h>
int main() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  unsigned low = 0, high = 0;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0U));
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0 &&
         (c & bit_OSXSAVE) == 0 && (d & bit_SSE2) == 0 && low == high;
}
]] LICZARKA_TARGET_X86)
  if(NOT LICZARKA_TARGET_X86 AND LICZARKA_VECTOR_KERNELS)
    message(WARNING "The compiler cannot ask the x86 processor for its features "
                    "(<cpuid.h>, inline assembly): the SSE2 and AVX2 scan kernels are "
                    "left out, and the program runs the portable scan alone, about "
                    "twice as slow.")
  endif()
endif()

# The NEON kernels turn compare results into bit masks the little-endian way.
check_cxx_source_compiles([[
#if !defined(__aarch64__) || !defined(__ARM_NEON) || !defined(__AARCH64EL__)
#error not little-endian 64-bit ARM with NEON
#endif
#include <arm_neon.h>
int main() { return vgetq_lane_u8(vdupq_n_u8(0), 0); }
]] LICZARKA_TARGET_NEON)

check_cxx_source_compiles([[
#if !defined(__wasm__)
#error not WebAssembly
#endif
int main() { return 0; }
]] LICZARKA_TARGET_WASM)

if(LICZARKA_TARGET_X86 AND LICZARKA_VECTOR_KERNELS)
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
  cmake_parse_arguments(PARSE_ARGV 1 arg PORTABLE "" "")
  set(dir ${PROJECT_SOURCE_DIR}/program)
  set(wasm_file ${dir}/scan_kernels_no_wasm.cpp)
  if(LICZARKA_VECTOR_KERNELS AND LICZARKA_TARGET_X86)
    liczarka_add_x86_kernels(${target})
    target_sources(${target} PRIVATE ${dir}/cpu_x86.cpp)
    target_sources(${target} PRIVATE ${dir}/scan_kernels_no_neon.cpp)
  elseif(LICZARKA_VECTOR_KERNELS AND LICZARKA_TARGET_NEON)
    # NEON is part of every 64-bit ARM processor: no flags, no run-time check.
    target_sources(${target} PRIVATE ${dir}/scan_kernels_neon.cpp ${dir}/scan_kernels_no_x86.cpp)
  else()
    target_sources(${target} PRIVATE ${dir}/scan_kernels_no_x86.cpp ${dir}/scan_kernels_no_neon.cpp)
    if(LICZARKA_VECTOR_KERNELS AND LICZARKA_TARGET_WASM AND NOT arg_PORTABLE)
      set(wasm_file ${dir}/scan_kernels_wasm.cpp)
      set_source_files_properties(${wasm_file} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS -msimd128)
    endif()
  endif()
  target_sources(${target} PRIVATE ${wasm_file})
endfunction()

function(liczarka_add_x86_kernels target)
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
