// The page's entry into the core: the page's worker calls these functions
// and gives the module one of its own, read_at, which reads bytes of the
// chosen file by offset. Everything the rules decide is decided here, by
// the same tally the program runs; the page only moves bytes and shows text.
#include "batch_tally.hpp"
#include "block_reader.hpp"
#include "byte_buffer.hpp"
#include "fixed_text.hpp"
#include "messages.hpp"
#include "report.hpp"
#include "scan_kernels.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

// Reads at most n bytes of the file at `offset` (exact in a double up to
// 2^53) into `buffer`; returns how many (0: the file ends there) or, when
// the browser refuses, a negative code (see from_page). `reread` is 1 for
// the ends of a long token read again, 0 for the blocks read in order.
extern "C" __attribute__((import_module("liczarka"), import_name("read_at"))) std::int32_t
page_read_at(double offset, unsigned char* buffer, std::uint32_t n, std::int32_t reread);

namespace {

using namespace liczarka;

// The file is read in blocks of 4 MiB: each is one call into the page,
// and the browser's cost per call outweighs the cache's gain from the
// program's smaller blocks.
constexpr std::size_t page_block_bytes = std::size_t{4} << 20;
alignas(page_bytes) unsigned char block[page_block_bytes];

// The browser's refusals as the program's errors: a file that is gone, one
// that may no longer be read, and anything else.
int from_page(std::int32_t code) noexcept {
  switch (code) {
    case -1:
      return ENOENT;
    case -2:
      return EACCES;
    default:
      return EIO;
  }
}

// The chosen file: read in order, and reread by offset, through the page.
class PageFile final : public ByteSource {
 public:
  ReadResult read(unsigned char* buffer, std::size_t n) override {
    const ReadResult r = fetch(offset_, buffer, n, 0);
    offset_ += r.bytes;
    return r;
  }
  bool can_reread() const override { return true; }
  ReadResult read_at(std::uint64_t offset, unsigned char* buffer, std::size_t n) override {
    return fetch(offset, buffer, n, 1);
  }

 private:
  static ReadResult fetch(std::uint64_t offset, unsigned char* buffer, std::size_t n,
                          std::int32_t reread) noexcept {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(n, page_block_bytes));
    const std::int32_t got = page_read_at(static_cast<double>(offset), buffer, count, reread);
    if (got < 0) return {0, from_page(got)};
    return {static_cast<std::size_t>(got), 0};
  }

  std::uint64_t offset_ = 0;
};

ReportText report;
FixedText<4096> text;  // the last text asked for, NUL-terminated

Language language_of(std::int32_t polish) noexcept {
  return polish != 0 ? Language::polish : Language::english;
}

// The text of an errno value as the program's Linux build says it (the C
// library's words there, translated in po/pl.po).
std::string_view reason_of(int code) noexcept {
  switch (code) {
    case error_changed_while_read:
      return N_("the file changed while it was read");
    case ENOENT:
      return N_("No such file or directory");
    case EACCES:
      return N_("Permission denied");
    case ENOMEM:
      return N_("out of memory");
    default:
      return N_("Input/output error");
  }
}

const char* set_text(std::string_view s) noexcept {
  text.truncate(0);
  text.append(s);
  return text.c_str();
}

}  // namespace

// The scan table in use, e.g. "wasm-simd128" or "scalar".
extern "C" __attribute__((export_name("liczarka_kernel"))) const char* liczarka_kernel() {
  return best_kernels().name;
}

// Tallies the file the page reads for it; returns 0 with the report ready
// (liczarka_report), or an error code for liczarka_reason.
extern "C" __attribute__((export_name("liczarka_run"))) std::int32_t liczarka_run() {
  PageFile file;
  const TallyOutcome outcome = tally_tokens(file, block, best_kernels());
  if (outcome.error != 0) return outcome.error;
  report = format_report(outcome.tally, "\n");
  return 0;
}

extern "C" __attribute__((export_name("liczarka_report"))) const char* liczarka_report() {
  return report.c_str();
}

extern "C" __attribute__((export_name("liczarka_report_size"))) std::uint32_t
liczarka_report_size() {
  return static_cast<std::uint32_t>(report.view().size());
}

// The reason for an error code from liczarka_run, UTF-8, NUL-terminated.
extern "C" __attribute__((export_name("liczarka_reason"))) const char* liczarka_reason(
    std::int32_t code, std::int32_t polish) {
  return set_text(translate(reason_of(code), language_of(polish)));
}

// The program's --help text, UTF-8, NUL-terminated.
extern "C" __attribute__((export_name("liczarka_help"))) const char* liczarka_help(
    std::int32_t polish) {
  return set_text(translate(help_text(), language_of(polish)));
}
