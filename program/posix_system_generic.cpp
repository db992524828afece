// A POSIX system with none of the additions this program knows: no files
// without a name, no extended attributes it can list, no file flags. An
// existing report is then written in place, as nothing can tell what a new
// file would lack; a new one is still made whole before it is named. What
// it shares with Darwin is in posix_system_plain.cpp.
#include "posix_system.hpp"

#include <cerrno>
#include <unistd.h>

namespace liczarka::platform::posix::os {

int full_sync(int fd) noexcept { return ::fsync(fd); }

bool lists_attributes() noexcept { return false; }

ssize_t list_attributes(int /*fd*/, char* /*names*/, std::size_t /*size*/) noexcept {
  errno = ENOTSUP;
  return -1;
}

ssize_t get_attribute(int /*fd*/, const char* /*name*/, char* /*value*/, std::size_t /*size*/) noexcept {
  errno = ENOTSUP;
  return -1;
}

int set_attribute(int /*fd*/, const char* /*name*/, const char* /*value*/, std::size_t /*size*/) noexcept {
  errno = ENOTSUP;
  return -1;
}

int remove_attribute(int /*fd*/, const char* /*name*/) noexcept {
  errno = ENOTSUP;
  return -1;
}

bool attribute_absent(int /*error*/) noexcept { return false; }

int carry_acl(int /*from*/, int /*to*/) noexcept { return 0; }

int get_flags(int /*fd*/, int& /*flags*/) noexcept {
  errno = ENOTTY;
  return -1;
}

int carry_flags(int /*from*/, int /*to*/) noexcept { return 0; }

bool forbids_renames(int /*flags*/) noexcept { return false; }

}  // namespace liczarka::platform::posix::os
