// POSIX systems: plain descriptors, LF line breaks, every byte is data.
#include "platform.hpp"

#include "fixed_text.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace liczarka::platform {

namespace {

constexpr int max_link_depth = 40;  // as the kernel's own limit for a path
constexpr unsigned max_name_attempts = 100;

std::size_t clamp_io(std::size_t n) noexcept {
  return n > static_cast<std::size_t>(SSIZE_MAX) ? static_cast<std::size_t>(SSIZE_MAX) : n;
}

// Calls `call` until it is not interrupted by a signal; returns its result.
// Every call that may sleep (on a FIFO, a network or a user-space file
// system) can be interrupted, and an interruption must not change what the
// program does.
template <typename Call>
auto retry(Call call) noexcept {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Paths are held in fixed arrays, so replacing the report never allocates:
// it works as well when memory has run out. A longer path than the kernel
// takes is an error anyway.
using Path = FixedText<PATH_MAX>;

// The directory part of `path`, for opening: "." when it has none.
std::string_view directory_of(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string_view base_of(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The file a plain open of a name would write to, once symbolic links are
// followed (the last one possibly dangling), and what is there now.
struct Target {
  Path path;
  bool exists = false;
  mode_t mode = 0;  // permission bits of the existing file
};

// Replaces the link at `path` by its target, read from `link`.
bool follow(Path& path, std::string_view link) noexcept {
  Path next;
  if (link.front() != '/') {
    const std::size_t slash = path.view().rfind('/');
    if (slash != std::string_view::npos) next.append(path.view().substr(0, slash + 1));
  }
  next.append(link);
  path = next;
  return path.complete();
}

// Follows the links at `name`; fills `target`. Only "no such file" means
// there is no report yet: any other failure to look is an error, since the
// new report would otherwise lose the old one's permission bits.
int resolve_target(const char* name, Target& target) noexcept {
  if (!target.path.append(name)) return ENAMETOOLONG;
  for (int depth = 0; depth <= max_link_depth; ++depth) {
    struct stat st {};
    if (retry([&] { return ::lstat(target.path.c_str(), &st); }) != 0) {
      return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (S_ISDIR(st.st_mode)) return EISDIR;
      target.exists = true;
      target.mode = st.st_mode & 07777;
      return 0;
    }
    char link[PATH_MAX];
    const ssize_t got = retry([&] { return ::readlink(target.path.c_str(), link, sizeof link); });
    if (got < 0) return errno;
    if (got == 0 || static_cast<std::size_t>(got) >= sizeof link) return ENAMETOOLONG;
    if (!follow(target.path, {link, static_cast<std::size_t>(got)})) return ENAMETOOLONG;
  }
  return ELOOP;
}

// The permission bits a plain open would give the report: the old one's,
// or 0666 less the umask for a new one.
mode_t report_mode(const Target& target) noexcept {
  if (target.exists) return target.mode;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

int write_all(int fd, std::string_view content) noexcept {
  while (!content.empty()) {
    const ssize_t n = retry([&] { return ::write(fd, content.data(), clamp_io(content.size())); });
    if (n < 0) return errno;
    if (n == 0) return EIO;  // no progress and no reason given: retrying could spin forever
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Flushes a file or directory to the disk. EINVAL: the file system cannot
// sync it, and there is nothing more to do.
int sync_fd(int fd) noexcept {
  return retry([&] { return ::fsync(fd); }) != 0 && errno != EINVAL ? errno : 0;
}

// Closes a descriptor this program wrote to. An interrupted close has
// closed it already (Linux), and must not be repeated.
int close_written(int fd) noexcept {
  return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

// Writes the report into the new file, sets its permission bits and syncs
// it; returns the first error.
int fill(int fd, std::string_view content, mode_t mode) noexcept {
  if (const int error = write_all(fd, content)) return error;
  if (retry([&] { return ::fchmod(fd, mode); }) != 0) return errno;
  return sync_fd(fd);
}

// A name for the new report beside the old one, not used by any file now:
// "<base>.XXXXXX" with six letters or digits that vary with the time, the
// process and the attempt.
Path temp_name(std::string_view base, unsigned attempt) noexcept {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  struct timespec now {};
  (void)::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t bits = static_cast<std::uint64_t>(now.tv_nsec) ^
                       (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                       (static_cast<std::uint64_t>(::getpid()) << 20) ^
                       std::uint64_t{0x9E3779B97F4A7C15U} * attempt;
  char suffix[] = ".XXXXXX";
  for (std::size_t i = 1; i < sizeof suffix - 1; ++i) {
    suffix[i] = letters[bits % (sizeof letters - 1)];
    bits /= sizeof letters - 1;
  }
  Path name;
  name.append(base);
  name.append(suffix);
  return name;
}

// The new report, written and synced in an unnamed file in the directory
// (O_TMPFILE), then linked under a fresh temporary name: until it is
// complete nothing can be left behind, whatever ends the run. Fills `temp`
// with the name; returns an error code, or `unsupported` when the kernel,
// the file system or a missing /proc rules this way out.
constexpr int unsupported = -1;

int link_unnamed(int dir, std::string_view base, std::string_view content, mode_t mode,
                 Path& temp) noexcept {
#ifdef O_TMPFILE
  const int fd = retry([&] { return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
  if (fd < 0) return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? unsupported : errno;
  int error = fill(fd, content, mode);
  char proc[32];
  (void)std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  for (unsigned attempt = 0; error == 0; ++attempt) {
    temp = temp_name(base, attempt);
    if (retry([&] { return ::linkat(AT_FDCWD, proc, dir, temp.c_str(), AT_SYMLINK_FOLLOW); }) == 0) {
      break;
    }
    if (errno == ENOENT) error = unsupported;  // no /proc to name the file by
    else if (errno != EEXIST || attempt + 1 == max_name_attempts) error = errno;
  }
  if (const int closed = close_written(fd); closed != 0 && error == 0) {
    (void)retry([&] { return ::unlinkat(dir, temp.c_str(), 0); });
    error = closed;
  }
  return error;
#else
  (void)dir, (void)base, (void)content, (void)mode, (void)temp;
  return unsupported;
#endif
}

// The same with a named temporary file from the start, where unnamed files
// cannot be had. Fills `temp`; on failure nothing of it is left, unless
// removing it fails too.
int write_named(int dir, std::string_view base, std::string_view content, mode_t mode,
                Path& temp) noexcept {
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    temp = temp_name(base, attempt);
    fd = retry([&] {
      return ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    });
    if (fd < 0 && (errno != EEXIST || attempt + 1 == max_name_attempts)) return errno;
  }
  int error = fill(fd, content, mode);
  if (const int closed = close_written(fd); error == 0) error = closed;
  if (error != 0) (void)retry([&] { return ::unlinkat(dir, temp.c_str(), 0); });
  return error;
}

// Writes the new report beside the target and renames it over the target
// in the open directory `dir`, then makes the rename durable. Only a sync
// of the directory can fail after the new report is in place.
int replace_in(int dir, const Target& target, std::string_view content) noexcept {
  Path base;
  base.append(base_of(target.path.view()));
  const mode_t mode = report_mode(target);
  Path temp;
  int error = link_unnamed(dir, base.view(), content, mode, temp);
  if (error == unsupported) error = write_named(dir, base.view(), content, mode, temp);
  if (error != 0) return error;
  if (retry([&] { return ::renameat(dir, temp.c_str(), dir, base.c_str()); }) != 0) {
    error = errno;
    (void)retry([&] { return ::unlinkat(dir, temp.c_str(), 0); });
    return error;
  }
  return sync_fd(dir);
}

}  // namespace

std::string_view line_break() noexcept { return "\n"; }

void prepare_process() noexcept {
  // A write past RLIMIT_FSIZE, or into a pipe nobody reads, would kill the
  // program and leave its work half done; ignored, they fail with EFBIG or
  // EPIPE like any other write, and the run ends with its one-line message.
  (void)::signal(SIGXFSZ, SIG_IGN);
  (void)::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open returns the lowest free descriptor, which is this one.
    const int null = retry([] { return ::open("/dev/null", O_RDWR | O_NOCTTY); });
    if (null == fd) continue;
    if (null < 0) {
      // Standard error may be one of the streams that are open.
      FixedText<256> line;
      line.append("liczarka: /dev/null: ");
      line.append(std::strerror(errno));
      line.append("\n");
      write_error_line(line.view());
    }
    std::_Exit(1);
  }
}

std::string_view error_text(int code, std::span<char> /*scratch*/) noexcept {
  return std::strerror(code);
}

void write_error_line(std::string_view text) noexcept { (void)write_all(2, text); }

Opened open_input(const char* name) noexcept {
  const int fd = retry([&] { return ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY); });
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
  Target target;
  if (const int error = resolve_target(name, target)) return error;
  Path directory;
  directory.append(directory_of(target.path.view()));
  const int dir =
      retry([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dir < 0) return errno;
  const int error = replace_in(dir, target, content);
  (void)::close(dir);
  return error;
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
  return retry([&] { return ::open(directory, O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600); });
#else
  (void)directory;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// A new file in `directory`, removed as soon as it is open. Between the
// two calls it has a name; a kill in that instant would leave it behind.
Opened open_unlinked(const char* directory) noexcept {
  Path path;
  path.append(directory);
  if (!path.append("/liczarka-spill-XXXXXX")) return {-1, ENAMETOOLONG};
  char* name = const_cast<char*>(path.c_str());  // mkstemp fills in the Xs
  const int fd = retry([&] { return ::mkstemp(name); });
  if (fd < 0) return {-1, errno};
  if (retry([&] { return ::unlink(name); }) != 0) {
    const int error = errno;
    (void)::close(fd);
    return {-1, error};
  }
  return {fd, 0};
}

}  // namespace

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
