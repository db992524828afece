// POSIX systems (Linux): carrying a file's owner, mode, extended
// attributes, file flags and project ID over to the file that replaces it.
#include "posix_attributes.hpp"

#include "posix_io.hpp"

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif

namespace liczarka::platform::posix {

namespace {

// The longest list of names and the largest value Linux keeps for a file
// (XATTR_LIST_MAX, XATTR_SIZE_MAX).
constexpr std::size_t list_max = 65536;
constexpr std::size_t value_max = 65536;

// Buffers for the lists and one value. They are static, as the report is
// written once per run by a single thread, and memory may have run out.
char old_names[list_max];
char new_names[list_max];
char value[value_max];

// The system's answer that something cannot be had or given here (not
// allowed, not supported, not implemented, as a FUSE file system answers
// a chmod it has no way to keep, too large, or an attribute gone or there
// when the list said otherwise), as against a failure to do it.
int refused_or(int error) noexcept {
  const bool refused = error == EPERM || error == EACCES || error == ENOTSUP ||
                       error == EOPNOTSUPP || error == ENOSYS || error == ERANGE ||
                       error == E2BIG || error == ENODATA || error == EROFS;
  return refused ? cannot_keep : error;
}

bool unsupported(int error) noexcept { return error == ENOTSUP || error == EOPNOTSUPP; }

// The names of fd's extended attributes, NUL after each, in `buffer`.
// Returns the list's length, or -1 with errno set: ENOTSUP where the file
// system keeps none.
ssize_t list_names(int fd, char* buffer) noexcept {
  return retry([&] { return ::flistxattr(fd, buffer, list_max); });
}

// Calls `each` with every name of a list from list_names; stops at the
// first nonzero result and returns it.
template <typename Each>
int for_each_name(std::string_view list, Each each) noexcept {
  while (!list.empty()) {
    const std::size_t end = list.find('\0');
    const std::string_view name = list.substr(0, end);
    if (!name.empty()) {
      if (const int result = each(name.data())) return result;
    }
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return 0;
}

bool holds(std::string_view list, std::string_view wanted) noexcept {
  return for_each_name(list, [&](const char* name) { return wanted == name ? 1 : 0; }) != 0;
}

// Gives `to` each attribute of `from` named in `names`.
int copy_each(int from, int to, std::string_view names) noexcept {
  return for_each_name(names, [&](const char* name) {
    const ssize_t n = retry([&] { return ::fgetxattr(from, name, value, value_max); });
    if (n < 0) return refused_or(errno);
    const auto size = static_cast<std::size_t>(n);
    return retry([&] { return ::fsetxattr(to, name, value, size, 0); }) == 0 ? 0 : refused_or(errno);
  });
}

// Takes from `to` each attribute not named in `keep`: an inherited ACL, or
// a label the system gave the new file. `kept_none` when the old file's
// file system keeps no attributes: the new one, beside it, must not either.
int drop_others(int to, std::string_view keep, bool kept_none) noexcept {
  const ssize_t n = list_names(to, new_names);
  if (n < 0) return kept_none && unsupported(errno) ? 0 : refused_or(errno);
  if (kept_none) return cannot_keep;
  return for_each_name({new_names, static_cast<std::size_t>(n)}, [&](const char* name) {
    if (holds(keep, name)) return 0;
    return retry([&] { return ::fremovexattr(to, name); }) == 0 ? 0 : refused_or(errno);
  });
}

#if defined(FS_IOC_GETFLAGS) && defined(FS_FL_USER_MODIFIABLE)
// File flags that say how a file system stores a file (extents, inline
// data, a large attribute's own inode, compressed clusters), which it sets
// itself by a file's size and history: no property a plain write keeps.
constexpr unsigned storage_flags = FS_DIRTY_FL | FS_COMPRBLK_FL | FS_INDEX_FL | FS_HUGE_FILE_FL |
                                   FS_EXTENT_FL | FS_EA_INODE_FL | FS_EOFBLOCKS_FL |
                                   FS_INLINE_DATA_FL;

// The flags of `flags` a replacement must carry: all but storage_flags.
unsigned carried(int flags) noexcept { return static_cast<unsigned>(flags) & ~storage_flags; }
#endif

// Gives `to` exactly the file flags of `from` (chattr's letters: no atime
// updates, synchronous writes, no dump, and those only some file systems
// let a user set, such as DAX or no copy-on-write), but for storage_flags.
// Nothing where the file system keeps none; cannot_keep where the old
// file's flags cannot be known, or the new one does not end up with them.
int copy_flags(int from, int to) noexcept {
#if defined(FS_IOC_GETFLAGS) && defined(FS_FL_USER_MODIFIABLE)
  int old_flags = 0;
  const bool old_known = get_flags(from, old_flags) == 0;
  if (!old_known && !no_flags_here(errno)) return refused_or(errno);
  int flags = 0;
  if (get_flags(to, flags) != 0) {
    if (!no_flags_here(errno)) return refused_or(errno);
    return old_known ? cannot_keep : 0;  // beside the old file, the new one has none either
  }
  if (!old_known) return cannot_keep;  // the new file has flags, the old one's are unknown
  if (carried(flags) == carried(old_flags)) return 0;
  const auto wanted =
      static_cast<int>((static_cast<unsigned>(flags) & storage_flags) | carried(old_flags));
  if (retry([&] { return ::ioctl(to, FS_IOC_SETFLAGS, &wanted); }) != 0) {
    return no_flags_here(errno) ? cannot_keep : refused_or(errno);
  }
  // A file system may take flags it does not keep, or ignore some.
  if (get_flags(to, flags) != 0) {
    return no_flags_here(errno) ? cannot_keep : refused_or(errno);
  }
  return carried(flags) == carried(old_flags) ? 0 : cannot_keep;
#else
  (void)from, (void)to;
  return 0;
#endif
}

// Gives `to` the project ID of `from` (ext4 and XFS project quotas): one
// inherited from the directory is replaced too. Nothing where the file
// system has none; cannot_keep where it cannot be given or kept.
int copy_project(int from, int to) noexcept {
#ifdef FS_IOC_FSGETXATTR
  struct fsxattr old_attr {};
  if (retry([&] { return ::ioctl(from, FS_IOC_FSGETXATTR, &old_attr); }) != 0) {
    if (!no_flags_here(errno)) return refused_or(errno);
    old_attr.fsx_projid = 0;  // no project IDs here
  }
  struct fsxattr attr {};
  if (retry([&] { return ::ioctl(to, FS_IOC_FSGETXATTR, &attr); }) != 0) {
    if (!no_flags_here(errno)) return refused_or(errno);
    return old_attr.fsx_projid == 0 ? 0 : cannot_keep;
  }
  if (attr.fsx_projid == old_attr.fsx_projid) return 0;
  attr.fsx_projid = old_attr.fsx_projid;
  if (retry([&] { return ::ioctl(to, FS_IOC_FSSETXATTR, &attr); }) != 0) {
    return no_flags_here(errno) ? cannot_keep : refused_or(errno);
  }
  if (retry([&] { return ::ioctl(to, FS_IOC_FSGETXATTR, &attr); }) != 0) {
    return no_flags_here(errno) ? cannot_keep : refused_or(errno);
  }
  return attr.fsx_projid == old_attr.fsx_projid ? 0 : cannot_keep;
#else
  (void)from, (void)to;
  return 0;
#endif
}

bool same_owner_and_mode(const struct stat& a, const struct stat& b) noexcept {
  return a.st_uid == b.st_uid && a.st_gid == b.st_gid && (a.st_mode & 07777) == (b.st_mode & 07777);
}

}  // namespace

int get_flags(int fd, int& flags) noexcept {
#ifdef FS_IOC_GETFLAGS
  // The kernel reads and writes an int, whatever the macro says.
  return retry([&] { return ::ioctl(fd, FS_IOC_GETFLAGS, &flags); });
#else
  (void)fd, (void)flags;
  errno = ENOTTY;
  return -1;
#endif
}

bool no_flags_here(int error) noexcept {
  return error == ENOTTY || unsupported(error) || error == EINVAL || error == ENOSYS;
}

int carry_over(int from, const struct stat& old, int to) noexcept {
  struct stat now {};
  if (retry([&] { return ::fstat(to, &now); }) != 0) return errno;
  // First the owner, since a change of owner clears the set-ID bits; the
  // mode goes last, as it is what a plain open would have left.
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      retry([&] { return ::fchown(to, old.st_uid, old.st_gid); }) != 0) {
    return refused_or(errno);
  }
  const ssize_t n = list_names(from, old_names);
  const bool kept_none = n < 0 && unsupported(errno);
  if (n < 0 && !kept_none) return refused_or(errno);
  const std::string_view names{old_names, kept_none ? 0 : static_cast<std::size_t>(n)};
  if (const int error = copy_each(from, to, names)) return error;
  if (const int error = drop_others(to, names, kept_none)) return error;
  if (const int error = copy_flags(from, to)) return error;
  if (const int error = copy_project(from, to)) return error;
  if (retry([&] { return ::fchmod(to, old.st_mode & 07777); }) != 0) return refused_or(errno);
  // A set-group-ID bit for a group the user is not in is dropped by the
  // system without a word; the new file must have exactly the old mode.
  if (retry([&] { return ::fstat(to, &now); }) != 0) return errno;
  return same_owner_and_mode(now, old) ? 0 : cannot_keep;
}

}  // namespace liczarka::platform::posix
