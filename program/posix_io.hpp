// Helpers shared by the POSIX platform files: interrupted calls made again,
// whole writes and syncs, and paths held without allocating.
#pragma once

#include "fixed_text.hpp"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <string_view>
#include <unistd.h>

namespace liczarka::platform::posix {

inline std::size_t clamp_io(std::size_t n) noexcept {
  return n > static_cast<std::size_t>(SSIZE_MAX) ? static_cast<std::size_t>(SSIZE_MAX) : n;
}

// Calls `call` until it is not interrupted by a signal; returns its result.
// Every call that may sleep (on a FIFO, a network or a user-space file
// system) can be interrupted, and an interruption must not change what the
// program does.
template <typename Call>
auto retry(Call call) noexcept {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Paths are held in fixed arrays, so replacing the report never allocates:
// it works as well when memory has run out. A longer path than the kernel
// takes is an error anyway.
using Path = FixedText<PATH_MAX>;

// Flushes a file or directory to the disk (F_FULLFSYNC on Darwin): 0, or
// the error. EINVAL (a FIFO, a device, or a file system that cannot sync)
// counts as done: there is nothing more to do.
int sync_fd(int fd) noexcept;

inline int write_all(int fd, std::string_view content) noexcept {
  while (!content.empty()) {
    const ssize_t n = retry([&] { return ::write(fd, content.data(), clamp_io(content.size())); });
    if (n < 0) return errno;
    if (n == 0) return EIO;  // no progress and no reason given: retrying could spin forever
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace liczarka::platform::posix
