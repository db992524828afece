// How fast the kernel copies a file in the page cache into memory, by
// where the buffer sits within a 4 KiB page against the file offset: at
// the offset's own position, 16 bytes past it (where processors whose
// kernel copies with `rep movsb`, AMD Zen 3 and later, slow down about
// fivefold) and 64 bytes past it (fast everywhere). Reads the whole file
// in 256 KiB pread(2) calls, the three placements taking turns so that a
// change in the machine's load falls on all of them; prints the best of
// fifteen passes of each, in seconds, e.g. "0.018 0.098 0.018":
//   copy_probe FILE
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t page = 4096;
constexpr std::size_t chunk = std::size_t{256} * 1024;
alignas(page) unsigned char buffer[chunk + page];

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds for one pass over the file into buffer + past.
double pass(int fd, std::size_t past) {
  const double start = now();
  for (off_t offset = 0;; offset += static_cast<off_t>(chunk)) {
    const ssize_t got = pread(fd, buffer + past, chunk, offset);
    if (got < 0) {
      std::perror("copy_probe");
      std::exit(1);
    }
    if (got == 0) break;
  }
  return now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: copy_probe FILE\n", stderr);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const std::size_t pasts[] = {0, 16, 64};
  double best[] = {1e9, 1e9, 1e9};
  for (int round = 0; round < 15; ++round) {
    for (int k = 0; k < 3; ++k) best[k] = std::min(best[k], pass(fd, pasts[k]));
  }
  std::printf("%.6f %.6f %.6f\n", best[0], best[1], best[2]);
  return 0;
}
