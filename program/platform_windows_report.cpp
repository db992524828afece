// Windows: the report. It is reached as a plain open for writing reaches
// it (a symbolic link is followed) and refused where that open is refused;
// a report with other hard links, or with attributes a new file would not
// be given, is written in place through it; any other is replaced by a new
// file beside it that carries its attributes and access control list and
// is renamed over it once complete and flushed. Replacing is never a
// condition: whatever stops it (no room, a folder that takes no new file,
// an attribute or access list that cannot be given, a rename refused
// because another program has the report open) the report is written in
// place instead, as a plain write would write it. Until that rename the
// new file is deleted with its handle, and console events wait for the
// step to end, so a run that is stopped leaves no file of its own; they
// wait for a write in place too. Its lines end in CR LF, as text-mode
// output would end them.
#include "platform.hpp"
#include "windows_io.hpp"
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace liczarka::platform {

namespace {

using windows::last_win32_error;
using windows::win32_error;
using windows::write_whole;

// True when `path` names an existing directory.
bool is_directory(const wchar_t* path) noexcept {
  const DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows refuses to open or replace a directory as a file with "access
// denied"; the plain reason is more use to whoever reads the message.
int refine_access_denied(int error, const wchar_t* path) noexcept {
  return error == win32_error(ERROR_ACCESS_DENIED) && is_directory(path) ? EISDIR : error;
}

// The name in the ANSI code page, as the runtime's narrow functions read it.
int widen(const char* name, std::wstring& wide) {
  const int n = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (n <= 0) return last_win32_error();
  wide.assign(static_cast<std::size_t>(n), L'\0');
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide.data(), n) != n) {
    return last_win32_error();
  }
  wide.resize(static_cast<std::size_t>(n - 1));
  return 0;
}

// The file a plain open of a name would write to, once a symbolic link is
// followed, and what is there now.
struct Target {
  std::wstring path;
  bool exists = false;
  DWORD attributes = 0;
};

// Attributes of `path`; only "not found" means there is no file, any other
// failure to look is an error, as the new report would otherwise lose the
// old one's attributes and access control list.
int look_at(Target& target) noexcept {
  target.attributes = ::GetFileAttributesW(target.path.c_str());
  target.exists = target.attributes != INVALID_FILE_ATTRIBUTES;
  if (target.exists) return 0;
  const DWORD code = ::GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : win32_error(code);
}

// Follows a symbolic link at `path` to its target. Fills `target`; returns
// an error code.
int resolve_target(const std::wstring& path, Target& target) {
  target.path = path;
  if (const int error = look_at(target)) return error;
  if (!target.exists || (target.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  const HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_win32_error();
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD n = ::GetFinalPathNameByHandleW(h, nullptr, 0, flags);
  int error = n == 0 ? last_win32_error() : 0;
  if (error == 0) {
    target.path.assign(n, L'\0');
    n = ::GetFinalPathNameByHandleW(h, target.path.data(), n, flags);
    if (n == 0 || n >= target.path.size()) error = n == 0 ? last_win32_error() : EIO;
    target.path.resize(n);
  }
  ::CloseHandle(h);
  return error != 0 ? error : look_at(target);
}

// Creates a new file beside `path` that no other file had the name of,
// open for writing, for setting its access control list and for being
// renamed or deleted through the handle.
int create_temp(const std::wstring& path, std::wstring& temp, HANDLE& h) {
  return windows::create_numbered(path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-",
                                  GENERIC_WRITE | WRITE_DAC | DELETE, FILE_ATTRIBUTE_NORMAL, temp, h);
}

// Gives the new file the old report's access control list, inherited
// entries inherited again and a protected list kept protected, so the new
// report is readable by exactly whom the old one was.
int copy_access(const std::wstring& from, HANDLE to) noexcept {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = ::GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return win32_error(code);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    code = ::GetLastError();
  } else {
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                         ? PROTECTED_DACL_SECURITY_INFORMATION
                                         : UNPROTECTED_DACL_SECURITY_INFORMATION);
    code = ::SetSecurityInfo(to, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
  }
  ::LocalFree(descriptor);
  return code == ERROR_SUCCESS ? 0 : win32_error(code);
}

// The attributes a new file is given as the old report has them. Read-only
// is refused before anything is written, and a folder or a link is never
// the file written; any other attribute (compressed, encrypted, sparse,
// offline, integrity and the like) a plain write keeps and a new file
// would not get, so such a report is written in place.
constexpr DWORD carried_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD never_written = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY |
                                FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL;

bool all_carried(DWORD attributes) noexcept {
  return (attributes & ~(carried_attributes | never_written)) == 0;
}

// Gives the new file the old report's attributes (hidden, system, archive,
// not indexed).
int copy_attributes(DWORD attributes, HANDLE to) noexcept {
  constexpr DWORD kept = carried_attributes;
  FILE_BASIC_INFO info{};  // zero times: left as they are
  info.FileAttributes = (attributes & kept) != 0 ? attributes & kept : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(to, FileBasicInfo, &info, sizeof info) ? 0
                                                                             : last_win32_error();
}

// Writes all of `content` and flushes it to the disk; returns the first
// error.
int fill(HANDLE h, std::string_view content) noexcept {
  if (const int error = write_whole(h, content)) return error;
  return ::FlushFileBuffers(h) ? 0 : last_win32_error();
}

// Gives the new file what it keeps of the old report, then writes and
// flushes it; returns the first error.
int prepare_and_fill(HANDLE h, const Target& target, std::string_view content) {
  if (target.exists) {
    if (const int error = copy_access(target.path, h)) return error;
    if (const int error = copy_attributes(target.attributes, h)) return error;
  }
  return fill(h, content);
}

// Marks the file open as `h` to be deleted when its last handle closes,
// which the end of the process does however it ends, or takes the mark
// back; false where the system refuses. (FILE_FLAG_DELETE_ON_CLOSE could
// not be taken back before the rename: only FileDispositionInfoEx, which
// older systems and Wine lack, clears it.)
bool delete_on_close(HANDLE h, bool on) noexcept {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Renames the file open as `h` to `path` (relative to the working
// directory, or absolute), over a file of that name; returns an error
// code. Through the handle, which nothing else may open meanwhile.
int rename_open_file(HANDLE h, const std::wstring& path) noexcept {
  const std::size_t name_bytes = path.size() * sizeof(wchar_t);
  if (name_bytes > MAXDWORD - sizeof(FILE_RENAME_INFO)) return win32_error(ERROR_FILENAME_EXCED_RANGE);
  const std::size_t at = offsetof(FILE_RENAME_INFO, FileName);
  const std::size_t size = std::max(sizeof(FILE_RENAME_INFO), at + name_bytes + sizeof(wchar_t));
  try {
    std::vector<unsigned char> buffer(size, 0);
    auto* info = new (buffer.data()) FILE_RENAME_INFO{};
    info->ReplaceIfExists = TRUE;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(buffer.data() + at, path.c_str(), name_bytes);  // its NUL is already there
    return ::SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(size))
               ? 0
               : last_win32_error();
  } catch (const std::bad_alloc&) {
    return ENOMEM;  // the caller removes the file, which is not marked any more
  }
}

// Writes the report through `h`, open on the old report itself, as a
// plain write does: cut to nothing, then the report written from offset 0
// and flushed; then closes `h`, a close that is part of the write. A
// Ctrl-C or a closed window waits until it is done; a process ended
// outright leaves the old report, an empty file or the new report, never
// new bytes before old ones. The old report is lost only if this write
// fails.
int write_in_place(HANDLE h, std::string_view content) noexcept {
  const windows::HeldConsoleEvents held;
  int error = 0;
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) error = last_win32_error();
  if (error == 0 && !::SetEndOfFile(h)) error = last_win32_error();
  if (error == 0) error = write_whole(h, content);
  if (error == 0 && !::FlushFileBuffers(h)) error = last_win32_error();
  if (!::CloseHandle(h) && error == 0) error = last_win32_error();
  return error;
}

// The old report, open for writing, until it is written in place or
// closed. Closing it before anything went through it cannot lose anything,
// so that close cannot fail the run: a plain write would not have failed
// there.
class OldReport {
 public:
  OldReport() noexcept = default;
  OldReport(const OldReport&) = delete;
  OldReport& operator=(const OldReport&) = delete;
  ~OldReport() { close(); }

  HANDLE& handle() noexcept { return h_; }
  bool open() const noexcept { return h_ != INVALID_HANDLE_VALUE; }
  void close() noexcept {
    if (open()) (void)::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }
  // Writes the report in place through it (write_in_place).
  int write(std::string_view content) noexcept {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return write_in_place(h, content);
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Opens the old report for writing as `old`, as a plain open would, so it
// is refused where that open is refused (a read-only file, a file the user
// may not write). Returns an error code.
int open_old_report(const Target& target, OldReport& old) noexcept {
  // Windows refuses to open a read-only file for writing whoever asks;
  // said here too, as not every system that runs this program checks it
  // for every user.
  if ((target.attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (target.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return win32_error(ERROR_ACCESS_DENIED);
  }
  old.handle() = ::CreateFileW(target.path.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return old.open() ? 0 : refine_access_denied(last_win32_error(), target.path.c_str());
}

// Makes the new report beside `target` under a temporary name, gives it
// what it keeps of the old report, fills and flushes it, then closes `old`
// (Windows renames nothing over an open file) and renames the new file
// over the report. On failure the new file is removed, and `old`, if it is
// still open, stays open.
int write_new(const Target& target, std::string_view content, OldReport& old) {
  const std::wstring& path = target.path;
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  // From the new file's name until its rename or removal, a Ctrl-C or a
  // closed window waits for the step to end; a killed process leaves
  // nothing, as the file is deleted with its handle until the rename
  // (the mark is taken back just before it).
  const windows::HeldConsoleEvents held;
  if (const int error = create_temp(path, temp, h)) return refine_access_denied(error, path.c_str());
  const bool marked = delete_on_close(h, true);
  int error = prepare_and_fill(h, target, content);
  if (error == 0) old.close();
  if (error == 0 && marked && !delete_on_close(h, false)) error = last_win32_error();
  if (error == 0) error = refine_access_denied(rename_open_file(h, path), path.c_str());
  if (error != 0 && !delete_on_close(h, true)) {
    ::CloseHandle(h);
    ::DeleteFileW(temp.c_str());
    return error;
  }
  // After a failure this close deletes the marked file. After the rename
  // the report stands and is flushed: a failing close cannot take it
  // back, so it cannot fail the run.
  (void)::CloseHandle(h);
  return error;
}

// write_report_file for a path with no link left to follow. The old report
// is opened first, as a plain open would open it, and kept open: a report
// with other hard links is written in place through it, since a new file
// would leave them the old report, and so is one with an attribute a new
// file would not get. Where making, filling or renaming the new file
// fails for any reason, the old report is written in place too, as a
// plain write would have written it. That costs the one step: a reader
// may see the report empty or half written.
int replace_path(const Target& target, std::string_view content) {
  OldReport old;
  if (target.exists) {
    if (const int error = open_old_report(target, old)) return error;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(old.handle(), &info)) return last_win32_error();
    if (info.nNumberOfLinks > 1 || !all_carried(info.dwFileAttributes)) return old.write(content);
  }
  const int error = write_new(target, content, old);
  if (error == 0 || !target.exists) return error;
  // The old report was closed for the rename, if it came to that, and is
  // opened again as a plain write would open it now.
  if (!old.open()) {
    if (const int reopened = open_old_report(target, old)) return reopened;
  }
  return old.write(content);
}

}  // namespace

int write_report_file(const char* name, std::string_view content) noexcept {
  try {
    std::wstring path;
    if (const int error = widen(name, path)) return error;
    Target target;
    if (const int error = resolve_target(path, target)) return error;
    return replace_path(target, content);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

}  // namespace liczarka::platform
