// Where the tally gets its bytes from: a file read in blocks, or, in tests,
// any other source that behaves like one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace liczarka {

struct ReadResult {
  std::size_t bytes = 0;  // 0 with error 0: the data has ended
  int error = 0;          // platform error code, 0 on success
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads the next at most n bytes in order.
  virtual ReadResult read(unsigned char* buffer, std::size_t n) = 0;
  // True when read_at can fetch bytes already passed over.
  virtual bool can_reread() const = 0;
  // Reads at most n bytes from `offset`, counted from the first byte read.
  virtual ReadResult read_at(std::uint64_t offset, unsigned char* buffer, std::size_t n) = 0;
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

}  // namespace liczarka
