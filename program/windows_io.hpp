// Helpers shared by the Windows platform files: Win32 errors as the
// platform's error codes, text in UTF-8, whole writes, files made under a
// fresh temporary name, and console events held over a step.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace liczarka::platform::windows {

// The most one _read or _write call may be asked for.
inline unsigned int clamp_io(std::size_t n) noexcept {
  return n > static_cast<std::size_t>(INT_MAX) ? static_cast<unsigned int>(INT_MAX)
                                               : static_cast<unsigned int>(n);
}

// A Win32 error as platform.hpp wants it: negative, never 0.
inline int win32_error(DWORD code) noexcept {
  if (code == 0) return EIO;  // failed without saying why
  if (code > static_cast<DWORD>(INT_MAX)) return EIO;
  return -static_cast<int>(code);
}

// The calling thread's last Win32 error, as a platform error code.
inline int last_win32_error() noexcept { return win32_error(::GetLastError()); }

// UTF-16 as UTF-8 into `out`; returns its length, 0 if it does not fit.
inline std::size_t to_utf8(const wchar_t* text, int length, std::span<char> out) noexcept {
  const int capacity = out.size() > INT_MAX ? INT_MAX : static_cast<int>(out.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), capacity, nullptr, nullptr);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Writes all of `content` at the handle's position; returns an error code.
inline int write_whole(HANDLE h, std::string_view content) noexcept {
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

// Creates a file under a name no file had: `stem`, a number and ".tmp",
// the numbers tried in turn, up to 100 before the directory is deemed full
// of them. `access` and `attributes` as CreateFileW takes them; the file
// is shared with no one. Fills `name` and `h`; returns an error code.
inline int create_numbered(const std::wstring& stem, DWORD access, DWORD attributes,
                           std::wstring& name, HANDLE& h) {
  constexpr int max_attempts = 100;
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    name = stem + std::to_wstring(attempt) + L".tmp";
    h = ::CreateFileW(name.c_str(), access, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (h != INVALID_HANDLE_VALUE) return 0;
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return win32_error(code);
  }
  return win32_error(ERROR_FILE_EXISTS);
}

// While one lives, Ctrl-C, Ctrl-Break and the console window's close are
// held and the program goes on; when it is destroyed, an event that came
// meanwhile ends the process, as the system would have ended it at once.
// For a step that must not be cut in two; one at a time, on the main
// thread. (platform_windows.cpp)
class HeldConsoleEvents {
 public:
  HeldConsoleEvents() noexcept;
  ~HeldConsoleEvents();
  HeldConsoleEvents(const HeldConsoleEvents&) = delete;
  HeldConsoleEvents& operator=(const HeldConsoleEvents&) = delete;
};

}  // namespace liczarka::platform::windows
