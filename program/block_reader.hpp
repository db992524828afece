// Where the tally gets its bytes from: a file read in blocks, or, in tests,
// any other source that behaves like one; and where it keeps a long token
// that its source cannot give again.
#pragma once

#include "byte_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace liczarka {

// The size of the blocks the program reads its data in: large enough that
// system calls cost little, small enough to stay in cache while scanned.
inline constexpr std::size_t block_bytes = std::size_t{256} * 1024;

// The program's one block of block_bytes, which the tally reads the data
// into. It starts at a page boundary: blocks are read from offsets that are
// multiples of their size, so each lands at its offset's position in the
// page (see page_bytes) wherever the linker puts the block.
std::span<unsigned char> data_block() noexcept;

struct ReadResult {
  std::size_t bytes = 0;  // 0 with error 0: the data has ended
  int error = 0;          // platform error code, 0 on success
};

// Bytes that can be fetched by offset: the tally rereads a long token's two
// ends from here.
class RandomAccess {
 public:
  virtual ~RandomAccess() = default;
  // Reads at most n bytes from `offset`.
  virtual ReadResult read_at(std::uint64_t offset, unsigned char* buffer, std::size_t n) = 0;
};

class ByteSource : public RandomAccess {
 public:
  // Reads the next at most n bytes in order.
  virtual ReadResult read(unsigned char* buffer, std::size_t n) = 0;
  // True when read_at can fetch bytes already passed over, with offsets
  // counted from the first byte read.
  virtual bool can_reread() const = 0;
};

// Scratch space for a token whose source cannot reread: the tally writes
// the token into it from offset 0 on, then reads its ends back. Each long
// token overwrites the one before.
class SpillStore : public RandomAccess {
 public:
  // Writes all n bytes at `offset`; returns an error code or 0.
  virtual int write_at(std::uint64_t offset, const unsigned char* p, std::size_t n) = 0;
};

// The data file, read through the platform layer.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) noexcept;
  ReadResult read(unsigned char* buffer, std::size_t n) override;
  bool can_reread() const override { return rereadable_; }
  ReadResult read_at(std::uint64_t offset, unsigned char* buffer, std::size_t n) override;

 private:
  int fd_;
  bool rereadable_;
  bool ended_ = false;
};

// A temporary file with no name, made by the platform layer on the first
// write and gone when this object is destroyed or the process ends.
class FileSpill final : public SpillStore {
 public:
  FileSpill() noexcept = default;
  FileSpill(const FileSpill&) = delete;
  FileSpill& operator=(const FileSpill&) = delete;
  ~FileSpill() override;
  int write_at(std::uint64_t offset, const unsigned char* p, std::size_t n) override;
  ReadResult read_at(std::uint64_t offset, unsigned char* buffer, std::size_t n) override;

 private:
  int fd_ = -1;
};

}  // namespace liczarka
