# What the program says, and in which language and character set: --help
# and --version, the line for every way a run can fail, in the C locale and
# in Polish (UTF-8 and ISO-8859-2), the usual precedence of LANGUAGE,
# LC_ALL, LC_MESSAGES and LANG, the character set of LC_ALL, LC_CTYPE and
# LANG, and names quoted as cat quotes them. The Polish runs need the
# pl_PL.UTF-8 locale (Debian: locales, then
# `localedef -i pl_PL -f UTF-8 pl_PL.UTF-8`), some also pl_PL (ISO-8859-2)
# and pl_PL.CP1250, and the C library's Polish catalogue (libc-l10n);
# without them the cases are skipped, never passed. On Windows (under Wine)
# the language is the user interface's, which Wine takes from the same
# variables.

messages_polish=pl_PL.UTF-8
# The character set of each Polish locale the cases use.
declare -A messages_charmaps=([pl_PL.UTF-8]=UTF-8 [pl_PL]=ISO-8859-2 [pl_PL.CP1250]=CP1250)
# Where the locales are, when the program cannot use this machine's.
messages_locpath=

# messages_need_polish [LOCALE...]: skips unless the Polish locale, and the
# other Polish locales named (pl_PL, pl_PL.CP1250), can be given to the
# program here.
messages_need_polish() {
  if [ "$LICZARKA_TARGET" = windows ]; then return 0; fi
  local name
  for name in "$messages_polish" "$@"; do
    [ "$(LC_ALL=$name locale charmap 2>/dev/null)" = "${messages_charmaps[$name]}" ] ||
      skip "no $name locale here (localedef -i pl_PL -f ${messages_charmaps[$name]} $name)"
  done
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
    localedef "$order" --no-archive -i C -f UTF-8 "$messages_locpath/C.UTF-8" ||
      fail "localedef $order could not make C.UTF-8"
    for name in "$messages_polish" "$@"; do
      localedef "$order" --no-archive -i pl_PL -f "${messages_charmaps[$name]}" "$messages_locpath/$name" ||
        fail "localedef $order could not make $name"
    done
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

# messages_in LOCALE: the environment runs take, in $locale_env: C, pl
# (the Polish locale, UTF-8), or another Polish locale by name.
messages_in() {
  local name=$1
  [ "$name" = pl ] && name=$messages_polish
  locale_env=(LC_ALL="$name")
  [ -z "$messages_locpath" ] || locale_env+=(LOCPATH="$messages_locpath")
}

# messages_run [ARG...]: runs the program in $work with $locale_env, the
# command prefix in $prefix (may be empty) and the program $program; sets
# $rc, $out and $err as run does.
messages_run() {
  out=$scratch/stdout
  err=$scratch/stderr
  # shellcheck disable=SC2086  # the runner may be a command with arguments
  (cd "$work" && env -u LANGUAGE -u LC_CTYPE "${locale_env[@]}" "${prefix[@]}" $LICZARKA_RUNNER "$program" "$@") \
    >"$out" 2>"$err"
  rc=$?
}

# messages_host ARG...: runs a command of this machine (cat, locale) in
# $work under $locale_env, but for LOCPATH, which names locales made for
# the program's processor.
messages_host() {
  local environment=() setting
  for setting in "${locale_env[@]}"; do
    case $setting in LOCPATH=*) ;; *) environment+=("$setting") ;; esac
  done
  (cd "$work" && env -u LANGUAGE -u LC_CTYPE "${environment[@]}" "$@")
}

# messages_cat ARG...: what cat says to standard error, with "cat" made
# "liczarka", in $scratch/cat; cat reads a line from standard input and
# writes to $cat_out (default /dev/null).
messages_cat() {
  echo line | messages_host cat "$@" >"${cat_out:-/dev/null}" 2>"$scratch/cat.raw"
  sed '1s/^cat:/liczarka:/' "$scratch/cat.raw" >"$scratch/cat"
}

# messages_encoded TEXT [CHARSET]: TEXT (UTF-8) as the program writes it in
# CHARSET (default UTF-8; ANSI_X3.4-1968 is ASCII, where Polish letters
# lose their marks), or, where the target is Windows, without a console, in
# the ANSI code page of the Polish locale (1250).
messages_encoded() {
  local charset=${2:-UTF-8}
  [ "$LICZARKA_TARGET" = windows ] && charset=CP1250
  case $charset in
    UTF-8) printf '%s' "$1" ;;
    ANSI_X3.4-1968) printf '%s' "$1" | perl -CS -Mutf8 -pe 'tr/ąćęłńóśźżĄĆĘŁŃÓŚŹŻ/acelnoszzACELNOSZZ/' ;;
    *) printf '%s' "$1" | iconv -f UTF-8 -t "$charset" ;;
  esac
}

# messages_expect_error FILE REASON [CHARSET]: as expect_error, for any
# language, the reason (UTF-8) written in CHARSET.
messages_expect_error() {
  expect_failure "$1"
  cmp -s "$err" <(messages_encoded "liczarka: $1: $2$nl" "${3:-}") ||
    fail "standard error '$(cat "$err")', expected 'liczarka: $1: $2' in ${3:-UTF-8}"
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
# (mounting one), strace (tracing the program itself: no emulator between,
# and not the 32-bit x86 program, whose calls have other names).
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
        [ "$LICZARKA_TARGET" = posix ] && traceable || return 1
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

case_help_and_version_to_a_closed_or_full_standard_output() {
  messages_need_polish
  # Each row: language | how standard output is given | the reason on
  # POSIX systems | under Wine. Closed, it must not be taken for the null
  # device the program puts there, nor for any file it opens. Wine gives a
  # program started with a closed descriptor a handle value that writing
  # refuses as an invalid handle, Windows' own reason.
  local rows=(
    "C|closed|standard output: Bad file descriptor|standard output: Invalid handle"
    "pl|closed|standardowe wyjście: Błędny deskryptor pliku|standardowe wyjście: Nieprawidłowy uchwyt"
    "C|full|standard output: No space left on device|"
    "pl|full|standardowe wyjście: Brak miejsca na urządzeniu|"
  )
  local row language how posix windows reason argument
  for row in "${rows[@]}"; do
    IFS='|' read -r language how posix windows <<<"$row"
    reason=$posix
    if [ "$LICZARKA_TARGET" = windows ]; then
      [ -n "$windows" ] || continue  # no /dev/full for a Windows program
      reason=$windows
    fi
    for argument in --help --version; do
      echo "$language $argument, standard output $how: $reason"
      messages_fresh_work
      messages_in "$language"
      plant_old_report
      if [ "$how" = closed ]; then
        (cd "$work" && env -u LANGUAGE "${locale_env[@]}" $LICZARKA_RUNNER "$LICZARKA" "$argument") \
          >&- 2>"$scratch/stderr"
      else
        (cd "$work" && env -u LANGUAGE "${locale_env[@]}" $LICZARKA_RUNNER "$LICZARKA" "$argument") \
          >/dev/full 2>"$scratch/stderr"
      fi
      rc=$?
      expect_rc 1
      err=$scratch/stderr
      cmp -s "$err" <(messages_encoded "liczarka: $reason$nl") ||
        fail "standard error '$(cat "$err")', expected 'liczarka: $reason'"
      expect_old_report
      expect_files wyniki.txt
    done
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
  # Polish in ISO-8859-2 too, where the target has locales: the C library's
  # reasons and the program's own both in that set.
  local locales=(C pl)
  if [ "$LICZARKA_TARGET" = windows ]; then
    messages_need_polish
  else
    messages_need_polish pl_PL
    locales+=(pl_PL)
  fi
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
    for language in "${locales[@]}"; do
      messages_fresh_work
      messages_in "$language"
      plant_old_report
      old_report=kept
      messages_scenario_"$scenario"
      reason=$polish
      [ "$language" = C ] && reason=$english
      echo "$scenario, $language: $file: $reason"
      messages_run
      messages_expect_error "$file" "$reason" "${messages_charmaps[$language]:-}"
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
  # Each row: environment | language of the program's own texts. The
  # locale for messages is the first of LC_ALL, LC_MESSAGES and LANG that
  # is set; in the C or POSIX locale everything is English. Otherwise the
  # entries of LANGUAGE are tried in turn and the first the program has
  # counts: Polish, or English, which needs no catalogue (C and POSIX mean
  # English too); without LANGUAGE the locale's language decides. A locale
  # not installed makes the whole locale C, as for any program. The
  # reason for failing is the C library's, which has more languages (German
  # for "de:pl") and no English catalogue ("en:pl" gives Polish): whatever
  # it is, it must be what cat says.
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
    "LANGUAGE=pl_PL.UTF-8 LANG=C.UTF-8|pl"
    "LANGUAGE=pl LC_ALL=C|C"
    "LANGUAGE=pl LANG=POSIX|C"
    "LANGUAGE=pl|C"
    "LANGUAGE=en LANG=pl_PL.UTF-8|C"
    "LANGUAGE=en:pl LANG=pl_PL.UTF-8|C"
    "LANGUAGE=C:pl LANG=pl_PL.UTF-8|C"
    "LANGUAGE=de:pl LANG=pl_PL.UTF-8|pl"
    "LANGUAGE=xx:pl LANG=pl_PL.UTF-8|pl"
    "LANGUAGE=xx LANG=pl_PL.UTF-8|C"
    "LANGUAGE= LANG=pl_PL.UTF-8|pl"
    "LANG=pl_XX.UTF-8|C"
    "LANGUAGE=pl LANG=xx_XX.UTF-8|C"
    "LANG=pl_PL.UTF-8 LC_CTYPE=xx_XX.UTF-8|C"
    "LANG=de_DE.UTF-8|C"
  )
  local row environment language
  for row in "${rows[@]}"; do
    environment=${row%|*}
    language=${row#*|}
    echo "$environment: $language"
    messages_fresh_work
    # shellcheck disable=SC2206  # each word a variable
    locale_env=(-u LC_ALL -u LC_MESSAGES -u LANG $environment)
    [ -z "$messages_locpath" ] || locale_env+=(LOCPATH="$messages_locpath")
    messages_run
    expect_rc 1
    messages_cat dane.txt
    cmp -s "$err" "$scratch/cat" || fail "$environment: '$(cat "$err")', expected '$(cat "$scratch/cat")'"
    messages_run --version
    expect_rc 0
    if [ "$language" = pl ]; then
      grep -q '^Liczy ' "$out" || fail "$environment: --version not in Polish: $(cat "$out")"
    else
      grep -q '^Counts ' "$out" || fail "$environment: --version not in English: $(cat "$out")"
    fi
  done
}

# --- Which character set ----------------------------------------------------

case_character_set_of_the_locale() {
  posix_only "locale variables of POSIX systems"
  messages_need_polish pl_PL pl_PL.CP1250
  # Each row: environment | language | the character set the C library
  # gives the locale. The language comes from the locale for messages, the
  # character set from LC_ALL, LC_CTYPE or LANG. Those are cat's too: its
  # failure must read as the program's, byte for byte, and the program's
  # own texts must be in the same set, or ASCII without Polish marks where
  # the set is ASCII.
  local rows=(
    "LANG=pl_PL|pl|ISO-8859-2"
    "LANG=pl_PL.UTF-8 LC_CTYPE=pl_PL|pl|ISO-8859-2"
    "LANG=pl_PL.UTF-8 LC_MESSAGES=pl_PL|pl|UTF-8"
    "LANG=C.UTF-8 LC_ALL=pl_PL|pl|ISO-8859-2"
    "LANG=pl_PL.UTF-8|pl|UTF-8"
    "LANG=pl_PL.UTF-8 LC_CTYPE=pl_PL.CP1250|pl|CP1250"
    "LANG=pl_PL.UTF-8 LC_CTYPE=C|pl|ANSI_X3.4-1968"
    "LC_ALL=C|C|ANSI_X3.4-1968"
  )
  # The help and the version's note in UTF-8, as the texts are kept.
  local help_utf8=$scratch/help.utf8 note_utf8
  messages_fresh_work
  messages_in pl
  messages_run --help
  cp "$out" "$help_utf8"
  messages_run --version
  note_utf8=$(tail -n 1 "$out")
  [ "$note_utf8" = "Liczy parzyste wartości szesnastkowe i tokeny lustrzane w dane.txt." ] ||
    fail "the Polish note is '$note_utf8'"
  local row environment language charset own reason
  for row in "${rows[@]}"; do
    IFS='|' read -r environment language charset <<<"$row"
    echo "$environment: $language in $charset"
    messages_fresh_work
    # shellcheck disable=SC2206  # each word a variable
    locale_env=(-u LC_ALL -u LC_MESSAGES -u LANG $environment)
    [ -z "$messages_locpath" ] || locale_env+=(LOCPATH="$messages_locpath")
    [ "$(messages_host locale charmap 2>/dev/null)" = "$charset" ] ||
      fail "$environment is not in $charset here"

    # A failure: a report that is a link to itself, which no open follows.
    printf 'A AB 0' >"$work/dane.txt"
    ln -s wyniki.txt "$work/wyniki.txt"
    messages_run
    expect_rc 1
    messages_cat wyniki.txt
    cmp -s "$err" "$scratch/cat" || fail "standard error $(od -c "$err"), cat's $(od -c "$scratch/cat")"
    if [ "$language" = pl ]; then
      grep -q "$(error_text ELOOP)" "$err" && fail "the C library spoke English: $(cat "$err")"
    fi

    # The program's own texts, whole.
    rm "$work/wyniki.txt"
    messages_run --help
    expect_rc 0
    if [ "$language" = pl ]; then
      cmp -s "$out" <(messages_encoded "$(cat "$help_utf8")$nl" "$charset") ||
        fail "the help in $charset, which begins $(head -n 1 "$out" | od -c | head -3)"
      own=$(messages_encoded "$note_utf8" "$charset")
    else
      head -n 1 "$out" | grep -q '^Usage: liczarka ' || fail "the help is not English: $(head -n 1 "$out")"
      own="Counts even base-16 values and mirror tokens in dane.txt."
    fi
    [ "$charset" != ANSI_X3.4-1968 ] || ! LC_ALL=C grep -q '[^ -~]' "$out" ||
      fail "bytes past ASCII in the help: $(LC_ALL=C grep -n '[^ -~]' "$out" | head -3)"
    messages_run --version
    cmp -s <(tail -n 1 "$out") <(printf '%s\n' "$own") ||
      fail "the version's note $(tail -n 1 "$out" | od -c | head -3)"

    # The program's own name for standard output, with the C library's
    # reason for failing to write it, as cat gives it.
    # shellcheck disable=SC2086  # the runner may be a command with arguments
    (cd "$work" && env -u LANGUAGE -u LC_CTYPE "${locale_env[@]}" $LICZARKA_RUNNER "$LICZARKA" --help) \
      >/dev/full 2>"$err"
    rc=$?
    expect_rc 1
    cat_out=/dev/full messages_cat
    reason=$(sed 's/.*: //' "$scratch/cat")
    own=$(messages_encoded "standard output" "$charset")
    [ "$language" = pl ] && own=$(messages_encoded "standardowe wyjście" "$charset")
    cmp -s "$err" <(printf 'liczarka: %s: %s\n' "$own" "$reason") ||
      fail "standard error $(od -c "$err" | head -4), expected 'liczarka: $own: $reason'"
  done
}

# --- Names in messages ------------------------------------------------------

case_character_set_without_a_table_gives_english_reasons() {
  posix_only "locale variables of POSIX systems"
  messages_need_polish
  # KOI8-R and ISO-8859-9 are sets this program has no table for: the C
  # library's reasons must then be its English ones, never its Russian or
  # Turkish turned into question marks, and the program's own Polish is
  # ASCII without marks. Each row: environment | scenario | the line.
  local made charmap order=--little-endian
  for made in ru_RU.KOI8-R:ru_RU:KOI8-R tr_TR.ISO-8859-9:tr_TR:ISO-8859-9; do
    IFS=: read -r name input charmap <<<"$made"
    [ "$(LC_ALL=$name locale charmap 2>/dev/null)" = "$charmap" ] ||
      skip "no $name locale here (localedef -i $input -f $charmap $name)"
    [ -f "/usr/share/locale/${input%_*}/LC_MESSAGES/libc.mo" ] ||
      skip "the C library's ${input%_*} messages are not installed (libc-l10n)"
    if [ -n "$messages_locpath" ]; then
      # The emulated program reads locales made for its byte order.
      [ "$(od -An -tu1 -j5 -N1 "$LICZARKA" | tr -d ' ')" = 2 ] && order=--big-endian
      localedef "$order" --no-archive -i "$input" -f "$charmap" "$messages_locpath/$name" ||
        fail "localedef $order could not make $name"
    fi
  done
  local rows=(
    "LC_ALL=ru_RU.KOI8-R|missing|liczarka: dane.txt: No such file or directory"
    "LC_ALL=tr_TR.ISO-8859-9|missing|liczarka: dane.txt: No such file or directory"
    "LC_ALL=ru_RU.KOI8-R|report_a_directory|liczarka: wyniki.txt: Is a directory"
    "LANG=ru_RU.KOI8-R LANGUAGE=ru|missing|liczarka: dane.txt: No such file or directory"
    "LC_ALL=tr_TR.ISO-8859-9 LANGUAGE=pl|missing|liczarka: dane.txt: No such file or directory"
    "LANG=pl_PL.UTF-8 LC_CTYPE=ru_RU.KOI8-R|closed|liczarka: standardowe wyjscie: Bad file descriptor"
  )
  local row environment scenario line name input
  for row in "${rows[@]}"; do
    IFS='|' read -r environment scenario line <<<"$row"
    echo "$environment, $scenario"
    messages_fresh_work
    # shellcheck disable=SC2206  # each word a variable
    locale_env=(-u LC_ALL -u LC_MESSAGES -u LANG $environment)
    [ -z "$messages_locpath" ] || locale_env+=(LOCPATH="$messages_locpath")
    case $scenario in
      missing)
        # cat, in the same locale, gives its own language's reason: there
        # is a catalogue the program could have taken it from.
        messages_host cat dane.txt 2>"$scratch/cat" && fail "cat read a missing file"
        ! grep -q 'No such file' "$scratch/cat" || fail "$environment: cat too is English here"
        messages_run
        ;;
      report_a_directory)
        printf 'A AB 0' >"$work/dane.txt"
        mkdir "$work/wyniki.txt"
        messages_run
        ;;
      closed)
        err=$scratch/stderr
        # shellcheck disable=SC2086  # the runner may be a command with arguments
        (cd "$work" && env -u LANGUAGE -u LC_CTYPE "${locale_env[@]}" $LICZARKA_RUNNER "$LICZARKA" --help) \
          >&- 2>"$err"
        rc=$?
        ;;
    esac
    expect_rc 1
    cmp -s "$err" <(printf '%s\n' "$line") || fail "$environment: '$(od -c "$err" | head -3)', expected '$line'"
  done
}

case_spill_directory_named_as_cat_names_it() {
  posix_only "TMPDIR"
  messages_need_polish pl_PL
  # Each row: "cat" or "shell" | the spill directory's name, a printf
  # format (relative names are taken in the working directory). Whatever
  # it holds, the message is one line, and the name in it, given to a
  # shell, is the name again. Where the row says "cat", it is also byte
  # for byte the name as cat's message gives it in the same locale; the
  # others are names coreutils 9.1 (Debian 12) quotes wrongly, with a
  # stray '' in front or, for a name that starts with an escape, a $'
  # missing, which a shell reads back as another name. Names past ASCII
  # are tried in the C locale, in UTF-8 and in ISO-8859-2, as each locale
  # shows other bytes; the rest, which every locale quotes alike, in one.
  local rows=(
    "cat|/plain-name.d" "cat|/my dir" "cat|/a:b" "cat|/it's" "cat|/a'b:c" "cat|/a'#b"
    "cat|/a\\\\b" "cat|/x#" "cat|#x" "cat|~x" "cat|{" "cat|/a{b}"
    "cat|/a\nb" "cat|/ends\n" "cat|\nstarts" "cat|/a\n\nb" "cat|/a'\nb" "cat|/a\tb'c"
    "cat|/esc\033[31mred" "cat|/del\177" "cat|/x\001\a\b\v\f\ry"
    "cat|/\304\205" "cat|/\261" "cat|/cut\304" "cat|/\302\205"
    "shell|/it's\n" "shell|\n'\n"
  )
  local row how format name locales locale got quoted
  for row in "${rows[@]}"; do
    IFS='|' read -r how format <<<"$row"
    # shellcheck disable=SC2059  # the row is the format
    name=$(printf "$format"; printf x)
    name=${name%x}
    [ "${name:0:1}" = / ] && name=$scratch/names$name
    locales=(pl)
    LC_ALL=C grep -q '[^ -~]' <<<"${name//[$'\t\n\a\b\v\f\r\001\033\177']/}" && locales=(C pl pl_PL)
    echo "$how: $format in ${locales[*]}"
    for locale in "${locales[@]}"; do
      messages_fresh_work
      messages_in "$locale"
      mkfifo "$work/dane.txt"
      (head -c $((4 * 1024 * 1024 + 4096)) /dev/zero | tr '\0' A >"$work/dane.txt") 2>/dev/null &
      prefix=(env TMPDIR="$name")
      messages_run
      wait $!
      expect_rc 1
      [ "$(wc -l <"$err")" -eq 1 ] || fail "$format in $locale: not one line: $(od -c "$err" | head -5)"
      if [ "$how" = cat ]; then
        messages_cat "$name"
        cmp -s "$err" "$scratch/cat" ||
          fail "$format in $locale: $(od -c "$err" | head -5), cat's $(od -c "$scratch/cat" | head -5)"
      fi
      got=$(cat "$err")
      quoted=${got#liczarka: }
      quoted=${quoted%: *}
      eval "got=$quoted"
      [ "$got" = "$name" ] || fail "$format in $locale: $quoted is not the name in a shell"
    done
  done
}

case_long_name_is_cut_and_the_reason_ends_the_line() {
  posix_only "TMPDIR"
  messages_need_polish pl_PL
  # A TMPDIR of 6000 characters is longer than any path the system takes:
  # the spill fails with ENAMETOOLONG. The one line must still end with
  # that reason, the name cut in its middle, marked with "...", its start
  # and end kept (quoted, where the name needs quotes) and its length
  # such that the line is not cut.
  local rows=(
    "C||File name too long"
    "pl||Za długa nazwa pliku"
    "pl_PL||Za długa nazwa pliku"
    "C|\n|File name too long"  # quoted: the quotes are kept at both ends
  )
  local row locale middle reason name head tail line
  for row in "${rows[@]}"; do
    IFS='|' read -r locale middle reason <<<"$row"
    echo "$locale: $reason${middle:+ (a line break in the name)}"
    # shellcheck disable=SC2059  # the row's escape is the point
    printf -v middle "$middle"
    name=$scratch/start-$middle$(head -c 3000 /dev/zero | tr '\0' d)$(head -c 3000 /dev/zero | tr '\0' e)-end
    messages_fresh_work
    messages_in "$locale"
    mkfifo "$work/dane.txt"
    (head -c $((4 * 1024 * 1024 + 4096)) /dev/zero | tr '\0' A >"$work/dane.txt") 2>/dev/null &
    prefix=(env TMPDIR="$name")
    messages_run
    wait $!
    expect_rc 1
    [ "$(wc -l <"$err")" -eq 1 ] || fail "$locale: not one line: $(head -c 300 "$err" | od -c | head -5)"
    line=$(cat "$err")
    local ending charset=UTF-8
    [ "$locale" = pl_PL ] && charset=ISO-8859-2
    ending=$(messages_encoded ": $reason" "$charset")
    [ "${line%"$ending"}" != "$line" ] ||
      fail "$locale: the line does not end with '$reason': ...$(tail -c 100 "$err")"
    head="liczarka: $scratch/start-ddd"
    tail="eee-end"
    [ -n "$middle" ] && head="liczarka: '$scratch/start-'\$'\\n''ddd" && tail="eee-end'"
    [ "${line#"$head"}" != "$line" ] || fail "$locale: the name's start is not kept: $(head -c 100 "$err")"
    line=${line%"$ending"}
    [ "${line%"$tail"}" != "$line" ] || fail "$locale: the name's end is not kept: ...$(tail -c 100 "$err")"
    # Cut in the middle, between the d's and the e's.
    line=${line#"$head"}
    line=${line%"$tail"}
    [[ $line =~ ^d*\.\.\.e*$ ]] || fail "$locale: no '...' in the middle alone: $(head -c 200 <<<"$line")"
    [ "${#line}" -gt 1000 ] || fail "$locale: too little of the name kept (${#line})"
  done
}

case_a_successful_run_reads_no_locale_file() {
  messages_can strace || skip "needs strace on the program itself"
  messages_need_polish pl_PL
  # The locale is looked at only on the way to a message.
  local environment
  for environment in "LC_ALL=pl_PL.UTF-8 LANGUAGE=pl" "LANG=pl_PL" "LANG=pl_PL.UTF-8 LC_CTYPE=pl_PL"; do
    echo "$environment"
    messages_fresh_work
    printf 'A AB 0' >"$work/dane.txt"
    # shellcheck disable=SC2206  # each word a variable
    locale_env=(-u LC_ALL -u LC_MESSAGES -u LANG $environment)
    # shellcheck disable=SC2054  # strace's own list
    prefix=(env ASAN_OPTIONS="$asan_without_leaks" strace -f -qq -o "$scratch/trace" -e trace=%file,%desc)
    messages_run
    expect_quiet_success
    expect_report 998 999
    grep -q 'dane\.txt' "$scratch/trace" || fail "the trace did not see the program: $(cat "$scratch/trace")"
    ! grep -E 'locale|gconv|\.mo"' "$scratch/trace" ||
      fail "$environment: a successful run looked at the locale"
  done
}

case_locale_that_fails_to_load_on_the_way_to_a_message() {
  messages_can strace || skip "needs strace on the program itself"
  messages_need_polish pl_PL
  # A failing run under LANG=pl_PL loads the locale and the C library's
  # catalogue only on its way to the message. Each call it makes for them
  # (opening, looking at, mapping and reading the files) fails in turn,
  # with an I/O error and with no memory: the run must still fail with
  # one line naming the data file, the old report untouched, and the
  # line must be the Polish one in ISO-8859-2 or, where the C library fell
  # back to the C locale, the English one.
  messages_fresh_work
  locale_env=(-u LC_ALL -u LC_MESSAGES -u LANG LANG=pl_PL)
  prefix=(env ASAN_OPTIONS="$asan_without_leaks" strace -qq -y -o "$scratch/rehearsal")
  messages_run
  expect_rc 1
  local polish english calls name n errno tried=0 fell_back=0
  polish=$(messages_encoded "liczarka: dane.txt: Nie ma takiego pliku ani katalogu" ISO-8859-2)
  english="liczarka: dane.txt: No such file or directory"
  # "NAME N" for each such call on a locale file (not the sanitizers'
  # own), N counted as strace's when= counts. Under the sanitizers mmap is
  # left out: their allocator maps memory of its own in between, not
  # always as often from one run to the next, so the Nth mmap may be
  # theirs.
  local counted='openat|newfstatat|fstat|mmap|read'
  [ "$LICZARKA_SANITIZED" = 1 ] && counted='openat|newfstatat|fstat|read'
  calls=$(awk -v counted="^($counted)\$" '{ name = $0; sub(/\(.*/, "", name); n = ++seen[name] }
               /^openat\(.*"dane\.txt"/ { after = 1; next }
               /^write\(2/ { exit }
               after && name ~ counted && /locale|gconv/ { print name, n }' \
            "$scratch/rehearsal")
  [ -n "$calls" ] || fail "no call loaded the locale: $(cat "$scratch/rehearsal")"
  while read -r name n; do
    for errno in EIO ENOMEM; do
      messages_fresh_work
      plant_old_report
      prefix=(env ASAN_OPTIONS="$asan_without_leaks"
              strace -qq -o /dev/null -e trace="$name" -e inject="$name:error=$errno:when=$n")
      messages_run
      expect_rc 1
      [ "$(wc -l <"$err")" -eq 1 ] || fail "$name #$n $errno: $(od -c "$err" | head -5)"
      if cmp -s "$err" <(printf '%s\n' "$english"); then
        fell_back=$((fell_back + 1))
      else
        cmp -s "$err" <(printf '%s\n' "$polish") || fail "$name #$n $errno: $(od -c "$err" | head -5)"
      fi
      expect_old_report
      expect_files wyniki.txt
      tried=$((tried + 1))
    done
  done <<<"$calls"
  echo "$tried runs, $fell_back of them in English"
  [ "$fell_back" -gt 0 ] || fail "no failure made the C library fall back to English"
}
