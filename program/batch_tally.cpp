#include "batch_tally.hpp"

#include "token_routines.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace liczarka {

namespace {

constexpr std::size_t value_bytes = 8;  // only the last 8 bytes carry weight

std::string_view view(const unsigned char* p, std::size_t n) noexcept {
  return {reinterpret_cast<const char*>(p), n};
}

// Follows one token at a time through the blocks. A token that ends in the
// block it started in is judged in place; one that crosses a block boundary
// keeps only its last 8 bytes and, for the mirror test, either rereads its
// two ends from the source or, when the source cannot reread, holds its bytes.
class Counter {
 public:
  Counter(ByteSource& source, const ScanKernels& kernels) noexcept
      : source_(source), kernels_(kernels) {}

  bool done() const noexcept { return counted_ == tokens_per_run; }

  // Consumes the next n bytes of the data; returns an error code or 0.
  int feed(const unsigned char* p, std::size_t n);

  // The data has ended: a token still open ends here.
  int end_of_data();

  // The tally, with every token after the end of the data counted as empty.
  Tally result() const noexcept;

 private:
  int carry(const unsigned char* p, std::size_t n);
  int end_token(const unsigned char* p, std::size_t n);
  void keep_tail(const unsigned char* p, std::size_t n) noexcept;
  int hold(const unsigned char* p, std::size_t n);
  int reread_mirrored(std::uint64_t length, bool& mirrored);
  int read_exact(std::uint64_t offset, unsigned char* buffer, std::size_t n);
  void count(std::int32_t value, bool mirrored) noexcept;

  ByteSource& source_;
  const ScanKernels& kernels_;
  std::int32_t counted_ = 0;
  Tally tally_;

  std::uint64_t offset_ = 0;  // position of the next block in the data
  bool in_token_ = false;
  std::uint64_t token_start_ = 0;
  std::uint64_t carried_ = 0;  // bytes of the open token in earlier blocks
  unsigned char tail_[value_bytes] = {};
  std::size_t tail_len_ = 0;
  std::vector<unsigned char> held_;     // the open token, when the source cannot reread
  std::vector<unsigned char> scratch_;  // both ends of a reread token
};

int Counter::feed(const unsigned char* p, std::size_t n) {
  std::size_t pos = 0;
  while (pos < n && !done()) {
    if (!in_token_) {
      pos += kernels_.find_token(p + pos, n - pos);
      if (pos == n) break;
      in_token_ = true;
      token_start_ = offset_ + pos;
      carried_ = 0;
      tail_len_ = 0;
      held_.clear();
    }
    const std::size_t len = kernels_.find_space(p + pos, n - pos);
    const int error = pos + len == n ? carry(p + pos, len) : end_token(p + pos, len);
    if (error != 0) return error;
    pos += len;
  }
  offset_ += n;
  return 0;
}

int Counter::end_of_data() { return in_token_ && !done() ? end_token(nullptr, 0) : 0; }

Tally Counter::result() const noexcept {
  const std::int32_t empty = tokens_per_run - counted_;  // value 0, mirrored
  return {tally_.pdpnktb + empty, tally_.pdpnktc + empty};
}

int Counter::carry(const unsigned char* p, std::size_t n) {
  keep_tail(p, n);
  carried_ += n;
  return source_.can_reread() ? 0 : hold(p, n);
}

int Counter::end_token(const unsigned char* p, std::size_t n) {
  in_token_ = false;
  if (carried_ == 0) {
    const std::size_t last = std::min(n, value_bytes);
    count(token_value(view(p + n - last, last)), kernels_.mirrored(p, p + n, n / 2));
    return 0;
  }
  keep_tail(p, n);
  const std::uint64_t length = carried_ + n;
  bool mirrored = false;
  if (source_.can_reread()) {
    if (const int error = reread_mirrored(length, mirrored)) return error;
  } else {
    if (const int error = hold(p, n)) return error;
    mirrored = kernels_.mirrored(held_.data(), held_.data() + held_.size(), held_.size() / 2);
  }
  count(token_value(view(tail_, tail_len_)), mirrored);
  return 0;
}

void Counter::keep_tail(const unsigned char* p, std::size_t n) noexcept {
  if (n >= value_bytes) {
    std::copy(p + n - value_bytes, p + n, tail_);
    tail_len_ = value_bytes;
    return;
  }
  const std::size_t keep = std::min(tail_len_, value_bytes - n);
  std::copy(tail_ + tail_len_ - keep, tail_ + tail_len_, tail_);
  std::copy(p, p + n, tail_ + keep);
  tail_len_ = keep + n;
}

int Counter::hold(const unsigned char* p, std::size_t n) {
  try {
    held_.insert(held_.end(), p, p + n);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  } catch (const std::length_error&) {
    return ENOMEM;
  }
  return 0;
}

int Counter::reread_mirrored(std::uint64_t length, bool& mirrored) {
  // Pairs are compared from the outside in, in chunks that start small and
  // grow: most tokens differ within their first bytes and cost two short
  // reads, while a long mirrored token is reread in large chunks.
  constexpr std::size_t first_chunk = 4096;
  constexpr std::size_t last_chunk = std::size_t{1} << 18;
  const std::uint64_t half = length / 2;
  std::size_t chunk = first_chunk;
  for (std::uint64_t done = 0; done < half; done += chunk, chunk = std::min(chunk * 2, last_chunk)) {
    chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, half - done));
    if (scratch_.size() < 2 * chunk) {
      try {
        scratch_.resize(2 * std::max(chunk, first_chunk));
      } catch (const std::bad_alloc&) {
        return ENOMEM;
      }
    }
    unsigned char* front = scratch_.data();
    unsigned char* back = front + chunk;
    if (const int error = read_exact(token_start_ + done, front, chunk)) return error;
    if (const int error = read_exact(token_start_ + length - done - chunk, back, chunk)) return error;
    if (!kernels_.mirrored(front, back + chunk, chunk)) {
      mirrored = false;
      return 0;
    }
  }
  mirrored = true;
  return 0;
}

int Counter::read_exact(std::uint64_t offset, unsigned char* buffer, std::size_t n) {
  while (n > 0) {
    const ReadResult r = source_.read_at(offset, buffer, n);
    if (r.error != 0) return r.error;
    if (r.bytes == 0) return EIO;  // the file shrank under us
    offset += r.bytes;
    buffer += r.bytes;
    n -= r.bytes;
  }
  return 0;
}

void Counter::count(std::int32_t value, bool mirrored) noexcept {
  ++counted_;
  // The lowest bit decides, negative values included.
  if ((static_cast<std::uint32_t>(value) & 1U) == 0) ++tally_.pdpnktb;
  if (mirrored) ++tally_.pdpnktc;
}

}  // namespace

TallyOutcome tally_tokens(ByteSource& source, std::span<unsigned char> block,
                          const ScanKernels& kernels) {
  Counter counter(source, kernels);
  while (!counter.done()) {
    const ReadResult r = source.read(block.data(), block.size());
    if (r.error != 0) return {{}, r.error};
    const int error = r.bytes == 0 ? counter.end_of_data() : counter.feed(block.data(), r.bytes);
    if (error != 0) return {{}, error};
    if (r.bytes == 0) break;
  }
  return {counter.result(), 0};
}

}  // namespace liczarka
