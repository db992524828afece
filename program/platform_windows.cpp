// Windows: the process, the console and what is said on it. Messages are
// UTF-8 inside the program and leave it in the code page of whoever reads
// them, with CR LF line breaks as every Windows console program's
// text-mode output has them.
#include "platform.hpp"

#include "console_hold.hpp"
#include "windows_io.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <new>
#include <string>

namespace liczarka::platform {

namespace {

using windows::to_utf8;
using windows::write_whole;

// True when the descriptor is open on a handle the system knows; a closed
// or never-given standard handle fails, as does a stale handle value.
bool usable_descriptor(int fd) noexcept {
  const intptr_t raw = ::_get_osfhandle(fd);
  if (raw == -1 || raw == -2) return false;  // -2: the runtime found no console
  ::SetLastError(NO_ERROR);
  return ::GetFileType(reinterpret_cast<HANDLE>(raw)) != FILE_TYPE_UNKNOWN ||
         ::GetLastError() == NO_ERROR;
}

// Text in the code page whoever reads the program's output will decode it
// with: the console's when there is one, the ANSI code page otherwise.
// Written into `out`; returns its length, 0 if it does not fit or cannot be
// had.
std::size_t narrow(const wchar_t* text, int length, std::span<char> out) noexcept {
  UINT page = ::GetConsoleOutputCP();
  if (page == 0) page = CP_ACP;
  const int capacity = out.size() > INT_MAX ? INT_MAX : static_cast<int>(out.size());
  const int n = ::WideCharToMultiByte(page, 0, text, length, out.data(), capacity, nullptr, nullptr);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// UTF-8, the program's own texts, in the output code page, with LF made
// CR LF as every Windows console program's text-mode output ends its lines.
std::string for_output(std::string_view text) {
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  if (lines.size() > static_cast<std::size_t>(INT_MAX)) return lines;
  const int length = static_cast<int>(lines.size());
  const bool ascii = std::all_of(lines.begin(), lines.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || length == 0) return lines;
  const int wide_length = ::MultiByteToWideChar(CP_UTF8, 0, lines.data(), length, nullptr, 0);
  if (wide_length <= 0) return lines;
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, lines.data(), length, wide.data(), wide_length);
  std::string converted(static_cast<std::size_t>(wide_length) * 4, '\0');
  const std::size_t n = narrow(wide.data(), wide_length, converted);
  if (n == 0) return lines;
  converted.resize(n);
  return converted;
}

// Writes all of `text` to descriptor fd as for_output makes it; returns
// an error code, or 0. Straight to the system, past the C runtime, whose
// errno would say "invalid argument" for a pipe nobody reads: the system's
// own reason (a broken pipe, a pipe being closed) is the one worth showing.
int write_text(int fd, std::string_view text) noexcept {
  try {
    const std::string converted = for_output(text);
    const intptr_t raw = ::_get_osfhandle(fd);
    if (raw == -1 || raw == -2) return EBADF;
    return write_whole(reinterpret_cast<HANDLE>(raw), converted);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

// The system's message for a Win32 error, in the user's language, on one
// line without the final period, so it reads like the C runtime's texts;
// written into `out` as UTF-8.
std::string_view win32_text(DWORD code, std::span<char> out) noexcept {
  wchar_t buffer[512];
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = ::FormatMessageW(flags, nullptr, code, 0, buffer, 512, nullptr);
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ' ||
                   buffer[n - 1] == L'.')) {
    --n;
  }
  for (DWORD i = 0; i < n; ++i) {
    if (buffer[i] == L'\r' || buffer[i] == L'\n') buffer[i] = L' ';
  }
  std::size_t length = n > 0 ? to_utf8(buffer, static_cast<int>(n), out) : 0;
  if (length == 0) {
    const int written = std::snprintf(out.data(), out.size(), "Windows error %lu",
                                      static_cast<unsigned long>(code));
    length = written > 0 ? std::min(static_cast<std::size_t>(written), out.size() - 1) : 0;
  }
  return {out.data(), length};
}

// The console's facts as this process sees them through its standard
// descriptors.
ConsoleFacts console_facts() noexcept {
  DWORD ids[2];
  DWORD mode = 0;
  ConsoleFacts facts;
  facts.processes = ::GetConsoleProcessList(ids, 2);  // the count, even past 2
  facts.input_is_console = ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(0)), &mode) != 0;
  facts.error_is_console = ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(2)), &mode) != 0;
  return facts;
}

// What HeldConsoleEvents holds: nothing, events, or events with one come.
enum class Held { nothing, events, one_came };
std::atomic<Held> held{Held::nothing};

// The system runs this on a thread of its own for each console event.
// While events are held it never returns: the main thread ends the
// process once the step is done. Otherwise the next handler, the
// system's, ends it now.
BOOL WINAPI hold_event(DWORD /*event*/) noexcept {
  Held state = Held::events;
  if (!held.compare_exchange_strong(state, Held::one_came) && state != Held::one_came) return FALSE;
  for (;;) ::Sleep(INFINITE);
}

// Ctrl-C, Ctrl-Break or the window closed while the program waits: the
// run still ends as the failure it was.
BOOL WINAPI end_as_failed(DWORD /*event*/) noexcept { ::ExitProcess(1); }

// Reads the console until Enter, in line mode whatever mode it was left
// in (the console is this process's alone).
void wait_for_enter(HANDLE input) noexcept {
  (void)::SetConsoleMode(input, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  wchar_t line[64];
  for (;;) {
    DWORD got = 0;
    if (!::ReadConsoleW(input, line, 64, &got, nullptr) || got == 0) return;
    if (std::find(line, line + got, L'\n') != line + got) return;
  }
}

}  // namespace

std::string_view line_break() noexcept { return "\r\n"; }

int prepare_process() noexcept {
  // The runtime keeps descriptors 0..2 taken even without a console, but
  // one may hold no handle or a stale handle value that a file opened
  // later could receive; such a descriptor is pointed at NUL instead.
  int output_error = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (usable_descriptor(fd)) continue;
    if (fd == 1) output_error = EBADF;
    const int nul = ::_open("NUL", _O_RDWR | _O_BINARY | _O_NOINHERIT);
    if (nul < 0) std::_Exit(1);
    if (nul != fd) {
      if (::_dup2(nul, fd) != 0) std::_Exit(1);
      ::_close(nul);
    }
  }
  return output_error;
}

Language message_language() noexcept {
  // The user's interface language, which FormatMessageW follows too.
  return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_POLISH ? Language::polish
                                                                     : Language::english;
}

std::string_view error_text(int code, std::span<char> scratch, Language language) noexcept {
  if (code < 0) return win32_text(static_cast<DWORD>(-static_cast<long long>(code)), scratch);
  // The C runtime's reasons are English only; po/pl.po has those it gives.
  return translate(std::strerror(code), language);
}

void write_error_line(std::string_view text) noexcept { (void)write_text(2, text); }

int write_output(std::string_view text) noexcept { return write_text(1, text); }

void keep_failure_on_screen() noexcept {
  if (!failure_stays_on_screen(console_facts())) return;
  (void)::SetConsoleCtrlHandler(end_as_failed, TRUE);
  // Keys typed while the run worked are still in the console's input; an
  // Enter among them would close the window before the message is read.
  const HANDLE input = reinterpret_cast<HANDLE>(::_get_osfhandle(0));
  (void)::FlushConsoleInputBuffer(input);
  // No line break: the answer's echo ends the line.
  (void)write_text(2, translate(N_("Press Enter to close."), message_language()));
  wait_for_enter(input);
}

namespace windows {

HeldConsoleEvents::HeldConsoleEvents() noexcept {
  static bool installed = false;
  if (!installed) installed = ::SetConsoleCtrlHandler(hold_event, TRUE) != 0;
  held.store(Held::events);
}

HeldConsoleEvents::~HeldConsoleEvents() {
  // The code the system's own handler ends a process with for Ctrl-C.
  if (held.exchange(Held::nothing) == Held::one_came) ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace windows

}  // namespace liczarka::platform
