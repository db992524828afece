// Text of bounded length in a fixed array. It is built without allocating,
// so paths and messages can still be put together when memory has run out
// (where even throwing std::bad_alloc may be impossible).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace liczarka {

template <std::size_t Capacity>
class FixedText {
 public:
  // Only the characters in use are set or copied: paths are PATH_MAX long
  // at most, but mostly a few bytes.
  FixedText() noexcept { text_[0] = '\0'; }
  FixedText(const FixedText& other) noexcept { *this = other; }
  FixedText& operator=(const FixedText& other) noexcept {
    if (this != &other) {
      std::copy_n(other.text_, other.size_ + 1, text_);
      size_ = other.size_;
      complete_ = other.complete_;
    }
    return *this;
  }

  // Appends as much of `s` as fits; false when not all of it did, and the
  // text is then cut short and `complete()` stays false.
  bool append(std::string_view s) noexcept {
    const std::size_t take = std::min(s.size(), Capacity - size_);
    std::copy_n(s.data(), take, text_ + size_);
    size_ += take;
    text_[size_] = '\0';
    complete_ = complete_ && take == s.size();
    return complete_;
  }

  // Keeps the first n characters (n <= size()).
  void truncate(std::size_t n) noexcept {
    size_ = std::min(n, size_);
    text_[size_] = '\0';
  }

  bool complete() const noexcept { return complete_; }
  const char* c_str() const noexcept { return text_; }
  std::string_view view() const noexcept { return {text_, size_}; }

 private:
  char text_[Capacity + 1];
  std::size_t size_ = 0;
  bool complete_ = true;
};

}  // namespace liczarka
