// A token given in pieces, as the tally gives one that runs past its
// block: its answers however it is cut and wherever it is kept, where the
// hold limit lies, and whose error a failure is.
#include "long_token.hpp"
#include "memory_source.hpp"
#include "messages.hpp"
#include "reference_model.hpp"
#include "scan_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace {

using liczarka::LongToken;
using liczarka::TokenAnswers;
using testing_support::MemorySource;
using testing_support::MemorySourceOptions;
using testing_support::MemorySpill;
using testing_support::MemorySpillOptions;

struct Fed {
  int error = 0;
  TokenAnswers answers;
};

// Reads the token of `length` bytes that comes next in `source` in pieces
// of `piece` bytes and gives it to `token`, which it starts at `offset`:
// the last piece ends it, or, with `data_ends`, an empty end after it.
Fed feed(LongToken& token, MemorySource& source, std::uint64_t offset, std::size_t length,
         std::size_t piece, bool data_ends = false) {
  std::vector<unsigned char> buffer(piece);
  token.start(offset);
  Fed fed;
  for (std::size_t left = length;;) {
    const std::size_t n = std::min(piece, left);
    if (source.read(buffer.data(), n).bytes != n) {
      ADD_FAILURE() << "the test's data ends inside the token";
      return {EIO, {}};
    }
    left -= n;
    if (left == 0 && !data_ends) {
      fed.error = token.end(buffer.data(), n, fed.answers);
      return fed;
    }
    if ((fed.error = token.feed(buffer.data(), n)) != 0) return fed;
    if (left == 0) {
      fed.error = token.end(nullptr, 0, fed.answers);
      return fed;
    }
  }
}

TokenAnswers model_answers(const std::string& token) {
  return {(model::value(token) & 1) == 0, model::mirrored(token)};
}

std::string mirror_of(const std::string& front) {
  std::string back;
  for (auto it = front.rbegin(); it != front.rend(); ++it) back += *it == 'A' ? 'f' : *it;
  return back;
}

// Tokens one after another through one LongToken, each following one that
// was longer or shorter, mirrored or spoilt at either end or deep inside;
// cut in pieces of every size from one byte; reread from the source, held
// in memory, or spilled (and read back) past a hold limit of 300 bytes.
TEST(LongToken, AnswersAreTheModelsHoweverTheTokenIsCutAndKept) {
  const std::string front = "AQ[x\x80" + std::string(5000, 'A') + "Z~6";
  std::string spoilt_deep = front + mirror_of(front);
  spoilt_deep[2500] = 'B';
  std::string spoilt_in_head = front + "m" + mirror_of(front);
  spoilt_in_head[1] = 'B';
  const std::vector<std::string> tokens = {
      front + mirror_of(front),
      spoilt_deep,
      "x",
      front + "m" + mirror_of(front),
      spoilt_in_head,
      "fA0",
      std::string(299, 'A') + "B",
      std::string(150, 'A') + std::string(151, 'f'),
  };
  std::string data;
  for (const std::string& t : tokens) data += t;
  struct Way {
    const char* name;
    bool rereadable;
    std::size_t hold_limit;
  };
  const Way ways[] = {{"reread", true, 0}, {"held", false, liczarka::default_hold_limit},
                      {"spilled", false, 300}};
  for (const Way& way : ways) {
    for (const std::size_t piece : {1U, 7U, 64U, 4096U, 20000U}) {
      for (const bool data_ends : {false, true}) {
        MemorySource source(data, {way.rereadable});
        MemorySpill spill;
        LongToken token(source, spill, way.hold_limit, liczarka::best_kernels());
        std::uint64_t offset = 0;
        for (const std::string& t : tokens) {
          const Fed fed = feed(token, source, offset, t.size(), piece, data_ends);
          ASSERT_EQ(fed.error, 0);
          const TokenAnswers want = model_answers(t);
          EXPECT_EQ(fed.answers.even, want.even) << way.name << ", pieces of " << piece << ", " << t.size();
          EXPECT_EQ(fed.answers.mirrored, want.mirrored)
              << way.name << ", pieces of " << piece << ", token of " << t.size() << " bytes";
          offset += t.size();
        }
        EXPECT_FALSE(source.reread_past_end());
        EXPECT_EQ(spill.written() != 0, std::string(way.name) == "spilled") << way.name;
      }
    }
  }
}

// The program keeps up to 4 MiB of a piped token in memory: a token of
// exactly 4 MiB never touches the spill, which here cannot even be made;
// one byte more and it must go there, and fails with the spill's error.
TEST(LongToken, FourMiBAreHeldAndOneByteMoreIsSpilled) {
  constexpr std::size_t four_mib = std::size_t{4} << 20;
  const std::string at_limit = std::string(four_mib / 2, 'A') + std::string(four_mib / 2, 'f');
  const std::string over_limit =
      std::string(four_mib / 2, 'A') + "m" + std::string(four_mib / 2, 'f');
  for (const bool data_ends : {false, true}) {
    MemorySpill missing({0, false, ENOENT});
    MemorySource source(at_limit, {false});
    LongToken token(source, missing, liczarka::default_hold_limit, liczarka::best_kernels());
    const Fed held = feed(token, source, 0, at_limit.size(), 256 * 1024, data_ends);
    EXPECT_EQ(held.error, 0);
    EXPECT_TRUE(held.answers.even);
    EXPECT_TRUE(held.answers.mirrored);
    EXPECT_FALSE(token.spill_failed());

    MemorySource longer(over_limit, {false});
    LongToken spilled(longer, missing, liczarka::default_hold_limit, liczarka::best_kernels());
    const Fed failed = feed(spilled, longer, 0, over_limit.size(), 256 * 1024, data_ends);
    EXPECT_EQ(failed.error, ENOENT);
    EXPECT_TRUE(spilled.spill_failed());
  }
}

// A failure is the spill's when the spill cannot be written or read back;
// the data's when the source ends while the token is reread from it.
TEST(LongToken, FailuresAreTheSpillsOrTheDatas) {
  const std::string mirrored = std::string(100, 'A') + std::string(100, 'f');
  struct Case {
    const char* what;
    MemorySourceOptions source;
    MemorySpillOptions spill;
    int error;
    bool spill_failed;
  };
  constexpr std::size_t never = static_cast<std::size_t>(-1);
  const Case cases[] = {
      {"spill full part way", {false}, {150, false, ENOSPC}, ENOSPC, true},
      {"spill unreadable", {false}, {never, true, EIO}, EIO, true},
      {"data shrank", {true, never, never, EIO, 150}, {}, liczarka::error_changed_while_read, false},
  };
  for (const Case& c : cases) {
    MemorySource source(mirrored, c.source);
    MemorySpill spill(c.spill);
    LongToken token(source, spill, 32, liczarka::best_kernels());
    const Fed fed = feed(token, source, 0, mirrored.size(), 16);
    EXPECT_EQ(fed.error, c.error) << c.what;
    EXPECT_EQ(token.spill_failed(), c.spill_failed) << c.what;
  }
}

}  // namespace
