// POSIX systems: the report. It is reached as a plain open for writing
// reaches it, so the kernel follows the links and decides whether the user
// may write it; then it is written in the strongest way that keeps
// everything the plain write would have kept:
//
//   what the open found                        how the report is written
//   ----------------------------------------   ------------------------------
//   nothing                                    created: a new unnamed file in
//                                              the directory, written, synced
//                                              and linked under the name
//   a link to nothing                          through the link, in place, as
//                                              a plain create
//   a regular file with one link, whose        replaced: a new file given all
//   owner, group, mode and attributes the      of it, written, synced and
//   new file can be given, in a directory      renamed over the old one, and
//   where a file can be made and synced        the directory synced
//   anything else (a FIFO, a device, a file    in place: written whole at
//   with other links, attributes that cannot   offset 0, cut to its length,
//   be given, a directory that cannot take a   synced
//   file, a bind mount)
#include "platform.hpp"

#include "posix_attributes.hpp"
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

using posix::cannot_keep;
using posix::Path;
using posix::retry;
using posix::write_all;

constexpr unsigned max_name_attempts = 100;

// Returned where the system has no unnamed files (or no /proc to name one
// by): the new file gets a temporary name from the start.
constexpr int unsupported = -1;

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

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Flushes a file or directory to the disk. EINVAL: the file (a FIFO, a
// device) or the file system cannot be synced, and there is nothing more
// to do.
int sync_fd(int fd) noexcept {
  return retry([&] { return ::fsync(fd); }) != 0 && errno != EINVAL ? errno : 0;
}

// Closes a descriptor this program wrote to. An interrupted close has
// closed it already (Linux), and must not be repeated.
int close_written(int fd) noexcept { return ::close(fd) != 0 && errno != EINTR ? errno : 0; }

// Writes the report into a new file and syncs it.
int fill(int fd, std::string_view content) noexcept {
  if (const int error = write_all(fd, content)) return error;
  return sync_fd(fd);
}

// A name for the new report beside `base`, not used by any file now:
// "<base>.XXXXXX" with six letters or digits that vary with the time, the
// process and the attempt. A long base is cut so the name fits NAME_MAX.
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
  name.append(base.substr(0, NAME_MAX - (sizeof suffix - 1)));
  name.append(suffix);
  return name;
}

// Where a file lives: its directory, open for syncing, and its name there.
struct Place {
  int dir = -1;
  Path base;
  ~Place() {
    if (dir >= 0) (void)::close(dir);
  }
};

// Opens the directory at `path` for making files in and syncing; a
// directory the user may not read cannot be synced (cannot_keep).
int open_directory(std::string_view path, Place& place) noexcept {
  Path directory;
  if (!directory.append(path)) return cannot_keep;
  place.dir = retry([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (place.dir >= 0) return 0;
  return errno == EACCES || errno == EPERM ? cannot_keep : errno;
}

// Finds where the file open as `fd` (status `st`), reached by `name`, lives
// now. A name that is the file itself is its own place; behind links the
// kernel says where it found the file, and the directory is checked to
// hold it under that name. Returns cannot_keep where the place cannot be
// known (no /proc, a path too long, a file renamed meanwhile).
int locate(const char* name, int fd, const struct stat& st, Place& place) noexcept {
  Path path;
  struct stat here {};
  if (retry([&] { return ::fstatat(AT_FDCWD, name, &here, AT_SYMLINK_NOFOLLOW); }) == 0 &&
      same_file(here, st)) {
    if (!path.append(name)) return cannot_keep;
  } else {
    char proc[32];
    (void)std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    char found[PATH_MAX];
    const ssize_t got = retry([&] { return ::readlink(proc, found, sizeof found); });
    if (got <= 0 || static_cast<std::size_t>(got) >= sizeof found || found[0] != '/') {
      return got < 0 && errno != ENOENT && errno != EACCES ? errno : cannot_keep;
    }
    path.append({found, static_cast<std::size_t>(got)});
  }
  if (const int error = open_directory(directory_of(path.view()), place)) return error;
  place.base.append(base_of(path.view()));
  if (retry([&] { return ::fstatat(place.dir, place.base.c_str(), &here, AT_SYMLINK_NOFOLLOW); }) != 0) {
    return errno == ENOENT || errno == EACCES ? cannot_keep : errno;
  }
  return same_file(here, st) ? 0 : cannot_keep;
}

// The new report in the directory `dir` as a file without a name
// (O_TMPFILE), so that nothing is left if the run ends before it is
// complete; `mode` as for a plain create. Returns the descriptor, or -1
// with `error` set: `unsupported` where unnamed files cannot be had.
int open_unnamed(int dir, mode_t mode, int& error) noexcept {
#ifdef O_TMPFILE
  const int fd = retry([&] { return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
  if (fd < 0) {
    error = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? unsupported : errno;
  }
  return fd;
#else
  (void)dir, (void)mode;
  error = unsupported;
  return -1;
#endif
}

// Gives the unnamed file open as `fd` the name `name` in `dir`.
int link_unnamed(int fd, int dir, const char* name) noexcept {
  char proc[32];
  (void)std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (retry([&] { return ::linkat(AT_FDCWD, proc, dir, name, AT_SYMLINK_FOLLOW); }) == 0) return 0;
  return errno == ENOENT ? unsupported : errno;  // ENOENT: no /proc to name it by
}

// Gives the unnamed file open as `fd` a fresh temporary name beside `base`
// in `dir`; fills `temp`.
int link_temporary(int fd, int dir, std::string_view base, Path& temp) noexcept {
  for (unsigned attempt = 0;; ++attempt) {
    temp = temp_name(base, attempt);
    const int error = link_unnamed(fd, dir, temp.c_str());
    if (error != EEXIST || attempt + 1 == max_name_attempts) return error;
  }
}

// Creates a new file under a fresh temporary name beside `base` in `dir`;
// fills `temp`. Returns the descriptor, or -1 with `error` set.
int open_temporary(int dir, std::string_view base, mode_t mode, Path& temp, int& error) noexcept {
  for (unsigned attempt = 0;; ++attempt) {
    temp = temp_name(base, attempt);
    const int fd = retry([&] {
      return ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    });
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt + 1 == max_name_attempts) {
      error = errno;
      return -1;
    }
  }
}

// Writes the report into a new file in `place.dir`, given everything the
// old report (open as `old_fd`, status `*old`) has where there is one, and
// syncs it; it ends up under a temporary name there, in `temp`. On
// failure nothing of it is left, unless removing it fails too.
int write_new(const Place& place, mode_t mode, std::string_view content, int old_fd,
              const struct stat* old, Path& temp) noexcept {
  int error = 0;
  int fd = open_unnamed(place.dir, mode, error);
  const bool named = fd < 0 && error == unsupported;
  if (named) fd = open_temporary(place.dir, place.base.view(), mode, temp, error);
  if (fd < 0) return error;
  error = old != nullptr ? posix::carry_over(old_fd, *old, fd) : 0;
  if (error == 0) error = fill(fd, content);
  bool has_name = named;
  if (error == 0 && !named) {
    error = link_temporary(fd, place.dir, place.base.view(), temp);
    if (error == unsupported) error = ENOENT;  // made unnamed, then /proc vanished
    has_name = error == 0;
  }
  if (const int closed = close_written(fd); error == 0) error = closed;
  if (error != 0 && has_name) (void)retry([&] { return ::unlinkat(place.dir, temp.c_str(), 0); });
  return error;
}

// Renames the new report at `temp` over the name at `place`; on failure
// takes `temp` away again.
int rename_over(const Place& place, const Path& temp) noexcept {
  if (retry([&] { return ::renameat(place.dir, temp.c_str(), place.dir, place.base.c_str()); }) == 0) {
    return 0;
  }
  const int error = errno;
  (void)retry([&] { return ::unlinkat(place.dir, temp.c_str(), 0); });
  return error;
}

// Replaces the report open as `old_fd` (status `old`) at `place` in one
// step, and makes the rename durable: only that sync can fail after the
// new report is in place. Returns cannot_keep, with nothing changed, where
// replacing is not allowed or would lose something a plain write keeps.
int replace(const Place& place, int old_fd, const struct stat& old, std::string_view content) noexcept {
  Path temp;
  // Made private; it gets the old report's mode before it is written.
  int error = write_new(place, 0600, content, old_fd, &old, temp);
  if (error == 0) error = rename_over(place, temp);
  if (error == 0) return sync_fd(place.dir);
  // A directory where the user may not make files, or that allows no
  // renames, a read-only one under a writable bind-mounted report, and a
  // report that is itself a mount point (EBUSY): the report is written in
  // place, as a plain write would.
  const bool refused = error == EACCES || error == EPERM || error == EROFS || error == EBUSY ||
                       error == EXDEV;
  return refused ? cannot_keep : error;
}

// Writes the report through `fd`, open on the report itself: whole at
// offset 0, cut to its length where it is a regular file, synced. The
// old report is lost only if this write fails.
int write_in_place(int fd, const struct stat& st, std::string_view content) noexcept {
  if (const int error = write_all(fd, content)) return error;
  if (S_ISREG(st.st_mode) &&
      retry([&] { return ::ftruncate(fd, static_cast<off_t>(content.size())); }) != 0) {
    return errno;
  }
  return sync_fd(fd);
}

// A report where there was none: made unnamed with a plain create's mode
// (0666 less the umask, or as the directory's default ACL says), written,
// synced and only then given its name. Returns cannot_keep where the
// directory cannot be read to sync it.
int create(const char* name, std::string_view content) noexcept {
  Place place;
  if (const int error = open_directory(directory_of(name), place)) return error;
  place.base.append(base_of(name));
  Path temp;
  if (const int error = write_new(place, 0666, content, -1, nullptr, temp)) return error;
  if (const int error = rename_over(place, temp)) return error;
  return sync_fd(place.dir);
}

// Takes away a report this run created, after writing it failed, so that
// the name (or the link to nothing) is left as it was.
void remove_created(const char* name, int fd, const struct stat& st) noexcept {
  struct stat here {};
  if (retry([&] { return ::fstatat(AT_FDCWD, name, &here, AT_SYMLINK_NOFOLLOW); }) == 0 &&
      same_file(here, st)) {
    (void)retry([&] { return ::unlink(name); });
    return;
  }
  Place place;
  if (locate(name, fd, st, place) == 0) {
    (void)retry([&] { return ::unlinkat(place.dir, place.base.c_str(), 0); });
  }
}

// Writes the report that the plain open gave as `fd`.
int write_opened(const char* name, int fd, bool created, std::string_view content) noexcept {
  struct stat st {};
  if (retry([&] { return ::fstat(fd, &st); }) != 0) return errno;
  if (created) {
    const int error = write_in_place(fd, st, content);
    if (error != 0) remove_created(name, fd, st);
    return error;
  }
  int error = cannot_keep;
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
    Place place;
    error = locate(name, fd, st, place);
    if (error == 0) error = replace(place, fd, st, content);
  }
  return error == cannot_keep ? write_in_place(fd, st, content) : error;
}

int write_and_close(const char* name, int fd, bool created, std::string_view content) noexcept {
  const int error = write_opened(name, fd, created, content);
  const int closed = close_written(fd);
  return error != 0 ? error : closed;
}

}  // namespace

int write_report_file(const char* name, std::string_view content) noexcept {
  struct stat st {};
  if (retry([&] { return ::fstatat(AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
    if (errno != ENOENT) return errno;
    const int error = create(name, content);
    if (error != cannot_keep) return error;
    // A directory that cannot be read to sync it: a plain create.
    const int fd = retry([&] {
      return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    });
    return fd < 0 ? errno : write_and_close(name, fd, true, content);
  }
  // Something is there. A plain open for writing decides whether the user
  // may write it: links and their protections, permissions, flags, mounts.
  // Nothing is created unless the name is a link to nothing, and nothing
  // is cut, as it may yet be replaced whole.
  const bool created = S_ISLNK(st.st_mode) &&
                       retry([&] { return ::stat(name, &st); }) != 0 && errno == ENOENT;
  const int fd =
      retry([&] { return ::open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666); });
  if (fd < 0) return errno;
  return write_and_close(name, fd, created, content);
}

}  // namespace liczarka::platform
