#!/usr/bin/env bash
# How long a new user waits on a fresh clone: `scripts/run.sh` until the
# window is on screen, and `scripts/test.sh` to its end, each from its own
# fresh `git clone` and with an empty compiler cache, on a given number of
# cores (default 2, as on CI).
#
# Usage: scripts/measure_first_build.sh [--cores N | --cpus LIST] [--warm] [--only window|tests]
#                                       [--keep] [REVISION]
#   --cores N    run the builds on cores 0..N-1 (taskset), so that nproc says N
#   --cpus LIST  run them on these cores instead (taskset -c syntax, e.g. 2,3):
#                two measurements side by side on other cores share the same
#                load from the rest of the machine
#   --warm       then remove the clone's build/ and time `scripts/test.sh`
#                again, with the compiler cache (ccache) the first run filled
#   --only WHAT  time only the window (run.sh) or only the tests (test.sh)
#   --keep       keep the temporary folder (clones, build folders, logs)
#   REVISION     what to clone from this repository; default HEAD (committed
#                work only: uncommitted changes are not measured)
#
# Installs the project's Debian packages first (scripts/install-deps.sh: among
# them Xvfb and xwininfo); taskset comes with util-linux. The window is shown on a private Xvfb
# display; the time until it is shown is the time until the X server maps a
# window of class "pavrel". Everything lives in one temporary folder, removed
# at the end unless --keep is given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

cores=2
cpus=""
warm=0
keep=0
only=""
revision=HEAD
while [ "$#" -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --warm) warm=1; shift ;;
    --keep) keep=1; shift ;;
    --only) only="$2"; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed -n 's/^# \{0,1\}//p'; exit 0 ;;
    *) revision="$1"; shift ;;
  esac
done
if ! [[ "$cores" =~ ^[1-9][0-9]*$ ]] || [ "$cores" -gt "$(nproc --all)" ]; then
  echo "measure_first_build.sh: --cores must be between 1 and $(nproc --all), got '$cores'" >&2
  exit 2
fi
case "$only" in ""|window|tests) ;; *) echo "measure_first_build.sh: --only window|tests" >&2; exit 2 ;; esac
commit="$(git -C "$root" rev-parse --verify "$revision^{commit}")"

"$root/scripts/install-deps.sh"
for tool in taskset Xvfb xwininfo git; do
  command -v "$tool" >/dev/null || { echo "measure_first_build.sh: $tool is missing" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/first-build.XXXXXX")"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ "$keep" -eq 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

pin=(taskset -c "${cpus:-0-$((cores - 1))}")
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# clone NAME: a fresh clone of the commit under measurement, without the
# build folders of this checkout.
clone() {
  git clone --quiet --no-hardlinks "$root" "$work/$1"
  git -C "$work/$1" checkout --quiet --detach "$commit"
}

echo "revision $(git -C "$root" log -1 --format='%h %s' "$commit")"
echo "cores: ${cpus:-0-$((cores - 1))} ($("${pin[@]}" nproc) seen by the build); $(ccache --version 2>/dev/null | head -n 1 || echo 'no ccache')"

# The window: scripts/run.sh on a private X display, from a fresh clone with
# an empty compiler cache, until the X server shows pavrel's window.
if [ "$only" != tests ]; then
  clone window
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  read -r -t 30 display <"$work/display" || { echo "Xvfb did not start" >&2; exit 1; }

  # window_time LABEL: starts run.sh, waits for the window, ends pavrel.
  window_time() {
    local label="$1" start pid shown=""
    start="$(now)"
    DISPLAY=":$display" CCACHE_DIR="$work/ccache-window" "${pin[@]}" \
      "$work/window/scripts/run.sh" >>"$work/window.log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
      local id
      id="$(DISPLAY=":$display" xwininfo -root -tree 2>/dev/null |
            awk '/\("pavrel" "Pavrel"\)/ { print $1 }' | head -n 1)"
      if [ -n "$id" ] && DISPLAY=":$display" xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; then
        shown="$(now)"
        break
      fi
      sleep 0.1
    done
    if [ -z "$shown" ]; then
      echo "scripts/run.sh ended without showing the window; its output:" >&2
      tail -n 40 "$work/window.log" >&2
      exit 1
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$label: $(seconds "$start" "$shown") s until the window is shown"
  }
  window_time "scripts/run.sh, first run (fresh clone, empty ccache)"
  window_time "scripts/run.sh, second run (nothing left to build)"
fi

# The tests: scripts/test.sh from another fresh clone with an empty cache.
# test_time LABEL LOG
test_time() {
  local label="$1" log="$work/$2" start status=0 end summary
  start="$(now)"
  CCACHE_DIR="$work/ccache-tests" "${pin[@]}" "$work/tests/scripts/test.sh" >"$log" 2>&1 || status=$?
  end="$(now)"
  summary="$(grep -E 'tests passed|tests failed' "$log" | tail -n 1)"
  echo "$label: $(seconds "$start" "$end") s (exit $status; ${summary:-no ctest summary})"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    exit 1
  fi
}
if [ "$only" != window ]; then
  clone tests
  test_time "scripts/test.sh (fresh clone, empty ccache)" tests.log
  if [ "$warm" -eq 1 ]; then
    rm -rf "$work/tests/build"
    test_time "scripts/test.sh (build/ removed, ccache kept)" tests-warm.log
  fi
fi
