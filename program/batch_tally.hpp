// The batch: 1000 tokens taken from a byte source, each counted for the
// report's two lines.
#pragma once

#include "block_reader.hpp"
#include "scan_kernels.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace liczarka {

inline constexpr std::int32_t tokens_per_run = 1000;

struct Tally {
  std::int32_t pdpnktb = 0;  // tokens whose value is even (line b)
  std::int32_t pdpnktc = 0;  // tokens that read the same from both ends (line c)
  friend bool operator==(const Tally&, const Tally&) = default;
};

struct TallyOutcome {
  Tally tally;
  int error = 0;  // nonzero: reading failed and `tally` means nothing
};

// Reads `source` in blocks of block.size() bytes until 1000 tokens are
// complete or the data ends; once it ends, every remaining token is empty
// and counts on both lines. Nothing past the block holding the end of the
// 1000th token is read. Memory stays bounded when the source can reread:
// a token longer than a block is never held whole.
TallyOutcome tally_tokens(ByteSource& source, std::span<unsigned char> block,
                          const ScanKernels& kernels);

}  // namespace liczarka
