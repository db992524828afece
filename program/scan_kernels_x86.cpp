// The scanner's kernels with SSE2, 16 bytes at a time. SSE2 is part of every
// x86-64 processor; on 32-bit x86 this file alone is compiled with -msse2 and
// the table is offered only when the processor reports SSE2.
//
// This file includes no header with inline or template code shared with the
// rest of the program: a copy compiled with -msse2 could be the one the
// linker keeps and then run on a processor without SSE2. Its few helpers
// live in the unnamed namespace for the same reason.
// Ranges too short for a vector go to the scalar table's loops, which are
// compiled out of line without these flags.
#include "cpu_x86.hpp"
#include "scan_kernels_simd.hpp"

#include <emmintrin.h>

namespace liczarka::simd {

namespace {

constexpr std::size_t width = 16;
constexpr unsigned all_lanes = 0xFFFFU;

__m128i load(const unsigned char* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__m128i splat(int byte) noexcept { return _mm_set1_epi8(static_cast<char>(byte)); }

unsigned lanes(__m128i v) noexcept { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// 0xFF in each lane holding \t, \n, \v, \f, \r or a space. Adding 119 moves
// 9..13 to the bottom of the signed range, where one signed compare finds it.
__m128i spaces(__m128i v) noexcept {
  const __m128i control = _mm_cmplt_epi8(_mm_add_epi8(v, splat(128 - '\t')), splat(-128 + 5));
  return _mm_or_si128(control, _mm_cmpeq_epi8(v, splat(' ')));
}

__m128i normalised(__m128i v) noexcept {
  return _mm_sub_epi8(v, _mm_and_si128(_mm_cmpgt_epi8(v, splat('Z')), splat(37)));
}

// The 16 bytes in reverse order: 32-bit words reversed, then the two 16-bit
// halves of each swapped, then the two bytes of each half.
__m128i reversed(__m128i v) noexcept {
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
  v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Bit i set when byte i of the 16 at p is one `find` looks for.
template <bool Space>
unsigned wanted(const unsigned char* p) noexcept {
  const unsigned mask = lanes(spaces(load(p)));
  return Space ? mask : mask ^ all_lanes;
}

// True when one of the 64 bytes at p is one `find` looks for; the four
// compares are merged before the one movemask.
template <bool Space>
bool any_wanted64(const unsigned char* p) noexcept {
  const __m128i a = spaces(load(p));
  const __m128i b = spaces(load(p + width));
  const __m128i c = spaces(load(p + 2 * width));
  const __m128i d = spaces(load(p + 3 * width));
  if (Space) return lanes(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0;
  return lanes(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))) != all_lanes;
}

std::size_t first(std::size_t base, unsigned mask) noexcept {
  return base + static_cast<std::size_t>(__builtin_ctz(mask));
}

// Index of the first whitespace byte (Space) or first other byte (!Space) in
// [p, p + n), or n. Loads stay inside the range: the last partial vector is
// the range's last 16 bytes, with lanes already seen shifted out.
template <bool Space>
std::size_t find(const unsigned char* p, std::size_t n) noexcept {
  // Most tokens and gaps are short: one vector settles them before the
  // unrolled loop starts.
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

std::size_t sse2_find_space(const unsigned char* p, std::size_t n) noexcept {
  return find<true>(p, n);
}

std::size_t sse2_find_token(const unsigned char* p, std::size_t n) noexcept {
  return find<false>(p, n);
}

// True when the 16 bytes at front mirror the 16 that end at back_end.
bool mirrored16(const unsigned char* front, const unsigned char* back_end) noexcept {
  const __m128i a = normalised(load(front));
  const __m128i b = normalised(reversed(load(back_end - width)));
  return lanes(_mm_cmpeq_epi8(a, b)) == all_lanes;
}

// Short ranges are compared byte by byte; longer ones 16 pairs at a time,
// the last 16 pairs overlapping pairs already compared rather than reading
// outside either range.
bool sse2_mirrored(const unsigned char* front, const unsigned char* back_end,
                   std::size_t n) noexcept {
  if (n < width) {
    return scalar_mirrored(front, back_end, n);
  }
  for (std::size_t i = 0; i + width <= n; i += width) {
    if (!mirrored16(front + i, back_end - i)) return false;
  }
  return mirrored16(front + n - width, back_end - (n - width));
}

constexpr ScanKernels sse2_table{"sse2", sse2_find_space, sse2_find_token, sse2_mirrored};

}  // namespace

const ScanKernels* sse2_kernels() noexcept {
#if defined(__x86_64__) || defined(_M_X64)
  return &sse2_table;
#else
  return cpu::has_sse2() ? &sse2_table : nullptr;
#endif
}

}  // namespace liczarka::simd
