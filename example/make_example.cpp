// Writes the bundled example data file: 1000 tokens over lines of varying
// length, drawn from a fixed-seed generator so the file never changes.
// The mix exercises both counts: hexadecimal-looking words with odd and even
// last digits, mirrored tokens whose two halves differ only in bytes that the
// rules make equal (f and A, [ and 6, ...), near-misses, and lower case.
//
//   liczarka_example_gen OUTPUT
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

class Generator {
 public:
  // A 64-bit linear congruential generator: enough for a sample, and the
  // same sequence on every compiler and system.
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
  char pick(const std::string& from) { return from[below(static_cast<std::uint32_t>(from.size()))]; }

 private:
  std::uint64_t state_ = 20261216;
};

const std::string hex_digits = "0123456789ABCDEF";
const std::string word_bytes =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz[]^_{}~<=>?@";

// A byte that reads as `c` once normalised, when there is another one.
char twin(char c) {
  const int code = static_cast<unsigned char>(c);
  if (code >= 54 && code <= 90) return static_cast<char>(code + 37);
  if (code >= 91 && code <= 127) return static_cast<char>(code - 37);
  return c;
}

std::string hex_word(Generator& g) {
  std::string s;
  for (std::uint32_t n = 1 + g.below(10); n > 0; --n) s += g.pick(hex_digits);
  return s;
}

std::string plain_word(Generator& g) {
  std::string s;
  for (std::uint32_t n = 1 + g.below(12); n > 0; --n) s += g.pick(word_bytes);
  return s;
}

// A token that reads the same from both ends under the rules; each mirrored
// byte is its twin half of the time. `spoil` changes one byte of the second
// half, which usually breaks the mirror.
std::string mirror_word(Generator& g, bool spoil) {
  std::string half;
  for (std::uint32_t n = 1 + g.below(6); n > 0; --n) half += g.pick(word_bytes);
  std::string s = half;
  if (g.below(2) == 0) s += g.pick(word_bytes);
  for (auto it = half.rbegin(); it != half.rend(); ++it) s += g.below(2) == 0 ? twin(*it) : *it;
  if (spoil) s[s.size() - 1 - g.below(static_cast<std::uint32_t>(half.size()))] = g.pick(word_bytes);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: liczarka_example_gen OUTPUT\n", stderr);
    return 2;
  }
  Generator g;
  std::string text;
  int on_line = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t kind = g.below(4);
    text += kind == 0 ? hex_word(g) : kind == 1 ? plain_word(g) : mirror_word(g, kind == 3);
    if (++on_line >= static_cast<int>(1 + g.below(12)) || i == 999) {
      text += '\n';
      on_line = 0;
    } else {
      text += g.below(5) == 0 ? '\t' : ' ';
    }
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
      std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
