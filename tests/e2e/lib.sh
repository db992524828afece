# Helpers for the end-to-end cases. Each case runs in $work, a new empty
# directory; the program's standard output and error go to files beside it,
# so that $work holds only what the case and the program put there.

: "${LICZARKA:?}" "${LICZARKA_MODEL:?}" "${LICZARKA_SOURCE:?}"
LICZARKA_RUNNER=${LICZARKA_RUNNER:-}
LICZARKA_TARGET=${LICZARKA_TARGET:-posix}
LICZARKA_SANITIZED=${LICZARKA_SANITIZED:-0}
LICZARKA_POSIX=${LICZARKA_POSIX:-linux}

# True where the program has Linux's additions to POSIX (files without a
# name, FS_IOC_* flags, extended attributes); without them an existing
# report is written in place, and so the cases expect.
linux_additions() { [ "$LICZARKA_TARGET" = posix ] && [ "$LICZARKA_POSIX" = linux ]; }

# cmake/run-i386.sh picks at run time: the program natively where the
# kernel runs 32-bit x86 programs, else qemu-i386. Asked once here, its
# choice is the runner the cases see, so limits, signals and sizes reach the
# program or the emulator and not a script between them. The strace cases
# stay out even natively: they name x86-64's system calls (newfstatat, ...),
# which i386 calls otherwise.
untraceable=0
if [ "${LICZARKA_RUNNER##*/}" = run-i386.sh ]; then
  LICZARKA_RUNNER=$("$LICZARKA_RUNNER" --runner)
  untraceable=1
fi

# True when strace can trace the program itself: no emulator between them.
traceable() { [ -z "$LICZARKA_RUNNER" ] && [ "$untraceable" = 0 ]; }

# shellcheck source=../tools/error_text.sh
source "$LICZARKA_SOURCE/tests/tools/error_text.sh"

# ASAN_OPTIONS for a program run under strace: the sanitizers' leak checker
# cannot work under ptrace; everything else of theirs can.
asan_without_leaks=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

if [ "$LICZARKA_TARGET" = windows ]; then nl=$'\r\n'; else nl=$'\n'; fi

# Messages follow the caller's language; every case runs in the C locale,
# so what it expects does not depend on who runs it. The cases about
# languages set their own (cases_messages.sh).
unset LANGUAGE LC_MESSAGES LANG
export LC_ALL=C

make_workdir() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/liczarka-e2e.XXXXXX")
  chmod 755 "$scratch"
  work=$scratch/work
  mkdir "$work"
  trap 'cleanup_scratch' EXIT
}

# Cases may add commands to run before the scratch directory goes.
cleanup_hooks=()
cleanup_scratch() {
  local hook
  for hook in "${cleanup_hooks[@]}"; do eval "$hook"; done
  rm -rf "$scratch"
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

skip() {
  echo "SKIPPED: $*"
  exit 77
}

# Skips a case that watches the program make its new report or spill as an
# unnamed file (O_TMPFILE) where the scratch directory's file system makes
# none (overlayfs before Linux 6.6, some FUSE and network file systems):
# there the program names them from the start, as other cases check with
# LICZARKA_WITHOUT_TMPFILE. Asked of the program itself, under strace, which
# such cases need anyway.
needs_unnamed_files_here() {
  linux_additions || return 0
  local probe=$scratch/unnamed-probe
  mkdir "$probe" && printf 'A\n' >"$probe/dane.txt" || fail "cannot make $probe"
  (cd "$probe" && exec env ASAN_OPTIONS="$asan_without_leaks" strace -qq -o "$probe/trace" \
    -e trace=openat,open "$LICZARKA") >/dev/null 2>&1
  grep -q 'O_TMPFILE' "$probe/trace" || fail "no unnamed file was asked for: $(cat "$probe/trace")"
  grep -q 'O_TMPFILE.*= [0-9][0-9]*$' "$probe/trace" ||
    skip "this file system makes no unnamed files (O_TMPFILE): $(df -T "$scratch" | tail -1)"
  rm -rf "$probe"
}

posix_only() {
  [ "$LICZARKA_TARGET" = posix ] || skip "POSIX file system behaviour: $*"
}

# run [ARG...]: runs the program in $work; sets $rc, $out and $err (files).
run() {
  out=$scratch/stdout
  err=$scratch/stderr
  (cd "$work" && $LICZARKA_RUNNER "$LICZARKA" "$@") >"$out" 2>"$err"
  rc=$?
}

# As run, but with the given command prefix (unprivileged, env, prlimit...).
run_as() {
  local program=$LICZARKA
  case $1 in unprivileged | setpriv) program=$(program_for_nobody) ;; esac
  out=$scratch/stdout
  err=$scratch/stderr
  (cd "$work" && "$@" $LICZARKA_RUNNER "$program") >"$out" 2>"$err"
  rc=$?
}

# run_limited_as BYTES [PREFIX...]: as run_as PREFIX..., with the program's
# address space limited to BYTES. Natively that is prlimit --as. Under
# qemu-user such a limit would bind the emulator, which then cannot start,
# and qemu does not enforce the limit a guest sets for itself; its reserved
# guest address space (-R) bounds the program alone instead. That space
# starts at address 0, and a 32-bit x86 program is loaded 128 MiB up it, so
# the reserve is BYTES above the program's lowest address.
run_limited_as() {
  local bytes=$1
  shift
  out=$scratch/stdout
  err=$scratch/stderr
  if runner_is_qemu; then
    # qemu-arm (7.2) aborts with any reserve below 4 GiB: it maps the ARM
    # vector page at 0xffff0000, outside it.
    [ "${LICZARKA_RUNNER##*/}" != qemu-arm ] ||
      skip "qemu-arm cannot bound the program's address space"
    bytes=$((bytes + $(lowest_address "$LICZARKA")))
    # shellcheck disable=SC2086  # the runner may be a command with arguments
    (cd "$work" && "$@" $LICZARKA_RUNNER -R "$bytes" "$LICZARKA") >"$out" 2>"$err"
  else
    # shellcheck disable=SC2086
    (cd "$work" && prlimit --as="$bytes" -- "$@" $LICZARKA_RUNNER "$LICZARKA") >"$out" 2>"$err"
  fi
  rc=$?
}

# lowest_address PROGRAM: where its first loadable segment goes, as a
# number for $((...)) (0x8048000 for 32-bit x86); 0 when readelf is missing.
lowest_address() {
  local address
  address=$(readelf -lW "$1" 2>/dev/null | awk '$1 == "LOAD" { print $3; exit }')
  echo "${address:-0}"
}

# True when the program runs under qemu-user.
runner_is_qemu() {
  local first=${LICZARKA_RUNNER%% *}
  case ${first##*/} in
    qemu-*) return 0 ;;
    *) return 1 ;;
  esac
}

# The program where an unprivileged user can start it: the build tree may
# lie below a directory only root may enter (a checkout in /root), and then
# a copy in the scratch directory is used.
program_for_nobody() {
  if unprivileged test -x "$LICZARKA"; then
    echo "$LICZARKA"
    return
  fi
  cp "$LICZARKA" "$scratch/liczarka" && chmod 755 "$scratch/liczarka"
  echo "$scratch/liczarka"
}

expect_rc() {
  [ "$rc" -eq "$1" ] || fail "exit status $rc, expected $1; stderr: $(cat "$err")"
}

# A run that succeeded: status 0 and nothing on either stream.
expect_quiet_success() {
  expect_rc 0
  [ ! -s "$out" ] || fail "unexpected standard output: $(cat "$out")"
  [ ! -s "$err" ] || fail "unexpected standard error: $(cat "$err")"
}

# expect_error FILE REASON: status 1, exactly this one line on standard
# error, ending like the report's lines (CR LF on Windows).
expect_error() {
  expect_failure "$1"
  local expected="liczarka: $1: $2"
  cmp -s "$err" <(printf '%s%s' "$expected" "$nl") ||
    fail "standard error '$(cat "$err")', expected '$expected' and the target's line break"
}

# expect_failure FILE: status 1 and one line on standard error naming FILE,
# for a reason whose wording is the system's own business.
expect_failure() {
  expect_rc 1
  local got
  got=$(cat "$err")
  case ${got%$'\r'} in
    "liczarka: $1: "?*) ;;
    *) fail "standard error '$got', expected 'liczarka: $1: <reason>'" ;;
  esac
  cmp -s <(tail -c ${#nl} "$err") <(printf '%s' "$nl") && [ "$(wc -l <"$err")" -eq 1 ] ||
    fail "standard error is not one line ending in the target's line break: $(od -c "$err" | tail -3)"
  [ ! -s "$out" ] || fail "unexpected standard output: $(cat "$out")"
}

# expect_report B C: the report holds exactly these two counts.
expect_report() {
  local expected="b)"$'\t'"$1${nl}c)"$'\t'"$2"
  [ -f "$work/wyniki.txt" ] || fail "no report written"
  cmp -s "$work/wyniki.txt" <(printf '%s' "$expected") ||
    fail "report $(od -c "$work/wyniki.txt" | head -3), expected $(printf '%s' "$expected" | od -c | head -3)"
}

# expect_report_cut_at BYTES: the report holds what a plain write (an open
# with O_TRUNC, then writes) leaves when its writing stops after BYTES
# bytes: the new report's first BYTES bytes (998 999), nothing of the old.
expect_report_cut_at() {
  [ -f "$work/wyniki.txt" ] || fail "no report left"
  cmp -s "$work/wyniki.txt" <(printf 'b)\t998%sc)\t999' "$nl" | head -c "$1") ||
    fail "report $(od -c "$work/wyniki.txt" | head -3), expected the new one's first $1 bytes"
}

# report_inode: the report's inode number.
report_inode() { stat -c %i "$work/wyniki.txt"; }

# replaced_where_it_can BEFORE AFTER: true when the inode AFTER is not
# BEFORE, where an existing report is replaced; where it is written in
# place (without Linux's additions), when it is.
replaced_where_it_can() {
  if [ "$LICZARKA_TARGET" = posix ] && ! linux_additions; then [ "$2" = "$1" ]; else [ "$2" != "$1" ]; fi
}

# report_expect_replaced BEFORE: the report is new, with its new content
# (998 999). Without Linux's additions nothing can list what a new file
# would lack, so an existing report is written in place, and that is what
# is expected there.
report_expect_replaced() {
  if [ "$LICZARKA_TARGET" = posix ] && ! linux_additions; then
    report_expect_in_place "$1"
    return
  fi
  expect_quiet_success
  expect_report 998 999
  [ "$(report_inode)" != "$1" ] || fail "the report was written in place, not replaced"
}

# report_expect_in_place BEFORE: the report is the same file, with its new
# content (998 999).
report_expect_in_place() {
  expect_quiet_success
  expect_report 998 999
  [ "$(report_inode)" = "$1" ] || fail "the report was replaced, not written in place"
}

# The report equals the reference model's for the data file FILE
# (default: dane.txt in $work).
expect_model_report() {
  local data=${1:-$work/dane.txt}
  local flags=()
  [ "$LICZARKA_TARGET" = windows ] && flags=(--crlf --ctrl-z)
  $LICZARKA_RUNNER "$LICZARKA_MODEL" "$data" "$scratch/expected" "${flags[@]}" ||
    fail "the model could not read $data"
  cmp -s "$work/wyniki.txt" "$scratch/expected" ||
    fail "report $(od -c "$work/wyniki.txt" | head -3) differs from the model's $(od -c "$scratch/expected" | head -3)"
}

# expect_files NAME...: $work holds exactly these names.
expect_files() {
  local got expected
  got=$(cd "$work" && ls -A | sort | tr '\n' ' ')
  expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  [ "$got" = "$expected" ] || fail "directory holds '$got', expected '$expected'"
}

# Writes an old report that a failing run must leave exactly as it is.
plant_old_report() {
  printf 'an old report\nthat must survive\n' >"$work/wyniki.txt"
}

expect_old_report() {
  cmp -s "$work/wyniki.txt" <(printf 'an old report\nthat must survive\n') ||
    fail "the old report was changed: $(od -c "$work/wyniki.txt" | head -3)"
}

# Runs a command as an unprivileged user, so permission checks apply.
unprivileged() {
  setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}

need_root() {
  [ "$(id -u)" -eq 0 ] || skip "needs root to switch users or mount: $*"
}

# fuse_volume fat|ntfs DIR: a new FAT (fusefat) or NTFS (ntfs-3g) volume in
# an image file, mounted through FUSE on DIR (made here) until the case
# ends; skips where the tools or FUSE are not there. Both are file systems
# in user space that make no unnamed files and keep no owners or modes:
# fusefat answers chmod with ENOSYS.
fuse_volume() {
  local kind=$1 dir=$2 image=$scratch/$1.img
  need_root "to mount a FUSE volume"
  [ -e /dev/fuse ] || skip "no /dev/fuse here"
  mkdir -p "$dir"
  truncate -s 64M "$image"
  case $kind in
    fat)
      command -v mkfs.vfat >/dev/null && command -v fusefat >/dev/null ||
        skip "dosfstools and fusefat are not installed"
      mkfs.vfat "$image" >/dev/null 2>&1 || fail "mkfs.vfat failed"
      fusefat -o rw+ "$image" "$dir" >/dev/null 2>&1 || skip "fusefat cannot mount here"
      ;;
    ntfs)
      command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null || skip "ntfs-3g is not installed"
      mkntfs -F -Q -q "$image" >/dev/null 2>&1 || fail "mkntfs failed"
      ntfs-3g "$image" "$dir" >/dev/null 2>&1 || skip "ntfs-3g cannot mount here"
      ;;
  esac
  cleanup_hooks+=("mountpoint -q '$dir' && umount '$dir'")
}
