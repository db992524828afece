// POSIX systems: the new file that replaces the report, or makes it where
// there was none. It is made without a name where the system can name it
// later (Linux: O_TMPFILE and /proc), else under a temporary name
// from the start; it is given the old file's owner, mode, attributes and
// flags, written and synced, and only then named and at once renamed over
// the old one. From the moment it has a name until it is renamed or
// removed, signals are held.
#include "posix_replace.hpp"

#include "posix_attributes.hpp"
#include "posix_system.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace liczarka::platform::posix {

namespace {

constexpr unsigned max_name_attempts = 100;

using os::set_signal_mask;

// Returned where the system has no unnamed files, or no /proc to name one
// by: the new file gets a temporary name from the start.
constexpr int unsupported = os::unsupported;

// A name for the new file beside `base`, not used by any file now:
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

// The new file in the directory `dir` without a name, so that nothing is
// left if the run ends before it is complete; `mode` as for a plain
// create. Returns the descriptor, or -1 with `error` set: `unsupported`
// where an unnamed file cannot be had or named.
int open_unnamed(int dir, mode_t mode, int& error) noexcept {
  return os::open_unnamed_at(dir, mode, error);
}

// Gives the unnamed file open as `fd` a fresh temporary name beside `base`
// in `dir`; fills `temp`.
int link_temporary(int fd, int dir, std::string_view base, Path& temp) noexcept {
  for (unsigned attempt = 0;; ++attempt) {
    temp = temp_name(base, attempt);
    if (os::link_unnamed(fd, dir, temp.c_str()) == 0) {
      return 0;
    }
    if (errno != EEXIST || attempt + 1 == max_name_attempts) return errno;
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

// The new file while it is made: its descriptor, and its temporary name
// once it has one. The descriptor is closed last, once the file has been
// renamed or removed; its content was synced before it got its name, so
// that close can lose nothing and its result is not looked at.
struct NewFile {
  int fd = -1;
  bool named = false;
  Path temp;

  NewFile() noexcept = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (fd >= 0) (void)::close(fd);
  }
};

// Makes the new file in `place.dir`, unnamed where it can be; one named
// from the start holds signals (`held`) from then on.
int make_new(const Place& place, mode_t mode, HeldSignals& held, NewFile& file) noexcept {
  int error = 0;
  file.fd = open_unnamed(place.dir, mode, error);
  if (file.fd >= 0) return 0;
  if (error != unsupported) return error;
  held.hold();
  file.fd = open_temporary(place.dir, place.base.view(), mode, file.temp, error);
  file.named = file.fd >= 0;
  return file.named ? 0 : error;
}

// Makes the new file in `place.dir`, gives it what the old file (open as
// `old_fd`, status `*old`) has where there is one, writes and syncs
// `content`, names it and at once renames it over place.base. On failure
// nothing of it is left, unless its temporary name cannot be removed
// again (`stranded`).
int write_new(const Place& place, mode_t mode, std::string_view content, int old_fd,
              const struct stat* old, bool& stranded) noexcept {
  HeldSignals held;  // released last, once the name is renamed or removed
  NewFile file;
  int error = make_new(place, mode, held, file);
  if (error == 0 && old != nullptr) error = carry_over(old_fd, *old, file.fd);
  if (error == 0) error = write_all(file.fd, content);
  if (error == 0) error = sync_fd(file.fd);
  if (error == 0 && !file.named) {
    held.hold();
    error = link_temporary(file.fd, place.dir, place.base.view(), file.temp);
    file.named = error == 0;
  }
  if (error == 0) {
    if (retry([&] { return ::renameat(place.dir, file.temp.c_str(), place.dir, place.base.c_str()); }) == 0) {
      return 0;
    }
    error = errno;
  }
  if (file.named && retry([&] { return ::unlinkat(place.dir, file.temp.c_str(), 0); }) != 0) {
    stranded = true;
  }
  return error;
}

// Errors after which the report is written in place, as a plain write
// would write it: replacing it is only ever an improvement. A directory
// where the user may not make files or that allows no renames, a
// read-only one under a writable bind-mounted report, a report that is
// itself a mount point (EBUSY); a file system that cannot link or rename
// (no hard links, too many, not implemented); no room for a second copy
// where the old one's blocks can be written over; no descriptor left for
// the directory or the second copy (a plain write needs none beyond the
// report's own); the place lost. The system failing (EIO, no memory) ends
// the run instead, keeping the old report whole.
bool write_in_place_instead(int error) noexcept {
  return error == cannot_keep || error == EACCES || error == EPERM || error == EROFS ||
         error == EBUSY || error == EXDEV || error == ENOSPC || error == EDQUOT ||
         error == EMLINK || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EMFILE || error == ENFILE || place_lost(error);
}

}  // namespace

int sync_fd(int fd) noexcept {
  return retry([&] { return os::full_sync(fd); }) != 0 && errno != EINVAL ? errno : 0;
}

HeldSignals::~HeldSignals() {
  if (held_) (void)set_signal_mask(SIG_SETMASK, &before_, nullptr);
}

void HeldSignals::hold() noexcept {
  if (held_) return;
  sigset_t all;
  std::memset(&all, 0xff, sizeof all);  // sigfillset leaves out the C library's two
  held_ = set_signal_mask(SIG_BLOCK, &all, &before_) == 0;
}

bool replaces_existing() noexcept { return os::lists_attributes(); }

int replace(const Place& found, int old_fd, const struct stat& old, std::string_view content) noexcept {
  // Decided before any name is made.
  if (!replaces_existing()) return cannot_keep;
  Place place;
  if (const int error = open_directory(found.dir, ".", place.dir)) return error;
  place.base = found.base;
  if (const int error = allows_renames(place.dir)) return error;
  bool stranded = false;
  // Made private; it gets the old report's mode before it is written.
  const int error = write_new(place, 0600, content, old_fd, &old, stranded);
  if (error == 0) return sync_fd(place.dir);
  return !stranded && write_in_place_instead(error) ? cannot_keep : error;
}

int create(const char* name, std::string_view content) noexcept {
  Place place;
  Path directory;
  if (!directory.append(directory_of(name)) || !place.base.append(base_of(name))) return cannot_keep;
  if (const int error = open_directory(AT_FDCWD, directory.c_str(), place.dir)) return error;
  if (const int error = allows_renames(place.dir)) return error;
  bool stranded = false;
  const int error = write_new(place, 0666, content, -1, nullptr, stranded);
  if (error == 0) return sync_fd(place.dir);
  return !stranded && write_in_place_instead(error) ? cannot_keep : error;
}

}  // namespace liczarka::platform::posix
