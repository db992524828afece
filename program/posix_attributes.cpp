// POSIX systems: carrying a file's owner, mode, extended attributes, ACL,
// file flags and project ID over to the file that replaces it. What differs
// between systems is asked of posix_system.hpp.
#include "posix_attributes.hpp"

#include "posix_io.hpp"
#include "posix_system.hpp"

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <unistd.h>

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

bool unsupported(int error) noexcept { return error == ENOTSUP || error == EOPNOTSUPP; }

// The names of fd's extended attributes, NUL after each, in `buffer`.
// Returns the list's length, or -1 with errno set: ENOTSUP where the file
// system keeps none.
ssize_t list_names(int fd, char* buffer) noexcept {
  return retry([&] { return os::list_attributes(fd, buffer, list_max); });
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
    const ssize_t n = retry([&] { return os::get_attribute(from, name, value, value_max); });
    if (n < 0) return refused_or(errno);
    const auto size = static_cast<std::size_t>(n);
    return retry([&] { return os::set_attribute(to, name, value, size); }) == 0 ? 0 : refused_or(errno);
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
    return retry([&] { return os::remove_attribute(to, name); }) == 0 ? 0 : refused_or(errno);
  });
}

bool same_owner_and_mode(const struct stat& a, const struct stat& b) noexcept {
  return a.st_uid == b.st_uid && a.st_gid == b.st_gid && (a.st_mode & 07777) == (b.st_mode & 07777);
}

}  // namespace

int refused_or(int error) noexcept {
  const bool refused = error == EPERM || error == EACCES || error == ENOTSUP ||
                       error == EOPNOTSUPP || error == ENOSYS || error == ERANGE ||
                       error == E2BIG || error == ENODATA || error == EROFS ||
                       os::attribute_absent(error);
  return refused ? cannot_keep : error;
}

int get_flags(int fd, int& flags) noexcept { return os::get_flags(fd, flags); }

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
  if (const int error = os::carry_acl(from, to)) return error;
  if (const int error = os::carry_flags(from, to)) return error;
  if (retry([&] { return ::fchmod(to, old.st_mode & 07777); }) != 0) return refused_or(errno);
  // A set-group-ID bit for a group the user is not in is dropped by the
  // system without a word; the new file must have exactly the old mode.
  if (retry([&] { return ::fstat(to, &now); }) != 0) return errno;
  return same_owner_and_mode(now, old) ? 0 : cannot_keep;
}

}  // namespace liczarka::platform::posix
