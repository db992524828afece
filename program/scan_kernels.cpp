#include "scan_kernels.hpp"

#include "scan_kernels_simd.hpp"
#include "token_routines.hpp"

#include <array>

namespace liczarka {

std::size_t scalar_find_space(const unsigned char* p, std::size_t n) noexcept {
  std::size_t i = 0;
  while (i < n && !is_space(p[i])) ++i;
  return i;
}

std::size_t scalar_find_token(const unsigned char* p, std::size_t n) noexcept {
  std::size_t i = 0;
  while (i < n && is_space(p[i])) ++i;
  return i;
}

bool scalar_mirrored(const unsigned char* front, const unsigned char* back_end,
                     std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    if (ujednolicarka(as_signed(front[i])) != ujednolicarka(as_signed(back_end[-1 - static_cast<std::ptrdiff_t>(i)]))) {
      return false;
    }
  }
  return true;
}

namespace {

constexpr ScanKernels scalar_table{"scalar", scalar_find_space, scalar_find_token,
                                   scalar_mirrored};

struct KernelList {
  std::array<const ScanKernels*, 3> tables{};
  std::size_t count = 0;
};

KernelList detect() noexcept {
  KernelList list;
  list.tables[list.count++] = &scalar_table;
  if (const ScanKernels* k = simd::sse2_kernels()) list.tables[list.count++] = k;
  if (const ScanKernels* k = simd::avx2_kernels()) list.tables[list.count++] = k;
  return list;
}

const KernelList& kernel_list() noexcept {
  static const KernelList list = detect();
  return list;
}

}  // namespace

const ScanKernels& scalar_kernels() noexcept { return scalar_table; }

std::span<const ScanKernels* const> usable_kernels() noexcept {
  const KernelList& list = kernel_list();
  return {list.tables.data(), list.count};
}

const ScanKernels& best_kernels() noexcept {
  const KernelList& list = kernel_list();
  return *list.tables[list.count - 1];
}

}  // namespace liczarka
