#!/usr/bin/env bash
# Builds the Pavrel workbench and starts it; the command line (build/cli/lumetra)
# is built while the window is open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$root/build"

# Only what the window needs first: no tests, no benchmarks, no command line.
"$root/scripts/build.sh" --target pavrel >&2

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cmake --build "$build_dir" --target lumetra_exe --parallel "$(nproc)" >&2
  echo "pavrel: no display found (DISPLAY is not set). Start it from a desktop session," \
       "or run it under Xvfb: xvfb-run scripts/run.sh" >&2
  exit 1
fi

# Background jobs in their own process groups, so that each can be ended
# with everything it started.
set -m
"$build_dir/app/pavrel" "$@" &
window=$!
log="$build_dir/lumetra-build.log"
cmake --build "$build_dir" --target lumetra_exe --parallel "$(nproc)" >"$log" 2>&1 &
builder=$!
# Stopped from outside: the window and the build end with the script, so
# that no build is left running in build/.
trap 'kill -- "-$builder" "-$window" 2>/dev/null; exit 143' TERM INT HUP

if wait "$builder"; then
  echo "run.sh: the command line is built: $build_dir/cli/lumetra" >&2
else
  echo "run.sh: building the command line failed; see $log" >&2
fi
status=0
wait "$window" || status=$?
exit "$status"
