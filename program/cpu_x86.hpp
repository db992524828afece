// What the x86 processor the program runs on can execute, asked of the
// processor itself (cpuid, xgetbv) rather than of the compiler's runtime,
// which not every toolchain ships.
#pragma once

namespace liczarka::cpu {

// True when the processor has SSE2.
bool has_sse2() noexcept;

// True when the processor has AVX2 and the system saves the 256-bit
// registers across task switches (OSXSAVE, XCR0's SSE and AVX bits):
// without the latter the instructions fault even where the processor has
// them.
bool has_avx2() noexcept;

}  // namespace liczarka::cpu
