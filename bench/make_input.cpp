// Writes the benchmark script's data files, deterministically and fast:
//   make_input tokens COUNT SIZE          COUNT random tokens of SIZE bytes, one a line
//   make_input spaces SIZE COUNT          SIZE bytes of whitespace, then COUNT short tokens
//   make_input one SIZE                   one random token of SIZE bytes
//   make_input mirror SIZE                one token of SIZE bytes that reads the same
//                                         from both ends
// The file goes to standard output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::size_t chunk = std::size_t{1} << 20;

std::uint64_t state = 0x9E3779B97F4A7C15ULL;

std::uint64_t next() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

void put(const std::string& s) {
  if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) std::exit(1);
}

std::string random_token(std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = alphabet[next() % (sizeof alphabet - 1)];
  return s;
}

// Long tokens are written in chunks so the generator stays small too.
void random_long_token(std::uint64_t n) {
  while (n > 0) {
    const std::size_t part = n < chunk ? static_cast<std::size_t>(n) : chunk;
    put(random_token(part));
    n -= part;
  }
}

void whitespace(std::uint64_t n) {
  constexpr char spaces[] = " \t\n\v\f\r       \n";
  std::string s(chunk, ' ');
  while (n > 0) {
    const std::size_t part = n < chunk ? static_cast<std::size_t>(n) : chunk;
    for (std::size_t i = 0; i < part; ++i) s[i] = spaces[next() % (sizeof spaces - 1)];
    put(s.substr(0, part));
    n -= part;
  }
}

void mirror(std::uint64_t n) {
  std::string half = random_token(static_cast<std::size_t>(n / 2));
  put(half);
  if (n % 2 == 1) put("m");
  for (std::size_t end = half.size(); end > 0;) {
    const std::size_t start = end > chunk ? end - chunk : 0;
    put(std::string(half.rbegin() + static_cast<std::ptrdiff_t>(half.size() - end),
                    half.rbegin() + static_cast<std::ptrdiff_t>(half.size() - start)));
    end = start;
  }
}

std::uint64_t number(const char* text) { return std::strtoull(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "tokens" && argc == 4) {
    const std::uint64_t count = number(argv[2]);
    for (std::uint64_t i = 0; i < count; ++i) {
      random_long_token(number(argv[3]));
      put("\n");
    }
  } else if (mode == "spaces" && argc == 4) {
    whitespace(number(argv[2]));
    for (std::uint64_t i = 0; i < number(argv[3]); ++i) put(random_token(1 + next() % 8) + "\n");
  } else if (mode == "one" && argc == 3) {
    random_long_token(number(argv[2]));
  } else if (mode == "mirror" && argc == 3) {
    mirror(number(argv[2]));
  } else {
    std::fputs("usage: make_input tokens COUNT SIZE | spaces SIZE COUNT | one SIZE | mirror SIZE\n",
               stderr);
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
