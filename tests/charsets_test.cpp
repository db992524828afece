// The character sets messages are written in, held against the C
// library's own conversions (iconv) and codeset names where it has them; a
// static cross build, or Windows, has neither and skips those tests.
#include "charsets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#if __has_include(<iconv.h>) && __has_include(<langinfo.h>) && !defined(LICZARKA_TESTS_WITHOUT_ICONV)
#define LICZARKA_TEST_ICONV 1
#include <iconv.h>
#include <langinfo.h>
#include <clocale>
#endif

namespace {

using liczarka::Charset;
using liczarka::encode;

std::string encoded(std::string_view utf8, Charset charset) {
  char out[256];
  return std::string(encode(utf8, charset, out));
}

#ifdef LICZARKA_TEST_ICONV
// The byte `byte` of `set` in UTF-8, as the C library converts it; empty
// where the set has no character there.
std::string in_utf8(iconv_t to_utf8, unsigned char byte) {
  char in[] = {static_cast<char>(byte)};
  char out[8];
  char* in_p = in;
  char* out_p = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  (void)iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
  if (iconv(to_utf8, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) return {};
  return std::string(out, static_cast<std::size_t>(out_p - out));
}
#endif

TEST(Encode, EveryCharacterOfTheSetAsTheCLibraryWritesIt) {
#ifdef LICZARKA_TEST_ICONV
  const std::pair<const char*, Charset> sets[] = {{"ISO-8859-2", Charset::iso8859_2},
                                                  {"CP1250", Charset::cp1250}};
  for (const auto& [name, charset] : sets) {
    const iconv_t to_utf8 = iconv_open("UTF-8", name);
    if (to_utf8 == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the C library cannot convert " << name;
    int characters = 0;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const std::string utf8 = in_utf8(to_utf8, static_cast<unsigned char>(byte));
      if (utf8.empty()) continue;
      EXPECT_EQ(encoded(utf8, charset), std::string(1, static_cast<char>(byte)))
          << name << " byte " << byte;
      ++characters;
    }
    iconv_close(to_utf8);
    EXPECT_EQ(characters, charset == Charset::cp1250 ? 123 : 128) << name;
  }
#else
  GTEST_SKIP() << "no iconv here";
#endif
}

TEST(Encode, WhatTheSetLacksIsAQuestionMarkAndAsciiLosesTheMarks) {
  // The euro sign is in CP1250 only; ñ and an ill-formed byte in neither.
  EXPECT_EQ(encoded("1 € = ñ \xC4!", Charset::iso8859_2), "1 ? = ? ?!");
  EXPECT_EQ(encoded("1 € = ñ \xC4!", Charset::cp1250), "1 \x80 = ? ?!");
  EXPECT_EQ(encoded("Zażółć gęślą jaźń. ZAŻÓŁĆ GĘŚLĄ JAŹŃ. naïve €", Charset::ascii),
            "Zazolc gesla jazn. ZAZOLC GESLA JAZN. na?ve ?");
  EXPECT_EQ(encoded("Zażółć", Charset::utf8), "Zażółć");
}

TEST(Encode, CutShortWhereTheBufferEnds) {
  char out[4];
  EXPECT_EQ(encode("żółw łapie", Charset::iso8859_2, out), "\xBF\xF3\xB3w");
}

TEST(CharsetNamed, TheCLibrarysNamesOfTheLocalesSets) {
  EXPECT_EQ(liczarka::charset_named("KOI8-R"), Charset::ascii);
  // The names other C libraries give: macOS's C locale, its Polish ones.
  EXPECT_EQ(liczarka::charset_named("US-ASCII"), Charset::ascii);
  EXPECT_EQ(liczarka::charset_named("UTF-8"), Charset::utf8);
  EXPECT_EQ(liczarka::charset_named("ISO8859-2"), Charset::iso8859_2);
#ifdef LICZARKA_TEST_ICONV
  const std::pair<const char*, Charset> locales[] = {
      {"C", Charset::ascii},
      {"pl_PL.UTF-8", Charset::utf8},
      {"pl_PL", Charset::iso8859_2},
      {"pl_PL.CP1250", Charset::cp1250},
  };
  // As the program asks (newlocale's answer differs in static programs).
  int found = 0;
  for (const auto& [name, charset] : locales) {
    if (std::setlocale(LC_CTYPE, name) == nullptr) continue;
    EXPECT_EQ(liczarka::charset_named(nl_langinfo(CODESET)), charset) << name;
    ++found;
  }
  (void)std::setlocale(LC_CTYPE, "C");
  if (found < 4) GTEST_SKIP() << "only " << found << " of the 4 locales are installed";
#else
  GTEST_SKIP() << "no locales here";
#endif
}

}  // namespace
