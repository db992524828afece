// Builds without the NEON table: other processors, or
// LICZARKA_VECTOR_KERNELS=OFF.
#include "scan_kernels_simd.hpp"

namespace liczarka::simd {

const ScanKernels* neon_kernels() noexcept { return nullptr; }

}  // namespace liczarka::simd
