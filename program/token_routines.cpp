#include "token_routines.hpp"

namespace liczarka {

namespace {
std::int8_t char_at(std::string_view s, std::size_t i) noexcept {
  return as_signed(static_cast<unsigned char>(s[i]));
}
}  // namespace

std::int32_t potega(std::int32_t base, std::int32_t exponent) noexcept {
  // Square and multiply in unsigned arithmetic: the same product as
  // multiplying `exponent` times with wrap-around, in at most 31 steps.
  if (exponent <= 0) return 1;
  std::uint32_t result = 1;
  auto square = static_cast<std::uint32_t>(base);
  auto bits = static_cast<std::uint32_t>(exponent);
  while (bits != 0) {
    if ((bits & 1U) != 0) result *= square;
    square *= square;
    bits >>= 1U;
  }
  return static_cast<std::int32_t>(result);
}

std::string odwracarka(std::string_view token) {
  return std::string(token.rbegin(), token.rend());
}

std::int32_t ziemniarka16(std::string_view token) noexcept {
  // The weight 16^i wraps to 0 from i = 8 on and stays 0, so the loop ends
  // there: the sum is the one over the whole token, in constant time.
  std::uint32_t sum = 0;
  std::uint32_t weight = 1;
  for (std::size_t i = 0; i < token.size() && weight != 0; ++i) {
    auto digit = static_cast<std::uint32_t>(ana16(ujednolicarka(char_at(token, i))));
    sum += digit * weight;
    weight *= 16U;
  }
  return static_cast<std::int32_t>(sum);
}

bool sztywnyazjiindrom(std::string_view token) noexcept {
  const std::size_t n = token.size();
  for (std::size_t i = 0; i < n / 2; ++i) {
    if (ujednolicarka(char_at(token, n - 1 - i)) != ujednolicarka(char_at(token, i))) {
      return false;
    }
  }
  return true;
}

std::int32_t token_value(std::string_view last) noexcept {
  constexpr std::size_t significant = 8;
  if (last.size() > significant) last.remove_prefix(last.size() - significant);
  return ziemniarka16(odwracarka(last));
}

}  // namespace liczarka
