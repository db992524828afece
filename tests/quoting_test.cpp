// Quoted names cut short by a small buffer: what is left is whole
// characters and escapes from both ends, marked as cut, and its quotes
// are closed, so a message still holds no raw control character, a shell
// still reads it, and the reason after it still fits. (How names
// are quoted, the program's output is held against cat's in
// tests/e2e/cases_messages.sh.)
#include "quoting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// UTF-8, two bytes a character past ASCII, all printable.
liczarka::NameCharacter two_bytes(std::string_view rest) noexcept {
  return {rest.size() >= 2 ? 2U : 1U, rest.size() >= 2};
}

// What does not fit is taken from the middle: whole characters and
// escapes of the start and the end are kept, the same number of bytes of
// each at most, "..." stands for the rest, and the quotes are closed.
TEST(QuoteName, CutInTheMiddleBetweenWholeCharactersAndClosed) {
  const std::string_view name = "a\nbąc";
  const std::pair<std::size_t, std::string_view> cuts[] = {
      {16, "'a'$'\\n''bąc'"},  // whole: 14 bytes
      {14, "'a'$'\\n''bąc'"},
      {13, "a...c"},  // two bytes of each end, "'a'$'\\n''...c'", would be 15
      {5, "a...c"},   // without the line break nothing needs quotes
      {4, "..."},
      {3, "..."},
      {2, ""},
      {0, ""},
  };
  for (const auto& [size, expected] : cuts) {
    char out[16];
    EXPECT_EQ(liczarka::quote_name(name, two_bytes, {out, size}), expected) << size;
  }
}

TEST(QuoteName, LongPlainNameKeepsBothEnds) {
  std::string name = "/start";
  name.append(6000, 'x');
  name += "/end";
  char out[64];
  const std::string_view quoted = liczarka::quote_name(name, two_bytes, out);
  EXPECT_EQ(quoted, "/startxxxxxxxxxxxxxxxxxxxxxxxx...xxxxxxxxxxxxxxxxxxxxxxxxxx/end");  // 30 + 3 + 30
}

TEST(QuoteName, CutKeepsEscapesWholeAtTheEnd) {
  // Two bytes of each end: the line break at the end is one byte of the
  // name, and its escape and the quotes it needs are kept whole.
  const std::string_view name = "abcdefgh\n";
  char out[16];
  EXPECT_EQ(liczarka::quote_name(name, two_bytes, {out, 14}), "'ab...h'$'\\n'");
}

}  // namespace
