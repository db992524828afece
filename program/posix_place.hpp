// POSIX systems (Linux): where a file lives, found again after it was
// opened by a name that may lead through symbolic links. The links are
// followed one at a time, each text read relative to the directory of its
// link, as the kernel reads it; no whole path is ever put together, so the
// place is found at any depth and without /proc.
#pragma once

#include "posix_io.hpp"

#include <sys/stat.h>

namespace liczarka::platform::posix {

// A directory, open, and a name in it.
struct Place {
  int dir = -1;
  Path base;

  Place() noexcept = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() { close_dir(); }

  void close_dir() noexcept;
  void swap(Place& other) noexcept;
};

bool same_file(const struct stat& a, const struct stat& b) noexcept;

// True for an error that says the way to a file is gone or cannot be
// taken again (a directory renamed or removed, a stale handle, a path too
// long, a directory that may not be searched or read), rather than a
// failure of the system.
bool place_lost(int error) noexcept;

// The directory part of `path`, "." where it has none.
std::string_view directory_of(std::string_view path) noexcept;

// The last part of `path`.
std::string_view base_of(std::string_view path) noexcept;

// Finds the directory entry that holds the file of status `*st`, reached
// as `name` from the working directory through any links, the way the
// kernel reached it when it was opened; where `st` is null, the entry the
// links end at, if it holds an empty regular file. place.dir is open for
// looking up names only (O_PATH where there is one). Returns 0,
// cannot_keep where the entry cannot be found again or holds another file
// now, or the error of a call that failed.
int find(const char* name, const struct stat* st, Place& place) noexcept;

// Opens the directory `path`, relative to the directory `from`
// (AT_FDCWD: the working directory), so that files can be made in it and
// it can be synced. Returns cannot_keep where it may not be read or is
// not there any more.
int open_directory(int from, const char* path, int& dir) noexcept;

// Returns 0 where files in the open directory `dir` may be renamed and
// removed as far as its flags go, cannot_keep where they may not
// (append-only, immutable), or the error of a call that failed.
int allows_renames(int dir) noexcept;

}  // namespace liczarka::platform::posix
