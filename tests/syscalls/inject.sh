#!/usr/bin/env bash
# Fails every system call the program makes, one occurrence at a time, with
# every error that call can really return, and checks that each run ends as
# the README promises: the right report, silence and status 0; or status 1,
# one line on standard error, and every file as it was before the run
# (content, mode, owner, extended attributes). The exceptions: a failure to
# sync the directory after the rename leaves the new report in place and
# still ends with status 1; and where the report is written in place, a
# failure after its first write may leave its content changed, and nothing
# else.
#
# Usage: inject.sh SCENARIO   (the scenarios are the scenario_* functions)
#
# A scenario's run is first recorded with strace; from the first thing the
# program itself does (ignoring SIGXFSZ) to its exit, the n-th call of each
# name is then failed in a run of its own with
# `strace -e inject=NAME:error=ERRNO:when=n`. Calls made while the process
# starts belong to the C runtime and are not failed.
#
# Environment (set by CTest): LICZARKA, the program;
# LICZARKA_WITHOUT_TMPFILE, a wrapper that runs a command where O_TMPFILE
# is refused (tests/tools/without_tmpfile.cpp); LICZARKA_RUNNER, an
# emulator (the test skips: strace would trace the emulator);
# LICZARKA_SANITIZED, 1 when built with sanitizers (skips: their runtime
# makes calls of its own that must not fail). Exit: 0, 1 failed, 77 skipped.
set -u
: "${LICZARKA:?}"

# A failing run loads the caller's locale on its way to the message. The
# runs here are in the C locale whoever starts them, which loads nothing,
# so that every call failed is the program's own and every reason is the
# English text error_text gives. (tests/e2e/cases_messages.sh fails the
# calls that load a Polish locale.)
export LC_ALL=C
unset LANGUAGE

skip() {
  echo "SKIPPED: $*"
  exit 77
}

[ -z "${LICZARKA_RUNNER:-}" ] || skip "strace would trace the emulator, not the program"
[ "${LICZARKA_SANITIZED:-0}" != 1 ] || skip "the sanitizers' runtime makes calls of its own"
command -v strace >/dev/null || skip "strace is not installed"
strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here (ptrace is not permitted)"
strace -qq -o /dev/null -e inject=getpid:error=EIO:when=1 true 2>/dev/null ||
  skip "this strace cannot inject faults"

[ $# -eq 1 ] || { echo "usage: inject.sh SCENARIO" >&2; exit 2; }
scenario=$1

# The errors each call can really return here. A call the program makes
# that is not listed fails the test, so that a new call is never left out.
declare -A errors=(
  [openat]="ENOENT EACCES EINTR EIO ELOOP EMFILE ENFILE ENOMEM ENOSPC EDQUOT EROFS EISDIR EOPNOTSUPP"
  [read]="EINTR EIO"
  [pread64]="EINTR EIO ESTALE"
  [write]="EINTR EIO ENOSPC EDQUOT EFBIG"
  [pwrite64]="EINTR EIO ENOSPC EDQUOT EFBIG"
  [fchmod]="EINTR EIO EPERM EROFS ENOSYS"
  [fchown]="EINTR EIO EPERM EROFS ENOSYS"
  [ftruncate]="EINTR EIO EPERM EFBIG EROFS"
  [flistxattr]="EINTR EIO ENOMEM EOPNOTSUPP ERANGE"
  [fgetxattr]="EINTR EIO ENOMEM ENODATA EOPNOTSUPP ERANGE EACCES EPERM"
  [fsetxattr]="EINTR EIO ENOSPC EDQUOT EOPNOTSUPP ERANGE E2BIG EPERM EACCES EROFS ENOSYS"
  [fremovexattr]="EINTR EIO ENODATA EOPNOTSUPP EPERM EROFS"
  [fsync]="EINTR EIO ENOSPC EDQUOT EINVAL"
  [close]="EINTR EIO ENOSPC EDQUOT"
  [newfstatat]="EINTR EIO EACCES ENOMEM ELOOP ENAMETOOLONG EOVERFLOW"
  [readlinkat]="EINTR EIO EACCES ENOMEM ELOOP ENOENT EINVAL"
  [ioctl]="EINTR EIO ENOTTY EOPNOTSUPP EINVAL EPERM EACCES ENOSYS"
  [linkat]="EINTR EIO ENOENT EEXIST EMLINK EPERM ENOSPC EDQUOT EROFS ENOSYS"
  [renameat]="EINTR EIO EACCES EPERM EBUSY ENOSPC EDQUOT EROFS EXDEV EISDIR ENOSYS"
  [renameat2]="EINTR EIO EACCES EPERM EBUSY ENOSPC EDQUOT EROFS EXDEV EISDIR ENOSYS"
  [unlinkat]="EINTR EIO EBUSY EPERM EROFS"
  [unlink]="EINTR EIO EBUSY EPERM EROFS"
  [fadvise64]="EINVAL ESPIPE"
  [mmap]="ENOMEM"
  # The C library asks for random bits: malloc as it starts, and mkstemp for
  # the spill's name when its first draw from the clock falls in the uneven
  # tail (about one run in 22). Both go on with the clock where it fails.
  [getrandom]="EAGAIN EINTR ENOSYS"
  [mremap]="ENOMEM"
)
# Calls that cannot fail as the program makes them. brk can, but the kernel
# reports it by returning the unchanged break, not an error number, so an
# injected error would only confuse the C library; the address space limits
# below make it fail for real.
never_fail=" rt_sigaction rt_sigprocmask fcntl umask getpid munmap exit_group brk "

# The file a failing run names, by what the failed call was working on;
# each is written here once, so a change of wording is made in one place.
# The spill's failures name its directory, the TMPDIR each run is given
# (spill_file, set below once that directory is known).
data_file=dane.txt
report_file=wyniki.txt
null_file=/dev/null
# A failing run gives the injected error's own text, the system's reason,
# but for the calls listed here, whose failure the program deliberately
# turns into another reason ("NAME" or "NAME ERRNO" -> errno name), or
# whose reason is not checked ("-"). Today every failure that ends a run
# passes its error on (a call that moves no bytes, which becomes EIO, is
# made in tests/e2e/cases_syscalls.sh).
declare -A reason_instead=()

root=$(mktemp -d "${TMPDIR:-/tmp}/liczarka-inject.XXXXXX")
spill_file=$root/run/tmp
chmod 755 "$root"
writer=
cleanup() {
  [ -n "$writer" ] && kill "$writer" 2>/dev/null
  thaw "$root/base"
  thaw "$root/run"
  rm -rf "$root"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }

old_report() { printf 'an old report\nthat must survive\n' >"$1"; }

# Skips a scenario that refuses unnamed files where that changes nothing:
# without Linux's additions the program never asks for one, and the same
# calls are failed by the scenario without the refusal.
refusing_unnamed_files_matters() {
  [ "${LICZARKA_POSIX:-linux}" = linux ] || skip "this build never makes unnamed files"
  [ -n "${LICZARKA_WITHOUT_TMPFILE:-}" ] || skip "no wrapper to refuse O_TMPFILE on this system"
}

# --- Scenarios: each fills the directory $1 (the program runs in $1/work);
# --- an optional feed_NAME runs in the background to feed a FIFO.

scenario_short_data() { printf 'A AB 0\n' >"$1/work/dane.txt"; }

scenario_old_report_0640() {
  printf 'A AB 0 KAJAK fA\n' >"$1/work/dane.txt"
  old_report "$1/work/wyniki.txt"
  chmod 640 "$1/work/wyniki.txt"
}

# A token longer than a block whose ends mirror: its two ends are reread.
scenario_long_mirrored_token() {
  { printf 'AB '; repeat f 150000; printf 'Q'; repeat A 150000; printf ' 0'; } >"$1/work/dane.txt"
  old_report "$1/work/wyniki.txt"
}

# The same, spoilt near the middle: the reread finds the difference late.
scenario_long_spoilt_token() {
  { printf 'AB '; repeat f 150000; printf 'QR'; repeat A 149999; printf ' 0'; } >"$1/work/dane.txt"
  old_report "$1/work/wyniki.txt"
}

scenario_no_data_file() { old_report "$1/work/wyniki.txt"; }

scenario_fifo() {
  mkfifo "$1/work/dane.txt"
  old_report "$1/work/wyniki.txt"
}
feed_fifo() {
  # Small writes apart in time, so reads come back short.
  printf 'A A' && sleep 0.002 && printf 'B 0 K' && sleep 0.002 && printf 'AJAK\n'
}

# A piped token past the memory bound goes to a temporary file in TMPDIR
# (here inside the scenario's directory, so the checks cover it too).
scenario_fifo_spilled_token() {
  mkfifo "$1/work/dane.txt"
  old_report "$1/work/wyniki.txt"
}
feed_fifo_spilled_token() {
  if [ ! -f "$root/fed" ]; then
    { printf 'AB ' && repeat f $((2 * 1024 * 1024 + 100000)) && printf 'Q' &&
      repeat A $((2 * 1024 * 1024 + 100000)) && printf ' 0'; } >"$root/fed.new" &&
      mv "$root/fed.new" "$root/fed"
  fi
  cat "$root/fed"
}

# The same where TMPDIR makes no unnamed files (as on some file systems and
# older kernels): the spill is named for a moment.
scenario_fifo_spilled_token_without_unnamed_files() {
  refusing_unnamed_files_matters
  scenario_fifo_spilled_token "$1"
}
feed_fifo_spilled_token_without_unnamed_files() { feed_fifo_spilled_token; }
wrapper_fifo_spilled_token_without_unnamed_files=${LICZARKA_WITHOUT_TMPFILE:-}

scenario_report_is_a_symlink() {
  printf 'A AB 0\n' >"$1/work/dane.txt"
  mkdir "$1/elsewhere" "$1/work/sub"
  old_report "$1/elsewhere/report"
  chmod 600 "$1/elsewhere/report"
  ln -s sub/link "$1/work/wyniki.txt"
  ln -s ../../elsewhere/report "$1/work/sub/link"
}

scenario_standard_input_closed() {
  printf 'A AB 0\n' >"$1/work/dane.txt"
  old_report "$1/work/wyniki.txt"
}
closed_stdin_standard_input_closed=1

# Where unnamed files cannot be had, the report is written under a
# temporary name from the start.
scenario_without_unnamed_files() {
  refusing_unnamed_files_matters
  printf 'A AB 0 KAJAK\n' >"$1/work/dane.txt"
  old_report "$1/work/wyniki.txt"
  chmod 604 "$1/work/wyniki.txt"
}
wrapper_without_unnamed_files=${LICZARKA_WITHOUT_TMPFILE:-}

# A report with another link is written in place, through the open file.
scenario_report_with_another_link() {
  printf 'A AB 0 KAJAK\n' >"$1/work/dane.txt"
  old_report "$1/work/wyniki.txt"
  ln "$1/work/wyniki.txt" "$1/work/other"
}

# A directory that takes no new file (immutable, which stops root too):
# the report in it is written in place.
scenario_report_in_a_directory_that_takes_no_files() {
  command -v chattr >/dev/null || skip "chattr is not installed"
  printf 'A AB 0 KAJAK\n' >"$1/work/dane.txt"
  old_report "$1/work/wyniki.txt"
}
freeze_report_in_a_directory_that_takes_no_files() {
  chattr +i "$1/work" 2>/dev/null || skip "no file flags on this file system"
}

# A report with file flags (no atime updates, no dump): the new file is
# given them before it takes the old one's place.
scenario_report_with_file_flags() {
  command -v chattr >/dev/null || skip "chattr is not installed"
  printf 'A AB 0 KAJAK\n' >"$1/work/dane.txt"
  old_report "$1/work/wyniki.txt"
}
freeze_report_with_file_flags() {
  chattr +A +d "$1/work/wyniki.txt" 2>/dev/null || skip "no such file flags on this file system"
}

# A report through a link to nothing is made by a plain create, and taken
# away again when writing it fails.
scenario_report_through_a_dangling_link() {
  printf 'A AB 0 KAJAK\n' >"$1/work/dane.txt"
  mkdir "$1/elsewhere"
  ln -s ../elsewhere/new "$1/work/wyniki.txt"
}

# Another user's report with an ACL and an extended attribute, replaced by
# root: the new file is given all of it before it takes the old one's place.
scenario_report_with_owner_acl_and_attributes() {
  command -v setfacl >/dev/null && command -v setfattr >/dev/null || skip "acl and attr are not installed"
  printf 'A AB 0 KAJAK\n' >"$1/work/dane.txt"
  old_report "$1/work/wyniki.txt"
  chown 65534:65534 "$1/work/wyniki.txt"
  chmod 640 "$1/work/wyniki.txt"
  setfacl -m u:1234:rw "$1/work/wyniki.txt" 2>/dev/null || skip "no ACLs on this file system"
  setfattr -n user.origin -v kept "$1/work/wyniki.txt" 2>/dev/null || skip "no user attributes here"
}

declare -F "scenario_$scenario" >/dev/null || { echo "no such scenario: $scenario" >&2; exit 2; }

# --- Running and checking ----------------------------------------------------

# Every file below $1 with its type, mode, owner, link target, content,
# extended attributes (ACLs among them) and file flags.
snapshot() {
  (cd "$1" && find . -mindepth 1 \( -type f -printf '%p %y %m %U:%G %s\n' -exec md5sum {} + \) \
    -o -printf '%p %y %m %U:%G %l\n' | LC_ALL=C sort)
  if command -v getfattr >/dev/null; then
    (cd "$1" && getfattr -R -h -d -m - -e hex . 2>/dev/null)
  fi
  if command -v lsattr >/dev/null; then
    (cd "$1" && lsattr -R . 2>/dev/null)
  fi
}

# The same without sizes and contents: what writing a file in place must
# keep even when it fails.
shape() {
  snapshot "$1" | grep -v '^[0-9a-f]\{32\} ' | sed 's/^\(\S* f \S* \S*\) [0-9]*$/\1/'
}

# thaw DIR: takes away file flags a scenario set, so DIR can be removed.
thaw() {
  [ -d "$1/work" ] && command -v chattr >/dev/null && chattr -i "$1/work" 2>/dev/null
  return 0
}

# fresh DIR: a new scenario directory, copied from one made once (links,
# FIFOs and modes as they are).
fresh() {
  if [ ! -d "$root/template" ]; then
    mkdir -p "$root/template/work" "$root/template/tmp"
    "scenario_$scenario" "$root/template"
  fi
  thaw "$1"
  rm -rf "$1"
  cp -a "$root/template" "$1"
  if declare -F "freeze_$scenario" >/dev/null; then "freeze_$scenario" "$1"; fi
}

# launch DIR COMMAND...: runs COMMAND with the program after it, in
# DIR/work, feeding the FIFO if the scenario has one; sets rc.
launch() {
  local dir=$1
  shift
  if declare -F "feed_$scenario" >/dev/null; then
    ("feed_$scenario" >"$dir/work/dane.txt") 2>/dev/null &
    writer=$!
  fi
  local closed_var=closed_stdin_$scenario wrapper_var=wrapper_$scenario
  local program=("$LICZARKA")
  [ -n "${!wrapper_var:-}" ] && program=("${!wrapper_var}" "$LICZARKA")
  # A run that hangs (a call retried for ever, say) fails with status 124
  # within seconds: a run takes well under one, the piped token's two.
  local bounded=(timeout -k 5 20 env --default-signal=PIPE,XFSZ TMPDIR="$dir/tmp")
  if [ -n "${!closed_var:-}" ]; then
    (cd "$dir/work" && exec "${bounded[@]}" "$@" "${program[@]}" <&-) >"$dir.out" 2>"$dir.err"
  else
    (cd "$dir/work" && exec "${bounded[@]}" "$@" "${program[@]}" </dev/null) >"$dir.out" 2>"$dir.err"
  fi
  rc=$?
  if [ -n "$writer" ]; then
    kill "$writer" 2>/dev/null
    wait "$writer" 2>/dev/null
    writer=
  fi
}

# The clean run: its trace, status, output and resulting files.
base=$root/base
fresh "$base"
# The file the report's name leads to, through any links: written through
# where the report is written in place.
report_target=$(realpath -m "$base/work/wyniki.txt")
before=$(snapshot "$base")
before_shape=$(shape "$base")
launch "$base" strace -qq -y -o "$root/trace" -e signal=none
base_rc=$rc
base_err=$(cat "$base.err")
case $base_rc in
  0) [ ! -s "$base.err" ] && [ ! -s "$base.out" ] || fail "the clean run was not silent: $base_err" ;;
  1) ;;
  *) fail "the clean run ended with status $base_rc: $base_err" ;;
esac
after=$(snapshot "$base")
echo "clean run: status $base_rc $base_err"

# The calls to fail, "NAME N MARK FILE" a line, in the order made. MARK is
# "rename" for the rename that puts the new report in place, "touch" for a
# write to the report itself or its cut to nothing (written in place), "message" for the write of
# the message to standard error, "-" for the rest. FILE is the
# one a failure of the call is reported for, told from the paths strace -y
# shows: the data file, the spill (in TMPDIR), /dev/null, else the report;
# a call for memory is made while the data is read.
calls=$(awk -v never="$never_fail" -v spill_dir="$base/tmp" -v data="$data_file" \
  -v spill="$spill_file" -v report="$report_file" -v null="$null_file" -v target="$report_target" '
  {
    name = $0; sub(/\(.*/, "", name)
    if (name !~ /^[a-z_0-9]+$/) next
    n = ++seen[name]
    if (!started && $0 ~ /^rt_sigaction\(SIGXFSZ/) started = 1
    if (!started || index(never, " " name " ")) next
    mark = "-"
    if ($0 ~ /^rename/ && $0 ~ /= 0$/) mark = "rename"
    if ($0 ~ /^(write|pwrite64|ftruncate)\([0-9]+<[^>]*\/work\/wyniki\.txt>/ && $0 !~ /= -1/) mark = "touch"
    if ($0 ~ /^(write|pwrite64|ftruncate)\(/ && index($0, "<" target ">") && $0 !~ /= -1/) mark = "touch"
    if ($0 ~ /^write\(2[<,]/) mark = "message"
    file = report
    if (index($0, "dane.txt") || name ~ /^(mmap|mremap)$/) file = data
    else if (index($0, spill_dir "/") || index($0, "\"" spill_dir "\"")) file = spill
    else if (index($0, "\"/dev/null\"")) file = null
    print name, n, mark, file
  }' "$root/trace")
[ -n "$calls" ] || fail "no calls recorded after start-up; trace: $(tail -5 "$root/trace")"

# shellcheck source=../tools/error_text.sh
source "$(dirname "$0")/../tools/error_text.sh"

# The system's text of every error injected here, looked up once: each run
# would otherwise start a perl of its own for it.
declare -A error_texts=()
for errno in $(printf '%s\n' "${errors[@]}" | tr ' ' '\n' | sort -u); do
  error_texts[$errno]=$(error_text "$errno")
done

# The line a run that failed because NAME failed with ERRNO must print for
# FILE, or nothing when its reason is not checked.
expected_line() {
  local reason=${reason_instead["$1 $2"]:-${reason_instead[$1]:-$2}}
  [ "$reason" = - ] || printf 'liczarka: %s: %s' "$3" "${error_texts[$reason]:-$(error_text "$reason")}"
}

# check_run NAME N ERRNO AFTER_RENAME MARK FILE AFTER_TOUCH: the run in
# $root/run ended as promised.
check_run() {
  local what="$1 #$2 $3" err_text now expected
  err_text=$(cat "$run.err")
  now=$(snapshot "$run")
  case $rc in
    0)
      [ "$base_rc" -eq 0 ] || fail "$what: status 0 where the clean run failed"
      [ ! -s "$run.out" ] && [ ! -s "$run.err" ] || fail "$what: status 0 but output: $err_text"
      [ "$now" = "$after" ] || fail "$what: status 0 but the files differ from the clean run's:
$(diff <(echo "$after") <(echo "$now"))"
      ;;
    1)
      if [ "$3" = EINTR ] && { [ "$base_rc" -ne 1 ] || [ "$err_text" != "$base_err" ]; }; then
        fail "$what: an interruption changed the outcome: $err_text"
      fi
      [ ! -s "$run.out" ] || fail "$what: standard output: $(cat "$run.out")"
      # A message that could not be written is the one thing that may lack.
      if [ "$5" != message ] || [ -s "$run.err" ]; then
        [ "$(wc -l <"$run.err")" -eq 1 ] && [[ $err_text == "liczarka: "?*": "?* ]] ||
          fail "$what: standard error is not one line 'liczarka: FILE: REASON': $err_text"
      fi
      # The line gives the injected error's reason (an interruption was
      # checked above), unless it was the message itself that failed.
      expected=$(expected_line "$1" "$3" "$6")
      if [ "$3" != EINTR ] && [ "$5" != message ] && [ -n "$expected" ]; then
        [ "$err_text" = "$expected" ] || fail "$what: '$err_text', expected '$expected'"
      fi
      if [ "$now" != "$before" ]; then
        { [ "$4" = yes ] && [ "$now" = "$after" ]; } ||
          { [ "$7" = yes ] && [ "$(shape "$run")" = "$before_shape" ]; } ||
          fail "$what: failed ($err_text) and changed the files:
$(diff <(echo "$before") <(echo "$now"))"
      fi
      ;;
    *) fail "$what: status $rc; standard error: $err_text" ;;
  esac
}

run=$root/run
count=0
after_rename=no
after_touch=no
while read -r name n mark file; do
  [ -n "${errors[$name]+set}" ] || fail "the program calls $name, for which no errors are listed"
  for errno in ${errors[$name]}; do
    fresh "$run"
    launch "$run" strace -qq -o /dev/null -e signal=none -e trace="$name" \
      -e inject="$name:error=$errno:when=$n"
    check_run "$name" "$n" "$errno" "$after_rename" "$mark" "$file" "$after_touch"
    count=$((count + 1))
  done
  [ "$mark" = rename ] && after_rename=yes
  [ "$mark" = touch ] && after_touch=yes
done <<<"$calls"
echo "passed: $count runs, each with one call failed ($(echo "$calls" | wc -l) calls, $(echo "$calls" | awk '{print $1}' | sort -u | tr '\n' ' '))"
