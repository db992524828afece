// POSIX systems: plain descriptors, LF line breaks, every byte is data.
#include "platform.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace liczarka::platform {

namespace {

constexpr int max_link_depth = 40;  // as the kernel's own limit for a path

std::size_t clamp_io(std::size_t n) noexcept {
  return n > static_cast<std::size_t>(SSIZE_MAX) ? static_cast<std::size_t>(SSIZE_MAX) : n;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a plain open of `name` would write to: symbolic links followed,
// the last one possibly dangling. Fills `path`; returns an errno value.
int resolve_links(const char* name, std::string& path) {
  path = name;
  for (int depth = 0; depth <= max_link_depth; ++depth) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t got = ::readlink(path.c_str(), target.data(), target.size());
    if (got < 0) return errno;
    if (static_cast<std::size_t>(got) >= target.size()) return ENAMETOOLONG;  // changed meanwhile
    target.resize(static_cast<std::size_t>(got));
    path = target.front() == '/' ? target : directory_of(path) + "/" + target;
  }
  return ELOOP;
}

// The permission bits a plain open would leave the report with: those of
// the file it replaces, or the usual 0666 less the umask for a new one.
mode_t report_mode(const std::string& path) noexcept {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

int write_all(int fd, std::string_view content) noexcept {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), clamp_io(content.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Writes, syncs and closes the new file; returns the first error.
int fill_and_close(int fd, std::string_view content, mode_t mode) noexcept {
  int error = write_all(fd, content);
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// Makes the rename itself durable. A failure here changes nothing the user
// can see (the new report is in place), so it is not reported.
void sync_directory(const std::string& directory) noexcept {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  (void)::close(fd);
}

}  // namespace

std::string_view line_break() noexcept { return "\n"; }

void guard_standard_streams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open returns the lowest free descriptor, which is this one.
      if (::open("/dev/null", O_RDWR) != fd) std::_Exit(1);
    }
  }
}

std::string error_text(int code) { return std::strerror(code); }

void write_error_line(std::string_view text) noexcept { (void)write_all(2, text); }

Opened open_input(const char* name) noexcept {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {-1, errno};
#ifdef POSIX_FADV_SEQUENTIAL
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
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

int replace_file(const char* name, std::string_view content) noexcept {
  try {
    std::string path;
    if (const int error = resolve_links(name, path)) return error;
    std::string temp = path + ".XXXXXX";
    const mode_t mode = report_mode(path);
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return errno;
    int error = fill_and_close(fd, content, mode);
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
      ::unlink(temp.c_str());
      return error;
    }
    sync_directory(directory_of(path));
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}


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
int open_unnamed(const char* directory) noexcept {
#ifdef O_TMPFILE
  // O_EXCL: the file can never be given a name later.
  for (;;) {
    const int fd = ::open(directory, O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EINTR) return fd;
  }
#else
  (void)directory;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// A new file in `directory`, removed as soon as it is open. Between the
// two calls it has a name; a kill in that instant would leave it behind.
Opened open_unlinked(const char* directory) {
  std::string path = directory;
  path += "/liczarka-spill-XXXXXX";
  int fd = -1;
  do {
    fd = ::mkstemp(path.data());
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {-1, errno};
  while (::unlink(path.c_str()) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    (void)::close(fd);
    return {-1, error};
  }
  return {fd, 0};
}

}  // namespace

Opened open_spill() noexcept {
  // A file size limit must fail the write with EFBIG, which is reported,
  // rather than end the program with SIGXFSZ.
  (void)::signal(SIGXFSZ, SIG_IGN);
  const char* directory = spill_directory();
  const int fd = open_unnamed(directory);
  if (fd >= 0) return {fd, 0};
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return {-1, errno};
  try {
    return open_unlinked(directory);
  } catch (const std::bad_alloc&) {
    return {-1, ENOMEM};
  }
}

int spill_write_at(int fd, std::uint64_t offset, const unsigned char* p, std::size_t n) noexcept {
  while (n > 0) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
    const ssize_t put = ::pwrite(fd, p, clamp_io(n), static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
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
