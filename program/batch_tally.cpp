#include "batch_tally.hpp"

#include "long_token.hpp"
#include "token_routines.hpp"

namespace liczarka {

namespace {

std::int8_t normalised(unsigned char byte) noexcept { return ujednolicarka(as_signed(byte)); }

// The mirror test of a token held whole. The outer pair is compared here:
// it settles most tokens without a call.
bool mirrors(const unsigned char* token, std::size_t n, const ScanKernels& kernels) noexcept {
  if (n < 2) return true;
  if (normalised(token[0]) != normalised(token[n - 1])) return false;
  return kernels.mirrored(token + 1, token + n - 1, n / 2 - 1);
}

// Follows the data through the blocks and keeps the tallies. Tokens that
// end in the block they started in are counted in place, in one tight
// loop; one that runs past its block is handed to a LongToken, which
// settles it once it ends.
class Counter {
 public:
  Counter(ByteSource& source, SpillStore& spill, std::size_t hold_limit,
          const ScanKernels& kernels) noexcept
      : long_token_(source, spill, hold_limit, kernels), kernels_(kernels) {}

  bool done() const noexcept { return counted_ == tokens_per_run; }

  // Consumes the next n bytes of the data; returns an error code or 0.
  int feed(const unsigned char* p, std::size_t n);

  // The data has ended: a token still open ends here.
  int end_of_data();

  // The tally, with every token after the end of the data counted as empty.
  Tally result() const noexcept;

  // True when the last error came from the spill store.
  bool spill_failed() const noexcept { return long_token_.spill_failed(); }

 private:
  std::size_t count_whole_tokens(const unsigned char* p, std::size_t n, std::size_t pos) noexcept;
  int end_token(const unsigned char* p, std::size_t n);

  LongToken long_token_;
  const ScanKernels& kernels_;
  std::int32_t counted_ = 0;
  Tally tally_;
  std::uint64_t offset_ = 0;  // position of the next block in the data
  bool in_token_ = false;     // a token runs on from the last block
};

int Counter::feed(const unsigned char* p, std::size_t n) {
  std::size_t pos = 0;
  if (in_token_) {
    pos = kernels_.find_space(p, n);
    if (const int error = pos == n ? long_token_.feed(p, n) : end_token(p, pos)) return error;
  }
  pos = count_whole_tokens(p, n, pos);
  int error = 0;
  if (pos < n && !done()) {
    in_token_ = true;
    long_token_.start(offset_ + pos);
    error = long_token_.feed(p + pos, n - pos);
  }
  offset_ += n;
  return error;
}

// Counts the tokens that start and end in p[pos, n); returns where one
// that runs past the block starts, or n. Stops at the 1000th token. Tokens
// are mostly short and one byte apart: the next byte is looked at here, and
// the kernels are called only to search further.
std::size_t Counter::count_whole_tokens(const unsigned char* p, std::size_t n,
                                        std::size_t pos) noexcept {
  const auto find_token = kernels_.find_token;
  const auto find_space = kernels_.find_space;
  std::int32_t counted = counted_;
  std::int32_t even = tally_.pdpnktb;
  std::int32_t mirrored = tally_.pdpnktc;
  while (counted < tokens_per_run) {
    if (pos < n && is_space(p[pos])) pos += find_token(p + pos, n - pos);
    if (pos == n) break;
    const unsigned char* token = p + pos;
    const std::size_t len = find_space(token, n - pos);
    if (len == n - pos) break;
    ++counted;
    even += ends_even(token[len - 1]) ? 1 : 0;
    mirrored += mirrors(token, len, kernels_) ? 1 : 0;
    pos += len + 1;  // the byte after the token is whitespace
  }
  counted_ = counted;
  tally_ = {even, mirrored};
  return pos;
}

int Counter::end_of_data() { return in_token_ && !done() ? end_token(nullptr, 0) : 0; }

Tally Counter::result() const noexcept {
  const std::int32_t empty = tokens_per_run - counted_;  // value 0, mirrored
  return {tally_.pdpnktb + empty, tally_.pdpnktc + empty};
}

// Ends the open token, whose last n bytes are at p, and counts it.
int Counter::end_token(const unsigned char* p, std::size_t n) {
  in_token_ = false;
  TokenAnswers answers;
  if (const int error = long_token_.end(p, n, answers)) return error;
  ++counted_;
  if (answers.even) ++tally_.pdpnktb;
  if (answers.mirrored) ++tally_.pdpnktc;
  return 0;
}

}  // namespace

TallyOutcome tally_tokens(ByteSource& source, std::span<unsigned char> block,
                          const ScanKernels& kernels, const TallyOptions& options) {
  FileSpill own_spill;
  SpillStore& spill = options.spill != nullptr ? *options.spill : own_spill;
  Counter counter(source, spill, options.hold_limit, kernels);
  while (!counter.done()) {
    const ReadResult r = source.read(block.data(), block.size());
    if (r.error != 0) return {{}, r.error, false};
    const int error = r.bytes == 0 ? counter.end_of_data() : counter.feed(block.data(), r.bytes);
    if (error != 0) return {{}, error, counter.spill_failed()};
    if (r.bytes == 0) break;
  }
  return {counter.result(), 0, false};
}

}  // namespace liczarka
