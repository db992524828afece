#!/usr/bin/env bash
# Continuous integration for Linux on other processors, run as root in a
# fresh clone on a Debian 12 x86-64 machine: 64-bit ARM (with its NEON
# table), big-endian IBM Z (the portable scan), 32-bit x86 (SSE2 and AVX2,
# as on x86-64) and 32-bit ARM, hard-float (the portable scan) are
# cross-built with warnings as errors and statically linked, their whole
# test suites run under qemu-user (32-bit x86 natively where the kernel can
# run it), and their Debian packages are made and checked for their
# architecture. Each step is bounded in time, so a hang under the emulator
# fails with its output rather than never reporting.
source "$(dirname "$0")/common.sh"

# deb_works PRESET ARCH MACHINE: the preset's .deb is for ARCH and holds a
# static program for MACHINE (as `file` names it) that, run under the
# emulator, writes the same report for the example as the reference model.
deb_works() {
  local deb dir=build/$1/deb-check runner kind
  deb=$(ls "build/$1"/liczarka_*_"$2".deb)
  dpkg-deb --info "$deb"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$2" ] || { echo "$deb is not for $2" >&2; return 1; }
  dpkg-deb --contents "$deb"
  rm -rf "$dir"
  mkdir -p "$dir/run"
  dpkg-deb --extract "$deb" "$dir/root"
  kind=$(file "$dir/root/usr/bin/liczarka")
  echo "$kind"
  grep -q "$3.*statically linked" <<<"$kind" ||
    { echo "the $2 package holds no static program for $3" >&2; return 1; }
  runner=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "build/$1/CMakeCache.txt")
  cp example/dane.txt "$dir/run/"
  (cd "$dir/run" && timeout 60 "$runner" ../root/usr/bin/liczarka)
  timeout 60 "$runner" "build/$1/tests/liczarka_model" example/dane.txt "$dir/expected"
  cmp "$dir/run/wyniki.txt" "$dir/expected" ||
    { echo "the packed $2 program's report differs from the model's" >&2; return 1; }
}

step "install the cross compilers, qemu-user and the GoogleTest sources"
bounded 600 apt-get update
bounded 1200 apt-get install -y --no-install-recommends g++-aarch64-linux-gnu g++-s390x-linux-gnu \
  g++-i686-linux-gnu g++-arm-linux-gnueabihf qemu-user googletest cmake ninja-build file

step "the Polish locales, for the message cases under qemu"
# The little-endian programs (ARM, i386) read this machine's locale
# archive; for big-endian IBM Z the cases make the locales again for that
# byte order with localedef, from the sources in the locales package. The
# C library's Polish catalogue (libc-l10n) serves all of them.
bounded 600 apt-get install -y --no-install-recommends locales libc-l10n
bash .ci/polish_locales.sh

for target in aarch64:arm64:'ARM aarch64' s390x:s390x:'IBM S/390' \
              i386:i386:'Intel 80386' armhf:armhf:'ARM, EABI5'; do
  IFS=: read -r processor arch machine <<<"$target"
  preset=linux-$processor

  step "$preset: build"
  bounded 900 cmake --preset "$preset" -DLICZARKA_WERROR=ON
  bounded 900 cmake --build --preset "$preset"

  runner=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "build/$preset/CMakeCache.txt")
  [ "$preset" = linux-i386 ] && runner="$(cmake/run-i386.sh --runner)"
  step "$preset: every test, ${runner:-natively}"
  bounded 1200 ctest --preset "$preset"

  step "$preset: Debian package"
  rm -f "build/$preset"/liczarka_*.deb "build/$preset"/liczarka-*.tar.gz
  (cd "build/$preset" && bounded 300 cpack)
  deb_works "$preset" "$arch" "$machine"
done
