// What one POSIX system adds to the calls every POSIX system has. Each
// system says here only what it can do; the decisions about the report and
// the spill are made once, in the shared POSIX files, from these answers.
// posix_system_linux.cpp, posix_system_darwin.cpp and
// posix_system_generic.cpp (none of the additions) implement it; the build
// picks one (LICZARKA_POSIX_SYSTEM).
#pragma once

#include <csignal>
#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

namespace liczarka::platform::posix::os {

// Returned by open_unnamed_at where the system cannot make a file without
// a name, or cannot give one a name later.
inline constexpr int unsupported = -1;

// A file with no name in the directory `directory`, for the spill;
// returns the descriptor, or -1 with errno set (EOPNOTSUPP, EISDIR or
// EINVAL where the system or its file system cannot make one).
int open_unnamed_in(const char* directory) noexcept;

// The new report's file without a name in the directory open as `dir`,
// `mode` as for a plain create, that link_unnamed can name later. Returns
// the descriptor, or -1 with `error` set: `unsupported`, or why it failed.
int open_unnamed_at(int dir, mode_t mode, int& error) noexcept;

// Gives the file from open_unnamed_at open as `fd` the name `name` in the
// directory open as `dir`: 0, or -1 with errno set.
int link_unnamed(int fd, int dir, const char* name) noexcept;

// The flags that open a directory for looking up names in it only
// (O_PATH on Linux, else O_RDONLY).
int lookup_only() noexcept;

// Tells the system a file open as `fd` will be read from start to end.
void advise_sequential(int fd) noexcept;

// sigprocmask over every signal the system has, those the C library keeps
// for itself included: 0, or -1 with errno set.
int set_signal_mask(int how, const sigset_t* set, sigset_t* old) noexcept;

// Flushes the file open as `fd` to the disk itself, past its caches where
// the system's fsync stops short of that: 0, or -1 with errno set.
int full_sync(int fd) noexcept;

// False where the system has no way to list a file's extended
// attributes, so nothing can tell what a new file would lack.
bool lists_attributes() noexcept;

// The extended-attribute calls on an open file, as Linux has them: the
// names NUL after each, one value, setting one (created or replaced),
// removing one. Each returns -1 with errno set on failure (ENOTSUP where
// the file system keeps none).
ssize_t list_attributes(int fd, char* names, std::size_t size) noexcept;
ssize_t get_attribute(int fd, const char* name, char* value, std::size_t size) noexcept;
int set_attribute(int fd, const char* name, const char* value, std::size_t size) noexcept;
int remove_attribute(int fd, const char* name) noexcept;

// True for the system's error for an attribute that is not there
// (ENODATA on Linux, ENOATTR on Darwin).
bool attribute_absent(int error) noexcept;

// Gives `to` the access control list of `from` where the system keeps ACLs
// apart from the extended attributes, and takes away one `to` has that
// `from` lacks: 0, cannot_keep, or the error of a call that failed.
int carry_acl(int from, int to) noexcept;

// Reads the file flags of the file or directory open as `fd` into
// `flags`: 0, or -1 with errno set (ENOTTY where the system has none).
int get_flags(int fd, int& flags) noexcept;

// Gives `to` the file flags of `from` a plain write keeps (all but those
// the file system sets itself by how it stores the file), and its project
// ID where the system has one: 0, cannot_keep, or the error of a call that
// failed.
int carry_flags(int from, int to) noexcept;

// True when a directory with `flags` (get_flags) allows no file in it to
// be renamed or removed: append-only, immutable.
bool forbids_renames(int flags) noexcept;

}  // namespace liczarka::platform::posix::os
