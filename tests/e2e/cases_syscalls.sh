# Faults made at the system call: a call fails (strace -e inject), a
# resource limit is reached (prlimit), a pipe has no reader. Every way the
# report's replacement can go wrong ends with status 1 and one line, and
# leaves the old report as it was with nothing beside it; the one failure
# after which the new report is already in place, a directory that cannot
# be synced, is reported all the same.

# Skips unless strace can trace the program itself here.
syscalls_need_strace() {
  [ "$LICZARKA_TARGET" = posix ] || skip "system calls of POSIX systems"
  traceable || skip "strace would trace the emulator, or the program by other call names"
  command -v strace >/dev/null || skip "strace is not installed"
  strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
}

# injected STRACE_ARGUMENTS...: runs the program in $work under strace with
# these arguments, with SIGXFSZ and SIGPIPE at their default actions, for at
# most 20 s, well inside the case's own limit (strace kills the program when
# it is stopped); sets $rc,
# $out and $err like run. strace's note on resolving a -P path is
# dropped from $err.
injected() {
  out=$scratch/stdout
  err=$scratch/stderr
  (cd "$work" && exec timeout --kill-after=5 20 env --default-signal=PIPE,XFSZ \
    ASAN_OPTIONS="$asan_without_leaks" strace -qq -o /dev/null "$@" "$LICZARKA") \
    >"$out" 2>"$scratch/stderr.all"
  rc=$?
  grep -v '^strace: Requested path ' "$scratch/stderr.all" >"$err"
}

# syscalls_call_number CALL PATTERN [WRAPPER]: which call of CALL, counted
# as strace's when= counts them, is the first whose traced line matches the
# awk pattern, found by a rehearsal run: a sanitized build's runtime makes
# calls of its own.
syscalls_call_number() {
  local call=$1
  local pattern=$2
  shift 2
  (cd "$work" && exec env ASAN_OPTIONS="$asan_without_leaks" strace -qq -y -o "$scratch/rehearsal" \
    -e trace="$call" "$@" "$LICZARKA") >/dev/null 2>&1
  pattern=$pattern awk '$0 ~ ENVIRON["pattern"] { print NR; exit }' "$scratch/rehearsal"
}

# syscalls_report_write [WRAPPER]: which call of write(2) writes the report.
syscalls_report_write() {
  syscalls_call_number write '^write\([0-9]+<[^>]*/work/[^>]*>[^,]*, "b\)' "$@"
}

syscalls_old_report() {
  printf 'A AB 0' >"$work/dane.txt"
  plant_old_report
  chmod "$1" "$work/wyniki.txt"
}

syscalls_expect_mode() {
  [ "$(stat -c %a "$work/wyniki.txt")" = "$1" ] ||
    fail "wyniki.txt has mode $(stat -c %a "$work/wyniki.txt"), expected $1"
}

case_report_mode_kept_when_its_stat_fails() {
  syscalls_need_strace
  # Only "no such file" may mean there is no old report to take the mode
  # from. Whichever look at the old report fails, the run either stops with
  # the old report as it was, or replaces it keeping its mode.
  local errno when
  for when in 1 2 3; do
    for errno in EIO EACCES ENOMEM; do
      echo "look number $when at wyniki.txt fails with $errno"
      syscalls_old_report 600
      injected -P wyniki.txt -e trace=newfstatat,statx -e inject=newfstatat,statx:error=$errno:when=$when
      if [ "$rc" -eq 0 ]; then
        expect_quiet_success
        expect_report 998 999
      else
        expect_error wyniki.txt "$(error_text $errno)"
        expect_old_report
      fi
      syscalls_expect_mode 600
      expect_files dane.txt wyniki.txt
    done
  done
  # Interrupted, the look is made again, and the mode is kept.
  injected -P wyniki.txt -e trace=newfstatat,statx -e inject=newfstatat,statx:error=EINTR:when=1
  expect_quiet_success
  expect_report 998 999
  syscalls_expect_mode 600
}

case_file_size_limit() {
  [ "$LICZARKA_TARGET" = posix ] || skip "file size limits of POSIX systems"
  # A limit of 12 bytes lets the first write of the 13-byte report through
  # short; the next write is refused. Neither may kill the program.
  local limit
  for limit in 0 5 12; do
    echo "file size limit $limit"
    syscalls_old_report 644
    syscalls_run_fsize "$limit"
    expect_error wyniki.txt "File too large"
    if linux_additions; then
      expect_old_report
    else
      # Written in place, as a plain write: cut to nothing, then the new
      # report up to the limit.
      expect_report_cut_at "$limit"
    fi
    expect_files dane.txt wyniki.txt
  done
  rm "$work/wyniki.txt"
  syscalls_run_fsize 5
  expect_error wyniki.txt "File too large"
  expect_files dane.txt
}

# syscalls_run_fsize LIMIT: runs the program under a file size limit, with
# standard error through a pipe (the limit would stop a write to a file).
syscalls_run_fsize() {
  out=$scratch/stdout
  err=$scratch/stderr
  { (cd "$work" && exec env --default-signal=XFSZ prlimit --fsize="$1" -- $LICZARKA_RUNNER "$LICZARKA") \
    2>&1 >"$out" | cat >"$err"; } 
  rc=${PIPESTATUS[0]}
}

case_standard_error_pipe_without_reader() {
  [ "$LICZARKA_TARGET" = posix ] || skip "SIGPIPE"
  # The message cannot be delivered, but the status still says it failed.
  local pipe
  exec {pipe}> >(exec true)
  wait $! 2>/dev/null
  (cd "$work" && exec env --default-signal=PIPE $LICZARKA_RUNNER "$LICZARKA") 2>&$pipe
  rc=$?
  exec {pipe}>&-
  [ "$rc" -eq 1 ] || fail "exit status $rc with no reader on standard error, expected 1"
  faults_expect_empty
}

case_no_temporary_file_is_left() {
  syscalls_need_strace
  needs_unnamed_files_here
  # The new report is written unnamed: when writing it fails and so does
  # every removal, there is still nothing to remove.
  syscalls_old_report 644
  local when
  when=$(syscalls_report_write)
  [ -n "$when" ] || fail "no write of the report in $(cat "$scratch/rehearsal")"
  syscalls_old_report 644
  injected -e trace=write,unlinkat,unlink -e inject=write:error=EIO:when="$when" \
    -e inject=unlinkat,unlink:error=EIO
  expect_error wyniki.txt "Input/output error"
  if linux_additions; then
    expect_old_report
  else
    # Written in place: as a plain write whose first write fails, empty.
    expect_report_cut_at 0
  fi
  expect_files dane.txt wyniki.txt

  # Killed while the new report is being synced: nothing is left either.
  local trace=$scratch/trace pid tries=0
  (cd "$work" && exec env ASAN_OPTIONS="$asan_without_leaks" strace -qq -o "$trace" -e trace=fsync \
    -e inject=fsync:delay_enter=2000000:when=1 "$LICZARKA") >/dev/null 2>&1 &
  local tracer=$!
  until grep -q '^fsync' "$trace" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 500 ] || fail "the program never synced its report"
    sleep 0.01
  done
  pid=$(pgrep -P "$tracer")
  [ -n "$pid" ] || fail "the traced program is gone"
  kill -KILL "$pid"
  kill "$tracer" 2>/dev/null
  wait "$tracer"
  # Without Linux's additions the report is written in place, and is
  # written by the time it is synced.
  if linux_additions; then expect_old_report; else expect_report 998 999; fi
  expect_files dane.txt wyniki.txt
}

case_report_without_unnamed_files() {
  syscalls_need_strace
  [ -n "${LICZARKA_WITHOUT_TMPFILE:-}" ] || skip "no wrapper to refuse O_TMPFILE on this system"
  # Where O_TMPFILE is refused the report is written under a temporary
  # name; it keeps the old mode, and a failure removes it again. Without
  # Linux's additions only a new report is made so.
  if ! linux_additions; then
    syscalls_without_unnamed_files_new
    return
  fi
  syscalls_old_report 604
  injected "$LICZARKA_WITHOUT_TMPFILE"
  expect_quiet_success
  expect_report 998 999
  syscalls_expect_mode 604
  expect_files dane.txt wyniki.txt
  local call when
  for call in write fsync renameat; do
    echo "$call fails"
    syscalls_old_report 604
    when=1
    [ $call = write ] && when=$(syscalls_report_write "$LICZARKA_WITHOUT_TMPFILE")
    [ -n "$when" ] || fail "no write of the report in $(cat "$scratch/rehearsal")"
    syscalls_old_report 604
    injected -e trace=$call -e inject=$call:error=EIO:when="$when" "$LICZARKA_WITHOUT_TMPFILE"
    expect_error wyniki.txt "Input/output error"
    expect_old_report
    syscalls_expect_mode 604
    expect_files dane.txt wyniki.txt
  done
}

# The named way, for a new report: written under a temporary name, renamed,
# and removed again when a step fails.
syscalls_without_unnamed_files_new() {
  printf 'A AB 0' >"$work/dane.txt"
  injected "$LICZARKA_WITHOUT_TMPFILE"
  expect_quiet_success
  expect_report 998 999
  expect_files dane.txt wyniki.txt
  local call when
  for call in write fsync renameat; do
    echo "$call fails, new report"
    rm -f "$work/wyniki.txt"
    when=1
    [ $call = write ] && when=$(syscalls_report_write "$LICZARKA_WITHOUT_TMPFILE") &&
      rm -f "$work/wyniki.txt"
    [ -n "$when" ] || fail "no write of the report in $(cat "$scratch/rehearsal")"
    injected -e trace=$call -e inject=$call:error=EIO:when="$when" "$LICZARKA_WITHOUT_TMPFILE"
    expect_error wyniki.txt "Input/output error"
    expect_files dane.txt
  done
}

case_unnamed_report_failures_are_failures() {
  syscalls_need_strace
  # Only a kernel or file system that has no unnamed files sends the report
  # the named way; a refusal (the directory takes no new file), no room for
  # a second copy, no descriptor left for it, or a directory gone on the
  # way sends it to be written in place, as a plain write would write it;
  # any other failure to create one ends the run with nothing changed.
  syscalls_old_report 640
  local when errno inode
  inode=$(stat -c %i "$work/wyniki.txt")
  when=$(syscalls_call_number openat 'O_TMPFILE')
  if ! linux_additions; then
    # None is asked for, and the report is written in place.
    [ -z "$when" ] || fail "an unnamed file was asked for: $(cat "$scratch/rehearsal")"
    syscalls_old_report 640
    inode=$(stat -c %i "$work/wyniki.txt")
    injected -e trace=openat
    report_expect_in_place "$inode"
    syscalls_expect_mode 640
    return 0
  fi
  [ -n "$when" ] || skip "the report is not written unnamed here"
  for errno in EIO ENOMEM; do
    echo "creating the unnamed report fails with $errno"
    syscalls_old_report 640
    injected -e trace=openat -e inject=openat:error=$errno:when="$when"
    expect_error wyniki.txt "$(error_text $errno)"
    expect_old_report
    syscalls_expect_mode 640
    expect_files dane.txt wyniki.txt
  done
  for errno in EOPNOTSUPP EISDIR EINVAL; do
    echo "unnamed files refused with $errno: the named way"
    syscalls_old_report 640
    inode=$(stat -c %i "$work/wyniki.txt")
    injected -e trace=openat -e inject=openat:error=$errno:when="$when"
    report_expect_replaced "$inode"
    syscalls_expect_mode 640
    expect_files dane.txt wyniki.txt
  done
  for errno in EACCES EPERM EROFS ENOSPC EDQUOT ENOENT ESTALE EMFILE ENFILE; do
    echo "no new file here ($errno): written in place"
    syscalls_old_report 640
    inode=$(stat -c %i "$work/wyniki.txt")
    injected -e trace=openat -e inject=openat:error=$errno:when="$when"
    report_expect_in_place "$inode"
    syscalls_expect_mode 640
    expect_files dane.txt wyniki.txt
  done
}

case_temporary_name_taken() {
  syscalls_need_strace
  needs_unnamed_files_here
  # A temporary name already taken sends the new report to another, up to
  # the 100th, which is still tried and can succeed; after 100 names taken
  # the run gives up, and any other error ends it at once, with nothing
  # changed. Both ways of naming it: an unnamed file linked, and a file
  # created under the name where unnamed files are refused.
  local trace=$scratch/naming.trace way call when wrapper row fault outcome tries
  local rows=(
    "1..3:EEXIST|ok|4"
    "1..99:EEXIST|ok|100"
    "1..200:EEXIST|File exists|100"
    "1:EIO|Input/output error|1"
    "1:ENOMEM|$(error_text ENOMEM)|1"
  )
  for way in $(syscalls_naming_ways); do
    syscalls_naming_start
    syscalls_naming_call $way
    for row in "${rows[@]}"; do
      IFS='|' read -r fault outcome tries <<<"$row"
      # when= counts every call of its name: the naming ones start at $when.
      local first=${fault%%:*} errno=${fault#*:}
      local last=${first#*..}
      first=${first%%..*}
      fault="$call:error=$errno:when=$((when + first - 1))"
      [ "$last" != "$first" ] && fault="$fault..$((when + last - 1))"
      echo "$way: $fault"
      syscalls_naming_start
      injected -o "$trace" -e trace="$call" -e inject="$fault" "${wrapper[@]}"
      if [ "$outcome" = ok ]; then
        expect_quiet_success
        syscalls_expect_named
      else
        expect_error wyniki.txt "$outcome"
        syscalls_expect_unnamed
      fi
      local made
      made=$(grep -c "^$call(.*wyniki\.txt\.[A-Za-z0-9]*\"" "$trace")
      [ "$made" = "$tries" ] || fail "expected $tries tries of a name, made $made: $(tail -3 "$trace")"
    done
  done
}

case_interrupted_look_through_a_dangling_link() {
  syscalls_need_strace
  # The report is a link to nothing, which the run learns by following it.
  # That look is interrupted once and must be made again: otherwise the
  # file the run then makes through the link is not known as its own, and
  # stays behind when writing it fails.
  printf 'A AB 0' >"$work/dane.txt"
  mkdir "$scratch/elsewhere"
  ln -s "$scratch/elsewhere/new" "$work/wyniki.txt"
  local look write
  look=$(syscalls_call_number newfstatat '"wyniki\.txt", 0x[0-9a-f]+, 0\) += -1 ENOENT')
  [ -n "$look" ] || fail "the link was not followed: $(cat "$scratch/rehearsal")"
  rm "$scratch/elsewhere/new"
  write=$(syscalls_call_number write '^write\([0-9]+<[^>]*/elsewhere/new>, "b\)')
  [ -n "$write" ] || fail "the report was not written through the link: $(cat "$scratch/rehearsal")"
  rm "$scratch/elsewhere/new"
  injected -e trace=newfstatat,write -e inject=newfstatat:error=EINTR:when="$look" \
    -e inject=write:error=EIO:when="$write"
  expect_error wyniki.txt "$(error_text EIO)"
  [ -z "$(ls -A "$scratch/elsewhere")" ] || fail "left behind: $(ls -A "$scratch/elsewhere")"
  [ -L "$work/wyniki.txt" ] || fail "wyniki.txt is no longer a link"
  expect_files dane.txt wyniki.txt
}

case_attribute_failures_are_failures() {
  syscalls_need_strace
  command -v setfacl >/dev/null && command -v setfattr >/dev/null || skip "acl and attr are not installed"
  # Carrying another user's owner, ACL and attributes over to the new
  # report: a refusal (EPERM, EACCES, ENOTSUP) sends the report to be
  # written in place, keeping all of it; a failure (EIO) ends the
  # run with nothing changed, never weakened to writing in place.
  local call errno inode
  for call in fchown flistxattr fgetxattr fsetxattr; do
    for errno in EIO EPERM EACCES EOPNOTSUPP; do
      [ $call = fchown ] && [ $errno = EOPNOTSUPP ] && continue
      echo "$call fails with $errno"
      syscalls_old_report 640
      chown 65534:65534 "$work/wyniki.txt"
      setfacl -m u:1234:rw "$work/wyniki.txt" 2>/dev/null || skip "no ACLs on this file system"
      setfattr -n user.origin -v kept "$work/wyniki.txt" 2>/dev/null || skip "no user attributes here"
      inode=$(stat -c %i "$work/wyniki.txt")
      injected -e trace=$call -e inject=$call:error=$errno:when=1
      case $errno in
        EIO)
          # Without Linux's additions nothing is carried over (the report
          # is written in place), so nothing can fail.
          if ! linux_additions; then
            report_expect_in_place "$inode"
          else
            expect_error wyniki.txt "$(error_text $errno)"
            expect_old_report
          fi
          ;;
        *) report_expect_in_place "$inode" ;;
      esac
      [ "$(stat -c '%U %a' "$work/wyniki.txt")" = "nobody 660" ] || fail "$call $errno: owner or mode lost"
      [ "$(getfattr --absolute-names -n user.origin --only-values "$work/wyniki.txt")" = kept ] ||
        fail "$call $errno: the attribute was lost"
      expect_files dane.txt wyniki.txt
    done
  done
}

case_calls_that_make_no_progress() {
  syscalls_need_strace
  # A read or write that moves no bytes and gives no reason ends the run:
  # the data file shrank before the long token's ends were read back (which
  # the message says, rather than blame the disk), or the report's write
  # took nothing, where trying again could spin forever.
  head -c 300000 /dev/zero | tr '\0' 'A' >"$work/dane.txt"
  local when
  when=$(syscalls_call_number pread64 '/work/dane\.txt>')
  [ -n "$when" ] || fail "the long token's ends were not read back: $(cat "$scratch/rehearsal")"
  plant_old_report
  injected -e trace=pread64 -e inject=pread64:retval=0:when="$when"
  expect_error dane.txt "the file changed while it was read"
  expect_old_report
  expect_files dane.txt wyniki.txt
  # With standard input closed, the start-up's look at it leaves EBADF in
  # errno; the reason given must still be the read's own.
  injected -e trace=pread64 -e inject=pread64:retval=0:when="$when" <&-
  expect_error dane.txt "the file changed while it was read"
  expect_old_report
  expect_files dane.txt wyniki.txt

  syscalls_old_report 640
  when=$(syscalls_report_write)
  [ -n "$when" ] || fail "no write of the report in $(cat "$scratch/rehearsal")"
  syscalls_old_report 640
  injected -e trace=write -e inject=write:retval=0:when="$when"
  expect_error wyniki.txt "Input/output error"
  # Without Linux's additions the report is written in place: as a plain
  # write whose first write takes nothing, empty.
  if linux_additions; then expect_old_report; else expect_report_cut_at 0; fi
  syscalls_expect_mode 640
  expect_files dane.txt wyniki.txt
}

case_directory_sync_failure_is_reported() {
  syscalls_need_strace
  # After the rename the new report is in place; if the directory cannot be
  # synced it may not survive a crash, and the run must say so. Without
  # Linux's additions only a new report is renamed into place.
  local errno
  for errno in EIO ENOSPC; do
    echo "directory sync fails with $errno"
    syscalls_old_report 644
    linux_additions || rm "$work/wyniki.txt"
    injected -e trace=fsync -e inject=fsync:error=$errno:when=2
    expect_error wyniki.txt "$(error_text $errno)"
    expect_report 998 999
    expect_files dane.txt wyniki.txt
  done
  # EINVAL: the file system cannot sync a directory at all.
  syscalls_old_report 644
  linux_additions || rm "$work/wyniki.txt"
  injected -e trace=fsync -e inject=fsync:error=EINVAL:when=2
  expect_quiet_success
  expect_report 998 999
  # The directory cannot be opened: nothing has been changed yet. Not
  # allowed to, the program writes the report in place; failing to, it
  # stops.
  local inode
  syscalls_old_report 644
  if ! linux_additions; then
    # A new report: made by a plain create where the directory may not be
    # opened. An existing one is written in place with no directory
    # opened, so that failure cannot stop it.
    rm "$work/wyniki.txt"
    injected -P . -e trace=openat -e inject=openat:error=EIO:when=1
    expect_error wyniki.txt "Input/output error"
    expect_files dane.txt
    injected -P . -e trace=openat -e inject=openat:error=EACCES:when=1
    expect_quiet_success
    expect_report 998 999
    syscalls_old_report 644
    inode=$(report_inode)
    injected -P . -e trace=openat -e inject=openat:error=EIO:when=1
    report_expect_in_place "$inode"
    expect_files dane.txt wyniki.txt
    return 0
  fi
  injected -P . -e trace=openat -e inject=openat:error=EIO:when=1
  expect_error wyniki.txt "Input/output error"
  expect_old_report
  expect_files dane.txt wyniki.txt
  inode=$(stat -c %i "$work/wyniki.txt")
  injected -P . -e trace=openat -e inject=openat:error=EACCES:when=1
  report_expect_in_place "$inode"
}

case_address_space_limits() {
  syscalls_need_strace
  [ "$LICZARKA_SANITIZED" = 1 ] && skip "sanitizers reserve address space of their own"
  # Limits from too small to start the program up to ones it fits in: a run
  # that gets as far as its own code ends right or fails cleanly. Runs that
  # die while the process starts never reached the program. The range is
  # found first, as a static and a dynamic build need very different room.
  { printf 'AB '; faults_repeat f 300000; printf 'Q'; faults_repeat A 300000; printf ' 0'; } \
    >"$work/dane.txt"
  cp "$work/dane.txt" "$scratch/data"
  local kib=512 reached=0 failed=0
  while :; do
    syscalls_run_as_limited "$kib"
    [ "$rc" -eq 0 ] && break
    [ "$kib" -lt $((256 * 1024)) ] || fail "no limit up to 256 MiB let the program run"
    kib=$((kib * 2))
  done
  local step=$(((kib / 2 + 31) / 32))
  for kib in $(seq $((kib / 2)) "$step" "$kib"); do
    plant_old_report
    syscalls_run_as_limited "$kib"
    grep -q 'rt_sigaction(SIGXFSZ' "$scratch/trace" || continue
    reached=$((reached + 1))
    if [ "$rc" -eq 0 ]; then
      expect_quiet_success
      expect_model_report "$scratch/data"
    else
      failed=$((failed + 1))
      echo "$kib KiB: $(cat "$err")"
      expect_rc 1
      [ "$(wc -l <"$err")" -eq 1 ] && grep -q '^liczarka: .' "$err" ||
        fail "standard error is not one line 'liczarka: ...': $(cat "$err")"
      [ ! -s "$out" ] || fail "unexpected standard output: $(cat "$out")"
      expect_old_report
    fi
    expect_files dane.txt wyniki.txt
  done
  echo "$reached limits reached the program, $failed of them too small for it"
  [ "$reached" -gt 0 ] || fail "no limit let the program start"
}

# syscalls_run_as_limited KIB: runs the program with that much address
# space, traced to see whether it got as far as its own code.
syscalls_run_as_limited() {
  out=$scratch/stdout
  err=$scratch/stderr
  (cd "$work" && exec strace -qq -o "$scratch/trace" -e trace=rt_sigaction,exit_group \
    prlimit --as=$(($1 * 1024)) -- "$LICZARKA") >"$out" 2>"$err"
  rc=$?
}

# The signals whose default action ends the program and that it can hold:
# all but SIGKILL and SIGSTOP, which cannot be held, and SIGPIPE and
# SIGXFSZ, which it ignores. The real-time ones by number: 32 and 33, which
# the C library keeps for its threads, the first one it hands out
# (SIGRTMIN) and the last.
syscalls_ending_signals=(HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 ALRM TERM STKFLT XCPU
                         VTALRM PROF IO PWR SYS 32 33 "$(kill -l RTMIN)" "$(kill -l RTMAX)")

# syscalls_naming_call WAY: sets $call, $when and $wrapper for the call that
# gives the new report its temporary name: linkat for an unnamed file,
# the create of its temporary name where unnamed files are refused.
syscalls_naming_call() {
  wrapper=()
  if [ "$1" = unnamed ]; then
    call=linkat
    when=$(syscalls_call_number linkat 'wyniki\.txt\.[A-Za-z0-9]+"')
  else
    [ -n "${LICZARKA_WITHOUT_TMPFILE:-}" ] || skip "no wrapper to refuse O_TMPFILE on this system"
    wrapper=("$LICZARKA_WITHOUT_TMPFILE")
    call=openat
    when=$(syscalls_call_number openat 'wyniki\.txt\.[A-Za-z0-9]+", O_WRONLY.O_CREAT.O_EXCL' "${wrapper[@]}")
  fi
  [ -n "$when" ] || fail "the new report was not named the $1 way: $(cat "$scratch/rehearsal")"
}

# The ways the new report gets its temporary name here: unnamed and linked,
# or created under it. Without Linux's additions only the second, and only
# for a new report, as an existing one is written in place.
syscalls_naming_ways() { if linux_additions; then echo unnamed named; else echo named; fi; }

# syscalls_naming_start: the report a naming case starts from: the old one
# (mode 640), which is replaced, or none without Linux's additions.
syscalls_naming_start() {
  if linux_additions; then
    syscalls_old_report 640
  else
    printf 'A AB 0' >"$work/dane.txt"
    rm -f "$work/wyniki.txt"
  fi
}

# After a naming case's run failed: the old report as it was, or nothing.
syscalls_expect_unnamed() {
  if linux_additions; then
    expect_old_report
    syscalls_expect_mode 640
    expect_files dane.txt wyniki.txt
  else
    expect_files dane.txt
  fi
}

# After a naming case's run wrote the report: with the old one's mode
# where it replaced one.
syscalls_expect_named() {
  expect_report 998 999
  if linux_additions; then syscalls_expect_mode 640; fi
  expect_files dane.txt wyniki.txt
}

case_signal_when_the_new_report_is_named() {
  syscalls_need_strace
  needs_unnamed_files_here
  # Every signal that would end the program, sent the moment the new report
  # gets its temporary name (strace sends it as the naming call returns),
  # acts only once that name is gone: the run ends by the signal, with the
  # new report in place and nothing else left. Both ways of naming it.
  ulimit -c 0
  local way signal number
  for way in $(syscalls_naming_ways); do
    syscalls_naming_start
    syscalls_naming_call $way
    for signal in "${syscalls_ending_signals[@]}"; do
      # The sanitizers catch faults with handlers of their own.
      [ "$LICZARKA_SANITIZED" = 1 ] && [[ " ILL BUS FPE SEGV " == *" $signal "* ]] && continue
      # The C library keeps 32 and 33 out of sigprocmask's reach; only
      # Linux's own system call, one of its additions, holds them.
      ! linux_additions && [[ " 32 33 " == *" $signal "* ]] && continue
      echo "$way, signal $signal"
      number=$signal
      [[ $signal == [0-9]* ]] || number=$(kill -l "$signal")
      syscalls_naming_start
      injected -e trace="$call" -e inject="$call:signal=$number:when=$when" "${wrapper[@]}" 2>/dev/null
      [ "$rc" -eq $((128 + number)) ] || fail "status $rc after signal $signal, expected $((128 + number)): $(cat "$err")"
      syscalls_expect_named
    done
  done
}

# syscalls_start_held STRACE_ARGUMENTS...: starts the program in $work in
# the background under strace, its trace in $scratch/trace, bounded to
# 20 s; sets $tracer. syscalls_wait_for PATTERN waits until a traced line
# matches it; syscalls_end sets $rc, $out and $err once the run is over.
syscalls_start_held() {
  out=$scratch/stdout
  err=$scratch/stderr
  rm -f "$scratch/trace"
  (cd "$work" && exec timeout --kill-after=5 20 env ASAN_OPTIONS="$asan_without_leaks" \
    strace -qq -o "$scratch/trace" "$@" "$LICZARKA") >"$out" 2>"$err" &
  tracer=$!
}
syscalls_wait_for() {
  local tries=0
  until grep -q "$1" "$scratch/trace" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 500 ] || fail "no call like '$1' was made: $(cat "$scratch/trace")"
    sleep 0.01
  done
}
syscalls_end() {
  wait "$tracer"
  rc=$?
}

case_signal_from_outside_while_naming_is_held() {
  syscalls_need_strace
  needs_unnamed_files_here
  # The same with a signal sent by another process while strace holds the
  # naming call up for a second, once the temporary name can be seen.
  local way signal number name
  for way in $(syscalls_naming_ways); do
    syscalls_naming_start
    syscalls_naming_call $way
    for signal in INT TERM HUP; do
      echo "$way, SIG$signal from outside"
      syscalls_naming_start
      syscalls_start_held -e trace="$call" -e inject="$call:delay_exit=1000000:when=$when" "${wrapper[@]}"
      syscalls_wait_for "^$call(.*wyniki\.txt\."
      name=$(cd "$work" && ls -A | grep '^wyniki\.txt\.')
      [ -n "$name" ] || fail "no temporary name while the naming call was held"
      # $tracer is timeout, its child strace, and strace's the program.
      pkill -"$signal" -P "$(pgrep -P "$tracer")" -x "$(basename "$LICZARKA" | cut -c1-15)" ||
        fail "the program was gone before the signal"
      syscalls_end
      number=$(kill -l "$signal")
      [ "$rc" -eq $((128 + number)) ] || fail "status $rc after SIG$signal, expected $((128 + number))"
      expect_report 998 999
      expect_files dane.txt wyniki.txt
    done
  done
}

case_report_place_lost_mid_run() {
  syscalls_need_strace
  # The report is open, so a plain write would go through whatever becomes
  # of its directory; so does the run. The report is reached through a link
  # into another directory, which is renamed while strace holds up the
  # reading of that link: the place read cannot be found again, and the
  # report is written in place where it now is. Without Linux's additions
  # no place is looked for: the directory is renamed while the report's
  # in-place write is held up at its first cut, and the write goes on
  # through the open report all the same.
  printf 'A AB 0' >"$work/dane.txt"
  mkdir "$scratch/elsewhere"
  plant_old_report
  mv "$work/wyniki.txt" "$scratch/elsewhere/report"
  ln -s ../elsewhere/report "$work/wyniki.txt"
  local inode held=readlinkat hold=delay_exit seen='^readlinkat(.*"\.\./elsewhere/report"'
  linux_additions || { held=ftruncate hold=delay_enter seen='^ftruncate('; }
  inode=$(stat -c %i "$scratch/elsewhere/report")
  syscalls_start_held -e trace=$held -e inject=$held:$hold=500000:when=1
  syscalls_wait_for "$seen"
  mv "$scratch/elsewhere" "$scratch/moved"
  syscalls_end
  expect_quiet_success
  cmp -s "$scratch/moved/report" <(printf 'b)\t998\nc)\t999') || fail "the moved report was not written"
  [ "$(stat -c %i "$scratch/moved/report")" = "$inode" ] || fail "the moved report was replaced"
  [ "$(ls -A "$scratch/moved")" = report ] || fail "left beside the report: $(ls -A "$scratch/moved")"
  expect_files dane.txt wyniki.txt

  # The report's own directory renamed while the new file is being made
  # in it: the directory is held open, so the report is still replaced,
  # where the directory now is.
  rm "$work/wyniki.txt"
  plant_old_report
  local moved=$scratch/work.moved when
  inode=$(report_inode)
  when=$(syscalls_call_number openat 'O_TMPFILE')
  if ! linux_additions; then
    # No new file is made: the report is written in place, as above.
    [ -z "$when" ] || fail "an unnamed file was asked for: $(cat "$scratch/rehearsal")"
    expect_report 998 999
    [ "$(report_inode)" = "$inode" ] || fail "the report was replaced, not written in place"
    expect_files dane.txt wyniki.txt
    return 0
  fi
  [ -n "$when" ] || skip "the new report is not made unnamed here"
  plant_old_report
  inode=$(report_inode)
  syscalls_start_held -e trace=openat -e inject=openat:delay_enter=500000:when="$when"
  syscalls_wait_for '^openat(.*O_TMPFILE'
  mv "$work" "$moved"
  syscalls_end
  mv "$moved" "$work"
  report_expect_replaced "$inode"
  expect_files dane.txt wyniki.txt

  # The directory removed, the report with it, while the new file is about
  # to be made there: it cannot be, and the report is written in place into
  # the file still open, as a plain write would; nothing is left anywhere.
  syscalls_start_held -e trace=openat -e inject=openat:delay_enter=500000:when="$when"
  syscalls_wait_for '^openat(.*O_TMPFILE'
  rm -r "$work"
  syscalls_end
  mkdir "$work"
  expect_quiet_success
  [ -z "$(find "$scratch" -name 'wyniki.txt*')" ] || fail "left behind: $(find "$scratch" -name 'wyniki.txt*')"
}

case_closing_the_checked_report_cannot_fail_the_run() {
  syscalls_need_strace
  # The old report is opened, as a plain write opens it, and only looked
  # at when it is replaced. Once the new report stands, that descriptor's
  # close fails: nothing was written through it, so the run has succeeded.
  syscalls_old_report 640
  local when inode
  when=$(syscalls_call_number close 'close\([0-9]+<[^>]*/work/wyniki\.txt>\(deleted\)')
  if linux_additions; then
    [ -n "$when" ] || fail "the old report was not closed after the rename: $(cat "$scratch/rehearsal")"
    syscalls_old_report 640
    inode=$(report_inode)
    injected -e trace=close -e inject=close:error=EIO:when="$when"
    report_expect_replaced "$inode"
    syscalls_expect_mode 640
    expect_files dane.txt wyniki.txt
  else
    # Never replaced, the report is only ever written in place.
    [ -z "$when" ] || fail "the old report was replaced: $(cat "$scratch/rehearsal")"
  fi
  # Written in place (it has another link), the report's close is part of
  # the write and its failure is reported.
  ln "$work/wyniki.txt" "$scratch/other"
  when=$(syscalls_call_number close 'close\([0-9]+<[^>]*/work/wyniki\.txt>')
  [ -n "$when" ] || fail "the report was not closed: $(cat "$scratch/rehearsal")"
  injected -e trace=close -e inject=close:error=EIO:when="$when"
  expect_error wyniki.txt "Input/output error"
  expect_report 998 999
  expect_files dane.txt wyniki.txt
}

# syscalls_signal_program SIGNAL: sends SIGNAL from outside to the program
# that syscalls_start_held runs ($tracer is timeout, its child strace, and
# strace's the program).
syscalls_signal_program() {
  pkill -"$1" -P "$(pgrep -P "$tracer")" -x "$(basename "$LICZARKA" | cut -c1-15)" ||
    fail "the program was gone before SIG$1"
}

# An old report with another link, so it is written in place. Its lines
# are longer than the new report's: a mixture of the two would still read
# as a report, with wrong numbers.
syscalls_linked_old_report=$'b)\t123456789\nc)\t123456789'
syscalls_linked_report() {
  printf 'A AB 0' >"$work/dane.txt"
  rm -f "$work/wyniki.txt" "$work/other"
  printf '%s' "$syscalls_linked_old_report" >"$work/wyniki.txt"
  ln "$work/wyniki.txt" "$work/other"
}

case_signal_during_an_in_place_write() {
  syscalls_need_strace
  # In place, the report is cut to nothing, then written and synced, and
  # every signal that can be held is held from the cut to the sync. strace
  # holds the cut or the write up for two seconds, before it is made
  # (delay_enter) or after (delay_exit), and a signal comes from outside.
  # SIGTERM and SIGINT act only once the report is complete and synced;
  # SIGKILL leaves the old report, an empty one (as a plain write killed
  # there would), or the complete new one: never new bytes before an old
  # tail. The report stays the same file, still linked.
  local rows=(
    "ftruncate delay_exit TERM new"
    "ftruncate delay_exit INT new"
    "write delay_exit TERM new"
    "write delay_exit INT new"
    "ftruncate delay_enter KILL old"
    "ftruncate delay_exit KILL empty"
    "write delay_exit KILL new"
  )
  local row call delay signal outcome when cut written inode expected number
  syscalls_linked_report
  cut=$(syscalls_call_number ftruncate '^ftruncate\([0-9]+<[^>]*/work/wyniki\.txt>, 0\)')
  syscalls_linked_report
  written=$(syscalls_report_write)
  [ -n "$cut" ] && [ -n "$written" ] ||
    fail "the report was not cut and written in place: $(cat "$scratch/rehearsal")"
  for row in "${rows[@]}"; do
    read -r call delay signal outcome <<<"$row"
    echo "SIG$signal while the report's $call is held ($delay)"
    syscalls_linked_report
    inode=$(report_inode)
    when=$cut
    [ "$call" = write ] && when=$written
    syscalls_start_held -y -e trace="$call" -e inject="$call:$delay=2000000:when=$when"
    syscalls_wait_for "^$call([0-9]*</[^>]*/work/wyniki\.txt>"
    syscalls_signal_program "$signal"
    syscalls_end
    number=$(kill -l "$signal")
    [ "$rc" -eq $((128 + number)) ] || fail "status $rc after SIG$signal, expected $((128 + number))"
    case $outcome in
      old) expected=$syscalls_linked_old_report ;;
      empty) expected= ;;
      new) expected=$'b)\t998\nc)\t999' ;;
    esac
    cmp -s "$work/wyniki.txt" <(printf '%s' "$expected") ||
      fail "report $(od -c "$work/wyniki.txt" | head -3), expected the $outcome one"
    [ "$(report_inode)" = "$inode" ] && cmp -s "$work/wyniki.txt" "$work/other" ||
      fail "the report is no longer the linked file"
    expect_files dane.txt other wyniki.txt
  done
}

case_signal_while_the_spill_is_named() {
  syscalls_need_strace
  [ -n "${LICZARKA_WITHOUT_TMPFILE:-}" ] || skip "no wrapper to refuse O_TMPFILE on this system"
  # Where TMPDIR makes no unnamed files, the spill of a piped token over
  # 4 MiB is created under a name and at once removed. Every signal that
  # can be held waits from its creation to its removal: one sent while
  # strace holds up either call, with the name there to be seen, ends the
  # run only once the name is gone. The run ends by the signal before any
  # report is written.
  local rows=("openat delay_exit TERM" "openat delay_exit INT" "unlink delay_enter TERM"
              "unlink delay_enter HUP")
  local row call delay signal when made number
  faults_spill_directory
  syscalls_fed_spill() {
    rm -f "$work/dane.txt"
    plant_old_report
    faults_fifo_fed_by faults_repeat A $((5 * 1024 * 1024))
  }
  syscalls_fed_spill
  TMPDIR=$spill syscalls_call_number openat '/liczarka-spill-[A-Za-z0-9]+", O_RDWR.O_CREAT.O_EXCL' \
    "$LICZARKA_WITHOUT_TMPFILE" >"$scratch/made"
  made=$(cat "$scratch/made")
  [ -n "$made" ] || fail "the spill was not created under a name: $(cat "$scratch/rehearsal")"
  faults_expect_spill_empty
  for row in "${rows[@]}"; do
    read -r call delay signal <<<"$row"
    echo "SIG$signal while the spill's $call is held ($delay)"
    when=1
    [ "$call" = openat ] && when=$made
    syscalls_fed_spill
    TMPDIR=$spill syscalls_start_held -e trace="$call" -e inject="$call:$delay=2000000:when=$when" \
      "$LICZARKA_WITHOUT_TMPFILE"
    syscalls_wait_for "^$call(.*/liczarka-spill-"
    [ -n "$(ls -A "$spill")" ] || fail "no spill name to be seen while $call was held"
    syscalls_signal_program "$signal"
    syscalls_end
    number=$(kill -l "$signal")
    [ "$rc" -eq $((128 + number)) ] || fail "status $rc after SIG$signal, expected $((128 + number))"
    faults_expect_spill_empty
    expect_old_report
    expect_files dane.txt wyniki.txt
  done
}

# syscalls_attributed_report: an old report of another user's, mode 640,
# with an extended attribute and a file flag (no atime updates) where the
# file system keeps them, so the new file is given an owner, a mode, an
# attribute and a flag.
syscalls_attributed_report() {
  syscalls_old_report 640
  chown 65534:65534 "$work/wyniki.txt"
  setfattr -n user.origin -v kept "$work/wyniki.txt" 2>/dev/null || skip "no user attributes here"
  chattr +A "$work/wyniki.txt" 2>/dev/null || skip "no file flags here"
}

case_refused_replacement_written_in_place() {
  syscalls_need_strace
  needs_unnamed_files_here
  command -v setfattr >/dev/null && command -v chattr >/dev/null || skip "attr and e2fsprogs are not installed"
  # Replacing the report is an improvement, never a condition: whatever
  # call of the replacement the system refuses (not allowed, not
  # supported, not implemented, as FUSE file systems answer a chmod they
  # cannot keep; no hard links or too many), the report is written in
  # place, keeping its owner, mode, attribute and flag. The system failing
  # (EIO) ends the run with the old report whole. Each row: the call, the
  # traced line that picks which of its calls fails, the errors, and the
  # outcome. "named" rows run where unnamed files are refused. Without
  # Linux's additions the report is written in place from the start: none
  # of these calls is made, and the run keeps all four.
  local rows=(
    "fchown|^fchown|ENOSYS EPERM EOPNOTSUPP|in_place"
    "fchmod|^fchmod|ENOSYS EPERM EOPNOTSUPP EROFS|in_place"
    "fchmod|^fchmod|EIO|failure"
    "fsetxattr|^fsetxattr|ENOSYS EOPNOTSUPP EPERM|in_place"
    "ioctl|FS_IOC_SETFLAGS|ENOSYS EOPNOTSUPP EPERM ENOTTY|in_place"
    "ioctl|FS_IOC_FSGETXATTR|EPERM EACCES|in_place"
    "ioctl|FS_IOC_FSGETXATTR|EIO|failure"
    "linkat|^linkat|EPERM EMLINK ENOSYS EOPNOTSUPP ENOSPC|in_place"
    "linkat|^linkat|EIO|failure"
    "renameat|^renameat|EPERM EACCES ENOSYS EOPNOTSUPP EBUSY EXDEV|in_place"
    "renameat|^renameat|EIO|failure"
    "openat|wyniki\.txt\.[A-Za-z0-9]+\", O_WRONLY.O_CREAT.O_EXCL|ENOSYS EOPNOTSUPP EACCES|in_place|named"
    "fchmod|^fchmod|ENOSYS|in_place|named"
    "renameat|^renameat|ENOSYS EPERM|in_place|named"
  )
  local row call pattern errors outcome way errno when inode wrapper
  for row in "${rows[@]}"; do
    IFS='|' read -r call pattern errors outcome way <<<"$row"
    wrapper=()
    if [ "$way" = named ]; then
      [ -n "${LICZARKA_WITHOUT_TMPFILE:-}" ] || skip "no wrapper to refuse O_TMPFILE on this system"
      wrapper=("$LICZARKA_WITHOUT_TMPFILE")
    fi
    syscalls_attributed_report
    inode=$(report_inode)
    when=$(syscalls_call_number "$call" "$pattern" "${wrapper[@]}")
    if ! linux_additions; then
      echo "${way:-unnamed}: no call of $call ($pattern)"
      [ -z "$when" ] || fail "a call of $call like '$pattern': $(cat "$scratch/rehearsal")"
      expect_report 998 999
      [ "$(report_inode)" = "$inode" ] || fail "the report was replaced, not written in place"
      syscalls_expect_attributes_kept
      continue
    fi
    [ -n "$when" ] || fail "no call of $call like '$pattern': $(cat "$scratch/rehearsal")"
    for errno in $errors; do
      echo "${way:-unnamed}: $call ($pattern) fails with $errno"
      syscalls_attributed_report
      inode=$(report_inode)
      injected -e trace="$call" -e inject="$call:error=$errno:when=$when" "${wrapper[@]}"
      if [ "$outcome" = in_place ]; then
        report_expect_in_place "$inode"
      else
        expect_error wyniki.txt "$(error_text "$errno")"
        expect_old_report
      fi
      syscalls_expect_attributes_kept
    done
  done
}

# The report still has what syscalls_attributed_report gave it, and
# nothing is left beside it.
syscalls_expect_attributes_kept() {
  [ "$(stat -c '%U %a' "$work/wyniki.txt")" = "nobody 640" ] || fail "owner or mode lost"
  [ "$(getfattr --absolute-names -n user.origin --only-values "$work/wyniki.txt")" = kept ] ||
    fail "the attribute was lost"
  lsattr "$work/wyniki.txt" | cut -d' ' -f1 | grep -q A || fail "the flag was lost"
  expect_files dane.txt wyniki.txt
}

case_report_directory_open_errors() {
  syscalls_need_strace
  # The report's directory is opened twice: to find the report's place
  # (for looking up only) and to make the new file in it. Either open
  # refused (EACCES, EPERM, as a security module refuses it; ENOSYS,
  # EOPNOTSUPP) or its way lost (ENOENT, ENOTDIR, ESTALE, ELOOP,
  # ENAMETOOLONG) or no descriptor left for it (EMFILE, ENFILE): a plain
  # write needs no directory, and the report is written in place. The
  # system failing (EIO, no memory) ends the run with the old report whole. Reading the directory's flags
  # refused: in place; not kept there: replaced; failing: the end.
  #
  # Without Linux's additions an existing report is written in place with
  # no directory opened, so no failure to open one can stop it. A new
  # report is still made in its directory, opened once (the "." rows):
  # refused or lost, a plain create makes it instead; failing, the run
  # ends with nothing made. Neither looks up names only or reads flags.
  local rows=(
    "openat|O_PATH.O_DIRECTORY|EACCES EPERM ENOSYS EOPNOTSUPP ENOENT ENOTDIR ESTALE ELOOP ENAMETOOLONG EMFILE ENFILE|in_place"
    "openat|O_PATH.O_DIRECTORY|EIO ENOMEM|failure"
    "openat|[.]\", O_RDONLY.O_CLOEXEC.O_DIRECTORY[)]|EACCES EPERM ENOSYS EOPNOTSUPP ENOENT ENOTDIR ESTALE ELOOP ENAMETOOLONG EMFILE ENFILE|in_place"
    "openat|[.]\", O_RDONLY.O_CLOEXEC.O_DIRECTORY[)]|EIO ENOMEM|failure"
    "ioctl|^ioctl.*/work>, FS_IOC_GETFLAGS|EPERM EACCES|in_place"
    "ioctl|^ioctl.*/work>, FS_IOC_GETFLAGS|ENOTTY EOPNOTSUPP EINVAL ENOSYS|replaced"
    "ioctl|^ioctl.*/work>, FS_IOC_GETFLAGS|EIO|failure"
  )
  local row call pattern errors outcome errno when inode mode
  if ! linux_additions; then
    syscalls_old_report 640
    inode=$(report_inode)
    when=$(syscalls_call_number openat 'O_DIRECTORY')
    [ -z "$when" ] || fail "a directory was opened for an existing report: $(cat "$scratch/rehearsal")"
    for errno in EIO EMFILE; do
      echo "every open of the directory would fail with $errno: an existing report"
      syscalls_old_report 640
      injected -P . -e trace=openat -e inject=openat:error=$errno
      report_expect_in_place "$inode"
      syscalls_expect_mode 640
      expect_files dane.txt wyniki.txt
    done
    mode=$(printf '%o' $((0666 & ~0$(umask))))
  fi
  for row in "${rows[@]}"; do
    IFS='|' read -r call pattern errors outcome <<<"$row"
    syscalls_old_report 640
    if ! linux_additions; then
      rm "$work/wyniki.txt"
      when=$(syscalls_call_number "$call" "$pattern")
      case $pattern in
        *O_PATH* | *FS_IOC_GETFLAGS)
          [ -z "$when" ] || fail "a new report made a call of $call like '$pattern': $(cat "$scratch/rehearsal")"
          continue
          ;;
      esac
      [ -n "$when" ] || fail "no call of $call like '$pattern' for a new report: $(cat "$scratch/rehearsal")"
      for errno in $errors; do
        echo "new report: $call ($pattern) fails with $errno"
        rm -f "$work/wyniki.txt"
        injected -e trace="$call" -e inject="$call:error=$errno:when=$when"
        if [ "$outcome" = in_place ]; then
          expect_quiet_success
          expect_report 998 999
          syscalls_expect_mode "$mode"
          expect_files dane.txt wyniki.txt
        else
          expect_error wyniki.txt "$(error_text "$errno")"
          expect_files dane.txt
        fi
      done
      continue
    fi
    when=$(syscalls_call_number "$call" "$pattern")
    [ -n "$when" ] || fail "no call of $call like '$pattern': $(cat "$scratch/rehearsal")"
    for errno in $errors; do
      echo "$call ($pattern) fails with $errno"
      syscalls_old_report 640
      inode=$(report_inode)
      injected -e trace="$call" -e inject="$call:error=$errno:when=$when"
      case $outcome in
        in_place) report_expect_in_place "$inode" ;;
        replaced) report_expect_replaced "$inode" ;;
        failure)
          expect_error wyniki.txt "$(error_text "$errno")"
          expect_old_report
          ;;
      esac
      syscalls_expect_mode 640
      expect_files dane.txt wyniki.txt
    done
  done
}

case_short_spill_write_followed_by_a_full_one() {
  syscalls_need_strace
  command -v prlimit >/dev/null || skip "prlimit is not installed"
  # The spill of a piped token is written at offsets of its own. A write
  # cut short (by a soft file size limit of 1 MiB + 5, set while strace
  # holds the first spill write up) is followed by one for the rest, which is
  # let through whole (the limit lifted while strace holds it up): the
  # rest must go where the short write ended. The report is the one for
  # the same bytes in a regular file.
  local MiB=$((1024 * 1024)) data=$scratch/data pid tries=0
  faults_spill_directory
  { faults_pattern 'Af0[' $((5 * MiB / 2)); faults_pattern '60Af' $((5 * MiB / 2)); printf ' AB\n'; } \
    >"$data"
  cp "$data" "$work/dane.txt"
  run
  expect_quiet_success
  mv "$work/wyniki.txt" "$scratch/regular"
  rm "$work/dane.txt"
  plant_old_report
  faults_fifo_fed_by cat "$data"
  TMPDIR=$spill syscalls_start_held -e trace=pwrite64 -e inject=pwrite64:delay_enter=1000000:when=1..2
  syscalls_wait_for '^pwrite64('
  pid=$(pgrep -P "$(pgrep -P "$tracer")")
  prlimit --pid "$pid" --fsize=$((MiB + 5)): || fail "cannot limit the program's file size"
  until [ "$(grep -c '^pwrite64(' "$scratch/trace")" -ge 2 ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 500 ] || fail "no second spill write: $(cat "$scratch/trace")"
    sleep 0.01
  done
  prlimit --pid "$pid" --fsize=unlimited: || fail "cannot lift the program's file size limit"
  syscalls_end
  expect_quiet_success
  local writes
  writes=$(grep '^pwrite64(' "$scratch/trace" | sed 's/.*, \([0-9]*\), \([0-9]*\)) *= \([0-9-]*\).*/\1 \2 \3/' | head -2 | tr '\n' ' ')
  [ "$writes" = "$((4 * MiB)) 0 $((MiB + 5)) $((3 * MiB - 5)) $((MiB + 5)) $((3 * MiB - 5)) " ] ||
    fail "the spill writes were not one cut short and one whole (count offset result): $writes"
  cmp -s "$work/wyniki.txt" "$scratch/regular" || fail "the report differs from the regular file's"
  expect_files dane.txt wyniki.txt
  faults_expect_spill_empty
}

case_refused_naming_of_a_new_report_makes_it_plainly() {
  syscalls_need_strace
  needs_unnamed_files_here
  # With no old report, the new one is made unnamed and then named. Where
  # the file system refuses that naming (no hard links, no renames, not
  # implemented), a plain create makes the report instead: the mode a
  # plain create gives, nothing else left. The system failing ends the
  # run with nothing made. Without Linux's additions there are no unnamed
  # files and no linkat: the new report is named when it is created, under
  # a temporary name, and that create stands in the linkat rows.
  local rows=("linkat EPERM" "linkat ENOSYS" "linkat EMLINK" "renameat EPERM" "renameat ENOSYS"
              "renameat EXDEV" "linkat EIO" "renameat EIO")
  local row call errno when mode
  mode=$(printf '%o' $((0666 & ~0$(umask))))
  for row in "${rows[@]}"; do
    read -r call errno <<<"$row"
    printf 'A AB 0' >"$work/dane.txt"
    rm -f "$work/wyniki.txt"
    if [ "$call" = linkat ] && ! linux_additions; then
      [ -z "$(syscalls_call_number linkat .)" ] || fail "linkat was called: $(cat "$scratch/rehearsal")"
      rm -f "$work/wyniki.txt"
      call=openat
    fi
    echo "naming the new report: $call fails with $errno"
    when=$(syscalls_call_number "$call" 'wyniki\.txt\.[A-Za-z0-9]+"')
    [ -n "$when" ] || fail "the new report was not named by $call: $(cat "$scratch/rehearsal")"
    rm -f "$work/wyniki.txt"
    injected -e trace="$call" -e inject="$call:error=$errno:when=$when"
    if [ "$errno" = EIO ]; then
      expect_error wyniki.txt "$(error_text EIO)"
      expect_files dane.txt
    else
      expect_quiet_success
      expect_report 998 999
      syscalls_expect_mode "$mode"
      expect_files dane.txt wyniki.txt
    fi
  done
}
