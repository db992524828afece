// POSIX systems: the report, replaced in one step beside the old one.
#include "platform.hpp"

#include "posix_io.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace liczarka::platform {

namespace {

using posix::retry;
using posix::Path;
using posix::write_all;

constexpr int max_link_depth = 40;  // as the kernel's own limit for a path
constexpr unsigned max_name_attempts = 100;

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

}  // namespace liczarka::platform
