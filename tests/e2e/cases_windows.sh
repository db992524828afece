# Text files as each system has them: on Windows a Ctrl-Z byte (0x1A) ends
# the data and the report's and messages' lines end in CR LF; on POSIX 0x1A
# is an ordinary byte of a token and lines end in LF. Every case states its
# expectations for both targets. Then what only Windows has: report
# attributes, console windows, and a run stopped while its report is made.

on_windows() { [ "$LICZARKA_TARGET" = windows ]; }

case_ctrl_z_ends_the_data() {
  # Each row: data (printf format) | report on POSIX. On Windows only the
  # "A" before the Ctrl-Z is read (even, mirrored), so every row gives
  # 1000 1000 there.
  local rows=(
    'A\x1aAB 0|998 999'        # "A\x1aAB" odd, not mirrored; "0" odd, mirrored
    'A \x1aAB 0|998 999'       # A; "\x1aAB" odd, not mirrored; 0
    'A\x1a|999 999'            # "A\x1a" is 160 - 29: odd, not mirrored
    'A\x1a\x1a\x1aB B|998 999' # the Ctrl-Zs inside a token; then B, odd, mirrored
  )
  local row counts
  for row in "${rows[@]}"; do
    printf "${row%%|*}" >"$work/dane.txt"
    counts=${row#*|}
    on_windows && counts='1000 1000'
    run
    expect_quiet_success
    echo "data: ${row%%|*}"
    # shellcheck disable=SC2086
    expect_report $counts
    expect_model_report
  done
}

case_ctrl_z_at_the_start() {
  # Windows: no tokens at all. POSIX: "\x1aAB" odd and not mirrored, "0" odd
  # and mirrored, "A" even and mirrored.
  printf '\x1aAB 0 A' >"$work/dane.txt"
  run
  expect_quiet_success
  if on_windows; then expect_report 1000 1000; else expect_report 998 999; fi
}

case_ctrl_z_after_a_long_token() {
  # Two tokens longer than a block: the first is reread for the mirror test
  # while the second is still being read, so the reading must resume where
  # it was. The Ctrl-Z comes in the third block; the odd, mirrored "B"s after
  # it are not data on Windows.
  {
    head -c 300000 /dev/zero | tr '\0' 'A'
    printf ' '
    head -c 300000 /dev/zero | tr '\0' 'B'
    printf ' B B\x1a B B'
  } >"$work/dane.txt"
  run
  expect_quiet_success
  # Windows: A..A even and mirrored; B..B, B, B odd and mirrored; 996 empty.
  # POSIX: also "B\x1a" (odd, not mirrored), B and B.
  if on_windows; then expect_report 997 1000; else expect_report 995 999; fi
  expect_model_report
}

case_report_line_break() {
  # Spelled out here rather than taken from lib.sh, so that a wrong line
  # break fails even if both sides agreed on it.
  printf 'A AB 0' >"$work/dane.txt"
  run
  expect_quiet_success
  local want=$'b)\t998\nc)\t999'
  on_windows && want=$'b)\t998\r\nc)\t999'
  cmp -s "$work/wyniki.txt" <(printf '%s' "$want") ||
    fail "report $(od -c "$work/wyniki.txt" | head -2)"
}

case_crlf_data() {
  # CR LF, lone CR and lone LF all separate tokens alike; a CR never joins
  # a token on either system.
  printf 'A\r\nAB\r\n0\r\n' >"$work/dane.txt"
  run
  expect_quiet_success
  expect_report 998 999
  printf 'A\rAB\n\r0\r' >"$work/dane.txt"
  run
  expect_quiet_success
  expect_report 998 999
}

case_error_line_break() {
  # The message's line ends like the report's: CR LF on Windows, LF on POSIX.
  run
  expect_rc 1
  local want="liczarka: dane.txt: No such file or directory"$'\n'
  on_windows && want="liczarka: dane.txt: No such file or directory"$'\r\n'
  cmp -s "$err" <(printf '%s' "$want") || fail "standard error $(od -c "$err" | head -3)"
  [ -z "$(ls -A "$work")" ] || fail "files left behind: $(ls -A "$work")"
}

case_report_keeps_its_attributes() {
  on_windows || skip "Windows file attributes"
  # A hidden report stays hidden once replaced. (Wine
  # keeps attributes but not access control lists, so the list copied along
  # with them cannot be checked here.)
  printf 'A AB 0' >"$work/dane.txt"
  plant_old_report
  (cd "$work" && $LICZARKA_RUNNER cmd /c attrib +h wyniki.txt) >/dev/null 2>&1 ||
    skip "cannot set attributes here"
  local before
  before=$(cd "$work" && $LICZARKA_RUNNER cmd /c attrib wyniki.txt 2>/dev/null | tr -d '\r')
  [[ ${before:0:12} == *H* ]] || skip "attributes do not stick here: $before"
  run
  expect_quiet_success
  expect_report 998 999
  local after
  after=$(cd "$work" && $LICZARKA_RUNNER cmd /c attrib wyniki.txt 2>/dev/null | tr -d '\r')
  [ "${after:0:12}" = "${before:0:12}" ] || fail "attributes '${before:0:12}' became '${after:0:12}'"
  expect_files dane.txt wyniki.txt
}

case_read_only_report_is_refused() {
  on_windows || skip "Windows file attributes"
  # A read-only report is refused as a plain open for writing refuses it.
  printf 'A AB 0' >"$work/dane.txt"
  plant_old_report
  (cd "$work" && $LICZARKA_RUNNER cmd /c attrib +r wyniki.txt) >/dev/null 2>&1 ||
    skip "cannot set attributes here"
  run
  expect_error wyniki.txt "Access denied"  # Wine's wording
  expect_old_report
  local after
  after=$(cd "$work" && $LICZARKA_RUNNER cmd /c attrib wyniki.txt 2>/dev/null | tr -d '\r')
  [[ ${after:0:12} == *R* ]] || fail "the report is no longer read-only: $after"
  expect_files dane.txt wyniki.txt
}

case_report_the_host_refuses_is_not_called_a_folder() {
  on_windows || skip "Windows' reasons for a refused report"
  printf 'A AB 0' >"$work/dane.txt"
  # The report is made immutable on the host, which refuses root too, so
  # it cannot be opened for writing. Windows gives "access denied" for a
  # folder opened as a file as well; a report that is a file must keep
  # that reason and not be called a folder. An immutable folder, where no
  # new file can be made beside the report, refuses no plain write: the
  # report is written in place there.
  local target
  for target in wyniki.txt .; do
    plant_old_report
    chattr +i "$work/$target" 2>/dev/null || skip "no file flags on this file system"
    cleanup_hooks+=("chattr -i '$work/$target' 2>/dev/null")
    local inode
    inode=$(report_inode)
    run
    chattr -i "$work/$target"
    echo "immutable: $target"
    if [ "$target" = . ]; then
      report_expect_in_place "$inode"
    else
      expect_error wyniki.txt "Access denied"  # Wine's wording
      expect_old_report
    fi
    expect_files dane.txt wyniki.txt
  done
}

case_hard_linked_report_is_written_in_place() {
  on_windows || skip "Windows hard links"
  # A new file would leave the other link the old report: the report is
  # written through the file itself.
  printf 'A AB 0' >"$work/dane.txt"
  plant_old_report
  (cd "$work" && $LICZARKA_RUNNER cmd /c mklink /h other wyniki.txt) >/dev/null 2>&1 ||
    ln "$work/wyniki.txt" "$work/other"
  [ "$(stat -c %h "$work/wyniki.txt")" = 2 ] || skip "no hard links here"
  run
  expect_quiet_success
  expect_report 998 999
  cmp -s "$work/other" "$work/wyniki.txt" || fail "the other link keeps the old report"
  [ "$(stat -c %h "$work/wyniki.txt")" = 2 ] || fail "the links were broken"
  expect_files dane.txt other wyniki.txt
}

case_report_held_open_by_a_reader_is_written_in_place() {
  on_windows || skip "Windows sharing modes"
  [ -n "${LICZARKA_HOLD_OPEN:-}" ] || skip "no tool to hold the report open"
  # Another program reads the report, opened as fopen(..., "r") opens it:
  # sharing reading and writing, not deleting. Nothing can be renamed over
  # it then, but a plain write still goes through: so must the run, in
  # place, the reader seeing the new report through its own handle.
  printf 'A AB 0' >"$work/dane.txt"
  plant_old_report
  local input=$scratch/hold.in output=$scratch/hold.out holder hold tries=0
  mkfifo "$input"
  (cd "$work" && exec $LICZARKA_RUNNER "$LICZARKA_HOLD_OPEN" wyniki.txt <"$input" >"$output" 2>&1) &
  holder=$!
  cleanup_hooks+=("kill $holder 2>/dev/null")
  exec {hold}>"$input"
  until grep -q '^held' "$output" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || fail "the report was never held open: $(cat "$output")"
    sleep 0.1
  done
  # The premise: while it is held, another file cannot be moved over it.
  printf 'other' >"$work/other"
  (cd "$work" && $LICZARKA_RUNNER cmd /c move /y other wyniki.txt) >/dev/null 2>&1
  expect_old_report
  [ -f "$work/other" ] || fail "a file was moved over the held report"
  rm "$work/other"
  run
  expect_quiet_success
  expect_report 998 999
  expect_files dane.txt wyniki.txt
  exec {hold}>&-
  wait "$holder" || fail "the reader failed: $(cat "$output")"
  # Both in text mode, the reader's: CR LF read as LF and written as CR LF.
  cmp -s <(sed 1d "$output" | tr -d '\r') <(tr -d '\r' <"$work/wyniki.txt") ||
    fail "the reader's own handle reads '$(sed 1d "$output" | od -c | head -3)', not the new report"
}

# --- A console window ---------------------------------------------------------
# Under Wine a program started on a terminal gets a console of its own, as
# a double-click in Explorer gives one; script(1) provides the terminal.
# Started by cmd, it shares cmd's console.

# console_start COMMAND: runs COMMAND, a shell command line, in $work on a
# terminal of its own; what the terminal shows goes to $screen, and
# console_type types on it. The terminal's end is killed with the case.
console_start() {
  command -v script >/dev/null || skip "no script(1) to give the program a terminal"
  screen=$scratch/screen
  err=$screen  # what expect_rc shows when the status is wrong
  local keys=$scratch/keys
  rm -f "$keys"
  mkfifo "$keys"
  # script(1) runs the command with $SHELL; the same shell everywhere, and
  # exec, so that no shell stands between the terminal and the program to
  # be ended by a Ctrl-C meant for the program.
  (cd "$work" && SHELL=/bin/sh exec script -qec "exec $1" /dev/null <"$keys" >"$screen" 2>&1) &
  console_pid=$!
  cleanup_hooks+=("kill $console_pid 2>/dev/null")
  exec {console_keys}>"$keys"
}

# console_type KEYS: types KEYS (printf's format) on the terminal.
# shellcheck disable=SC2059
console_type() { printf "$1" >&"$console_keys"; }

# The program as a command line for console_start; in Windows' own form
# (Z: is the root under Wine) for cmd.
console_program() { printf '%s %q' "$LICZARKA_RUNNER" "$LICZARKA"; }
console_program_for_cmd() { printf '%s cmd /c %q' "$LICZARKA_RUNNER" "Z:${LICZARKA//\//\\}${1-}"; }

# console_ends_within SECONDS: true when the command has ended by then; sets
# $rc to its status.
console_ends_within() {
  local tenths=$(($1 * 10))
  while kill -0 "$console_pid" 2>/dev/null; do
    [ "$tenths" -gt 0 ] || return 1
    sleep 0.1
    tenths=$((tenths - 1))
  done
  wait "$console_pid"
  rc=$?
  exec {console_keys}>&-
}

# What the terminal shows, as text: without the cursor's escapes and the
# CRs the terminal adds.
console_text() { sed 's/\x1b\[?25[lh]//g' "$screen" | tr -d '\r'; }

# console_shows_within SECONDS TEXT: true once the terminal shows TEXT.
console_shows_within() {
  local tenths=$(($1 * 10))
  until console_text | grep -qF -- "$2"; do
    [ "$tenths" -gt 0 ] || return 1
    sleep 0.1
    tenths=$((tenths - 1))
  done
}

case_failure_waits_for_enter_in_a_console_of_its_own() {
  on_windows || skip "Windows consoles"
  # The message and the prompt in the console's code page, which the
  # terminal shows as UTF-8; the run waits until Enter is given, then ends
  # with status 1. Ctrl-C, which would otherwise end it as interrupted,
  # ends it with status 1 too. Each row: language | keys | message | prompt.
  local rows=(
    "C|\r|liczarka: dane.txt: No such file or directory|Press Enter to close."
    "pl_PL.UTF-8|\r|liczarka: dane.txt: Nie ma takiego pliku ani katalogu|Naciśnij Enter, aby zamknąć."
    "C|\003|liczarka: dane.txt: No such file or directory|Press Enter to close."
  )
  local row language keys message prompt
  for row in "${rows[@]}"; do
    IFS='|' read -r language keys message prompt <<<"$row"
    echo "$language, typing $keys"
    rm -rf "${work:?}"/*
    LC_ALL=$language console_start "$(console_program)"
    console_shows_within 20 "$prompt" || fail "no prompt on the terminal: $(console_text)"
    sleep 3
    kill -0 "$console_pid" 2>/dev/null || fail "the program did not wait for Enter: $(console_text)"
    [ "$(console_text | head -n 1)" = "$message" ] ||
      fail "the terminal shows '$(console_text)', expected '$message' first"
    console_type "$keys"
    console_ends_within 20 || fail "$keys did not end the program: $(console_text)"
    expect_rc 1
    [ -z "$(ls -A "$work")" ] || fail "files left behind: $(ls -A "$work")"
  done
}

case_console_waits_for_nothing_else() {
  on_windows || skip "Windows consoles"
  # Each row: data file (or none) | how the program is started (a console of
  # its own, or cmd's) and what it is given | status | what the terminal
  # shows (empty: nothing) | what standard error's file holds. None waits:
  # success, a console shared with cmd, redirected input or error, --help.
  local own
  own=$(console_program)
  # A pipe whose reader has gone, on a descriptor the shell that script(1)
  # starts can name (one digit).
  exec 9> >(exec true)
  wait $! 2>/dev/null
  local rows=(
    "A AB 0|$own|0||"
    "|$(console_program_for_cmd)|1|liczarka: dane.txt: No such file or directory|"
    "|$own </dev/null|1|liczarka: dane.txt: No such file or directory|"
    "|$own 2>../err|1||liczarka: dane.txt: No such file or directory"
    "|$own --help >&9|1|liczarka: standard output: Pipe not connected|"
  )
  local row data command status shown logged
  for row in "${rows[@]}"; do
    IFS='|' read -r data command status shown logged <<<"$row"
    echo "$command (data: ${data:-none})"
    rm -rf "${work:?}"/* "$scratch/err"
    [ -z "$data" ] || printf '%s' "$data" >"$work/dane.txt"
    console_start "$command"
    console_ends_within 20 || fail "still running: $(console_text)"
    expect_rc "$status"
    [ "$(console_text)" = "$shown" ] || fail "the terminal shows '$(console_text)', expected '$shown'"
    if [ -n "$logged" ]; then
      cmp -s "$scratch/err" <(printf '%s\r\n' "$logged") || fail "standard error held '$(cat "$scratch/err")'"
    fi
    if [ -n "$data" ]; then
      expect_report 998 999
      expect_files dane.txt wyniki.txt
    else
      [ -z "$(ls -A "$work")" ] || fail "files left behind: $(ls -A "$work")"
    fi
  done
  exec 9>&-
}

case_redirected_messages_are_in_the_consoles_code_page() {
  on_windows || skip "Windows code pages"
  # A message written to a file from a console is in that console's code
  # page (852 for Polish), as cmd's own output is, so `type` in the same
  # console shows it right; the ANSI code page is for a program with no
  # console (cases_messages.sh). A read-only report gives a reason with
  # Polish letters.
  local reason="Odmówiono dostępu"  # Wine's wording
  local expected
  expected=$(printf 'liczarka: wyniki.txt: %s\r\n' "$reason" | iconv -f UTF-8 -t CP852 | od -An -tx1)
  local run
  for run in own cmd; do
    echo "$run"
    rm -rf "${work:?}"/*
    printf 'A AB 0' >"$work/dane.txt"
    plant_old_report
    chmod a-w "$work/wyniki.txt"  # read-only to Windows
    if [ "$run" = own ]; then
      LC_ALL=pl_PL.UTF-8 console_start "$(console_program) 2>err.txt"
    else
      LC_ALL=pl_PL.UTF-8 console_start "$(console_program_for_cmd ' 2>err.txt & type err.txt')"
    fi
    console_ends_within 20 || fail "still running: $(console_text)"
    [ "$(od -An -tx1 "$work/err.txt")" = "$expected" ] ||
      fail "standard error's file holds $(od -c "$work/err.txt"), expected '$reason' in code page 852"
    if [ "$run" = cmd ]; then
      [ "$(console_text)" = "liczarka: wyniki.txt: $reason" ] ||
        fail "type shows '$(console_text)', expected '$reason'"
    fi
    expect_old_report
    chmod u+w "$work/wyniki.txt"
  done
}

# --- A run stopped while the new report is made ------------------------------

# windows_need_strace WHAT: skips the case unless the target is Windows
# (WHAT says what only it has) and strace can trace Wine here.
windows_need_strace() {
  on_windows || skip "$1"
  command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null ||
    skip "strace cannot trace here"
}

case_report_step_stopped_leaves_nothing() {
  windows_need_strace "Windows console events and files deleted on close"
  # The Wine process is traced (not the threads it starts), its flush of
  # the new report held up while a signal is sent. Wine ends the process
  # outright on SIGKILL, SIGTERM and SIGHUP, as TerminateProcess does: the
  # new file, marked to be deleted with its handle until the rename, goes
  # with it. SIGINT is Wine's Ctrl-C: the program finishes the step, then
  # ends with the status of a Ctrl-C (STATUS_CONTROL_C_EXIT, of which Wine
  # gives the low byte, 58). Wine runs a console event on a thread it
  # starts for it; that thread's start is held up too, so the event comes
  # while the step is still going rather than after it.
  # Each row: signal | old report or none | the report after it | status.
  local rows=(
    "KILL|old|old|137"
    "TERM|old|old|143"
    "KILL|none|none|137"
    "INT|old|new|58"
    "INT|none|new|58"
  )
  local row signal before after status trace tracer pid tries
  for row in "${rows[@]}"; do
    IFS='|' read -r signal before after status <<<"$row"
    echo "SIG$signal, old report: $before"
    rm -rf "${work:?}"/*
    printf 'A AB 0' >"$work/dane.txt"
    [ "$before" = none ] || plant_old_report
    # Wine's server is started first, untraced.
    $LICZARKA_RUNNER cmd /c exit </dev/null >/dev/null 2>&1
    trace=$scratch/trace
    rm -f "$trace"
    (cd "$work" && exec strace -qq -o "$trace" -e trace=fsync,clone,clone3 \
      -e inject=fsync:delay_enter=2000000:when=1 -e inject=clone,clone3:delay_exit=2000000 \
      $LICZARKA_RUNNER "$LICZARKA") >/dev/null 2>&1 &
    tracer=$!
    tries=0
    until grep -q '^fsync' "$trace" 2>/dev/null; do
      tries=$((tries + 1))
      [ "$tries" -lt 300 ] || fail "the program never flushed its report: $(cat "$trace")"
      sleep 0.1
    done
    pid=$(pgrep -P "$tracer")
    [ -n "$pid" ] || fail "the traced program is gone"
    kill -"$signal" "$pid"
    wait "$tracer"
    rc=$?
    [ "$rc" -eq "$status" ] || fail "exit status $rc, expected $status: $(cat "$trace")"
    # Wine's server deletes the file once it sees the process gone.
    tries=0
    until [ "$(ls -A "$work" | grep -c '\.tmp$')" -eq 0 ] || [ "$tries" -ge 50 ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
    case $after in
      old) expect_old_report && expect_files dane.txt wyniki.txt ;;
      new) expect_report 998 999 && expect_files dane.txt wyniki.txt ;;
      none) expect_files dane.txt ;;
    esac
  done
}

case_report_in_place_stopped_leaves_old_empty_or_new() {
  windows_need_strace "Windows console events"
  # A report with another hard link is written in place: cut to nothing,
  # then written, then flushed, with console events held until it is
  # done. The write or the flush is held up while a signal is sent: a
  # process ended outright (SIGKILL, as TerminateProcess) leaves an empty
  # file or the new report, never new bytes before old ones; a Ctrl-C
  # (SIGINT, to Wine) waits for the report, then ends the run with a
  # Ctrl-C's status (58, as in report_step_stopped_leaves_nothing). The
  # write is told from Wine's own by its file (-P), the flush is the
  # program's only one; for the Ctrl-C the thread Wine starts for it is
  # held up less than the flush, so the event comes while the step is
  # still going. Each row: call held | signal | the report after it |
  # status.
  local rows=(
    "write|KILL|empty|137"
    "fsync|KILL|new|137"
    "fsync|INT|new|58"
  )
  local row call signal after status trace tracer pid tries filter new_report
  new_report=$(printf 'b)\t998\r\nc)\t999')
  for row in "${rows[@]}"; do
    IFS='|' read -r call signal after status <<<"$row"
    echo "SIG$signal while $call is held"
    rm -rf "${work:?}"/*
    printf 'A AB 0' >"$work/dane.txt"
    plant_old_report
    ln "$work/wyniki.txt" "$work/other"
    $LICZARKA_RUNNER cmd /c exit </dev/null >/dev/null 2>&1
    trace=$scratch/trace
    rm -f "$trace"
    filter=()
    [ "$call" = write ] && filter=(-P "$work/wyniki.txt")
    (cd "$work" && exec strace -qq -o "$trace" "${filter[@]}" -e trace="$call,clone,clone3" \
      -e inject="$call:delay_enter=4000000:when=1" -e inject=clone,clone3:delay_exit=1000000 \
      $LICZARKA_RUNNER "$LICZARKA") >/dev/null 2>&1 &
    tracer=$!
    tries=0
    # Held before the write, the file is already cut to nothing; before
    # the flush, it already holds the new report.
    until { [ "$call" = write ] && [ ! -s "$work/wyniki.txt" ]; } ||
          { [ "$call" = fsync ] && [ "$(cat "$work/wyniki.txt")" = "$new_report" ]; }; do
      tries=$((tries + 1))
      [ "$tries" -lt 300 ] || fail "the program never came to its $call: $(cat "$trace")"
      sleep 0.05
    done
    pid=$(pgrep -P "$tracer")
    [ -n "$pid" ] || fail "the traced program is gone"
    kill -"$signal" "$pid"
    wait "$tracer" 2>/dev/null
    rc=$?
    [ "$rc" -eq "$status" ] || fail "exit status $rc, expected $status: $(cat "$trace")"
    case $after in
      empty) [ -f "$work/wyniki.txt" ] && [ ! -s "$work/wyniki.txt" ] ||
               fail "the report holds $(od -c "$work/wyniki.txt" | head -3), expected nothing" ;;
      new) expect_report 998 999 ;;
    esac
    cmp -s "$work/other" "$work/wyniki.txt" || fail "the other link is not the same file"
    expect_files dane.txt other wyniki.txt
  done
}

# --- No room for a second copy -------------------------------------------------

# windows_server: the process id of the Wine server that runs this case's
# programs: the one whose working directory Wine named after the prefix's
# device and inode.
windows_server() {
  local prefix=${WINEPREFIX:-$HOME/.wine} name pid
  name=server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")
  for pid in $(pgrep -x 'wineserver(32|64)?'); do
    [[ $(readlink "/proc/$pid/cwd") == */"$name" ]] && echo "$pid" && return
  done
}

# windows_run_with_rename_failing ERROR: runs the program as run does, but
# Wine's server, which makes the renames, fails the rename of the new
# report with ERROR. The program is held up at the new report's flush
# while the server is traced for the new report's name alone (the rename
# names it as it is; the name holds the program's Windows process id), so
# the other programs it serves meanwhile go on as they were.
windows_run_with_rename_failing() {
  local attached=$scratch/attached file program server temp="" tracer tries=0
  out=$scratch/stdout
  err=$scratch/stderr
  (cd "$work" && exec strace -qq -o /dev/null -e trace=fsync \
    -e inject=fsync:delay_enter=4000000:when=1 $LICZARKA_RUNNER "$LICZARKA") >"$out" 2>"$err" &
  program=$!
  cleanup_hooks+=("kill $program 2>/dev/null")
  until [ -n "$temp" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || fail "the program made no new report: $(cat "$err")"
    sleep 0.05
    for file in "$work"/*.tmp; do [ ! -e "$file" ] || temp=${file##*/}; done
  done
  server=$(windows_server)
  [ -n "$server" ] || fail "no Wine server runs for ${WINEPREFIX:-$HOME/.wine}"
  timeout 60 strace -o /dev/null -p "$server" -P "$work/$temp" \
    -e trace=rename,renameat,renameat2 -e inject=rename,renameat,renameat2:error="$1" 2>"$attached" &
  tracer=$!
  cleanup_hooks+=("kill $tracer 2>/dev/null")
  tries=0
  until grep -q ' attached' "$attached"; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || fail "strace could not trace Wine's server: $(cat "$attached")"
    sleep 0.1
  done
  [ -e "$work/$temp" ] || fail "$temp was renamed before its rename could be failed"
  wait "$program"
  rc=$?
  kill "$tracer"
  wait "$tracer" 2>/dev/null
}

case_no_room_for_a_new_report_writes_in_place() {
  windows_need_strace "Windows' errors for a full disk (POSIX: cases_syscalls.sh)"
  # The new report fails where it can fail: in the flush of the new report
  # (in the program) or in its rename over the old one (in Wine's server).
  # The disk full is the likeliest reason, but whatever it is, a plain
  # write could still go through, so the old report is written in place;
  # Windows renames nothing over an open file, so where the rename failed
  # the old report is opened again for it. Without an old report the run
  # fails and leaves nothing. Wine gives a Linux quota (EDQUOT) and a
  # failing device (EIO) as a general failure. (A disk out of pages or
  # inodes: cases_faults.sh.) Each row: the call | its error | an old
  # report or none | in place, or Wine's reason the run fails with.
  local rows=(
    "fsync|ENOSPC|old|in place"
    "fsync|ENOSPC|none|Disk full"
    "rename|ENOSPC|old|in place"
    "rename|ENOSPC|none|Disk full"
    "fsync|EDQUOT|old|in place"
    "fsync|EIO|old|in place"
    "rename|EACCES|old|in place"
    "rename|EBUSY|old|in place"
  )
  local row call error before outcome inode=""
  for row in "${rows[@]}"; do
    IFS='|' read -r call error before outcome <<<"$row"
    echo "$call fails with $error, old report: $before"
    rm -rf "${work:?}"/*
    printf 'A AB 0' >"$work/dane.txt"
    [ "$before" = none ] || { plant_old_report && inode=$(report_inode); }
    if [ "$call" = fsync ]; then
      # The program's first flush is the new report's.
      run_as strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error="$error":when=1
    else
      windows_run_with_rename_failing "$error"
    fi
    if [ "$outcome" = "in place" ]; then
      report_expect_in_place "$inode"
      expect_files dane.txt wyniki.txt
    elif [ "$before" = old ]; then
      expect_error wyniki.txt "$outcome"
      expect_old_report
      [ "$(report_inode)" = "$inode" ] || fail "the old report was replaced"
      expect_files dane.txt wyniki.txt
    else
      expect_error wyniki.txt "$outcome"
      expect_files dane.txt
    fi
  done
}
