#!/usr/bin/env bash
# SIGKILL's window: how long a run leaves a temporary name beside the
# report. Every other signal that would end the program is held from the
# moment the new report is named until it is renamed over the old one, so
# only SIGKILL (or a crash of the system) in that span leaves the name
# behind. The span is measured with the kernel's system call tracepoints
# (perf), which cost far less than ptrace, over many runs that replace an
# ordinary report in a fresh directory:
#
#   unnamed  from the entry of the linkat that names the new file to the
#            return of the renameat (the name appears somewhere inside
#            linkat: this is an upper bound), and from linkat's return
#   named    where unnamed files are refused (tests/tools/without_tmpfile):
#            from the entry of the openat that creates the temporary name
#            to the return of the renameat; writing and syncing the new
#            report lie in between
#
#   cmake --preset release && cmake --build --preset release &&
#     bench/kill_window.sh build/release [RUNS]
#
# Needs perf with access to the syscalls tracepoints (root). Prints the
# median, 99th percentile and largest span in microseconds for each way.
# Data goes to $TMPDIR (default /tmp): the span depends on its file system.
set -euo pipefail

build=$(cd "${1:-build/release}" && pwd)
runs=${2:-200}
program=$build/program/liczarka
wrapper=$build/tests/liczarka_without_tmpfile
[[ -x $program ]] || { echo "kill_window.sh: $program is missing" >&2; exit 2; }
command -v perf >/dev/null || { echo "kill_window.sh: perf is not installed" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/liczarka-kill-window.XXXXXX")
trap 'rm -rf "$dir"' EXIT
events=syscalls:sys_enter_linkat,syscalls:sys_exit_linkat,syscalls:sys_enter_openat
events+=,syscalls:sys_enter_renameat,syscalls:sys_exit_renameat
events+=,syscalls:sys_enter_renameat2,syscalls:sys_exit_renameat2

# spans WAY COMMAND...: one line per run, "FROM_ENTRY FROM_RETURN" in
# microseconds (FROM_RETURN only for the unnamed way).
spans() {
  local way=$1 i
  shift
  for ((i = 0; i < runs; i++)); do
    rm -rf "$dir/work" && mkdir "$dir/work"
    printf 'A AB 0' >"$dir/work/dane.txt"
    printf 'old' >"$dir/work/wyniki.txt"
    (cd "$dir/work" && timeout 20 perf record -q -o "$dir/perf.data" -e "$events" -- "$@") \
      >/dev/null 2>&1 || { echo "kill_window.sh: the run failed" >&2; exit 1; }
    [ "$(ls "$dir/work")" = "$(printf 'dane.txt\nwyniki.txt')" ] || { echo "left: $(ls "$dir/work")" >&2; exit 1; }
    perf script -i "$dir/perf.data" -F time,event --ns 2>/dev/null | awk -v way="$way" '
      { t = $1; sub(/:$/, "", t); e = $2 }
      e ~ /sys_enter_openat:/ { open = t }
      e ~ /sys_enter_linkat:/ { link = t }
      e ~ /sys_exit_linkat:/ { linked = t }
      e ~ /sys_exit_renameat2?:/ { done = t }
      END {
        if (way == "unnamed") printf "%.1f %.1f\n", (done - link) * 1e6, (done - linked) * 1e6
        else printf "%.1f\n", (done - open) * 1e6
      }'
  done
}

# summary TITLE COLUMN: median, 99th percentile and largest of a column.
summary() {
  sort -n -k"$2","$2" | awk -v title="$1" -v c="$2" '
    { v[NR] = $c }
    END {
      p99 = int(NR * 0.99); if (p99 < 1) p99 = 1
      printf "%-44s median %8.1f  p99 %8.1f  max %8.1f  (%d runs)\n", title, v[int((NR + 1) / 2)], v[p99], v[NR], NR
    }'
}

echo "SIGKILL window in microseconds, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"
echo "$(nproc) cores, ${TMPDIR:-/tmp} on $(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $2 }'), kernel $(uname -r)"
spans unnamed "$program" >"$dir/unnamed"
summary "unnamed: linkat entry to renameat return" 1 <"$dir/unnamed"
summary "unnamed: linkat return to renameat return" 2 <"$dir/unnamed"
if [[ -x $wrapper ]]; then
  spans named "$wrapper" "$program" >"$dir/named"
  summary "named: openat entry to renameat return" 1 <"$dir/named"
fi
