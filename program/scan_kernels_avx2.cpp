// The scanner's kernels with AVX2, 32 bytes at a time. Only this file is
// compiled with -mavx2, and its table is offered only when the processor
// and the operating system support AVX2.
//
// This file includes no header with inline or template code shared with the
// rest of the program: a copy compiled with -mavx2 could be the one the
// linker keeps and then run on a processor without AVX2. Its few helpers
// live in the unnamed namespace for the same reason.
// Ranges too short for a vector go to the scalar table's loops, which are
// compiled out of line without these flags.
#include "cpu_x86.hpp"
#include "scan_kernels_simd.hpp"

#include <cstdint>
#include <immintrin.h>

namespace liczarka::simd {

namespace {

constexpr std::size_t width = 32;
constexpr std::size_t half_width = 16;
constexpr std::uint32_t all_lanes = 0xFFFFFFFFU;

__m256i load(const unsigned char* p) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__m128i load16(const unsigned char* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__m256i splat(int byte) noexcept { return _mm256_set1_epi8(static_cast<char>(byte)); }

__m128i splat16(int byte) noexcept { return _mm_set1_epi8(static_cast<char>(byte)); }

std::uint32_t lanes(__m256i v) noexcept {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

unsigned lanes16(__m128i v) noexcept { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// 0xFF in each lane holding \t, \n, \v, \f, \r or a space. The table
// holds, for each low nibble, the one whitespace byte with that nibble (or
// 0, which matches no byte with another nibble); a lane is whitespace when
// its byte equals its table entry. vpshufb gives 0 for bytes from 128 up,
// and 0 never equals those.
__m256i spaces(__m256i v) noexcept {
  const __m256i table = _mm256_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,
                                         ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0);
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v);
}

__m128i spaces16(__m128i v) noexcept {
  const __m128i table = _mm_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0);
  return _mm_cmpeq_epi8(_mm_shuffle_epi8(table, v), v);
}

__m256i normalised(__m256i v) noexcept {
  return _mm256_sub_epi8(v, _mm256_and_si256(_mm256_cmpgt_epi8(v, splat('Z')), splat(37)));
}

__m128i normalised16(__m128i v) noexcept {
  return _mm_sub_epi8(v, _mm_and_si128(_mm_cmpgt_epi8(v, splat16('Z')), splat16(37)));
}

// The 32 bytes in reverse order: bytes reversed within each 128-bit lane,
// then the two lanes swapped.
__m256i reversed(__m256i v) noexcept {
  const __m256i order = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                         15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, order), _MM_SHUFFLE(1, 0, 3, 2));
}

__m128i reversed16(__m128i v) noexcept {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// Bit i set when byte i of the 32 at p is one `find` looks for.
template <bool Space>
std::uint32_t wanted(const unsigned char* p) noexcept {
  const std::uint32_t mask = lanes(spaces(load(p)));
  return Space ? mask : ~mask;
}

template <bool Space>
unsigned wanted16(const unsigned char* p) noexcept {
  const unsigned mask = lanes16(spaces16(load16(p)));
  return Space ? mask : mask ^ 0xFFFFU;
}

// True when one of the 128 bytes at p is one `find` looks for; the four
// compares are merged before the one movemask.
template <bool Space>
bool any_wanted128(const unsigned char* p) noexcept {
  const __m256i a = spaces(load(p));
  const __m256i b = spaces(load(p + width));
  const __m256i c = spaces(load(p + 2 * width));
  const __m256i d = spaces(load(p + 3 * width));
  if (Space) return lanes(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d))) != 0;
  return lanes(_mm256_and_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, d))) != all_lanes;
}

std::size_t first(std::size_t base, std::uint32_t mask) noexcept {
  return base + static_cast<std::size_t>(__builtin_ctz(mask));
}

// Index of the first whitespace byte (Space) or first other byte (!Space) in
// [p, p + n), or n. Loads stay inside the range: the last partial vector is
// the range's last 32 (or 16) bytes, with lanes already seen shifted out.
template <bool Space>
std::size_t find(const unsigned char* p, std::size_t n) noexcept {
  // Most tokens and gaps are short: one vector settles them before the
  // unrolled loop starts.
  std::size_t i = 0;
  if (n >= width) {
    if (const auto mask = wanted<Space>(p)) return first(0, mask);
    i = width;
  }
  while (i + 4 * width <= n && !any_wanted128<Space>(p + i)) i += 4 * width;
  for (; i + width <= n; i += width) {
    if (const std::uint32_t mask = wanted<Space>(p + i)) return first(i, mask);
  }
  if (i == n) return n;
  if (n >= width) {
    const std::size_t start = n - width;
    const std::uint32_t mask = wanted<Space>(p + start) >> (i - start);
    return mask != 0 ? first(i, mask) : n;
  }
  if (n >= half_width) {
    if (const unsigned mask = wanted16<Space>(p)) return first(0, mask);
    const unsigned mask = wanted16<Space>(p + n - half_width) >> (2 * half_width - n);
    return mask != 0 ? first(half_width, mask) : n;
  }
  return Space ? scalar_find_space(p, n) : scalar_find_token(p, n);
}

std::size_t avx2_find_space(const unsigned char* p, std::size_t n) noexcept {
  return find<true>(p, n);
}

std::size_t avx2_find_token(const unsigned char* p, std::size_t n) noexcept {
  return find<false>(p, n);
}

// True when the 32 bytes at front mirror the 32 that end at back_end.
bool mirrored32(const unsigned char* front, const unsigned char* back_end) noexcept {
  const __m256i a = normalised(load(front));
  const __m256i b = normalised(reversed(load(back_end - width)));
  return lanes(_mm256_cmpeq_epi8(a, b)) == all_lanes;
}

bool mirrored16(const unsigned char* front, const unsigned char* back_end) noexcept {
  const __m128i a = normalised16(load16(front));
  const __m128i b = normalised16(reversed16(load16(back_end - half_width)));
  return lanes16(_mm_cmpeq_epi8(a, b)) == 0xFFFFU;
}

// Compares pairs 32 at a time (16 for short ranges, byte by byte below
// that); the last vector overlaps pairs already compared rather than
// reading outside either range.
bool avx2_mirrored(const unsigned char* front, const unsigned char* back_end,
                   std::size_t n) noexcept {
  if (n < half_width) {
    return scalar_mirrored(front, back_end, n);
  }
  if (n < width) {
    return mirrored16(front, back_end) &&
           mirrored16(front + n - half_width, back_end - (n - half_width));
  }
  for (std::size_t i = 0; i + width <= n; i += width) {
    if (!mirrored32(front + i, back_end - i)) return false;
  }
  return mirrored32(front + n - width, back_end - (n - width));
}

constexpr ScanKernels avx2_table{"avx2", avx2_find_space, avx2_find_token, avx2_mirrored};

}  // namespace

const ScanKernels* avx2_kernels() noexcept {
  return cpu::has_avx2() ? &avx2_table : nullptr;
}

}  // namespace liczarka::simd
