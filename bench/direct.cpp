// The rules taken literally, for comparison in the benchmark script: every
// token is held whole, reversed into a new string, and each digit's power of
// 16 is computed afresh by repeated multiplication, so a token of n bytes
// costs n^2 / 2 multiplications. Reads "dane.txt", writes "wyniki.txt".
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int normalise(unsigned char byte) {
  const int c = static_cast<std::int8_t>(byte);
  return c > 'Z' ? c - 37 : c;
}

// 16^exponent with wrap-around; `base` comes from the caller so the loop
// cannot be folded away.
std::uint32_t power(std::uint32_t base, std::size_t exponent) {
  std::uint32_t result = 1;
  for (std::size_t i = 0; i < exponent; ++i) result *= base;
  return result;
}

std::uint32_t value(const std::string& token, std::uint32_t base) {
  const std::string reversed(token.rbegin(), token.rend());
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < reversed.size(); ++i) {
    const auto digit = static_cast<std::uint32_t>(normalise(static_cast<unsigned char>(reversed[i])) - 55);
    sum += digit * power(base, i);
  }
  return sum;
}

bool mirrored(const std::string& token) {
  const std::string reversed(token.rbegin(), token.rend());
  for (std::size_t i = 0; i < token.size() / 2; ++i) {
    if (normalise(static_cast<unsigned char>(token[i])) !=
        normalise(static_cast<unsigned char>(reversed[i]))) {
      return false;
    }
  }
  return true;
}

std::string next_token(std::FILE* in) {
  std::string token;
  int c = std::getc(in);
  while (c != EOF && is_space(c)) c = std::getc(in);
  while (c != EOF && !is_space(c)) {
    token += static_cast<char>(c);
    c = std::getc(in);
  }
  return token;
}

}  // namespace

int main(int argc, char**) {
  std::FILE* in = std::fopen("dane.txt", "rb");
  if (in == nullptr) {
    std::perror("direct: dane.txt");
    return 1;
  }
  const auto base = static_cast<std::uint32_t>(15 + argc);  // 16 when run without arguments
  int even = 0;
  int mirror = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string token = next_token(in);
    if ((value(token, base) & 1U) == 0) ++even;
    if (mirrored(token)) ++mirror;
  }
  std::fclose(in);
  std::FILE* out = std::fopen("wyniki.txt", "wb");
  if (out == nullptr) {
    std::perror("direct: wyniki.txt");
    return 1;
  }
  std::fprintf(out, "b)\t%d\nc)\t%d", even, mirror);
  return std::fclose(out) == 0 ? 0 : 1;
}
