// Quoted names cut short by a small buffer: what is left is whole
// characters and escapes, and its quotes are closed, so a message still
// holds no raw control character and a shell still reads it. (How names
// are quoted, the program's output is held against cat's in
// tests/e2e/cases_messages.sh.)
#include "quoting.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// UTF-8, two bytes a character past ASCII, all printable.
liczarka::NameCharacter two_bytes(std::string_view rest) noexcept {
  return {rest.size() >= 2 ? 2U : 1U, rest.size() >= 2};
}

TEST(QuoteName, CutShortBetweenWholeEscapesAndClosed) {
  const std::string_view name = "a\nbąc";
  const std::pair<std::size_t, std::string_view> cuts[] = {
      {16, "'a'$'\\n''bąc'"},  // whole: 14 bytes
      {14, "'a'$'\\n''bąc'"},
      {13, "'a'$'\\n''bą'"},
      {12, "'a'$'\\n''b'"},
      {11, "'a'$'\\n''b'"},
      {10, "'a'$'\\n'"},  // '' and b go in together
      {8, "'a'$'\\n'"},
      {7, "'a'"},
      {3, "'a'"},
      {2, "''"},
      {1, ""},
  };
  for (const auto& [size, expected] : cuts) {
    char out[16];
    EXPECT_EQ(liczarka::quote_name(name, two_bytes, {out, size}), expected) << size;
  }
}

}  // namespace
