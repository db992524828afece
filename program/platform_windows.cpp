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

#include "platform.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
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

// Text in the code page whoever reads standard error will decode it with:
// the console's when there is one, the ANSI code page otherwise.
std::string narrow(const wchar_t* text, int length) {
  UINT page = ::GetConsoleOutputCP();
  if (page == 0) page = CP_ACP;
  const int n = ::WideCharToMultiByte(page, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(page, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

// The system's message for a Win32 error, on one line without the final
// period, so it reads like the C runtime's texts.
std::string win32_text(DWORD code) {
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
  std::string text = n > 0 ? narrow(buffer, static_cast<int>(n)) : std::string();
  return text.empty() ? "Windows error " + std::to_string(code) : text;
}

// The file a plain open of `path` would write to: a symbolic link is
// followed to its target. Fills `target`; returns an error code.
int follow_link(const std::wstring& path, std::wstring& target) {
  target = path;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return 0;
  }
  const HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_win32_error();
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD n = ::GetFinalPathNameByHandleW(h, nullptr, 0, flags);
  int error = n == 0 ? last_win32_error() : 0;
  if (error == 0) {
    target.assign(n, L'\0');
    n = ::GetFinalPathNameByHandleW(h, target.data(), n, flags);
    if (n == 0 || n >= target.size()) error = n == 0 ? last_win32_error() : EIO;
    target.resize(n);
  }
  ::CloseHandle(h);
  return error;
}

// Creates a new file beside `path` that no other file had the name of.
int create_temp(const std::wstring& path, std::wstring& temp, HANDLE& h) {
  const std::wstring stem = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-";
  for (int attempt = 0; attempt < max_temp_attempts; ++attempt) {
    temp = stem + std::to_wstring(attempt) + L".tmp";
    h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    if (h != INVALID_HANDLE_VALUE) return 0;
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return win32_error(code);
  }
  return win32_error(ERROR_FILE_EXISTS);
}

// Writes all of `content`, flushes it to the disk and closes the handle;
// returns the first error.
int fill_and_close(HANDLE h, std::string_view content) noexcept {
  int error = 0;
  while (error == 0 && !content.empty()) {
    const DWORD chunk = content.size() > (DWORD{1} << 30) ? (DWORD{1} << 30)
                                                          : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!::WriteFile(h, content.data(), chunk, &written, nullptr)) error = last_win32_error();
    content.remove_prefix(written);
  }
  if (error == 0 && !::FlushFileBuffers(h)) error = last_win32_error();
  if (!::CloseHandle(h) && error == 0) error = last_win32_error();
  return error;
}

// replace_file for a path with no link left to follow.
int replace_path(const std::wstring& path, std::string_view content) {
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (const int error = create_temp(path, temp, h)) return refine_access_denied(error, path.c_str());
  int error = fill_and_close(h, content);
  if (error == 0 &&
      !::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = refine_access_denied(last_win32_error(), path.c_str());
  }
  if (error != 0) ::DeleteFileW(temp.c_str());
  return error;
}

}  // namespace

std::string_view line_break() noexcept { return "\r\n"; }

void guard_standard_streams() noexcept {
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

std::string error_text(int code) {
  if (code < 0) return win32_text(static_cast<DWORD>(-static_cast<long long>(code)));
  return std::strerror(code);
}

void write_error_line(std::string_view text) noexcept {
  // Binary mode and CR LF written out, as every Windows console program's
  // text-mode standard error would end its lines.
  try {
    std::string line;
    for (const char c : text) {
      if (c == '\n') line += '\r';
      line += c;
    }
    (void)::_setmode(2, _O_BINARY);
    std::string_view rest = line;
    while (!rest.empty()) {
      const int n = ::_write(2, rest.data(), clamp_io(rest.size()));
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    // Nowhere to report it.
  }
}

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

int replace_file(const char* name, std::string_view content) noexcept {
  try {
    std::wstring path;
    if (const int error = widen(name, path)) return error;
    std::wstring target;
    if (const int error = follow_link(path, target)) return error;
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
