#!/usr/bin/env bash
# Builds the project and starts the Pavrel workbench.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# Only what the window and the command line need: no tests, no benchmarks.
"$root/scripts/build.sh" --target pavrel --target lumetra_exe >&2
if [ -x "$root/build/app/pavrel" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "pavrel: no display found (DISPLAY is not set). Start it from a desktop session," \
         "or run it under Xvfb: xvfb-run scripts/run.sh" >&2
    exit 1
  fi
  exec "$root/build/app/pavrel" "$@"
fi
exec "$root/build/cli/lumetra" --help
