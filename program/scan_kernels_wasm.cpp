// The scanner's kernels with WebAssembly SIMD128, 16 bytes at a time. Only
// this file is compiled with -msimd128; an engine without SIMD rejects the
// whole module that holds it, so the page carries a second module built
// without this file and picks one by validating this one.
//
// Like the x86 files, it includes no header with inline or template code
// shared with the rest of the program, and ranges too short for a vector
// go to the scalar table's loops.
#include "scan_kernels_simd.hpp"

#include <wasm_simd128.h>

namespace liczarka::simd {

namespace {

constexpr std::size_t width = 16;
constexpr unsigned all_lanes = 0xFFFFU;

v128_t load(const unsigned char* p) noexcept { return wasm_v128_load(p); }

v128_t splat(unsigned char byte) noexcept { return wasm_u8x16_splat(byte); }

unsigned lanes(v128_t v) noexcept { return static_cast<unsigned>(wasm_i8x16_bitmask(v)); }

// All ones in each lane holding \t, \n, \v, \f, \r or a space: 9..13 are
// the bytes that, less 9, wrap to below 5 unsigned.
v128_t spaces(v128_t v) noexcept {
  const v128_t control = wasm_u8x16_lt(wasm_i8x16_sub(v, splat('\t')), splat(5));
  return wasm_v128_or(control, wasm_i8x16_eq(v, splat(' ')));
}

// 91..127 lose 37: the bytes above 'Z' as signed values (128..255 are
// negative and stay).
v128_t normalised(v128_t v) noexcept {
  const v128_t above = wasm_i8x16_gt(v, wasm_i8x16_splat('Z'));
  return wasm_i8x16_sub(v, wasm_v128_and(above, splat(37)));
}

v128_t reversed(v128_t v) noexcept {
  return wasm_i8x16_shuffle(v, v, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// Bit i set when byte i of the 16 at p is one `find` looks for.
template <bool Space>
unsigned wanted(const unsigned char* p) noexcept {
  const unsigned mask = lanes(spaces(load(p)));
  return Space ? mask : mask ^ all_lanes;
}

// True when one of the 64 bytes at p is one `find` looks for.
template <bool Space>
bool any_wanted64(const unsigned char* p) noexcept {
  const v128_t a = spaces(load(p));
  const v128_t b = spaces(load(p + width));
  const v128_t c = spaces(load(p + 2 * width));
  const v128_t d = spaces(load(p + 3 * width));
  if (Space) return wasm_v128_any_true(wasm_v128_or(wasm_v128_or(a, b), wasm_v128_or(c, d)));
  return !wasm_i8x16_all_true(wasm_v128_and(wasm_v128_and(a, b), wasm_v128_and(c, d)));
}

std::size_t first(std::size_t base, unsigned mask) noexcept {
  return base + static_cast<std::size_t>(__builtin_ctz(mask));
}

// Index of the first whitespace byte (Space) or first other byte (!Space) in
// [p, p + n), or n. Loads stay inside the range: the last partial vector is
// the range's last 16 bytes, with lanes already seen shifted out.
template <bool Space>
std::size_t find(const unsigned char* p, std::size_t n) noexcept {
  std::size_t i = 0;
  if (n >= width) {
    if (const auto mask = wanted<Space>(p)) return first(0, mask);
    i = width;
  }
  while (i + 4 * width <= n && !any_wanted64<Space>(p + i)) i += 4 * width;
  for (; i + width <= n; i += width) {
    if (const unsigned mask = wanted<Space>(p + i)) return first(i, mask);
  }
  if (i == n) return n;
  if (n >= width) {
    const std::size_t start = n - width;
    const unsigned mask = wanted<Space>(p + start) >> (i - start);
    return mask != 0 ? first(i, mask) : n;
  }
  return Space ? scalar_find_space(p, n) : scalar_find_token(p, n);
}

std::size_t wasm_find_space(const unsigned char* p, std::size_t n) noexcept {
  return find<true>(p, n);
}

std::size_t wasm_find_token(const unsigned char* p, std::size_t n) noexcept {
  return find<false>(p, n);
}

// True when the 16 bytes at front mirror the 16 that end at back_end.
bool mirrored16(const unsigned char* front, const unsigned char* back_end) noexcept {
  const v128_t a = normalised(load(front));
  const v128_t b = normalised(reversed(load(back_end - width)));
  return wasm_i8x16_all_true(wasm_i8x16_eq(a, b));
}

// Short ranges are compared byte by byte; longer ones 16 pairs at a time,
// the last 16 pairs overlapping pairs already compared rather than reading
// outside either range.
bool wasm_mirrored(const unsigned char* front, const unsigned char* back_end,
                   std::size_t n) noexcept {
  if (n < width) return scalar_mirrored(front, back_end, n);
  for (std::size_t i = 0; i + width <= n; i += width) {
    if (!mirrored16(front + i, back_end - i)) return false;
  }
  return mirrored16(front + n - width, back_end - (n - width));
}

constexpr ScanKernels wasm_table{"wasm-simd128", wasm_find_space, wasm_find_token,
                                 wasm_mirrored};

}  // namespace

// An engine that runs this module runs SIMD128: no check at run time.
const ScanKernels* wasm_kernels() noexcept { return &wasm_table; }

}  // namespace liczarka::simd
