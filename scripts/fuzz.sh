#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs every target for a bounded time, as many at once as
# there are cores. Fails when any target reports a crash, a leak, a timeout, an
# out-of-memory or a sanitizer error; prints the executions of each target.
#
# Usage: scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET[:RUNS]...]
#   SECONDS-PER-TARGET  default 45; run longer by hand, e.g. scripts/fuzz.sh 3600
#   TARGET              names such as fuzz_verify; default all
#   RUNS                stop that target after so many executions (the time
#                       limit still holds), e.g. fuzz_hex_decode:10000000
#
# Seeds come from fuzz/corpus/<target>/ (read only); what a run discovers is
# kept in fuzz/corpus-work/<target>/ for the next run. Logs and crash inputs go
# to build-fuzz/fuzz-logs/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

seconds="${1:-45}"
if [ "$#" -gt 0 ]; then shift; fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz.sh: SECONDS-PER-TARGET must be a positive whole number, got '$seconds'" >&2
  exit 2
fi

build_dir="$root/build-fuzz"
"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja -DLUMETRA_WERROR=ON \
  -DLUMETRA_BUILD_FUZZ=ON -DLUMETRA_BUILD_APP=OFF -DLUMETRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target lumetra_fuzz --parallel "$(nproc)"

targets=()
declare -A runs_of=()
for arg in "$@"; do
  name="${arg%%:*}"
  if [ "$name" != "$arg" ]; then
    if ! [[ "${arg#*:}" =~ ^[0-9]+$ ]]; then
      echo "fuzz.sh: RUNS must be a whole number, got '$arg'" >&2
      exit 2
    fi
    runs_of[$name]="${arg#*:}"
  fi
  targets+=("$name")
done
if [ "${#targets[@]}" -eq 0 ]; then
  for t in "$build_dir"/fuzz/fuzz_*; do
    [ -x "$t" ] && targets+=("$(basename "$t")")
  done
fi
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz.sh: no fuzz targets were built" >&2
  exit 1
fi

logs="$build_dir/fuzz-logs"
rm -rf "$logs"
mkdir -p "$logs"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# One target: its own working corpus, the committed seeds, an optional
# dictionary fuzz/<target>.dict.
run_target() {
  local name="$1"
  local binary="$build_dir/fuzz/$name"
  local work="$root/fuzz/corpus-work/$name"
  local seeds="$root/fuzz/corpus/$name"
  mkdir -p "$work"
  local args=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$logs/$name-")
  [ -f "$root/fuzz/$name.dict" ] && args+=(-dict="$root/fuzz/$name.dict")
  [ -n "${runs_of[$name]:-}" ] && args+=(-runs="${runs_of[$name]}")
  local corpora=("$work")
  [ -d "$seeds" ] && corpora+=("$seeds")
  if [ ! -x "$binary" ]; then
    echo "no such fuzz target: $name" >"$logs/$name.log"
    echo 1 >"$logs/$name.status"
    return
  fi
  local status=0
  "$binary" "${args[@]}" "${corpora[@]}" >"$logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$logs/$name.status"
}

echo "fuzzing ${#targets[@]} targets for ${seconds} s each, $(nproc) at a time"
start=$SECONDS
running=0
for name in "${targets[@]}"; do
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-24s %14s %10s  %s\n' target executions exec/s result
for name in "${targets[@]}"; do
  log="$logs/$name.log"
  status="$(cat "$logs/$name.status" 2>/dev/null || echo 1)"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  result=ok
  # A sanitizer report that did not stop the run is a failure all the same.
  if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
    result="FAILED (exit $status)"
    failed=1
  fi
  printf '%-24s %14s %10s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "$result"
done
echo "fuzzing took $((SECONDS - start)) s"

if [ "$failed" -ne 0 ]; then
  for name in "${targets[@]}"; do
    status="$(cat "$logs/$name.status" 2>/dev/null || echo 1)"
    log="$logs/$name.log"
    if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
      echo "===== $name (log $log) ====="
      tail -n 60 "$log"
      ls "$logs/$name-"* 2>/dev/null | sed 's/^/input kept: /'
    fi
  done
  exit 1
fi
