# The batch as a user sees it: what is read, what is counted, what is written.

case_example() {
  cp "$LICZARKA_SOURCE/example/dane.txt" "$work/"
  run
  expect_quiet_success
  expect_model_report
  expect_files dane.txt wyniki.txt
}

case_three_tokens() {
  # A is even and mirrored, AB odd and not, 0 (worth -7) odd and mirrored;
  # the 997 missing tokens are empty and count on both lines.
  printf 'A AB 0' >"$work/dane.txt"
  run
  expect_quiet_success
  expect_report 998 999
}

case_empty_data_file() {
  : >"$work/dane.txt"
  run
  expect_quiet_success
  expect_report 1000 1000
}

case_only_whitespace() {
  printf ' \t\n\v\f\r  \r\n\n' >"$work/dane.txt"
  run
  expect_quiet_success
  expect_report 1000 1000
}

case_lines_do_not_matter() {
  # The same tokens one to a line, many to a line, with CR LF and with every
  # kind of whitespace give the same report.
  local tokens=(A AB 0 FF fA aA Zz 10 1F f a '[6' ABBA ABA 0110)
  printf '%s\n' "${tokens[@]}" >"$work/dane.txt"
  run
  expect_quiet_success
  cp "$work/wyniki.txt" "$scratch/one-per-line"
  # Even: A fA aA Zz f ABBA ABA. Mirrored: A 0 FF fA f a [6 ABBA ABA 0110.
  expect_report 992 995

  printf '%s ' "${tokens[@]}" >"$work/dane.txt"
  run
  expect_quiet_success
  cmp -s "$work/wyniki.txt" "$scratch/one-per-line" || fail "one line differs"

  printf '%s\r\n' "${tokens[@]}" >"$work/dane.txt"
  run
  expect_quiet_success
  cmp -s "$work/wyniki.txt" "$scratch/one-per-line" || fail "CR LF lines differ"

  local seps=($' ' $'\t' $'\v' $'\f' $'\r' $'\n' $' \t ')
  local i=0 t
  : >"$work/dane.txt"
  for t in "${tokens[@]}"; do
    printf '%s%s' "${seps[i % ${#seps[@]}]}" "$t" >>"$work/dane.txt"
    i=$((i + 1))
  done
  run
  expect_quiet_success
  cmp -s "$work/wyniki.txt" "$scratch/one-per-line" || fail "mixed whitespace differs"
}

case_only_the_first_thousand_tokens() {
  # 1000 tokens that are odd and not mirrored, then one that is even and
  # mirrored: the 1001st must not be counted.
  local i
  for i in $(seq 1000); do printf 'AB '; done >"$work/dane.txt"
  printf 'A' >>"$work/dane.txt"
  run
  expect_quiet_success
  expect_report 0 0
}

case_bytes_above_127_and_nul() {
  # Every byte value, including NUL and 0x80-0xFF, inside tokens; the
  # reference model decides what the counts must be.
  # (printf -v: no subshell per byte, which costs seconds on a busy machine)
  local b x y
  for b in $(seq 0 255); do
    printf -v x '\\x%02x' "$b"
    printf -v y '\\x%02x' $(((b * 7) % 256))
    printf "${x}A${y} ${x}${x}\n"
  done >"$work/dane.txt"
  run
  expect_quiet_success
  expect_model_report
  # A NUL is part of a token: "A\0A" is one mirrored token, not two.
  printf 'A\0A AB' >"$work/dane.txt"
  run
  expect_quiet_success
  expect_report 999 999
}

case_high_bytes_read_as_negative() {
  # 0xE9 reads as -23 and is worth -78: even. 0x81 reads as -127, worth
  # -182: even; 0x80 and 0x81 do not mirror. z becomes U, worth 30: even.
  printf '\xe9 \x80\x81 Zz' >"$work/dane.txt"
  run
  expect_quiet_success
  expect_report 1000 998
}

case_existing_report_is_replaced_entirely() {
  head -c 5000 /dev/zero | tr '\0' 'x' >"$work/wyniki.txt"
  printf 'AB' >"$work/dane.txt"
  run
  expect_quiet_success
  expect_report 999 999
  expect_files dane.txt wyniki.txt
}

case_arguments_are_ignored() {
  printf 'A AB 0' >"$work/dane.txt"
  run --help -x dane.txt other.txt
  expect_quiet_success
  expect_report 998 999
}

case_tokens_longer_than_a_block() {
  # Tokens of hundreds of KiB, mirrored and spoilt, between short ones.
  head -c 300000 /dev/zero | tr '\0' 'f' >"$scratch/f"
  tr f A <"$scratch/f" >"$scratch/A"
  {
    printf 'AB '
    cat "$scratch/f"
    printf x
    cat "$scratch/A"
    printf ' '
    cat "$scratch/f" "$scratch/f"
    printf 'Q\n'
    cat "$scratch/f"
    printf ' 0 '
  } >"$work/dane.txt"
  run
  expect_quiet_success
  expect_model_report
}

case_large_random_data() {
  # Almost 3 MB of random bytes in tokens of random length: many of them
  # cross the program's blocks.
  LC_ALL=C awk 'BEGIN {
    srand(42)
    for (i = 0; i < 1400; i++) {
      n = int(rand() * 4000) + 1; s = ""
      for (j = 0; j < n; j++) {
        c = int(rand() * 255) + 1
        if (c == 32 || (c >= 9 && c <= 13)) c = 65
        s = s sprintf("%c", c)
      }
      printf "%s \n", s
    }
  }' >"$work/dane.txt"
  run
  expect_quiet_success
  expect_model_report
}

case_report_keeps_permissions() {
  posix_only "file modes"
  printf 'A' >"$work/dane.txt"
  (umask 022 && cd "$work" && $LICZARKA_RUNNER "$LICZARKA")
  [ "$(stat -c %a "$work/wyniki.txt")" = 644 ] || fail "new report mode $(stat -c %a "$work/wyniki.txt")"
  (umask 077 && rm "$work/wyniki.txt" && cd "$work" && $LICZARKA_RUNNER "$LICZARKA")
  [ "$(stat -c %a "$work/wyniki.txt")" = 600 ] || fail "new report mode $(stat -c %a "$work/wyniki.txt") under umask 077"
  # An old report's bits are kept whatever the umask, execute bits too.
  local mode
  for mode in 600 640 755 604; do
    chmod "$mode" "$work/wyniki.txt"
    (umask 022 && cd "$work" && $LICZARKA_RUNNER "$LICZARKA")
    [ "$(stat -c %a "$work/wyniki.txt")" = "$mode" ] ||
      fail "replaced report mode $(stat -c %a "$work/wyniki.txt"), expected $mode"
  done
  expect_report 1000 1000
}
