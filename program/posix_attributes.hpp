// POSIX systems: what a replaced report must keep of the file it replaces
// (owner, group, mode, access control list and other extended attributes,
// file flags), given to the new file before it takes the old one's place.
#pragma once

#include <sys/stat.h>

namespace liczarka::platform::posix {

// Returned where something of the old file cannot be given to the new one
// here: not allowed, or not supported. The report is then written in place.
inline constexpr int cannot_keep = -2;

// Gives the file open as `to` the owner, group, mode, extended attributes
// (POSIX ACLs included), file flags and project ID of the file open as
// `from`, whose status is `old`, and takes away any attribute `to` has that
// `from` lacks, such as an ACL inherited from the directory. Returns 0 when
// `to` has all of it, cannot_keep when any of it is refused, or the error of a
// call that failed. Never allocates: attribute lists and values go through
// fixed buffers as large as the kernel allows them to be.
int carry_over(int from, const struct stat& old, int to) noexcept;

// The system's answer that something cannot be had or given here (not
// allowed, not supported, not implemented, as a FUSE file system answers a
// chmod it has no way to keep, a read-only file system, too large, or an
// attribute gone or there when the list said otherwise) as cannot_keep;
// any other error as it is.
int refused_or(int error) noexcept;

// Reads the file flags (chattr's letters) of the file or directory open as
// `fd` into `flags`: 0, or -1 with errno set (ENOTTY where the system has
// no such flags at all).
int get_flags(int fd, int& flags) noexcept;

// True for an error from get_flags that says the file system keeps no file
// flags, as against a failure to read them.
bool no_flags_here(int error) noexcept;

}  // namespace liczarka::platform::posix
