// POSIX systems: the report. It is reached as a plain open for writing
// reaches it, so the kernel follows the links and decides whether the user
// may write it; then it is written in the strongest way that keeps
// everything the plain write would have kept:
//
//   what the open found                        how the report is written
//   ----------------------------------------   ------------------------------
//   nothing                                    created: a new file made in
//                                              the directory, written, synced
//                                              and only then named
//   a link to nothing                          through the link, in place, as
//                                              a plain create
//   a regular file with one link, whose        replaced: a new file given all
//   owner, group, mode, attributes and flags   of it, written, synced and
//   the new file can be given, in a directory  renamed over the old one, and
//   that can be synced and allows renames      the directory synced
//   anything else (a FIFO, a device, a file    in place: cut to nothing,
//   with other links, what cannot be given,    written whole at offset 0,
//   a directory that takes no file or allows   cut to its length, synced,
//   no renames, a bind mount, no room for a    under held signals
//   second copy, a place that cannot be found
//   again, a file system that refuses to give
//   the new file an owner, mode, attribute or
//   flag)
//
// posix_replace.cpp makes the new file; posix_place.cpp finds the place of
// a report behind links.
#include "platform.hpp"

#include "posix_attributes.hpp"
#include "posix_io.hpp"
#include "posix_place.hpp"
#include "posix_replace.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace liczarka::platform {

namespace {

using posix::cannot_keep;
using posix::retry;

// Closes a descriptor this program wrote to. An interrupted close has
// closed it already (Linux), and must not be repeated.
int close_written(int fd) noexcept { return ::close(fd) != 0 && errno != EINTR ? errno : 0; }

// Writes the report through `fd`, open on the report itself, as a plain
// write would. A regular file is cut to nothing, written, cut to its
// length (fusefat forgets a cut made through an open file once it is
// written) and synced, with every signal that can be held held from the
// first cut to the sync: stopped at any moment, it holds the old report,
// nothing (SIGKILL, a lost machine) or the whole new one, never new bytes
// before an old tail. A FIFO or a device is only written, so a signal can
// still end a run that waits there. The old report is lost only if this
// write fails.
int write_in_place(int fd, const struct stat& st, std::string_view content) noexcept {
  posix::HeldSignals held;
  const bool regular = S_ISREG(st.st_mode);
  const auto cut = [&](std::size_t size) {
    return retry([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) == 0 ? 0 : errno;
  };
  if (regular) {
    held.hold();
    if (const int error = cut(0)) return error;
  }
  if (const int error = posix::write_all(fd, content)) return error;
  if (regular) {
    if (const int error = cut(content.size())) return error;
  }
  return posix::sync_fd(fd);
}

// Takes away a report this run created (status `*st`, or null where it
// could not be had: then the empty file the links end at), after writing
// it failed, so that the name (or the link to nothing) is left as it was,
// however deep.
void remove_created(const char* name, const struct stat* st) noexcept {
  posix::Place place;
  if (posix::find(name, st, place) == 0) {
    (void)retry([&] { return ::unlinkat(place.dir, place.base.c_str(), 0); });
  }
}

// Writes the report that the plain open gave as `fd`, and closes it.
// Where the report is replaced, the descriptor only checked the old one
// and was never written, so its close can lose nothing and cannot fail
// the run; where it is written through it, the close is part of the
// write.
int write_opened(const char* name, int fd, bool created, std::string_view content) noexcept {
  struct stat st {};
  if (retry([&] { return ::fstat(fd, &st); }) != 0) {
    const int error = errno;
    (void)::close(fd);
    if (created) remove_created(name, nullptr);
    return error;
  }
  int error = cannot_keep;
  if (!created && S_ISREG(st.st_mode) && st.st_nlink == 1 && posix::replaces_existing()) {
    posix::Place place;
    error = posix::find(name, &st, place);
    if (error == 0) error = posix::replace(place, fd, st, content);
  }
  if (error != cannot_keep) {
    (void)::close(fd);
    return error;
  }
  error = write_in_place(fd, st, content);
  if (const int closed = close_written(fd); error == 0) error = closed;
  if (error != 0 && created) remove_created(name, &st);
  return error;
}

}  // namespace

int write_report_file(const char* name, std::string_view content) noexcept {
  // A report this run makes by a plain create is written or removed again
  // before any signal may end the run.
  posix::HeldSignals held;
  struct stat st {};
  if (retry([&] { return ::fstatat(AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
    if (errno != ENOENT) return errno;
    const int error = posix::create(name, content);
    if (error != cannot_keep) return error;
    // A directory that cannot be read to sync it, or allows no renames: a
    // plain create.
    held.hold();
    const int fd = retry([&] {
      return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    });
    return fd < 0 ? errno : write_opened(name, fd, true, content);
  }
  // Something is there. A plain open for writing decides whether the user
  // may write it: links and their protections, permissions, flags, mounts.
  // Nothing is created unless the name is a link to nothing, and nothing
  // is cut, as it may yet be replaced whole.
  const bool created = S_ISLNK(st.st_mode) &&
                       retry([&] { return ::stat(name, &st); }) != 0 && errno == ENOENT;
  if (created) held.hold();
  const int fd =
      retry([&] { return ::open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666); });
  if (fd < 0) return errno;
  return write_opened(name, fd, created, content);
}

}  // namespace liczarka::platform
