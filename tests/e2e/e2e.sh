#!/usr/bin/env bash
# Runs one end-to-end case: the built program in a fresh directory, as a
# user runs it. Usage: e2e.sh CASE
#
# Environment (set by CTest):
#   LICZARKA          the program
#   LICZARKA_MODEL    the reference model tool (tests/model_tool.cpp)
#   LICZARKA_RUNNER   emulator to run both through (e.g. wine), may be empty
#   LICZARKA_SOURCE   the source tree
#   LICZARKA_TARGET   posix or windows
#   LICZARKA_POSIX    the POSIX additions built in: linux, darwin or generic
#   LICZARKA_SANITIZED  1 when built with sanitizers
#   LICZARKA_WITHOUT_TMPFILE  a wrapper refusing O_TMPFILE (Linux), may be empty
#   LICZARKA_HOLD_OPEN  a tool holding a file open as a reader (Windows), may be empty
# Exit status: 0 passed, 1 failed, 77 skipped.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
for cases in "$here"/cases_*.sh; do
  # shellcheck disable=SC1090
  source "$cases"
done
[ $# -eq 1 ] || { echo "usage: e2e.sh CASE" >&2; exit 2; }
declare -F "case_$1" >/dev/null || { echo "no such case: $1" >&2; exit 2; }
make_workdir
"case_$1"
echo "passed: $1"
