// liczarka: reads the first 1000 tokens of "dane.txt" in the working
// directory and writes to "wyniki.txt" how many have an even base-16 value
// (line b) and how many read the same from both ends (line c). "--help" or
// "--version" as the only argument prints that instead and touches no file;
// any other arguments are ignored. Any failure is one line on standard
// error and exit status 1, and leaves an existing report untouched; where
// the window would close with the program, it first waits for Enter.
#include "batch_tally.hpp"
#include "block_reader.hpp"
#include "fixed_text.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "report.hpp"
#include "scan_kernels.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <span>
#include <string_view>

namespace {

constexpr const char* data_name = "dane.txt";
constexpr const char* report_name = "wyniki.txt";

// What a failure is about, as its message names it.
enum class Subject { data_file, report_file, spill_directory, standard_output };

// The subject's name in a message in `language`; may be put together in
// `scratch`.
std::string_view name_of(Subject subject, liczarka::Language language,
                         std::span<char> scratch) noexcept {
  using namespace liczarka;
  switch (subject) {
    case Subject::data_file:
      return data_name;
    case Subject::report_file:
      return report_name;
    case Subject::spill_directory:
      return platform::spill_directory_name(scratch);
    case Subject::standard_output:
      break;
  }
  return say(N_("standard output"), language, scratch);
}

// Says what failed in one line on standard error, in the user's language
// and character set; returns the exit status. Built in fixed arrays, as
// memory may be what ran out. The reason is found first and the name gets
// the room it leaves, so a long name is cut (in its middle, marked) and
// the line still ends with the reason. The language is looked up only
// here, so a run that succeeds never pays for it.
int fail(Subject subject, int error) noexcept {
  using namespace liczarka;
  const Language language = platform::message_language();
  constexpr std::string_view start = "liczarka: ";
  constexpr std::string_view between = ": ";
  char reason_text[512];
  const std::string_view reason =
      error == error_changed_while_read
          ? say(N_("the file changed while it was read"), language, reason_text)
          : platform::error_text(error, reason_text, language);
  FixedText<4800> line;
  char name[4096];
  const std::size_t room = std::min(sizeof name, 4800 - start.size() - between.size() - 1 -
                                                     std::min<std::size_t>(reason.size(), 1024));
  line.append(start);
  line.append(name_of(subject, language, {name, room}));
  line.append(between);
  line.append(reason);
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
  char scratch[4096];
  FixedText<4096> text;
  if (what == "--help") {
    text.append(say(help_text(), language, scratch));
  } else {
    text.append("liczarka " LICZARKA_VERSION "\n");
    text.append(say(version_note(), language, scratch));
    text.append("\n");
  }
  const int error = platform::write_output(text.view());
  return error == 0 ? 0 : fail(Subject::standard_output, error);
}

int run() {
  using namespace liczarka;

  const platform::Opened input = platform::open_input(data_name);
  if (input.error != 0) return fail(Subject::data_file, input.error);
  FileSource source(input.fd);
  const TallyOutcome outcome = tally_tokens(source, data_block(), best_kernels());
  platform::close_input(input.fd);
  if (outcome.error != 0) {
    return fail(outcome.in_spill ? Subject::spill_directory : Subject::data_file, outcome.error);
  }

  if (const int error = write_report(report_name, outcome.tally)) {
    return fail(Subject::report_file, error);
  }
  return 0;
}

// The batch; returns the exit status.
int batch() noexcept {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    // Allocation failures while reading are reported with the file's name;
    // this catches the few small strings built around them.
    char scratch[64];
    liczarka::FixedText<128> line;
    line.append("liczarka: ");
    line.append(liczarka::say(N_("out of memory"), liczarka::platform::message_language(), scratch));
    line.append("\n");
    liczarka::platform::write_error_line(line.view());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Standard output is looked at before anything is opened: once closed,
  // descriptor 1 would go to the next file opened.
  const int output_error = liczarka::platform::prepare_process();
  if (argc == 2) {
    const std::string_view argument = argv[1];
    if (argument == "--help" || argument == "--version") {
      return output_error != 0 ? fail(Subject::standard_output, output_error) : print(argument);
    }
  }
  // Help and version never wait: they are asked for from a shell, whose
  // window stays open.
  const int status = batch();
  if (status != 0) liczarka::platform::keep_failure_on_screen();
  return status;
}
