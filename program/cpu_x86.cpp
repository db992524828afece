// x86 processor features through cpuid and xgetbv. This file is compiled
// without any instruction-set flags, so it runs on every x86 processor.
#include "cpu_x86.hpp"

#include <cpuid.h>
#include <cstdint>

namespace liczarka::cpu {

namespace {

struct Features {
  bool sse2 = false;
  bool avx2 = false;
};

// XCR0, the register state the system saves; only to be read where cpuid
// reports OSXSAVE. Written as the instruction's bytes, as the xgetbv
// mnemonic and intrinsic need -mxsave on some compilers.
std::uint64_t saved_state() noexcept {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0U));
  return (std::uint64_t{high} << 32) | low;
}

Features detect() noexcept {
  Features found;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return found;
  found.sse2 = (d & bit_SSE2) != 0;
  // XCR0 bit 1: SSE state, bit 2: AVX state.
  constexpr std::uint64_t sse_and_avx_state = 0x6;
  const bool avx_usable = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0 &&
                          (saved_state() & sse_and_avx_state) == sse_and_avx_state;
  if (!avx_usable || __get_cpuid_max(0, nullptr) < 7) return found;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return found;
  found.avx2 = (b & bit_AVX2) != 0;
  return found;
}

const Features& features() noexcept {
  static const Features found = detect();
  return found;
}

}  // namespace

bool has_sse2() noexcept { return features().sse2; }

bool has_avx2() noexcept { return features().avx2; }

}  // namespace liczarka::cpu
