// Fuzz target: the whole batch, tally_tokens over an in-memory source,
// against the reference model on the same bytes.
//
// Input layout: an 8-byte header, then the data.
//   [0] flags: bit 0 the source can reread (a file) or not (a pipe);
//       bit 1 the data is run-length coded (see expand), so a few bytes
//       make tokens far longer than any block; bit 2 reads fail from the
//       offset in [5..7] on; bits 3..7, when not 0, make the hold limit
//       2 * (bits - 1), 0 to 60 bytes, so that a pipe's long tokens go
//       through the real temporary file even in short inputs
//   [1] [2] block size: 1 + [2] % 2^([1] % 18), from 1 byte to 128 KiB
//   [3] [4] longest single read, the same way; [3] % 19 == 18 means no limit
//   [5] [6] [7] offset of the read error, little-endian
// A missing header byte counts as 0.
#include "batch_tally.hpp"
#include "memory_source.hpp"
#include "model_oracle.hpp"
#include "scan_kernels.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t header_size = 8;
// Longest expanded data: enough for a token whose reread chunks reach their
// 256 KiB cap, but at most 8192 reads, so tiny blocks and reads stay fast.
constexpr std::size_t max_expanded = std::size_t{1} << 20;
constexpr std::size_t max_reads = std::size_t{1} << 13;

const std::uint8_t* input_data = nullptr;
std::size_t input_size = 0;

// Prints the input that led to a difference and stops with a crash, so
// libFuzzer keeps the input and the replay test fails.
[[noreturn]] void differ(const char* what, long got, long expected) {
  std::fprintf(stderr, "difference: %s: got %ld, expected %ld\ninput (%zu bytes):", what, got,
               expected, input_size);
  for (std::size_t i = 0; i < input_size; ++i) std::fprintf(stderr, " %02x", static_cast<unsigned>(input_data[i]));
  std::fputc('\n', stderr);
  std::abort();
}

void expect_equal(const char* what, long got, long expected) {
  if (got != expected) differ(what, got, expected);
}

std::size_t scaled(std::uint8_t exponent_byte, std::uint8_t value, unsigned range) {
  const unsigned shift = exponent_byte % range;
  return 1 + static_cast<std::size_t>(value) % (std::size_t{1} << shift);
}

// Run-length coded data: each pair (count, byte) stands for the byte
// repeated count + 1 times for counts below 128, and (count - 127) * 4096
// times above, so a 4 KiB input reaches tokens of megabytes. Stops at
// `limit` bytes to keep each run short.
std::string expand(std::string_view coded, std::size_t limit) {
  std::string data;
  for (std::size_t i = 0; i + 1 < coded.size() && data.size() < limit; i += 2) {
    const auto count = static_cast<unsigned char>(coded[i]);
    const std::size_t times = count < 128 ? count + 1U : (count - 127U) * 4096U;
    data.append(std::min(times, limit - data.size()), coded[i + 1]);
  }
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* in, std::size_t size) {
  input_data = in;
  input_size = size;
  std::uint8_t header[header_size] = {};
  for (std::size_t i = 0; i < header_size && i < size; ++i) header[i] = in[i];
  const std::string_view rest = size > header_size
      ? std::string_view(reinterpret_cast<const char*>(in) + header_size, size - header_size)
      : std::string_view();
  testing_support::MemorySourceOptions options;
  options.rereadable = (header[0] & 1U) != 0;
  if (header[3] % 19 != 18) options.max_read = scaled(header[3], header[4], 18);
  const std::size_t block_size = scaled(header[1], header[2], 18);
  const std::size_t read_size = std::min(block_size, options.max_read);
  const std::string data = (header[0] & 2U) != 0
      ? expand(rest, std::min(max_expanded, read_size * max_reads))
      : std::string(rest);
  const bool failing = (header[0] & 4U) != 0;
  if (failing) {
    options.fail_at = static_cast<std::size_t>(header[5]) | static_cast<std::size_t>(header[6]) << 8U |
                      static_cast<std::size_t>(header[7]) << 16U;
    options.error = EILSEQ;
  }
  liczarka::TallyOptions tally_options;
  if (const unsigned hold = header[0] >> 3U; hold != 0) tally_options.hold_limit = 2 * (hold - 1);
  std::vector<unsigned char> block(block_size);
  testing_support::MemorySource source(data, options);

  const fuzz_oracle::Counts expected = fuzz_oracle::batch(data);
  const liczarka::TallyOutcome got =
      liczarka::tally_tokens(source, block, liczarka::best_kernels(), tally_options);

  // A planted read error ends the batch exactly when the tally needs a byte
  // at or past it: the one ending the 1000th token, or the end of the data.
  const std::size_t end = fuzz_oracle::end_of_last_token(data);
  const bool must_fail = failing && options.fail_at <= std::min(end, data.size());
  expect_equal("read error", got.error, must_fail ? EILSEQ : 0);
  if (got.error == 0) {
    expect_equal("line b", got.tally.pdpnktb, expected.even);
    expect_equal("line c", got.tally.pdpnktc, expected.mirror);
  }
  expect_equal("reread of bytes not yet read", source.reread_past_end(), false);

  // Reading stops with the read that holds the end of the 1000th token.
  // Each read asks for a whole block and the source gives read_size bytes
  // (fewer only at the end), so where it stops is known exactly.
  if (got.error == 0) {
    const std::size_t stop = end == std::string_view::npos
        ? data.size()
        : std::min(data.size(), (end / read_size + 1) * read_size);
    expect_equal("bytes read", static_cast<long>(source.position()), static_cast<long>(stop));
  }
  return 0;
}
