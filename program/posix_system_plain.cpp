// What Darwin and the generic POSIX system share, having neither of Linux's
// ways: no files without a name, no descriptor that only looks up names, no
// read-ahead advice, and the signal mask through plain sigprocmask.
#include "posix_system.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>

namespace liczarka::platform::posix::os {

int open_unnamed_in(const char* /*directory*/) noexcept {
  errno = EOPNOTSUPP;
  return -1;
}

int open_unnamed_at(int /*dir*/, mode_t /*mode*/, int& error) noexcept {
  error = unsupported;
  return -1;
}

int link_unnamed(int /*fd*/, int /*dir*/, const char* /*name*/) noexcept {
  errno = ENOTSUP;
  return -1;
}

int lookup_only() noexcept { return O_RDONLY; }

void advise_sequential(int /*fd*/) noexcept {}

int set_signal_mask(int how, const sigset_t* set, sigset_t* old) noexcept {
  return ::sigprocmask(how, set, old);
}

}  // namespace liczarka::platform::posix::os
