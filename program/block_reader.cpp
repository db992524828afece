/*
 * Passes reads and writes on to the platform layer and turns each Transfer into a ReadResult.
 * FileSource uses a descriptor it never closes, and keeps a flag for the end of the data.
 * FileSpill owns its descriptor: the first write opens it and the destructor closes it.
 */
#include "block_reader.hpp"

#include "platform.hpp"

#include <cerrno>

namespace liczarka {

namespace {
alignas(page_bytes) unsigned char block[block_bytes];
}  // namespace

std::span<unsigned char> data_block() noexcept { return block; }

FileSource::FileSource(int fd) noexcept : fd_(fd), rereadable_(platform::can_read_at(fd)) {}

ReadResult FileSource::read(unsigned char* buffer, std::size_t n) {
  // The transfer marked last may still carry bytes, so it is returned as usual; only the calls
  // after it report the end, without asking the platform again.
  if (ended_) return {};
  const platform::Transfer t = platform::read_some(fd_, buffer, n);
  ended_ = t.last;
  return {t.bytes, t.error};
}

ReadResult FileSource::read_at(std::uint64_t offset, unsigned char* buffer, std::size_t n) {
  const platform::Transfer t = platform::read_at(fd_, offset, buffer, n);
  return {t.bytes, t.error};
}

FileSpill::~FileSpill() {
  if (fd_ >= 0) platform::close_spill(fd_);
}

int FileSpill::write_at(std::uint64_t offset, const unsigned char* p, std::size_t n) {
  if (fd_ < 0) {
    const platform::Opened spill = platform::open_spill();
    if (spill.error != 0) return spill.error;
    fd_ = spill.fd;
  }
  return platform::spill_write_at(fd_, offset, p, n);
}

ReadResult FileSpill::read_at(std::uint64_t offset, unsigned char* buffer, std::size_t n) {
  if (fd_ < 0) return {0, EBADF};  // nothing was ever written
  const platform::Transfer t = platform::spill_read_at(fd_, offset, buffer, n);
  return {t.bytes, t.error};
}

}  // namespace liczarka
