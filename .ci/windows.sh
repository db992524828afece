#!/usr/bin/env bash
# Continuous integration for the Windows console program, run as root in a
# fresh clone on a Debian 12 machine: both MinGW-w64 builds with warnings
# as errors, the 64-bit test suite under Wine, and the two .zip packages.
# 32-bit Windows executables cannot run on these machines, so windows-x86
# is built (tests included, to prove they compile) but not run.
source "$(dirname "$0")/common.sh"

# no_foreign_dlls OBJDUMP EXE: the program needs no DLL beyond those every
# Windows has (no MinGW runtime DLL), so it runs from a bare folder.
no_foreign_dlls() {
  local dlls
  dlls=$("$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p')
  echo "$2 imports: $(echo "$dlls" | tr '\n' ' ')"
  [ -n "$dlls" ] || { echo "no imports found in $2" >&2; return 1; }
  if echo "$dlls" | grep -viqE '^(kernel32|msvcrt|advapi32|user32|ntdll|ws2_32|shell32|bcrypt)\.dll$'; then
    echo "$2 needs a DLL that is not part of Windows" >&2
    return 1
  fi
}

# package_holds PRESET: the preset's .zip holds the program and the two
# manual pages.
package_holds() {
  local zip listing
  zip=$(ls "build/$1"/liczarka-*-"$1".zip)
  listing=$(cmake -E tar tf "$zip")
  echo "$zip:"
  echo "$listing"
  echo "$listing" | grep -q '/bin/liczarka\.exe$' || { echo "no liczarka.exe in $zip" >&2; return 1; }
  echo "$listing" | grep -q '/share/man/man1/liczarka\.1$' || { echo "no manual page in $zip" >&2; return 1; }
  echo "$listing" | grep -q '/share/man/pl/man1/liczarka\.1$' || { echo "no Polish manual page in $zip" >&2; return 1; }
  [ "$(echo "$listing" | grep -vc '/$')" -eq 3 ] || { echo "$zip holds more than the program and its manuals" >&2; return 1; }
}

step "install the cross compilers, Wine and the GoogleTest sources"
bounded 600 apt-get update
bounded 1200 apt-get install -y g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 googletest \
  cmake ninja-build

step "64-bit Windows: build"
bounded 900 cmake --preset windows-x64 -DLICZARKA_WERROR=ON
bounded 900 cmake --build --preset windows-x64
no_foreign_dlls x86_64-w64-mingw32-objdump build/windows-x64/program/liczarka.exe

step "32-bit Windows: build only"
bounded 900 cmake --preset windows-x86 -DLICZARKA_WERROR=ON
bounded 900 cmake --build --preset windows-x86
no_foreign_dlls i686-w64-mingw32-objdump build/windows-x86/program/liczarka.exe

step "64-bit Windows: every test under Wine"
# The test preset runs Wine with this prefix; creating it takes a while, so
# it is made once here rather than by the first tests at the same time.
export WINEPREFIX=$PWD/build/windows-x64/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
bounded 300 /usr/lib/wine/wine64 wineboot --init
bounded 300 /usr/lib/wine/wineserver -w
# One Wine session for the whole run: left to itself, the server exits
# whenever no Wine process is left, and a test starting just then can lose
# its connection ("recvmsg: Connection reset by peer") before it runs at
# all. A console reading a FIFO that this shell holds open keeps the
# session. The server and its background services are started by the
# console or by `cmd /c exit`, both with output on /dev/null, so they never
# hold a test's output pipe or this script's.
keep_open=build/windows-x64/wine-session.fifo
rm -f "$keep_open"
mkfifo "$keep_open"
# Nothing Wine starts may inherit this shell's end of the FIFO: a server
# started with it holds it open forever, the console never reads the end
# of its input, and the script never ends. So the commands below close it,
# and the session is ended by `wineserver -k`, not by end of input alone.
/usr/lib/wine/wine64 cmd <"$keep_open" >/dev/null 2>&1 &
keeper=$!
exec {session}>"$keep_open"
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 {session}>&-
status=0
bounded 1200 ctest --preset windows-x64 {session}>&- || status=$?
exec {session}>&-
/usr/lib/wine/wineserver -k || true
wait "$keeper" || true
trap - EXIT
rm -f "$keep_open"
[ "$status" -eq 0 ]

step "Windows packages"
for preset in windows-x64 windows-x86; do
  rm -f build/$preset/liczarka-*.zip
  (cd build/$preset && bounded 300 cpack)
  package_holds $preset
done
