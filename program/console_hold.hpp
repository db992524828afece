// Whether a failed run waits for Enter before it ends. Windows closes a
// console window the system made for the program (a double-click in
// Explorer) the moment the program ends; a message written there would be
// gone before anyone could read it.
#pragma once

namespace liczarka {

// What a process can learn about its console.
struct ConsoleFacts {
  unsigned long processes = 0;    // processes attached to it, this one too; 0: no console
  bool input_is_console = false;  // standard input reads from it
  bool error_is_console = false;  // standard error writes to it
};

// True only when the console is this process's alone, so it closes with
// it, the failure's message went to it and Enter can be read from it. A
// console shared with a shell or a batch file stays open; redirected
// streams mean a program or a file takes the message, and nobody is there
// to press Enter.
constexpr bool failure_stays_on_screen(const ConsoleFacts& facts) noexcept {
  return facts.processes == 1 && facts.input_is_console && facts.error_is_console;
}

}  // namespace liczarka
