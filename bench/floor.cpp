// The floor the benchmark script measures liczarka against: reads
// "dane.txt" in the working directory to its end with read(2) into a 1 MiB
// buffer and looks at none of it. No program that reads the file can beat it.
// The buffer starts at a page boundary, where the kernel's copy is fast on
// every processor, as liczarka's block does.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr std::size_t buffer_size = std::size_t{1} << 20;
alignas(4096) unsigned char buffer[buffer_size];
}  // namespace

int main() {
  const int fd = ::open("dane.txt", O_RDONLY);
  if (fd < 0) {
    std::perror("floor: dane.txt");
    return 1;
  }
  for (;;) {
    const ssize_t got = ::read(fd, buffer, buffer_size);
    if (got == 0) break;
    if (got < 0 && errno != EINTR) {
      std::perror("floor: dane.txt");
      return 1;
    }
  }
  ::close(fd);
  return 0;
}
