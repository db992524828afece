// Where the program's reads and writes land. The kernel copies file data
// to and from memory fastest when the buffer sits at the same position
// within a 4 KiB page as the file offset; some processors copy five times
// slower otherwise. No timing shows this on every machine, so the sources
// here record, for every transfer of 4 KiB or more, the buffer's address
// less the offset, which must be a multiple of 4096, on any processor.
#include "batch_tally.hpp"
#include "block_reader.hpp"
#include "memory_source.hpp"
#include "reference_model.hpp"
#include "scan_kernels.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using testing_support::MemorySource;
using testing_support::MemorySpill;
using testing_support::PlacementLog;

void expect_placed(const PlacementLog& log, const std::string& where) {
  for (const std::string& line : log.misplaced()) ADD_FAILURE() << where << ": " << line;
}

// A token of `length` bytes that reads the same from both ends, or one
// whose innermost pair differs, so that every pair is read back.
std::string mirrored_token(std::size_t length, bool spoilt) {
  std::string token(length / 2, 'A');
  token += std::string(length % 2, 'M');
  token += std::string(length / 2, 'f');
  if (spoilt) token[length / 2 - 1] = 'B';
  return token;
}

// A long token after `offset` bytes of whitespace, read through the
// program's own block: from a file, whose blocks and rereads must land at
// their offsets' positions, and through a pipe, where the token is past
// the hold limit and goes to the spill, whose writes and rereads must.
TEST(Placement, ReadsAndWritesLandAtTheirOffsetsPositionInThePage) {
  constexpr std::size_t MiB = std::size_t{1} << 20;
  struct Case {
    const char* what;
    bool rereadable;
    std::size_t length;
    bool spoilt;
  };
  const Case cases[] = {
      {"a token in a file, spoilt at its middle", true, 3 * MiB + 5, true},
      {"a mirrored token in a file", true, 3 * MiB + 5, false},
      {"a mirrored token through a pipe, spilled", false, 4 * MiB + 300 * 1024 + 5, false},
  };
  for (const Case& c : cases) {
    for (const std::size_t offset : {0U, 16U, 2064U, 4080U}) {
      const std::string token = mirrored_token(c.length, c.spoilt);
      const std::string data = std::string(offset, ' ') + token + " AB";
      const std::string where = std::string(c.what) + ", starting at offset " + std::to_string(offset);
      MemorySource source(data, {c.rereadable});
      MemorySpill spill;
      const liczarka::TallyOutcome got = liczarka::tally_tokens(
          source, liczarka::data_block(), liczarka::best_kernels(), {liczarka::default_hold_limit, &spill});
      ASSERT_EQ(got.error, 0) << where;
      const model::Counts counts = model::batch(data);
      ASSERT_EQ(got.tally, (liczarka::Tally{counts.even, counts.mirror})) << where;
      // Nothing passes for lack of transfers: the token was read and
      // reread, from the file or from the spill.
      EXPECT_GE(source.placement().large(), data.size() / liczarka::block_bytes) << where;
      if (c.rereadable) {
        EXPECT_GE(source.reread_bytes(), c.length / 2) << where;
        EXPECT_EQ(spill.written(), 0U) << where;
      } else {
        EXPECT_EQ(spill.written(), c.length) << where;
        EXPECT_GE(spill.reads(), 2U) << where;
      }
      expect_placed(source.placement(), where);
      expect_placed(spill.placement(), where);
    }
  }
}

}  // namespace
