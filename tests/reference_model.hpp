// A plain, slow reading of liczarka's rules, written apart from the program
// so the two can be checked against each other: reverse the token, normalise
// each byte, multiply by a power of 16 computed afresh for each index, and
// wrap every sum and product at 32 bits. Nothing here is shared with the
// program's own code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace model {

inline constexpr std::string_view whitespace = " \t\n\v\f\r";
inline constexpr int tokens_per_run = 1000;

inline bool is_whitespace(char c) { return whitespace.find(c) != std::string_view::npos; }

// A byte of the token as a signed 8-bit character.
inline int character(char c) {
  const int code = static_cast<unsigned char>(c);
  return code >= 128 ? code - 256 : code;
}

inline int normalise(int c) { return c > 'Z' ? c - 37 : c; }

// 16 to the power of `exponent`, by repeated multiplication with wrap-around.
// The loop may stop once the product is 0: it stays 0.
inline std::uint32_t power(std::uint32_t base, std::int64_t exponent) {
  std::uint32_t result = 1;
  for (std::int64_t i = 0; i < exponent && result != 0; ++i) result *= base;
  return result;
}

// The value of the token as the report counts it: its reversal read least
// significant digit first.
inline std::int32_t value(std::string_view token) {
  const std::string reversed(token.rbegin(), token.rend());
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < reversed.size(); ++i) {
    const auto digit = static_cast<std::uint32_t>(normalise(character(reversed[i])) - 55);
    sum += digit * power(16, static_cast<std::int64_t>(i));
  }
  return static_cast<std::int32_t>(sum);
}

inline bool mirrored(std::string_view token) {
  const std::size_t n = token.size();
  for (std::size_t i = 0; i < n / 2; ++i) {
    if (normalise(character(token[i])) != normalise(character(token[n - 1 - i]))) return false;
  }
  return true;
}

struct Counts {
  int even = 0;
  int mirror = 0;
};

// Takes the first 1000 tokens of `data`, empty ones once it is exhausted.
inline Counts batch(std::string_view data) {
  Counts counts;
  std::size_t pos = 0;
  for (int i = 0; i < tokens_per_run; ++i) {
    while (pos < data.size() && is_whitespace(data[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < data.size() && !is_whitespace(data[pos])) ++pos;
    const std::string_view token = data.substr(start, pos - start);
    if ((static_cast<std::uint32_t>(value(token)) & 1U) == 0) ++counts.even;
    if (mirrored(token)) ++counts.mirror;
  }
  return counts;
}

inline std::string report(Counts counts, std::string_view line_break) {
  std::string out = "b)\t" + std::to_string(counts.even);
  out += line_break;
  out += "c)\t" + std::to_string(counts.mirror);
  return out;
}

}  // namespace model
