#!/usr/bin/env bash
# Times liczarka against a program that only reads the file (the floor),
# `wc -w` and a literal quadratic reading of the rules, on generated data in
# the page cache, and against `cat` on 1 GiB tokens through a FIFO; prints
# tables, PASS/FAIL for each performance goal, and a summary with the
# processor and the load, whose figures BENCHMARKS.md quotes.
#
#   cmake --preset bench && cmake --build --preset bench && bench/run.sh build/bench
#   cmake --preset bench-portable && cmake --build --preset bench-portable &&
#     bench/run.sh build/bench build/bench-portable
#
# The first argument is a build directory configured with LICZARKA_BENCH=ON
# and LICZARKA_STATIC=ON (the `bench` preset; its program is built as the
# `release` preset builds it). The optional second one is a build of the
# portable scan alone (the `bench-portable` preset: LICZARKA_VECTOR_KERNELS
# off), which every processor without a vector table of its own runs; its
# program is timed too, in the same rounds, against goals of its own. LICZARKA_BENCH_REPS sets the repetitions
# (default 9); times are the minimum over them. Run it on a quiet machine:
# the goals compare times. Needs GNU time (/usr/bin/time) and valgrind.
# Exits 1 if a goal fails. Data goes to $TMPDIR (default /tmp): 8 GiB of
# file size, 3.9 GiB of it on disk, and up to 1 GiB more for liczarka's
# temporary file while it reads a FIFO.
set -euo pipefail

build=$(cd "${1:-build/bench}" && pwd)
portable=
if [[ -n ${2:-} ]]; then
  portable=$(cd "$2" && pwd)/program/liczarka
  [[ -x $portable ]] || { echo "run.sh: $portable is missing" >&2; exit 2; }
fi
reps=${LICZARKA_BENCH_REPS:-9}
program=$build/program/liczarka
floor=$build/bench/liczarka_floor
direct=$build/bench/liczarka_direct
make_input=$build/bench/liczarka_make_input
timeit=$build/bench/liczarka_timeit
source_dir=$(cd "$(dirname "$0")/.." && pwd)
copy_probe=$build/bench/liczarka_copy_probe
for tool in "$program" "$floor" "$direct" "$make_input" "$timeit" "$copy_probe" /usr/bin/time; do
  [[ -x $tool ]] || { echo "run.sh: $tool is missing (build with LICZARKA_BENCH=ON)" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "run.sh: valgrind is missing" >&2; exit 2; }
export LC_ALL=C

work=$(mktemp -d "${TMPDIR:-/tmp}/liczarka-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

MiB=$((1024 * 1024))
big=$((256 * MiB))
failed=0

# make_case NAME MAKE_INPUT_ARGUMENTS...: dane.txt in a directory of its own.
make_case() {
  local name=$1
  shift
  mkdir "$work/$name"
  "$make_input" "$@" >"$work/$name/dane.txt"
}

# seconds REPS NAME COMMAND...: minimum wall time of the command run in the
# case; the bytes its last run read are left in $work/read, its minimum
# processor time (user and system) in $work/cpu.
seconds() {
  local n=$1 name=$2 least median bytes cpu
  shift 2
  read -r least median bytes cpu < <("$timeit" "$n" "$work/$name" "$@")
  echo "$bytes" >"$work/read"
  echo "$cpu" >"$work/cpu"
  echo "$least"
}

# peak_kib NAME COMMAND...: peak resident memory of one run, in KiB.
peak_kib() {
  local name=$1
  shift
  (cd "$work/$name" && /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null)
  cat "$work/peak"
}

smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (a + 0 < b + 0) ? a : b }'; }
larger() { awk -v a="$1" -v b="$2" 'BEGIN { print (a + 0 > b + 0) ? a : b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

verdict() {  # verdict GOAL OK DETAILS
  if [[ $2 == 1 ]]; then echo "PASS  $1: $3"; else echo "FAIL  $1: $3"; failed=1; fi
}

# The processor, for every figure: the kernel's copy into the program's
# buffers is fast or slow by processor generation (see the copy probe).
cpu_field() { sed -n "s/^$1[[:space:]]*: //p" /proc/cpuinfo 2>/dev/null | head -1; }
cpu_flags=$(cpu_field flags | tr ' ' '\n' | grep -xE 'fsrm|erms|avx2|avx512f' | tr '\n' ' ')
processor="$(cpu_field 'model name'), CPU family $(cpu_field 'cpu family'), model $(cpu_field model); flags: ${cpu_flags:-none of fsrm erms avx2 avx512f}"
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Processor: $processor"
echo "Load average at start: $load_at_start"

echo "Generating data in $work ..."
make_case a_1000x256KiB tokens 1000 $((256 * 1024))
make_case b_one_256MiB one $big
make_case c_256MiB_space spaces $big 1000
# The mirrored token, read twice, starting at offsets that put it at every
# kind of place within a page: its reread must be as fast at each.
mirror_offsets=(0 16 2064 4080)
for offset in "${mirror_offsets[@]}"; do
  mkdir "$work/d_mirror_at_$offset"
  { printf '%*s' "$offset" ''; "$make_input" mirror $big; } >"$work/d_mirror_at_$offset/dane.txt"
done
make_case e_1000x1KiB tokens 1000 1024
make_case f_1000x4KiB tokens 1000 4096
make_case g_1000_short tokens 1000 8
make_case h_1000_short+4GiB tokens 1000 8
truncate -s +4G "$work/h_1000_short+4GiB/dane.txt"  # a hole: reads as NUL bytes
cases=(a_1000x256KiB b_one_256MiB c_256MiB_space d_mirror_at_0 d_mirror_at_16 d_mirror_at_2064
       d_mirror_at_4080 e_1000x1KiB f_1000x4KiB g_1000_short h_1000_short+4GiB)

for name in "${cases[@]}"; do
  [[ $name == h_* ]] || cat "$work/$name/dane.txt" >/dev/null  # into the page cache
done

declare -A t_prog t_port t_floor t_wc t_direct peak read_prog
# Processor times (user and system), for the summary: on a loaded machine
# they say more of each program's own work than wall times.
declare -A c_prog c_port c_floor
printf '\n%-20s %9s | %9s %9s %9s %9s %9s | %9s %9s | %s\n' case size liczarka portable floor 'wc -w' \
  direct 'lic/floor' 'por/floor' 'peak KiB: liczarka floor wc direct'
for name in "${cases[@]}"; do
  # liczarka and the floor take turns, in three rounds, so a change in the
  # machine's load falls on both.
  n=$(((reps + 2) / 3))
  # Short runs, and the mirrored token's, whose limits are tight: more
  # runs, so that the minimum is less the machine's noise.
  [[ $name == [dgh]_* ]] && n=$((2 * n))
  t_prog[$name]=9e9 t_port[$name]=9e9 t_floor[$name]=9e9
  c_prog[$name]=9e9 c_port[$name]=9e9 c_floor[$name]=9e9
  for round in 1 2 3; do
    t_prog[$name]=$(smaller "${t_prog[$name]}" "$(seconds "$n" "$name" "$program")")
    c_prog[$name]=$(smaller "${c_prog[$name]}" "$(cat "$work/cpu")")
    if [[ -n $portable ]]; then
      t_port[$name]=$(smaller "${t_port[$name]}" "$(seconds "$n" "$name" "$portable")")
      c_port[$name]=$(smaller "${c_port[$name]}" "$(cat "$work/cpu")")
    fi
    [[ $name == h_* ]] && ((round > 1)) && continue  # the floor reads all 4 GiB
    t_floor[$name]=$(smaller "${t_floor[$name]}" "$(seconds "$n" "$name" "$floor")")
    c_floor[$name]=$(smaller "${c_floor[$name]}" "$(cat "$work/cpu")")
  done
  read_prog[$name]=$(seconds 1 "$name" "$program" >/dev/null && cat "$work/read")
  t_wc[$name]=$(seconds "$([[ $name == h_* ]] && echo 1 || echo 3)" "$name" wc -w dane.txt)
  peaks="$(peak_kib "$name" "$program") $(peak_kib "$name" "$floor") $(peak_kib "$name" wc -w dane.txt)"
  peak[$name]=${peaks%% *}
  t_direct[$name]=-
  if [[ $name == e_* || $name == f_* ]]; then
    cp "$work/$name/wyniki.txt" "$work/$name/liczarka.txt"
    t_direct[$name]=$(seconds 1 "$name" "$direct")
    peaks+=" $(peak_kib "$name" "$direct")"
    cmp -s "$work/$name/wyniki.txt" "$work/$name/liczarka.txt" ||
      verdict "liczarka and direct agree on $name" 0 "their reports differ"
  fi
  if [[ -n $portable ]]; then
    cp "$work/$name/wyniki.txt" "$work/$name/liczarka.txt"
    (cd "$work/$name" && "$portable")
    cmp -s "$work/$name/wyniki.txt" "$work/$name/liczarka.txt" ||
      verdict "the portable build agrees on $name" 0 "their reports differ"
    port_ratio=$(ratio "${t_port[$name]}" "${t_floor[$name]}")
  else
    t_port[$name]=- c_port[$name]=-
    port_ratio=-
  fi
  size=$(stat -c %s "$work/$name/dane.txt")
  printf '%-20s %8sM | %9s %9s %9s %9s %9s | %9s %9s | %s\n' "$name" $((size / MiB)) "${t_prog[$name]}" \
    "${t_port[$name]}" "${t_floor[$name]}" "${t_wc[$name]}" "${t_direct[$name]}" \
    "$(ratio "${t_prog[$name]}" "${t_floor[$name]}")" "$port_ratio" "$peaks"
done
echo "(seconds, minimum of 3 rounds of $(((reps + 2) / 3)) runs of liczarka (and the portable build) and of" \
  "the floor, twice as many on d_, g_ and h_ (the floor: one round on h_); wc -w: minimum of 3 runs (1 on h_);" \
  "direct: one run)"

# scan_goals LABEL TIMES LIMIT MIRROR_LIMIT [SPREAD_LIMIT]: the program
# whose times are in the array TIMES takes at most LIMIT times the floor on
# cases a, b and c, and MIRROR_LIMIT times on the mirrored token of case d
# at every offset; with SPREAD_LIMIT, the slowest offset at most that many
# times the fastest.
scan_goals() {
  local label=$1 limit=$3 mirror_limit=$4 spread_limit=${5:-} name r offset fastest=9e9 slowest=0
  local -n times=$2
  for name in a_1000x256KiB b_one_256MiB c_256MiB_space; do
    r=$(ratio "${times[$name]}" "${t_floor[$name]}")
    verdict "$label$name within ${limit}x the floor" "$(at_most "$r" "$limit" && echo 1 || echo 0)" "${r}x"
  done
  for offset in "${mirror_offsets[@]}"; do
    name=d_mirror_at_$offset
    r=$(ratio "${times[$name]}" "${t_floor[$name]}")
    verdict "${label}$name (read twice) within ${mirror_limit}x the floor" \
      "$(at_most "$r" "$mirror_limit" && echo 1 || echo 0)" "${r}x"
    fastest=$(smaller "$fastest" "${times[$name]}")
    slowest=$(larger "$slowest" "${times[$name]}")
  done
  [[ -n $spread_limit ]] || return 0
  r=$(ratio "$slowest" "$fastest")
  verdict "${label}the mirrored token's slowest offset within ${spread_limit}x its fastest" \
    "$(at_most "$r" "$spread_limit" && echo 1 || echo 0)" "${slowest}s / ${fastest}s = ${r}x"
}

echo
scan_goals "1 " t_prog 1.5 2.6 1.2
max_peak=0
for name in "${cases[@]}"; do ((peak[$name] > max_peak)) && max_peak=${peak[$name]}; done
verdict "1 peak memory at most 16 MiB" "$( ((max_peak <= 16384)) && echo 1 || echo 0)" \
  "largest ${max_peak} KiB"

# Stopping at the 1000th token: 4 GiB more data may cost no more than
# scheduling noise (a quarter more, or 2 ms), and liczarka may read at most
# 1 MiB of it (the kernel counts every byte read(2) and pread(2) return).
short=${t_prog[g_1000_short]}
long=${t_prog[h_1000_short+4GiB]}
bytes=${read_prog[h_1000_short+4GiB]}
verdict "2 stops at the 1000th token" \
  "$(awk -v a="$long" -v b="$short" -v r="$bytes" -v m=$MiB \
     'BEGIN { print ((a <= b * 1.25 || a <= b + 0.002) && r >= 0 && r <= m) ? 1 : 0 }')" \
  "${short}s alone, ${long}s with 4 GiB after, reading ${bytes} bytes of it (the floor: ${t_floor[h_1000_short+4GiB]}s)"

# Through a FIFO, which cannot be reread: a 1 GiB token that liczarka copies
# to its temporary file (in the case's spill/, as TMPDIR) and, when its ends
# match, reads back from there. Both it and `cat dane.txt > /dev/null` are
# fed by `cat` from the page-cached file; `fed` starts the feed and then
# becomes the command, so GNU time measures that command alone.
printf '%s\n' '#!/bin/sh' 'cat source >dane.txt &' 'TMPDIR=$PWD/spill exec "$@"' >"$work/fed"
chmod +x "$work/fed"

# make_fifo_case NAME MAKE_INPUT_ARGUMENTS...: the data as `source`, with
# dane.txt a FIFO, and the same data as a regular file in regular/.
make_fifo_case() {
  local name=$1
  shift
  mkdir -p "$work/$name/spill" "$work/$name/regular"
  "$make_input" "$@" >"$work/$name/source"
  mkfifo "$work/$name/dane.txt"
  ln -s ../source "$work/$name/regular/dane.txt"
  cat "$work/$name/source" >/dev/null
}

fifo_cases=(i_fifo_one_1GiB j_fifo_mirror_1GiB)
make_fifo_case i_fifo_one_1GiB one $((1024 * MiB))
make_fifo_case j_fifo_mirror_1GiB mirror $((1024 * MiB))

declare -A t_cat
printf '\n%-20s %9s | %9s %9s | %9s | %s\n' case size liczarka cat lic/cat 'peak KiB: liczarka cat'
for name in "${fifo_cases[@]}"; do
  n=$(((reps + 2) / 3))
  t_prog[$name]=9e9
  t_cat[$name]=9e9
  for round in 1 2 3; do
    t_prog[$name]=$(smaller "${t_prog[$name]}" "$(seconds "$n" "$name" "$work/fed" "$program")")
    t_cat[$name]=$(smaller "${t_cat[$name]}" "$(seconds "$n" "$name" "$work/fed" cat dane.txt)")
  done
  peaks="$(peak_kib "$name" "$work/fed" "$program") $(peak_kib "$name" "$work/fed" cat dane.txt)"
  peak[$name]=${peaks%% *}
  (cd "$work/$name/regular" && "$program")
  cmp -s "$work/$name/wyniki.txt" "$work/$name/regular/wyniki.txt" ||
    verdict "$name: the report through the FIFO is the regular file's" 0 "they differ"
  size=$(stat -c %s "$work/$name/source")
  printf '%-20s %8sM | %9s %9s | %9s | %s\n' "$name" $((size / MiB)) "${t_prog[$name]}" \
    "${t_cat[$name]}" "$(ratio "${t_prog[$name]}" "${t_cat[$name]}")" "$peaks"
done
echo "(seconds, minimum of 3 rounds of $(((reps + 2) / 3)) runs of each, taking turns)"
echo
for name in "${fifo_cases[@]}"; do
  r=$(ratio "${t_prog[$name]}" "${t_cat[$name]}")
  verdict "4 $name within 3x cat" "$(at_most "$r" 3 && echo 1 || echo 0)" "${r}x"
  verdict "4 $name peak memory at most 16 MiB" "$( ((peak[$name] <= 16384)) && echo 1 || echo 0)" \
    "${peak[$name]} KiB"
done

# Start-up: instructions on the bundled example against /bin/true.
mkdir "$work/example"
cp "$source_dir/example/dane.txt" "$work/example/"
instructions() {
  (cd "$work/example" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null) |
    sed -n 's/.*Collected : *//p'
}
ir_prog=$(instructions "$program")
ir_true=$(instructions /bin/true)
echo
echo "Instructions (callgrind) on example/dane.txt: liczarka $ir_prog, /bin/true $ir_true"
verdict "3 start-up: no more instructions than /bin/true" \
  "$( ((ir_prog <= ir_true)) && echo 1 || echo 0)" "$ir_prog <= $ir_true"
# Under Polish locales too, UTF-8 and ISO-8859-2: the program looks at the
# locale only when it has something to say, so a run that succeeds pays
# nothing for it.
for row in "LC_ALL=pl_PL.UTF-8 LANGUAGE=pl|UTF-8" "LANG=pl_PL|ISO-8859-2"; do
  environment=${row%|*}
  charmap=${row#*|}
  # shellcheck disable=SC2086  # each word a variable
  if [[ $(env -u LC_ALL $environment locale charmap 2>/dev/null) == "$charmap" ]]; then
    # shellcheck disable=SC2086,SC2163  # the variables the words set
    ir_prog_pl=$(unset LC_ALL && export $environment && instructions "$program")
    echo "Instructions (callgrind) on example/dane.txt under $environment: liczarka $ir_prog_pl"
    verdict "3 start-up under $environment: no more instructions than /bin/true" \
      "$( ((ir_prog_pl <= ir_true)) && echo 1 || echo 0)" "$ir_prog_pl <= $ir_true"
  else
    echo "SKIP  3 start-up under $environment: no such locale in $charmap here"
  fi
done
if nm -C "$program" | grep -q 'ios_base::Init'; then iostreams=1; else iostreams=0; fi
verdict "3 no iostreams in the program" "$((1 - iostreams))" "nm finds no ios_base::Init: $((1 - iostreams))"
if readelf -d "$program" 2>/dev/null | grep -q NEEDED; then static=0; else static=1; fi
verdict "3 statically linked" "$static" "no NEEDED entries: $static"

# The portable scan, where no vector table is built: within 3x the floor on
# cases a, b and c, 5x on the mirrored token, and a start-up that still
# counts no more instructions than /bin/true.
if [[ -n $portable ]]; then
  echo
  scan_goals "5 portable: " t_port 3 5
  ir_port=$(instructions "$portable")
  echo "Instructions (callgrind) on example/dane.txt: portable $ir_port, /bin/true $ir_true"
  verdict "5 portable: start-up no more instructions than /bin/true" \
    "$( ((ir_port <= ir_true)) && echo 1 || echo 0)" "$ir_port <= $ir_true"
fi

# What BENCHMARKS.md quotes, in one place.
read -r copy_placed copy_in_band copy_beyond < <("$copy_probe" "$work/d_mirror_at_0/dane.txt")
copy_ratio=$(ratio "$copy_in_band" "$copy_placed")
# The slowdown is about fivefold; twofold is well beyond the noise of a
# loaded machine, which gave up to 1.5x.
if at_most "$copy_ratio" 2; then cliff="does not show here"; else cliff="shows here"; fi
echo
echo "Summary"
echo "processor: $processor"
echo "load average: $load_at_start at start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "the kernel's copy of a cached 256 MiB file in 256 KiB preads, by the buffer's place in the page:"
echo "  at the offset's own ${copy_placed}s, 16 bytes past it ${copy_in_band}s (${copy_ratio}x), 64 bytes past ${copy_beyond}s: the cliff $cliff"
echo "the mirrored 256 MiB token (read twice), by where it starts, against the floor in the same rounds;"
echo "wall-clock minima, as the goals judge, and processor-time minima (user and system), which a loaded"
echo "machine blurs less:"
printf '  %-16s %9s %9s %6s %9s %6s | %9s %9s %6s %9s %6s\n' '' liczarka floor ratio portable ratio \
  'cpu: lic' floor ratio portable ratio
# spread TIMES: the slowest of the mirrored cases in TIMES over the fastest.
spread() {
  local -n of=$1
  local name fastest=9e9 slowest=0
  for name in "${mirror_cases[@]}"; do
    fastest=$(smaller "$fastest" "${of[$name]}")
    slowest=$(larger "$slowest" "${of[$name]}")
  done
  ratio "$slowest" "$fastest"
}
# over TIMES NAME FLOOR: the case's time in TIMES over FLOOR, or - without
# a portable build.
over() {
  local -n of=$1
  if [[ ${of[$2]} == - ]]; then echo -; else ratio "${of[$2]}" "$3"; fi
}
mirror_cases=()
for offset in "${mirror_offsets[@]}"; do mirror_cases+=("d_mirror_at_$offset"); done
for name in "${mirror_cases[@]}"; do
  printf '  %-16s %9s %9s %6s %9s %6s | %9s %9s %6s %9s %6s\n' "${name#d_mirror_}" \
    "${t_prog[$name]}" "${t_floor[$name]}" "$(over t_prog "$name" "${t_floor[$name]}")" \
    "${t_port[$name]}" "$(over t_port "$name" "${t_floor[$name]}")" \
    "${c_prog[$name]}" "${c_floor[$name]}" "$(over c_prog "$name" "${c_floor[$name]}")" \
    "${c_port[$name]}" "$(over c_port "$name" "${c_floor[$name]}")"
done
port_spread=- port_cpu_spread=-
if [[ -n $portable ]]; then port_spread=$(spread t_port) port_cpu_spread=$(spread c_port); fi
printf '  %-16s %9s %9s %6s %9s %6s | %9s %9s %6s %9s %6s\n' 'slowest/fastest' '' '' "$(spread t_prog)" \
  '' "$port_spread" '' '' "$(spread c_prog)" '' "$port_cpu_spread"
printf '%s' "the other cases against the floor, wall-clock (processor time):"
for name in a_1000x256KiB b_one_256MiB c_256MiB_space; do
  printf ' %s %s (%s)' "${name%%_*}" "$(over t_prog "$name" "${t_floor[$name]}")" \
    "$(over c_prog "$name" "${c_floor[$name]}")"
  [[ -n $portable ]] && printf ', portable %s (%s)' "$(over t_port "$name" "${t_floor[$name]}")" \
    "$(over c_port "$name" "${c_floor[$name]}")"
  printf ';'
done
echo
echo "start-up instructions (callgrind, example/dane.txt): liczarka $ir_prog${portable:+, portable $ir_port}, /bin/true $ir_true"

exit "$failed"
