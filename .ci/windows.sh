#!/usr/bin/env bash
# Continuous integration for the Windows console program, run as root in a
# fresh clone on a Debian 12 machine: both MinGW-w64 builds with warnings
# as errors, each test suite under Wine (the 64-bit one under wine64, the
# 32-bit one under Wine's 32-bit loader from the i386 multiarch packages),
# and the two .zip packages, whose programs run under Wine too.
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
# manual pages, and the page when there is a built one ($page).
package_holds() {
  local zip listing
  zip=$(ls "build/$1"/liczarka-*-"$1".zip)
  listing=$(cmake -E tar tf "$zip")
  echo "$zip:"
  echo "$listing"
  echo "$listing" | grep -q '/bin/liczarka\.exe$' || { echo "no liczarka.exe in $zip" >&2; return 1; }
  echo "$listing" | grep -q '/share/man/man1/liczarka\.1$' || { echo "no manual page in $zip" >&2; return 1; }
  echo "$listing" | grep -q '/share/man/pl/man1/liczarka\.1$' || { echo "no Polish manual page in $zip" >&2; return 1; }
  local files=3
  if [ -n "$page" ]; then
    files=4
    echo "$listing" | grep -q '/share/doc/liczarka/liczarka\.html$' || { echo "no page in $zip" >&2; return 1; }
  fi
  [ "$(echo "$listing" | grep -vc '/$')" -eq $files ] || { echo "$zip holds more than the program, its manuals and the page" >&2; return 1; }
}

# wine_suite PRESET LOADER: the preset's whole test suite under Wine, its
# programs started by LOADER (/usr/lib/wine/wine64, or the 32-bit
# /usr/lib/wine/wine), in a fresh prefix in the build directory, which the
# test preset names.
wine_suite() {
  local preset=$1 loader=$2 keep_open keeper session status=0
  # The test preset runs Wine with this prefix; creating it takes a while,
  # so it is made once here rather than by the first tests at the same time.
  export WINEPREFIX=$PWD/build/$preset/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  rm -rf "$WINEPREFIX"
  bounded 300 /usr/lib/wine/wine64 wineboot --init
  bounded 300 /usr/lib/wine/wineserver -w
  # One Wine session for the whole run: left to itself, the server exits
  # whenever no Wine process is left, and a test starting just then can
  # lose its connection ("recvmsg: Connection reset by peer") before it
  # runs at all. A console reading a FIFO that this shell holds open keeps
  # the session. The server and its background services are started by the
  # console or by `cmd /c exit`, both with output on /dev/null, so they
  # never hold a test's output pipe or this script's.
  keep_open=build/$preset/wine-session.fifo
  rm -f "$keep_open"
  mkfifo "$keep_open"
  # Nothing Wine starts may inherit this shell's end of the FIFO: a server
  # started with it holds it open forever, the console never reads the end
  # of its input, and the script never ends. So the commands below close
  # it, and the session is ended by `wineserver -k`, not by end of input
  # alone.
  /usr/lib/wine/wine64 cmd <"$keep_open" >/dev/null 2>&1 &
  keeper=$!
  exec {session}>"$keep_open"
  trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
  "$loader" cmd /c exit </dev/null >/dev/null 2>&1 {session}>&-
  bounded 1200 ctest --preset "$preset" {session}>&- || status=$?
  exec {session}>&-
  /usr/lib/wine/wineserver -k || true
  wait "$keeper" || true
  trap - EXIT
  rm -f "$keep_open"
  return "$status"
}

# package_runs PRESET LOADER: the program unpacked from the preset's .zip,
# run under Wine's LOADER in a folder of its own, writes the example's
# report as the reference model (the build's own, under Wine too) reads it.
package_runs() {
  local preset=$1 loader=$2 zip dir=$PWD/build/$1/zip-check status=0
  zip=$(ls "$PWD/build/$preset"/liczarka-*-"$preset".zip)
  rm -rf "$dir"
  mkdir -p "$dir/unpacked" "$dir/run"
  (cd "$dir/unpacked" && cmake -E tar xf "$zip")
  cp example/dane.txt "$dir/run/"
  export WINEPREFIX=$PWD/build/$preset/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  (cd "$dir/run" && bounded 300 "$loader" "$dir"/unpacked/*/bin/liczarka.exe) || status=$?
  bounded 300 "$loader" "build/$preset/tests/liczarka_model.exe" example/dane.txt "$dir/expected" \
    --crlf --ctrl-z || status=$?
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ "$status" -eq 0 ] || { echo "the packed $preset program or the model failed: $status" >&2; return 1; }
  cmp "$dir/run/wyniki.txt" "$dir/expected" ||
    { echo "the packed $preset program's report differs from the model's" >&2; return 1; }
  echo "$zip: the packed program on the example: $(tr -d '\r' <"$dir/run/wyniki.txt" | tr '\t\n' ' /')"
}

step "install the cross compilers, Wine (64-bit, and 32-bit from i386) and the GoogleTest sources"
dpkg --add-architecture i386
bounded 600 apt-get update
# The console cases run the program on a terminal of its own with script
# (bsdutils, always there); the stopped report's case traces Wine with
# strace and finds the traced program with pgrep (procps).
bounded 1200 apt-get install -y g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 wine32:i386 \
  googletest cmake ninja-build strace procps

step "64-bit Windows: build"
bounded 900 cmake --preset windows-x64 -DLICZARKA_WERROR=ON
bounded 900 cmake --build --preset windows-x64
no_foreign_dlls x86_64-w64-mingw32-objdump build/windows-x64/program/liczarka.exe

step "32-bit Windows: build"
bounded 900 cmake --preset windows-x86 -DLICZARKA_WERROR=ON
bounded 900 cmake --build --preset windows-x86
no_foreign_dlls i686-w64-mingw32-objdump build/windows-x86/program/liczarka.exe

step "64-bit Windows: every test under Wine"
wine_suite windows-x64 /usr/lib/wine/wine64

step "32-bit Windows: every test under Wine's 32-bit loader"
# Wine's 32-bit loader is itself a 32-bit Linux program: it needs a kernel
# that runs those (IA-32 emulation, as Debian's amd64 kernels have). A
# virtual machine without it cannot test this build at all, and says so.
if [ -n "$(cmake/run-i386.sh --runner)" ]; then
  echo "NOT RUN: this machine's kernel cannot run 32-bit x86 programs, so neither can Wine's 32-bit loader"
else
  wine_suite windows-x86 /usr/lib/wine/wine
fi

step "Windows packages"
# The page goes in too when .ci/web_build.sh has built it.
page=""
[ -f build/web/liczarka.html ] && page=$PWD/build/web/liczarka.html
for preset in windows-x64 windows-x86; do
  rm -f build/$preset/liczarka-*.zip
  [ -z "$page" ] || bounded 300 cmake --preset $preset -DLICZARKA_WEB_PAGE="$page"
  (cd build/$preset && bounded 300 cpack)
  package_holds $preset
done
package_runs windows-x64 /usr/lib/wine/wine64
if [ -z "$(cmake/run-i386.sh --runner)" ]; then
  package_runs windows-x86 /usr/lib/wine/wine
else
  echo "NOT RUN: the windows-x86 package's program, for want of a kernel that runs 32-bit x86 programs"
fi
