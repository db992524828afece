// liczarka: reads the first 1000 tokens of "dane.txt" in the working
// directory and writes to "wyniki.txt" how many have an even base-16 value
// (line b) and how many read the same from both ends (line c). "--help" or
// "--version" as the only argument prints that instead and touches no file;
// any other arguments are ignored. Any failure is one line on standard
// error and exit status 1, and leaves an existing report untouched.
#include "batch_tally.hpp"
#include "block_reader.hpp"
#include "fixed_text.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "report.hpp"
#include "scan_kernels.hpp"

#include <new>
#include <string_view>

namespace {

constexpr const char* data_name = "dane.txt";
constexpr const char* report_name = "wyniki.txt";

// Says what failed in one line on standard error, in the user's language;
// returns the exit status. Built in fixed arrays, as memory may be what
// ran out. The language is looked up only here, so a run that succeeds
// never pays for it.
int fail(std::string_view file, int error) noexcept {
  using namespace liczarka;
  const Language language = platform::message_language();
  char scratch[512];
  FixedText<1200> line;
  line.append("liczarka: ");
  line.append(file);
  line.append(": ");
  line.append(error == error_changed_while_read
                  ? translate(N_("the file changed while it was read"), language)
                  : platform::error_text(error, scratch, language));
  line.append("\n");
  if (!line.complete()) {
    line.truncate(line.view().size() - 1);
    line.append("\n");
  }
  platform::write_error_line(line.view());
  return 1;
}

// Prints --help's or --version's text; returns the exit status.
int print(std::string_view what) noexcept {
  using namespace liczarka;
  const Language language = platform::message_language();
  FixedText<4096> text;
  if (what == "--help") {
    text.append(translate(help_text(), language));
  } else {
    text.append("liczarka " LICZARKA_VERSION "\n");
    text.append(translate(version_note(), language));
    text.append("\n");
  }
  const int error = platform::write_output(text.view());
  return error == 0 ? 0 : fail(translate(N_("standard output"), language), error);
}

int run() {
  using namespace liczarka;

  const platform::Opened input = platform::open_input(data_name);
  if (input.error != 0) return fail(data_name, input.error);
  FileSource source(input.fd);
  const TallyOutcome outcome = tally_tokens(source, data_block(), best_kernels());
  platform::close_input(input.fd);
  if (outcome.error != 0) {
    if (!outcome.in_spill) return fail(data_name, outcome.error);
    char directory[1024];
    return fail(platform::spill_directory_name(directory), outcome.error);
  }

  if (const int error = write_report(report_name, outcome.tally)) return fail(report_name, error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  liczarka::platform::prepare_process();
  if (argc == 2) {
    const std::string_view argument = argv[1];
    if (argument == "--help" || argument == "--version") return print(argument);
  }
  try {
    return run();
  } catch (const std::bad_alloc&) {
    // Allocation failures while reading are reported with the file's name;
    // this catches the few small strings built around them.
    liczarka::FixedText<128> line;
    line.append("liczarka: ");
    line.append(liczarka::translate(N_("out of memory"), liczarka::platform::message_language()));
    line.append("\n");
    liczarka::platform::write_error_line(line.view());
    return 1;
  }
}
