// Fuzz target: the token routines against the reference model, and every
// scanning kernel table against the scalar one.
//
// The whole input is one token for the routines. Its first three bytes also
// steer a second token built to read the same from both ends (so long
// mirrored tokens are common, which random bytes never are), with at most
// one byte spoiled at a position the input picks.
#include "reference_model.hpp"
#include "scan_kernels.hpp"
#include "token_routines.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::string_view current_input;
const char* current_table = "";  // the kernel table under test

// Prints the input that led to a difference and stops with a crash, so
// libFuzzer keeps the input and the replay test fails.
[[noreturn]] void differ(const char* what, std::size_t offset, std::size_t length) {
  std::fprintf(stderr, "difference: %s %s (offset %zu, length %zu)\ninput (%zu bytes):", current_table,
               what, offset, length, current_input.size());
  for (const char c : current_input) std::fprintf(stderr, " %02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
  std::fputc('\n', stderr);
  std::abort();
}

// `offset` and `length` say where in the buffer a kernel call went wrong.
void expect(bool same, const char* what, std::size_t offset = 0, std::size_t length = 0) {
  if (!same) differ(what, offset, length);
}

std::string_view view(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// The four byte-level routines for every byte of the token.
void check_bytes(std::string_view token) {
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    const std::int8_t normalised = liczarka::ujednolicarka(liczarka::as_signed(byte));
    expect(normalised == model::normalise(model::character(c)), "ujednolicarka");
    expect(liczarka::ana16(normalised) == model::normalise(model::character(c)) - 55, "ana16");
    expect(liczarka::is_space(byte) == model::is_whitespace(c), "is_space");
  }
}

// Value and mirror test of a whole token, through every entry point.
void check_token(std::string_view token) {
  const std::int32_t expected = model::value(token);
  expect(liczarka::ziemniarka16(liczarka::odwracarka(token)) == expected, "ziemniarka16(odwracarka)");
  expect(liczarka::token_value(token) == expected, "token_value of the whole token");
  const std::size_t last = std::min<std::size_t>(token.size(), 8);
  expect(liczarka::token_value(token.substr(token.size() - last)) == expected,
         "token_value of the last 8 bytes");
  expect(liczarka::sztywnyazjiindrom(token) == model::mirrored(token), "sztywnyazjiindrom");
}

std::uint32_t read_u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8U |
         static_cast<std::uint32_t>(p[2]) << 16U | static_cast<std::uint32_t>(p[3]) << 24U;
}

// potega against repeated multiplication: every 4-byte group is an exponent
// of 16 (any int32, negatives included) and, with the next group as base, a
// small exponent of an arbitrary base, so the model's loop stays short.
void check_powers(const Bytes& input) {
  for (std::size_t i = 0; i + 4 <= input.size(); i += 4) {
    const auto exponent = static_cast<std::int32_t>(read_u32(&input[i]));
    expect(liczarka::potega(16, exponent) == static_cast<std::int32_t>(model::power(16, exponent)),
           "potega(16, e)");
    if (i + 8 > input.size()) break;
    const std::uint32_t base = read_u32(&input[i + 4]);
    const auto small = static_cast<std::int16_t>(exponent & 0xffff);
    expect(liczarka::potega(static_cast<std::int32_t>(base), small) ==
               static_cast<std::int32_t>(model::power(base, small)),
           "potega(b, e)");
  }
}

// Index of the first byte in [p, p + n) for which is_space equals `space`.
std::size_t model_find(const unsigned char* p, std::size_t n, bool space) {
  std::size_t i = 0;
  while (i < n && model::is_whitespace(static_cast<char>(p[i])) != space) ++i;
  return i;
}

// Every kernel table on the buffer `b` (exactly b.size() bytes on the heap,
// so reading past either end is a sanitizer error) at every alignment and
// tail length the vector loops care about, against the scalar table.
void check_kernels(const Bytes& b) {
  const liczarka::ScanKernels& scalar = liczarka::scalar_kernels();
  const unsigned char* p = b.data();
  current_table = "";
  const std::size_t n = b.size();
  constexpr std::size_t spread = 80;  // more than two 32-byte vectors
  for (std::size_t off = 0; off <= std::min(n, spread); ++off) {
    expect(scalar.find_space(p + off, n - off) == model_find(p + off, n - off, true),
           "scalar find_space", off, n - off);
    expect(scalar.find_token(p + off, n - off) == model_find(p + off, n - off, false),
           "scalar find_token", off, n - off);
  }
  for (const liczarka::ScanKernels* k : liczarka::usable_kernels()) {
    current_table = k->name;
    for (std::size_t off = 0; off <= std::min(n, spread); ++off) {
      expect(k->find_space(p + off, n - off) == scalar.find_space(p + off, n - off),
             "find_space", off, n - off);
      expect(k->find_token(p + off, n - off) == scalar.find_token(p + off, n - off),
             "find_token", off, n - off);
      const std::size_t len = std::min(n, off);  // short scans from the start
      expect(k->find_space(p, len) == scalar.find_space(p, len), "find_space", 0, len);
      expect(k->find_token(p, len) == scalar.find_token(p, len), "find_token", 0, len);
    }
    // Both ends moving inwards, then overlapping ranges up to the whole buffer.
    for (std::size_t cut = 0; cut <= std::min(n / 2, spread); ++cut) {
      const std::size_t pairs = (n - 2 * cut) / 2;
      expect(k->mirrored(p + cut, p + n - cut, pairs) == scalar.mirrored(p + cut, p + n - cut, pairs),
             "mirrored", cut, pairs);
    }
    for (std::size_t pairs = n / 2; pairs <= n; pairs += std::max<std::size_t>(1, n / 7)) {
      expect(k->mirrored(p, p + n, pairs) == scalar.mirrored(p, p + n, pairs), "mirrored", 0, pairs);
    }
  }
}

// A byte that normalises to the same character as `c`, where one exists and
// `other` asks for it: the two ends may then differ in their bytes only.
unsigned char twin(unsigned char c, bool other) {
  const int s = model::character(static_cast<char>(c));
  if (!other) return c;
  if (s > 'Z') return static_cast<unsigned char>(s - 37);
  if (s + 37 > 'Z' && s + 37 <= 127) return static_cast<unsigned char>(s + 37);
  return c;
}

// The steered token: input[3..] followed by its reversal, bytes swapped for
// their twins where bit 0 of input[0] says so, and the byte at the position
// in input[1..2] changed when bit 1 says so. Bit 2 adds a middle byte.
Bytes mirrored_token(const Bytes& input) {
  const unsigned flags = input[0];
  const Bytes half(input.begin() + 3, input.end());
  Bytes token(half);
  if ((flags & 4U) != 0) token.push_back(input[1]);
  for (std::size_t i = half.size(); i-- > 0;) token.push_back(twin(half[i], (flags & 1U) != 0 && i % 3 != 0));
  if ((flags & 2U) != 0 && !token.empty()) {
    const std::size_t at = (static_cast<std::size_t>(input[1]) | static_cast<std::size_t>(input[2]) << 8U) % token.size();
    token[at] = static_cast<unsigned char>(token[at] ^ (flags >> 3U | 1U));
  }
  return token;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input(data, data + size);
  current_input = view(input);
  check_bytes(view(input));
  check_token(view(input));
  check_powers(input);
  check_kernels(input);
  if (input.size() >= 3) {
    const Bytes token = mirrored_token(input);
    check_token(view(token));
    check_kernels(token);
  }
  return 0;
}
