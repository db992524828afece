// WebAssembly under WASI: the unit tests and fuzz replays run here under
// node, and the page's module links the core with it. Files are reached
// through the directories the host grants; there are no signals, no
// consoles and no locales; the spill is a file in $TMPDIR (else /tmp),
// removed as soon as it is open, as the POSIX build's fallback does. The
// page's data can always be reread and never spills.
#include "platform.hpp"

#include "fixed_text.hpp"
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

// The page has no standard streams a user could have closed.
int prepare_process() noexcept { return 0; }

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

const char* spill_directory() noexcept {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// A fresh name in the spill directory, opened only if it did not exist,
// then removed: the open descriptor keeps the file for the spill's life.
Opened open_spill() noexcept {
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (::getentropy(random, sizeof random) != 0) return {-1, errno};
    char name[32] = "/liczarka-";
    for (std::size_t i = 0; i < sizeof random; ++i) {
      name[10 + 2 * i] = "0123456789abcdef"[random[i] >> 4];
      name[11 + 2 * i] = "0123456789abcdef"[random[i] & 15];
    }
    FixedText<4096> path;
    path.append(spill_directory());
    path.append(name);
    if (!path.complete()) return {-1, ENAMETOOLONG};
    const int fd = retry([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600); });
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return {-1, errno};
    if (::unlink(path.c_str()) != 0) {
      const int error = errno;
      (void)::close(fd);
      return {-1, error};
    }
    return {fd, 0};
  }
  return {-1, EEXIST};
}

std::string_view spill_directory_name(std::span<char> /*scratch*/) noexcept {
  return spill_directory();
}

int spill_write_at(int fd, std::uint64_t offset, const unsigned char* p, std::size_t n) noexcept {
  while (n > 0) {
    const ssize_t done = retry([&] {
      return ::pwrite(fd, p, clamp_io(n), static_cast<off_t>(offset));
    });
    if (done < 0) return errno;
    if (done == 0) return EIO;
    p += done;
    n -= static_cast<std::size_t>(done);
    offset += static_cast<std::uint64_t>(done);
  }
  return 0;
}

Transfer spill_read_at(int fd, std::uint64_t offset, unsigned char* buffer,
                       std::size_t n) noexcept {
  return read_at(fd, offset, buffer, n);
}

void close_spill(int fd) noexcept { (void)::close(fd); }

}  // namespace liczarka::platform
