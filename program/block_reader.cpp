#include "block_reader.hpp"

#include "platform.hpp"

namespace liczarka {

FileSource::FileSource(int fd) noexcept : fd_(fd), rereadable_(platform::can_read_at(fd)) {}

ReadResult FileSource::read(unsigned char* buffer, std::size_t n) {
  if (ended_) return {};
  const platform::Transfer t = platform::read_some(fd_, buffer, n);
  ended_ = t.last;
  return {t.bytes, t.error};
}

ReadResult FileSource::read_at(std::uint64_t offset, unsigned char* buffer, std::size_t n) {
  const platform::Transfer t = platform::read_at(fd_, offset, buffer, n);
  return {t.bytes, t.error};
}

}  // namespace liczarka
