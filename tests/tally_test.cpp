// The batch tally over in-memory data: block sizes, short reads, sources that
// cannot reread, tokens longer than a block, read errors, and where it stops.
#include "batch_tally.hpp"
#include "memory_source.hpp"
#include "reference_model.hpp"
#include "scan_kernels.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace {

using liczarka::Tally;
using liczarka::TallyOutcome;
using testing_support::MemorySource;
using testing_support::MemorySourceOptions;

TallyOutcome tally(MemorySource& source, std::size_t block_size) {
  std::vector<unsigned char> block(block_size);
  return liczarka::tally_tokens(source, block, liczarka::best_kernels());
}

Tally expected(const std::string& data) {
  const model::Counts counts = model::batch(data);
  return {counts.even, counts.mirror};
}

std::string random_bytes(std::mt19937& rng, std::size_t n, const std::string& alphabet) {
  std::string s(n, '\0');
  for (char& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

// Tokens of many lengths, some far longer than the small blocks below,
// separated by runs of every kind of whitespace.
std::string mixed_data(unsigned seed, int tokens) {
  std::mt19937 rng(seed);
  std::string all_bytes;
  for (int c = 0; c < 256; ++c) {
    if (!model::is_whitespace(static_cast<char>(c))) all_bytes += static_cast<char>(c);
  }
  std::string data = random_bytes(rng, rng() % 4, std::string(model::whitespace));
  for (int i = 0; i < tokens; ++i) {
    const std::size_t length = rng() % 8 == 0 ? 100 + rng() % 400 : 1 + rng() % 12;
    std::string token = random_bytes(rng, length, rng() % 3 == 0 ? "AfBg" : all_bytes);
    if (rng() % 3 == 0) token += std::string(token.rbegin(), token.rend());
    data += token;
    data += random_bytes(rng, 1 + rng() % 3, std::string(model::whitespace));
  }
  return data;
}

TEST(Tally, AnyBlockSizeAndReadSizeGiveTheModelsReport) {
  const std::vector<std::string> inputs = {
      "",
      " \t\n\v\f\r",
      "A AB 0",
      "A\r\nAB\r\n0\r\n",
      mixed_data(1, 300),
      mixed_data(2, 1000),
      mixed_data(3, 1500),
  };
  for (const std::string& data : inputs) {
    const Tally want = expected(data);
    for (const std::size_t block : {1U, 2U, 3U, 7U, 64U, 4096U, 65536U}) {
      for (const std::size_t max_read : {std::size_t{1}, std::size_t{5}, static_cast<std::size_t>(-1)}) {
        for (const bool rereadable : {true, false}) {
          MemorySource source(data, {rereadable, max_read});
          const TallyOutcome got = tally(source, block);
          ASSERT_EQ(got.error, 0);
          ASSERT_EQ(got.tally, want) << "data of " << data.size() << " bytes, block " << block
                                     << ", reads of " << max_read << ", rereadable "
                                     << rereadable;
          ASSERT_FALSE(source.reread_past_end());
        }
      }
    }
  }
}

TEST(Tally, MissingTokensCountAsEmptyOnBothLines) {
  MemorySource source("AB");  // odd, not mirrored; 999 empty tokens follow
  const TallyOutcome got = tally(source, 4096);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.tally, (Tally{999, 999}));
}

// A mirrored token far longer than the block, spoilt at one position. The
// positions sit around the chunk sizes in which long tokens are compared.
TEST(Tally, LongTokensAreComparedEndToEnd) {
  std::mt19937 rng(7);
  const std::string half = random_bytes(rng, 40000, "AfBgCh[6~Z\x80\x81");
  std::string mirrored_back;
  for (auto it = half.rbegin(); it != half.rend(); ++it) {
    mirrored_back += *it == 'A' ? 'f' : *it == 'f' ? 'A' : *it;
  }
  const std::string token = half + "\x01" + mirrored_back;
  std::vector<std::size_t> spoil_at = {std::string::npos, 0, 1, 4095, 4096, 4097, 12287, 12288, 39999};
  for (const std::size_t at : spoil_at) {
    for (const bool spoil_front : {true, false}) {
      std::string t = token;
      if (at != std::string::npos) {
        char& c = spoil_front ? t[at] : t[t.size() - 1 - at];
        c = c == '\x80' ? '\x81' : '\x80';
      }
      const std::string data = "x " + t + "\n" + t + "Q";
      for (const bool rereadable : {true, false}) {
        MemorySource source(data, {rereadable});
        const TallyOutcome got = tally(source, 1000);
        ASSERT_EQ(got.error, 0);
        ASSERT_EQ(got.tally, expected(data)) << "spoilt at " << at << " rereadable " << rereadable;
      }
    }
  }
}

TEST(Tally, StopsWithTheBlockThatEndsTheThousandthToken) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data += "AB ";
  const std::size_t end_of_last = data.size() - 1;  // the space after it
  data += std::string(100000, 'Z');
  for (const std::size_t block : {1U, 7U, 64U, 4096U}) {
    MemorySource source(data);
    const TallyOutcome got = tally(source, block);
    EXPECT_EQ(got.error, 0);
    EXPECT_EQ(got.tally, (Tally{0, 0}));
    const std::size_t blocks_needed = end_of_last / block + 1;
    EXPECT_EQ(source.position(), blocks_needed * block) << "block " << block;
  }
}

TEST(Tally, ReadErrorsAreReportedUnlessPastTheThousandthToken) {
  const std::string data = mixed_data(4, 1200);
  for (const std::size_t fail_at : {std::size_t{0}, std::size_t{1}, std::size_t{500}, data.size() / 3}) {
    for (const bool rereadable : {true, false}) {
      MemorySource source(data, {rereadable, static_cast<std::size_t>(-1), fail_at, EIO});
      EXPECT_EQ(tally(source, 64).error, EIO) << "failing at " << fail_at;
    }
  }
  MemorySource source(data, {true, static_cast<std::size_t>(-1), data.size(), EIO});
  const TallyOutcome got = tally(source, 64);
  EXPECT_EQ(got.error, 0) << "the error lies beyond the 1000th token and is never reached";
  EXPECT_EQ(got.tally, expected(data));
}

TEST(Tally, ReadErrorAtTheEndOfShortDataIsReported) {
  // Fewer than 1000 tokens: the program must read to the end, and an error
  // there must not pass for the end of the data.
  const std::string data = "A B C";
  MemorySource source(data, {true, static_cast<std::size_t>(-1), data.size(), EIO});
  EXPECT_EQ(tally(source, 2).error, EIO);
}

}  // namespace

namespace {

// Every placement of a whitespace run against the end of a small block:
// runs that start right after a token inside one block and end in the next
// block or blocks later, of every kind of whitespace byte.
TEST(Tally, WhitespaceRunsAcrossBlockEnds) {
  for (std::size_t block = 2; block <= 9; ++block) {
    for (std::size_t token = 1; token <= block + 1; ++token) {
      for (std::size_t gap = 1; gap <= 2 * block + 1; ++gap) {
        std::string data = std::string(token, 'A') + "B";  // odd, not mirrored
        for (std::size_t i = 0; i < gap; ++i) data += model::whitespace[i % model::whitespace.size()];
        data += "fA " + std::string(token, 'x');
        for (const bool rereadable : {true, false}) {
          MemorySource source(data, {rereadable});
          const TallyOutcome got = tally(source, block);
          ASSERT_EQ(got.error, 0);
          ASSERT_EQ(got.tally, expected(data))
              << "block " << block << ", token " << token << ", gap " << gap;
        }
      }
    }
  }
}

// Long tokens that cross blocks, of lengths around the chunk sizes in which
// their two ends are reread (4, 8 and 16 KiB, and their sums), mirrored
// exactly or mirrored but for the innermost pair.
TEST(Tally, LongTokensAroundRereadChunkSizes) {
  std::vector<std::size_t> lengths;
  for (const std::size_t half : {4096U, 8192U, 12288U, 16384U, 28672U}) {
    for (const std::size_t length : {half - 1, half, half + 1, 2 * half - 1, 2 * half, 2 * half + 1}) {
      lengths.push_back(length);
    }
  }
  std::mt19937 rng(11);
  for (const std::size_t length : lengths) {
    std::string front = random_bytes(rng, length / 2, "AfBgZ[6~\x80\x81");
    std::string token = front;
    if (length % 2 == 1) token += 'M';
    token.append(front.rbegin(), front.rend());
    std::string spoilt = token;
    char& inner = spoilt[length / 2 - 1];  // the front byte of the innermost pair
    inner = inner == '\x80' ? '\x81' : '\x80';      // which matches only itself
    for (const bool mirrored : {true, false}) {
      const std::string& t = mirrored ? token : spoilt;
      const std::string data = "x " + t + " " + t + "\n0";
      for (const bool rereadable : {true, false}) {
        MemorySource source(data, {rereadable});
        const TallyOutcome got = tally(source, 1000);
        ASSERT_EQ(got.error, 0);
        ASSERT_EQ(got.tally, expected(data))
            << "length " << length << (mirrored ? ", mirrored" : ", spoilt inside")
            << ", rereadable " << rereadable;
        ASSERT_EQ(got.tally.pdpnktc, 1000 - (mirrored ? 0 : 2)) << "length " << length;
      }
    }
  }
}

// A long token whose kept first and last bytes already fail the mirror
// test costs no reread; one whose difference lies deeper is reread.
TEST(Tally, LongTokensSettledByTheirEndsAreNotReread) {
  const std::string inside(20000, 'Q');
  struct Case {
    std::string token;
    bool reread;
  };
  const std::vector<Case> cases = {
      {"A" + inside + "B", false},                                    // the outer pair
      {"ABCDEFGhi" + inside + "XhGFEDCBA", false},                    // within the last 8
      {std::string(60, 'A') + "C" + inside + "D" + std::string(60, 'A'), false},  // within 64
      {std::string(200, 'A') + "C" + inside + "D" + std::string(200, 'A'), true},
      {std::string(200, 'A') + inside + std::string(200, 'A'), true},  // mirrored
  };
  for (const Case& c : cases) {
    const std::string data = "AB " + c.token + " 0";
    MemorySource source(data);
    const TallyOutcome got = tally(source, 4096);
    ASSERT_EQ(got.error, 0);
    ASSERT_EQ(got.tally, expected(data));
    EXPECT_EQ(source.rereads() != 0, c.reread) << "token of " << c.token.size() << " bytes, "
                                               << source.rereads() << " rereads";
  }
}

}  // namespace
