# The batch as a user sees it: what is read, what is counted, what is written.

case_example() {
  cp "$LICZARKA_SOURCE/example/dane.txt" "$work/"
  run
  expect_quiet_success
  expect_model_report
  expect_files dane.txt wyniki.txt
}

case_three_tokens() {
  printf 'A AB 0' >"$work/dane.txt"
  run
  expect_quiet_success
  expect_report 998 999
}
