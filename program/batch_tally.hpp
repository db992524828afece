// The batch: 1000 tokens taken from a byte source, each counted for the
// report's two lines.
#pragma once

#include "block_reader.hpp"
#include "long_token.hpp"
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
  // The error is the spill store's (making, writing or reading back its
  // file), not the source's: a message must name the spill's place.
  bool in_spill = false;
};

struct TallyOptions {
  // The longest token from a source that cannot reread that is kept in
  // memory; a longer one goes to the spill store.
  std::size_t hold_limit = default_hold_limit;
  // The spill store; null: a temporary file (FileSpill) of the tally's own,
  // made only if a token needs it and gone when the tally returns.
  SpillStore* spill = nullptr;
};

// Reads `source` in blocks of block.size() bytes until 1000 tokens are
// complete or the data ends; once it ends, every remaining token is empty
// and counts on both lines. Nothing past the block holding the end of the
// 1000th token is read. Memory stays bounded for every source: a token
// longer than a block is held whole only when the source cannot reread it
// and it is at most options.hold_limit bytes long; otherwise its two ends
// are reread from the source or from the spill store. A failure of the
// spill store is the tally's error, as a read error is, marked in_spill. A
// source that ends early while a token is reread from it (the file shrank)
// gives error_changed_while_read (messages.hpp).
TallyOutcome tally_tokens(ByteSource& source, std::span<unsigned char> block,
                          const ScanKernels& kernels, const TallyOptions& options = {});

}  // namespace liczarka
