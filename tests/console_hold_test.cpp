// When a failed run keeps its message on screen: only in a console of its
// own, with standard input and standard error on it.
#include "console_hold.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using liczarka::ConsoleFacts;
using liczarka::failure_stays_on_screen;

TEST(ConsoleHold, OnlyAConsoleOfItsOwnWithBothStreamsOnItWaits) {
  struct Case {
    const char* what;
    ConsoleFacts facts;
    bool waits;
  };
  const std::vector<Case> cases = {
      {"started from Explorer", {1, true, true}, true},
      {"no console at all", {0, false, false}, false},
      {"no console, handles claiming otherwise", {0, true, true}, false},
      {"shared with cmd", {2, true, true}, false},
      {"shared with cmd and a batch", {3, true, true}, false},
      {"standard input redirected", {1, false, true}, false},
      {"standard error redirected", {1, true, false}, false},
      {"both redirected", {1, false, false}, false},
      {"shared and redirected", {2, false, false}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_stays_on_screen(c.facts), c.waits) << c.what;
  }
}

}  // namespace
