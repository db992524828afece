// A growable array of bytes that starts at a page boundary and reports a
// failed allocation as a value instead of throwing: throwing
// std::bad_alloc itself needs memory, and where there is none the C++
// runtime can only abort. It uses malloc, as the C++ library's nothrow new
// may throw and catch inside.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>

namespace liczarka {

// The kernel copies between a file's pages and a buffer fastest when the
// buffer sits at the same position within a 4 KiB page as the file offset:
// on AMD Zen 3 and later, whose kernel copies with `rep movsb`, a buffer 1
// to 31 bytes past that position takes about five times as long. So every
// buffer that takes a read or write of 4 KiB or more is placed at its
// offset's position, from storage that starts at a page boundary.
inline constexpr std::size_t page_bytes = 4096;

// The position within a page of a file offset.
constexpr std::size_t page_position(std::uint64_t offset) noexcept {
  return static_cast<std::size_t>(offset % page_bytes);
}

// n rounded up to whole pages (n is far below the largest size).
constexpr std::size_t whole_pages(std::size_t n) noexcept {
  return (n + page_bytes - 1) / page_bytes * page_bytes;
}

class ByteBuffer {
 public:
  // At a page boundary (null before anything was allocated).
  unsigned char* data() noexcept { return bytes_.get() + start_; }
  const unsigned char* data() const noexcept { return bytes_.get() + start_; }
  std::size_t size() const noexcept { return size_; }
  // The bytes it can hold before it must grow.
  std::size_t capacity() const noexcept { return capacity_; }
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
    if (n != 0) std::memcpy(data() + old, p, n);
    return true;
  }

 private:
  static constexpr std::size_t max_size() noexcept { return static_cast<std::size_t>(-1) / 2; }

  // Room for at least n bytes, growing geometrically (up to `room`) so
  // appends stay cheap. realloc keeps the bytes but not their distance from
  // a page boundary, so they move to the new one when it differs (it does
  // not for large blocks, which glibc moves by whole pages).
  bool grow(std::size_t n, std::size_t room) noexcept {
    if (n > max_size()) return false;
    const std::size_t capacity = std::max(n, std::min({room, max_size(), capacity_ * 2}));
    std::size_t space = capacity + page_bytes - 1;
    void* bigger = std::realloc(bytes_.get(), space);
    if (bigger == nullptr) return false;
    (void)bytes_.release();  // realloc has taken it over
    bytes_.reset(static_cast<unsigned char*>(bigger));
    void* aligned = bigger;
    (void)std::align(page_bytes, capacity, aligned, space);  // fits: page_bytes - 1 to spare
    const auto start = static_cast<std::size_t>(static_cast<unsigned char*>(aligned) - bytes_.get());
    if (start != start_ && size_ != 0) std::memmove(bytes_.get() + start, bytes_.get() + start_, size_);
    start_ = start;
    capacity_ = capacity;
    return true;
  }

  struct Free {
    void operator()(unsigned char* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<unsigned char, Free> bytes_;
  std::size_t start_ = 0;  // of data() in bytes_
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace liczarka
