// Entry points of the vector kernels. Each returns nullptr when this build
// has no such table or the running CPU cannot execute it.
#pragma once

#include "scan_kernels.hpp"

namespace liczarka::simd {

const ScanKernels* sse2_kernels() noexcept;
const ScanKernels* avx2_kernels() noexcept;

}  // namespace liczarka::simd
