#!/usr/bin/env bash
# Makes the data of the end-to-end suite's data cases for the page's tests:
# every case of tests/e2e/cases_batch.sh, the Ctrl-Z cases of
# cases_windows.sh (on Linux, and in the page, 0x1A is a byte like any
# other) and, with --past-4gib, the cases of cases_past_4gib.sh run as the
# suite runs them, and each time it runs the
# native program its dane.txt and the wyniki.txt the program wrote are kept
# in OUT/CASE.N/ (sparse files stay sparse). The case's own checks still
# run, so a native program that is wrong stops here.
#
# Usage: data_cases.sh OUT [--past-4gib]
# Environment: LICZARKA, LICZARKA_MODEL, LICZARKA_SOURCE as for e2e.sh.
# Prints one line per case: "kept CASE N", or "skipped CASE: why".
# Exit status: 0, or 1 if a case failed.
set -u
keep=$1
# FILE:PATTERN, the cases of FILE whose names match PATTERN.
files=(cases_batch.sh:case_ cases_windows.sh:case_ctrl_z_)
[ "${2:-}" = --past-4gib ] && files+=(cases_past_4gib.sh:case_)
e2e=$LICZARKA_SOURCE/tests/e2e
mkdir -p "$keep"

status=0
for entry in "${files[@]}"; do
  for case in $(grep -o "^${entry#*:}[a-z0-9_]*" "$e2e/${entry%%:*}"); do
    case=${case#case_}
    (
      # shellcheck source=../e2e/lib.sh
      source "$e2e/lib.sh"
      for cases in "$e2e"/cases_*.sh; do
        # shellcheck disable=SC1090
        source "$cases"
      done
      eval "native_$(declare -f run)"
      kept=0
      # run: the suite's run, then the data and the report are kept.
      run() {
        native_run "$@"
        [ "$rc" -eq 0 ] && [ -f "$work/wyniki.txt" ] || return 0
        kept=$((kept + 1))
        local to=$keep/$case.$kept
        mkdir -p "$to"
        cp --sparse=always "$work/dane.txt" "$to/dane.txt"
        cp "$work/wyniki.txt" "$to/wyniki.txt"
      }
      make_workdir
      "case_$case" >"$keep/$case.log" 2>&1
      echo "kept $case $kept"
    )
    case $? in
      0) ;;
      77) echo "skipped $case: $(tail -1 "$keep/$case.log")" ;;
      *) echo "FAILED natively: $case: $(tail -3 "$keep/$case.log")"; status=1 ;;
    esac
  done
done
exit $status
