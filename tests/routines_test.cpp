#include "token_routines.hpp"

#include <gtest/gtest.h>

namespace {
TEST(Placeholder, Builds) { EXPECT_EQ(liczarka::ana16('A'), 10); }
}  // namespace
