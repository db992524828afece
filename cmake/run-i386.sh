#!/usr/bin/env bash
# Runs a 32-bit x86 Linux program: natively where the kernel can run such
# programs (an x86-64 kernel with IA-32 emulation, as Debian's), else under
# qemu-i386. The linux-i386 preset names this script as its emulator, so the
# same build tests on either machine.
#
#   run-i386.sh PROGRAM [ARGUMENT...]   runs it
#   run-i386.sh --runner                prints the command put before the
#                                       program: nothing, or qemu-i386's path
#
# The probe is the smallest i386 program that exits 0 (a 52-byte ELF
# header, one 32-byte loadable segment header, then xor ebx,ebx; xor eax,
# eax; inc eax; int 0x80: exit(0)), written afresh for each call, so no
# build step or cached answer can go stale.
set -u

qemu=${LICZARKA_QEMU_I386:-/usr/bin/qemu-i386}

native() {
  local probe status
  # Tests point TMPDIR at missing or full directories; /tmp serves then.
  probe=$(mktemp "${TMPDIR:-/tmp}/liczarka-i386-probe.XXXXXX" 2>/dev/null ||
    mktemp /tmp/liczarka-i386-probe.XXXXXX) || return 1
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$probe"  # 32-bit, LE
  printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08' >>"$probe"  # executable, i386, entry
  printf '\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >>"$probe"  # segment headers at 52
  printf '\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00' >>"$probe"  # one of 32 bytes
  printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08' >>"$probe"  # load from 0 at 0x8048000
  printf '\x00\x80\x04\x08\x5b\x00\x00\x00\x5b\x00\x00\x00' >>"$probe"  # 91 bytes
  printf '\x05\x00\x00\x00\x00\x10\x00\x00' >>"$probe"                  # read and execute
  printf '\x31\xdb\x31\xc0\x40\xcd\x80' >>"$probe"                      # exit(0)
  chmod 700 "$probe"
  "$probe" 2>/dev/null
  status=$?
  rm -f "$probe"
  return "$status"
}

if [ "${1:-}" = --runner ]; then
  native || echo "$qemu"
  exit 0
fi
if native; then exec "$@"; fi
exec "$qemu" "$@"
