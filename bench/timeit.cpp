// Runs a command several times in a directory and prints the minimum and
// the median wall-clock time in seconds, the bytes the last run read
// (read(2), pread(2) and the like) and the minimum processor time (user and
// system) in seconds, e.g. "0.031200 0.031900 268435456 0.030100":
//   timeit REPETITIONS DIRECTORY COMMAND [ARGUMENTS...]
// On a loaded machine the processor time says more of the command's own
// work than the wall-clock time, which includes waiting for a processor.
// The command's standard output is discarded; a failing run is an error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long long bytes_read = -1;  // of the last run; -1 if the system does not say
double processor_seconds = 0;  // of the last run, user and system

// The child's "rchar" count, read while it is a zombie: once reaped, its
// /proc entry is gone.
long long read_count(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// Seconds one run took, or a negative number if it failed.
double run_once(const char* directory, char** command) {
  const double start = now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || chdir(directory) != 0) _exit(126);
    execvp(command[0], command);
    _exit(127);
  }
  siginfo_t info{};
  if (pid < 0 || waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) return -1;
  const double seconds = now() - start;
  bytes_read = read_count(pid);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  const auto in_seconds = [](timeval t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  processor_seconds = in_seconds(usage.ru_utime) + in_seconds(usage.ru_stime);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: timeit REPETITIONS DIRECTORY COMMAND [ARGUMENTS...]\n", stderr);
    return 2;
  }
  const int repetitions = std::max(1, std::atoi(argv[1]));
  std::vector<double> times;
  double least_processor = 1e9;
  for (int i = 0; i < repetitions; ++i) {
    const double t = run_once(argv[2], argv + 3);
    if (t < 0) {
      std::fprintf(stderr, "timeit: %s failed\n", argv[3]);
      return 1;
    }
    times.push_back(t);
    least_processor = std::min(least_processor, processor_seconds);
  }
  std::sort(times.begin(), times.end());
  std::printf("%.6f %.6f %lld %.6f\n", times.front(), times[times.size() / 2], bytes_read,
              least_processor);
  return 0;
}
