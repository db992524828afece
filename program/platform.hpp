// Everything liczarka needs from the operating system, in one place. There is
// one implementation per family (the platform_posix* and platform_windows*
// files); the rest of the program never asks which one it runs on.
//
// Errors are returned as an int code: 0 means success, a positive code is an
// errno value (portable code may return ENOMEM or EIO itself), and a platform
// may use negative codes for errors of its own API. error_text turns any of
// them into the system's own text.
//
// Nothing here allocates on the way to the report or a message, so both
// still work when memory has run out.
#pragma once

#include "messages.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace liczarka::platform {

// The report's line break: "\n" on POSIX, "\r\n" where text files use CR LF.
std::string_view line_break() noexcept;

// Readies the process before anything else: makes sure descriptors 0, 1
// and 2 are open (on the null device if they were closed), so no file the
// program opens can take their place and receive a message meant for
// standard error; and makes writes past a file-size limit or into a pipe
// without a reader fail with an error instead of killing the program.
// Returns the error writing to standard output would have given before
// (EBADF where it was closed), or 0: what goes there afterwards is lost.
int prepare_process() noexcept;

// The language the user's settings ask messages to be in, with the
// character set their text is put together in, and whatever the system
// needs to give its own reasons in them loaded. On POSIX systems the
// locale, as the C library takes it from the environment: the language by
// language_for, the set from the locale's character type (LC_ALL,
// LC_CTYPE, LANG). On Windows the user's interface language, in UTF-8,
// which the writers below turn into the console's code page. Costly (it
// may read locale files), so it is called only when there is something to
// say; English when the system cannot give that language.
Language message_language() noexcept;

// The system's text for an error code, e.g. "No such file or directory",
// in the language and character set message_language() chose (its words
// are the system's choice: on POSIX the C library's, as any program there
// gets them); it may be put together in `scratch`, and lasts until the
// next call.
std::string_view error_text(int code, std::span<char> scratch, Language language) noexcept;

// Writes the whole text, in the character set message_language() chose, to
// standard error, its line breaks and characters as the system's text
// output wants them; failures are ignored, since there is nowhere left to
// report them.
void write_error_line(std::string_view text) noexcept;

// Writes the whole text to standard output as write_error_line does;
// returns an error code, or 0.
int write_output(std::string_view text) noexcept;

// Called once a run has failed and said why: where the window the message
// is in would close with the program (a Windows console of its own),
// asks for Enter and waits for it. Returns at once everywhere else.
void keep_failure_on_screen() noexcept;

struct Opened {
  int fd = -1;
  int error = 0;
};

struct Transfer {
  std::size_t bytes = 0;  // 0 with error 0: the data has ended
  int error = 0;
  bool last = false;      // no data follows these bytes (a Ctrl-Z was met)
};

// Opens an existing file for reading, by a name relative to the working
// directory, without any translation of its bytes.
Opened open_input(const char* name) noexcept;

// Reads at most n bytes at the current position, retrying interrupted
// reads. Where text files end at a Ctrl-Z byte, the bytes from it on are
// not returned and `last` is set; the caller reads no further.
Transfer read_some(int fd, unsigned char* buffer, std::size_t n) noexcept;

// Reads at most n bytes at `offset` without moving the current position.
Transfer read_at(int fd, std::uint64_t offset, unsigned char* buffer,
                 std::size_t n) noexcept;

// True when read_at works on this descriptor (a regular file, not a pipe).
bool can_read_at(int fd) noexcept;

void close_input(int fd) noexcept;

// Writes `content` as the whole of the file `name`, never weaker than a
// plain open for writing (create or truncate) would: the file is reached
// and refused as that open reaches and refuses it, and keeps what it would
// keep (owner, mode, ACL and attributes, links, the kind of file). Where
// all of that can be kept, an existing file is replaced in one step (a
// reader sees the old file or the complete new one) and a new one appears
// only when complete; otherwise the file is written in place. On failure
// the file is left as it was, with two exceptions: when the directory
// cannot be synced after the rename, the new file is in place and the
// error is still returned; and a failed write in place may have changed
// its content. The platform files say which way is used when.
int write_report_file(const char* name, std::string_view content) noexcept;

// --- The spill --------------------------------------------------------------
// Scratch space for a long token from data that cannot be reread (a pipe).

// Creates a temporary file for reading and writing that has no name, or
// loses it at once, so that it is gone when it is closed or the process
// ends, however it ends. It goes to $TMPDIR (else /tmp) on POSIX systems,
// and to the system's temporary directory on Windows.
Opened open_spill() noexcept;

// The directory open_spill uses, named as a message names it (after
// message_language()): on POSIX systems quoted as quote_name quotes it in
// the user's locale, so that a line break or an escape in $TMPDIR cannot
// split the message; on Windows UTF-8. It may be put together in
// `scratch`.
std::string_view spill_directory_name(std::span<char> scratch) noexcept;

// Writes all n bytes at `offset`, retrying interrupted and short writes.
int spill_write_at(int fd, std::uint64_t offset, const unsigned char* p, std::size_t n) noexcept;

// Reads at most n bytes at `offset`; every byte is data, Ctrl-Z included.
Transfer spill_read_at(int fd, std::uint64_t offset, unsigned char* buffer,
                       std::size_t n) noexcept;

void close_spill(int fd) noexcept;

}  // namespace liczarka::platform
