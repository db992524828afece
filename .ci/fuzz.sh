#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every fuzz target for a bounded time,
# starting from a copy of its corpus so the repository stays unchanged.
# Fails on any crash, sanitizer report or difference from the model; the
# failing input is left in build/fuzz/artifacts/.
#
# Environment: FUZZ_SECONDS, time per target (default 30).
set -euo pipefail

cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
build=build/fuzz
targets=(fuzz_routines fuzz_batch)

# True when clang++ can build and link a libFuzzer target here.
have_libfuzzer() {
  local probe
  probe=$(mktemp -d)
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' \
    >"$probe/probe.cpp"
  local ok=0
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
    >/dev/null 2>&1 || ok=1
  rm -rf "$probe"
  return $ok
}

if ! command -v clang++ >/dev/null || ! have_libfuzzer; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y clang libclang-rt-14-dev
  fi
  have_libfuzzer || { echo "fuzz.sh: clang++ with libFuzzer is needed" >&2; exit 1; }
fi

cmake --preset fuzz -DLICZARKA_WERROR=ON
cmake --build --preset fuzz --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=$build/artifacts
mkdir -p "$artifacts"

status=0
for target in "${targets[@]}"; do
  corpus=$work/$target
  cp -R "fuzz/corpus/$target" "$corpus"
  echo "== $target: ${seconds}s"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$corpus" \
      >"$work/$target.log" 2>&1; then
    echo "fuzz.sh: $target failed:" >&2
    tail -n 60 "$work/$target.log" >&2
    status=1
  else
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|Done)' \
      "$work/$target.log" || true
  fi
done
exit $status
