#include "batch_tally.hpp"

#include "byte_buffer.hpp"
#include "messages.hpp"
#include "token_routines.hpp"

#include <algorithm>
#include <cerrno>

namespace liczarka {

namespace {

// What a token crossing blocks keeps of itself: its first and last bytes,
// enough to settle its value and most mirror tests without rereading.
constexpr std::size_t head_bytes = 64;
constexpr std::size_t tail_bytes = 8;

std::int8_t normalised(unsigned char byte) noexcept { return ujednolicarka(as_signed(byte)); }

// The mirror test of a token held whole. The outer pair is compared here:
// it settles most tokens without a call.
bool mirrors(const unsigned char* token, std::size_t n, const ScanKernels& kernels) noexcept {
  if (n < 2) return true;
  if (normalised(token[0]) != normalised(token[n - 1])) return false;
  return kernels.mirrored(token + 1, token + n - 1, n / 2 - 1);
}

// Follows one token at a time through the blocks. Tokens that end in the
// block they started in are counted in place, in one tight loop. One that
// crosses a block boundary keeps its first 64 and last 8 bytes; if those
// pass the mirror test, it rereads its two ends from the source. When the
// source cannot reread, the token's bytes are kept as they pass: in memory
// up to the hold limit, then in the spill store, which is reread instead.
class Counter {
 public:
  Counter(ByteSource& source, SpillStore& spill, std::size_t hold_limit,
          const ScanKernels& kernels) noexcept
      : source_(source), spill_(spill), hold_limit_(hold_limit), kernels_(kernels) {}

  bool done() const noexcept { return counted_ == tokens_per_run; }

  // Consumes the next n bytes of the data; returns an error code or 0.
  int feed(const unsigned char* p, std::size_t n);

  // The data has ended: a token still open ends here.
  int end_of_data();

  // The tally, with every token after the end of the data counted as empty.
  Tally result() const noexcept;

  // True when the last error came from the spill store.
  bool spill_failed() const noexcept { return spill_failed_; }

 private:
  std::size_t count_whole_tokens(const unsigned char* p, std::size_t n, std::size_t pos) noexcept;
  int open_token(const unsigned char* p, std::size_t n, std::size_t pos);
  int carry(const unsigned char* p, std::size_t n);
  int end_token(const unsigned char* p, std::size_t n);
  int mirror_test(const unsigned char* p, std::size_t n, std::uint64_t length, bool& mirrored);
  bool ends_mirrored(const unsigned char* p, std::size_t n, std::uint64_t length,
                     bool& settled) const noexcept;
  void keep_head(const unsigned char* p, std::size_t n) noexcept;
  void keep_tail(const unsigned char* p, std::size_t n) noexcept;
  int keep(const unsigned char* p, std::size_t n);
  int hold(const unsigned char* p, std::size_t n);
  int spill(const unsigned char* p, std::size_t n);
  int reread_mirrored(RandomAccess& from, int ended_early, std::uint64_t start,
                      std::uint64_t length, bool& mirrored);
  static int read_exact(RandomAccess& from, int ended_early, std::uint64_t offset,
                        unsigned char* buffer, std::size_t n);
  void count(bool even, bool mirrored) noexcept;

  ByteSource& source_;
  SpillStore& spill_;
  std::size_t hold_limit_;
  const ScanKernels& kernels_;
  std::int32_t counted_ = 0;
  Tally tally_;

  std::uint64_t offset_ = 0;  // position of the next block in the data
  bool in_token_ = false;
  std::uint64_t token_start_ = 0;
  std::uint64_t carried_ = 0;  // bytes of the open token in earlier blocks
  unsigned char head_[head_bytes] = {};
  std::size_t head_len_ = 0;
  unsigned char tail_[tail_bytes] = {};  // the last bytes so far
  std::size_t tail_len_ = 0;
  ByteBuffer held_;             // the open token, when the source cannot reread
  bool spilling_ = false;       // it outgrew held_ and is in spill_ instead
  std::uint64_t spilled_ = 0;   // bytes of it in spill_
  ByteBuffer scratch_;          // both ends of a reread token
  bool spill_failed_ = false;
};

int Counter::feed(const unsigned char* p, std::size_t n) {
  std::size_t pos = 0;
  if (in_token_) {
    pos = kernels_.find_space(p, n);
    if (const int error = pos == n ? carry(p, n) : end_token(p, pos)) return error;
  }
  pos = count_whole_tokens(p, n, pos);
  const int error = pos < n && !done() ? open_token(p, n, pos) : 0;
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

int Counter::open_token(const unsigned char* p, std::size_t n, std::size_t pos) {
  in_token_ = true;
  token_start_ = offset_ + pos;
  carried_ = 0;
  head_len_ = 0;
  tail_len_ = 0;
  held_.clear();
  spilling_ = false;
  return carry(p + pos, n - pos);
}

int Counter::end_of_data() { return in_token_ && !done() ? end_token(nullptr, 0) : 0; }

Tally Counter::result() const noexcept {
  const std::int32_t empty = tokens_per_run - counted_;  // value 0, mirrored
  return {tally_.pdpnktb + empty, tally_.pdpnktc + empty};
}

int Counter::carry(const unsigned char* p, std::size_t n) {
  keep_head(p, n);
  keep_tail(p, n);
  carried_ += n;
  return source_.can_reread() ? 0 : keep(p, n);
}

// Ends the open token, whose last n bytes are at p.
int Counter::end_token(const unsigned char* p, std::size_t n) {
  in_token_ = false;
  keep_tail(p, n);
  const std::uint64_t length = carried_ + n;
  if (!source_.can_reread()) {
    if (const int error = keep(p, n)) return error;
  }
  bool mirrored = false;
  if (const int error = mirror_test(p, n, length, mirrored)) return error;
  count(ends_even(tail_[tail_len_ - 1]), mirrored);
  return 0;
}

// The mirror test of the token just ended, whose last n bytes are at p:
// on the bytes held, else on the kept ends and, if those leave it open, on
// the token reread from the source or from the spill store.
int Counter::mirror_test(const unsigned char* p, std::size_t n, std::uint64_t length,
                         bool& mirrored) {
  const bool rereadable = source_.can_reread();
  if (!rereadable && !spilling_) {
    mirrored = kernels_.mirrored(held_.data(), held_.data() + held_.size(), held_.size() / 2);
    return 0;
  }
  bool settled = false;
  mirrored = ends_mirrored(p, n, length, settled);
  if (!mirrored || settled) return 0;
  if (rereadable) {
    return reread_mirrored(source_, error_changed_while_read, token_start_, length, mirrored);
  }
  // The spill is the program's own nameless file: nothing else can shorten
  // it, so ending early there is an input/output error.
  const int error = reread_mirrored(spill_, EIO, 0, length, mirrored);
  spill_failed_ = error != 0 && error != ENOMEM;  // ENOMEM: the scratch buffer, not the file
  return error;
}

// The mirror test on the bytes at hand: the kept head against the token's
// end in this block (or its kept last bytes). Most tokens fail it here and
// cost no reread; `settled` is set when these bytes cover every pair.
bool Counter::ends_mirrored(const unsigned char* p, std::size_t n, std::uint64_t length,
                            bool& settled) const noexcept {
  const bool in_block = n >= tail_len_;
  const unsigned char* back_end = in_block ? p + n : tail_ + tail_len_;
  const std::size_t back = in_block ? n : tail_len_;
  const std::uint64_t pairs = length / 2;
  const auto checked =
      static_cast<std::size_t>(std::min<std::uint64_t>(pairs, std::min(head_len_, back)));
  settled = checked == pairs;
  return kernels_.mirrored(head_, back_end, checked);
}

void Counter::keep_head(const unsigned char* p, std::size_t n) noexcept {
  const std::size_t take = std::min(n, head_bytes - head_len_);
  std::copy(p, p + take, head_ + head_len_);
  head_len_ += take;
}

void Counter::keep_tail(const unsigned char* p, std::size_t n) noexcept {
  if (n >= tail_bytes) {
    std::copy(p + n - tail_bytes, p + n, tail_);
    tail_len_ = tail_bytes;
    return;
  }
  const std::size_t keep = std::min(tail_len_, tail_bytes - n);
  std::copy(tail_ + tail_len_ - keep, tail_ + tail_len_, tail_);
  std::copy(p, p + n, tail_ + keep);
  tail_len_ = keep + n;
}

// Keeps the next n bytes of a token the source cannot give again: in held_
// while the token fits the hold limit, else all of it in the spill store.
int Counter::keep(const unsigned char* p, std::size_t n) {
  if (spilling_) return spill(p, n);
  if (n <= hold_limit_ - held_.size()) return hold(p, n);
  spilling_ = true;
  spilled_ = 0;
  if (const int error = spill(held_.data(), held_.size())) return error;
  held_.clear();
  return spill(p, n);
}

// Appends to held_, never growing it past the hold limit, so that a token
// just under the limit costs no more than the limit.
int Counter::hold(const unsigned char* p, std::size_t n) {
  return held_.append(p, n, hold_limit_) ? 0 : ENOMEM;
}

// Appends n bytes to the part of the token in the spill store.
int Counter::spill(const unsigned char* p, std::size_t n) {
  if (n == 0) return 0;
  if (const int error = spill_.write_at(spilled_, p, n)) {
    spill_failed_ = true;
    return error;
  }
  spilled_ += n;
  return 0;
}

// The mirror test of a token of `length` bytes that starts at `start` in
// `from`; `ended_early` is the error when `from` ends before the token does.
int Counter::reread_mirrored(RandomAccess& from, int ended_early, std::uint64_t start,
                             std::uint64_t length, bool& mirrored) {
  // Pairs are compared from the outside in, in chunks that start small and
  // grow: most tokens differ within their first bytes and cost two short
  // reads, while a long mirrored token is reread in large chunks.
  constexpr std::size_t first_chunk = 4096;
  constexpr std::size_t last_chunk = std::size_t{1} << 18;
  const std::uint64_t half = length / 2;
  std::size_t chunk = first_chunk;
  for (std::uint64_t done = 0; done < half; done += chunk, chunk = std::min(chunk * 2, last_chunk)) {
    chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, half - done));
    if (scratch_.size() < 2 * chunk && !scratch_.resize(2 * std::max(chunk, first_chunk))) {
      return ENOMEM;
    }
    unsigned char* front = scratch_.data();
    unsigned char* back = front + chunk;
    if (const int error = read_exact(from, ended_early, start + done, front, chunk)) return error;
    if (const int error = read_exact(from, ended_early, start + length - done - chunk, back, chunk)) {
      return error;
    }
    if (!kernels_.mirrored(front, back + chunk, chunk)) {
      mirrored = false;
      return 0;
    }
  }
  mirrored = true;
  return 0;
}

int Counter::read_exact(RandomAccess& from, int ended_early, std::uint64_t offset,
                        unsigned char* buffer, std::size_t n) {
  while (n > 0) {
    const ReadResult r = from.read_at(offset, buffer, n);
    if (r.error != 0) return r.error;
    if (r.bytes == 0) return ended_early;
    offset += r.bytes;
    buffer += r.bytes;
    n -= r.bytes;
  }
  return 0;
}

void Counter::count(bool even, bool mirrored) noexcept {
  ++counted_;
  if (even) ++tally_.pdpnktb;
  if (mirrored) ++tally_.pdpnktc;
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
