// Darwin's (macOS's) additions: extended attributes with Darwin's own
// calls, ACLs kept apart from them, file flags in st_flags (chflags),
// F_FULLFSYNC, which reaches the disk where fsync stops at its cache. It
// has no files without a name: that, and what else it shares with the
// generic system, is in posix_system_plain.cpp.
#include "posix_system.hpp"

#include "posix_attributes.hpp"
#include "posix_io.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

// The documented calls of <sys/xattr.h>, which not every cross toolchain
// ships; declared as Apple's header declares them.
extern "C" {
ssize_t flistxattr(int fd, char* namebuff, std::size_t size, int options);
ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size, std::uint32_t position,
                  int options);
int fsetxattr(int fd, const char* name, const void* value, std::size_t size,
              std::uint32_t position, int options);
int fremovexattr(int fd, const char* name, int options);
}

namespace liczarka::platform::posix::os {

namespace {

// An ACL the C library allocated, freed at the end of its scope.
struct Acl {
  acl_t acl = nullptr;
  explicit Acl(int fd) noexcept : acl(::acl_get_fd_np(fd, ACL_TYPE_EXTENDED)) {}
  Acl(const Acl&) = delete;
  Acl& operator=(const Acl&) = delete;
  ~Acl() {
    if (acl != nullptr) (void)::acl_free(acl);
  }
};

// The flags the owner may set and a plain write keeps: not those that say
// how the system stores or tracks the file's content.
constexpr std::uint32_t settable = UF_SETTABLE & ~(UF_COMPRESSED | UF_TRACKED | UF_DATAVAULT);

}  // namespace

int full_sync(int fd) noexcept {
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
  // File systems without it (network, FAT, some external drives) refuse it.
  if (errno == EINTR) return -1;
  return ::fsync(fd);
}

bool lists_attributes() noexcept { return true; }

ssize_t list_attributes(int fd, char* names, std::size_t size) noexcept {
  return ::flistxattr(fd, names, size, 0);
}

ssize_t get_attribute(int fd, const char* name, char* value, std::size_t size) noexcept {
  return ::fgetxattr(fd, name, value, size, 0, 0);
}

int set_attribute(int fd, const char* name, const char* value, std::size_t size) noexcept {
  return ::fsetxattr(fd, name, value, size, 0, 0);
}

int remove_attribute(int fd, const char* name) noexcept { return ::fremovexattr(fd, name, 0); }

bool attribute_absent(int error) noexcept { return error == ENOATTR; }

int carry_acl(int from, int to) noexcept {
  const Acl old(from);
  if (old.acl == nullptr && errno != ENOENT) return refused_or(errno);
  if (old.acl != nullptr) {
    return ::acl_set_fd_np(to, old.acl, ACL_TYPE_EXTENDED) == 0 ? 0 : refused_or(errno);
  }
  // The old file has none: the new one must not have inherited one.
  const Acl inherited(to);
  if (inherited.acl == nullptr) return errno == ENOENT ? 0 : refused_or(errno);
  return cannot_keep;
}

int get_flags(int fd, int& flags) noexcept {
  struct stat st {};
  if (retry([&] { return ::fstat(fd, &st); }) != 0) return -1;
  flags = static_cast<int>(st.st_flags);
  return 0;
}

int carry_flags(int from, int to) noexcept {
  int old_flags = 0;
  int flags = 0;
  if (get_flags(from, old_flags) != 0 || get_flags(to, flags) != 0) return errno;
  const auto old_bits = static_cast<std::uint32_t>(old_flags);
  const auto bits = static_cast<std::uint32_t>(flags);
  const std::uint32_t wanted = (bits & ~settable) | (old_bits & settable);
  if (wanted == bits) return 0;
  if (retry([&] { return ::fchflags(to, wanted); }) != 0) return refused_or(errno);
  if (get_flags(to, flags) != 0) return errno;
  return (static_cast<std::uint32_t>(flags) & settable) == (old_bits & settable) ? 0 : cannot_keep;
}

bool forbids_renames(int flags) noexcept {
  constexpr std::uint32_t fixed = UF_APPEND | UF_IMMUTABLE | SF_APPEND | SF_IMMUTABLE | SF_NOUNLINK;
  return (static_cast<std::uint32_t>(flags) & fixed) != 0;
}

}  // namespace liczarka::platform::posix::os
