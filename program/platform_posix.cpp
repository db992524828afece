// POSIX systems: plain descriptors, LF line breaks, every byte is data.
#include "platform.hpp"

#include "charsets.hpp"
#include "fixed_text.hpp"
#include "posix_io.hpp"
#include "posix_replace.hpp"
#include "posix_system.hpp"
#include "quoting.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <fcntl.h>
#include <langinfo.h>
#ifdef __GLIBC__
#include <libintl.h>
#endif
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace liczarka::platform {

namespace {

using posix::clamp_io;
using posix::retry;
using posix::Path;
using posix::write_all;

}  // namespace

std::string_view line_break() noexcept { return "\n"; }

int prepare_process() noexcept {
  // A write past RLIMIT_FSIZE, or into a pipe nobody reads, would kill the
  // program and leave its work half done; ignored, they fail with EFBIG or
  // EPIPE like any other write, and the run ends with its one-line message.
  (void)::signal(SIGXFSZ, SIG_IGN);
  (void)::signal(SIGPIPE, SIG_IGN);
  int output_error = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) output_error = EBADF;
    // open returns the lowest free descriptor, which is this one.
    const int null = retry([] { return ::open("/dev/null", O_RDWR | O_NOCTTY); });
    if (null == fd) continue;
    if (null < 0) {
      // Standard error may be one of the streams that are open.
      const int error = errno;
      char scratch[256];
      FixedText<512> line;
      line.append("liczarka: /dev/null: ");
      line.append(error_text(error, scratch, message_language()));
      line.append("\n");
      write_error_line(line.view());
    }
    std::_Exit(1);
  }
  return output_error;
}

namespace {

// True when the C library turns its catalogues' UTF-8 into `codeset`
// without a conversion module, which a static program cannot count on
// loading (nor at all under an emulator): UTF-8 itself, and the C locale's
// ASCII, where it shows a letter it cannot write as '?', as for any program.
bool library_writes(std::string_view codeset) noexcept {
  return codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset == "US-ASCII";
}

// Asks the C library for its reasons in UTF-8; false where it cannot. Only
// the GNU C library translates them; elsewhere (Darwin, musl) they are
// English, which every character set the program writes holds.
bool library_reasons_in_utf8() noexcept {
#ifdef __GLIBC__
  return ::bind_textdomain_codeset("libc", "UTF-8") != nullptr;
#else
  return true;
#endif
}

// A character of a name as the locale reads it, as the GNU tools read it.
NameCharacter in_locale(std::string_view rest) noexcept {
  if (MB_CUR_MAX == 1) return {1, std::isprint(static_cast<unsigned char>(rest[0])) != 0};
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t n = std::mbrtowc(&wide, rest.data(), rest.size(), &state);
  if (n == static_cast<std::size_t>(-2)) return {rest.size(), false};  // cut short
  if (n == static_cast<std::size_t>(-1) || n == 0) return {1, false};
  return {n, std::iswprint(static_cast<std::wint_t>(wide)) != 0};
}

}  // namespace

Language message_language() noexcept {
  // As every program that follows the locale: all its categories from the
  // environment, or, where one is not installed, none (the C locale).
  if (std::setlocale(LC_ALL, "") == nullptr) return Language::english;
  const std::string_view codeset = ::nl_langinfo(CODESET);
  // Elsewhere the C library is asked for its reasons (strerror, from the
  // "libc" domain) in UTF-8, which error_text converts.
  if (!library_writes(codeset) && !library_reasons_in_utf8()) {
    (void)std::setlocale(LC_ALL, "C");
    return Language::english;
  }
  const Language wanted =
      language_for(std::getenv("LANGUAGE"), std::setlocale(LC_MESSAGES, nullptr));
  // A set this program has no table for (KOI8-R, ISO-8859-9, ...) would
  // show the library's reasons in any language but English as question
  // marks; they are asked for in English, which every such set holds.
  if (!library_writes(codeset) && charset_named(codeset) == Charset::ascii) {
    (void)std::setlocale(LC_MESSAGES, "C");
  }
  return wanted == Language::english ? wanted : polish_in(charset_named(codeset));
}

std::string_view error_text(int code, std::span<char> scratch, Language /*language*/) noexcept {
  // In the locale message_language() loaded: the C library's language,
  // which may differ from the program's (LANGUAGE=de:pl gives German
  // reasons, as the library has German and this program has not).
  const char* reason = std::strerror(code);
  const std::string_view codeset = ::nl_langinfo(CODESET);
  if (library_writes(codeset)) return reason;
  return encode(reason, charset_named(codeset), scratch);
}

void write_error_line(std::string_view text) noexcept { (void)write_all(2, text); }

int write_output(std::string_view text) noexcept { return write_all(1, text); }

Opened open_input(const char* name) noexcept {
  const int fd = retry([&] { return ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return {-1, errno};
  posix::os::advise_sequential(fd);
  return {fd, 0};
}

Transfer read_some(int fd, unsigned char* buffer, std::size_t n) noexcept {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, clamp_io(n));
    if (got >= 0) return {static_cast<std::size_t>(got), 0, false};
    if (errno != EINTR) return {0, errno, false};
  }
}

Transfer read_at(int fd, std::uint64_t offset, unsigned char* buffer, std::size_t n) noexcept {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return {0, EOVERFLOW, false};
  }
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, clamp_io(n), static_cast<off_t>(offset));
    if (got >= 0) return {static_cast<std::size_t>(got), 0, false};
    if (errno != EINTR) return {0, errno, false};
  }
}

bool can_read_at(int fd) noexcept {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void close_input(int fd) noexcept { (void)::close(fd); }

// --- The spill --------------------------------------------------------------

namespace {

// Where the spill goes: $TMPDIR, as for any temporary file, else /tmp.
const char* spill_directory() noexcept {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

// A file with no name in `directory`; returns the descriptor, or -1 with
// errno set (EOPNOTSUPP, EISDIR or EINVAL where the system or the file
// system cannot make one).
int open_unnamed(const char* directory) noexcept { return posix::os::open_unnamed_in(directory); }

// A new file in `directory`, removed as soon as it is open. Between the
// two calls it has a name, and every signal that can be held waits until
// it is gone again; only SIGKILL (or SIGSTOP, for as long as it lasts)
// can leave it behind.
Opened open_unlinked(const char* directory) noexcept {
  posix::HeldSignals held;
  held.hold();
  Path path;
  path.append(directory);
  if (!path.append("/liczarka-spill-XXXXXX")) return {-1, ENAMETOOLONG};
  char* name = const_cast<char*>(path.c_str());  // mkstemp fills in the Xs
  const std::size_t xs = path.view().size() - 6;
  const int fd = retry([&] {
    // Filled in even by a call that failed (interrupted): made Xs again, or
    // the next call would refuse the name with EINVAL.
    std::memcpy(name + xs, "XXXXXX", 6);
    return ::mkstemp(name);
  });
  if (fd < 0) return {-1, errno};
  if (retry([&] { return ::unlink(name); }) != 0) {
    // The run fails with this error; the empty file is closed and removed
    // once more, its last chance not to be left behind.
    const int error = errno;
    (void)::close(fd);
    (void)retry([&] { return ::unlink(name); });
    return {-1, error};
  }
  return {fd, 0};
}

}  // namespace

std::string_view spill_directory_name(std::span<char> scratch) noexcept {
  return quote_name(spill_directory(), in_locale, scratch);
}

Opened open_spill() noexcept {
  const char* directory = spill_directory();
  const int fd = open_unnamed(directory);
  if (fd >= 0) return {fd, 0};
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return {-1, errno};
  return open_unlinked(directory);
}

int spill_write_at(int fd, std::uint64_t offset, const unsigned char* p, std::size_t n) noexcept {
  while (n > 0) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
    const ssize_t put =
        retry([&] { return ::pwrite(fd, p, clamp_io(n), static_cast<off_t>(offset)); });
    if (put < 0) return errno;
    if (put == 0) return EIO;  // no progress and no reason given
    offset += static_cast<std::uint64_t>(put);
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return 0;
}

Transfer spill_read_at(int fd, std::uint64_t offset, unsigned char* buffer,
                       std::size_t n) noexcept {
  return read_at(fd, offset, buffer, n);
}

void close_spill(int fd) noexcept { (void)::close(fd); }

}  // namespace liczarka::platform
