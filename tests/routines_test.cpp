// The character rules, value and mirror test, case by case.
#include "token_routines.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using liczarka::ana16;
using liczarka::odwracarka;
using liczarka::potega;
using liczarka::sztywnyazjiindrom;
using liczarka::token_value;
using liczarka::ujednolicarka;
using liczarka::ziemniarka16;

// Lets the tables give bytes as codes from 0 to 255; those from 128 up turn negative, so 233
// becomes -23.
std::int8_t ch(int code) { return liczarka::as_signed(static_cast<unsigned char>(code)); }

TEST(Ujednolicarka, MovesOnlyCodesAboveCapitalZ) {
  struct Case {
    int in;
    int out;
  };
  // Both columns pass through ch, so 128 to 128 means -128 stays -128. '[' is 91, the first code
  // to move, and 91 - 37 = 54 is '6'.
  const std::vector<Case> cases = {
      {'Z', 'Z'}, {'[', '6'}, {'`', ';'}, {'a', '<'}, {'e', '@'}, {'f', 'A'},
      {'z', 'U'}, {'{', 'V'}, {127, 'Z'}, {'0', '0'}, {'A', 'A'}, {0, 0},
      {128, 128}, {233, 233}, {255, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ujednolicarka(ch(c.in)), ch(c.out)) << "code " << c.in;
  }
}

TEST(Ujednolicarka, EveryByteLandsAtOrBelowCapitalZ) {
  for (int code = 0; code < 256; ++code) {
    const std::int8_t out = ujednolicarka(ch(code));
    EXPECT_LE(out, 'Z') << "code " << code;
    // The upper bound of 128 matters: later codes are negative as signed characters, hence below
    // 'Z', and must come back unchanged.
    const int expected = code > 'Z' && code < 128 ? code - 37 : ch(code);
    EXPECT_EQ(out, expected) << "code " << code;
  }
}

TEST(Ana16, SubtractsFiftyFiveFromTheSignedCode) {
  EXPECT_EQ(ana16(ch('A')), 10);
  EXPECT_EQ(ana16(ch('Z')), 35);
  EXPECT_EQ(ana16(ch('0')), -7);
  EXPECT_EQ(ana16(ch('9')), 2);
  // Code 128 counts as -128, and -128 - 55 = -183 no longer fits in 8 bits, so the result has to
  // be wider than the argument.
  EXPECT_EQ(ana16(ch(128)), -183);
  EXPECT_EQ(ana16(ch(255)), -56);
}

TEST(Potega, WrapsAndTreatsNonPositiveExponentsAsZero) {
  EXPECT_EQ(potega(16, 0), 1);
  EXPECT_EQ(potega(16, 7), 268435456);
  // 16^8 is 2^32, which wraps to 0, so a digit at index 8 or beyond adds nothing to a value.
  EXPECT_EQ(potega(16, 8), 0);
  EXPECT_EQ(potega(16, 2147483647), 0);
  EXPECT_EQ(potega(16, -1), 1);
  // The smallest 32-bit integer is written as a difference because 2147483648 alone does not fit
  // in an int.
  EXPECT_EQ(potega(16, -2147483647 - 1), 1);
  EXPECT_EQ(potega(2, 31), -2147483647 - 1);
  EXPECT_EQ(potega(-1, 2147483647), -1);
  EXPECT_EQ(potega(0, 0), 1);
  EXPECT_EQ(potega(0, 5), 0);
}

TEST(Potega, MatchesRepeatedMultiplication) {
  for (const std::int32_t base : {3, -3, 7, 16, 255, -2147483647 - 1, 123456789}) {
    std::uint32_t expected = 1;
    for (std::int32_t e = 0; e < 300; ++e) {
      // At this point expected holds base^e modulo 2^32, starting from 1 for e = 0. It is unsigned
      // because signed overflow is undefined.
      EXPECT_EQ(potega(base, e), static_cast<std::int32_t>(expected)) << base << "^" << e;
      expected *= static_cast<std::uint32_t>(base);
    }
  }
}

TEST(Potega, LargeExponentsSplitIntoProducts) {
  // b^(x+y) = b^x * b^y, modulo 2^32: checks the fast path far beyond
  // what repeated multiplication can reach in a test.
  for (const std::int32_t base : {3, -5, 1234567}) {
    for (const std::int32_t x : {1 << 20, 99999999, 1 << 30}) {
      // Small enough that x + y stays within a signed 32-bit integer: the largest sum is 2^30 +
      // 1000003 = 1074741827.
      const std::int32_t y = 1000003;
      const auto product = static_cast<std::uint32_t>(potega(base, x)) *
                           static_cast<std::uint32_t>(potega(base, y));
      EXPECT_EQ(potega(base, x + y), static_cast<std::int32_t>(product));
    }
  }
}

TEST(Odwracarka, ReversesBytes) {
  EXPECT_EQ(odwracarka(""), "");
  EXPECT_EQ(odwracarka("A"), "A");
  EXPECT_EQ(odwracarka("AB"), "BA");
  // The explicit length of 3 keeps the zero byte and what follows it; without it the string would
  // end at the zero.
  EXPECT_EQ(odwracarka(std::string("a\0\xff", 3)), std::string("\xff\0a", 3));
}

// Values of the reversed token, as the report counts them.
TEST(Ziemniarka16, ValuesOfReversedTokens) {
  struct Case {
    std::string token;
    std::int32_t value;
  };
  // The last byte weighs 1, the one before it 16: "10" is -6 * 16 - 7 = -103. In "100000000" the
  // leading 1 has weight 0, leaving eight digits of -7, or -7 * 0x11111111 = -2004318071.
  const std::vector<Case> cases = {
      {"", 0},
      {"A", 10},
      {"AB", 171},
      {"FF", 255},
      {"AF", 175},
      {"A0", 153},
      {"0", -7},
      {"10", -103},
      {"1F", -81},
      {"a", 5},
      {"f", 10},
      {"100000000", -2004318071},
      {"\xe9", -78},
      {"ZZZZZZZZ", static_cast<std::int32_t>(35U * 0x11111111U)},
  };
  for (const Case& c : cases) {
    // The value is checked by two routes, reversing first and straight from the token, which must
    // agree.
    EXPECT_EQ(ziemniarka16(odwracarka(c.token)), c.value) << "token '" << c.token << "'";
    EXPECT_EQ(token_value(c.token), c.value) << "token '" << c.token << "'";
  }
}

TEST(Ziemniarka16, OnlyTheFirstEightBytesCarryWeight) {
  const std::string base = "0123ABCD";
  EXPECT_EQ(ziemniarka16(base + "Z"), ziemniarka16(base));
  EXPECT_EQ(ziemniarka16(base + std::string(1000, '\x80')), ziemniarka16(base));
  // token_value takes the token unreversed, so here it is the last eight bytes that count.
  EXPECT_EQ(token_value(std::string(5000, 'q') + "7F"), token_value("qqqqqq7F"));
  // The last eight bytes are "0123ABCD" and "123ABCD0", so the appended 0 shifts every digit and
  // changes the value.
  EXPECT_NE(token_value("X" + base), token_value("Y" + base + "0"));
}

TEST(Sztywnyazjiindrom, MirrorTable) {
  struct Case {
    std::string token;
    bool mirrored;
  };
  // Bytes are compared after normalising: 'f' becomes 'A', so "fA" is mirrored, while 'a' becomes
  // '<', so "aA" is not. Literals such as "A\x80" "A" are split because a following A would be
  // read as part of the hex escape.
  const std::vector<Case> cases = {
      {"", true},         {"q", true},       {"\x80", true},     {"ABBA", true},
      {"ABA", true},      {"AB", false},     {"fA", true},       {"aA", false},
      {"Zz", false},      {"a<", true},      {"0110", true},     {"[6", true},
      {"\x7fZ", true},       {"A\x80" "A", true}, {"\x80\x81", false}, {"\xff\xff", true},
      {"AxyxA", true}, {"AxyzA", false},    {"ABCDf", false},  {"AbCba", false},   {"fbCba", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sztywnyazjiindrom(c.token), c.mirrored) << "token '" << c.token << "'";
  }
}

TEST(Sztywnyazjiindrom, StopsAtTheFirstDifferentPairOnly) {
  // A difference in the middle of an odd token is never looked at.
  EXPECT_TRUE(sztywnyazjiindrom("AB\x01" "BA"));
  EXPECT_FALSE(sztywnyazjiindrom("AB\x01" "CA"));
}

TEST(IsSpace, ClassicLocaleSpaceClass) {
  for (int code = 0; code < 256; ++code) {
    // Codes 9 to 13 run from tab to carriage return; no byte from 128 up counts as whitespace.
    const bool expected = code == ' ' || (code >= 9 && code <= 13);
    EXPECT_EQ(liczarka::is_space(static_cast<unsigned char>(code)), expected) << code;
  }
}

}  // namespace
