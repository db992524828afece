// POSIX systems (Linux): a file replaced in one step by a new one, or made
// where there was none, so that a reader sees the old file or the whole
// new one, and a run that stops leaves nothing of its own behind.
#pragma once

#include "posix_place.hpp"

#include <csignal>
#include <string_view>
#include <sys/stat.h>

namespace liczarka::platform::posix {

// Holds, from hold() until it is destroyed, every signal that can be held,
// so that a signal meant to end the program acts only once a name this
// program made has been renamed or removed again (SIGKILL cannot be held).
class HeldSignals {
 public:
  HeldSignals() noexcept = default;
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();
  void hold() noexcept;

 private:
  sigset_t before_{};
  bool held_ = false;
};

// False where an existing file is never replaced, only written in place:
// the system has no list of a file's extended attributes, so nothing can
// tell what a new file would lack. Asked before the file's place is looked
// for, so that such a system opens no directory a plain write does not.
bool replaces_existing() noexcept;

// Replaces the regular file open as `old_fd` (status `old`), whose entry
// `place` holds (posix::find), by a new file with `content`, given
// everything the old one has, written and synced before it takes the old
// one's name; then syncs the directory, the one failure left once the new
// file is in place. Returns cannot_keep, with nothing changed, where the
// file should be written in place instead: replacing it is not allowed
// or would lose something, there is no room for a second copy, or its
// place was lost on the way.
int replace(const Place& place, int old_fd, const struct stat& old, std::string_view content) noexcept;

// Makes `name`, where there is no file, with `content` and the mode and
// ACL a plain create gives, and names it only once it is complete and
// synced; then syncs the directory. Returns cannot_keep, with nothing
// made, where a plain create should be used instead (the directory cannot
// be read to sync it, allows no renames, was lost on the way, or the file
// system refuses a step a plain create does not take: a link, a rename).
int create(const char* name, std::string_view content) noexcept;

}  // namespace liczarka::platform::posix
