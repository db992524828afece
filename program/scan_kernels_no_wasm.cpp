// Builds without the WebAssembly SIMD128 table: every other processor, and
// the page's module for engines without SIMD.
#include "scan_kernels_simd.hpp"

namespace liczarka::simd {

const ScanKernels* wasm_kernels() noexcept { return nullptr; }

}  // namespace liczarka::simd
