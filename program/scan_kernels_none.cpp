// Targets without a vector table of their own use the scalar one alone.
#include "scan_kernels_simd.hpp"

namespace liczarka::simd {

const ScanKernels* sse2_kernels() noexcept { return nullptr; }
const ScanKernels* avx2_kernels() noexcept { return nullptr; }

}  // namespace liczarka::simd
