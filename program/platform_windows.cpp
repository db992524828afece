// Windows: the MinGW-w64 C runtime and Win32. Files are opened in binary
// mode and the text-file rules are applied here, so they hold whatever the
// runtime's text mode would do: a Ctrl-Z byte ends the data, the report's
// lines end in CR LF, and CR LF in the data needs nothing (both whitespace).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include "platform.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <new>
#include <string>

namespace liczarka::platform {

namespace {

constexpr unsigned char ctrl_z = 0x1A;
constexpr int max_temp_attempts = 100;

// The most one _read or _write call may be asked for.
unsigned int clamp_io(std::size_t n) noexcept {
  return n > static_cast<std::size_t>(INT_MAX) ? static_cast<unsigned int>(INT_MAX)
                                               : static_cast<unsigned int>(n);
}

// A Win32 error as platform.hpp wants it: negative, never 0.
int win32_error(DWORD code) noexcept {
  if (code == 0) return EIO;  // failed without saying why
  if (code > static_cast<DWORD>(INT_MAX)) return EIO;
  return -static_cast<int>(code);
}

// The calling thread's last Win32 error, as a platform error code.
int last_win32_error() noexcept { return win32_error(::GetLastError()); }

// The bytes before the first Ctrl-Z; `last` when one was found, as the
// text-mode runtime would stop there and report the end of the file.
Transfer cut_at_ctrl_z(const unsigned char* buffer, std::size_t got) noexcept {
  const void* stop = std::memchr(buffer, ctrl_z, got);
  if (stop == nullptr) return {got, 0, false};
  return {static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - buffer), 0, true};
}

// True when the descriptor is open on a handle the system knows; a closed
// or never-given standard handle fails, as does a stale handle value.
bool usable_descriptor(int fd) noexcept {
  const intptr_t raw = ::_get_osfhandle(fd);
  if (raw == -1 || raw == -2) return false;  // -2: the runtime found no console
  ::SetLastError(NO_ERROR);
  return ::GetFileType(reinterpret_cast<HANDLE>(raw)) != FILE_TYPE_UNKNOWN ||
         ::GetLastError() == NO_ERROR;
}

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

// Text in the code page whoever reads the program's output will decode it
// with: the console's when there is one, the ANSI code page otherwise.
// Written into `out`; returns its length, 0 if it does not fit or cannot be
// had.
std::size_t narrow(const wchar_t* text, int length, std::span<char> out) noexcept {
  UINT page = ::GetConsoleOutputCP();
  if (page == 0) page = CP_ACP;
  const int capacity = out.size() > INT_MAX ? INT_MAX : static_cast<int>(out.size());
  const int n = ::WideCharToMultiByte(page, 0, text, length, out.data(), capacity, nullptr, nullptr);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// UTF-8, the program's own texts, in the output code page, with LF made
// CR LF as every Windows console program's text-mode output ends its lines.
std::string for_output(std::string_view text) {
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  if (lines.size() > static_cast<std::size_t>(INT_MAX)) return lines;
  const int length = static_cast<int>(lines.size());
  const bool ascii = std::all_of(lines.begin(), lines.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || length == 0) return lines;
  const int wide_length = ::MultiByteToWideChar(CP_UTF8, 0, lines.data(), length, nullptr, 0);
  if (wide_length <= 0) return lines;
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, lines.data(), length, wide.data(), wide_length);
  std::string converted(static_cast<std::size_t>(wide_length) * 4, '\0');
  const std::size_t n = narrow(wide.data(), wide_length, converted);
  if (n == 0) return lines;
  converted.resize(n);
  return converted;
}

// Writes all of `text` to descriptor fd in binary mode; returns an error
// code, or 0.
int write_text(int fd, std::string_view text) noexcept {
  try {
    const std::string converted = for_output(text);
    (void)::_setmode(fd, _O_BINARY);
    std::string_view rest = converted;
    while (!rest.empty()) {
      const int n = ::_write(fd, rest.data(), clamp_io(rest.size()));
      if (n < 0) return errno;
      if (n == 0) return EIO;  // no progress and no reason given
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

// UTF-16 as UTF-8 into `out`; returns its length, 0 if it does not fit.
std::size_t to_utf8(const wchar_t* text, int length, std::span<char> out) noexcept {
  const int capacity = out.size() > INT_MAX ? INT_MAX : static_cast<int>(out.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), capacity, nullptr, nullptr);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// The system's message for a Win32 error, in the user's language, on one
// line without the final period, so it reads like the C runtime's texts;
// written into `out` as UTF-8.
std::string_view win32_text(DWORD code, std::span<char> out) noexcept {
  wchar_t buffer[512];
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = ::FormatMessageW(flags, nullptr, code, 0, buffer, 512, nullptr);
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ' ||
                   buffer[n - 1] == L'.')) {
    --n;
  }
  for (DWORD i = 0; i < n; ++i) {
    if (buffer[i] == L'\r' || buffer[i] == L'\n') buffer[i] = L' ';
  }
  std::size_t length = n > 0 ? to_utf8(buffer, static_cast<int>(n), out) : 0;
  if (length == 0) {
    const int written = std::snprintf(out.data(), out.size(), "Windows error %lu",
                                      static_cast<unsigned long>(code));
    length = written > 0 ? std::min(static_cast<std::size_t>(written), out.size() - 1) : 0;
  }
  return {out.data(), length};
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
// open for writing and for setting its access control list.
int create_temp(const std::wstring& path, std::wstring& temp, HANDLE& h) {
  const std::wstring stem = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-";
  for (int attempt = 0; attempt < max_temp_attempts; ++attempt) {
    temp = stem + std::to_wstring(attempt) + L".tmp";
    h = ::CreateFileW(temp.c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return 0;
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return win32_error(code);
  }
  return win32_error(ERROR_FILE_EXISTS);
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

// Gives the new file the old report's attributes (hidden, system, archive,
// not indexed). Read-only is left out: a read-only report is refused
// before anything is written.
int copy_attributes(DWORD attributes, HANDLE to) noexcept {
  constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO info{};  // zero times: left as they are
  info.FileAttributes = (attributes & kept) != 0 ? attributes & kept : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(to, FileBasicInfo, &info, sizeof info) ? 0
                                                                             : last_win32_error();
}

// Writes all of `content` at the handle's position; returns an error code.
int write_whole(HANDLE h, std::string_view content) noexcept {
  while (!content.empty()) {
    const DWORD chunk = content.size() > (DWORD{1} << 30) ? (DWORD{1} << 30)
                                                          : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!::WriteFile(h, content.data(), chunk, &written, nullptr)) return last_win32_error();
    if (written == 0) return win32_error(ERROR_WRITE_FAULT);  // would loop for ever
    content.remove_prefix(written);
  }
  return 0;
}

// Writes all of `content` and flushes it to the disk; returns the first
// error.
int fill(HANDLE h, std::string_view content) noexcept {
  if (const int error = write_whole(h, content)) return error;
  return ::FlushFileBuffers(h) ? 0 : last_win32_error();
}

// Prepares, writes, flushes and closes the new file; returns the first
// error.
int fill_and_close(HANDLE h, const Target& target, std::string_view content) {
  int error = 0;
  if (target.exists) {
    error = copy_access(target.path, h);
    if (error == 0) error = copy_attributes(target.attributes, h);
  }
  if (error == 0) error = fill(h, content);
  if (!::CloseHandle(h) && error == 0) error = last_win32_error();
  return error;
}

// Writes the report through `h`, open on the old report itself: whole at
// offset 0, cut to its length, flushed. The old report is lost only if
// this write fails.
int write_in_place(HANDLE h, std::string_view content) noexcept {
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return last_win32_error();
  if (const int error = write_whole(h, content)) return error;
  if (!::SetEndOfFile(h)) return last_win32_error();
  return ::FlushFileBuffers(h) ? 0 : last_win32_error();
}

// Opens the old report for writing, as a plain open would, so it is
// refused where that open is refused (a read-only file, a file the user
// may not write). A report with other hard links is written in place
// through that handle, since a new file would leave them the old report;
// `written` says so. Returns an error code.
int open_old_report(const Target& target, std::string_view content, bool& written) {
  written = false;
  // Windows refuses to open a read-only file for writing whoever asks;
  // said here too, as not every system that runs this program checks it
  // for every user.
  if ((target.attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (target.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return win32_error(ERROR_ACCESS_DENIED);
  }
  const HANDLE h = ::CreateFileW(target.path.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return refine_access_denied(last_win32_error(), target.path.c_str());
  BY_HANDLE_FILE_INFORMATION info{};
  int error = ::GetFileInformationByHandle(h, &info) ? 0 : last_win32_error();
  if (error == 0 && info.nNumberOfLinks > 1) {
    error = write_in_place(h, content);
    written = true;
  }
  if (!::CloseHandle(h) && error == 0) error = last_win32_error();
  return error;
}

// write_report_file for a path with no link left to follow.
int replace_path(const Target& target, std::string_view content) {
  if (target.exists) {
    bool written = false;
    const int error = open_old_report(target, content, written);
    if (error != 0 || written) return error;
  }
  const std::wstring& path = target.path;
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (const int error = create_temp(path, temp, h)) return refine_access_denied(error, path.c_str());
  int error = fill_and_close(h, target, content);
  if (error == 0 &&
      !::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = refine_access_denied(last_win32_error(), path.c_str());
  }
  if (error != 0) ::DeleteFileW(temp.c_str());
  return error;
}

}  // namespace

std::string_view line_break() noexcept { return "\r\n"; }

void prepare_process() noexcept {
  // The runtime keeps descriptors 0..2 taken even without a console, but
  // one may hold no handle or a stale handle value that a file opened
  // later could receive; such a descriptor is pointed at NUL instead.
  for (int fd = 0; fd <= 2; ++fd) {
    if (usable_descriptor(fd)) continue;
    const int nul = ::_open("NUL", _O_RDWR | _O_BINARY | _O_NOINHERIT);
    if (nul < 0) std::_Exit(1);
    if (nul != fd) {
      if (::_dup2(nul, fd) != 0) std::_Exit(1);
      ::_close(nul);
    }
  }
}

Language message_language() noexcept {
  // The user's interface language, which FormatMessageW follows too.
  return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_POLISH ? Language::polish
                                                                     : Language::english;
}

std::string_view error_text(int code, std::span<char> scratch, Language language) noexcept {
  if (code < 0) return win32_text(static_cast<DWORD>(-static_cast<long long>(code)), scratch);
  // The C runtime's reasons are English only; po/pl.po has those it gives.
  return translate(std::strerror(code), language);
}

void write_error_line(std::string_view text) noexcept { (void)write_text(2, text); }

int write_output(std::string_view text) noexcept { return write_text(1, text); }

Opened open_input(const char* name) noexcept {
  const int fd = ::_open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT | _O_SEQUENTIAL);
  if (fd >= 0) return {fd, 0};
  const int error = errno;
  const DWORD attributes = ::GetFileAttributesA(name);
  const bool directory =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return {-1, error == EACCES && directory ? EISDIR : error};  // Windows says "access denied"
}

Transfer read_some(int fd, unsigned char* buffer, std::size_t n) noexcept {
  const int got = ::_read(fd, buffer, clamp_io(n));
  if (got < 0) return {0, errno, false};
  return cut_at_ctrl_z(buffer, static_cast<std::size_t>(got));
}

Transfer read_at(int fd, std::uint64_t offset, unsigned char* buffer, std::size_t n) noexcept {
  // Bytes from a Ctrl-Z on are not data here either, though callers only
  // ask for bytes read_some has already returned.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return {0, EOVERFLOW, false};
  const long long here = ::_lseeki64(fd, 0, SEEK_CUR);
  if (here < 0) return {0, errno, false};
  if (::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return {0, errno, false};
  const int got = ::_read(fd, buffer, clamp_io(n));
  const int read_error = got < 0 ? errno : 0;
  // The sequential position must come back, or later reads go astray.
  if (::_lseeki64(fd, here, SEEK_SET) < 0) return {0, read_error != 0 ? read_error : errno, false};
  if (read_error != 0) return {0, read_error, false};
  Transfer t = cut_at_ctrl_z(buffer, static_cast<std::size_t>(got));
  t.last = false;  // only read_some decides where the data ends
  return t;
}

bool can_read_at(int fd) noexcept {
  const intptr_t raw = ::_get_osfhandle(fd);
  return raw != -1 && ::GetFileType(reinterpret_cast<HANDLE>(raw)) == FILE_TYPE_DISK;
}

void close_input(int fd) noexcept { (void)::_close(fd); }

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


// --- The spill --------------------------------------------------------------

namespace {

// The system's temporary directory, ending in a backslash: GetTempPathW
// takes it from TMP, TEMP or USERPROFILE, else the Windows directory.
int temp_directory(std::wstring& directory) {
  DWORD size = MAX_PATH + 1;
  for (;;) {
    directory.assign(size, L'\0');
    const DWORD n = ::GetTempPathW(size, directory.data());
    if (n == 0) return last_win32_error();
    if (n < size) {
      directory.resize(n);
      return 0;
    }
    size = n + 1;  // it grew between the calls
  }
}

HANDLE spill_handle(int fd) noexcept { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// An OVERLAPPED that makes ReadFile and WriteFile on a synchronous handle
// work at `offset`.
OVERLAPPED at_offset(std::uint64_t offset) noexcept {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  return at;
}

// The most one ReadFile or WriteFile call is asked for.
DWORD clamp_transfer(std::size_t n) noexcept {
  constexpr std::size_t most = std::size_t{1} << 30;
  return static_cast<DWORD>(n > most ? most : n);
}

// Creates the spill in `directory` under a name no other file has; the
// system deletes it when its last handle closes, which the end of the
// process does too, however the process ends.
int create_spill(const std::wstring& directory, HANDLE& h) {
  const std::wstring stem =
      directory + L"liczarka-spill-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
  for (int attempt = 0; attempt < max_temp_attempts; ++attempt) {
    const std::wstring name = stem + std::to_wstring(attempt) + L".tmp";
    h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) return 0;
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return win32_error(code);
  }
  return win32_error(ERROR_FILE_EXISTS);
}

}  // namespace

std::string_view spill_directory_name(std::span<char> scratch) noexcept {
  try {
    std::wstring directory;
    if (temp_directory(directory) != 0) return "%TEMP%";
    // Without its final backslash, but for a drive's root ("C:\").
    if (directory.size() > 3 && directory.back() == L'\\') directory.pop_back();
    const std::size_t n = to_utf8(directory.data(), static_cast<int>(directory.size()), scratch);
    return n > 0 ? std::string_view(scratch.data(), n) : std::string_view("%TEMP%");
  } catch (const std::bad_alloc&) {
    return "%TEMP%";
  }
}

Opened open_spill() noexcept {
  try {
    std::wstring directory;
    if (const int error = temp_directory(directory)) return {-1, error};
    HANDLE h = INVALID_HANDLE_VALUE;
    if (const int error = create_spill(directory, h)) return {-1, error};
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) {
      ::CloseHandle(h);
      return {-1, EMFILE};
    }
    return {fd, 0};
  } catch (const std::bad_alloc&) {
    return {-1, ENOMEM};
  }
}

int spill_write_at(int fd, std::uint64_t offset, const unsigned char* p, std::size_t n) noexcept {
  const HANDLE h = spill_handle(fd);
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  while (n > 0) {
    OVERLAPPED at = at_offset(offset);
    DWORD written = 0;
    if (!::WriteFile(h, p, clamp_transfer(n), &written, &at)) return last_win32_error();
    if (written == 0) return EIO;  // no progress and no reason given
    offset += written;
    p += written;
    n -= written;
  }
  return 0;
}

Transfer spill_read_at(int fd, std::uint64_t offset, unsigned char* buffer,
                       std::size_t n) noexcept {
  const HANDLE h = spill_handle(fd);
  if (h == INVALID_HANDLE_VALUE) return {0, EBADF, false};
  OVERLAPPED at = at_offset(offset);
  DWORD got = 0;
  if (!::ReadFile(h, buffer, clamp_transfer(n), &got, &at)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF) return {0, 0, false};
    return {0, win32_error(code), false};
  }
  return {got, 0, false};
}

void close_spill(int fd) noexcept { (void)::_close(fd); }

}  // namespace liczarka::platform
