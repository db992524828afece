// A token that runs past the end of its block: what the tally keeps of it
// while its bytes pass, and how its two answers are settled once it ends.
#pragma once

#include "block_reader.hpp"
#include "byte_buffer.hpp"
#include "scan_kernels.hpp"

#include <cstddef>
#include <cstdint>

namespace liczarka {

// How much of a token from a source that cannot reread is kept in memory,
// unless the tally is told otherwise; a longer token goes to the spill.
inline constexpr std::size_t default_hold_limit = std::size_t{4} << 20;

struct TokenAnswers {
  bool even = false;      // its value is even (line b)
  bool mirrored = false;  // it reads the same from both ends (line c)
};

// One token at a time, given in pieces. It keeps the token's first 64 and
// last 8 bytes, which settle its value and most mirror tests; when they
// leave the mirror test open, the token's two ends are read back, from the
// source when it can reread, else from what was kept as the bytes passed:
// the token in memory while it fits the hold limit, else all of it in the
// spill store. Memory stays bounded however long the token is.
class LongToken {
 public:
  LongToken(ByteSource& source, SpillStore& spill, std::size_t hold_limit,
            const ScanKernels& kernels) noexcept
      : source_(source), spill_(spill), hold_limit_(hold_limit), kernels_(kernels) {}

  // Begins a token whose first byte is at `offset` in the source's data,
  // forgetting the one before.
  void start(std::uint64_t offset) noexcept;

  // The token's next n bytes, not its last; returns an error code or 0.
  int feed(const unsigned char* p, std::size_t n);

  // The token's last n bytes (none when the data ended right after it);
  // returns an error code, or 0 with `answers` set. A source that ends
  // early while the token is reread from it (the file shrank) gives
  // error_changed_while_read (messages.hpp).
  int end(const unsigned char* p, std::size_t n, TokenAnswers& answers);

  // True when the last error came from the spill store, so that a message
  // names the spill's place rather than the data's.
  bool spill_failed() const noexcept { return spill_failed_; }

 private:
  static constexpr std::size_t head_bytes = 64;
  static constexpr std::size_t tail_bytes = 8;

  int mirror_test(const unsigned char* p, std::size_t n, std::uint64_t length,
                  bool& mirrored);
  bool ends_mirrored(const unsigned char* p, std::size_t n, std::uint64_t length,
                     bool& settled) const noexcept;
  void keep_head(const unsigned char* p, std::size_t n) noexcept;
  void keep_tail(const unsigned char* p, std::size_t n) noexcept;
  int keep(const unsigned char* p, std::size_t n);
  int spill_held();
  int spill(const unsigned char* p, std::size_t n);
  int reread_mirrored(RandomAccess& from, int ended_early, std::uint64_t start,
                      std::uint64_t length, bool& mirrored);
  static int read_exact(RandomAccess& from, int ended_early, std::uint64_t offset,
                        unsigned char* buffer, std::size_t n);

  ByteSource& source_;
  SpillStore& spill_;
  std::size_t hold_limit_;
  const ScanKernels& kernels_;

  std::uint64_t start_ = 0;    // where the token starts in the source's data
  std::uint64_t carried_ = 0;  // bytes of it fed so far
  unsigned char head_[head_bytes] = {};
  std::size_t head_len_ = 0;
  unsigned char tail_[tail_bytes] = {};  // the last bytes so far
  std::size_t tail_len_ = 0;
  ByteBuffer held_;            // the token, or its bytes not yet in spill_
  bool spilling_ = false;      // it outgrew the hold limit and goes to spill_
  std::uint64_t spilled_ = 0;  // bytes of it in spill_
  ByteBuffer scratch_;         // both ends of a reread token
  bool spill_failed_ = false;
};

}  // namespace liczarka
