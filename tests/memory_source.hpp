// A ByteSource over bytes in memory, for driving the tally without files:
// it can hand out short reads, refuse to reread (as a pipe does), fail part
// way through, and it remembers how far it was read and where each of its
// transfers landed. Beside it, a spill store in memory that can fail.
#pragma once

#include "block_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// Where transfers of 4 KiB or more landed: each should sit at the same
// position within a 4 KiB page as the offset it copies from or to, as the
// program places them, since some processors copy far slower otherwise.
class PlacementLog {
 public:
  static constexpr std::size_t page = 4096;

  void note(const char* what, const unsigned char* buffer, std::uint64_t offset, std::size_t n) {
    if (n < page) return;
    ++large_;
    const std::uint64_t apart = reinterpret_cast<std::uintptr_t>(buffer) - offset;
    if (apart % page == 0) return;
    misplaced_.push_back(std::string(what) + " of " + std::to_string(n) + " bytes at offset " +
                         std::to_string(offset) + " into a buffer " + std::to_string(apart % page) +
                         " bytes past that position in its page");
  }

  // How many transfers of 4 KiB or more there were.
  std::size_t large() const { return large_; }
  // One line for each that landed elsewhere in its page.
  const std::vector<std::string>& misplaced() const { return misplaced_; }

 private:
  std::size_t large_ = 0;
  std::vector<std::string> misplaced_;
};

struct MemorySourceOptions {
  bool rereadable = true;                     // a regular file, or a pipe
  std::size_t max_read = static_cast<std::size_t>(-1);  // longest single read
  std::size_t fail_at = static_cast<std::size_t>(-1);   // read error from here on
  int error = EIO;
  // The file's length once read() has handed out its bytes: shorter, and
  // read_at finds nothing from here on, as after a truncation.
  std::size_t shrinks_to = static_cast<std::size_t>(-1);
};

class MemorySource final : public liczarka::ByteSource {
 public:
  explicit MemorySource(std::string_view data, MemorySourceOptions options = {})
      : data_(data), options_(options) {}

  liczarka::ReadResult read(unsigned char* buffer, std::size_t n) override {
    if (position_ >= options_.fail_at) return {0, options_.error};
    const std::size_t limit = std::min({n, options_.max_read, data_.size() - position_,
                                        options_.fail_at - position_});
    std::memcpy(buffer, data_.data() + position_, limit);
    placement_.note("read", buffer, position_, limit);
    position_ += limit;
    return {limit, 0};
  }

  bool can_reread() const override { return options_.rereadable; }

  liczarka::ReadResult read_at(std::uint64_t offset, unsigned char* buffer,
                               std::size_t n) override {
    if (!options_.rereadable) return {0, ESPIPE};
    ++rereads_;
    reread_bytes_ += n;
    largest_reread_ = std::max(largest_reread_, n);
    if (offset + n > position_) reread_past_end_ = true;  // never read before
    const std::size_t size = std::min(data_.size(), options_.shrinks_to);
    if (offset >= size) return {};
    const std::size_t limit = std::min({n, options_.max_read,
                                        size - static_cast<std::size_t>(offset)});
    std::memcpy(buffer, data_.data() + offset, limit);
    placement_.note("reread", buffer, offset, limit);
    return {limit, 0};
  }

  // How many bytes read() has handed out.
  std::size_t position() const { return position_; }
  // True if read_at was asked for bytes that read() had not yet handed out.
  bool reread_past_end() const { return reread_past_end_; }
  // How many times read_at was called.
  std::size_t rereads() const { return rereads_; }
  // The bytes asked of read_at, in all and in the largest single call.
  std::size_t reread_bytes() const { return reread_bytes_; }
  std::size_t largest_reread() const { return largest_reread_; }
  const PlacementLog& placement() const { return placement_; }

 private:
  std::string_view data_;
  MemorySourceOptions options_;
  PlacementLog placement_;
  std::size_t position_ = 0;
  bool reread_past_end_ = false;
  std::size_t rereads_ = 0;
  std::size_t reread_bytes_ = 0;
  std::size_t largest_reread_ = 0;
};

struct MemorySpillOptions {
  std::size_t fail_write_at = static_cast<std::size_t>(-1);  // write error at this offset on
  bool fail_reads = false;                                    // every read_at fails
  int error = ENOSPC;
};

// A SpillStore in memory that can fail as a disk does: a write reaching
// `fail_write_at`, or any read. It counts reads, so a test can tell whether
// the tally went back to the spilled bytes at all.
class MemorySpill final : public liczarka::SpillStore {
 public:
  explicit MemorySpill(MemorySpillOptions options = {}) : options_(options) {}

  int write_at(std::uint64_t offset, const unsigned char* p, std::size_t n) override {
    if (offset + n > options_.fail_write_at) return options_.error;
    const auto at = static_cast<std::size_t>(offset);
    if (bytes_.size() < at + n) bytes_.resize(at + n);
    std::memcpy(bytes_.data() + at, p, n);
    placement_.note("spill write", p, offset, n);
    written_ += n;
    return 0;
  }

  liczarka::ReadResult read_at(std::uint64_t offset, unsigned char* buffer,
                               std::size_t n) override {
    ++reads_;
    if (options_.fail_reads) return {0, options_.error};
    if (offset >= bytes_.size()) return {};
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t limit = std::min(n, bytes_.size() - at);
    std::memcpy(buffer, bytes_.data() + at, limit);
    placement_.note("spill read", buffer, offset, limit);
    return {limit, 0};
  }

  // Everything written, later tokens over earlier ones.
  const std::string& bytes() const { return bytes_; }
  // Bytes written in all, over every token.
  std::size_t written() const { return written_; }
  std::size_t reads() const { return reads_; }
  const PlacementLog& placement() const { return placement_; }

 private:
  MemorySpillOptions options_;
  PlacementLog placement_;
  std::string bytes_;
  std::size_t written_ = 0;
  std::size_t reads_ = 0;
};

}  // namespace testing_support
