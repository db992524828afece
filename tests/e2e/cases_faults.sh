# Faults as a user meets them: data that cannot be read, a report that
# cannot be written, data that arrives slowly or in one huge token through
# a FIFO, a spill file that cannot be written, a run that is killed, closed
# standard streams. Whatever goes wrong, the program says so in one line,
# exits with status 1, and leaves an existing report exactly as it was and
# no file of its own behind.

# $work holds nothing at all.
faults_expect_empty() {
  local left
  left=$(cd "$work" && ls -A)
  [ -z "$left" ] || fail "directory holds '$left', expected nothing"
}

# Gives the work directory to the unprivileged user, so that only the
# permission under test can stop the program.
faults_work_for_nobody() {
  chown 65534:65534 "$work"
}

# Writes `count` copies of `byte` to standard output.
faults_repeat() {
  head -c "$2" /dev/zero | tr '\0' "$1"
}

# Starts the program in $work in the background with SIGINT and SIGTERM at
# their default actions (bash starts background jobs with SIGINT ignored);
# sets $pid.
faults_start() {
  out=$scratch/stdout
  err=$scratch/stderr
  # shellcheck disable=SC2086  # the runner may be a command with arguments
  (cd "$work" && exec env --default-signal=INT,TERM $LICZARKA_RUNNER "$LICZARKA") >"$out" 2>"$err" &
  pid=$!
}

# True when the program sleeps in a read of an empty pipe or FIFO. Kernels
# that hide wait channels show "0"; there a program still waiting after a
# second with all data read is taken to wait for more.
faults_sleeps_in_pipe_read() {
  local wchan
  wchan=$(cat "/proc/$pid/wchan" 2>/dev/null) || return 1
  case $wchan in
    *pipe*) return 0 ;;
    0 | "") [ "$1" -ge 100 ] ;;
    *) return 1 ;;
  esac
}

# Bytes the program has read so far, from any file.
faults_rchar() {
  sed -n 's/^rchar: //p' "/proc/$pid/io" 2>/dev/null
}

# Waits until the program has read at least `bytes` bytes in all and sleeps
# in a read of the empty FIFO: then it surely waits for more data.
faults_wait_blocked_in_read() {
  local bytes=$1 tries=0 settled=0 rchar
  while :; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended while data was still to come"
    rchar=$(faults_rchar)
    if [ -n "$rchar" ] && [ "$rchar" -ge "$bytes" ]; then
      settled=$((settled + 1))
      faults_sleeps_in_pipe_read "$settled" && return 0
    fi
    tries=$((tries + 1))
    [ "$tries" -lt 3000 ] || fail "the program never waited in a read (read $rchar bytes)"
    sleep 0.01
  done
}

# --- The data file cannot be read -------------------------------------------

case_missing_data_file() {
  run
  expect_error dane.txt "No such file or directory"
  faults_expect_empty

  plant_old_report
  run
  expect_error dane.txt "No such file or directory"
  expect_old_report
  expect_files wyniki.txt
}

case_data_file_is_a_directory() {
  mkdir "$work/dane.txt"
  run
  expect_error dane.txt "Is a directory"
  expect_files dane.txt

  plant_old_report
  run
  expect_error dane.txt "Is a directory"
  expect_old_report
  expect_files dane.txt wyniki.txt
}

case_data_file_not_readable() {
  posix_only "POSIX permissions"
  need_root "to run as an unprivileged user"
  faults_work_for_nobody
  printf 'A AB 0' >"$work/dane.txt"
  chmod 200 "$work/dane.txt"
  run_as unprivileged
  expect_error dane.txt "Permission denied"
  expect_files dane.txt

  # The directory is the user's, so only reading first keeps the report.
  plant_old_report
  run_as unprivileged
  expect_error dane.txt "Permission denied"
  expect_old_report
  expect_files dane.txt wyniki.txt
}

# --- The report cannot be written -------------------------------------------

case_report_directory_not_writable() {
  posix_only "POSIX permissions"
  need_root "to run as an unprivileged user"
  printf 'A AB 0' >"$work/dane.txt"
  run_as unprivileged
  expect_error wyniki.txt "Permission denied"
  expect_files dane.txt

  # An old report the user may not write is refused as a plain open
  # refuses it, whatever the directory allows.
  plant_old_report
  chmod 644 "$work/wyniki.txt"
  run_as unprivileged
  expect_error wyniki.txt "Permission denied"
  expect_old_report
  expect_files dane.txt wyniki.txt
}

case_report_is_a_directory() {
  printf 'A AB 0' >"$work/dane.txt"
  mkdir "$work/wyniki.txt"
  touch "$work/wyniki.txt/inside"
  run
  expect_error wyniki.txt "Is a directory"
  expect_files dane.txt wyniki.txt
  [ "$(ls -A "$work/wyniki.txt")" = inside ] || fail "the directory wyniki.txt was changed"
}

case_disk_full_while_writing_the_report() {
  need_root "to mount a tmpfs"
  # Each row: what has run out on the disk (its pages, or its inodes) |
  # the old report (text, empty, none) | what the run does. There is no
  # room for a second copy, but a plain write fits in the old report's
  # page, so the report is written over in place, on Windows too. An empty
  # old report has no page to write over, and where there is no report a
  # new one needs one too: the run fails and leaves things as they were.
  # Where only the inodes have run out, an empty report has room.
  local rows=(
    "pages|text|in place"
    "pages|empty|fails"
    "pages|none|fails"
    "inodes|text|in place"
    "inodes|empty|in place"
    "inodes|none|fails"
  )
  local reason="No space left on device"
  [ "$LICZARKA_TARGET" = windows ] && reason="Disk full"  # Wine's wording
  cleanup_hooks+=("umount '$work' 2>/dev/null")
  local row full before outcome inode="" files
  for row in "${rows[@]}"; do
    IFS='|' read -r full before outcome <<<"$row"
    echo "$full run out, old report: $before"
    faults_full_disk "$full" "$before"
    [ "$before" = none ] || inode=$(report_inode)
    files=$(cd "$work" && ls -A)
    run
    if [ "$outcome" = "in place" ]; then
      report_expect_in_place "$inode"
    else
      expect_error wyniki.txt "$reason"
      case $before in
        text) expect_old_report ;;
        empty) [ -f "$work/wyniki.txt" ] && [ ! -s "$work/wyniki.txt" ] ||
                 fail "the empty old report was changed: $(od -c "$work/wyniki.txt")" ;;
      esac
      [ "$before" = none ] || [ "$(report_inode)" = "$inode" ] || fail "the old report was replaced"
    fi
    [ "$(cd "$work" && ls -A)" = "$files" ] || fail "the directory held '$files', now '$(cd "$work" && ls -A)'"
    umount "$work"
  done
}

# faults_full_disk PAGES|INODES TEXT|EMPTY|NONE: mounts a small tmpfs on
# $work holding dane.txt and the old report, then fills every free page
# (with the file filler) or takes every free inode (with empty files
# spare.N), and makes sure not one more byte, or file, fits.
faults_full_disk() {
  local options=size=64k
  [ "$1" = inodes ] && options=size=1m,nr_inodes=8
  mount -t tmpfs -o "$options,mode=755" liczarka-e2e "$work" 2>/dev/null ||
    skip "mounting a tmpfs is not allowed here"
  printf 'A AB 0' >"$work/dane.txt"
  case $2 in
    text) plant_old_report ;;
    empty) : >"$work/wyniki.txt" ;;
  esac
  if [ "$1" = pages ]; then
    dd if=/dev/zero of="$work/filler" bs=4k 2>/dev/null
  else
    local n=0
    while [ "$n" -lt 8 ] && : 2>/dev/null >"$work/spare.$n"; do n=$((n + 1)); done
  fi
  ! printf x 2>/dev/null >"$work/probe" || fail "the disk is not full"
  rm -f "$work/probe"
}

# --- The report is a symbolic link ------------------------------------------

case_report_is_a_symlink() {
  posix_only "symbolic links"
  local elsewhere=$scratch/elsewhere
  mkdir "$elsewhere"
  printf 'A AB 0' >"$work/dane.txt"
  printf 'an older report elsewhere' >"$elsewhere/report"
  chmod 640 "$elsewhere/report"
  ln -s ../elsewhere/report "$work/wyniki.txt"
  run
  expect_quiet_success
  [ -L "$work/wyniki.txt" ] || fail "wyniki.txt is no longer a symbolic link"
  [ "$(readlink "$work/wyniki.txt")" = ../elsewhere/report ] || fail "the link was changed"
  expect_report 998 999
  [ "$(stat -c %a "$elsewhere/report")" = 640 ] || fail "the target lost its permissions"
  expect_files dane.txt wyniki.txt
  [ "$(ls -A "$elsewhere")" = report ] || fail "other files beside the target: $(ls -A "$elsewhere")"
}

case_report_is_a_dangling_symlink() {
  posix_only "symbolic links"
  local elsewhere=$scratch/elsewhere
  mkdir "$elsewhere"
  printf 'A AB 0' >"$work/dane.txt"
  ln -s "$elsewhere/new report" "$work/wyniki.txt"
  run
  expect_quiet_success
  [ -L "$work/wyniki.txt" ] || fail "wyniki.txt is no longer a symbolic link"
  [ -f "$elsewhere/new report" ] || fail "the link's target was not created"
  expect_report 998 999
  expect_files dane.txt wyniki.txt
  [ "$(ls -A "$elsewhere")" = "new report" ] || fail "other files beside the target: $(ls -A "$elsewhere")"
}

case_report_symlink_chains() {
  posix_only "symbolic links"
  printf 'A AB 0' >"$work/dane.txt"
  # A relative link is read from the directory it is in: wyniki.txt to
  # sub/x, and sub/x to y, which is sub/y.
  mkdir "$work/sub"
  printf 'old' >"$work/sub/y"
  ln -s sub/x "$work/wyniki.txt"
  ln -s y "$work/sub/x"
  run
  expect_quiet_success
  cmp -s "$work/sub/y" <(printf 'b)\t998\nc)\t999') || fail "sub/y was not replaced"
  [ "$(readlink "$work/wyniki.txt")" = sub/x ] && [ "$(readlink "$work/sub/x")" = y ] ||
    fail "a link was changed"
  [ "$(ls -A "$work/sub")" = "$(printf 'x\ny')" ] || fail "sub holds $(ls -A "$work/sub")"
  rm -r "$work/sub" "$work/wyniki.txt"

  # 40 links in a row are followed, as the kernel follows them; 41 are not.
  local chain=$scratch/chain i
  mkdir "$chain"
  printf 'old' >"$chain/end"
  for i in $(seq 1 41); do ln -s "$((i - 1))" "$chain/$i"; done
  ln -s end "$chain/0"
  ln -s ../chain/39 "$work/wyniki.txt"  # wyniki.txt, 39 .. 1, 0: 41 links
  run
  expect_error wyniki.txt "Too many levels of symbolic links"
  [ "$(cat "$chain/end")" = old ] || fail "the end of a too long chain was written"
  expect_files dane.txt wyniki.txt
  ln -sfn ../chain/38 "$work/wyniki.txt"  # 40 links
  # The end's place is found again through all 40, so it is replaced (a new
  # file), not written in place; without Linux's additions an existing
  # report is always written in place, through the same 40 links.
  local inode
  inode=$(stat -c %i "$chain/end")
  run
  expect_quiet_success
  cmp -s "$chain/end" <(printf 'b)\t998\nc)\t999') || fail "the end of a 40-link chain was not written"
  replaced_where_it_can "$inode" "$(stat -c %i "$chain/end")" ||
    fail "the end of a 40-link chain is inode $(stat -c %i "$chain/end"), was $inode (POSIX additions: $LICZARKA_POSIX)"
  [ "$(ls "$chain" | wc -l)" -eq 43 ] || fail "files left beside the chain: $(ls "$chain")"
}

case_report_in_a_sticky_directory_owned_by_another() {
  posix_only "POSIX permissions"
  need_root "to run as an unprivileged user"
  # In a sticky directory, a report that belongs to another user cannot be
  # renamed over, but the user may write it: it is written in place and
  # stays the other user's.
  chmod 1777 "$work"
  printf 'A AB 0' >"$work/dane.txt"
  plant_old_report
  chmod 666 "$work/wyniki.txt"
  local inode
  inode=$(stat -c %i "$work/wyniki.txt")
  run_as unprivileged
  expect_quiet_success
  expect_report 998 999
  [ "$(stat -c '%i %U %a' "$work/wyniki.txt")" = "$inode root 666" ] ||
    fail "the report is now $(stat -c '%i %U %a' "$work/wyniki.txt"), expected $inode root 666"
  expect_files dane.txt wyniki.txt
}

# --- Data through a FIFO ----------------------------------------------------

case_fifo_fed_in_small_writes() {
  # Pieces written one at a time: tokens split across writes, whitespace
  # alone in a write, and a mirrored token of 300 KiB (q and L normalise
  # alike) that the program must hold whole, since a FIFO cannot be reread.
  local pieces=$scratch/pieces
  mkdir "$pieces"
  printf 'ab' >"$pieces/01"
  printf 'a 1' >"$pieces/02"
  printf '23' >"$pieces/03"
  printf ' \t' >"$pieces/04"
  printf '\n' >"$pieces/05"
  { printf 'Zq'; faults_repeat q 150000; } >"$pieces/06"
  { faults_repeat L 157200; printf 'qZ'; } >"$pieces/07"
  printf ' x\x80' >"$pieces/08"
  printf '\xff\x80x 9' >"$pieces/09"
  cat "$pieces"/* >"$scratch/data"
  mkfifo "$work/dane.txt"
  (
    exec >"$work/dane.txt"
    for piece in "$pieces"/*; do
      cat "$piece"
      sleep 0.02
    done
  ) &
  local writer=$!
  cleanup_hooks+=("kill $writer 2>/dev/null")
  run
  wait "$writer" || fail "the writer could not deliver all the data"
  expect_quiet_success
  expect_model_report "$scratch/data"
  expect_files dane.txt wyniki.txt
}

# The address-space limit for the cases that must run in bounded memory,
# in this one place: 64 MiB, a sixteenth of their longest token.
faults_limit=$((64 * 1024 * 1024))

# Makes $spill, the directory the program is told to put its spill in
# (TMPDIR), empty and inside the scratch directory.
faults_spill_directory() {
  spill=$scratch/spill
  mkdir -p "$spill"
  chmod 755 "$spill"
}

# Makes dane.txt a FIFO fed by COMMAND... in the background; the writer is
# stopped when the case ends, in case the program stopped reading.
faults_fifo_fed_by() {
  mkfifo "$work/dane.txt"
  ("$@" >"$work/dane.txt") 2>/dev/null &
  cleanup_hooks+=("kill $! 2>/dev/null")
}

# BYTES repeated to COUNT bytes in all.
faults_pattern() {
  yes "$1" | tr -d '\n' | head -c "$2"
}

faults_expect_spill_empty() {
  local left
  left=$(ls -A "$spill")
  [ -z "$left" ] || fail "the spill directory holds '$left', expected nothing"
}

case_fifo_long_token_in_bounded_memory() {
  posix_only "FIFOs and address space limits"
  [ "$LICZARKA_SANITIZED" = 1 ] && skip "sanitizers reserve address space of their own"
  # A 1 GiB token that reads the same from both ends, though no two
  # neighbouring bytes match and each pair is spelt differently (f and A,
  # q and L, [ and 6, DEL and Z normalise alike), then the same token spoilt
  # 267 MiB from its start. A FIFO cannot be reread, so the program spills
  # the token to a temporary file and compares its ends there, in far less
  # memory than the token; the report is the one for the same bytes in a
  # regular file, and the two counts are known by construction (the token
  # ends in f, even; AB after it is odd and not mirrored).
  local front=$'Af0[\x80qZ' back=$'\x7fL\x8060Af'
  local half=$((7 * 76695844)) spoil=$((7 * 40000000 + 3))
  local data=$scratch/data variant b c
  faults_spill_directory
  { faults_pattern "$front" $half; faults_pattern "$back" $half; printf '\nAB'; } >"$data"
  for variant in mirrored spoilt; do
    echo "token: $variant"
    b=999 c=999
    if [ $variant = spoilt ]; then
      printf 'B' | dd of="$data" bs=1 seek=$spoil conv=notrunc status=none
      c=998
    fi
    rm -f "$work/dane.txt" "$work/wyniki.txt"
    ln -s "$data" "$work/dane.txt"
    run_limited_as "$faults_limit"
    expect_quiet_success
    expect_report $b $c
    rm "$work/dane.txt" "$work/wyniki.txt"

    plant_old_report
    faults_fifo_fed_by cat "$data"
    run_limited_as "$faults_limit" env TMPDIR="$spill"
    expect_quiet_success
    expect_report $b $c
    expect_files dane.txt wyniki.txt
    faults_expect_spill_empty
  done
}

case_fifo_tokens_past_the_memory_bound() {
  # Three tokens through a FIFO too long to keep in memory, so each goes to
  # the same temporary file over the one before: 9 MiB that read the same
  # from both ends, 5 MiB that do too (the first one's bytes past them must
  # not count), and 6 MiB spoilt in the middle. The report is the one for
  # the same bytes in a regular file: even A, odd B, mirrored and not.
  local MiB=$((1024 * 1024)) data=$scratch/data
  {
    faults_pattern 'Af0[' $((9 * MiB / 2)); faults_pattern '60Af' $((9 * MiB / 2))
    printf ' '
    faults_pattern 'qBAB' $((5 * MiB / 2)); faults_pattern 'BAgL' $((5 * MiB / 2))
    printf '\n'
    faults_repeat B $((3 * MiB)); printf 'x'; faults_repeat B $((3 * MiB - 1))
    printf ' A AB\r\n'
  } >"$data"
  cp "$data" "$work/dane.txt"
  run
  expect_quiet_success
  expect_report 997 998
  mv "$work/wyniki.txt" "$scratch/regular"
  rm "$work/dane.txt"

  faults_spill_directory
  faults_fifo_fed_by cat "$data"
  run_as env TMPDIR="$spill"
  expect_quiet_success
  cmp -s "$work/wyniki.txt" "$scratch/regular" || fail "the report differs from the regular file's"
  expect_files dane.txt wyniki.txt
  # Windows takes no TMPDIR (its spill goes to the system's temporary
  # directory), and Wine keeps files of its own there.
  [ "$LICZARKA_TARGET" = windows ] || faults_expect_spill_empty
}

# A token of 16 MiB through a FIFO: past what the program keeps in memory,
# so it must go to the spill.
faults_fifo_with_long_token() {
  faults_fifo_fed_by faults_repeat A $((16 * 1024 * 1024))
}

case_fifo_spill_directory_missing_or_not_writable() {
  posix_only "FIFOs and TMPDIR"
  faults_spill_directory
  plant_old_report
  faults_fifo_with_long_token
  run_as env TMPDIR="$spill/missing"
  expect_error "$spill/missing" "No such file or directory"
  expect_old_report
  expect_files dane.txt wyniki.txt
  faults_expect_spill_empty

  need_root "to run as an unprivileged user"
  faults_work_for_nobody
  rm "$work/dane.txt"
  faults_fifo_with_long_token
  run_as unprivileged env TMPDIR="$spill"
  expect_error "$spill" "Permission denied"
  expect_old_report
  expect_files dane.txt wyniki.txt
  faults_expect_spill_empty
}

# The program keeps up to 4 MiB of a piped token in memory, to the byte: a
# mirrored token of exactly 4 MiB needs no spill, so the run succeeds with
# TMPDIR a directory that does not exist; one byte more and the token goes
# to the spill, and the run fails there, naming that directory.
case_fifo_hold_limit_is_four_mib() {
  posix_only "FIFOs and TMPDIR"
  local half=$((2 * 1024 * 1024)) middle
  faults_spill_directory
  for middle in '' M; do
    rm -f "$work/dane.txt"
    plant_old_report
    faults_fifo_fed_by eval "printf 'AB '; faults_repeat A $half; printf '$middle'; faults_repeat f $half; printf ' 0'"
    run_as env TMPDIR="$spill/missing"
    if [ -z "$middle" ]; then
      expect_quiet_success
      expect_report 998 999
    else
      expect_error "$spill/missing" "No such file or directory"
      expect_old_report
    fi
    expect_files dane.txt wyniki.txt
    faults_expect_spill_empty
  done
}

case_fifo_spill_location_full() {
  posix_only "FIFOs and TMPDIR"
  need_root "to mount a tmpfs"
  faults_spill_directory
  mount -t tmpfs -o size=1m,mode=755 liczarka-e2e "$spill" 2>/dev/null ||
    skip "mounting a tmpfs is not allowed here"
  cleanup_hooks+=("umount '$spill'")
  plant_old_report
  faults_fifo_with_long_token
  run_as env TMPDIR="$spill"
  expect_error "$spill" "No space left on device"
  expect_old_report
  expect_files dane.txt wyniki.txt
  faults_expect_spill_empty
  [ "$(df --output=used "$spill" | tail -1 | tr -d ' ')" = 0 ] ||
    fail "the spill still takes space: $(df "$spill" | tail -1)"
}

case_fifo_spill_released_before_the_report() {
  posix_only "FIFOs and TMPDIR"
  need_root "to mount a tmpfs"
  # The report and the spill share a tmpfs of 5 MiB, and the piped token is
  # exactly 5 MiB, so while the spill is open there is no room for the
  # report: it must be released when counting ends, before the report is
  # written. One byte more and the spill itself does not fit, which shows
  # the disk is as full as meant.
  local disk=$scratch/disk size=$((5 * 1024 * 1024)) extra
  mkdir "$disk"
  mount -t tmpfs -o size=$size,mode=755 liczarka-e2e "$disk" 2>/dev/null ||
    skip "mounting a tmpfs is not allowed here"
  cleanup_hooks+=("umount '$disk'")
  work=$disk/work spill=$disk/tmp
  mkdir "$work" "$spill"
  for extra in 1 0; do
    rm -f "$work/dane.txt"
    faults_fifo_fed_by eval "printf 'AB '; faults_repeat A $((size + extra)); printf ' 0'"
    run_as env TMPDIR="$spill"
    if [ "$extra" -eq 1 ]; then
      expect_error "$spill" "No space left on device"
      expect_files dane.txt
    else
      expect_quiet_success
      expect_report 998 999
      expect_files dane.txt wyniki.txt
    fi
    faults_expect_spill_empty
  done
}

case_fifo_spill_over_the_file_size_limit() {
  posix_only "FIFOs and file size limits"
  # The limit would end the program with SIGXFSZ; it must fail the write
  # instead, and be reported.
  faults_spill_directory
  plant_old_report
  faults_fifo_with_long_token
  run_as prlimit --fsize=$((8 * 1024 * 1024)) -- env TMPDIR="$spill"
  expect_error "$spill" "File too large"
  expect_old_report
  expect_files dane.txt wyniki.txt
  faults_expect_spill_empty
}

# strace runs the program and fails the calls it is told to.
faults_need_strace() {
  posix_only "strace"
  command -v strace >/dev/null || skip "strace is not installed"
  traceable || skip "strace would see the emulator's calls, or other names for them"
}

# strace ARGUMENTS...: as strace, for a sanitized program too, whose leak
# checker cannot work under ptrace and would fail the run; bounded to 20 s,
# so a program that hangs under an injected fault fails the case in time.
faults_strace() {
  env ASAN_OPTIONS="$asan_without_leaks" timeout --kill-after=5 20 strace "$@"
}

# Sets $first_call to the number, counting from 1, of the program's first
# CALL (pwrite64 or pread64) on its spill, found by a run under strace that
# names each call's file: a dynamically linked program's loader reads its
# libraries with pread64 too.
faults_find_first_spill_call() {
  rm -f "$work/dane.txt" "$work/wyniki.txt"
  faults_fifo_with_long_token
  run_as faults_strace -E TMPDIR="$spill" -o "$scratch/rehearsal.log" -y -e trace="$1"
  expect_quiet_success
  first_call=$(grep -n -m1 "^$1([0-9]*<$spill/" "$scratch/rehearsal.log" | cut -d: -f1)
  [ -n "$first_call" ] || fail "no $1 on the spill: $(head -5 "$scratch/rehearsal.log")"
}

case_fifo_spill_write_and_read_errors() {
  faults_need_strace
  faults_spill_directory
  # The third write into the spill fails, or the first read back; or they
  # move no bytes and give no reason, a few times over, which must end the
  # run too rather than loop on them.
  local call skip first_call fault
  for call in pwrite64:2 pread64:0; do
    skip=${call#*:}
    call=${call%:*}
    faults_find_first_spill_call "$call"
    first_call=$((first_call + skip))
    for fault in "error=EIO:when=$first_call" "retval=0:when=$first_call..$((first_call + 3))"; do
      echo "fault: $call $fault"
      rm -f "$work/dane.txt"
      plant_old_report
      faults_fifo_with_long_token
      run_as faults_strace -E TMPDIR="$spill" -o "$scratch/strace.log" -y -e trace="$call" \
        -e inject="$call:$fault"
      expect_error "$spill" "Input/output error"
      grep -q "^$call([0-9]*<$spill/.*(INJECTED)" "$scratch/strace.log" ||
        fail "the fault was not injected into the spill: $(grep INJECTED "$scratch/strace.log")"
      expect_old_report
      expect_files dane.txt wyniki.txt
      faults_expect_spill_empty
    done
  done
}

# The open, as strace shows it, that makes the spill in the directory $1:
# an unnamed file where the program has Linux's additions, else a named one.
faults_spill_open() {
  if linux_additions; then
    echo "openat(AT_FDCWD, \"$1\", .*O_TMPFILE.*)"
  else
    echo "openat(AT_FDCWD, \"$1/liczarka-spill-[A-Za-z0-9]\{6\}\", O_RDWR|O_CREAT|O_EXCL.*)"
  fi
}

case_fifo_spill_goes_to_tmpdir_else_tmp() {
  faults_need_strace
  needs_unnamed_files_here
  faults_spill_directory
  local tmpdir where
  # TMPDIR as given; unset or empty: /tmp.
  for tmpdir in "$spill" unset ""; do
    rm -f "$work/dane.txt"
    faults_fifo_with_long_token
    if [ "$tmpdir" = unset ]; then
      run_as faults_strace -E TMPDIR -o "$scratch/strace.log" -e trace=openat
      where=/tmp
    else
      run_as faults_strace -E TMPDIR="$tmpdir" -o "$scratch/strace.log" -e trace=openat
      where=${tmpdir:-/tmp}
    fi
    expect_quiet_success
    expect_report 1000 1000
    grep -q "^$(faults_spill_open "$where") = [0-9]" "$scratch/strace.log" ||
      fail "no spill made in $where (TMPDIR $tmpdir): $(grep -v dane.txt "$scratch/strace.log")"
  done
  faults_expect_spill_empty
}

case_fifo_spill_where_files_cannot_be_unnamed() {
  faults_need_strace
  faults_spill_directory
  # Where the file system cannot make an unnamed file, the spill is a file
  # that is removed as soon as it is open (case_killed_while_spilling shows
  # it is gone at once). Its results are the same; the token is spoilt deep
  # inside, so its two ends are read back.
  local data=$scratch/data
  { faults_repeat A $((8 * 1024 * 1024)); printf 'B'; faults_repeat A $((9 * 1024 * 1024)); } >"$data"
  if ! linux_additions; then
    # No unnamed files at all: that file, and no attempt at one.
    faults_fifo_fed_by cat "$data"
    run_as faults_strace -E TMPDIR="$spill" -o "$scratch/strace.log" -e trace=openat,unlink
    expect_quiet_success
    expect_report 1000 999
    ! grep -q O_TMPFILE "$scratch/strace.log" || fail "an unnamed file was asked for"
    local spill_file
    spill_file=$(grep -o "^openat(AT_FDCWD, \"$spill/liczarka-spill-[A-Za-z0-9]\{6\}\"" "$scratch/strace.log" |
                 cut -d'"' -f2)
    [ -n "$spill_file" ] || fail "no named spill: $(cat "$scratch/strace.log")"
    grep -q "^unlink(\"$spill_file\") = 0" "$scratch/strace.log" || fail "the spill was not removed at once"
    expect_files dane.txt wyniki.txt
    faults_expect_spill_empty
    return 0
  fi
  local refusal
  for refusal in EOPNOTSUPP EISDIR EINVAL; do
    echo "O_TMPFILE fails with $refusal"
    rm -f "$work/dane.txt" "$work/wyniki.txt"
    faults_fifo_fed_by cat "$data"
    # -P: only calls on the directory itself, i.e. the unnamed file's open.
    run_as faults_strace -E TMPDIR="$spill" -o "$scratch/strace.log" -P "$spill" \
      -e trace=openat -e inject=openat:error=$refusal:when=1
    expect_quiet_success
    expect_report 1000 999
    grep -q "^openat(AT_FDCWD, \"$spill\", .*O_TMPFILE.*(INJECTED)" "$scratch/strace.log" ||
      fail "the unnamed file was not refused: $(cat "$scratch/strace.log")"
    expect_files dane.txt wyniki.txt
    faults_expect_spill_empty
  done
}

case_long_regular_file_token_in_little_memory() {
  posix_only "address space limits"
  [ "$LICZARKA_SANITIZED" = 1 ] && skip "sanitizers reserve address space of their own"
  # A 1 GiB file of NUL bytes (a hole, so it takes no disk) is one mirrored
  # token; a regular file is reread rather than held, so 64 MiB of address
  # space are plenty. NUL is worth -55: odd.
  truncate -s 1G "$work/dane.txt"
  run_limited_as "$faults_limit"
  expect_quiet_success
  expect_report 999 1000
}

# A plain write needs four descriptors: the three standard ones and the
# report's (the data file is closed by then). Replacing the report needs
# two more, for its directory and the new file; with none left, an old
# report is written in place and a new one made by a plain create. The
# program starts with the standard descriptors alone, as from a shell:
# the test harness's own are closed first.
case_descriptor_limit_of_a_plain_write() {
  posix_only "descriptor limits as POSIX sets them"
  [ -z "$LICZARKA_RUNNER" ] || skip "the limit would bind the emulator"
  # UBSan tells readable memory by writing it to a pipe of its own, and
  # with no descriptor for one calls every object's type wrong.
  [ "$LICZARKA_SANITIZED" = 1 ] && skip "the sanitizers' runtime needs descriptors of its own"
  local inode
  # limited N: run_as PREFIX for the program with descriptors 0 to N-1.
  limited() {
    run_as bash -c 'for fd in /proc/$$/fd/*; do fd=${fd##*/}
                      [ "$fd" -gt 2 ] && eval "exec $fd>&-"; done
                    exec prlimit --nofile="$0" -- "$@"' "$1"
  }
  printf 'A AB 0' >"$work/dane.txt"
  plant_old_report
  inode=$(report_inode)
  limited 4
  report_expect_in_place "$inode"
  expect_files dane.txt wyniki.txt

  rm "$work/wyniki.txt"
  limited 4
  expect_quiet_success
  expect_report 998 999
  expect_files dane.txt wyniki.txt
}

# A piped token under the hold limit is kept in memory, in a buffer that
# grows as it arrives; when it cannot grow, the run fails rather than count
# the token from the bytes it has. The data segment limit (RLIMIT_DATA,
# which bounds the heap and private mappings) is found at which a token of
# 1 MiB still fits; with 1 MiB more, a token of 3 MiB cannot be held, but
# is no trouble from a regular file, which is reread instead.
case_fifo_token_that_memory_cannot_hold() {
  posix_only "FIFOs and data segment limits"
  [ "$LICZARKA_SANITIZED" = 1 ] && skip "sanitizers map memory of their own"
  [ -z "$LICZARKA_RUNNER" ] || skip "the limit would bind the emulator"
  local MiB=$((1024 * 1024)) small=$scratch/small big=$scratch/big limit
  { printf 'AB '; faults_repeat f $((MiB / 2 - 8)); faults_repeat A $((MiB / 2 - 8)); printf ' 0'; } >"$small"
  { printf 'AB '; faults_repeat f $((3 * MiB / 2)); faults_repeat A $((3 * MiB / 2)); printf ' 0'; } >"$big"
  faults_spill_directory
  for limit in $(seq $((MiB)) $((MiB / 4)) $((64 * MiB))); do
    rm -f "$work/dane.txt" "$work/wyniki.txt"
    faults_fifo_fed_by cat "$small"
    run_as prlimit --data=$limit -- env TMPDIR="$spill"
    [ "$rc" -eq 0 ] && break
  done
  expect_quiet_success
  expect_report 998 999
  limit=$((limit + MiB))
  echo "a token of 1 MiB fits in $((limit / 1024 - 1024)) KiB; trying 3 MiB in $((limit / 1024)) KiB"

  rm "$work/dane.txt" "$work/wyniki.txt"
  cp "$big" "$work/dane.txt"
  run_as prlimit --data=$limit --
  expect_quiet_success
  expect_report 998 999

  rm "$work/dane.txt"
  plant_old_report
  faults_fifo_fed_by cat "$big"
  run_as prlimit --data=$limit -- env TMPDIR="$spill"
  expect_error dane.txt "Cannot allocate memory"
  expect_old_report
  expect_files dane.txt wyniki.txt
  faults_expect_spill_empty
}

# --- Signals ----------------------------------------------------------------

case_killed_while_waiting_for_data() {
  posix_only "FIFOs and signals"
  local signal number status base tries feed
  for signal in KILL TERM INT; do
    echo "signal: $signal"
    rm -f "$work/dane.txt"
    mkfifo "$work/dane.txt"
    plant_old_report
    # Opened for reading and writing, the FIFO never blocks this shell; the
    # program opens it, finds it empty and waits.
    exec {feed}<>"$work/dane.txt"
    faults_start
    faults_wait_blocked_in_read 0
    base=$(faults_rchar)
    printf 'A AB 0 KAJAK otwarty' >&"$feed"
    faults_wait_blocked_in_read $((base + 20))
    kill -s "$signal" "$pid"
    # A program that survived would end once the data ends, and write.
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 500 ]; do
      sleep 0.01
      tries=$((tries + 1))
    done
    exec {feed}>&-
    wait "$pid"
    status=$?
    number=$(kill -l "$signal")
    [ "$status" -eq $((128 + number)) ] ||
      fail "exit status $status after SIG$signal, expected $((128 + number)); stderr: $(cat "$err")"
    expect_old_report
    expect_files dane.txt wyniki.txt
  done
}

# The files the program has open in $spill, as the kernel names them.
faults_open_spills() {
  local link target
  for link in /proc/"$pid"/fd/*; do
    target=$(readlink "$link" 2>/dev/null) || continue
    case $target in "$spill"/*) echo "$target" ;; esac
  done
}

# Space in use on the tmpfs at $spill, in KiB.
faults_spill_used() {
  df --output=used "$spill" | tail -1 | tr -d ' '
}

case_killed_while_spilling() {
  posix_only "FIFOs and signals"
  faults_spill_directory
  # On a tmpfs of its own (as root) the spill's space can be seen to be
  # freed, not only its name to be gone.
  local tmpfs=0
  if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=64m,mode=755 liczarka-e2e "$spill" 2>/dev/null; then
    tmpfs=1
    cleanup_hooks+=("umount '$spill'")
  fi
  # An unnamed file, and (under strace, which refuses it) a named file that
  # must lose its name as soon as it is open.
  local ways=(unnamed) way feed base tracer status name runner=$LICZARKA_RUNNER
  command -v strace >/dev/null && [ -z "$runner" ] && ways+=(named)
  for way in "${ways[@]}"; do
    echo "spill: $way"
    rm -f "$work/dane.txt"
    mkfifo "$work/dane.txt"
    plant_old_report
    exec {feed}<>"$work/dane.txt"
    [ "$way" = named ] &&
      LICZARKA_RUNNER="strace -o /dev/null -P $spill -e trace=openat -e inject=openat:error=EOPNOTSUPP:when=1"
    TMPDIR=$spill ASAN_OPTIONS=$asan_without_leaks faults_start
    LICZARKA_RUNNER=$runner
    tracer=$pid
    if [ "$way" = named ]; then
      pid=
      # By name: strace first forks short-lived children of its own to probe
      # what ptrace can do, and one of those must not pass for the program.
      name=$(basename "$LICZARKA" | cut -c1-15)
      while [ -z "$pid" ]; do
        kill -0 "$tracer" 2>/dev/null || fail "strace ended: $(cat "$err")"
        pid=$(pgrep -P "$tracer" -x "$name")
        sleep 0.01
      done
    fi
    # The program holds the FIFO's other end too (faults_start's shell had
    # it open), so it would wait for ever if the case failed before the kill;
    # and it must be gone before the tmpfs can be unmounted.
    cleanup_hooks=("kill -s KILL $pid 2>/dev/null; pkill -KILL -P $tracer; wait $tracer" "${cleanup_hooks[@]}")
    faults_wait_blocked_in_read 0
    base=$(faults_rchar)
    # Bounded: a program that stopped reading would block this write.
    faults_repeat A $((16 * 1024 * 1024)) | timeout 60 cat >&"$feed" ||
      fail "the program did not read its data"
    faults_wait_blocked_in_read $((base + 16 * 1024 * 1024))
    [ -n "$(faults_open_spills)" ] || fail "no spill open: $(ls -l /proc/"$pid"/fd)"
    faults_open_spills | grep -qv ' (deleted)$' && fail "the spill has a name: $(faults_open_spills)"
    faults_expect_spill_empty
    [ "$tmpfs" = 0 ] || [ "$(faults_spill_used)" -gt 0 ] || fail "the spill takes no space"
    kill -s KILL "$pid"
    wait "$tracer"
    status=$?
    cleanup_hooks=("${cleanup_hooks[@]:1}")  # the process is gone; its number may be reused
    exec {feed}>&-
    [ "$status" -eq 137 ] || fail "exit status $status after SIGKILL, expected 137"
    expect_old_report
    expect_files dane.txt wyniki.txt
    faults_expect_spill_empty
    [ "$tmpfs" = 0 ] || [ "$(faults_spill_used)" = 0 ] || fail "the spill still takes space"
  done
}

# --- Closed standard streams ------------------------------------------------

case_closed_standard_streams() {
  # Under Wine a closed descriptor is soon reused by Wine's own files, so
  # the program would not see closed streams at all.
  posix_only "closing descriptors"
  cp "$LICZARKA_SOURCE/example/dane.txt" "$work/"
  (cd "$work" && $LICZARKA_RUNNER "$LICZARKA" <&- >&- 2>&-)
  rc=$?
  [ "$rc" -eq 0 ] || fail "exit status $rc with closed streams, expected 0"
  expect_model_report
  expect_files dane.txt wyniki.txt

  # Failures: the message has nowhere to go and must land in no file.
  rm "$work/wyniki.txt"
  mkdir "$work/wyniki.txt"
  (cd "$work" && $LICZARKA_RUNNER "$LICZARKA" <&- >&- 2>&-)
  rc=$?
  [ "$rc" -eq 1 ] || fail "exit status $rc with closed streams, expected 1"
  expect_files dane.txt wyniki.txt
  [ -z "$(ls -A "$work/wyniki.txt")" ] || fail "files appeared in wyniki.txt/"
  rmdir "$work/wyniki.txt"

  mv "$work/dane.txt" "$scratch/data"
  plant_old_report
  (cd "$work" && $LICZARKA_RUNNER "$LICZARKA" <&- >&- 2>&-)
  rc=$?
  [ "$rc" -eq 1 ] || fail "exit status $rc with closed streams, expected 1"
  expect_old_report
  expect_files wyniki.txt
}

case_closed_standard_input() {
  posix_only "closing descriptors"
  # Standard input alone closed: the data file must not take its place and
  # be mistaken for it, and messages still reach standard error.
  printf 'A AB 0' >"$work/dane.txt"
  out=$scratch/stdout
  err=$scratch/stderr
  (cd "$work" && $LICZARKA_RUNNER "$LICZARKA" <&-) >"$out" 2>"$err"
  rc=$?
  expect_quiet_success
  expect_report 998 999
  rm "$work/dane.txt"
  (cd "$work" && $LICZARKA_RUNNER "$LICZARKA" <&-) >"$out" 2>"$err"
  rc=$?
  expect_error dane.txt "No such file or directory"
  expect_report 998 999
}

case_fifo_spill_on_a_fuse_volume() {
  posix_only "TMPDIR and FUSE volumes"
  # TMPDIR on an NTFS volume through FUSE (ntfs-3g), which makes no
  # unnamed files: the spill of a piped token over 4 MiB is created under
  # a name and at once removed, and nothing is left there once the run is
  # over. The report is the one for the same bytes in a regular file.
  fuse_volume ntfs "$scratch/ntfs"
  spill=$scratch/ntfs/tmp
  mkdir "$spill"
  local data=$scratch/data
  { faults_pattern 'Af0[' $((5 * 1024 * 1024 / 2)); faults_pattern '60Af' $((5 * 1024 * 1024 / 2))
    printf ' AB\n'; } >"$data"
  cp "$data" "$work/dane.txt"
  run
  expect_quiet_success
  mv "$work/wyniki.txt" "$scratch/regular"
  rm "$work/dane.txt"
  faults_fifo_fed_by cat "$data"
  if traceable && command -v strace >/dev/null; then
    run_as env TMPDIR="$spill" ASAN_OPTIONS="$asan_without_leaks" strace -qq -o "$scratch/trace" \
      -e trace=openat,unlink
    grep -q '^unlink(".*/liczarka-spill-[A-Za-z0-9]*") = 0' "$scratch/trace" ||
      fail "the spill was not made under a name and removed: $(grep spill "$scratch/trace")"
  else
    run_as env TMPDIR="$spill"
  fi
  expect_quiet_success
  cmp -s "$work/wyniki.txt" "$scratch/regular" || fail "the report differs from the regular file's"
  expect_files dane.txt wyniki.txt
  faults_expect_spill_empty
}
