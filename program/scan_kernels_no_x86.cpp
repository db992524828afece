// Builds without the x86 vector tables: other processors, or
// LICZARKA_VECTOR_KERNELS=OFF.
#include "scan_kernels_simd.hpp"

namespace liczarka::simd {

const ScanKernels* sse2_kernels() noexcept { return nullptr; }
const ScanKernels* avx2_kernels() noexcept { return nullptr; }

}  // namespace liczarka::simd
