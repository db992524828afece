# What the program says, and in which language: --help and --version, the
# line for every way a run can fail, in the C locale and in Polish, and the
# usual precedence of LANGUAGE, LC_ALL, LC_MESSAGES and LANG. The Polish
# runs need the pl_PL.UTF-8 locale (Debian: locales, then
# `localedef -i pl_PL -f UTF-8 pl_PL.UTF-8`) and the C library's Polish
# catalogue (libc-l10n); without them the cases are skipped, never passed.
# On Windows (under Wine) the language is the user interface's, which Wine
# takes from the same variables.

messages_polish=pl_PL.UTF-8
# Where the locales are, when the program cannot use this machine's.
messages_locpath=

# Skips unless a Polish locale can be given to the program here.
messages_need_polish() {
  if [ "$LICZARKA_TARGET" = windows ]; then return 0; fi
  locale -a 2>/dev/null | grep -qix 'pl_PL\.utf-\?8' ||
    skip "no Polish locale here (localedef -i pl_PL -f UTF-8 pl_PL.UTF-8)"
  [ -f /usr/share/locale/pl/LC_MESSAGES/libc.mo ] ||
    skip "the C library's Polish messages are not installed (libc-l10n)"
  if runner_is_qemu && ! messages_polish_runs; then
    # A static program for another processor reads this machine's locale
    # archive only where its layout is the same (the same byte order); for
    # the other order the locales are made anew, for that order, in a
    # directory the program is pointed to with LOCPATH.
    command -v localedef >/dev/null || skip "no localedef to make a locale for the emulated program"
    local order=--little-endian
    [ "$(od -An -tu1 -j5 -N1 "$LICZARKA" | tr -d ' ')" = 2 ] && order=--big-endian
    messages_locpath=$scratch/locales
    mkdir -p "$messages_locpath"
    localedef "$order" --no-archive -i pl_PL -f UTF-8 "$messages_locpath/$messages_polish" &&
      localedef "$order" --no-archive -i C -f UTF-8 "$messages_locpath/C.UTF-8" ||
      fail "localedef $order could not make the locales"
    messages_polish_runs || fail "the emulated program does not take the locale made for it"
  fi
}

# True when the program, run with --version under the Polish locale, speaks
# Polish.
messages_polish_runs() {
  # shellcheck disable=SC2086  # the runner may be a command with arguments
  env ${messages_locpath:+LOCPATH=$messages_locpath} LC_ALL=$messages_polish \
    $LICZARKA_RUNNER "$LICZARKA" --version 2>/dev/null | grep -q '^Liczy '
}

# messages_in LANG: the environment runs take, in $locale_env: the C
# locale, or Polish.
messages_in() {
  if [ "$1" = C ]; then locale_env=(LC_ALL=C); else locale_env=(LC_ALL=$messages_polish); fi
  [ -z "$messages_locpath" ] || locale_env+=(LOCPATH="$messages_locpath")
}

# messages_run [ARG...]: runs the program in $work with $locale_env, the
# command prefix in $prefix (may be empty) and the program $program; sets
# $rc, $out and $err as run does.
messages_run() {
  out=$scratch/stdout
  err=$scratch/stderr
  # shellcheck disable=SC2086  # the runner may be a command with arguments
  (cd "$work" && env -u LANGUAGE "${locale_env[@]}" "${prefix[@]}" $LICZARKA_RUNNER "$program" "$@") \
    >"$out" 2>"$err"
  rc=$?
}

# Text as the program writes it where the target is Windows: without a
# console, in the ANSI code page of the Polish locale (1250).
messages_encoded() {
  if [ "$LICZARKA_TARGET" = windows ]; then
    printf '%s' "$1" | iconv -f UTF-8 -t CP1250
  else
    printf '%s' "$1"
  fi
}

# messages_expect_error FILE REASON: as expect_error, for any language.
messages_expect_error() {
  expect_failure "$1"
  cmp -s "$err" <(messages_encoded "liczarka: $1: $2$nl") ||
    fail "standard error '$(cat "$err")', expected 'liczarka: $1: $2'"
}

# A fresh directory for each run of a table, so that no run sees what an
# earlier one left; $work is where the helpers look.
messages_fresh_work() {
  work=$(mktemp -d "$scratch/run.XXXXXX")
  chmod 755 "$work"
  prefix=()
  program=$LICZARKA
}

# messages_can NEED...: true when this machine can make a case that needs
# all of these: posix (the target), root (to switch users or mount), tmpfs
# (mounting one), strace (tracing the program itself).
messages_can() {
  local need
  for need in "$@"; do
    case $need in
      posix) [ "$LICZARKA_TARGET" = posix ] || return 1 ;;
      root) [ "$(id -u)" -eq 0 ] || return 1 ;;
      tmpfs)
        [ "$(id -u)" -eq 0 ] || return 1
        local probe=$scratch/tmpfs-probe
        mkdir -p "$probe"
        mount -t tmpfs -o size=64k liczarka-e2e "$probe" 2>/dev/null || return 1
        umount "$probe"
        ;;
      strace)
        [ "$LICZARKA_TARGET" = posix ] && [ -z "$LICZARKA_RUNNER" ] || return 1
        command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null || return 1
        ;;
    esac
  done
}

# --- --help and --version ---------------------------------------------------

case_help_and_version() {
  messages_need_polish
  local version
  version=$(sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' "$LICZARKA_SOURCE/CMakeLists.txt")
  [ -n "$version" ] || fail "no VERSION in CMakeLists.txt"
  # Each row: language ~ argument ~ first line ~ last line (--version's
  # second line; for --help the line naming the manual).
  local rows=(
    "C~--version~liczarka $version~Counts even base-16 values and mirror tokens in dane.txt."
    "pl~--version~liczarka $version~Liczy parzyste wartości szesnastkowe i tokeny lustrzane w dane.txt."
    "C~--help~Usage: liczarka [--help | --version]~The full manual: man liczarka (in Polish: man -L pl liczarka)."
    "pl~--help~Użycie: liczarka [--help | --version]~Pełny podręcznik: man liczarka (po polsku: man -L pl liczarka)."
  )
  local row language argument first last
  for row in "${rows[@]}"; do
    IFS='~' read -r language argument first last <<<"$row"
    echo "$language $argument"
    messages_fresh_work
    messages_in "$language"
    # The data file is a FIFO nobody writes: opening it would hang the run.
    # The old report must stay, and nothing may be added beside them.
    if [ "$LICZARKA_TARGET" = posix ]; then
      mkfifo "$work/dane.txt"
      prefix=(timeout 20)
    else
      printf 'A AB 0' >"$work/dane.txt"
    fi
    plant_old_report
    messages_run "$argument"
    expect_rc 0
    [ ! -s "$err" ] || fail "unexpected standard error: $(cat "$err")"
    local lines
    lines=$(wc -l <"$out")
    cmp -s <(head -n 1 "$out") <(messages_encoded "$first$nl") ||
      fail "first line '$(head -n 1 "$out")', expected '$first'"
    cmp -s <(tail -n 1 "$out") <(messages_encoded "$last$nl") ||
      fail "last line '$(tail -n 1 "$out")', expected '$last'"
    if [ "$argument" = --version ]; then
      [ "$lines" -eq 2 ] || fail "--version printed $lines lines: $(cat "$out")"
    else
      # The help says what is read and written, the exit status and the
      # arguments, each in its language, on lines that fit a terminal.
      [ "$lines" -ge 15 ] || fail "--help printed only $lines lines"
      grep -q 'dane\.txt' "$out" && grep -q 'wyniki\.txt' "$out" && grep -q -- '--version' "$out" ||
        fail "the help does not name the files and arguments: $(cat "$out")"
      local exit_word=Exit
      [ "$language" = pl ] && exit_word='Kod wyjścia'
      grep -q "^$(messages_encoded "$exit_word")" "$out" || fail "the help says nothing of the exit status"
      # The help is the same in any other language's environment but
      # Polish, and never English under a Polish one.
      [ "$language" = pl ] && grep -q '^Usage' "$out" && fail "English in the Polish help"
      [ "$(tr -d '\r' <"$out" | awk 'length > 79' | wc -l)" -eq 0 ] ||
        fail "help lines longer than 79 characters: $(awk 'length > 79' "$out")"
    fi
    expect_old_report
    expect_files dane.txt wyniki.txt
  done
}

case_other_arguments_still_run_the_batch() {
  # Only --help or --version alone is taken; with anything else, or any
  # other spelling, the batch runs and the arguments are ignored.
  local arguments
  for arguments in "--help --version" "--version x" "x --help" "-h" "--HELP" "--help=1" "-v" \
                   "--versio" "" "dane.txt"; do
    echo "arguments: $arguments"
    messages_fresh_work
    messages_in C
    printf 'A AB 0' >"$work/dane.txt"
    # shellcheck disable=SC2086  # each word an argument
    messages_run $arguments
    expect_quiet_success
    expect_report 998 999
    expect_files dane.txt wyniki.txt
  done
  # And a failing batch fails as without them.
  messages_fresh_work
  # shellcheck disable=SC2086
  messages_run --help --help
  messages_expect_error dane.txt "No such file or directory"
}

case_help_to_a_full_standard_output() {
  posix_only "/dev/full"
  messages_need_polish
  local language reason
  for language in C pl; do
    messages_fresh_work
    messages_in "$language"
    reason="standard output: No space left on device"
    [ "$language" = pl ] && reason="standardowe wyjście: Brak miejsca na urządzeniu"
    (cd "$work" && env -u LANGUAGE "${locale_env[@]}" $LICZARKA_RUNNER "$LICZARKA" --help) \
      >/dev/full 2>"$scratch/stderr"
    rc=$?
    expect_rc 1
    cmp -s "$scratch/stderr" <(printf 'liczarka: %s\n' "$reason") ||
      fail "standard error '$(cat "$scratch/stderr")', expected 'liczarka: $reason'"
    [ -z "$(ls -A "$work")" ] || fail "files made: $(ls -A "$work")"
  done
}

case_help_to_a_pipe_without_a_reader() {
  messages_need_polish
  # The system's own reason for a pipe nobody reads, not the C runtime's
  # guess ("Invalid argument" on Windows). Wine gives the Win32 error for a
  # pipe that is not connected; Windows itself says the pipe is being
  # closed. Standard output's text is the program's own.
  local rows=(
    "C|standard output: Broken pipe|standard output: Pipe not connected"
    "pl|standardowe wyjście: Przerwany potok|standardowe wyjście: Symbol potoku niepodłączony"
  )
  local row language posix windows reason no_reader
  for row in "${rows[@]}"; do
    IFS='|' read -r language posix windows <<<"$row"
    reason=$posix
    [ "$LICZARKA_TARGET" = windows ] && reason=$windows
    echo "$language: $reason"
    messages_fresh_work
    messages_in "$language"
    err=$scratch/stderr
    exec {no_reader}> >(exec true)
    wait $! 2>/dev/null
    # The program must not die of SIGPIPE, whatever it inherits.
    (cd "$work" && exec env -u LANGUAGE "${locale_env[@]}" --default-signal=PIPE \
      $LICZARKA_RUNNER "$LICZARKA" --help) >&$no_reader 2>"$err"
    rc=$?
    exec {no_reader}>&-
    expect_rc 1
    cmp -s "$err" <(messages_encoded "liczarka: $reason$nl") ||
      fail "standard error '$(cat "$err")', expected 'liczarka: $reason'"
    [ -z "$(ls -A "$work")" ] || fail "files made: $(ls -A "$work")"
  done
}

# --- Every failure, in both languages ---------------------------------------
# Each scenario makes its case in $work and sets $prefix, $program and
# $file (the file the message must name); it skips when it cannot be made.

messages_scenario_missing_data() { file=dane.txt; }

messages_scenario_data_a_directory() {
  mkdir "$work/dane.txt"
  file=dane.txt
}

messages_scenario_data_unreadable() {
  chown 65534:65534 "$work"
  printf 'A AB 0' >"$work/dane.txt"
  chmod 200 "$work/dane.txt"
  prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  program=$(program_for_nobody)
  file=dane.txt
}

messages_scenario_report_refused() {
  printf 'A AB 0' >"$work/dane.txt"
  prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  program=$(program_for_nobody)
  file=wyniki.txt
}

messages_scenario_report_a_directory() {
  printf 'A AB 0' >"$work/dane.txt"
  rm "$work/wyniki.txt"
  mkdir "$work/wyniki.txt"
  file=wyniki.txt
}

messages_scenario_disk_full() {
  mount -t tmpfs -o size=64k,mode=755 liczarka-e2e "$work" || fail "cannot mount a tmpfs"
  cleanup_hooks+=("umount '$work'")
  printf 'A AB 0' >"$work/dane.txt"
  # An old report is written over in place when there is no room for a
  # new one, so only a new report finds the disk full.
  old_report=none
  dd if=/dev/zero of="$work/filler" bs=4k 2>/dev/null
  file=wyniki.txt
}

# A FIFO that feeds a token too long to hold, so it goes to the spill in
# $spill (TMPDIR).
messages_fifo_with_long_token() {
  mkfifo "$work/dane.txt"
  (head -c $((16 * 1024 * 1024)) /dev/zero | tr '\0' A >"$work/dane.txt") 2>/dev/null &
  cleanup_hooks+=("kill $! 2>/dev/null")
  spill=$(mktemp -d "$scratch/spill.XXXXXX")
}

messages_scenario_spill_directory_missing() {
  messages_fifo_with_long_token
  prefix=(env TMPDIR="$spill/missing")
  file=$spill/missing
}

messages_scenario_spill_directory_full() {
  messages_fifo_with_long_token
  mount -t tmpfs -o size=1m,mode=755 liczarka-e2e "$spill" || fail "cannot mount a tmpfs"
  cleanup_hooks+=("umount '$spill'")
  prefix=(env TMPDIR="$spill")
  file=$spill
}

messages_scenario_data_shrinks_under_the_reread() {
  # A token longer than a block is reread from the file for its mirror
  # test; the file ends before it (a read that returns nothing).
  head -c 300000 /dev/zero | tr '\0' A >"$work/dane.txt"
  local when
  when=$(syscalls_call_number pread64 '/dane\.txt>')
  [ -n "$when" ] || fail "the long token was not reread: $(cat "$scratch/rehearsal")"
  plant_old_report  # the rehearsal replaced it
  prefix=(env ASAN_OPTIONS="$asan_without_leaks"
          strace -qq -o /dev/null -e trace=pread64 -e inject=pread64:retval=0:when="$when")
  file=dane.txt
}

case_every_failure_in_both_languages() {
  messages_need_polish
  # Each row: scenario | what it needs | reason in C | reason in Polish.
  # Reasons are the system's, but for the program's own about a file that
  # changed. A scenario this machine cannot make is passed over and named;
  # the others still run.
  local rows=(
    "missing_data||No such file or directory|Nie ma takiego pliku ani katalogu"
    "data_a_directory||Is a directory|Jest katalogiem"
    "data_unreadable|posix root|Permission denied|Brak dostępu"
    "report_refused|posix root|Permission denied|Brak dostępu"
    "report_a_directory||Is a directory|Jest katalogiem"
    "disk_full|tmpfs|No space left on device|Brak miejsca na urządzeniu"
    "spill_directory_missing|posix|No such file or directory|Nie ma takiego pliku ani katalogu"
    "spill_directory_full|posix tmpfs|No space left on device|Brak miejsca na urządzeniu"
    "data_shrinks_under_the_reread|strace|the file changed while it was read|plik zmienił się w trakcie czytania"
  )
  if [ "$LICZARKA_TARGET" = windows ]; then
    # Wine's own wording of the Win32 error, in its two languages.
    rows[5]="disk_full|tmpfs|Disk full|Dysk pełen"
  fi
  local row scenario needs english polish language reason ran=0 skipped=()
  for row in "${rows[@]}"; do
    IFS='|' read -r scenario needs english polish <<<"$row"
    # shellcheck disable=SC2086  # each word a need
    if ! messages_can $needs; then
      skipped+=("$scenario")
      continue
    fi
    for language in C pl; do
      messages_fresh_work
      messages_in "$language"
      plant_old_report
      old_report=kept
      messages_scenario_"$scenario"
      reason=$english
      [ "$language" = pl ] && reason=$polish
      echo "$scenario, $language: $file: $reason"
      messages_run
      messages_expect_error "$file" "$reason"
      if [ "$old_report" = none ]; then
        [ ! -e "$work/wyniki.txt" ] || fail "a report was left on a failure"
      elif [ ! -d "$work/wyniki.txt" ]; then
        expect_old_report
      fi
      ran=$((ran + 1))
    done
  done
  [ "${#skipped[@]}" -eq 0 ] || echo "not made here: ${skipped[*]}"
  [ "$ran" -gt 0 ] || skip "no scenario could be made here"
}

# --- Which language ---------------------------------------------------------

case_language_precedence() {
  posix_only "locale variables of POSIX systems"
  messages_need_polish
  # Each row: environment | language of the messages. LANGUAGE is a list
  # whose first entry counts, but never in the C or POSIX locale; then
  # LC_ALL, LC_MESSAGES and LANG, the first one set. A locale that is not
  # installed is the C locale, and any language but Polish is English.
  local rows=(
    "LC_ALL=pl_PL.UTF-8|pl"
    "LANG=pl_PL.UTF-8|pl"
    "LC_MESSAGES=pl_PL.UTF-8|pl"
    "LC_MESSAGES=pl_PL.UTF-8 LANG=C|pl"
    "LC_ALL=pl_PL.UTF-8 LC_MESSAGES=C|pl"
    "LC_ALL=C LANG=pl_PL.UTF-8|C"
    "LC_MESSAGES=C LANG=pl_PL.UTF-8|C"
    "LC_ALL= LC_MESSAGES= LANG=pl_PL.UTF-8|pl"
    "LANGUAGE=pl LANG=C.UTF-8|pl"
    "LANGUAGE=pl:en LANG=C.UTF-8|pl"
    "LANGUAGE=:pl LANG=C.UTF-8|pl"
    "LANGUAGE=pl LC_ALL=C|C"
    "LANGUAGE=pl LANG=POSIX|C"
    "LANGUAGE=pl|C"
    "LANGUAGE=en LANG=pl_PL.UTF-8|C"
    "LANGUAGE=de:pl LANG=pl_PL.UTF-8|C"
    "LANGUAGE= LANG=pl_PL.UTF-8|pl"
    "LANG=pl_XX.UTF-8|C"
    "LANGUAGE=pl LANG=xx_XX.UTF-8|C"
    "LANG=de_DE.UTF-8|C"
  )
  local row environment language expected
  for row in "${rows[@]}"; do
    environment=${row%|*}
    language=${row#*|}
    expected="liczarka: dane.txt: No such file or directory"
    [ "$language" = pl ] && expected="liczarka: dane.txt: Nie ma takiego pliku ani katalogu"
    echo "$environment: $language"
    messages_fresh_work
    # shellcheck disable=SC2086  # each word a variable
    locale_env=(-u LC_ALL -u LC_MESSAGES -u LANG $environment)
    [ -z "$messages_locpath" ] || locale_env+=(LOCPATH="$messages_locpath")
    messages_run
    expect_rc 1
    cmp -s "$err" <(printf '%s\n' "$expected") || fail "$environment: '$(cat "$err")', expected '$expected'"
    # --help follows the same choice.
    messages_run --version
    expect_rc 0
    if [ "$language" = pl ]; then
      grep -q '^Liczy ' "$out" || fail "$environment: --version not in Polish: $(cat "$out")"
    else
      grep -q '^Counts ' "$out" || fail "$environment: --version not in English: $(cat "$out")"
    fi
  done
}
