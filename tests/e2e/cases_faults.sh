# Faults as a user meets them: data that cannot be read, a report that
# cannot be written, data that arrives slowly through a FIFO, a run that is
# killed, too little memory, closed standard streams. Whatever goes wrong,
# the program says so in one line, exits with status 1, and leaves an
# existing report exactly as it was and no file of its own behind.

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

  # The old report itself is writable by the user; its directory is not.
  plant_old_report
  chmod 666 "$work/wyniki.txt"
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
  mount -t tmpfs -o size=64k,mode=755 liczarka-e2e "$work" 2>/dev/null ||
    skip "mounting a tmpfs is not allowed here"
  cleanup_hooks+=("umount '$work'")
  printf 'A AB 0' >"$work/dane.txt"
  plant_old_report
  # Fill every page, then make sure not one byte more fits.
  dd if=/dev/zero of="$work/filler" bs=4k 2>/dev/null
  ! printf x >"$work/probe" 2>/dev/null || fail "the tmpfs is not full"
  rm "$work/probe"
  run
  # Windows words it its own way (and Wine again otherwise).
  if [ "$LICZARKA_TARGET" = windows ]; then
    expect_failure wyniki.txt
  else
    expect_error wyniki.txt "No space left on device"
  fi
  expect_old_report
  expect_files dane.txt filler wyniki.txt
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

case_fifo_long_token_until_memory_runs_out() {
  posix_only "FIFOs and address space limits"
  [ "$LICZARKA_SANITIZED" = 1 ] && skip "sanitizers reserve address space of their own"
  # A FIFO cannot be reread, so the program holds the token it is reading;
  # one of 1 GiB cannot fit in 256 MiB of address space.
  mkfifo "$work/dane.txt"
  plant_old_report
  (faults_repeat A $((1024 * 1024 * 1024)) >"$work/dane.txt") 2>/dev/null &
  local writer=$!
  cleanup_hooks+=("kill $writer 2>/dev/null")
  run_limited_as $((256 * 1024 * 1024))
  kill "$writer" 2>/dev/null
  expect_error dane.txt "Cannot allocate memory"
  expect_old_report
  expect_files dane.txt wyniki.txt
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
