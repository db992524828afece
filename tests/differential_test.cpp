// The program's routines against the plain reference model, on many random
// tokens over all 256 byte values.
#include "reference_model.hpp"
#include "token_routines.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

std::string random_token(std::mt19937& rng, std::size_t max_length) {
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string token(length(rng), '\0');
  for (char& c : token) c = static_cast<char>(byte(rng));
  return token;
}

// A token that mirrors under the rules, each byte swapped for another that
// normalises alike half of the time, so mirror tests do not all fail at once.
std::string mirrored_token(std::mt19937& rng, std::size_t max_half) {
  std::string half = random_token(rng, max_half);
  std::string token = half;
  if (rng() % 2 == 0) token += static_cast<char>(rng() % 256);
  for (auto it = half.rbegin(); it != half.rend(); ++it) {
    const int code = static_cast<unsigned char>(*it);
    char c = *it;
    if (rng() % 2 == 0 && code >= 54 && code <= 90) c = static_cast<char>(code + 37);
    if (rng() % 2 == 0 && code >= 91 && code <= 127) c = static_cast<char>(code - 37);
    token += c;
  }
  return token;
}

TEST(Differential, RandomTokensAgreeWithTheModel) {
  std::mt19937 rng(20261216);
  for (int i = 0; i < 200000; ++i) {
    const std::string token = i % 2 == 0 ? random_token(rng, 40) : mirrored_token(rng, 20);
    ASSERT_EQ(liczarka::ziemniarka16(liczarka::odwracarka(token)), model::value(token))
        << "token of " << token.size() << " bytes, case " << i;
    ASSERT_EQ(liczarka::token_value(token), model::value(token)) << "case " << i;
    ASSERT_EQ(liczarka::sztywnyazjiindrom(token), model::mirrored(token)) << "case " << i;
    if (!token.empty()) {
      // The batch takes the parity from the last byte alone.
      const bool even = (static_cast<std::uint32_t>(model::value(token)) & 1U) == 0;
      ASSERT_EQ(liczarka::ends_even(static_cast<unsigned char>(token.back())), even) << "case " << i;
    }
  }
}

TEST(Differential, EveryCharacterAgreesWithTheModel) {
  for (int code = 0; code < 256; ++code) {
    const auto c = liczarka::as_signed(static_cast<unsigned char>(code));
    const int modelled = model::normalise(model::character(static_cast<char>(code)));
    EXPECT_EQ(liczarka::ujednolicarka(c), modelled) << code;
    EXPECT_EQ(liczarka::ana16(liczarka::ujednolicarka(c)), modelled - 55) << code;
  }
}

}  // namespace
