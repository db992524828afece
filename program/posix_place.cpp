// POSIX systems: finding a file's place again, link by link, and
// the directory flags that decide whether a file may be renamed there.
#include "posix_place.hpp"

#include "posix_attributes.hpp"
#include "posix_system.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace liczarka::platform::posix {

namespace {

// As many links as the kernel follows in one lookup.
constexpr unsigned max_links = 40;

// True where opening a directory is refused (EPERM from a security
// module, a file system that cannot open one so), its way is lost, or no
// descriptor is left for it (a tight RLIMIT_NOFILE): the report is then
// written in place, as a plain write needs no directory and no descriptor
// beyond the report's own. Any other error is the system failing (EIO, no
// memory), and ends the run with the old report whole.
bool refused_or_lost(int error) noexcept {
  return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == EMFILE ||
         error == ENFILE || place_lost(error);
}

// Opens the directory part of `path`, relative to `from`, for looking up
// names in it.
int open_for_lookup(int from, std::string_view path, int& dir) noexcept {
  Path directory;
  if (!directory.append(directory_of(path))) return cannot_keep;
  dir = retry([&] {
    return ::openat(from, directory.c_str(), os::lookup_only() | O_DIRECTORY | O_CLOEXEC);
  });
  if (dir >= 0) return 0;
  return refused_or_lost(errno) ? cannot_keep : errno;
}

}  // namespace

void Place::close_dir() noexcept {
  if (dir >= 0) (void)::close(dir);
  dir = -1;
}

void Place::swap(Place& other) noexcept {
  const int d = dir;
  dir = other.dir;
  other.dir = d;
  const Path b = base;
  base = other.base;
  other.base = b;
}

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool place_lost(int error) noexcept {
  return error == ENOENT || error == ESTALE || error == ENOTDIR || error == ENAMETOOLONG ||
         error == EACCES || error == ELOOP;
}

std::string_view directory_of(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string_view base_of(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int find(const char* name, const struct stat* st, Place& place) noexcept {
  Path text;
  if (!text.append(name)) return cannot_keep;
  Place link;  // the directory `text` is read from, once it came from a link
  for (unsigned hop = 0;; ++hop) {
    Place here;
    if (const int error = open_for_lookup(hop == 0 ? AT_FDCWD : link.dir, text.view(), here.dir)) {
      return error;
    }
    if (!here.base.append(base_of(text.view()))) return cannot_keep;
    struct stat found {};
    if (retry([&] { return ::fstatat(here.dir, here.base.c_str(), &found, AT_SYMLINK_NOFOLLOW); }) != 0) {
      return place_lost(errno) ? cannot_keep : errno;
    }
    const bool end = st == nullptr && !S_ISLNK(found.st_mode);
    if (end ? S_ISREG(found.st_mode) && found.st_size == 0 : st != nullptr && same_file(found, *st)) {
      place.swap(here);
      return 0;
    }
    if (!S_ISLNK(found.st_mode) || hop == max_links) return cannot_keep;
    char target[PATH_MAX];
    const ssize_t got =
        retry([&] { return ::readlinkat(here.dir, here.base.c_str(), target, sizeof target); });
    if (got < 0) return place_lost(errno) || errno == EINVAL ? cannot_keep : errno;
    if (got == 0 || static_cast<std::size_t>(got) >= sizeof target) return cannot_keep;
    text.truncate(0);
    text.append({target, static_cast<std::size_t>(got)});
    link.swap(here);
  }
}

int open_directory(int from, const char* path, int& dir) noexcept {
  dir = retry([&] { return ::openat(from, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dir >= 0) return 0;
  return refused_or_lost(errno) ? cannot_keep : errno;
}

int allows_renames(int dir) noexcept {
  int flags = 0;
  if (get_flags(dir, flags) != 0) {
    if (no_flags_here(errno)) return 0;  // nothing stands in the way
    return errno == EPERM || errno == EACCES ? cannot_keep : errno;
  }
  return os::forbids_renames(flags) ? cannot_keep : 0;
}

}  // namespace liczarka::platform::posix
