// The scanner's kernels with NEON (Advanced SIMD), 16 bytes at a time. NEON
// is part of every 64-bit ARM processor, so the table needs no run-time
// check; the build adds this file only for little-endian targets, the order
// in which its masks below number the bytes.
// Ranges too short for a vector go to the scalar table's loops.
#include "scan_kernels_simd.hpp"

#include <arm_neon.h>
#include <bit>
#include <cstdint>

namespace liczarka::simd {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the NEON masks number bytes from the low end");

constexpr std::size_t width = 16;

// 0xFF in each lane holding \t, \n, \v, \f, \r or a space: 9..13 are the
// bytes that fall below 5 once 9 is taken away.
uint8x16_t spaces(uint8x16_t v) noexcept {
  const uint8x16_t control = vcltq_u8(vsubq_u8(v, vdupq_n_u8('\t')), vdupq_n_u8(5));
  return vorrq_u8(control, vceqq_u8(v, vdupq_n_u8(' ')));
}

// A lane mask (each lane 0 or 0xFF) as 64 bits, four per lane, lane 0 in the
// lowest four: NEON has no movemask, but narrowing each 16-bit pair by a
// shift of 4 keeps one nibble of each lane.
std::uint64_t nibbles(uint8x16_t mask) noexcept {
  const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(mask), 4);
  return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0);
}

// Four bits set for each of the 16 bytes at p that `find` looks for.
template <bool Space>
std::uint64_t wanted(const unsigned char* p) noexcept {
  const uint8x16_t s = spaces(vld1q_u8(p));
  return nibbles(Space ? s : vmvnq_u8(s));
}

// True when one of the 64 bytes at p is one `find` looks for; the four
// compares are merged before the one narrowing.
template <bool Space>
bool any_wanted64(const unsigned char* p) noexcept {
  const uint8x16_t a = spaces(vld1q_u8(p));
  const uint8x16_t b = spaces(vld1q_u8(p + width));
  const uint8x16_t c = spaces(vld1q_u8(p + 2 * width));
  const uint8x16_t d = spaces(vld1q_u8(p + 3 * width));
  if (Space) return nibbles(vorrq_u8(vorrq_u8(a, b), vorrq_u8(c, d))) != 0;
  return nibbles(vmvnq_u8(vandq_u8(vandq_u8(a, b), vandq_u8(c, d)))) != 0;
}

std::size_t first(std::size_t base, std::uint64_t mask) noexcept {
  return base + static_cast<std::size_t>(std::countr_zero(mask)) / 4;
}

// Index of the first whitespace byte (Space) or first other byte (!Space) in
// [p, p + n), or n. Loads stay inside the range: the last partial vector is
// the range's last 16 bytes, with lanes already seen shifted out.
template <bool Space>
std::size_t find(const unsigned char* p, std::size_t n) noexcept {
  if (n < width) return Space ? scalar_find_space(p, n) : scalar_find_token(p, n);
  if (const std::uint64_t mask = wanted<Space>(p)) return first(0, mask);
  std::size_t i = width;
  while (i + 4 * width <= n && !any_wanted64<Space>(p + i)) i += 4 * width;
  for (; i + width <= n; i += width) {
    if (const std::uint64_t mask = wanted<Space>(p + i)) return first(i, mask);
  }
  if (i == n) return n;
  const std::size_t start = n - width;
  const std::uint64_t mask = wanted<Space>(p + start) >> (4 * (i - start));
  return mask != 0 ? first(i, mask) : n;
}

std::size_t neon_find_space(const unsigned char* p, std::size_t n) noexcept {
  return find<true>(p, n);
}

std::size_t neon_find_token(const unsigned char* p, std::size_t n) noexcept {
  return find<false>(p, n);
}

// Bytes above 'Z' as signed values (91..127) lose 37.
uint8x16_t normalised(uint8x16_t v) noexcept {
  const uint8x16_t above = vcgtq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8('Z'));
  return vsubq_u8(v, vandq_u8(above, vdupq_n_u8(37)));
}

// The 16 bytes in reverse order: reversed within each 64-bit half, then the
// halves swapped.
uint8x16_t reversed(uint8x16_t v) noexcept {
  const uint8x16_t r = vrev64q_u8(v);
  return vextq_u8(r, r, 8);
}

// 0xFF in each lane where the byte at front + i and the one at
// back_end - 1 - i normalise alike.
uint8x16_t pairs_equal(const unsigned char* front, const unsigned char* back_end) noexcept {
  const uint8x16_t a = normalised(vld1q_u8(front));
  const uint8x16_t b = normalised(reversed(vld1q_u8(back_end - width)));
  return vceqq_u8(a, b);
}

bool all_lanes(uint8x16_t mask) noexcept { return nibbles(vmvnq_u8(mask)) == 0; }

// Short ranges are compared byte by byte; longer ones 64 pairs per step,
// then 16, the last 16 pairs overlapping pairs already compared rather than
// reading outside either range.
bool neon_mirrored(const unsigned char* front, const unsigned char* back_end,
                   std::size_t n) noexcept {
  if (n < width) return scalar_mirrored(front, back_end, n);
  std::size_t i = 0;
  for (; i + 4 * width <= n; i += 4 * width) {
    const uint8x16_t a = pairs_equal(front + i, back_end - i);
    const uint8x16_t b = pairs_equal(front + i + width, back_end - i - width);
    const uint8x16_t c = pairs_equal(front + i + 2 * width, back_end - i - 2 * width);
    const uint8x16_t d = pairs_equal(front + i + 3 * width, back_end - i - 3 * width);
    if (!all_lanes(vandq_u8(vandq_u8(a, b), vandq_u8(c, d)))) return false;
  }
  for (; i + width <= n; i += width) {
    if (!all_lanes(pairs_equal(front + i, back_end - i))) return false;
  }
  return i == n || all_lanes(pairs_equal(front + n - width, back_end - (n - width)));
}

constexpr ScanKernels neon_table{"neon", neon_find_space, neon_find_token, neon_mirrored};

}  // namespace

const ScanKernels* neon_kernels() noexcept { return &neon_table; }

}  // namespace liczarka::simd
