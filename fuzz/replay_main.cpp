// Stands in for libFuzzer where the compiler has none: runs every file named
// on the command line, and every file in every directory named there,
// through LLVMFuzzerTestOneInput once. A target that finds a fault aborts
// itself; this program fails only when it was given nothing to run.
//
// Directories are listed with <dirent.h> and told apart with stat(), which
// POSIX, MinGW and WASI all offer, rather than std::filesystem, which the
// C++ library for WebAssembly lacks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The files to run for one argument, in a stable order.
std::vector<std::string> inputs_of(const std::string& arg) {
  std::vector<std::string> files;
  if (!is_directory(arg)) {
    files.push_back(arg);
    return files;
  }
  if (DIR* dir = ::opendir(arg.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string path = arg + "/" + entry->d_name;
      if (is_regular_file(path)) files.push_back(path);
    }
    ::closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Runs one file; its bytes get a buffer of exactly their size, so a
// sanitizer sees any read past the end. False if it cannot be read.
bool replay(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return false;
  // Built from random-access iterators, the vector holds exactly size bytes.
  const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    for (const std::string& file : inputs_of(argv[i])) {
      if (!replay(file)) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
      }
      ++count;
    }
  }
  if (count == 0) {
    std::fputs("usage: fuzz_TARGET FILE_OR_DIRECTORY... (no input was given)\n", stderr);
    return 1;
  }
  std::printf("replayed %zu inputs\n", count);
  return 0;
}
