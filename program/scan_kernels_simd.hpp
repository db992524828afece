// Entry points of the vector kernels. Each returns nullptr when this build
// has no such table or the running CPU cannot execute it.
#pragma once

#include "scan_kernels.hpp"

namespace liczarka {

// The scalar table's loops. They are compiled out of line without any
// instruction-set flags, so the vector kernels can hand them ranges too
// short for a vector without holding copies of the rules of their own.
std::size_t scalar_find_space(const unsigned char* p, std::size_t n) noexcept;
std::size_t scalar_find_token(const unsigned char* p, std::size_t n) noexcept;
bool scalar_mirrored(const unsigned char* front, const unsigned char* back_end,
                     std::size_t n) noexcept;

}  // namespace liczarka

namespace liczarka::simd {

const ScanKernels* sse2_kernels() noexcept;
const ScanKernels* avx2_kernels() noexcept;
const ScanKernels* neon_kernels() noexcept;
const ScanKernels* wasm_kernels() noexcept;

}  // namespace liczarka::simd
