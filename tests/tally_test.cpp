// The batch tally over in-memory data: block sizes, short reads, sources that
// cannot reread and the spill of their long tokens, tokens longer than a
// block, read and spill errors, and where it stops.
#include "batch_tally.hpp"
#include "memory_source.hpp"
#include "messages.hpp"
#include "reference_model.hpp"
#include "scan_kernels.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace {

using liczarka::error_changed_while_read;
using liczarka::Tally;
using liczarka::TallyOptions;
using liczarka::TallyOutcome;
using testing_support::MemorySource;
using testing_support::MemorySourceOptions;
using testing_support::MemorySpill;
using testing_support::MemorySpillOptions;

TallyOutcome tally(MemorySource& source, std::size_t block_size, const TallyOptions& options = {}) {
  std::vector<unsigned char> block(block_size);
  return liczarka::tally_tokens(source, block, liczarka::best_kernels(), options);
}

constexpr MemorySourceOptions pipe_like{false};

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
  // Reread from the source, held in memory, or spilled to a temporary file.
  struct Way {
    bool rereadable;
    std::size_t hold_limit;
  };
  const Way ways[] = {{true, TallyOptions{}.hold_limit}, {false, TallyOptions{}.hold_limit},
                      {false, 1000}};
  for (const std::size_t at : spoil_at) {
    for (const bool spoil_front : {true, false}) {
      std::string t = token;
      if (at != std::string::npos) {
        char& c = spoil_front ? t[at] : t[t.size() - 1 - at];
        c = c == '\x80' ? '\x81' : '\x80';
      }
      const std::string data = "x " + t + "\n" + t + "Q";
      for (const Way way : ways) {
        MemorySource source(data, {way.rereadable});
        const TallyOutcome got = tally(source, 1000, {way.hold_limit});
        ASSERT_EQ(got.error, 0);
        ASSERT_EQ(got.tally, expected(data)) << "spoilt at " << at << " rereadable "
                                             << way.rereadable << " held up to " << way.hold_limit;
      }
    }
  }
}

// Tokens from a source that cannot reread go through the temporary file
// whenever they outgrow the hold limit: several in a row, each overwriting
// a longer or shorter one before it, cut by blocks and reads of any size.
TEST(Tally, SpilledTokensGiveTheModelsReport) {
  const std::vector<std::string> inputs = {mixed_data(5, 400), mixed_data(6, 1100)};
  for (const std::string& data : inputs) {
    const Tally want = expected(data);
    for (const std::size_t hold_limit : {0U, 5U, 64U, 300U}) {
      for (const std::size_t block : {2U, 64U, 4096U}) {
        for (const std::size_t max_read : {std::size_t{7}, static_cast<std::size_t>(-1)}) {
          if (max_read >= block && max_read != static_cast<std::size_t>(-1)) continue;  // the same
          MemorySource source(data, {false, max_read});
          const TallyOutcome got = tally(source, block, {hold_limit});
          ASSERT_EQ(got.error, 0);
          ASSERT_EQ(got.tally, want) << "data of " << data.size() << " bytes, held up to "
                                     << hold_limit << ", block " << block << ", reads of "
                                     << max_read;
        }
      }
    }
  }
}

// A token of exactly the hold limit stays in memory; one byte more and the
// whole token is in the spill store, written from its start.
TEST(Tally, OnlyTokensLongerThanTheHoldLimitAreSpilled) {
  const std::string at_limit(10, 'A');
  const std::string over_limit = "Bf" + std::string(7, 'x') + "AB";  // 11 bytes, mirrored
  const std::string data = at_limit + " " + over_limit + " " + at_limit;
  for (const std::size_t block : {1U, 4U}) {
    MemorySpill spill;
    MemorySource source(data, pipe_like);
    const TallyOutcome got = tally(source, block, {10, &spill});
    ASSERT_EQ(got.error, 0);
    EXPECT_EQ(got.tally, expected(data));
    EXPECT_EQ(spill.bytes(), over_limit) << "block " << block;
    EXPECT_EQ(spill.written(), over_limit.size()) << "block " << block;

    MemorySpill unused;
    MemorySource fits(data, pipe_like);
    EXPECT_EQ(tally(fits, block, {11, &unused}).error, 0);
    EXPECT_EQ(unused.written(), 0U) << "block " << block;
  }
}

// The spill store fails as a disk does: it cannot be created (its first
// write fails), it fills up part way, or it cannot be read back. The run
// ends with that error, whatever the report would have been.
TEST(Tally, SpillFailuresAreTheTallysError) {
  const std::string mirrored_token = std::string(100, 'A') + std::string(100, 'f');
  const std::string data = "x " + mirrored_token + " y";
  struct Case {
    const char* what;
    MemorySpillOptions options;
    int error;
  };
  const Case cases[] = {
      {"no permission to create", {0, false, EACCES}, EACCES},
      {"full part way", {50, false, ENOSPC}, ENOSPC},
      {"file too large", {150, false, EFBIG}, EFBIG},
      {"unreadable", {static_cast<std::size_t>(-1), true, EIO}, EIO},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {1U, 16U, 64U}) {
      MemorySpill spill(c.options);
      MemorySource source(data, pipe_like);
      const TallyOutcome got = tally(source, block, {32, &spill});
      EXPECT_EQ(got.error, c.error) << c.what << ", block " << block;
      // The message must name the spill's directory, not the data file.
      EXPECT_TRUE(got.in_spill) << c.what << ", block " << block;
    }
  }
}

// A data file that grows shorter after a long token passed, before its
// ends are read back: a reason of its own, not a read error or a disk's,
// and the data file's, not the spill's.
TEST(Tally, DataThatShrinksUnderTheRereadSaysSo) {
  const std::string mirrored_token = std::string(100, 'A') + std::string(100, 'f');
  const std::string data = "x " + mirrored_token + " y";
  for (const std::size_t shrinks_to : {std::size_t{0}, std::size_t{2}, std::size_t{150}}) {
    for (const std::size_t block : {1U, 16U, 64U}) {
      MemorySource source(data, {true, static_cast<std::size_t>(-1), static_cast<std::size_t>(-1),
                                 EIO, shrinks_to});
      const TallyOutcome got = tally(source, block);
      EXPECT_EQ(got.error, error_changed_while_read) << "shrinks to " << shrinks_to << ", block " << block;
      EXPECT_FALSE(got.in_spill);
    }
  }
  // Shorter only past the token: nothing of it is missing.
  MemorySource source(data, {true, static_cast<std::size_t>(-1), static_cast<std::size_t>(-1), EIO,
                             2 + mirrored_token.size()});
  const TallyOutcome got = tally(source, 16);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.tally, expected(data));
}

// A spilled token whose kept first and last bytes already differ is
// settled without reading the spill back.
TEST(Tally, SpillIsReadBackOnlyWhenTheKeptEndsLeaveItOpen) {
  const std::string long_mirrored = std::string(100, 'A') + std::string(100, 'f');
  std::string spoilt_outside = long_mirrored;
  spoilt_outside.back() = 'B';
  std::string spoilt_inside = long_mirrored;
  spoilt_inside[99] = 'B';  // past the 64 bytes kept of its start
  struct Case {
    std::string token;
    bool read_back;
  };
  const Case cases[] = {
      {spoilt_outside, false},
      {spoilt_inside, true},
      {long_mirrored, true},
  };
  for (const Case& c : cases) {
    const std::string data = "x " + c.token + " y";
    MemorySpill spill({static_cast<std::size_t>(-1), true, EIO});
    MemorySource source(data, pipe_like);
    const TallyOutcome got = tally(source, 16, {32, &spill});
    EXPECT_EQ(spill.written(), c.token.size());
    if (c.read_back) {
      EXPECT_EQ(got.error, EIO) << c.token;
    } else {
      EXPECT_EQ(got.error, 0) << c.token;
      EXPECT_EQ(got.tally, expected(data)) << c.token;
      EXPECT_EQ(spill.reads(), 0U) << c.token;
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
      const TallyOutcome got = tally(source, 64);
      EXPECT_EQ(got.error, EIO) << "failing at " << fail_at;
      EXPECT_FALSE(got.in_spill) << "failing at " << fail_at;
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

// A short mirrored token cut by a block end is settled from the bytes at
// hand, its kept start and its end in the new block (or its kept last 8
// bytes), with no reread, when those hold every pair.
TEST(Tally, ShortTokensAcrossABlockEndAreNotReread) {
  struct Case {
    const char* token;
    std::size_t before_the_end;  // bytes of it in the first block
  };
  const Case cases[] = {
      {"fA", 1},
      {"ABC9CBA", 3},
      {"fABCDEFGGFEDCBAA", 15},  // 16 bytes: the last byte alone in the new block
      {"fABCDEFGGFEDCBAA", 8},
      {"AB0123456789xyzQzyx9876543210BA", 16},  // 31 bytes, the middle byte unpaired
      {"0123456789abcdefghijklmnopqrstuVVutsrqponmlkjihgfedcba9876543210", 32},  // 64
  };
  for (const Case& c : cases) {
    const std::string token = c.token;
    // A token before it puts the block end where the case wants it.
    const std::string lead = std::string(64, 'Z') + " ";
    const std::size_t block = lead.size() + c.before_the_end;
    const std::string data = lead + token + " 0";
    ASSERT_TRUE(model::mirrored(token)) << token;
    MemorySource source(data);
    const TallyOutcome got = tally(source, block);
    ASSERT_EQ(got.error, 0);
    EXPECT_EQ(got.tally, expected(data)) << token;
    EXPECT_EQ(source.rereads(), 0U) << token << " cut after " << c.before_the_end << " bytes";
  }
}

// A mirrored token far longer than the chunks it is reread in: every byte
// is reread once, and no chunk is larger than the reread buffer's bound
// (two chunks of 256 KiB), so memory stays bounded however long it is.
TEST(Tally, LongTokensAreRereadInBoundedChunks) {
  constexpr std::size_t largest_chunk = std::size_t{256} * 1024;
  const std::size_t length = 6 * largest_chunk + 3;
  std::string token(length / 2, 'A');
  token += 'M';
  token.append(length / 2, 'f');
  const std::string data = "AB " + token + " 0";
  MemorySource source(data);
  const TallyOutcome got = tally(source, 65536);
  ASSERT_EQ(got.error, 0);
  EXPECT_EQ(got.tally, expected(data));
  EXPECT_EQ(source.reread_bytes(), length - 1);  // all but the unpaired middle byte
  EXPECT_EQ(source.largest_reread(), largest_chunk);
}

}  // namespace
