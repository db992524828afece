// Bounded text, in which paths and messages are put together without
// allocating: it holds exactly its capacity, and a text that was cut short
// never passes for a whole one, since a cut path would name another file.
#include "fixed_text.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using liczarka::FixedText;

TEST(FixedText, HoldsExactlyItsCapacityAndCutsTheRest) {
  FixedText<8> text;
  EXPECT_TRUE(text.append("abcd"));
  EXPECT_TRUE(text.append("efgh"));
  EXPECT_TRUE(text.complete());
  EXPECT_EQ(text.view(), "abcdefgh");
  EXPECT_EQ(std::string_view(text.c_str()), "abcdefgh");

  EXPECT_FALSE(text.append("i"));
  EXPECT_FALSE(text.complete());
  EXPECT_EQ(text.view(), "abcdefgh");
  EXPECT_EQ(std::string_view(text.c_str()), "abcdefgh");
}

TEST(FixedText, OnceCutShortItStaysIncomplete) {
  // As a message too long for its line is ended: cut, then a line break
  // put where there is room for it.
  FixedText<8> text;
  EXPECT_FALSE(text.append("liczarka: "));
  text.truncate(7);
  EXPECT_FALSE(text.append("\n"));
  EXPECT_FALSE(text.complete());
  EXPECT_EQ(text.view(), "liczark\n");

  const FixedText<8> copy = text;
  EXPECT_FALSE(copy.complete());
  EXPECT_EQ(copy.view(), "liczark\n");
  EXPECT_EQ(std::string_view(copy.c_str()), "liczark\n");
}

}  // namespace
