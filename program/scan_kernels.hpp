// The byte loops that decide how fast liczarka reads: finding token
// boundaries and comparing a token's two ends. Each instruction set gets its
// own table of the same three functions, so tests can run every table
// against the scalar one; the program picks one table once, at start-up.
#pragma once

#include <cstddef>
#include <span>

namespace liczarka {

struct ScanKernels {
  const char* name;
  // Index of the first whitespace byte in [p, p + n), or n if there is none.
  std::size_t (*find_space)(const unsigned char* p, std::size_t n) noexcept;
  // Index of the first byte that is not whitespace in [p, p + n), or n.
  std::size_t (*find_token)(const unsigned char* p, std::size_t n) noexcept;
  // True when, for every i < n, front[i] and back_end[-1 - i] normalise to
  // the same character. The two ranges may overlap or be the same memory.
  bool (*mirrored)(const unsigned char* front, const unsigned char* back_end,
                   std::size_t n) noexcept;
};

// The portable table, used where nothing faster is built or supported.
const ScanKernels& scalar_kernels() noexcept;

// Every table this build holds that the running CPU can execute, scalar
// first. Tests run each of them against the scalar one.
std::span<const ScanKernels* const> usable_kernels() noexcept;

// The fastest usable table, chosen on the first call.
const ScanKernels& best_kernels() noexcept;

}  // namespace liczarka
