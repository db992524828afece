#include "long_token.hpp"

#include "messages.hpp"
#include "token_routines.hpp"

#include <algorithm>
#include <cerrno>

namespace liczarka {

void LongToken::start(std::uint64_t offset) noexcept {
  start_ = offset;
  carried_ = 0;
  head_len_ = 0;
  tail_len_ = 0;
  held_.clear();
  spilling_ = false;
  spilled_ = 0;
}

int LongToken::feed(const unsigned char* p, std::size_t n) {
  keep_head(p, n);
  keep_tail(p, n);
  carried_ += n;
  return source_.can_reread() ? 0 : keep(p, n);
}

int LongToken::end(const unsigned char* p, std::size_t n, TokenAnswers& answers) {
  keep_tail(p, n);
  const std::uint64_t length = carried_ + n;
  if (!source_.can_reread()) {
    if (const int error = keep(p, n)) return error;
    if (spilling_) {
      if (const int error = spill_held()) return error;
    }
  }
  bool mirrored = false;
  if (const int error = mirror_test(p, n, length, mirrored)) return error;
  // An empty token is worth 0, even.
  answers = {tail_len_ == 0 || ends_even(tail_[tail_len_ - 1]), mirrored};
  return 0;
}

// The mirror test of the token just ended, whose last n bytes are at p:
// on the bytes held, else on the kept ends and, if those leave it open, on
// the token reread from the source or from the spill store.
int LongToken::mirror_test(const unsigned char* p, std::size_t n, std::uint64_t length,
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
    return reread_mirrored(source_, error_changed_while_read, start_, length, mirrored);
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
bool LongToken::ends_mirrored(const unsigned char* p, std::size_t n, std::uint64_t length,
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

void LongToken::keep_head(const unsigned char* p, std::size_t n) noexcept {
  const std::size_t take = std::min(n, head_bytes - head_len_);
  std::copy(p, p + take, head_ + head_len_);
  head_len_ += take;
}

void LongToken::keep_tail(const unsigned char* p, std::size_t n) noexcept {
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
// while the token fits the hold limit; past it, all of the token goes to
// the spill store, through held_, which is written out whenever it is full.
// held_ never grows past the limit, so that a token just under it costs no
// more than the limit; and its writes, from a page boundary to offsets
// that are multiples of the limit (whole pages, as the program's is), land
// at their offsets' positions, as the bytes in a block would not.
int LongToken::keep(const unsigned char* p, std::size_t n) {
  while (n > hold_limit_ - held_.size()) {
    if (held_.size() == 0) return spill(p, n);  // more than the whole limit
    const std::size_t take = hold_limit_ - held_.size();
    if (!held_.append(p, take, hold_limit_)) return ENOMEM;
    if (const int error = spill_held()) return error;
    p += take;
    n -= take;
  }
  return held_.append(p, n, hold_limit_) ? 0 : ENOMEM;
}

// Moves the bytes in held_ to the spill store, after those already there.
int LongToken::spill_held() {
  if (const int error = spill(held_.data(), held_.size())) return error;
  held_.clear();
  return 0;
}

// Appends n bytes to the part of the token in the spill store.
int LongToken::spill(const unsigned char* p, std::size_t n) {
  spilling_ = true;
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
int LongToken::reread_mirrored(RandomAccess& from, int ended_early, std::uint64_t start,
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
    // Each chunk lands at its offset's position in a page, in a half of the
    // scratch buffer of its own.
    const std::size_t half_room = page_bytes + whole_pages(std::max(chunk, first_chunk));
    if (scratch_.size() < 2 * half_room && !scratch_.resize(2 * half_room)) return ENOMEM;
    const std::uint64_t front_at = start + done;
    const std::uint64_t back_at = start + length - done - chunk;
    unsigned char* front = scratch_.data() + page_position(front_at);
    unsigned char* back = scratch_.data() + half_room + page_position(back_at);
    if (const int error = read_exact(from, ended_early, front_at, front, chunk)) return error;
    if (const int error = read_exact(from, ended_early, back_at, back, chunk)) return error;
    if (!kernels_.mirrored(front, back + chunk, chunk)) {
      mirrored = false;
      return 0;
    }
  }
  mirrored = true;
  return 0;
}

int LongToken::read_exact(RandomAccess& from, int ended_early, std::uint64_t offset,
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

}  // namespace liczarka
