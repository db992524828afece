// liczarka: reads the first 1000 tokens of "dane.txt" in the working
// directory and writes to "wyniki.txt" how many have an even base-16 value
// (line b) and how many read the same from both ends (line c). Arguments
// are ignored. Any failure is one line on standard error and exit status 1,
// and leaves an existing report untouched.
#include "batch_tally.hpp"
#include "block_reader.hpp"
#include "fixed_text.hpp"
#include "platform.hpp"
#include "report.hpp"
#include "scan_kernels.hpp"

#include <new>

namespace {

constexpr const char* data_name = "dane.txt";
constexpr const char* report_name = "wyniki.txt";

// Large enough that system calls cost little, small enough to stay in cache
// while it is scanned.
constexpr std::size_t block_size = std::size_t{256} * 1024;
unsigned char block[block_size];

// Says what failed in one line on standard error; returns the exit status.
// Built in fixed arrays, as memory may be what ran out.
int fail(const char* file, int error) noexcept {
  char scratch[512];
  liczarka::FixedText<640> line;
  line.append("liczarka: ");
  line.append(file);
  line.append(": ");
  line.append(liczarka::platform::error_text(error, scratch));
  line.append("\n");
  if (!line.complete()) {
    line.truncate(line.view().size() - 1);
    line.append("\n");
  }
  liczarka::platform::write_error_line(line.view());
  return 1;
}

int run() {
  using namespace liczarka;

  const platform::Opened input = platform::open_input(data_name);
  if (input.error != 0) return fail(data_name, input.error);
  FileSource source(input.fd);
  const TallyOutcome outcome = tally_tokens(source, block, best_kernels());
  platform::close_input(input.fd);
  if (outcome.error != 0) return fail(data_name, outcome.error);

  if (const int error = write_report(report_name, outcome.tally)) return fail(report_name, error);
  return 0;
}

}  // namespace

int main() {
  liczarka::platform::prepare_process();
  try {
    return run();
  } catch (const std::bad_alloc&) {
    // Allocation failures while reading are reported with the file's name;
    // this catches the few small strings built around them.
    liczarka::platform::write_error_line("liczarka: out of memory\n");
    return 1;
  }
}
