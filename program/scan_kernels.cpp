#include "scan_kernels.hpp"

#include "scan_kernels_simd.hpp"
#include "token_routines.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace liczarka {

namespace {

// The portable table, which every processor without a vector table of its
// own runs. Short ranges, the usual case, are looked at in 64-bit words,
// eight bytes at a time with plain integer arithmetic: every byte of a word
// gets 0x80 (its top bit) when it is of the kind looked for and 0 otherwise,
// and no carry or borrow crosses from one byte into the next, so each answer
// is exact for all 256 byte values on either byte order. Long ranges go
// through byte loops over a fixed number of bytes with no early exit, which
// compilers turn into vector code wherever the target has any (GCC does not
// vectorise the word arithmetic itself); the exact byte is then found in
// the word that has one.
using Word = std::uint64_t;

constexpr std::size_t word_bytes = sizeof(Word);
constexpr std::size_t chunk_words = 8;
constexpr std::size_t chunk_bytes = chunk_words * word_bytes;
// A long search tests this many bytes per step: merging the flags of one
// step costs a few operations, spread thinner over a longer step.
constexpr std::size_t search_step = 2 * chunk_bytes;

constexpr Word ones = 0x0101010101010101ULL;
constexpr Word high = 0x80 * ones;
constexpr Word low7 = 0x7F * ones;

// The word's bytes in reverse order (compilers emit one instruction).
constexpr Word swap_bytes(Word x) noexcept {
  x = (x & 0x00FF00FF00FF00FFULL) << 8 | (x >> 8 & 0x00FF00FF00FF00FFULL);
  x = (x & 0x0000FFFF0000FFFFULL) << 16 | (x >> 16 & 0x0000FFFF0000FFFFULL);
  return x << 32 | x >> 32;
}

// The eight bytes at p in memory order; byte order does not matter to a
// test that only asks whether any byte qualifies.
Word load(const unsigned char* p) noexcept {
  Word x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// The eight bytes at p with p[0] in the lowest byte, whatever the
// processor's byte order, so the lowest set bit of a mask names the first
// byte that qualifies.
Word load_first_low(const unsigned char* p) noexcept {
  const Word x = load(p);
  if constexpr (std::endian::native == std::endian::big) return swap_bytes(x);
  return x;
}

// 0x80 in each byte that is \t..\r (9..13) or a space (32). A byte's low
// seven bits with the top bit set lose 9 and 14 without borrowing from the
// next byte; the top bit then says whether they were at least 9 and 14.
// A byte equal to 32 is the one whose xor with 32 is zero.
constexpr Word space_bytes(Word x) noexcept {
  const Word t = (x & low7) | high;
  const Word control = (t - 9 * ones) & ~(t - 14 * ones) & ~x;
  const Word y = x ^ (0x20 * ones);
  const Word nonzero = ((y & low7) + low7) | y;
  return (control | ~nonzero) & high;
}

template <bool Space>
constexpr Word wanted_bytes(Word x) noexcept {
  const Word spaces = space_bytes(x);
  return Space ? spaces : spaces ^ high;
}

// Index of the first byte a mask from load_first_low marks.
std::size_t first_marked(Word mask) noexcept {
  return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
}

// True when one of the search_step bytes at p is one `find` looks for.
// Written byte by byte with no early exit, so compilers turn it into vector
// code.
template <bool Space>
bool any_wanted(const unsigned char* p) noexcept {
  unsigned char any = 0;
  for (std::size_t k = 0; k < search_step; ++k) {
    const unsigned char b = p[k];
    const bool space = (b == ' ') | (static_cast<unsigned char>(b - '\t') < 5);
    any |= static_cast<unsigned char>(space == Space);
  }
  return any != 0;
}

// 0x80 in the first byte of x below 33 (x loaded by load_first_low); the
// bytes after it may be marked too, as the subtraction borrows from them.
constexpr Word first_below_33(Word x) noexcept { return (x - 33 * ones) & ~x & high; }

// Index of the first of the eight bytes at p that `find` looks for, or 8.
// In a token, whitespace is the first byte below 33, unless a control byte
// comes first, which the exact test then settles: four operations rather
// than a dozen for the word most tokens end in.
template <bool Space>
[[gnu::always_inline]] inline std::size_t first_in_word(const unsigned char* p) noexcept {
  const Word x = load_first_low(p);
  if (Space) {
    const Word below = first_below_33(x);
    if (below == 0) return word_bytes;
    if (const std::size_t i = first_marked(below); is_space(p[i])) return i;
  }
  const Word mask = wanted_bytes<Space>(x);
  return mask != 0 ? first_marked(mask) : word_bytes;
}

// As find below, from p + i on, where i is a multiple of 8 and the bytes
// before it hold none that is looked for. The rest of the first 64 bytes
// is looked at a word at a time, then a search step at a time; the last
// word is the range's last eight bytes, with those already seen shifted out.
template <bool Space>
[[gnu::noinline]] std::size_t find_from(const unsigned char* p, std::size_t n,
                                        std::size_t i) noexcept {
  for (; i < chunk_bytes && i + word_bytes <= n; i += word_bytes) {
    if (const std::size_t k = first_in_word<Space>(p + i); k < word_bytes) return i + k;
  }
  while (i + search_step <= n && !any_wanted<Space>(p + i)) i += search_step;
  for (; i + word_bytes <= n; i += word_bytes) {
    if (const std::size_t k = first_in_word<Space>(p + i); k < word_bytes) return i + k;
  }
  if (i == n) return n;
  const std::size_t start = n - word_bytes;
  const Word mask = wanted_bytes<Space>(load_first_low(p + start)) >> (8 * (i - start));
  return mask != 0 ? i + first_marked(mask) : n;
}

// Index of the first whitespace byte (Space) or first other byte (!Space) in
// [p, p + n), or n. Most tokens and gaps are short: the first word settles
// them here, the rest is searched out of line.
template <bool Space>
std::size_t find(const unsigned char* p, std::size_t n) noexcept {
  if (n < word_bytes) {
    std::size_t i = 0;
    while (i < n && is_space(p[i]) != Space) ++i;
    return i;
  }
  const std::size_t i = first_in_word<Space>(p);
  return i < word_bytes ? i : find_from<Space>(p, n, word_bytes);
}

// Each byte normalised as ujednolicarka does: 91..127 lose 37. Those are the
// bytes with the top bit clear whose low seven bits reach 91 once 37 is
// added; their 0x80 becomes 0x7F, and 0x7F & 37 is 37.
constexpr Word normalised(Word x) noexcept {
  const Word above = ((x & low7) + (128 - 91) * ones) & ~x & high;
  return x - ((above - (above >> 7)) & (37 * ones));
}

// Nonzero unless the eight bytes at front mirror the eight that end at
// back_end. Reversing a word's bytes reverses their memory order on any
// processor, so no byte order is assumed.
Word mismatch(const unsigned char* front, const unsigned char* back_end) noexcept {
  return normalised(load(front)) ^ swap_bytes(normalised(load(back_end - word_bytes)));
}

// normalised, byte by byte: a loop compilers turn into vector code.
void normalise_chunk(const unsigned char* p, unsigned char* out) noexcept {
  for (std::size_t k = 0; k < chunk_bytes; ++k) {
    const unsigned char b = p[k];
    out[k] = b > 90 && b < 128 ? static_cast<unsigned char>(b - 37) : b;
  }
}

// True when the 64 bytes at front mirror the 64 that end at back_end. Both
// are normalised in vector-friendly loops, then compared a word at a time,
// one of each pair with its bytes reversed.
bool mirrored_chunk(const unsigned char* front, const unsigned char* back_end) noexcept {
  unsigned char fronts[chunk_bytes];
  unsigned char backs[chunk_bytes];
  normalise_chunk(front, fronts);
  normalise_chunk(back_end - chunk_bytes, backs);
  Word any = 0;
  for (std::size_t k = 0; k < chunk_bytes; k += word_bytes) {
    any |= load(fronts + k) ^ swap_bytes(load(backs + chunk_bytes - word_bytes - k));
  }
  return any == 0;
}

}  // namespace

std::size_t scalar_find_space(const unsigned char* p, std::size_t n) noexcept {
  return find<true>(p, n);
}

std::size_t scalar_find_token(const unsigned char* p, std::size_t n) noexcept {
  return find<false>(p, n);
}

// Eight pairs at a time, 64 per step with no early exit inside; the last
// word overlaps pairs already compared rather than reading outside either
// range.
bool scalar_mirrored(const unsigned char* front, const unsigned char* back_end,
                     std::size_t n) noexcept {
  if (n < word_bytes) {
    for (std::size_t i = 0; i < n; ++i) {
      if (ujednolicarka(as_signed(front[i])) != ujednolicarka(as_signed(*(back_end - 1 - i)))) {
        return false;
      }
    }
    return true;
  }
  std::size_t i = 0;
  for (; i + chunk_bytes <= n; i += chunk_bytes) {
    if (!mirrored_chunk(front + i, back_end - i)) return false;
  }
  for (; i + word_bytes <= n; i += word_bytes) {
    if (mismatch(front + i, back_end - i) != 0) return false;
  }
  return i == n || mismatch(front + n - word_bytes, back_end - (n - word_bytes)) == 0;
}

namespace {

constexpr ScanKernels scalar_table{"scalar", scalar_find_space, scalar_find_token,
                                   scalar_mirrored};

struct KernelList {
  std::array<const ScanKernels*, 5> tables{};
  std::size_t count = 0;
};

KernelList detect() noexcept {
  KernelList list;
  list.tables[list.count++] = &scalar_table;
  if (const ScanKernels* k = simd::sse2_kernels()) list.tables[list.count++] = k;
  if (const ScanKernels* k = simd::avx2_kernels()) list.tables[list.count++] = k;
  if (const ScanKernels* k = simd::neon_kernels()) list.tables[list.count++] = k;
  if (const ScanKernels* k = simd::wasm_kernels()) list.tables[list.count++] = k;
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
