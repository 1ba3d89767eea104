#!/usr/bin/env bash
# Runs the bare WebKitGTK scheme echo and the bridge round trips back to back under one display,
# so that the two are compared within one run. Usage: bench/bridge/run.sh <build-dir>
set -euo pipefail
build=$(cd "${1:?usage: run.sh <build-dir>}" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  # xvfb-run is a POSIX shell script, which drops exported bash functions: run this script again.
  xvfb-run -a dbus-run-session -- "$0" "$build" 2>&1 | grep -v -E '^dbus-daemon|SpiRegistry'
  exit "${PIPESTATUS[0]}"
fi
"$build/bench/bridge/bare_echo/bare_scheme_echo"
"$build/bench/bridge/bridge_roundtrip_bench"
