// Every kernel table this build can run, held against the scalar one and the
// reference model: token boundaries at every offset and alignment, mirror
// tests spoilt at every position, ranges that overlap, and the whole tally.
#include "batch_tally.hpp"
#include "memory_source.hpp"
#include "reference_model.hpp"
#include "scan_kernels.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

using liczarka::ScanKernels;

constexpr std::size_t max_alignment = 64;

// A copy of some bytes placed `alignment` bytes past a 64-byte boundary and
// ending exactly where its allocation ends, with the bytes in front of it
// poisoned: under AddressSanitizer any load outside the range is reported.
class Placed {
 public:
  Placed(std::string_view bytes, std::size_t alignment)
      : size_(alignment + bytes.size()),
        base_(static_cast<unsigned char*>(
            ::operator new(size_ == 0 ? 1 : size_, std::align_val_t{max_alignment}))),
        alignment_(alignment) {
    if (!bytes.empty()) std::memcpy(base_ + alignment, bytes.data(), bytes.size());
    ASAN_POISON_MEMORY_REGION(base_, alignment);
  }
  ~Placed() {
    ASAN_UNPOISON_MEMORY_REGION(base_, alignment_);
    ::operator delete(base_, std::align_val_t{max_alignment});
  }
  Placed(const Placed&) = delete;
  Placed& operator=(const Placed&) = delete;

  const unsigned char* begin() const { return base_ + alignment_; }
  const unsigned char* end() const { return base_ + size_; }

 private:
  std::size_t size_;
  unsigned char* base_;
  std::size_t alignment_;
};

std::vector<const ScanKernels*> tables() {
  const auto usable = liczarka::usable_kernels();
  return {usable.begin(), usable.end()};
}

const ScanKernels& scalar() { return liczarka::scalar_kernels(); }

std::string bytes_where(bool (*keep)(char)) {
  std::string out;
  for (int c = 0; c < 256; ++c) {
    if (keep(static_cast<char>(c))) out += static_cast<char>(c);
  }
  return out;
}

const std::string& spaces() {
  static const std::string s = bytes_where([](char c) { return model::is_whitespace(c); });
  return s;
}

const std::string& non_spaces() {
  static const std::string s = bytes_where([](char c) { return !model::is_whitespace(c); });
  return s;
}

std::string random_from(std::mt19937& rng, std::size_t n, const std::string& alphabet) {
  std::string s(n, '\0');
  for (char& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

// Lengths around every vector width and unrolled step, and a few long ones.
std::vector<std::size_t> lengths() {
  std::vector<std::size_t> out;
  for (std::size_t n = 0; n <= 300; ++n) out.push_back(n);
  for (const std::size_t n : {511U, 512U, 513U, 1000U, 4096U + 17U, 65536U + 3U}) out.push_back(n);
  return out;
}

// Whether the processor has AVX2 as the kernel says it (the "avx2" flag of
// /proc/cpuinfo, which it also clears where the 256-bit state is not
// saved): an account independent of the program's own cpuid and xgetbv.
// "" where there is no /proc/cpuinfo (Wine, macOS).
[[maybe_unused]] std::string cpuinfo_avx2() {
  std::FILE* file = std::fopen("/proc/cpuinfo", "r");
  if (file == nullptr) return "";
  std::string answer = "no";
  char line[8192];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "flags", 5) != 0) continue;
    const std::string flags = std::string(" ") + line;
    if (flags.find(" avx2 ") != std::string::npos || flags.find(" avx2\n") != std::string::npos) {
      answer = "yes";
    }
    break;
  }
  (void)std::fclose(file);
  return answer;
}

[[maybe_unused]] bool has_table(const std::vector<const ScanKernels*>& all, std::string_view name) {
  for (const ScanKernels* k : all) {
    if (name == k->name) return true;
  }
  return false;
}

// Every other test here runs each usable table, so this one makes sure the
// tables this processor should have are among them, and names them in the
// test log.
TEST(Kernels, TheVectorTablesAreBuiltWhereTheProcessorHasThem) {
  const std::vector<const ScanKernels*> all = tables();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), &scalar());
  EXPECT_EQ(&liczarka::best_kernels(), all.back());
  std::string names;
  for (const ScanKernels* k : all) names += std::string(names.empty() ? "" : " ") + k->name;
  std::printf("kernel tables under test: %s\n", names.c_str());
#if !LICZARKA_VECTOR_KERNELS_BUILT
  EXPECT_EQ(all.size(), 1U) << "built without vector tables, yet it has " << names;
#elif defined(__x86_64__) || defined(_M_X64)
  EXPECT_TRUE(has_table(all, "sse2")) << "x86-64 always has SSE2: the kernel files were not built";
  // The fastest table the processor can run is the one the program uses.
  // Whatever compiler built it, with or without its runtime's own checks.
  const std::string avx2 = cpuinfo_avx2();
  std::printf("the kernel reports avx2: %s\n", avx2.empty() ? "(no /proc/cpuinfo)" : avx2.c_str());
  if (avx2.empty()) {
    EXPECT_TRUE(std::string_view(liczarka::best_kernels().name) == "avx2" ||
                std::string_view(liczarka::best_kernels().name) == "sse2");
  } else {
    EXPECT_STREQ(liczarka::best_kernels().name, avx2 == "yes" ? "avx2" : "sse2");
  }
#elif defined(__aarch64__)
  EXPECT_TRUE(has_table(all, "neon")) << "64-bit ARM always has NEON: the kernel file was not built";
  EXPECT_STREQ(liczarka::best_kernels().name, "neon");
#elif defined(__wasm__)
  // The tests' module is the page's SIMD one; an engine that runs it has SIMD.
  EXPECT_TRUE(has_table(all, "wasm-simd128")) << "the SIMD128 kernel file was not built";
  EXPECT_STREQ(liczarka::best_kernels().name, "wasm-simd128");
#endif
}

// One byte of the wanted kind at every position of a run of the other kind
// (each of its values in turn), and none at all, at every alignment.
TEST(Kernels, FindTheFirstBoundaryAtEveryOffset) {
  std::mt19937 rng(11);
  for (const ScanKernels* k : tables()) {
    for (const bool space : {true, false}) {
      const auto find = space ? k->find_space : k->find_token;
      const std::string& wanted = space ? spaces() : non_spaces();
      const std::string& filler = space ? non_spaces() : spaces();
      std::size_t pick = 0;
      for (const std::size_t n : lengths()) {
        const std::string run = random_from(rng, n, filler);
        for (std::size_t at = 0; at <= n; at += n > 300 ? 1 + n / 97 : 1) {
          std::string data = run;
          if (at < n) data[at] = wanted[pick++ % wanted.size()];
          const Placed placed(data, (at + n) % max_alignment);
          ASSERT_EQ(find(placed.begin(), n), at)
              << k->name << (space ? " find_space" : " find_token") << ", length " << n;
        }
      }
    }
  }
}

// A run of the wanted kind from every offset to the end, after filler: the
// long searches must not pass over a stretch made only of what they seek.
TEST(Kernels, FindTheStartOfARunAtEveryOffset) {
  std::mt19937 rng(13);
  for (const ScanKernels* k : tables()) {
    for (const bool space : {true, false}) {
      const auto find = space ? k->find_space : k->find_token;
      const std::string& wanted = space ? spaces() : non_spaces();
      const std::string& filler = space ? non_spaces() : spaces();
      for (const std::size_t n : {64U, 200U, 300U, 513U, 1000U}) {
        for (std::size_t at = 0; at <= n; ++at) {
          const std::string data = random_from(rng, at, filler) + random_from(rng, n - at, wanted);
          const Placed placed(data, at % max_alignment);
          ASSERT_EQ(find(placed.begin(), n), at)
              << k->name << (space ? " find_space" : " find_token") << ", length " << n;
        }
      }
    }
  }
}

// Random data of every density of whitespace, searched from every start
// offset to every end, against the scalar table.
TEST(Kernels, FindAgreesWithScalarOnRandomData) {
  std::mt19937 rng(12);
  for (const int space_percent : {1, 10, 50, 90, 99}) {
    std::string data(700, '\0');
    for (char& c : data) {
      const bool space = static_cast<int>(rng() % 100) < space_percent;
      c = (space ? spaces() : non_spaces())[rng() % (space ? 6 : 250)];
    }
    for (std::size_t alignment = 0; alignment < max_alignment; alignment += 7) {
      const Placed placed(data, alignment);
      for (std::size_t start = 0; start < 200; ++start) {
        for (std::size_t n = 0; start + n <= data.size(); n += 1 + n / 8) {
          const unsigned char* p = placed.begin() + start;
          const std::size_t want_space = scalar().find_space(p, n);
          const std::size_t want_token = scalar().find_token(p, n);
          for (const ScanKernels* k : tables()) {
            ASSERT_EQ(k->find_space(p, n), want_space) << k->name << " " << start << "+" << n;
            ASSERT_EQ(k->find_token(p, n), want_token) << k->name << " " << start << "+" << n;
          }
        }
      }
    }
  }
}

// Bytes grouped by the character they normalise to: any two of one group
// mirror each other (e.g. 'a' and '<'), bytes of different groups never.
struct Classes {
  std::vector<std::string> members;  // indexed by normalised code + 128
  Classes() : members(256) {
    for (int c = 0; c < 256; ++c) {
      members[static_cast<std::size_t>(model::normalise(model::character(static_cast<char>(c))) + 128)] +=
          static_cast<char>(c);
    }
  }
  const std::string& of(char c) const {
    return members[static_cast<std::size_t>(model::normalise(model::character(c)) + 128)];
  }
};

// A token of the given length that passes the mirror test, its pairs chosen
// at random among equivalent bytes, so normalisation matters.
std::string mirror_token(std::mt19937& rng, std::size_t length, const Classes& classes) {
  std::string token(length, '\0');
  for (std::size_t i = 0; i < length - i; ++i) {
    token[i] = static_cast<char>(rng() % 256);
    const std::string& same = classes.of(token[i]);
    token[length - 1 - i] = same[rng() % same.size()];
  }
  return token;
}

// A byte that normalises differently from c.
char different(std::mt19937& rng, char c, const Classes& classes) {
  for (;;) {
    const char d = static_cast<char>(rng() % 256);
    if (classes.of(d) != classes.of(c)) return d;
  }
}

bool mirrored(const ScanKernels& k, const Placed& token) {
  const auto length = static_cast<std::size_t>(token.end() - token.begin());
  return k.mirrored(token.begin(), token.end(), length / 2);
}

TEST(Kernels, MirroredTokensSpoiltAtEveryPosition) {
  std::mt19937 rng(13);
  const Classes classes;
  for (const ScanKernels* k : tables()) {
    for (const std::size_t length : lengths()) {
      std::string token = mirror_token(rng, length, classes);
      ASSERT_TRUE(model::mirrored(token));
      ASSERT_TRUE(mirrored(*k, Placed(token, length % max_alignment))) << k->name << " " << length;
      const std::size_t step = length > 300 ? 1 + length / 61 : 1;
      for (std::size_t at = 0; at < length; at += step) {
        const char kept = token[at];
        token[at] = different(rng, kept, classes);
        // The middle byte of an odd length is never compared.
        const bool want = model::mirrored(token);
        ASSERT_EQ(want, length % 2 == 1 && at == length / 2);
        ASSERT_EQ(mirrored(*k, Placed(token, (at * 5) % max_alignment)), want)
            << k->name << ", length " << length << ", changed at " << at;
        token[at] = kept;
      }
    }
  }
}

// Front and back ranges that share bytes: a mirrored buffer of m bytes
// mirrors itself for any number of pairs up to m, so the ranges
// [0, n) and [m - n, m) overlap once n > m / 2.
TEST(Kernels, MirroredOnOverlappingRanges) {
  std::mt19937 rng(14);
  const Classes classes;
  for (const ScanKernels* k : tables()) {
    for (const std::size_t m : {1U, 15U, 16U, 17U, 31U, 32U, 33U, 64U, 100U, 257U}) {
      std::string buffer = mirror_token(rng, m, classes);
      for (std::size_t at = 0; at <= m; at += 1 + m / 13) {
        if (at < m) buffer[at] = different(rng, buffer[at], classes);
        const Placed placed(buffer, at % max_alignment);
        for (std::size_t n = 0; n <= m; ++n) {
          const bool want = scalar().mirrored(placed.begin(), placed.end(), n);
          ASSERT_EQ(k->mirrored(placed.begin(), placed.end(), n), want)
              << k->name << ", " << m << " bytes, " << n << " pairs, changed at " << at;
        }
        buffer = mirror_token(rng, m, classes);
      }
    }
  }
}

// Front and back in separate buffers, as the tally compares a long token's
// two ends after rereading them.
TEST(Kernels, MirroredAcrossSeparateBuffers) {
  std::mt19937 rng(15);
  const Classes classes;
  for (const ScanKernels* k : tables()) {
    for (std::size_t n = 0; n <= 130; ++n) {
      const std::string token = mirror_token(rng, 2 * n, classes);
      std::string front = token.substr(0, n);
      const std::string back = token.substr(n);
      const Placed placed_back(back, n % 3);
      for (std::size_t at = 0; at <= n; ++at) {
        if (at < n) front[at] = different(rng, front[at], classes);
        const Placed placed_front(front, (n + at) % max_alignment);
        ASSERT_EQ(k->mirrored(placed_front.begin(), placed_back.end(), n), at == n)
            << k->name << ", " << n << " pairs, changed at " << at;
        front = token.substr(0, n);
      }
    }
  }
}

// Tokens of many lengths, some longer than the blocks, some mirrored.
std::string tally_data(unsigned seed) {
  std::mt19937 rng(seed);
  const Classes classes;
  std::string data;
  for (int i = 0; i < 1100; ++i) {
    const std::size_t length = rng() % 10 == 0 ? 50 + rng() % 3000 : rng() % 40;
    data += rng() % 3 == 0 ? mirror_token(rng, length, classes) : random_from(rng, length, non_spaces());
    data += random_from(rng, 1 + rng() % 3, spaces());
  }
  return data;
}

TEST(Kernels, EveryTableGivesTheModelsTally) {
  for (const unsigned seed : {1U, 2U, 3U}) {
    const std::string data = tally_data(seed);
    const model::Counts counts = model::batch(data);
    const liczarka::Tally want{counts.even, counts.mirror};
    for (const ScanKernels* k : tables()) {
      for (const std::size_t block_size : {97U, 1024U, 65536U}) {
        for (const bool rereadable : {true, false}) {
          testing_support::MemorySource source(data, {rereadable});
          std::vector<unsigned char> block(block_size);
          const liczarka::TallyOutcome got = liczarka::tally_tokens(source, block, *k);
          ASSERT_EQ(got.error, 0);
          EXPECT_EQ(got.tally, want) << k->name << ", seed " << seed << ", block " << block_size
                                     << ", rereadable " << rereadable;
        }
      }
    }
  }
}

}  // namespace
