// WebAssembly under WASI: the unit tests and fuzz replays run here under
// node, and the page's module links the core with it. Files are reached
// through the directories the host grants; there are no signals, no
// consoles, no locales and no file of our own to spill into, so the spill
// is refused (the page's data can always be reread, and never spills).
#include "platform.hpp"

#include "posix_io.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <initializer_list>
#include <unistd.h>

namespace liczarka::platform {

namespace {

using posix::clamp_io;
using posix::retry;
using posix::write_all;

const char* first_set(std::initializer_list<const char*> names) noexcept {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

Transfer transfer(ssize_t n) noexcept {
  if (n < 0) return {0, errno, false};
  return {static_cast<std::size_t>(n), 0, false};
}

}  // namespace

std::string_view line_break() noexcept { return "\n"; }

void prepare_process() noexcept {}

// The environment decides as a locale would elsewhere; the text is UTF-8.
Language message_language() noexcept {
  return language_for(std::getenv("LANGUAGE"), first_set({"LC_ALL", "LC_MESSAGES", "LANG"}));
}

std::string_view error_text(int code, std::span<char> scratch, Language language) noexcept {
  return say(std::strerror(code), language, scratch);
}

void write_error_line(std::string_view text) noexcept { (void)write_all(2, text); }

int write_output(std::string_view text) noexcept { return write_all(1, text); }

void keep_failure_on_screen() noexcept {}

Opened open_input(const char* name) noexcept {
  const int fd = retry([&] { return ::open(name, O_RDONLY); });
  return fd < 0 ? Opened{-1, errno} : Opened{fd, 0};
}

Transfer read_some(int fd, unsigned char* buffer, std::size_t n) noexcept {
  return transfer(retry([&] { return ::read(fd, buffer, clamp_io(n)); }));
}

Transfer read_at(int fd, std::uint64_t offset, unsigned char* buffer, std::size_t n) noexcept {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return {0, EOVERFLOW, false};
  return transfer(retry([&] {
    return ::pread(fd, buffer, clamp_io(n), static_cast<off_t>(offset));
  }));
}

bool can_read_at(int fd) noexcept {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void close_input(int fd) noexcept { (void)::close(fd); }

// Written in place: WASI offers no way to keep a file's attributes or to
// replace it in one step that the host is sure to honour.
int write_report_file(const char* name, std::string_view content) noexcept {
  const int fd = retry([&] { return ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666); });
  if (fd < 0) return errno;
  const int error = write_all(fd, content);
  return ::close(fd) != 0 && error == 0 ? errno : error;
}

Opened open_spill() noexcept { return {-1, ENOTSUP}; }

std::string_view spill_directory_name(std::span<char> /*scratch*/) noexcept { return "/tmp"; }

int spill_write_at(int /*fd*/, std::uint64_t /*offset*/, const unsigned char* /*p*/,
                   std::size_t /*n*/) noexcept {
  return EBADF;
}

Transfer spill_read_at(int /*fd*/, std::uint64_t /*offset*/, unsigned char* /*buffer*/,
                       std::size_t /*n*/) noexcept {
  return {0, EBADF, false};
}

void close_spill(int /*fd*/) noexcept {}

}  // namespace liczarka::platform
