// Throughput of the scanner's kernels, each table separately, and of the
// whole tally over in-memory data, in bytes per second.
#include "batch_tally.hpp"
#include "memory_source.hpp"
#include "scan_kernels.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

// Builds each benchmark's input before its timed loop, hands each result to DoNotOptimize so the
// compiler cannot drop the call, and reports throughput once the loop is done. The five kernel
// benchmarks are registered for every table that usable_kernels() lists, while the four tally
// benchmarks run with best_kernels() alone. Inputs come from fixed seeds, so runs are comparable.
// Registration has to come before the run, which main's order ensures.
constexpr std::size_t block_size = std::size_t{256} * 1024;

// Yields only the letters A to Z, so the result is one unbroken token, and the same seed gives the
// same bytes. The letter comes from the top byte of the state because the low bits of such a
// generator repeat after short periods.
std::string random_token(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1664525U + 1013904223U;
    c = static_cast<char>('A' + (seed >> 24) % 26);
  }
  return s;
}

// Call it after the timed loop, when iterations() holds the final count.
void set_bytes(benchmark::State& state, std::size_t per_iteration) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(per_iteration));
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The data holds no whitespace, so each call has to scan the full 256 KiB.
void find_space_in_token(benchmark::State& state, const liczarka::ScanKernels* k) {
  const std::string data = random_token(block_size, 1);
  for (auto _ : state) benchmark::DoNotOptimize(k->find_space(bytes(data), data.size()));
  set_bytes(state, data.size());
}

void find_token_in_spaces(benchmark::State& state, const liczarka::ScanKernels* k) {
  const std::string data(block_size, ' ');
  for (auto _ : state) benchmark::DoNotOptimize(k->find_token(bytes(data), data.size()));
  set_bytes(state, data.size());
}

// All six whitespace bytes in random order, where a chain of compares
// mispredicts.
void find_token_in_mixed_spaces(benchmark::State& state, const liczarka::ScanKernels* k) {
  std::string data(block_size, ' ');
  std::uint32_t seed = 4;
  for (char& c : data) {
    seed = seed * 1664525U + 1013904223U;
    // The remainder runs from 0 to 5, so the literal's terminating zero is never picked.
    c = " \t\n\v\f\r"[(seed >> 24) % 6];
  }
  for (auto _ : state) benchmark::DoNotOptimize(k->find_token(bytes(data), data.size()));
  set_bytes(state, data.size());
}

// Bytes processed counts both ends: every byte of the token is looked at.
void mirrored_token(benchmark::State& state, const liczarka::ScanKernels* k) {
  const std::string half = random_token(block_size / 2, 2);
  const std::string data = half + std::string(half.rbegin(), half.rend());
  for (auto _ : state) {
    // The second argument points one past the end and the third counts pairs: 131072 pairs cover
    // all 262144 bytes.
    benchmark::DoNotOptimize(k->mirrored(bytes(data), bytes(data) + data.size(), data.size() / 2));
  }
  set_bytes(state, data.size());
}

// Short tokens: the cost per token of finding both of its ends.
void short_tokens(benchmark::State& state, const liczarka::ScanKernels* k) {
  std::string data;
  // Lengths cycle from 1 to 12, so twelve tokens with their spaces take 90 bytes; the loop stops
  // at 16385 bytes, after a space.
  for (std::uint32_t i = 0; data.size() < 16384; ++i) data += random_token(1 + i % 12, i) + ' ';
  for (auto _ : state) {
    std::size_t pos = 0;
    while (pos < data.size()) {
      // Both kernels return an offset from the pointer given, or the full length if nothing is
      // found. After the last space this brings pos to data.size(), and find_space then gets a
      // length of 0.
      pos += k->find_token(bytes(data) + pos, data.size() - pos);
      pos += k->find_space(bytes(data) + pos, data.size() - pos);
    }
    benchmark::DoNotOptimize(pos);
  }
  set_bytes(state, data.size());
}

// Through the program's own block, as a run reads.
void tally(benchmark::State& state, const std::string& data) {
  for (auto _ : state) {
    // A new source for each iteration makes every pass start at the first byte.
    testing_support::MemorySource source(data);
    benchmark::DoNotOptimize(
        liczarka::tally_tokens(source, liczarka::data_block(), liczarka::best_kernels()));
  }
  set_bytes(state, data.size());
}

std::string thousand_tokens(std::size_t size) {
  std::string data;
  for (std::uint32_t i = 0; i < 1000; ++i) data += random_token(size, i) + '\n';
  return data;
}

// An odd size gives one byte less, as no middle byte is added.
std::string one_mirrored_token(std::size_t size) {
  const std::string half = random_token(size / 2, 3);
  return half + std::string(half.rbegin(), half.rend());
}

void register_all() {
  // The benchmarks keep the pointer k until they run, so the tables must outlive this function.
  for (const liczarka::ScanKernels* k : liczarka::usable_kernels()) {
    const std::string name = k->name;
    benchmark::RegisterBenchmark(("find_space/" + name).c_str(), find_space_in_token, k);
    benchmark::RegisterBenchmark(("find_token/" + name).c_str(), find_token_in_spaces, k);
    benchmark::RegisterBenchmark(("find_token_mixed/" + name).c_str(), find_token_in_mixed_spaces, k);
    benchmark::RegisterBenchmark(("mirrored/" + name).c_str(), mirrored_token, k);
    benchmark::RegisterBenchmark(("short_tokens/" + name).c_str(), short_tokens, k);
  }
  static const std::string short_data = thousand_tokens(7);
  static const std::string long_data = thousand_tokens(16384);
  // The 1000 short tokens add just 5000 bytes to 16777216 spaces, so skipping whitespace
  // dominates.
  static const std::string spaces = std::string(std::size_t{16} << 20, ' ') + thousand_tokens(4);
  static const std::string mirror = one_mirrored_token(std::size_t{16} << 20);
  benchmark::RegisterBenchmark("tally/1000_tokens_of_7_bytes", tally, short_data);
  benchmark::RegisterBenchmark("tally/1000_tokens_of_16_KiB", tally, long_data);
  benchmark::RegisterBenchmark("tally/16_MiB_of_whitespace", tally, spaces);
  benchmark::RegisterBenchmark("tally/16_MiB_mirrored_token", tally, mirror);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv, so whatever remains is reported and ends the
  // program before anything is timed.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
