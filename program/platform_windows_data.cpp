// Windows: the data file and the spill. Files are opened in binary mode
// and the text-file rules are applied here, so they hold whatever the
// runtime's text mode would do: a Ctrl-Z byte ends the data, and CR LF in
// the data needs nothing (both whitespace).
#include "platform.hpp"
#include "windows_io.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <new>
#include <string>

namespace liczarka::platform {

namespace {

using windows::clamp_io;
using windows::last_win32_error;
using windows::to_utf8;
using windows::win32_error;

constexpr unsigned char ctrl_z = 0x1A;

// The bytes before the first Ctrl-Z; `last` when one was found, as the
// text-mode runtime would stop there and report the end of the file.
Transfer cut_at_ctrl_z(const unsigned char* buffer, std::size_t got) noexcept {
  const void* stop = std::memchr(buffer, ctrl_z, got);
  if (stop == nullptr) return {got, 0, false};
  return {static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - buffer), 0, true};
}

}  // namespace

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
  std::wstring name;
  return windows::create_numbered(
      directory + L"liczarka-spill-" + std::to_wstring(::GetCurrentProcessId()) + L"-",
      GENERIC_READ | GENERIC_WRITE, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, name, h);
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
