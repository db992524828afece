// Linux's additions: files without a name (O_TMPFILE) named later through
// /proc, file flags through FS_IOC_GETFLAGS, extended attributes (POSIX
// ACLs among them), fadvise, and the signal mask set by the system call.
#include "posix_system.hpp"

#include "posix_attributes.hpp"
#include "posix_io.hpp"
#include "posix_place.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace liczarka::platform::posix::os {

namespace {

// /proc/self/fd/N for the descriptor `fd`, the name an unnamed file is
// reached by to give it a name.
struct ProcName {
  char text[32];
  explicit ProcName(int fd) noexcept { (void)std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
};

// True when the file open as `fd` can be reached through /proc, and so be
// given a name later; false without /proc (a chroot, a minimal container).
bool nameable(int fd) noexcept {
  struct stat by_proc {};
  struct stat st {};
  const ProcName proc(fd);
  return retry([&] { return ::stat(proc.text, &by_proc); }) == 0 &&
         retry([&] { return ::fstat(fd, &st); }) == 0 && same_file(by_proc, st);
}

}  // namespace

int open_unnamed_in(const char* directory) noexcept {
  // O_EXCL: the file can never be given a name later.
  return retry([&] { return ::open(directory, O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600); });
}

int open_unnamed_at(int dir, mode_t mode, int& error) noexcept {
  const int fd = retry([&] { return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
  if (fd < 0) {
    error = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? unsupported : errno;
    return -1;
  }
  if (nameable(fd)) return fd;
  (void)::close(fd);  // never written, and gone with its descriptor
  error = unsupported;
  return -1;
}

int link_unnamed(int fd, int dir, const char* name) noexcept {
  const ProcName proc(fd);
  return retry([&] { return ::linkat(AT_FDCWD, proc.text, dir, name, AT_SYMLINK_FOLLOW); });
}

int lookup_only() noexcept { return O_PATH; }

void advise_sequential(int fd) noexcept { (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

// By the system call itself: the C library keeps the two signals it uses
// for its threads (32 and 33) out of sigprocmask's reach, yet they end a
// program without threads, as this one is, like any other. The kernel's
// set is the first _NSIG bits of sigset_t.
int set_signal_mask(int how, const sigset_t* set, sigset_t* old) noexcept {
  return static_cast<int>(::syscall(SYS_rt_sigprocmask, how, set, old, _NSIG / 8));
}

int full_sync(int fd) noexcept { return ::fsync(fd); }

bool lists_attributes() noexcept { return true; }

ssize_t list_attributes(int fd, char* names, std::size_t size) noexcept {
  return ::flistxattr(fd, names, size);
}

ssize_t get_attribute(int fd, const char* name, char* value, std::size_t size) noexcept {
  return ::fgetxattr(fd, name, value, size);
}

int set_attribute(int fd, const char* name, const char* value, std::size_t size) noexcept {
  return ::fsetxattr(fd, name, value, size, 0);
}

int remove_attribute(int fd, const char* name) noexcept { return ::fremovexattr(fd, name); }

bool attribute_absent(int error) noexcept { return error == ENODATA; }

// POSIX ACLs are extended attributes here, and travel with them.
int carry_acl(int /*from*/, int /*to*/) noexcept { return 0; }

int get_flags(int fd, int& flags) noexcept {
  // The kernel reads and writes an int, whatever the macro says.
  return retry([&] { return ::ioctl(fd, FS_IOC_GETFLAGS, &flags); });
}

namespace {

// File flags that say how a file system stores a file (extents, inline
// data, a large attribute's own inode, compressed clusters), which it sets
// itself by a file's size and history: no property a plain write keeps.
constexpr unsigned storage_flags = FS_DIRTY_FL | FS_COMPRBLK_FL | FS_INDEX_FL | FS_HUGE_FILE_FL |
                                   FS_EXTENT_FL | FS_EA_INODE_FL | FS_EOFBLOCKS_FL |
                                   FS_INLINE_DATA_FL;

// The flags of `flags` a replacement must carry: all but storage_flags.
unsigned carried(int flags) noexcept { return static_cast<unsigned>(flags) & ~storage_flags; }

// Gives `to` exactly the file flags of `from` (chattr's letters: no atime
// updates, synchronous writes, no dump, and those only some file systems
// let a user set, such as DAX or no copy-on-write), but for storage_flags.
// Nothing where the file system keeps none; cannot_keep where the old
// file's flags cannot be known, or the new one does not end up with them.
int carry_file_flags(int from, int to) noexcept {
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
}

// Gives `to` the project ID of `from` (ext4 and XFS project quotas): one
// inherited from the directory is replaced too. Nothing where the file
// system has none; cannot_keep where it cannot be given or kept.
int carry_project(int from, int to) noexcept {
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
}

}  // namespace

// Every flag but those of storage, and the project ID, which Linux keeps
// beside the flags.
int carry_flags(int from, int to) noexcept {
  if (const int error = carry_file_flags(from, to)) return error;
  return carry_project(from, to);
}

bool forbids_renames(int flags) noexcept { return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0; }

}  // namespace liczarka::platform::posix::os
