// A growable array of bytes that reports a failed allocation as a value
// instead of throwing: throwing std::bad_alloc itself needs memory, and
// where there is none the C++ runtime can only abort. It uses malloc, as
// the C++ library's nothrow new may throw and catch inside.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <memory>

namespace liczarka {

class ByteBuffer {
 public:
  unsigned char* data() noexcept { return bytes_.get(); }
  const unsigned char* data() const noexcept { return bytes_.get(); }
  std::size_t size() const noexcept { return size_; }
  void clear() noexcept { size_ = 0; }

  // Makes the size n, keeping the first min(n, size()) bytes; false (and
  // nothing changed) when the memory cannot be had. Growing, it takes room
  // to spare, but never more than `room` bytes in all (unless n needs more).
  bool resize(std::size_t n, std::size_t room = max_size()) noexcept {
    if (n > capacity_ && !grow(n, room)) return false;
    size_ = n;
    return true;
  }

  // Appends n bytes from p, with room to spare as for resize; false (and
  // nothing changed) when the memory cannot be had.
  bool append(const unsigned char* p, std::size_t n, std::size_t room = max_size()) noexcept {
    const std::size_t old = size_;
    if (n > max_size() - old || !resize(old + n, room)) return false;
    if (n != 0) std::memcpy(bytes_.get() + old, p, n);
    return true;
  }

 private:
  static constexpr std::size_t max_size() noexcept { return static_cast<std::size_t>(-1) / 2; }

  // Room for at least n bytes, growing geometrically (up to `room`) so
  // appends stay cheap.
  bool grow(std::size_t n, std::size_t room) noexcept {
    if (n > max_size()) return false;
    const std::size_t capacity = std::max(n, std::min({room, max_size(), capacity_ * 2}));
    void* bigger = std::realloc(bytes_.get(), capacity);
    if (bigger == nullptr) return false;
    (void)bytes_.release();  // realloc has taken it over
    bytes_.reset(static_cast<unsigned char*>(bigger));
    capacity_ = capacity;
    return true;
  }

  struct Free {
    void operator()(unsigned char* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<unsigned char, Free> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace liczarka
